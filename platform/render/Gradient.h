#pragma once

#include "platform/base/Object.h"
#include "platform/render/Geometry.h"

#include <vector>

typedef struct _cairo_pattern cairo_pattern_t;

namespace zy {

class Color;

struct GradientStop {
    double offset; // along the gradient, 0 at the start and 1 at the end
    double red, green, blue, alpha;

    static GradientStop make(double offset, const Color& color);
};

// Flags saying which ends keep their colour beyond the gradient; a side without its flag is
// left unpainted.
enum GradientExtend : unsigned {
    GradientExtendNone = 0,
    GradientExtendBefore = 1,
    GradientExtendAfter = 2,
    GradientExtendBoth = 3,
};

// The colours of a gradient and where they sit. Immutable, so one object serves any number of
// paintings; the geometry comes with each painting (Painter::fillLinearGradient and
// fillRadialGradient).
class Gradient : public Object {
public:
    // Offsets are clamped to 0..1 (a non-finite one becomes 0) and the stops are kept in
    // offset order, equal offsets in the order given.
    static Ref<Gradient> create(std::vector<GradientStop> stops);

    const std::vector<GradientStop>& stops() const { return m_stops; }

    // Cairo patterns for a geometry, owned by the caller; null when nothing is to be painted
    // (no stops, non-finite coordinates, a zero-length line, two equal circles).
    cairo_pattern_t* createLinearPattern(Point start, Point end, unsigned extend) const;
    cairo_pattern_t* createRadialPattern(Point startCentre, double startRadius, Point endCentre,
                                         double endRadius, unsigned extend) const;

    // Whether neither circle holds the other, so that circles between them cross and a point
    // can lie on two of them.
    static bool circlesCross(Point startCentre, double startRadius, Point endCentre, double endRadius);
    // For crossing circles: the first colour where only the circles before the start reach,
    // and full alpha where those between the ends do.
    cairo_pattern_t* createRadialBeforeStartPattern(Point startCentre, double startRadius, Point endCentre,
                                                    double endRadius) const;
    static cairo_pattern_t* createRadialCoveragePattern(Point startCentre, double startRadius,
                                                        Point endCentre, double endRadius);

private:
    explicit Gradient(std::vector<GradientStop> stops);
    void addStops(cairo_pattern_t* pattern, unsigned extend) const;
    const std::vector<GradientStop> m_stops;
};

} // namespace zy
