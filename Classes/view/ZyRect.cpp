/*
 * A script-visible rectangle. The class registration exposes x, y, width and height as readable
 * properties with matching setters, and every read or write of the stored Rect takes m_mutex.
 * Native code replaces the whole Rect with setRect, while scripts change one field at a time
 * through setField, which checks the argument's type before locking and stores each number rounded
 * to float precision.
 */
#include "Classes/view/ZyRect.h"

#include "Classes/support/ArgumentErrors.h"
#include "platform/base/ClassRegistry.h"

namespace zy {

// Properties map to the float getters; the names ending in a colon bind the one-argument setters,
// which take a script Value rather than a float.
ZY_REGISTER_CLASS(ZyRect, [](ClassBuilder<ZyRect>& c) {
    c.property("x", &ZyRect::x)
        .property("y", &ZyRect::y)
        .property("width", &ZyRect::width)
        .property("height", &ZyRect::height)
        .method("setX:", &ZyRect::setX)
        .method("setY:", &ZyRect::setY)
        .method("setWidth:", &ZyRect::setWidth)
        .method("setHeight:", &ZyRect::setHeight);
})

Ref<ZyRect> ZyRect::create(const Rect& rect) {
    Ref<ZyRect> made = adoptRef(new ZyRect);
    made->setRect(rect);
    return made;
}

Rect ZyRect::rect() const {
    std::lock_guard guard(m_mutex);
    return m_rect;
}

void ZyRect::setRect(const Rect& rect) {
    std::lock_guard guard(m_mutex);
    m_rect = rect;
}

// Each field is read under the lock and narrowed from double to float; the trailing 0 is reached
// only for a value outside the four enumerators.
float ZyRect::field(Field which) const {
    std::lock_guard guard(m_mutex);
    switch (which) {
    case X:
        return static_cast<float>(m_rect.x());
    case Y:
        return static_cast<float>(m_rect.y());
    case Width:
        return static_cast<float>(m_rect.width());
    case Height:
        return static_cast<float>(m_rect.height());
    }
    return 0;
}

float ZyRect::x() const {
    return field(X);
}
float ZyRect::y() const {
    return field(Y);
}
float ZyRect::width() const {
    return field(Width);
}
float ZyRect::height() const {
    return field(Height);
}

void ZyRect::setField(Field which, const Value& value, const char* function) {
    // An array stands for its first element, which is judged like a value of its own.
    const Value& judged = value.isArray() && !value.array().empty() ? value.array().at(0) : value;
    // For example, [3, "a"] stores 3, while an empty array is judged as itself and fails as not a
    // number.
    if (!judged.isNumber()) {
        // Raised off the main thread; on it the report returns and nothing is stored.
        throwException(kInvalidTypeReason, typeDetail("Number", judged.typeName()),
                       errorLocation(function, __FILE__, __LINE__));
        return;
    }
    // Round-tripping through float makes the stored double equal what the getters later return:
    // 0.1 is kept as the float nearest to it, not as the double 0.1.
    auto v = static_cast<double>(static_cast<float>(judged.toDouble()));
    std::lock_guard guard(m_mutex);
    // Listed in the enum's order X, Y, Width, Height, so which indexes the matching member
    // directly.
    double* fields[] = {&m_rect.origin.x, &m_rect.origin.y, &m_rect.size.width, &m_rect.size.height};
    *fields[which] = v;
}

void ZyRect::setX(const Value& value) {
    setField(X, value, __func__);
}
void ZyRect::setY(const Value& value) {
    setField(Y, value, __func__);
}
void ZyRect::setWidth(const Value& value) {
    setField(Width, value, __func__);
}
void ZyRect::setHeight(const Value& value) {
    setField(Height, value, __func__);
}

} // namespace zy
