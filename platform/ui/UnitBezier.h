#pragma once

#include <cmath>

namespace zy::ui {

// A timing curve: the cubic Bezier from (0, 0) to (1, 1) with control points (x1, y1) and
// (x2, y2). solve(x) gives the curve's y at x.
class UnitBezier {
public:
    UnitBezier(double x1, double y1, double x2, double y2)
        : m_cx(3 * x1), m_bx(3 * (x2 - x1) - 3 * x1), m_ax(1 - 3 * x1 - (3 * (x2 - x1) - 3 * x1)),
          m_cy(3 * y1), m_by(3 * (y2 - y1) - 3 * y1), m_ay(1 - 3 * y1 - (3 * (y2 - y1) - 3 * y1)) {}

    double solve(double x) const {
        if (x <= 0) return 0;
        if (x >= 1) return 1;
        return sampleY(solveT(x));
    }

private:
    double sampleX(double t) const { return ((m_ax * t + m_bx) * t + m_cx) * t; }
    double sampleY(double t) const { return ((m_ay * t + m_by) * t + m_cy) * t; }
    double slopeX(double t) const { return (3 * m_ax * t + 2 * m_bx) * t + m_cx; }

    double solveT(double x) const {
        // Newton's method converges fast on these curves; bisection covers flat slopes.
        double t = x;
        for (int i = 0; i < 8; ++i) {
            double err = sampleX(t) - x;
            if (std::fabs(err) < 1e-7) return t;
            double d = slopeX(t);
            if (std::fabs(d) < 1e-6) break;
            t -= err / d;
        }
        double lo = 0, hi = 1;
        t = x;
        while (lo < hi) {
            double v = sampleX(t);
            if (std::fabs(v - x) < 1e-7) return t;
            if (x > v)
                lo = t;
            else
                hi = t;
            double next = (lo + hi) / 2;
            if (next == t) break;
            t = next;
        }
        return t;
    }

    double m_cx, m_bx, m_ax, m_cy, m_by, m_ay;
};

} // namespace zy::ui
