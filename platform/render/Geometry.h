/*
 * Defines value types for 2D geometry (points, sizes, rectangles and insets) and two transforms: a
 * 2D affine transform and a 4×4 row-vector matrix. Rect accepts negative sizes: its min and max
 * accessors normalise the edges, while isEmpty treats such rects as empty. Both transforms define
 * concat as "this first, then next", and Transform3D converts to and from AffineTransform by
 * placing the six affine entries in rows 0, 1 and 3. Everything is header-only, with defaulted or
 * element-wise equality.
 */
#pragma once

#include <algorithm>
#include <cmath>

namespace zy {

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

struct Rect {
    Point origin;
    Size size;

    Rect() = default;
    Rect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}
    Rect(Point o, Size s) : origin(o), size(s) {}
    bool operator==(const Rect&) const = default;

    double x() const { return origin.x; }
    double y() const { return origin.y; }
    double width() const { return size.width; }
    double height() const { return size.height; }
    // Using min and max makes negative sizes span backwards. For example, Rect(10, 0, -4, 5) has
    // minX 6 and maxX 10.
    double minX() const { return std::min(origin.x, origin.x + size.width); }
    double minY() const { return std::min(origin.y, origin.y + size.height); }
    double maxX() const { return std::max(origin.x, origin.x + size.width); }
    double maxY() const { return std::max(origin.y, origin.y + size.height); }
    // Takes the origin plus half the size directly, which is still the centre when the size is
    // negative.
    double midX() const { return origin.x + size.width / 2; }
    double midY() const { return origin.y + size.height / 2; }
    // Negative sizes count as empty here, even though minX and maxX treat them as spanning an
    // area.
    bool isEmpty() const { return size.width <= 0 || size.height <= 0; }
    // Half-open: the right and bottom edges are outside.
    bool contains(Point p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }
    Rect intersection(const Rect& o) const {
        double x0 = std::max(minX(), o.minX()), y0 = std::max(minY(), o.minY());
        double x1 = std::min(maxX(), o.maxX()), y1 = std::min(maxY(), o.maxY());
        // Rects that only touch or do not overlap give the default Rect at (0, 0) with zero size.
        // For example, (0,0,10,10) ∩ (5,5,10,10) gives (5,5,5,5).
        if (x1 <= x0 || y1 <= y0) return Rect();
        return Rect(x0, y0, x1 - x0, y1 - y0);
    }
    Rect unionWith(const Rect& o) const {
        // Empty rects are ignored, so a zero-size rect far away does not stretch the union. The
        // result always has a non-negative size.
        if (isEmpty()) return o;
        if (o.isEmpty()) return *this;
        double x0 = std::min(minX(), o.minX()), y0 = std::min(minY(), o.minY());
        double x1 = std::max(maxX(), o.maxX()), y1 = std::max(maxY(), o.maxY());
        return Rect(x0, y0, x1 - x0, y1 - y0);
    }
    Rect inset(double dx, double dy) const {
        // For example, (0,0,10,10).inset(2,3) gives (2,3,6,4). Insets larger than half the size
        // give negative sizes, which isEmpty reports as empty.
        return Rect(origin.x + dx, origin.y + dy, size.width - 2 * dx, size.height - 2 * dy);
    }
    Rect offset(double dx, double dy) const {
        return Rect(origin.x + dx, origin.y + dy, size.width, size.height);
    }
};

struct Insets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;
    bool operator==(const Insets&) const = default;
};

