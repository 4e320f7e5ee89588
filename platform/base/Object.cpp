#include "platform/base/Object.h"

#include "platform/base/ClassRegistry.h"
#include "platform/base/Value.h"

#include <cstdio>

namespace zy {

Object::~Object() {
    if (auto* control = m_weak.load(std::memory_order_acquire)) control->deref();
}

void Object::deref() const {
    if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    // Weak pointers must fail before the object can be touched again.
    if (auto* control = m_weak.load(std::memory_order_acquire)) {
        std::lock_guard guard(control->mutex);
        control->object = nullptr;
    }
    // The tear-down hook may take and drop temporary references; one held here keeps those
    // from reaching zero a second time.
    m_refCount.store(1, std::memory_order_relaxed);
    const_cast<Object*>(this)->lastReferenceReleased();
}

void Object::lastReferenceReleased() {
    willDestroy();
    delete this;
}

bool Object::tryRef() const {
    int count = m_refCount.load(std::memory_order_relaxed);
    while (count > 0) {
        if (m_refCount.compare_exchange_weak(count, count + 1, std::memory_order_acq_rel)) return true;
    }
    return false;
}

detail::WeakControl* Object::weakControl() const {
    auto* control = m_weak.load(std::memory_order_acquire);
    if (control) return control;
    auto* fresh = new detail::WeakControl;
    fresh->object = const_cast<Object*>(this);
    if (m_weak.compare_exchange_strong(control, fresh, std::memory_order_acq_rel)) return fresh;
    delete fresh;
    return control;
}

const std::string& Object::className() const {
    return classInfo().name();
}

bool Object::isKindOf(const ClassInfo& cls) const {
    return classInfo().isSubclassOf(cls);
}

bool Object::respondsTo(std::string_view selector) const {
    return classInfo().method(selector) != nullptr;
}

Value Object::valueForKey(const std::string& key) {
    if (const PropertyInfo* property = classInfo().property(key)) return property->get(*this);
    return Value();
}

void Object::setValueForKey(const Value& value, const std::string& key) {
    if (key.empty()) return;
    std::string selector = "set" + key + ":";
    selector[3] = static_cast<char>(std::toupper(static_cast<unsigned char>(selector[3])));
    if (const MethodInfo* method = classInfo().method(selector)) method->invoke(*this, &value, 1);
}

void Object::deleteKey(const std::string&) {}

// No address: descriptions reach scripts, which must not learn the memory layout.
std::string Object::description() const {
    return "<" + className() + ">";
}

} // namespace zy
