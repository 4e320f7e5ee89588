/*
 * Builds bar items from a title, an image, a custom view or a system item number, and keeps one
 * view per item to show it in its bar: the custom view, a blank spacer for the two space items, or
 * a button made on first use. Each setter stores its value and calls refresh, which restyles the
 * button and asks the view the item sits in to lay out again, so a bar picks up every change. A
 * tap on the button reaches sendAction through a weak reference, so the button the item owns does
 * not keep the item alive.
 */
#include "platform/ui/BarButtonItem.h"

#include "platform/foundation/MainThread.h"

#include <algorithm>

namespace zy::ui {

namespace {

// Indexed by the BarButtonSystemItem number, so the entries must stay in that enum's order; the
// two space items (5 and 6) have empty titles, and a number outside the table shows no title.
const char* systemTitle(int item) {
    static const char* titles[] = {"Done",
                                   "Cancel",
                                   "Edit",
                                   "Save",
                                   "+",
                                   "",
                                   "",
                                   "\u270E",
                                   "\u21A9",
                                   "\u21EA",
                                   "\u25A4",
                                   "\u2630",
                                   "\u2315",
                                   "\u21BB",
                                   "\u2715",
                                   "\u25C9",
                                   "\u2716",
                                   "\u25B6",
                                   "\u275A\u275A",
                                   "\u25C0\u25C0",
                                   "\u25B6\u25B6",
                                   "Undo",
                                   "Redo",
                                   "\u2197"};
    return item >= 0 && item < static_cast<int>(std::size(titles)) ? titles[item] : "";
}

// Style numbers 0 to 2 map straight onto BarButtonItemStyle; any other, such as 7 or -1, is plain.
BarButtonItemStyle itemStyleFromNumber(int style) {
    return style >= 0 && style <= 2 ? static_cast<BarButtonItemStyle>(style) : BarButtonItemStyle::Plain;
}

} // namespace

Ref<BarButtonItem> BarButtonItem::create(std::string title, int style) {
    Ref<BarButtonItem> item = adoptRef(new BarButtonItem);
    item->m_title = std::move(title);
    item->m_style = itemStyleFromNumber(style);
    return item;
}

Ref<BarButtonItem> BarButtonItem::createWithImage(RefPtr<Image> image, int style) {
    Ref<BarButtonItem> item = adoptRef(new BarButtonItem);
    item->m_image = std::move(image);
    item->m_style = itemStyleFromNumber(style);
    return item;
}

Ref<BarButtonItem> BarButtonItem::createWithCustomView(Ref<View> view) {
    Ref<BarButtonItem> item = adoptRef(new BarButtonItem);
    item->m_customView = std::move(view);
    return item;
}

Ref<BarButtonItem> BarButtonItem::createWithSystemItem(int systemItem) {
    Ref<BarButtonItem> item = adoptRef(new BarButtonItem);
    bool known = systemItem >= 0 && systemItem <= static_cast<int>(BarButtonSystemItem::PageCurl);
    item->m_systemItem = known ? systemItem : static_cast<int>(BarButtonSystemItem::Done);
    // Done and Save get the Done style and every other system item the bordered one, so
    // createWithSystemItem(42) falls back to a Done item in the Done style.
    bool done = item->m_systemItem == static_cast<int>(BarButtonSystemItem::Done) ||
                item->m_systemItem == static_cast<int>(BarButtonSystemItem::Save);
    item->m_style = done ? BarButtonItemStyle::Done : BarButtonItemStyle::Bordered;
    return item;
}

BarButtonItem::~BarButtonItem() = default;

std::string BarButtonItem::shownTitle() const {
    // A system item always shows its table title; a title set with setTitle is kept but not shown.
    return m_systemItem >= 0 ? systemTitle(m_systemItem) : m_title;
}

void BarButtonItem::setTitle(std::string title) {
    ZY_ASSERT_MAIN_THREAD();
    m_title = std::move(title);
    refresh();
}

void BarButtonItem::setImage(RefPtr<Image> image) {
    ZY_ASSERT_MAIN_THREAD();
    m_image = std::move(image);
    refresh();
}

void BarButtonItem::setCustomView(RefPtr<View> view) {
    ZY_ASSERT_MAIN_THREAD();
    // Setting the same view again changes nothing and leaves it in its bar.
    if (view.get() == m_customView.get()) return;
    RefPtr<View> old = m_customView;
    // The bar is found before anything is detached: the old custom view's superview, else the
    // button's. Both are removed because the item's view changes from one to the other, and the
    // bar's next layout calls view() to place the new one.
    RefPtr<View> bar = old ? old->superview() : (m_button ? m_button->superview() : nullptr);
    if (old) old->removeFromSuperview();
    if (m_button) m_button->removeFromSuperview();
    m_customView = std::move(view);
    if (bar) bar->setNeedsLayout();
}

void BarButtonItem::setStyle(int style) {
    ZY_ASSERT_MAIN_THREAD();
    m_style = itemStyleFromNumber(style);
    refresh();
}

void BarButtonItem::setWidth(double width) {
    ZY_ASSERT_MAIN_THREAD();
    // A negative width becomes 0, which means the fitting width.
    m_width = std::max(0.0, width);
    refresh();
}

void BarButtonItem::setEnabled(bool enabled) {
    ZY_ASSERT_MAIN_THREAD();
    m_enabled = enabled;
    refresh();
}

void BarButtonItem::setInNavigationBar(bool inNavigationBar) {
    if (inNavigationBar == m_inNavigationBar) return;
    m_inNavigationBar = inNavigationBar;
    refresh();
}

void BarButtonItem::sendAction() {
    if (!m_enabled || !m_action) return;
    // The action may drop the last outside reference to the item or replace its action, so both
    // are held for the length of the call.
    Ref<BarButtonItem> keep(*this);
    Action action = m_action;
    action(*this);
}

Ref<View> BarButtonItem::view() {
    if (m_customView) return Ref<View>(*m_customView);
    // A space item gets a transparent spacer that takes no touches, sized to the item's width;
    // refresh keeps its bounds in step with setWidth.
    if (isSpace()) {
        if (!m_space) {
            m_space = View::create(Rect(0, 0, m_width, kHeight));
            m_space->setOpaque(false);
            m_space->setUserInteractionEnabled(false);
        }
        return Ref<View>(*m_space);
    }
    if (!m_button) {
        m_button = Button::create(static_cast<int>(ButtonType::Custom));
        m_button->titleLabel().setFont(Font::create("Helvetica", "Helvetica-Bold", 12, true));
        m_button->setContentEdgeInsets({0, kPadding, 0, kPadding});
        // The item owns the button, so the handler holds only a weak pointer; a tap after the item
        // is gone does nothing.
        WeakPtr<BarButtonItem> weak(this);
        m_button->addTarget(nullptr, ControlEventTouchUpInside, [weak](Control&, ControlEvent, const Touch*) {
            if (RefPtr<BarButtonItem> self = weak.lock()) self->sendAction();
        });
        refresh();
    }
    return Ref<View>(*m_button);
}

double BarButtonItem::layoutWidth() {
    // An explicit width wins, and a space always reports its set width, even 0. Otherwise a custom
    // view keeps its frame width while a button measures itself: a title measuring 40 with the
    // 10-point padding on each side takes 60.
    if (m_width > 0 || isSpace()) return m_width;
    Ref<View> shown = view();
    return m_customView ? shown->frame().width() : shown->sizeThatFits(Size()).width;
}

// Shows the item's state on its button, and has the bar place it again.
void BarButtonItem::refresh() {
    if (m_button) {
        Button& b = *m_button;
        b.setTitle(shownTitle());
        b.setImage(m_systemItem >= 0 ? nullptr : m_image);
        b.setEnabled(m_enabled);
        b.setTitleColor(Color::whiteColor());
        b.setTitleColor(Color::create(1, 1, 1, 0.4), ControlStateDisabled);
        // In a navigation bar every item is bordered; elsewhere only the bordered and Done styles
        // are.
        bool bordered = m_inNavigationBar || m_style != BarButtonItemStyle::Plain;
        if (bordered) {
            b.setBackgroundColor(m_style == BarButtonItemStyle::Done ? Color::create(0.16, 0.36, 0.80)
                                                                     : Color::create(0.33, 0.42, 0.55));
            b.layer().setCornerRadius(5);
            b.layer().setBorderWidth(1);
            b.layer().setBorderColor(Color::create(0.12, 0.17, 0.25));
        } else {
            b.setBackgroundColor(nullptr);
            b.layer().setBorderWidth(0);
        }
        b.setTitleColor(Color::create(0.75, 0.8, 0.9), ControlStateHighlighted);
    }
    if (m_space) m_space->setBounds(Rect(0, 0, m_width, kHeight));
    // Whichever view shows the item is asked for its superview, so the bar places it again at its
    // new size.
    RefPtr<View> shown = m_customView ? m_customView : m_button ? RefPtr<View>(m_button) : m_space;
    if (shown)
        if (RefPtr<View> bar = shown->superview()) bar->setNeedsLayout();
}

} // namespace zy::ui
