#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <vector>

namespace zy {

using TimePoint = std::chrono::steady_clock::time_point;
using Duration = std::chrono::nanoseconds;

// A span given in (fractional) seconds, as scripts and settings give them.
inline Duration durationFromSeconds(double seconds) {
    return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(seconds));
}

// Where run-loop timers read the time; tests swap in a manual one.
class Clock {
public:
    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;
};

class SystemClock final : public Clock {
public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
};

// Moves only when told to; whoever listens (a run loop) is told after each move.
class ManualClock final : public Clock {
public:
    TimePoint now() const override {
        std::lock_guard guard(m_mutex);
        return m_now;
    }
    void advance(Duration d) {
        std::vector<std::function<void()>> listeners;
        {
            std::lock_guard guard(m_mutex);
            m_now += d;
            listeners = m_listeners;
        }
        for (auto& listener : listeners)
            listener();
    }
    void onChange(std::function<void()> listener) {
        std::lock_guard guard(m_mutex);
        m_listeners.push_back(std::move(listener));
    }

private:
    mutable std::mutex m_mutex;
    TimePoint m_now{};
    std::vector<std::function<void()>> m_listeners;
};

} // namespace zy
