/*
 * Lays out its bar button items in one row, left to right, with a fixed margin around each, and
 * gives flexible spaces equal shares of the width left over. Style, tint and translucency only
 * change how drawBarBackground paints the bar.
 */
#include "platform/ui/Toolbar.h"

#include "platform/foundation/MainThread.h"

#include <algorithm>

namespace zy::ui {

Ref<Toolbar> Toolbar::create(const Rect& frame) {
    return adoptRef(new Toolbar(frame));
}

Toolbar::Toolbar(const Rect& frame) : View(frame) {}

void Toolbar::setItems(std::vector<Ref<BarButtonItem>> items) {
    ZY_ASSERT_MAIN_THREAD();
    m_items = std::move(items);
    setNeedsLayout();
}

void Toolbar::setBarStyle(int style) {
    // Only 1 selects the black style; any other number gives the default.
    m_barStyle = style == 1 ? BarStyle::Black : BarStyle::Default;
    setNeedsDisplay();
}

void Toolbar::setTintColor(RefPtr<Color> color) {
    m_tint = std::move(color);
    setNeedsDisplay();
}

void Toolbar::setTranslucent(bool translucent) {
    if (m_translucent == translucent) return;
    m_translucent = translucent;
    setNeedsDisplay();
}

Size Toolbar::sizeThatFits(Size size) const {
    // The height is always 44; a zero or negative proposed width keeps the current width.
    return {size.width > 0 ? size.width : bounds().width(), kHeight};
}

void Toolbar::layoutSubviews() {
    ZY_ASSERT_MAIN_THREAD();
    Rect r = bounds();
    std::vector<double> widths;
    double used = 0;
    int flexible = 0;
    for (auto& item : m_items) {
        item->setInNavigationBar(false);
        double w = item->layoutWidth();
        widths.push_back(w);
        used += w;
        if (item->isFlexibleSpace()) ++flexible;
    }
    // Example: a 320-point bar with two 60-point items around one flexible space whose own width
    // is 0. used is 120 and the gaps are 6 × 4 = 24, so the space gets 176 and the right item ends
    // at 314, before the last margin.
    double gaps = kMargin * static_cast<double>(m_items.size() + 1);
    double share = flexible ? std::max(0.0, r.width() - used - gaps) / flexible : 0;
    double x = r.x() + kMargin;
    std::vector<Ref<View>> shown;
    for (size_t i = 0; i < m_items.size(); ++i) {
        BarButtonItem& item = m_items[i].get();
        double w = item.isFlexibleSpace() ? share : widths[i];
        Ref<View> view = item.view();
        // Custom views keep their own height; other items get the standard item height. Either way
        // they are centred on the bar.
        double h = item.customView() ? view->frame().height() : BarButtonItem::kHeight;
        view->setFrame(Rect(x, r.midY() - h / 2, w, h));
        x += w + kMargin;
        shown.push_back(view);
    }
    showItemViews(*this, m_shown, std::move(shown));
}

void Toolbar::draw(Painter& painter, const Rect&) {
    drawBarBackground(painter, bounds(), m_barStyle, m_tint.get(), m_translucent);
}

} // namespace zy::ui
