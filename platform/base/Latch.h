#pragma once

#include "platform/base/Object.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace zy {

// Opens once; waiters wake then and stay woken.
class Latch : public Object {
public:
    static Ref<Latch> create() { return adoptRef(new Latch); }

    void open();
    bool isOpen() const;
    void wait() const;
    // False when the deadline passed first.
    bool waitUntil(std::chrono::steady_clock::time_point deadline) const;
    template <class Rep, class Period> bool waitFor(std::chrono::duration<Rep, Period> d) const {
        return waitUntil(std::chrono::steady_clock::now() +
                         std::chrono::duration_cast<std::chrono::nanoseconds>(d));
    }

private:
    Latch() = default;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_opened;
    bool m_open = false;
};

// Opens its latch when it goes away, so that a work item that is dropped unrun still releases
// whoever waits on it.
class LatchOpener {
public:
    explicit LatchOpener(Ref<Latch> latch) : m_latch(std::move(latch)) {}
    LatchOpener(LatchOpener&&) noexcept = default;
    LatchOpener& operator=(LatchOpener&&) noexcept = default;
    ~LatchOpener() {
        if (m_latch) m_latch->open();
    }
    void open() {
        if (m_latch) m_latch->open();
    }

private:
    RefPtr<Latch> m_latch;
};

} // namespace zy
