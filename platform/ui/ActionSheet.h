#pragma once

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Dialog.h"

namespace zy::ui {

// A list of choices. On a phone it slides up from the bottom of the screen over a dimmed
// window; on a pad it is a popover next to its anchor (a rectangle of a view, or a bar item),
// and a tap outside it chooses the cancel index. Either way its window, at the alert level,
// takes every touch while it shows. Main thread only.
class ActionSheet : public Dialog {
public:
    static Ref<ActionSheet> create(std::string title = {});

    static constexpr double kPopoverWidth = 272;
    static constexpr double kMargin = 10;
    // Room between the anchor and the popover, where the arrow points.
    static constexpr double kArrowLength = 12;

    // On a pad, a popover at the middle of the view.
    void showInView(View& view, bool animated = true);
    // On a phone, as showInView of the rectangle's window.
    void showFromRect(const Rect& rect, View& view, bool animated = true);
    void showFromBarButtonItem(BarButtonItem& item, bool animated = true);

    bool isPopover() const { return m_popover; }
    // The anchor in screen coordinates, for a popover.
    const Rect& anchorRect() const { return m_anchor; }

    // A tap around a popover: the cancel index is chosen, as a person's choice.
    void tappedOutside();

    void draw(Painter& painter, const Rect& rect) override;

protected:
    ActionSheet();
    void layoutDialog(Window& window) override;
    void appear(bool animated) override;
    void disappear() override;
    void styleEntry(Button& entry, int index) override;
    void entriesChanged() override;

private:
    // The panel's height for its width.
    double layoutContent(double width);
    void showAt(const Rect& screenRect, bool animated);

    bool m_popover = false;
    Rect m_anchor;
    RefPtr<View> m_outside;
};

} // namespace zy::ui
