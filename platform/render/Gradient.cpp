#include "platform/render/Gradient.h"

#include "platform/render/Color.h"

#include <algorithm>
#include <cairo.h>
#include <cmath>

namespace zy {

namespace {

bool finite(Point p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

void addStop(cairo_pattern_t* pattern, double offset, const GradientStop& s, double alpha) {
    cairo_pattern_add_color_stop_rgba(pattern, offset, s.red, s.green, s.blue, alpha);
}

// Null for circles that cannot be drawn: non-finite, or the same circle twice. Negative radii
// count as 0.
cairo_pattern_t* radialPattern(Point startCentre, double startRadius, Point endCentre, double endRadius) {
    if (!finite(startCentre) || !finite(endCentre) || !std::isfinite(startRadius) ||
        !std::isfinite(endRadius))
        return nullptr;
    startRadius = std::max(0.0, startRadius);
    endRadius = std::max(0.0, endRadius);
    if (startCentre.x == endCentre.x && startCentre.y == endCentre.y && startRadius == endRadius)
        return nullptr;
    return cairo_pattern_create_radial(startCentre.x, startCentre.y, startRadius, endCentre.x, endCentre.y,
                                       endRadius);
}

} // namespace

GradientStop GradientStop::make(double offset, const Color& color) {
    return {offset, color.red(), color.green(), color.blue(), color.alpha()};
}

Ref<Gradient> Gradient::create(std::vector<GradientStop> stops) {
    for (GradientStop& stop : stops)
        stop.offset = std::isfinite(stop.offset) ? std::clamp(stop.offset, 0.0, 1.0) : 0.0;
    std::stable_sort(stops.begin(), stops.end(),
                     [](const GradientStop& a, const GradientStop& b) { return a.offset < b.offset; });
    return adoptRef(new Gradient(std::move(stops)));
}

Gradient::Gradient(std::vector<GradientStop> stops) : m_stops(std::move(stops)) {}

// The end colours fill the stretch between each end and its nearest stop. Cairo pads both
// sides or neither, so a one-sided extension pads both and makes the other side transparent
// with a hard stop at that end: every point keeps the colour of the outermost circle (or
// line) through it, as with padding, or nothing when that lies on the unextended side.
void Gradient::addStops(cairo_pattern_t* pattern, unsigned extend) const {
    bool padded = extend != GradientExtendNone;
    const GradientStop& first = m_stops.front();
    const GradientStop& last = m_stops.back();
    if (padded && !(extend & GradientExtendBefore)) addStop(pattern, 0, first, 0);
    addStop(pattern, 0, first, first.alpha);
    for (const GradientStop& stop : m_stops)
        addStop(pattern, stop.offset, stop, stop.alpha);
    addStop(pattern, 1, last, last.alpha);
    if (padded && !(extend & GradientExtendAfter)) addStop(pattern, 1, last, 0);
    cairo_pattern_set_extend(pattern, padded ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
}

cairo_pattern_t* Gradient::createLinearPattern(Point start, Point end, unsigned extend) const {
    if (m_stops.empty() || !finite(start) || !finite(end) || (start.x == end.x && start.y == end.y))
        return nullptr;
    cairo_pattern_t* pattern = cairo_pattern_create_linear(start.x, start.y, end.x, end.y);
    addStops(pattern, extend);
    return pattern;
}

cairo_pattern_t* Gradient::createRadialPattern(Point startCentre, double startRadius, Point endCentre,
                                               double endRadius, unsigned extend) const {
    if (m_stops.empty()) return nullptr;
    cairo_pattern_t* pattern = radialPattern(startCentre, startRadius, endCentre, endRadius);
    if (pattern) addStops(pattern, extend);
    return pattern;
}

bool Gradient::circlesCross(Point startCentre, double startRadius, Point endCentre, double endRadius) {
    return std::hypot(endCentre.x - startCentre.x, endCentre.y - startCentre.y) >
           std::abs(std::max(0.0, endRadius) - std::max(0.0, startRadius));
}

// Run from the end circle back to the start, cairo takes the innermost circle through a point:
// beyond the original start exactly when some circle before the start passes through it.
cairo_pattern_t* Gradient::createRadialBeforeStartPattern(Point startCentre, double startRadius,
                                                          Point endCentre, double endRadius) const {
    if (m_stops.empty()) return nullptr;
    cairo_pattern_t* pattern = radialPattern(endCentre, endRadius, startCentre, startRadius);
    if (!pattern) return nullptr;
    const GradientStop& first = m_stops.front();
    addStop(pattern, 1, first, 0);
    addStop(pattern, 1, first, first.alpha);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    return pattern;
}

cairo_pattern_t* Gradient::createRadialCoveragePattern(Point startCentre, double startRadius, Point endCentre,
                                                       double endRadius) {
    cairo_pattern_t* pattern = radialPattern(startCentre, startRadius, endCentre, endRadius);
    if (!pattern) return nullptr;
    cairo_pattern_add_color_stop_rgba(pattern, 0, 0, 0, 0, 1);
    cairo_pattern_add_color_stop_rgba(pattern, 1, 0, 0, 0, 1);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_NONE);
    return pattern;
}

} // namespace zy
