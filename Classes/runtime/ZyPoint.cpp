/*
 * A script-visible point whose x and y are layout dimensions kept under one mutex. Scripts read
 * and write them as values converted through ZyUtils, while native code uses the dimension
 * accessors or point(), which keeps pixels only.
 */
#include "Classes/runtime/ZyPoint.h"

#include "Classes/runtime/ZyUtils.h"
#include "platform/base/ClassRegistry.h"

namespace zy {

ZY_REGISTER_CLASS(ZyPoint, [](ClassBuilder<ZyPoint>& c) {
    c.property("x", &ZyPoint::x)
        .property("y", &ZyPoint::y)
        .method("setX:", &ZyPoint::setX)
        .method("setY:", &ZyPoint::setY);
})

namespace {

float pixelsOf(const ZyDimension& d) {
    // Example: 12px gives 12, while 50% or auto gives 0.
    return d.type == DimensionPixels ? d.value : 0;
}

} // namespace

Ref<ZyPoint> ZyPoint::create(Point point) {
    Ref<ZyPoint> made = adoptRef(new ZyPoint);
    made->setPoint(point);
    return made;
}

Ref<ZyPoint> ZyPoint::create(const Value& value) {
    Ref<ZyPoint> made = adoptRef(new ZyPoint);
    made->setValues(value);
    return made;
}

void ZyPoint::setValues(const Value& value) {
    ZyDimension x, y;
    // A value that is not a dictionary leaves both dimensions default-constructed.
    if (value.isDictionary()) {
        x = ZyUtils::dimensionValue("x", value);
        y = ZyUtils::dimensionValue("y", value);
    }
    std::lock_guard guard(m_mutex);
    // Both coordinates are written under one lock, so a reader never sees a new x with an old y.
    m_x = x;
    m_y = y;
}

namespace {

// No value (a percentage) reaches scripts as undefined; Nil would arrive as null, which
// stands for an undefined dimension.
Value scriptValue(const ZyDimension& d) {
    Value v = ZyUtils::valueFromDimension(d);
    return v.isNil() ? Value::undefined() : v;
}

} // namespace

Value ZyPoint::x() const {
    return scriptValue(xDimension());
}

Value ZyPoint::y() const {
    return scriptValue(yDimension());
}

void ZyPoint::setX(const Value& value) {
    setXDimension(ZyUtils::dimensionValue(value));
}

void ZyPoint::setY(const Value& value) {
    setYDimension(ZyUtils::dimensionValue(value));
}

ZyDimension ZyPoint::xDimension() const {
    std::lock_guard guard(m_mutex);
    return m_x;
}

ZyDimension ZyPoint::yDimension() const {
    std::lock_guard guard(m_mutex);
    return m_y;
}

void ZyPoint::setXDimension(ZyDimension dimension) {
    std::lock_guard guard(m_mutex);
    m_x = dimension;
}

void ZyPoint::setYDimension(ZyDimension dimension) {
    std::lock_guard guard(m_mutex);
    m_y = dimension;
}

Point ZyPoint::point() const {
    std::lock_guard guard(m_mutex);
    return {pixelsOf(m_x), pixelsOf(m_y)};
}

void ZyPoint::setPoint(Point point) {
    std::lock_guard guard(m_mutex);
    // The platform coordinates are narrowed to float, which may round large or very precise
    // values.
    m_x = ZyDimension::pixels(static_cast<float>(point.x));
    m_y = ZyDimension::pixels(static_cast<float>(point.y));
}

} // namespace zy
