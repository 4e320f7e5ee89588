/*
 * Draws a row's selection fill from its position and grouped state. Each setter stores its value
 * and asks for a redraw. draw then picks a shape from those two values: the whole rect for
 * ungrouped or middle rows, a half-rounded path for top or bottom rows, or a fully rounded path,
 * filled and then stroked, for a row alone.
 */
#include "Classes/widgets/ZySelectedCellBackgroundView.h"

#include "platform/render/Painter.h"

namespace zy {

Ref<ZySelectedCellBackgroundView> ZySelectedCellBackgroundView::create(const Rect& frame) {
    return adoptRef(new ZySelectedCellBackgroundView(frame));
}

ZySelectedCellBackgroundView::ZySelectedCellBackgroundView(const Rect& frame) : ui::View(frame) {
    // Rounded shapes leave the rect's corners unpainted, so the view cannot claim to be opaque.
    setOpaque(false);
}

void ZySelectedCellBackgroundView::setPosition(int32_t position) {
    if (position == m_position) return;
    m_position = position;
    setNeedsDisplay();
}

void ZySelectedCellBackgroundView::setFillColor(RefPtr<Color> color) {
    m_fillColor = std::move(color);
    setNeedsDisplay();
}

void ZySelectedCellBackgroundView::setGrouped(bool grouped) {
    m_grouped = grouped;
    setNeedsDisplay();
}

void ZySelectedCellBackgroundView::draw(Painter& painter, const Rect& r) {
    // Without a fill colour every shape is drawn clear.
    Ref<Color> fill = m_fillColor ? Ref<Color>(*m_fillColor) : Color::clearColor();
    constexpr double kLineWidth = 2;
    if (!m_grouped || m_position == Middle) {
        painter.fillRect(r, fill.get());
        return;
    }
    double minX = r.minX(), minY = r.minY(), maxX = r.maxX(), maxY = r.maxY(), midX = r.midX();
    switch (m_position) {
    case Top:
        painter.beginPath();
        painter.moveTo({minX, maxY});
        // Starts at the bottom-left, rounds both top corners with radius 10, and closes along the
        // bottom edge, which stays square.
        painter.arcTo({minX, minY}, {midX, minY}, kCornerRadius);
        painter.arcTo({maxX, minY}, {maxX, maxY}, kCornerRadius);
        painter.lineTo({maxX, maxY});
        painter.closePath();
        painter.fillPath(fill.get());
        break;
    case Bottom:
        painter.beginPath();
        painter.moveTo({minX, minY});
        painter.arcTo({minX, maxY}, {midX, maxY}, kCornerRadius);
        painter.arcTo({maxX, maxY}, {maxX, minY}, kCornerRadius);
        painter.lineTo({maxX, minY});
        painter.closePath();
        painter.fillPath(fill.get());
        break;
    case Single: {
        // Drawn in units of the corner size, four arcs of radius 1 from the right side's middle.
        auto roundedPath = [&] {
            painter.save();
            painter.translate(minX, minY);
            painter.scale(kSingleCornerSize, kSingleCornerSize);
            // fw and fh are the size in corner units: a 60 by 30 rect gives 4 by 2, so radius 1
            // draws 15-point corners.
            double fw = r.width() / kSingleCornerSize, fh = r.height() / kSingleCornerSize;
            painter.beginPath();
            painter.moveTo({fw, fh / 2});
            painter.arcTo({fw, fh}, {fw / 2, fh}, 1);
            painter.arcTo({0, fh}, {0, fh / 2}, 1);
            painter.arcTo({0, 0}, {fw / 2, 0}, 1);
            painter.arcTo({fw, 0}, {fw, fh / 2}, 1);
            painter.closePath();
            painter.restore();
        };
        roundedPath();
        painter.fillPath(fill.get());
        // The path is built a second time, so the stroke draws from a fresh path of its own after
        // the fill.
        roundedPath();
        painter.strokePath(kLineWidth, fill.get());
        break;
    }
    default:
        // Any position value other than the four falls back to the base view's drawing.
        ui::View::draw(painter, r);
        break;
    }
}

} // namespace zy
