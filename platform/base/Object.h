#pragma once

#include "platform/base/Lock.h"
#include "platform/base/Ref.h"

#include <atomic>
#include <mutex>
#include <string>

namespace zy {

class ClassInfo;
class Object;
class Value;

namespace detail {
// Shared between an object and its weak pointers; outlives the object while observed.
struct WeakControl {
    Lock mutex;
    Object* object = nullptr;
    std::atomic<int> count{1};
    void ref() { count.fetch_add(1, std::memory_order_relaxed); }
    void deref() {
        if (count.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }
};
} // namespace detail

// Root of every reference-counted native object. A new object holds one reference, which
// adoptRef() takes over.
class Object {
public:
    Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    void ref() const { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    void deref() const;
    int refCount() const { return m_refCount.load(std::memory_order_relaxed); }

    // The object's class record, for dispatch by name. Classes declare theirs with ZY_OBJECT.
    static const ClassInfo& staticClassInfo();
    virtual const ClassInfo& classInfo() const { return staticClassInfo(); }
    const std::string& className() const;
    bool isKindOf(const ClassInfo& cls) const;
    bool respondsTo(std::string_view selector) const;

    // Key-value access by name. The default reads a declared property and writes through a
    // registered "set<Key>:" method; subclasses with a property store override both.
    virtual Value valueForKey(const std::string& key);
    virtual void setValueForKey(const Value& value, const std::string& key);
    virtual void deleteKey(const std::string& key);

    virtual std::string description() const;
    virtual bool isEqual(const Object& other) const { return this == &other; }

    // Turns a raw pointer into an owner again; only for objects already owned elsewhere.
    template <class T> static Ref<T> protect(T* self) { return Ref<T>(*self); }

    detail::WeakControl* weakControl() const;

protected:
    virtual ~Object();
    // Runs once before deletion, while the object is still whole.
    virtual void willDestroy() {}
    // The last reference went (weak pointers already fail): runs willDestroy and deletes. A
    // class whose objects must end on one thread overrides it to do so there.
    virtual void lastReferenceReleased();

private:
    template <class T> friend class WeakPtr;
    bool tryRef() const;

    mutable std::atomic<int> m_refCount{1};
    mutable std::atomic<detail::WeakControl*> m_weak{nullptr};
};

} // namespace zy

// Declares a class's record; the matching ZY_REGISTER_CLASS in its source file fills it.
#define ZY_OBJECT(ClassName, SuperName)                                                                      \
public:                                                                                                      \
    using Super = SuperName;                                                                                 \
    static const ::zy::ClassInfo& staticClassInfo();                                                         \
    const ::zy::ClassInfo& classInfo() const override {                                                      \
        return staticClassInfo();                                                                            \
    }                                                                                                        \
                                                                                                             \
private:
