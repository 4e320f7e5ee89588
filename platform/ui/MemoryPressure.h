#pragma once

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zy::ui {

// Where the system's memory pressure is heard. From start() until stop() the source calls the
// given function on the main thread each time the system reports pressure.
class MemoryPressureSource {
public:
    virtual ~MemoryPressureSource() = default;
    // False, with the reason in `error`, when the source cannot be used on this machine.
    virtual bool start(std::function<void()> onPressure, std::string& error) = 0;
    virtual void stop() = 0;
};

// A PSI trigger on the memory pressure file: the kernel reports POLLPRI through the main run
// loop's descriptor watch when tasks stalled on memory for 150 ms within a 2 s window (a window
// an unprivileged process may also ask for).
class PsiMemoryPressureSource final : public MemoryPressureSource {
public:
    explicit PsiMemoryPressureSource(std::string path = "/proc/pressure/memory") : m_path(std::move(path)) {}
    ~PsiMemoryPressureSource() override { stop(); }
    bool start(std::function<void()> onPressure, std::string& error) override;
    void stop() override;

private:
    std::string m_path;
    int m_fd = -1;
    RefPtr<FdWatch> m_watch;
};

// A cgroup v2 memory.events file, read on a main run-loop timer: a change of its "high" or
// "max" count (the group throttled at its high limit, or at its hard limit) is pressure.
class CgroupMemoryPressureSource final : public MemoryPressureSource {
public:
    static constexpr Duration kInterval = std::chrono::seconds(1);
    // The process's own group when no path is given (read from /proc/self/cgroup).
    explicit CgroupMemoryPressureSource(std::string eventsPath = {}) : m_path(std::move(eventsPath)) {}
    ~CgroupMemoryPressureSource() override { stop(); }
    bool start(std::function<void()> onPressure, std::string& error) override;
    void stop() override;

private:
    std::optional<long long> readCount() const;

    std::string m_path;
    long long m_count = 0;
    RefPtr<Timer> m_timer;
};

// Posts the application's memory warning, as a phone's system does, when its source reports
// pressure: at most once every 10 s by the main run loop's clock, reports in between dropped.
// Main thread only.
class MemoryPressureMonitor {
public:
    static constexpr Duration kMinimumInterval = std::chrono::seconds(10);

    explicit MemoryPressureMonitor(std::unique_ptr<MemoryPressureSource> source)
        : m_source(std::move(source)) {}
    ~MemoryPressureMonitor() { stop(); }
    MemoryPressureMonitor(const MemoryPressureMonitor&) = delete;
    MemoryPressureMonitor& operator=(const MemoryPressureMonitor&) = delete;

    bool start(std::string& error);
    // Starts on the system's own source instead of the one given: PSI where a trigger can be
    // set, else the process's cgroup v2 memory.events; false when neither starts (`why` then
    // says what was tried).
    bool startOnSystem(std::string& why);
    void stop();

private:
    void pressure();

    std::unique_ptr<MemoryPressureSource> m_source;
    bool m_started = false;
    std::optional<TimePoint> m_lastWarning;
};

} // namespace zy::ui
