#pragma once

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Label.h"

#include <functional>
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
    // A line of text above the title; the bar grows to show it.
    const std::string& prompt() const { return m_prompt; }
    void setPrompt(std::string prompt);
    // What the back button shows on the level above this one (its title, else this title).
    BarButtonItem* backBarButtonItem() const { return m_back.get(); }
    void setBackBarButtonItem(RefPtr<BarButtonItem> item);

private:
    friend class NavigationBar;
    NavigationItem() = default;
    void changed();
    std::string m_title;
    RefPtr<View> m_titleView;
    RefPtr<BarButtonItem> m_left;
    RefPtr<BarButtonItem> m_right;
    RefPtr<BarButtonItem> m_back;
    std::string m_prompt;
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
    // The prompt's line above the title.
    static constexpr double kPromptHeight = 30;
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
    // A translucent bar lets what lies under it show through.
    bool isTranslucent() const { return m_translucent; }
    void setTranslucent(bool translucent);
    // The height the top item needs: taller with a prompt.
    double preferredHeight() const;
    // Told when the preferred height changes, so the owner can lay its content out again.
    void setHeightChanged(std::function<void()> changed) { m_heightChanged = std::move(changed); }

    Label& titleLabel() const { return m_titleLabel.get(); }
    Label& promptLabel() const { return m_promptLabel.get(); }
    // The back button, when the top item has no left item and there is one below it.
    Button* backButton() const { return !m_backButton->isHidden() ? m_backButton.ptr() : nullptr; }

    Size sizeThatFits(Size size) const override;
    void layoutSubviews() override;
    void draw(Painter& painter, const Rect& rect) override;

protected:
    explicit NavigationBar(const Rect& frame);

private:
    friend class NavigationItem;
    void itemsChanged();
    Ref<Label> m_titleLabel;
    Ref<Label> m_promptLabel;
    Ref<Button> m_backButton;
    std::vector<Ref<NavigationItem>> m_items;
    std::vector<Ref<View>> m_shown;
    BarStyle m_barStyle = BarStyle::Default;
    RefPtr<Color> m_tint;
    bool m_translucent = false;
    double m_laidOutHeight = kHeight;
    std::function<void()> m_heightChanged;
};

// Draws a bar's background: the tint (or the style's colour) lighter at the top; a
// translucent bar at part opacity.
void drawBarBackground(Painter& painter, const Rect& rect, BarStyle style, const Color* tint,
                       bool translucent = false);

// Makes next the bar's item views: adds the new ones, removes those it showed and no longer does.
void showItemViews(View& bar, std::vector<Ref<View>>& shown, std::vector<Ref<View>> next);

} // namespace zy::ui
