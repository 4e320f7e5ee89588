/*
 * Intrusive ownership handles for types that provide ref() and deref(). Ref always points at an
 * object, while RefPtr may be null. Each holds exactly one reference: a copy or a raw pointer
 * takes a new one, and the destructor drops it. Moves and leakRef() hand the reference over
 * without touching the count. adoptRef() wraps the single reference a fresh object starts with,
 * without adding one.
 */
#pragma once

#include <cassert>
#include <cstddef>
#include <utility>

namespace zy {

template <class T> class RefPtr;
template <class T> class Ref;
template <class T> Ref<T> adoptRef(T*);

// Owns one reference and is never null. Made by adoptRef() or makeRef().
template <class T> class Ref {
public:
    Ref(const Ref& other) : m_ptr(other.m_ptr) { m_ptr->ref(); }
    template <class U> Ref(const Ref<U>& other) : m_ptr(other.ptr()) { m_ptr->ref(); }
    // A new reference is taken, so this is only for an object already owned elsewhere; a fresh
    // object goes through adoptRef().
    Ref(T& object) : m_ptr(&object) { m_ptr->ref(); }
    // A moved-from Ref holds null; after that only destruction or assignment may touch it, which
    // is why the destructor checks for null.
    Ref(Ref&& other) noexcept : m_ptr(other.m_ptr) { other.m_ptr = nullptr; }
    template <class U> Ref(Ref<U>&& other) noexcept : m_ptr(other.leakRef()) {}
    ~Ref() {
        if (m_ptr) m_ptr->deref();
    }

    // The argument is taken by value and swapped, so the old object is dereffed when `other` dies,
    // after the new one is already held. Assigning a Ref to itself leaves the count as it was.
    Ref& operator=(Ref other) noexcept {
        std::swap(m_ptr, other.m_ptr);
        return *this;
    }

    T* operator->() const { return m_ptr; }
    T& operator*() const { return *m_ptr; }
    T* ptr() const { return m_ptr; }
    T& get() const { return *m_ptr; }

    // The caller now owns the reference and must deref or adopt it; this Ref is left null.
    T* leakRef() {
        T* p = m_ptr;
        m_ptr = nullptr;
        return p;
    }

    template <class U> bool operator==(const Ref<U>& other) const { return m_ptr == other.ptr(); }

private:
    template <class U> friend Ref<U> adoptRef(U*);
    struct AdoptTag {};
    Ref(T* p, AdoptTag) : m_ptr(p) {}
    T* m_ptr;
};

// Owns one reference and may be null.
template <class T> class RefPtr {
public:
    RefPtr() = default;
    RefPtr(std::nullptr_t) {}
    // A raw pointer gets a reference of its own here; a fresh object's starting reference is taken
    // over through adoptRef(), not this constructor.
    RefPtr(T* p) : m_ptr(p) {
        if (m_ptr) m_ptr->ref();
    }
    RefPtr(const RefPtr& other) : RefPtr(other.m_ptr) {}
    template <class U> RefPtr(const RefPtr<U>& other) : RefPtr(other.get()) {}
    template <class U> RefPtr(const Ref<U>& other) : RefPtr(other.ptr()) {}
    RefPtr(RefPtr&& other) noexcept : m_ptr(other.m_ptr) { other.m_ptr = nullptr; }
    template <class U> RefPtr(RefPtr<U>&& other) noexcept : m_ptr(other.leakRef()) {}
    template <class U> RefPtr(Ref<U>&& other) noexcept : m_ptr(other.leakRef()) {}
    ~RefPtr() {
        if (m_ptr) m_ptr->deref();
    }

    RefPtr& operator=(RefPtr other) noexcept {
        std::swap(m_ptr, other.m_ptr);
        return *this;
    }

    T* get() const { return m_ptr; }
    T* operator->() const { return m_ptr; }
    T& operator*() const { return *m_ptr; }
    explicit operator bool() const { return m_ptr != nullptr; }
    bool operator!() const { return m_ptr == nullptr; }

    T* leakRef() {
        T* p = m_ptr;
        m_ptr = nullptr;
        return p;
    }

    // The reference moves into a Ref without being counted again; a null pointer is caught only by
    // the assert in debug builds.
    Ref<T> releaseNonNull() {
        assert(m_ptr);
        return adoptRef(leakRef());
    }

    template <class U> bool operator==(const RefPtr<U>& other) const { return m_ptr == other.get(); }
    bool operator==(std::nullptr_t) const { return m_ptr == nullptr; }
    bool operator==(const T* other) const { return m_ptr == other; }

private:
    T* m_ptr = nullptr;
};

// Takes over the reference that a fresh object starts with.
template <class T> Ref<T> adoptRef(T* p) {
    // The tagged constructor is private and is reached only through the friend declaration on Ref.
    return Ref<T>(p, typename Ref<T>::AdoptTag{});
}

template <class T, class... Args> Ref<T> makeRef(Args&&... args) {
    return adoptRef(new T(std::forward<Args>(args)...));
}

} // namespace zy
