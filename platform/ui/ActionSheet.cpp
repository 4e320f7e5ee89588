/*
 * Presents a list of choices as a Dialog, either as a full-width panel at the bottom of the screen
 * or as a fixed-width popover placed beside an anchor rectangle. Each show method turns its source
 * into screen coordinates and goes through showAt. showAt fixes the mode from the device profile,
 * stores the anchor and calls present. layoutDialog, appear and disappear size the panel, place
 * it, slide it in and move it out for the chosen mode. In popover mode an OutsideArea fills the
 * window behind the panel and turns taps around the panel into the cancel choice.
 */
#include "platform/ui/ActionSheet.h"

#include "platform/foundation/DeviceProfile.h"
#include "platform/foundation/MainThread.h"
#include "platform/render/Painter.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Screen.h"

#include <algorithm>

namespace zy::ui {

namespace {

// The rect is first converted to window coordinates. The window layer's transform to its
// superlayer then gives screen coordinates, and a view with no window keeps window coordinates.
Rect toScreen(const View& view, const Rect& rect) {
    Rect inWindow = view.convertRectToView(rect, nullptr);
    RefPtr<Window> window = view.window();
    return window ? window->layer().model().toSuperlayer().applyToRect(inWindow) : inWindow;
}

// Takes the touches around a popover: a tap there chooses the cancel index.
class OutsideArea : public View {
public:
    static Ref<OutsideArea> create(ActionSheet& sheet) { return adoptRef(new OutsideArea(sheet)); }
    // These touch handlers do nothing, so only an ended touch counts as a tap.
    void touchesBegan(const TouchSet&, const Event&) override {}
    void touchesMoved(const TouchSet&, const Event&) override {}
    void touchesCancelled(const TouchSet&, const Event&) override {}
    void touchesEnded(const TouchSet&, const Event&) override {
        // The sheet holds this view strongly, so a weak pointer here avoids a reference cycle.
        // Once the sheet is gone, a tap does nothing.
        if (RefPtr<ActionSheet> sheet = m_sheet.lock()) sheet->tappedOutside();
    }

private:
    explicit OutsideArea(ActionSheet& sheet) : m_sheet(&sheet) { setOpaque(false); }
    WeakPtr<ActionSheet> m_sheet;
};

} // namespace

Ref<ActionSheet> ActionSheet::create(std::string title) {
    Ref<ActionSheet> sheet = adoptRef(new ActionSheet);
    sheet->setTitle(std::move(title));
    return sheet;
}

// Starts with an empty frame. layoutDialog sets the real frame.
ActionSheet::ActionSheet() : Dialog(Rect()) {
    titleLabel().setFont(Font::create("Helvetica", "Helvetica", 13));
    titleLabel().setTextColor(Color::create(0.35, 0.35, 0.35));
}

// An index that is both the cancel and the destructive index takes the destructive colours. Every
// entry turns its title blue while highlighted.
void ActionSheet::styleEntry(Button& entry, int index) {
    bool cancel = index == cancelButtonIndex();
    bool destructive = index == destructiveButtonIndex();
    entry.layer().setCornerRadius(8);
    entry.layer().setBorderWidth(1);
    entry.layer().setBorderColor(Color::create(0.3, 0.3, 0.3));
    entry.setBackgroundColor(destructive ? Color::create(0.80, 0.15, 0.12)
                             : cancel    ? Color::create(0.22, 0.22, 0.24)
                                         : Color::whiteColor());
    entry.setTitleColor(destructive || cancel ? Color::whiteColor() : Color::blackColor());
    entry.setTitleColor(Color::create(0.2, 0.45, 0.95), ControlStateHighlighted);
}

// Stacks the title and the fixed-height entries 8 points apart inside the margins. The last gap of
// 8 is then swapped for a bottom margin. With no title and two entries of height H, entries sit at
// 10 and 18 + H, and the height returned is 2H + 28.
double ActionSheet::layoutContent(double width) {
    double w = width - 2 * kMargin;
    double y = kMargin;
    if (!titleLabel().isHidden()) {
        double h = titleLabel().sizeThatFits(Size{w, 0}).height;
        titleLabel().setFrame(Rect(kMargin, y, w, h));
        y += h + kMargin;
    }
    for (const auto& entry : entries()) {
        entry->setFrame(Rect(kMargin, y, w, kEntryHeight));
        y += kEntryHeight + 8;
    }
    return y - 8 + kMargin;
}

// Entries changed while the sheet is hidden cause no layout here.
void ActionSheet::entriesChanged() {
    if (!isVisible()) return;
    if (RefPtr<Window> window = dialogWindow()) layoutDialog(*window);
}

// On a pad the anchor is a zero-size point at the middle of the view. On a phone the anchor is the
// view's whole bounds.
void ActionSheet::showInView(View& view, bool animated) {
    Rect b = view.bounds();
    if (DeviceProfile::current().isPad()) {
        showFromRect(Rect(b.midX(), b.midY(), 0, 0), view, animated);
        return;
    }
    showAt(toScreen(view, b), animated);
}

void ActionSheet::showFromRect(const Rect& rect, View& view, bool animated) {
    showAt(toScreen(view, rect), animated);
}

void ActionSheet::showFromBarButtonItem(BarButtonItem& item, bool animated) {
    Ref<View> view = item.view();
    // A bar item's view outside any window has no screen position, so the popover anchors at the
    // middle of the screen.
    if (view->window())
        showAt(toScreen(view.get(), view->bounds()), animated);
    else
        showAt(Rect(Screen::main().bounds().midX(), Screen::main().bounds().midY(), 0, 0), animated);
}

// A show while visible is ignored, so the first anchor and mode stay in effect until the sheet is
// dismissed.
void ActionSheet::showAt(const Rect& screenRect, bool animated) {
    ZY_ASSERT_MAIN_THREAD();
    if (isVisible()) return;
    m_popover = DeviceProfile::current().isPad();
    m_anchor = screenRect;
    present(animated);
}

// The phone panel spans the screen width and sits flush with the bottom edge, over a dimmed
// window.
void ActionSheet::layoutDialog(Window& window) {
    Rect screen = window.bounds();
    if (!m_popover) {
        window.setBackgroundColor(Color::create(0, 0, 0, 0.4));
        double h = layoutContent(screen.width());
        setFrame(Rect(0, screen.maxY() - h, screen.width(), h));
        return;
    }
    window.setBackgroundColor(nullptr);
    // The outside area is made once and reused on later presentations.
    if (!m_outside) {
        m_outside = OutsideArea::create(*this);
        m_outside->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    }
    m_outside->setFrame(screen);
    // Index 0 puts the area under the panel. It is inserted only when it is not already in this
    // window, so relayout does not re-add it.
    if (m_outside->superview().get() != &window) window.insertSubview(Ref<View>(*m_outside), 0);
    double w = kPopoverWidth;
    double h = layoutContent(w);
    // The popover is centred on the anchor but kept a margin from each side. The max keeps clamp's
    // upper bound from falling below kMargin on narrow screens. With a screen 1024 wide and an
    // anchor at x 1000, 864 clamps to 742.
    double x = std::clamp(m_anchor.midX() - w / 2, kMargin, std::max(kMargin, screen.width() - w - kMargin));
    // Below the anchor when it fits, else above it, else as low as the screen allows.
    double y = m_anchor.maxY() + kArrowLength;
    if (y + h > screen.maxY() - kMargin) {
        y = m_anchor.minY() - kArrowLength - h;
        // On a screen too short both below and above the anchor, the popover sits at the bottom
        // margin, or at the top margin if even that does not fit.
        if (y < kMargin) y = std::max(kMargin, screen.maxY() - kMargin - h);
    }
    setFrame(Rect(x, y, w, h));
}

// The phone panel is moved down by its own height, off the bottom edge, then animated back to its
// laid-out centre. The captured Ref keeps the sheet alive during the animation.
void ActionSheet::appear(bool animated) {
    if (m_popover || !animated) {
        Dialog::appear(animated);
        return;
    }
    // Slides up from below the screen.
    Point end = center();
    setCenter({end.x, end.y + bounds().height()});
    Animator::Options options;
    options.duration = kAnimationDuration;
    Ref<ActionSheet> self(*this);
    Animator::animate(options, [self, end] { self->setCenter(end); });
}

void ActionSheet::disappear() {
    if (m_popover) {
        Dialog::disappear();
        return;
    }
    // Moves the phone panel back down by its height, to where appear started it.
    setCenter({center().x, center().y + bounds().height()});
}

// A phone sheet has no outside area, and there this call does nothing.
void ActionSheet::tappedOutside() {
    if (m_popover) chooseEntry(cancelButtonIndex());
}

// The popover is a rounded panel with a dark outline. The phone panel is flat, with a one-point
// line along its top edge.
void ActionSheet::draw(Painter& painter, const Rect&) {
    Rect r = bounds();
    Ref<Color> panel = Color::create(0.85, 0.87, 0.90, 0.96);
    if (m_popover) {
        painter.fillRoundedRect(r, 10, *panel);
        painter.strokeRoundedRect(r, 10, 1, *Color::create(0.1, 0.1, 0.1));
    } else {
        painter.fillRect(r, *panel);
        painter.fillRect(Rect(r.x(), r.y(), r.width(), 1), *Color::create(0.3, 0.3, 0.3));
    }
}

} // namespace zy::ui
