/*
 * Implements navigation items and the bar that shows their stack. Each item setter calls
 * changed(), which reaches the owning bar through a weak back-pointer and asks it to lay out
 * again. The bar treats the last item as the top. Pushing, popping and setItems keep every item's
 * back-pointer current and call itemsChanged(), which marks layout and display and fires the
 * height callback when the preferred height moves. layoutSubviews places the prompt, the left item
 * or back button, the right item and the title, then showItemViews reconciles which item views are
 * subviews.
 */
#include "platform/ui/NavigationBar.h"

#include "platform/foundation/MainThread.h"
#include "platform/render/Painter.h"

#include <algorithm>

namespace zy::ui {

Ref<NavigationItem> NavigationItem::create(std::string title) {
    Ref<NavigationItem> item = adoptRef(new NavigationItem);
    item->m_title = std::move(title);
    return item;
}

void NavigationItem::changed() {
    // An item that was never pushed, or was popped, has an empty back-pointer, so its setters
    // change only its own fields.
    RefPtr<View> bar = m_bar.lock();
    if (auto* navigationBar = dynamic_cast<NavigationBar*>(bar.get()))
        navigationBar->itemsChanged();
    else if (bar)
        bar->setNeedsLayout();
}

void NavigationItem::setPrompt(std::string prompt) {
    m_prompt = std::move(prompt);
    changed();
}

void NavigationItem::setBackBarButtonItem(RefPtr<BarButtonItem> item) {
    m_back = std::move(item);
    changed();
}

void NavigationItem::setTitle(std::string title) {
    m_title = std::move(title);
    changed();
}

void NavigationItem::setTitleView(RefPtr<View> view) {
    // The old title view leaves whatever view holds it at once, without waiting for the next
    // layout.
    if (m_titleView) m_titleView->removeFromSuperview();
    m_titleView = std::move(view);
    changed();
}

void NavigationItem::setLeftBarButtonItem(RefPtr<BarButtonItem> item) {
    m_left = std::move(item);
    changed();
}

void NavigationItem::setRightBarButtonItem(RefPtr<BarButtonItem> item) {
    m_right = std::move(item);
    changed();
}

// Views in both lists are left alone. An old view leaves only while still under this bar, so one
// moved elsewhere is kept there. For example, shown {A,B} and next {B,C}: A is removed, C is
// added, and shown becomes {B,C}.
void showItemViews(View& bar, std::vector<Ref<View>>& shown, std::vector<Ref<View>> next) {
    for (auto& old : shown)
        if (std::none_of(next.begin(), next.end(),
                         [&](const Ref<View>& v) { return v.ptr() == old.ptr(); }) &&
            old->superview().get() == &bar)
            old->removeFromSuperview();
    for (auto& view : next)
        if (view->superview().get() != &bar) bar.addSubview(view);
    shown = std::move(next);
}

void drawBarBackground(Painter& painter, const Rect& r, BarStyle style, const Color* tint, bool translucent) {
    // A tint wins over the style; any style other than Black takes the default colour.
    Ref<Color> base = tint                       ? Ref<Color>(*const_cast<Color*>(tint))
                      : style == BarStyle::Black ? Color::create(0.1, 0.1, 0.1)
                                                 : Color::create(0.43, 0.52, 0.64);
    if (translucent) base = base->withAlpha(0.6);
    painter.fillRect(r, *base);
    // The upper half gets a faint white overlay, which gives the lighter top, and a one-point dark
    // line runs along the bottom edge.
    Rect top(r.x(), r.y(), r.width(), r.height() / 2);
    painter.fillRect(top, *Color::create(1, 1, 1, 0.12));
    painter.fillRect(Rect(r.x(), r.maxY() - 1, r.width(), 1), *Color::create(0, 0, 0, 0.5));
}

Ref<NavigationBar> NavigationBar::create(const Rect& frame) {
    return adoptRef(new NavigationBar(frame));
}

// The prompt label, the title label and the back button are added once. Layout later only shows,
// hides, fills and places them.
NavigationBar::NavigationBar(const Rect& frame)
    : View(frame), m_titleLabel(Label::create()), m_promptLabel(Label::create()),
      m_backButton(Button::create(static_cast<int>(ButtonType::Custom))) {
    m_promptLabel->setFont(Font::create("Helvetica", "Helvetica", 13, false));
    m_promptLabel->setTextColor(Color::whiteColor());
    m_promptLabel->setTextAlignment(TextAlignment::Center);
    m_promptLabel->setHidden(true);
    addSubview(m_promptLabel);
    m_titleLabel->setFont(Font::create("Helvetica", "Helvetica-Bold", 20, true));
    m_titleLabel->setTextColor(Color::whiteColor());
    m_titleLabel->setShadowColor(Color::create(0, 0, 0, 0.5));
    m_titleLabel->setTextAlignment(TextAlignment::Center);
    addSubview(m_titleLabel);
    Button& back = m_backButton.get();
    back.titleLabel().setFont(Font::create("Helvetica", "Helvetica-Bold", 12, true));
    // The left inset is four points wider than the right one.
    back.setContentEdgeInsets({0, BarButtonItem::kPadding + 4, 0, BarButtonItem::kPadding});
    back.setBackgroundColor(Color::create(0.33, 0.42, 0.55));
    back.layer().setCornerRadius(5);
    back.layer().setBorderWidth(1);
    back.layer().setBorderColor(Color::create(0.12, 0.17, 0.25));
    back.setHidden(true);
    // The tap handler holds a weak pointer, so the button the bar owns does not keep the bar
    // alive.
    WeakPtr<NavigationBar> weak(this);
    back.addTarget(nullptr, ControlEventTouchUpInside, [weak](Control&, ControlEvent, const Touch*) {
        if (RefPtr<NavigationBar> self = weak.lock()) self->popNavigationItem();
    });
    addSubview(m_backButton);
}

void NavigationBar::pushNavigationItem(Ref<NavigationItem> item) {
    ZY_ASSERT_MAIN_THREAD();
    item->m_bar = WeakPtr<View>(this);
    m_items.push_back(std::move(item));
    itemsChanged();
}

RefPtr<NavigationItem> NavigationBar::popNavigationItem() {
    ZY_ASSERT_MAIN_THREAD();
    // The bottom item always stays: with fewer than two items nothing changes and null is
    // returned.
    if (m_items.size() < 2) return nullptr;
    Ref<NavigationItem> top = m_items.back();
    m_items.pop_back();
    // Clearing the back-pointer stops the popped item's later edits from relaying out this bar.
    top->m_bar = nullptr;
    itemsChanged();
    return top;
}

void NavigationBar::setItems(std::vector<Ref<NavigationItem>> items) {
    ZY_ASSERT_MAIN_THREAD();
    // Old back-pointers are cleared before the new list is set, and an item in both lists gets its
    // pointer back in the second loop.
    for (auto& item : m_items)
        item->m_bar = nullptr;
    m_items = std::move(items);
    for (auto& item : m_items)
        item->m_bar = WeakPtr<View>(this);
    itemsChanged();
}

void NavigationBar::setBarStyle(int style) {
    // Any value other than 1 becomes Default.
    m_barStyle = style == 1 ? BarStyle::Black : BarStyle::Default;
    setNeedsDisplay();
}

void NavigationBar::setTintColor(RefPtr<Color> color) {
    m_tint = std::move(color);
    setNeedsDisplay();
}

void NavigationBar::setTranslucent(bool translucent) {
    // Only translucency skips the redraw when the value is unchanged; style and tint always
    // redraw.
    if (m_translucent == translucent) return;
    m_translucent = translucent;
    setNeedsDisplay();
}

double NavigationBar::preferredHeight() const {
    NavigationItem* top = topItem();
    // For example, a prompt gives 44 + 30 = 74.
    return top && !top->prompt().empty() ? kHeight + kPromptHeight : kHeight;
}

void NavigationBar::itemsChanged() {
    setNeedsLayout();
    setNeedsDisplay();
    double height = preferredHeight();
    // m_laidOutHeight starts at kHeight, so only real changes notify. Setting a prompt fires at
    // 74, a new title then stays at 74 without firing, and clearing the prompt fires at 44.
    if (height == m_laidOutHeight) return;
    m_laidOutHeight = height;
    if (m_heightChanged) m_heightChanged();
}

Size NavigationBar::sizeThatFits(Size size) const {
    // A non-positive width asks for the current width; the height is always the preferred one.
    return {size.width > 0 ? size.width : bounds().width(), preferredHeight()};
}

void NavigationBar::layoutSubviews() {
    ZY_ASSERT_MAIN_THREAD();
    Rect r = bounds();
    NavigationItem* top = topItem();
    // A prompt takes a line at the top; the items keep the usual 44 points below it.
    bool prompted = top && !top->prompt().empty();
    m_promptLabel->setHidden(!prompted);
    if (prompted) {
        m_promptLabel->setText(top->prompt());
        m_promptLabel->setFrame(Rect(r.x() + kMargin, r.y(), r.width() - 2 * kMargin, kPromptHeight));
        // The max keeps the remaining height at least zero on a bar shorter than the prompt line.
        r = Rect(r.x(), r.y() + kPromptHeight, r.width(), std::max(0.0, r.height() - kPromptHeight));
    }
    double cy = r.midY();
    std::vector<Ref<View>> shown;
    double left = r.x() + kMargin;
    double right = r.maxX() - kMargin;
    // Items pack inward from the margins with kMargin between them. For example, at width 320 a
    // 60-point right item gets x = 315 − 60 = 255, and right becomes 250.
    auto place = [&](BarButtonItem& item, bool atLeft) {
        item.setInNavigationBar(true);
        Ref<View> view = item.view();
        double w = item.layoutWidth();
        // A custom view keeps its own height, and a standard item uses the fixed item height; both
        // are centred on cy.
        double h = item.customView() ? view->frame().height() : BarButtonItem::kHeight;
        double x = atLeft ? left : right - w;
        view->setFrame(Rect(x, cy - h / 2, w, h));
        if (atLeft)
            left = x + w + kMargin;
        else
            right = x - kMargin;
        shown.push_back(view);
    };
    BarButtonItem* leftItem = top ? top->leftBarButtonItem() : nullptr;
    NavigationItem* below = backItem();
    if (leftItem) place(*leftItem, true);
    m_backButton->setHidden(leftItem || !below);
    if (!leftItem && below) {
        // The label comes from the item below: its back item's title, else its own title, else
        // "Back" when that is empty.
        std::string text = below->backBarButtonItem() ? below->backBarButtonItem()->title() : below->title();
        m_backButton->setTitle(text.empty() ? "Back" : text);
        double w = m_backButton->sizeThatFits(Size()).width;
        m_backButton->setFrame(Rect(left, cy - BarButtonItem::kHeight / 2, w, BarButtonItem::kHeight));
        left += w + kMargin;
    }
    if (top && top->rightBarButtonItem()) place(*top->rightBarButtonItem(), false);
    // The title centred on the bar, pushed aside by the items, clipped between them.
    View* titleView = top ? top->titleView() : nullptr;
    m_titleLabel->setHidden(titleView != nullptr);
    m_titleLabel->setText(top ? top->title() : std::string());
    Size want = titleView ? titleView->frame().size : m_titleLabel->sizeThatFits(Size());
    // Items that overlap leave zero space, so the title width drops to 0.
    double space = std::max(0.0, right - left);
    double w = std::min(want.width, space);
    // The title is centred, then pushed inside the gap between the items. For example, width 320,
    // left 150, right 250 and a 150-point title give w 100 and x clamped up from 110 to 150. The
    // max keeps the upper bound at or above left, as clamp requires.
    double x = std::clamp(r.midX() - w / 2, left, std::max(left, right - w));
    Rect titleRect(x, cy - want.height / 2, w, want.height);
    if (titleView) {
        titleView->setFrame(titleRect);
        // A title view joins the shown list so showItemViews adds it, while the label stays a
        // permanent subview.
        shown.push_back(Ref<View>(*titleView));
    } else {
        m_titleLabel->setFrame(titleRect);
    }
    showItemViews(*this, m_shown, std::move(shown));
}

void NavigationBar::draw(Painter& painter, const Rect&) {
    // Only the background is painted here; labels, buttons and item views are subviews.
    drawBarBackground(painter, bounds(), m_barStyle, m_tint.get(), m_translucent);
}

} // namespace zy::ui
