#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace zy {

// Wakes one thread that sleeps until there is something for it to do. Unlike a condition
// variable it takes no lock on either side: the sleeper never retakes a mutex that it must then
// hand back (with a wake-up of nobody) on every wake, and signal() costs no system call while
// the sleeper is awake.
class Wakeup {
public:
    // Any thread, after making the sleeper's condition true.
    void signal();
    // The sleeping thread: sleeps until signal() or the timeout (negative: none), unless
    // `ready()` holds when looked at after the sleep was announced. It may also wake for no
    // reason; the caller looks again.
    template <class Ready> void sleepUnless(Ready&& ready, std::chrono::nanoseconds timeout) {
        m_sleeping.store(true);
        uint32_t seen = m_count.load();
        if (!ready()) sleep(seen, timeout);
        m_sleeping.store(false, std::memory_order_relaxed);
    }

private:
    void sleep(uint32_t seen, std::chrono::nanoseconds timeout);

    std::atomic<uint32_t> m_count{0};
    std::atomic<bool> m_sleeping{false};
};

} // namespace zy
