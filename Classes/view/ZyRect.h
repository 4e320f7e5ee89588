#pragma once

#include "Classes/runtime/ZyProxy.h"
#include "platform/render/Geometry.h"

#include <mutex>

namespace zy {

// A rectangle for scripts: a native view fills it with its bounds (a view's "size"), and
// scripts read and write x, y, width and height. Safe on any thread.
class ZyRect : public ZyProxy {
    ZY_OBJECT(ZyRect, ZyProxy)
public:
    ZyRect() = default;
    static Ref<ZyRect> create(const Rect& rect = {});

    Rect rect() const;
    void setRect(const Rect& rect);

    float x() const;
    float y() const;
    float width() const;
    float height() const;
    // A number, or a non-empty array whose first element is a number; anything else is
    // reported as an argument error and not stored.
    void setX(const Value& value);
    void setY(const Value& value);
    void setWidth(const Value& value);
    void setHeight(const Value& value);

private:
    enum Field { X, Y, Width, Height };
    float field(Field which) const;
    void setField(Field which, const Value& value, const char* function);

    mutable std::mutex m_mutex; // guards m_rect
    Rect m_rect;
};

} // namespace zy
