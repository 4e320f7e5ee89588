#pragma once

#include "platform/base/Format.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace zy {

// The one log sink: standard error, a flush after every line. A message that begins with "["
// carries its own level tag and is written as it is; any other gets "[DEBUG] " in front.
void logMessage(std::string_view message);

template <class... Args> void log(std::string_view fmt, const Args&... args) {
    logMessage(format(fmt, args...));
}

// Observers see every line the sink takes (captured or not), called after the sink's lock is
// released, on the logging thread. An observer must be quick and must not log.
using LogObserverToken = uint64_t;
LogObserverToken addLogObserver(std::function<void(const std::string& line)> observer);
// Once this returns, the observer is not called again.
void removeLogObserver(LogObserverToken token);

// Collects the lines written while it lives instead of writing them out. The innermost
// capture wins.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const;
    std::string text() const;
    bool contains(std::string_view fragment) const;
    size_t count(std::string_view fragment) const;
    void clear();

private:
    friend void logMessage(std::string_view);
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
    LogCapture* m_previous = nullptr;
};

} // namespace zy
