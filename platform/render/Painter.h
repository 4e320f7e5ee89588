#pragma once

#include "platform/render/Color.h"
#include "platform/render/Geometry.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_pattern cairo_pattern_t;

namespace zy {

class Canvas;
class Gradient;
class Image;

// Drawing operations on a cairo context, in points. Borrowed by whoever draws; the state
// (transform, clip, groups) is saved and restored in pairs.
class Painter {
public:
    explicit Painter(Canvas& canvas);
    explicit Painter(cairo_t* cr);
    ~Painter();
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;

    cairo_t* cairo() const { return m_cr; }

    void save();
    void restore();
    void translate(double x, double y);
    void scale(double sx, double sy);
    void concat(const AffineTransform& t);
    AffineTransform currentTransform() const;

    void clipRect(const Rect& r);
    void clipRoundedRect(const Rect& r, double radius);
    // The clip in the current coordinates; empty when nothing can be drawn.
    Rect clipBounds() const;

    void fillRect(const Rect& r, const Color& color);
    void fillRoundedRect(const Rect& r, double radius, const Color& color);
    void fillEllipse(const Rect& r, const Color& color);
    // A border of the given width drawn inside the rectangle.
    void strokeRoundedRect(const Rect& r, double radius, double width, const Color& color);
    void strokeLine(Point from, Point to, double width, const Color& color);

    // A path built in steps, then filled or stroked (which consumes it).
    void beginPath();
    void moveTo(Point p);
    void lineTo(Point p);
    // An arc of the radius that touches the line from the current point to corner and the
    // line from corner to towards, joined to the current point by a straight line; a plain
    // line to corner when the three points lie on one line or the radius is 0.
    void arcTo(Point corner, Point towards, double radius);
    void closePath();
    void fillPath(const Color& color);
    void strokePath(double width, const Color& color);

    // The area painted with a gradient running from start to end, or from the start circle
    // to the end circle; extend holds GradientExtend flags.
    void fillLinearGradient(const Rect& area, const Gradient& gradient, Point start, Point end,
                            unsigned extend);
    void fillRadialGradient(const Rect& area, const Gradient& gradient, Point startCentre, double startRadius,
                            Point endCentre, double endRadius, unsigned extend);

    // The whole image scaled into dest.
    void drawImage(const Image& image, const Rect& dest, double alpha = 1.0);
    // The part src of the image (in image points) scaled into dest.
    void drawImagePart(const Image& image, const Rect& src, const Rect& dest, double alpha = 1.0);
    // Nine parts: centre is the stretchable middle in unit coordinates of the image; the
    // corners keep their size, the edges stretch one way, the middle both.
    void drawStretchableImage(const Image& image, const Rect& dest, const Rect& centre, double alpha = 1.0);

    // Everything drawn until the matching end is composited at once with the given alpha.
    void beginTransparencyLayer();
    void endTransparencyLayer(double alpha);
    // Everything drawn until the matching end is masked by the alpha of what is drawn
    // between beginMask and endMask.
    void beginMaskedGroup();
    void beginMask();
    void endMask();

private:
    void setSource(const Color& color);
    // Fills the area with the pattern and destroys it; a null pattern paints nothing.
    void fillPattern(const Rect& area, cairo_pattern_t* pattern);
    // The same, for a pattern that has one value everywhere outside the box.
    void fillOutsideBoxPlainly(const Rect& area, cairo_pattern_t* pattern, const Rect& box);
    void fillCrossingRadialBeforeStart(const Rect& area, const Gradient& gradient, Point startCentre,
                                       double startRadius, Point endCentre, double endRadius);
    void roundedRectPath(const Rect& r, double radius);
    cairo_t* m_cr;
    bool m_owned;
};

} // namespace zy
