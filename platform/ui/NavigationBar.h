#pragma once

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Label.h"

#include <vector>

namespace zy::ui {

// What a navigation bar shows for one level: a title (or a title view) between a left and a
// right item.
class NavigationItem : public Object {
public:
    static Ref<NavigationItem> create(std::string title = {});

    const std::string& title() const { return m_title; }
    void setTitle(std::string title);
    View* titleView() const { return m_titleView.get(); }
    void setTitleView(RefPtr<View> view);
    BarButtonItem* leftBarButtonItem() const { return m_left.get(); }
    void setLeftBarButtonItem(RefPtr<BarButtonItem> item);
    BarButtonItem* rightBarButtonItem() const { return m_right.get(); }
    void setRightBarButtonItem(RefPtr<BarButtonItem> item);

private:
    friend class NavigationBar;
    NavigationItem() = default;
    void changed();
    std::string m_title;
    RefPtr<View> m_titleView;
    RefPtr<BarButtonItem> m_left;
    RefPtr<BarButtonItem> m_right;
    WeakPtr<View> m_bar;
};

// Numbered as the platform numbers them.
enum class BarStyle { Default = 0, Black = 1 };

// The 44-point bar along the top of a screen of content: the top item's title in the middle,
// its left item (or a back button to the item below it) and its right item at the sides,
// over a tinted gradient. Main thread only.
class NavigationBar : public View {
public:
    static Ref<NavigationBar> create(const Rect& frame = Rect());
    static constexpr double kHeight = 44;
    static constexpr double kMargin = 5;

    const std::vector<Ref<NavigationItem>>& items() const { return m_items; }
    NavigationItem* topItem() const { return m_items.empty() ? nullptr : m_items.back().ptr(); }
    NavigationItem* backItem() const {
        return m_items.size() < 2 ? nullptr : m_items[m_items.size() - 2].ptr();
    }
    void pushNavigationItem(Ref<NavigationItem> item);
    // Null when only one item (or none) is left: the bottom item stays.
    RefPtr<NavigationItem> popNavigationItem();
    void setItems(std::vector<Ref<NavigationItem>> items);

    BarStyle barStyle() const { return m_barStyle; }
    void setBarStyle(int style);
    Color* tintColor() const { return m_tint.get(); }
    void setTintColor(RefPtr<Color> color);

    Label& titleLabel() const { return m_titleLabel.get(); }
    // The back button, when the top item has no left item and there is one below it.
    Button* backButton() const { return !m_backButton->isHidden() ? m_backButton.ptr() : nullptr; }

    Size sizeThatFits(Size size) const override;
    void layoutSubviews() override;
    void draw(Painter& painter, const Rect& rect) override;

protected:
    explicit NavigationBar(const Rect& frame);

private:
    void itemsChanged();
    Ref<Label> m_titleLabel;
    Ref<Button> m_backButton;
    std::vector<Ref<NavigationItem>> m_items;
    std::vector<Ref<View>> m_shown;
    BarStyle m_barStyle = BarStyle::Default;
    RefPtr<Color> m_tint;
};

// Draws a bar's background: the tint (or the style's colour) lighter at the top.
void drawBarBackground(Painter& painter, const Rect& rect, BarStyle style, const Color* tint);

// Makes next the bar's item views: adds the new ones, removes those it showed and no longer does.
void showItemViews(View& bar, std::vector<Ref<View>>& shown, std::vector<Ref<View>> next);

} // namespace zy::ui
