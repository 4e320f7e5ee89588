#pragma once

#include "platform/base/Object.h"

namespace zy {

// Observes an object without owning it; lock() gives an owner while the object lives.
template <class T> class WeakPtr {
public:
    WeakPtr() = default;
    WeakPtr(std::nullptr_t) {}
    WeakPtr(const T* object) {
        if (object) {
            m_control = object->weakControl();
            m_control->ref();
        }
    }
    WeakPtr(const Ref<T>& object) : WeakPtr(object.ptr()) {}
    WeakPtr(const RefPtr<T>& object) : WeakPtr(object.get()) {}
    WeakPtr(const WeakPtr& other) : m_control(other.m_control) {
        if (m_control) m_control->ref();
    }
    WeakPtr(WeakPtr&& other) noexcept : m_control(other.m_control) { other.m_control = nullptr; }
    ~WeakPtr() {
        if (m_control) m_control->deref();
    }
    WeakPtr& operator=(WeakPtr other) noexcept {
        std::swap(m_control, other.m_control);
        return *this;
    }

    RefPtr<T> lock() const {
        if (!m_control) return nullptr;
        std::lock_guard guard(m_control->mutex);
        Object* object = m_control->object;
        if (!object || !object->tryRef()) return nullptr;
        // tryRef took a reference for us; hand it to the RefPtr without taking another.
        RefPtr<T> result(static_cast<T*>(object));
        object->deref();
        return result;
    }

    // Takes no reference, so that no caller ever ends up releasing the object's last one.
    bool expired() const {
        if (!m_control) return true;
        std::lock_guard guard(m_control->mutex);
        return m_control->object == nullptr;
    }
    void reset() { *this = WeakPtr(); }

private:
    detail::WeakControl* m_control = nullptr;
};

} // namespace zy
