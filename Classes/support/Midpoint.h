#pragma once

#include "platform/render/Geometry.h"

namespace zy {

// The point halfway between two points, computed in 32-bit floating point.
inline Point MidpointBetweenPoints(Point a, Point b) {
    float x = (static_cast<float>(a.x) + static_cast<float>(b.x)) * 0.5f;
    float y = (static_cast<float>(a.y) + static_cast<float>(b.y)) * 0.5f;
    return Point{x, y};
}

} // namespace zy
