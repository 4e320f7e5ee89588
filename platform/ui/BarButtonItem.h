#pragma once

#include "platform/ui/Button.h"

#include <functional>
#include <string>

namespace zy::ui {

// Numbered as the platform numbers them.
enum class BarButtonItemStyle { Plain = 0, Bordered = 1, Done = 2 };
enum class BarButtonSystemItem {
    Done = 0,
    Cancel,
    Edit,
    Save,
    Add,
    FlexibleSpace,
    FixedSpace,
    Compose,
    Reply,
    Action,
    Organize,
    Bookmarks,
    Search,
    Refresh,
    Stop,
    Camera,
    Trash,
    Play,
    Pause,
    Rewind,
    FastForward,
    Undo,
    Redo,
    PageCurl,
};

// One entry of a navigation bar or a toolbar: a title, an image, a custom view or a system
// item, in a style, with a width (0: its fitting width) and an enabled flag. The item owns
// the view that shows it in its bar (the custom view when it has one), so a change shows at
// once; a tap on that view calls the item's action. Main thread only.
class BarButtonItem : public Object {
public:
    using Action = std::function<void(BarButtonItem&)>;

    static Ref<BarButtonItem> create(std::string title,
                                     int style = static_cast<int>(BarButtonItemStyle::Plain));
    static Ref<BarButtonItem> createWithImage(RefPtr<Image> image,
                                              int style = static_cast<int>(BarButtonItemStyle::Plain));
    static Ref<BarButtonItem> createWithCustomView(Ref<View> view);
    // A number outside the system items makes a Done item, as the platform falls back.
    static Ref<BarButtonItem> createWithSystemItem(int systemItem);
    ~BarButtonItem() override;

    static constexpr double kHeight = 30;
    static constexpr double kPadding = 10;

    const std::string& title() const { return m_title; }
    void setTitle(std::string title);
    Image* image() const { return m_image.get(); }
    void setImage(RefPtr<Image> image);
    View* customView() const { return m_customView.get(); }
    void setCustomView(RefPtr<View> view);
    // -1 when the item is no system item.
    int systemItem() const { return m_systemItem; }
    BarButtonItemStyle style() const { return m_style; }
    // A number outside 0 to 2 is the plain style.
    void setStyle(int style);
    double width() const { return m_width; }
    void setWidth(double width);
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }

    // What a tap on the item does; sendAction does it as a tap would (not while disabled).
    void setAction(Action action) { m_action = std::move(action); }
    void sendAction();

    bool isFlexibleSpace() const {
        return m_systemItem == static_cast<int>(BarButtonSystemItem::FlexibleSpace);
    }
    bool isSpace() const {
        return isFlexibleSpace() || m_systemItem == static_cast<int>(BarButtonSystemItem::FixedSpace);
    }
    // The view that shows the item, made on first use.
    Ref<View> view();
    // The width it takes in a bar: the given width, else the view's fitting width.
    double layoutWidth();

    // The bars' side: how the item should look in that kind of bar.
    void setInNavigationBar(bool inNavigationBar);

private:
    BarButtonItem() = default;
    void refresh();
    std::string shownTitle() const;

    std::string m_title;
    RefPtr<Image> m_image;
    RefPtr<View> m_customView;
    int m_systemItem = -1;
    BarButtonItemStyle m_style = BarButtonItemStyle::Plain;
    double m_width = 0;
    bool m_enabled = true;
    bool m_inNavigationBar = true;
    int m_tag = 0;
    Action m_action;
    RefPtr<Button> m_button;
    RefPtr<View> m_space;
};

} // namespace zy::ui
