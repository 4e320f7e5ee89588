/*
 * Turns the system's memory pressure into the application's memory warning. Two sources share one
 * contract. The PSI source writes a trigger into the pressure file and waits for POLLPRI through
 * the main run loop's descriptor watch. The cgroup source rereads memory.events on a repeating
 * main-loop timer and reports when the summed "high" and "max" count moves. The monitor owns one
 * source and starts it with a callback to pressure(), which limits how often the warning is
 * posted.
 */
#include "platform/ui/MemoryPressure.h"

#include "platform/foundation/MainThread.h"
#include "platform/ui/Application.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <unistd.h>

namespace zy::ui {

// PSI

bool PsiMemoryPressureSource::start(std::function<void()> onPressure, std::string& error) {
    // Restarting releases any earlier watch and descriptor first, so a second start leaves no
    // second watch calling onPressure.
    stop();
    int fd = ::open(m_path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = m_path + ": " + std::strerror(errno);
        return false;
    }
    // The kernel overwrites the last byte written with a NUL; the terminator is that byte.
    static constexpr char kTrigger[] = "some 150000 2000000";
    // A failed write means no trigger was set, so the descriptor is closed and the caller can fall
    // back to another source.
    if (::write(fd, kTrigger, sizeof kTrigger) < 0) {
        error = m_path + ": no trigger: " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    // m_fd is kept only once the trigger is in place, so stop() closes only a fully set-up
    // descriptor.
    m_fd = fd;
    m_watch = RunLoop::main().watchFd(fd, POLLPRI, [this, onPressure = std::move(onPressure)](short revents) {
        // An error means the trigger is gone for good (its group was removed).
        if (revents & (POLLERR | POLLNVAL)) {
            // Only the watch is cancelled here; the descriptor stays open until stop() closes it.
            if (m_watch) m_watch->cancel();
            return;
        }
        if (revents & POLLPRI) onPressure();
    });
    return true;
}

// Each handle is reset after release, so calling stop twice, or before start, does nothing.
void PsiMemoryPressureSource::stop() {
    if (m_watch) {
        m_watch->cancel();
        m_watch = nullptr;
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

// cgroup v2

namespace {

// The process's cgroup v2 folder (the "0::" line of /proc/self/cgroup), or empty.
std::string ownCgroupEvents() {
    std::ifstream in("/proc/self/cgroup");
    std::string line;
    while (std::getline(in, line)) {
        // rfind at position 0 is a prefix test. For example, the line "0::/a/b" gives
        // "/sys/fs/cgroup/a/b/memory.events".
        if (line.rfind("0::", 0) == 0) return "/sys/fs/cgroup" + line.substr(3) + "/memory.events";
    }
    return {};
}

} // namespace

std::optional<long long> CgroupMemoryPressureSource::readCount() const {
    std::ifstream in(m_path);
    if (!in) return std::nullopt;
    long long total = 0;
    bool seen = false;
    std::string key;
    long long value = 0;
    // Reads whitespace-separated key and value pairs and sums the two counts. For example, "low 0
    // high 3 max 1" gives 4. A token that does not parse ends the loop, keeping the sum so far.
    while (in >> key >> value) {
        if (key == "high" || key == "max") {
            total += value;
            seen = true;
        }
    }
    // A file with neither key gives nullopt, which is distinct from a real count of zero.
    if (!seen) return std::nullopt;
    return total;
}

bool CgroupMemoryPressureSource::start(std::function<void()> onPressure, std::string& error) {
    stop();
    // The path is resolved once and kept, so later starts reuse it.
    if (m_path.empty()) m_path = ownCgroupEvents();
    if (m_path.empty()) {
        error = "no cgroup v2 group in /proc/self/cgroup";
        return false;
    }
    std::optional<long long> count = readCount();
    if (!count) {
        error = m_path + ": no \"high\" or \"max\" count to read";
        return false;
    }
    // The count at start is the baseline, so throttling from before start is not reported.
    m_count = *count;
    m_timer =
        RunLoop::main().scheduleTimer(kInterval, true, [this, onPressure = std::move(onPressure)](Timer&) {
            std::optional<long long> now = readCount();
            // A failed read skips the tick. Any change reports, even a drop. For example, going
            // from 4 to 6 reports once and makes 6 the new baseline.
            if (!now || *now == m_count) return;
            m_count = *now;
            onPressure();
        });
    return true;
}

void CgroupMemoryPressureSource::stop() {
    if (m_timer) {
        m_timer->invalidate();
        m_timer = nullptr;
    }
}

// The monitor

bool MemoryPressureMonitor::startOnSystem(std::string& why) {
    // Each candidate is started for real: a file can be there and still refuse a trigger.
    std::string psiError;
    // start() works on m_source, and replacing it destroys the failed PSI source, whose destructor
    // stops it.
    m_source = std::make_unique<PsiMemoryPressureSource>();
    if (start(psiError)) return true;
    std::string cgroupError;
    m_source = std::make_unique<CgroupMemoryPressureSource>();
    if (start(cgroupError)) return true;
    // With neither source started, m_source is left empty, so a later start() fails with "no
    // memory pressure source".
    m_source.reset();
    why = psiError + "; " + cgroupError;
    return false;
}

bool MemoryPressureMonitor::start(std::string& error) {
    ZY_ASSERT_MAIN_THREAD();
    if (!m_source) {
        error = "no memory pressure source";
        return false;
    }
    stop();
    // m_started is true only when the source accepted the callback, so stop() leaves an unstarted
    // source alone.
    m_started = m_source->start([this] { pressure(); }, error);
    return m_started;
}

void MemoryPressureMonitor::stop() {
    if (m_started && m_source) m_source->stop();
    m_started = false;
}

void MemoryPressureMonitor::pressure() {
    ZY_ASSERT_MAIN_THREAD();
    TimePoint now = RunLoop::main().clock().now();
    // Dropped reports do not move m_lastWarning. For example, with a warning at 0 s, a report at 4
    // s is dropped and a report at 12 s posts.
    if (m_lastWarning && now - *m_lastWarning < kMinimumInterval) return;
    m_lastWarning = now;
    Application::shared().receiveMemoryWarning();
}

} // namespace zy::ui
