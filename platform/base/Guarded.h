#pragma once

#include <mutex>
#include <utility>

namespace zy {

// Data held together with the mutex that guards it: the only way in is under the lock, through
// withLocked(fn) or a Locked handle (which also serves condition-variable waits).
template <class T> class Guarded {
public:
    template <class... Args> explicit Guarded(Args&&... args) : m_value(std::forward<Args>(args)...) {}
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    template <class Fn> decltype(auto) withLocked(Fn&& fn) {
        std::lock_guard guard(m_mutex);
        return std::forward<Fn>(fn)(m_value);
    }
    template <class Fn> decltype(auto) withLocked(Fn&& fn) const {
        std::lock_guard guard(m_mutex);
        return std::forward<Fn>(fn)(static_cast<const T&>(m_value));
    }

    // Holds the lock while it lives.
    class Locked {
    public:
        T* operator->() { return &m_value; }
        T& operator*() { return m_value; }
        // For condition_variable::wait: the wait releases and retakes it.
        std::unique_lock<std::mutex>& lock() { return m_lock; }

    private:
        friend class Guarded;
        Locked(std::mutex& mutex, T& value) : m_lock(mutex), m_value(value) {}
        std::unique_lock<std::mutex> m_lock;
        T& m_value;
    };
    Locked lock() { return Locked(m_mutex, m_value); }

private:
    mutable std::mutex m_mutex;
    T m_value;
};

} // namespace zy
