/*
 * Wraps a cairo context with drawing helpers in points. A Painter made from a Canvas creates its
 * context and destroys it later; one made from a cairo_t only borrows it. Shapes go through
 * roundedRectPath and colours through setSource. Gradient and group patterns end in fillPattern or
 * fillOutsideBoxPlainly, both of which destroy the pattern they are given. Radial gradients take
 * special routes when the circles cross or nest, and every begin call pushes a cairo group that
 * its matching end pops.
 */
#include "platform/render/Painter.h"

#include "platform/render/CairoImage.h"
#include "platform/render/Canvas.h"
#include "platform/render/Gradient.h"
#include "platform/render/Image.h"

#include <algorithm>
#include <cairo.h>
#include <cmath>
#include <cstdint>

namespace zy {

namespace {

// A cairo view of an image's pixels in points; the image must outlive it.
cairo_surface_t* surfaceFor(const Image& image, bool scaled = true) {
    cairo_surface_t* surface = cairoSurfaceFor(image);
    // The device scale makes one user unit of the surface one point, so an image at scale 2 draws
    // at its point size; drawImagePart passes false to address raw pixels.
    if (scaled) cairo_surface_set_device_scale(surface, image.scale(), image.scale());
    return surface;
}

// A non-finite rectangle would put the whole context into an error state.
bool drawable(const Rect& r) {
    return !r.isEmpty() && std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) &&
           std::isfinite(r.height());
}

} // namespace

Painter::Painter(Canvas& canvas) : m_cr(cairo_create(canvas.surface())), m_owned(true) {}

Painter::Painter(cairo_t* cr) : m_cr(cr), m_owned(false) {}

Painter::~Painter() {
    if (m_owned) cairo_destroy(m_cr);
}

void Painter::save() {
    cairo_save(m_cr);
}
void Painter::restore() {
    cairo_restore(m_cr);
}
void Painter::translate(double x, double y) {
    cairo_translate(m_cr, x, y);
}
void Painter::scale(double sx, double sy) {
    cairo_scale(m_cr, sx, sy);
}

void Painter::concat(const AffineTransform& t) {
    cairo_matrix_t m;
    // Cairo's xx, yx, xy, yy, x0 and y0 take a, b, c, d, tx and ty in that order, and
    // currentTransform reads them back the same way.
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    cairo_transform(m_cr, &m);
}

