/*
 * Latch state is one flag under a mutex, paired with a condition variable. Both waits test the
 * flag as a predicate, so spurious wakeups are absorbed, and a wait begun after open() returns at
 * once.
 */
#include "platform/base/Latch.h"

namespace zy {

void Latch::open() {
    {
        std::lock_guard guard(m_mutex);
        m_open = true;
    }
    m_opened.notify_all();
}

bool Latch::isOpen() const {
    std::lock_guard guard(m_mutex);
    return m_open;
}

void Latch::wait() const {
    std::unique_lock lock(m_mutex);
    m_opened.wait(lock, [this] { return m_open; });
}

bool Latch::waitUntil(std::chrono::steady_clock::time_point deadline) const {
    std::unique_lock lock(m_mutex);
    return m_opened.wait_until(lock, deadline, [this] { return m_open; });
}

} // namespace zy
