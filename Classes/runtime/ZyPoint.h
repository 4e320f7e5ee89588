#pragma once

#include "Classes/runtime/ZyProxy.h"
#include "Classes/support/ZyDimension.h"
#include "platform/render/Geometry.h"

#include <mutex>

namespace zy {

// A point whose coordinates are layout dimensions (pixels, percent, auto or undefined).
// Scripts read and write "x" and "y"; views and gradients read the dimensions or the platform
// point. Safe on any thread. Kept beside ZyUtils, whose point readings take it.
class ZyPoint : public ZyProxy {
    ZY_OBJECT(ZyPoint, ZyProxy)
public:
    ZyPoint() = default;
    // Both coordinates pixels of the point's.
    static Ref<ZyPoint> create(Point point);
    // setValues of the value.
    static Ref<ZyPoint> create(const Value& value);

    // A dictionary gives the dimensions of its "x" and "y" (a missing key undefined); anything
    // else makes both undefined.
    void setValues(const Value& value);

    // Script properties: null for undefined, a number for pixels, "auto", and undefined (no
    // value) for percent. Written through the dimension rules.
    Value x() const;
    Value y() const;
    void setX(const Value& value);
    void setY(const Value& value);

    ZyDimension xDimension() const;
    ZyDimension yDimension() const;
    void setXDimension(ZyDimension dimension);
    void setYDimension(ZyDimension dimension);

    // Pixels give their value; percent (of no span) and every other type give 0.
    Point point() const;
    void setPoint(Point point);

private:
    mutable std::mutex m_mutex; // guards both dimensions
    ZyDimension m_x;
    ZyDimension m_y;
};

} // namespace zy