AffineTransform Painter::currentTransform() const {
    cairo_matrix_t m;
    cairo_get_matrix(m_cr, &m);
    return {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
}

void Painter::roundedRectPath(const Rect& r, double radius) {
    // The radius is capped at half the shorter side, so a 40 × 10 rectangle with radius 8 uses 5.
    // A radius of zero or less gives sharp corners.
    radius = std::min({radius, r.width() / 2, r.height() / 2});
    if (radius <= 0) {
        cairo_rectangle(m_cr, r.x(), r.y(), r.width(), r.height());
        return;
    }
    double x0 = r.minX(), y0 = r.minY(), x1 = r.maxX(), y1 = r.maxY();
    // A new sub-path keeps the first arc from being joined by a line to an earlier current point.
    // The four arcs then run clockwise from the top-right corner.
    cairo_new_sub_path(m_cr);
    cairo_arc(m_cr, x1 - radius, y0 + radius, radius, -M_PI / 2, 0);
    cairo_arc(m_cr, x1 - radius, y1 - radius, radius, 0, M_PI / 2);
    cairo_arc(m_cr, x0 + radius, y1 - radius, radius, M_PI / 2, M_PI);
    cairo_arc(m_cr, x0 + radius, y0 + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(m_cr);
}

void Painter::setSource(const Color& color) {
    if (Image* image = color.patternImage()) {
        cairo_surface_t* surface = surfaceFor(*image);
        // Pattern colours tile their image in points. The pattern and the context take their own
        // references, so both can be released right after the source is set.
        cairo_pattern_t* pattern = cairo_pattern_create_for_surface(surface);
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
        cairo_set_source(m_cr, pattern);
        cairo_pattern_destroy(pattern);
        cairo_surface_destroy(surface);
        return;
    }
    cairo_set_source_rgba(m_cr, color.red(), color.green(), color.blue(), color.alpha());
}

void Painter::clipRect(const Rect& r) {
    cairo_rectangle(m_cr, r.x(), r.y(), r.width(), r.height());
    // cairo_clip intersects the path with the existing clip and consumes the path.
    cairo_clip(m_cr);
}

void Painter::clipRoundedRect(const Rect& r, double radius) {
    roundedRectPath(r, radius);
    cairo_clip(m_cr);
}

Rect Painter::clipBounds() const {
    double x0, y0, x1, y1;
    cairo_clip_extents(m_cr, &x0, &y0, &x1, &y1);
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

void Painter::fillRect(const Rect& r, const Color& color) {
    fillRoundedRect(r, 0, color);
}

void Painter::fillRoundedRect(const Rect& r, double radius, const Color& color) {
    // A plain colour with no alpha would draw nothing and is skipped; pattern colours pass this
    // check.
    if (r.isEmpty() || (!color.isPattern() && color.alpha() <= 0)) return;
    roundedRectPath(r, radius);
    setSource(color);
    cairo_fill(m_cr);
}

void Painter::fillEllipse(const Rect& r, const Color& color) {
    if (r.isEmpty()) return;
    cairo_save(m_cr);
    cairo_translate(m_cr, r.midX(), r.midY());
    // The unit circle is scaled into the rectangle, and the path keeps that shape after restore.
    // Restoring before setSource keeps any pattern in the unscaled space.
    cairo_scale(m_cr, r.width() / 2, r.height() / 2);
    cairo_arc(m_cr, 0, 0, 1, 0, 2 * M_PI);
    cairo_restore(m_cr);
    setSource(color);
    cairo_fill(m_cr);
}

void Painter::strokeRoundedRect(const Rect& r, double radius, double width, const Color& color) {
    if (r.isEmpty() || width <= 0) return;
    // The outer edge follows the rectangle, so a border never spills out of its layer.
    cairo_save(m_cr);
    // Even-odd filling of the outer and inner paths leaves just the ring. An inset that empties
    // the inside fills the whole rectangle, and the inner radius shrinks by the width so the
    // curves stay parallel.
    cairo_set_fill_rule(m_cr, CAIRO_FILL_RULE_EVEN_ODD);
    roundedRectPath(r, radius);
    Rect inner = r.inset(width, width);
    if (!inner.isEmpty()) roundedRectPath(inner, std::max(0.0, radius - width));
    setSource(color);
    cairo_fill(m_cr);
    cairo_restore(m_cr);
}

void Painter::beginPath() {
    cairo_new_path(m_cr);
}

void Painter::moveTo(Point p) {
    cairo_move_to(m_cr, p.x, p.y);
}

void Painter::lineTo(Point p) {
    cairo_line_to(m_cr, p.x, p.y);
}

void Painter::arcTo(Point corner, Point towards, double radius) {
    // With no current point there is nothing to round, so the corner simply becomes the current
    // point.
    if (!cairo_has_current_point(m_cr)) {
        cairo_move_to(m_cr, corner.x, corner.y);
        return;
    }
    double x0, y0;
    cairo_get_current_point(m_cr, &x0, &y0);
    // Unit vectors from the corner back to the current point and on towards the target.
    double ax = x0 - corner.x, ay = y0 - corner.y;
    double bx = towards.x - corner.x, by = towards.y - corner.y;
    double la = std::hypot(ax, ay), lb = std::hypot(bx, by);
    if (radius <= 0 || la == 0 || lb == 0) {
        cairo_line_to(m_cr, corner.x, corner.y);
        return;
    }
    ax /= la, ay /= la, bx /= lb, by /= lb;
    double cosine = std::clamp(ax * bx + ay * by, -1.0, 1.0);
    double angle = std::acos(cosine);
    // Lines that run the same way or straight back have no circle touching both, so the corner is
    // reached by a straight line.
    if (angle < 1e-9 || std::fabs(angle - M_PI) < 1e-9) {
        cairo_line_to(m_cr, corner.x, corner.y);
        return;
    }
    // The circle touches both lines at this distance from the corner.
    double tangent = radius / std::tan(angle / 2);
    // Example: current point (0, 0), corner (10, 0), towards (10, 10), radius 2. The angle is π/2
    // and the tangent distance 2, so t0 is (8, 0) and t1 is (10, 2). The centre lies 2√2 along the
    // bisector, at (8, 2).
    Point t0{corner.x + ax * tangent, corner.y + ay * tangent};
    Point t1{corner.x + bx * tangent, corner.y + by * tangent};
    double bisx = ax + bx, bisy = ay + by, lbis = std::hypot(bisx, bisy);
    double centreDistance = radius / std::sin(angle / 2);
    Point c{corner.x + bisx / lbis * centreDistance, corner.y + bisy / lbis * centreDistance};
    double start = std::atan2(t0.y - c.y, t0.x - c.x);
    double end = std::atan2(t1.y - c.y, t1.x - c.x);
    cairo_line_to(m_cr, t0.x, t0.y);
    // The short way round, clockwise or not as the corner turns.
    double cross = ax * by - ay * bx;
    // In that example cross is −1, so cairo_arc sweeps increasing angles from −π/2 to 0, from (8,
    // 0) round to (10, 2).
    if (cross < 0)
        cairo_arc(m_cr, c.x, c.y, radius, start, end);
    else
        cairo_arc_negative(m_cr, c.x, c.y, radius, start, end);
}

void Painter::closePath() {
    cairo_close_path(m_cr);
}

void Painter::fillPath(const Color& color) {
    setSource(color);
    cairo_fill(m_cr);
}

void Painter::strokePath(double width, const Color& color) {
    cairo_set_line_width(m_cr, width);
    setSource(color);
    cairo_stroke(m_cr);
}

// Adds a segment to the current path and strokes the whole path; the line width set here stays in
// the context.
void Painter::strokeLine(Point from, Point to, double width, const Color& color) {
    cairo_move_to(m_cr, from.x, from.y);
    cairo_line_to(m_cr, to.x, to.y);
    cairo_set_line_width(m_cr, width);
    setSource(color);
    cairo_stroke(m_cr);
}

void Painter::fillLinearGradient(const Rect& area, const Gradient& gradient, Point start, Point end,
                                 unsigned extend) {
    if (!drawable(area)) return;
    fillPattern(area, gradient.createLinearPattern(start, end, extend));
}

void Painter::fillRadialGradient(const Rect& area, const Gradient& gradient, Point startCentre,
                                 double startRadius, Point endCentre, double endRadius, unsigned extend) {
    if (!drawable(area)) return;
    // Crossing circles that extend only before the start get their own two-step fill. Other
    // crossing circles, and a null pattern, get a plain fill. Nested circles let the area outside
    // the outer circle be laid as one colour.
    bool cross = Gradient::circlesCross(startCentre, startRadius, endCentre, endRadius);
    if (extend == GradientExtendBefore && cross) {
        fillCrossingRadialBeforeStart(area, gradient, startCentre, startRadius, endCentre, endRadius);
        return;
    }
    cairo_pattern_t* pattern =
        gradient.createRadialPattern(startCentre, startRadius, endCentre, endRadius, extend);
    if (cross || !pattern) {
        fillPattern(area, pattern);
        return;
    }
    // One circle holds the other, and so every circle between them: beyond the outer one the
    // pattern has one value.
    bool endOuter = std::max(0.0, endRadius) >= std::max(0.0, startRadius);
    // Negative radii count as zero when choosing the outer circle. That circle's bounding square
    // is the box outside which the value is plain.
    Point centre = endOuter ? endCentre : startCentre;
    double radius = std::max(0.0, endOuter ? endRadius : startRadius);
    fillOutsideBoxPlainly(area, pattern, Rect(centre.x - radius, centre.y - radius, 2 * radius, 2 * radius));
}

namespace {

// An axis-aligned box in the target's pixels.
struct PixelBox {
    double x0, y0, x1, y1;
    bool empty() const { return x0 >= x1 || y0 >= y1; }
    PixelBox meet(const PixelBox& o) const {
        return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
    }
};

// User space to the target's pixels, when that is a scale and a move only.
bool userToPixels(cairo_t* cr, cairo_matrix_t& m) {
    cairo_get_matrix(cr, &m);
    // Rotation or shear would stop boxes mapping to boxes, so the caller falls back to an ordinary
    // fill.
    if (m.xy != 0 || m.yx != 0) return false;
    double sx = 1, sy = 1, ox = 0, oy = 0;
    cairo_surface_t* target = cairo_get_group_target(cr);
    cairo_surface_get_device_scale(target, &sx, &sy);
    cairo_surface_get_device_offset(target, &ox, &oy);
    cairo_matrix_t device = {sx, 0, 0, sy, ox, oy};
    // The user matrix is followed by the group target's device scale and offset, giving target
    // pixels.
    cairo_matrix_multiply(&m, &m, &device);
    return true;
}

PixelBox toPixels(const cairo_matrix_t& m, const Rect& r) {
    double xa = r.x() * m.xx + m.x0, xb = r.maxX() * m.xx + m.x0;
    double ya = r.y() * m.yy + m.y0, yb = r.maxY() * m.yy + m.y0;
    // Taking the min and max keeps the box ordered when a scale is negative.
    return {std::min(xa, xb), std::min(ya, yb), std::max(xa, xb), std::max(ya, yb)};
}

// The premultiplied pixel the pattern gives at the target's pixel (x, y).
uint32_t samplePixel(cairo_pattern_t* pattern, const cairo_matrix_t& userToPixels, double x, double y) {
    cairo_surface_t* one = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(one);
    // Shifting by (x, y) puts that target pixel at the origin of the 1 × 1 surface, and SOURCE
    // stores the pattern's value unblended.
    cairo_matrix_t shifted = userToPixels;
    shifted.x0 -= x;
    shifted.y0 -= y;
    cairo_set_matrix(cr, &shifted);
    cairo_set_source(cr, pattern);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(one);
    // The value is premultiplied ARGB32 in native byte order, the same form written back in
    // fillOutsideBoxPlainly.
    uint32_t pixel = *reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(one));
    cairo_surface_destroy(one);
    return pixel;
}

} // namespace

// A gradient is worked out pixel by pixel even where it is one colour. Outside the box (whole
// pixels, with a margin) the pattern's one value is sampled once and laid as a plain colour;
// the pieces meet on pixel edges, so every pixel gets what the single fill gave it.
void Painter::fillOutsideBoxPlainly(const Rect& area, cairo_pattern_t* pattern, const Rect& box) {
    cairo_matrix_t m;
    if (!userToPixels(m_cr, m) || m.xx == 0 || m.yy == 0) {
        fillPattern(area, pattern);
        return;
    }
    PixelBox whole = toPixels(m, area);
    PixelBox inner = toPixels(m, box);
    // The box is widened to whole pixels plus two on each side, so the plain strips start on pixel
    // edges clear of the box.
    inner = {std::floor(inner.x0) - 2, std::floor(inner.y0) - 2, std::ceil(inner.x1) + 2,
             std::ceil(inner.y1) + 2};
    // A widened box that already covers the whole area gains nothing, and a non-finite box cannot
    // be used.
    if (!std::isfinite(inner.x0 + inner.x1 + inner.y0 + inner.y1) ||
        (inner.x0 <= whole.x0 && inner.y0 <= whole.y0 && inner.x1 >= whole.x1 && inner.y1 >= whole.y1)) {
        fillPattern(area, pattern);
        return;
    }
    // The pixel at column inner.x1 and row inner.y0 lies just right of the box, where the pattern
    // holds its one value.
    uint32_t outside = samplePixel(pattern, m, inner.x1, inner.y0);
    PixelBox middle = whole.meet(inner);
    // Back from pixels to the target's device space, in which the rectangles are given.
    double sx = 1, sy = 1, ox = 0, oy = 0;
    cairo_surface_t* target = cairo_get_group_target(m_cr);
    cairo_surface_get_device_scale(target, &sx, &sy);
    cairo_surface_get_device_offset(target, &ox, &oy);
    // Pixel boxes go back to device units as (pixel − offset) / scale, the inverse of the device
    // step in userToPixels.
    auto add = [&](const PixelBox& b) {
        if (!b.empty())
            cairo_rectangle(m_cr, (b.x0 - ox) / sx, (b.y0 - oy) / sy, (b.x1 - b.x0) / sx, (b.y1 - b.y0) / sy);
    };
    cairo_save(m_cr);
    cairo_set_source(m_cr, pattern); // locked to the user space in effect now
    // With the identity matrix the rectangles below are in device units, while the pattern keeps
    // the user space it was set in.
    cairo_identity_matrix(m_cr);
    if (!middle.empty()) {
        add(middle);
        cairo_fill(m_cr);
    }
    // A zero value is fully transparent, so the strips are skipped.
    if (outside != 0) {
        cairo_surface_t* one = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
        // The surface is flushed before its pixel is written directly and marked dirty afterwards.
        // Repeating it with nearest filtering gives exactly the sampled pixel everywhere.
        cairo_surface_flush(one);
        *reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(one)) = outside;
        cairo_surface_mark_dirty(one);
        cairo_pattern_t* plain = cairo_pattern_create_for_surface(one);
        cairo_pattern_set_extend(plain, CAIRO_EXTEND_REPEAT);
        cairo_pattern_set_filter(plain, CAIRO_FILTER_NEAREST);
        cairo_set_source(m_cr, plain);
        // Above and below span the area's full width, while left and right cover only the box's
        // rows. The four strips and the middle therefore tile the area without overlap, and one
        // fill paints all four strips.
        add(whole.meet({whole.x0, whole.y0, whole.x1, inner.y0})); // above
        add(whole.meet({whole.x0, inner.y1, whole.x1, whole.y1})); // below
        add(whole.meet({whole.x0, inner.y0, inner.x0, inner.y1})); // left
        add(whole.meet({inner.x1, inner.y0, whole.x1, inner.y1})); // right
        cairo_fill(m_cr);
        cairo_pattern_destroy(plain);
        cairo_surface_destroy(one);
    }
    cairo_restore(m_cr);
    // As in fillPattern, the pattern is destroyed on every path through this method.
    cairo_pattern_destroy(pattern);
}

// Where circles cross, cairo pads with the outermost circle through a point even when that
// lies beyond the end; without extension past the end the next circle within must show
// instead. So: the gradient between the ends, then the first colour where only circles before
// the start reach.
void Painter::fillCrossingRadialBeforeStart(const Rect& area, const Gradient& gradient, Point startCentre,
                                            double startRadius, Point endCentre, double endRadius) {
    fillPattern(area, gradient.createRadialPattern(startCentre, startRadius, endCentre, endRadius,
                                                   GradientExtendNone));
    cairo_pattern_t* before =
        gradient.createRadialBeforeStartPattern(startCentre, startRadius, endCentre, endRadius);
    cairo_pattern_t* between =
        Gradient::createRadialCoveragePattern(startCentre, startRadius, endCentre, endRadius);
    // The gaps are where a circle before the start reaches but no circle between the ends does.
    // The before pattern is painted, then DEST_OUT erases whatever the coverage pattern covers.
    if (before && between) {
        cairo_save(m_cr);
        clipRect(area);
        // Circles before the start shrink to a point when the end circle is the larger: the
        // gaps lie within the box of the start circle and that point, and the group need be
        // no bigger (it is made the size of the clip).
        double r0 = std::max(0.0, startRadius), r1 = std::max(0.0, endRadius);
        if (r1 > r0) {
            // t is where the radius, carried back past the start, reaches zero. Radii 10 and 30
            // give t = −0.5, so the tip lies half the centre distance back beyond the start.
            double t = -r0 / (r1 - r0);
            Point tip{startCentre.x + t * (endCentre.x - startCentre.x),
                      startCentre.y + t * (endCentre.y - startCentre.y)};
            double dx = 1, dy = 0, ex = 0, ey = 1, sx = 1, sy = 1;
            cairo_user_to_device_distance(m_cr, &dx, &dy);
            cairo_user_to_device_distance(m_cr, &ex, &ey);
            cairo_surface_get_device_scale(cairo_get_group_target(m_cr), &sx, &sy);
            // The smaller pixel size of one user unit sets a two-pixel margin: at a uniform scale
            // of 2 the margin is 1 unit.
            double pixelsPerUnit = std::min(std::hypot(dx, dy), std::hypot(ex, ey)) * std::min(sx, sy);
            if (pixelsPerUnit > 0) {
                double margin = 2 / pixelsPerUnit;
                double x0 = std::min(startCentre.x - r0, tip.x) - margin;
                double y0 = std::min(startCentre.y - r0, tip.y) - margin;
                double x1 = std::max(startCentre.x + r0, tip.x) + margin;
                double y1 = std::max(startCentre.y + r0, tip.y) + margin;
                if (std::isfinite(x0 + y0 + x1 + y1)) clipRect(Rect(x0, y0, x1 - x0, y1 - y0));
            }
        }
        cairo_push_group(m_cr);
        cairo_set_source(m_cr, before);
        cairo_paint(m_cr);
        cairo_set_source(m_cr, between);
        cairo_set_operator(m_cr, CAIRO_OPERATOR_DEST_OUT);
        cairo_paint(m_cr);
        cairo_pattern_t* gaps = cairo_pop_group(m_cr);
        // Restoring drops both clips before fillPattern fills the area with the gaps and destroys
        // the group pattern.
        cairo_restore(m_cr);
        fillPattern(area, gaps);
    }
    cairo_pattern_destroy(before);
    cairo_pattern_destroy(between);
}

void Painter::fillPattern(const Rect& area, cairo_pattern_t* pattern) {
    if (!pattern) return;
    cairo_save(m_cr);
    // Save and restore keep the pattern source from leaking into later drawing.
    cairo_rectangle(m_cr, area.x(), area.y(), area.width(), area.height());
    cairo_set_source(m_cr, pattern);
    cairo_fill(m_cr);
    cairo_restore(m_cr);
    cairo_pattern_destroy(pattern);
}

void Painter::drawImage(const Image& image, const Rect& dest, double alpha) {
    Size s = image.size();
    drawImagePart(image, Rect(0, 0, s.width, s.height), dest, alpha);
}

void Painter::drawImagePart(const Image& image, const Rect& src, const Rect& dest, double alpha) {
    if (src.isEmpty() || dest.isEmpty() || alpha <= 0) return;
    cairo_surface_t* whole = surfaceFor(image, false);
    // A sub-surface with padded edges keeps filtering from reaching into the neighbouring parts.
    double sc = image.scale();
    // src becomes whole pixels, at least one wide. At scale 2, x 0.3 and width 1 give pixel 1 and
    // a width of round(2.6) − 1 = 2.
    double px = std::round(src.x() * sc), py = std::round(src.y() * sc);
    double pw = std::max(1.0, std::round(src.maxX() * sc) - px),
           ph = std::max(1.0, std::round(src.maxY() * sc) - py);
    cairo_surface_t* part = cairo_surface_create_for_rectangle(whole, px, py, pw, ph);
    cairo_save(m_cr);
    cairo_rectangle(m_cr, dest.x(), dest.y(), dest.width(), dest.height());
    cairo_clip(m_cr);
    // The draw is clipped to dest, then mapped so the part's pw × ph pixels exactly fill dest.
    cairo_translate(m_cr, dest.x(), dest.y());
    cairo_scale(m_cr, dest.width() / pw, dest.height() / ph);
    cairo_set_source_surface(m_cr, part, 0, 0);
    cairo_pattern_set_extend(cairo_get_source(m_cr), CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(cairo_get_source(m_cr), CAIRO_FILTER_GOOD);
    if (alpha >= 1)
        cairo_paint(m_cr);
    else
        cairo_paint_with_alpha(m_cr, alpha);
    cairo_restore(m_cr);
    cairo_surface_destroy(part);
    cairo_surface_destroy(whole);
}

void Painter::drawStretchableImage(const Image& image, const Rect& dest, const Rect& centre, double alpha) {
    Size s = image.size();
    // Caps are fractions of the image size. A 30 × 20 image with centre (0.4, 0.25, 0.2, 0.5)
    // gives left 12, top 5, right 12 and bottom 5.
    double left = std::clamp(centre.x(), 0.0, 1.0) * s.width;
    double top = std::clamp(centre.y(), 0.0, 1.0) * s.height;
    double right = std::max(0.0, s.width - left - std::max(0.0, centre.width()) * s.width);
    double bottom = std::max(0.0, s.height - top - std::max(0.0, centre.height()) * s.height);
    if (left + right <= 0 && top + bottom <= 0) {
        drawImage(image, dest, alpha);
        return;
    }
    // Caps that do not fit shrink in proportion, as the platform does.
    double fx = left + right > dest.width() ? dest.width() / (left + right) : 1.0;
    // In that example a dest 20 wide gives fx = 20 / 24, so each side cap takes 10 and the middle
    // column gets no width.
    double fy = top + bottom > dest.height() ? dest.height() / (top + bottom) : 1.0;
    double srcX[4] = {0, left, s.width - right, s.width};
    double srcY[4] = {0, top, s.height - bottom, s.height};
    double dstX[4] = {dest.minX(), dest.minX() + left * fx, dest.maxX() - right * fx, dest.maxX()};
    double dstY[4] = {dest.minY(), dest.minY() + top * fy, dest.maxY() - bottom * fy, dest.maxY()};
    // The four edges in each axis cut both the image and dest into three by three cells; a cell
    // with an empty dest draws nothing in drawImagePart.
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            Rect src(srcX[col], srcY[row], srcX[col + 1] - srcX[col], srcY[row + 1] - srcY[row]);
            Rect dst(dstX[col], dstY[row], dstX[col + 1] - dstX[col], dstY[row + 1] - dstY[row]);
            if (src.width() <= 0 || src.height() <= 0) {
                // A zero-width middle stretches the seam pixel between the caps.
                if (dst.isEmpty()) continue;
                // The seam is one pixel in points, or the whole image if that is smaller, clamped
                // so it stays inside the image.
                double sw = std::min(1.0 / image.scale(), s.width),
                       sh = std::min(1.0 / image.scale(), s.height);
                if (src.width() <= 0)
                    src = Rect(std::clamp(src.x(), 0.0, s.width - sw), src.y(), sw, src.height());
                if (src.height() <= 0)
                    src = Rect(src.x(), std::clamp(src.y(), 0.0, s.height - sh), src.width(), sh);
            }
            drawImagePart(image, src, dst, alpha);
        }
    }
}

void Painter::beginTransparencyLayer() {
    cairo_push_group(m_cr);
}

void Painter::endTransparencyLayer(double alpha) {
    cairo_pop_group_to_source(m_cr);
    // The group is popped as the source and painted with alpha clamped to the range 0 to 1.
    cairo_paint_with_alpha(m_cr, std::clamp(alpha, 0.0, 1.0));
}

void Painter::beginMaskedGroup() {
    cairo_push_group(m_cr);
}

void Painter::beginMask() {
    cairo_push_group(m_cr);
}

// The calls must come in this order: beginMaskedGroup, the content, beginMask, the mask, then
// endMask. The first pop here is the mask group and the second is the content.
void Painter::endMask() {
    cairo_pattern_t* mask = cairo_pop_group(m_cr);
    cairo_pattern_t* content = cairo_pop_group(m_cr);
    cairo_set_source(m_cr, content);
    cairo_mask(m_cr, mask);
    cairo_pattern_destroy(content);
    cairo_pattern_destroy(mask);
}

} // namespace zy
