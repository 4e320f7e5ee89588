#pragma once

#include "platform/base/Sanitizers.h"

#include <atomic>
#include <cstdint>
#include <thread>

#if ZY_THREAD_SANITIZER
#include <ctime>
#endif

namespace zy {

namespace detail {
// Sleeps while `word` holds `value`. ThreadSanitizer does not take a raw futex wait for a
// blocking call and holds back the signals sent to the waiting thread until it returns; the
// engine's collector suspends threads with a signal, so one thread asleep on a lock would stall
// every thread of its group. Under it the wait naps in a call it does know.
inline void waitWhile(const std::atomic<uint32_t>& word, uint32_t value) {
#if ZY_THREAD_SANITIZER
    while (word.load(std::memory_order_relaxed) == value) {
        timespec nap{0, 50 * 1000};
        nanosleep(&nap, nullptr);
    }
#else
    word.wait(value, std::memory_order_relaxed);
#endif
}
} // namespace detail

// Locks of one word for objects made by the thousand (proxies, rows): a pthread mutex takes
// 40 bytes and a read/write lock 56, a large part of such an object, while these locks are
// almost never contended. Uncontended, taking and releasing is one atomic operation each; a
// contended thread sleeps on the word (a futex) instead of spinning. They fit std::lock_guard,
// std::unique_lock and std::shared_lock, but not std::condition_variable.

// A mutual-exclusion lock.
class Lock {
public:
    Lock() = default;
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

    void lock() {
        uint32_t state = kFree;
        if (m_state.compare_exchange_strong(state, kLocked, std::memory_order_acquire)) return;
        lockSlow(state);
    }
    bool try_lock() {
        uint32_t state = kFree;
        return m_state.compare_exchange_strong(state, kLocked, std::memory_order_acquire);
    }
    void unlock() {
        if (m_state.exchange(kFree, std::memory_order_release) == kContended) m_state.notify_one();
    }

private:
    static constexpr uint32_t kFree = 0, kLocked = 1, kContended = 2;

    void lockSlow(uint32_t state) {
        // Whoever takes the lock from here on marks it contended, so its release wakes the
        // next sleeper.
        if (state != kContended) state = m_state.exchange(kContended, std::memory_order_acquire);
        while (state != kFree) {
            detail::waitWhile(m_state, kContended);
            state = m_state.exchange(kContended, std::memory_order_acquire);
        }
    }

    std::atomic<uint32_t> m_state{kFree};
};

// A lock that many readers may hold at once, or one writer. Readers are let in while a writer
// waits, so a reader that takes it again on its own thread never deadlocks.
class ReadWriteLock {
public:
    ReadWriteLock() = default;
    ReadWriteLock(const ReadWriteLock&) = delete;
    ReadWriteLock& operator=(const ReadWriteLock&) = delete;

    void lock_shared() {
        uint32_t state = m_state.load(std::memory_order_relaxed);
        for (;;) {
            if (!(state & kWriter)) {
                if (m_state.compare_exchange_weak(state, state + 1, std::memory_order_acquire)) return;
                continue;
            }
            state = sleep(state);
        }
    }
    void unlock_shared() {
        uint32_t state = m_state.fetch_sub(1, std::memory_order_release) - 1;
        // The last reader out wakes the writers waiting for it.
        if (state == kWaiting && m_state.compare_exchange_strong(state, 0, std::memory_order_relaxed))
            m_state.notify_all();
    }
    void lock() {
        uint32_t state = m_state.load(std::memory_order_relaxed);
        for (;;) {
            if ((state & ~kWaiting) == 0) {
                if (m_state.compare_exchange_weak(state, state | kWriter, std::memory_order_acquire)) return;
                continue;
            }
            state = sleep(state);
        }
    }
    bool try_lock() {
        uint32_t state = m_state.load(std::memory_order_relaxed);
        return (state & ~kWaiting) == 0 &&
               m_state.compare_exchange_strong(state, state | kWriter, std::memory_order_acquire);
    }
    void unlock() {
        if (m_state.exchange(0, std::memory_order_release) & kWaiting) m_state.notify_all();
    }

private:
    static constexpr uint32_t kWriter = 1u << 31;
    static constexpr uint32_t kWaiting = 1u << 30; // someone sleeps on the word
    // The low bits count the readers.

    // Marks the word as slept on and sleeps until it changes; the state found afterwards.
    uint32_t sleep(uint32_t state) {
        if (!(state & kWaiting)) {
            if (!m_state.compare_exchange_weak(state, state | kWaiting, std::memory_order_relaxed))
                return state;
            state |= kWaiting;
        }
        detail::waitWhile(m_state, state);
        return m_state.load(std::memory_order_relaxed);
    }

    std::atomic<uint32_t> m_state{0};
};

// A mutual-exclusion lock that its holder may take again.
class RecursiveLock {
public:
    RecursiveLock() = default;
    RecursiveLock(const RecursiveLock&) = delete;
    RecursiveLock& operator=(const RecursiveLock&) = delete;

    void lock() {
        std::thread::id self = std::this_thread::get_id();
        if (m_owner.load(std::memory_order_relaxed) == self) {
            ++m_depth;
            return;
        }
        m_lock.lock();
        m_owner.store(self, std::memory_order_relaxed);
        m_depth = 1;
    }
    bool try_lock() {
        std::thread::id self = std::this_thread::get_id();
        if (m_owner.load(std::memory_order_relaxed) == self) {
            ++m_depth;
            return true;
        }
        if (!m_lock.try_lock()) return false;
        m_owner.store(self, std::memory_order_relaxed);
        m_depth = 1;
        return true;
    }
    void unlock() {
        if (--m_depth > 0) return;
        m_owner.store(std::thread::id(), std::memory_order_relaxed);
        m_lock.unlock();
    }

private:
    Lock m_lock;
    uint32_t m_depth = 0; // the holder's alone
    std::atomic<std::thread::id> m_owner{};
};

} // namespace zy