// A 2D affine transform: x' = a*x + c*y + tx, y' = b*x + d*y + ty.
struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    bool operator==(const AffineTransform&) const = default;

    static AffineTransform identity() { return {}; }
    static AffineTransform translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
    static AffineTransform scaling(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    static AffineTransform rotation(double radians) {
        double s = std::sin(radians), co = std::cos(radians);
        // apply maps (1, 0) to (cos, sin). For example, π/2 takes (1, 0) to (0, 1).
        return {co, s, -s, co, 0, 0};
    }
    bool isIdentity() const { return *this == AffineTransform(); }

    // This transform followed by next.
    AffineTransform concat(const AffineTransform& next) const {
        // This is the product of the 2×3 matrices in row-vector form. For example,
        // translation(5,0).concat(scaling(2,2)) gives tx 10: the translation is applied first and
        // then scaled.
        return {a * next.a + b * next.c,
                a * next.b + b * next.d,
                c * next.a + d * next.c,
                c * next.b + d * next.d,
                tx * next.a + ty * next.c + next.tx,
                tx * next.b + ty * next.d + next.ty};
    }
    // The new step goes first and then this transform. For example, scaling(2,2).translated(5,0)
    // moves points by 5 before scaling, giving tx 10.
    AffineTransform translated(double x, double y) const { return translation(x, y).concat(*this); }
    AffineTransform scaled(double sx, double sy) const { return scaling(sx, sy).concat(*this); }
    AffineTransform rotated(double radians) const { return rotation(radians).concat(*this); }

    double determinant() const { return a * d - b * c; }
    // Determinants at or below 1e-12 in magnitude count as singular.
    bool isInvertible() const { return std::fabs(determinant()) > 1e-12; }
    AffineTransform inverted() const {
        double det = determinant();
        // A singular transform is returned unchanged rather than inverted.
        if (std::fabs(det) <= 1e-12) return *this;
        return {d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det};
    }
    Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    // Ignores tx and ty, because a size is treated as a vector.
    Size applyToSize(Size s) const { return {a * s.width + c * s.height, b * s.width + d * s.height}; }
    // The smallest upright rectangle holding the transformed rectangle.
    Rect applyToRect(const Rect& r) const {
        // All four corners are mapped because rotation or skew can make any corner extreme. For
        // example, rotation(π/2) maps (0,0,2,1) to about (-1,0,1,2).
        Point p[4] = {apply({r.minX(), r.minY()}), apply({r.maxX(), r.minY()}), apply({r.minX(), r.maxY()}),
                      apply({r.maxX(), r.maxY()})};
        double x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
        for (const Point& q : p) {
            x0 = std::min(x0, q.x);
            x1 = std::max(x1, q.x);
            y0 = std::min(y0, q.y);
            y1 = std::max(y1, q.y);
        }
        return Rect(x0, y0, x1 - x0, y1 - y0);
    }
};

// A 4x4 transform in row-vector form (the layer convention): p' = p * M.
struct Transform3D {
    // Indexed m[row][column]. With row vectors, translation sits in row 3.
    double m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

    bool operator==(const Transform3D& o) const {
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                if (m[i][j] != o.m[i][j]) return false;
        return true;
    }
    static Transform3D identity() { return {}; }
    bool isIdentity() const { return *this == Transform3D(); }
    // a and b fill row 0, c and d fill row 1, and tx and ty fill row 3, so toAffine gives back the
    // same transform.
    static Transform3D fromAffine(const AffineTransform& t) {
        Transform3D r;
        r.m[0][0] = t.a;
        r.m[0][1] = t.b;
        r.m[1][0] = t.c;
        r.m[1][1] = t.d;
        r.m[3][0] = t.tx;
        r.m[3][1] = t.ty;
        return r;
    }
    bool isAffine() const {
        // Checks that every entry outside the six affine positions equals the identity's.
        return m[0][2] == 0 && m[0][3] == 0 && m[1][2] == 0 && m[1][3] == 0 && m[2][0] == 0 && m[2][1] == 0 &&
               m[2][2] == 1 && m[2][3] == 0 && m[3][2] == 0 && m[3][3] == 1;
    }
    // The flat part that 2D drawing can use (perspective and depth dropped).
    AffineTransform toAffine() const { return {m[0][0], m[0][1], m[1][0], m[1][1], m[3][0], m[3][1]}; }
    // With p' = p × this × next, this is applied first, matching AffineTransform::concat.
    Transform3D concat(const Transform3D& next) const {
        Transform3D r;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) {
                double s = 0;
                for (int k = 0; k < 4; ++k)
                    s += m[i][k] * next.m[k][j];
                r.m[i][j] = s;
            }
        return r;
    }
    static Transform3D translation(double x, double y, double z) {
        Transform3D r;
        r.m[3][0] = x;
        r.m[3][1] = y;
        r.m[3][2] = z;
        return r;
    }
    static Transform3D scaling(double x, double y, double z) {
        Transform3D r;
        r.m[0][0] = x;
        r.m[1][1] = y;
        r.m[2][2] = z;
        return r;
    }
    // Rotation by angle about the axis (x, y, z).
    static Transform3D rotation(double angle, double x, double y, double z) {
        double len = std::sqrt(x * x + y * y + z * z);
        // A zero-length axis gives the identity instead of dividing by zero.
        if (len == 0) return {};
        x /= len;
        y /= len;
        z /= len;
        // This is the axis–angle rotation matrix laid out for row vectors. For example, axis z at
        // π/2 gives m[0][1] = 1, so (1,0,0) maps to (0,1,0), the same as
        // AffineTransform::rotation.
        double c = std::cos(angle), s = std::sin(angle), t = 1 - c;
        Transform3D r;
        r.m[0][0] = t * x * x + c;
        r.m[0][1] = t * x * y + s * z;
        r.m[0][2] = t * x * z - s * y;
        r.m[1][0] = t * x * y - s * z;
        r.m[1][1] = t * y * y + c;
        r.m[1][2] = t * y * z + s * x;
        r.m[2][0] = t * x * z + s * y;
        r.m[2][1] = t * y * z - s * x;
        r.m[2][2] = t * z * z + c;
        return r;
    }
};

} // namespace zy
