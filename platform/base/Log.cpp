#include "platform/base/Log.h"

#include <atomic>
#include <cstdio>
#include <memory>

namespace zy {

namespace {
std::mutex& sinkMutex() {
    static std::mutex mutex;
    return mutex;
}
LogCapture* g_capture = nullptr;

struct LogObserver {
    LogObserverToken token;
    std::function<void(const std::string&)> fn;
};
// Observers are called under their own lock (never the sink's), so removal waits for a call
// in progress and no call starts after it.
std::recursive_mutex& observerMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}
std::vector<std::shared_ptr<LogObserver>>& observers() {
    static std::vector<std::shared_ptr<LogObserver>> list;
    return list;
}
std::atomic<bool> g_hasObservers{false};
LogObserverToken g_nextObserver = 1;

void notifyObservers(const std::string& line) {
    if (!g_hasObservers.load(std::memory_order_acquire)) return;
    std::lock_guard guard(observerMutex());
    for (const auto& observer : observers())
        observer->fn(line);
}
} // namespace

LogObserverToken addLogObserver(std::function<void(const std::string& line)> observer) {
    std::lock_guard guard(observerMutex());
    LogObserverToken token = g_nextObserver++;
    observers().push_back(std::make_shared<LogObserver>(LogObserver{token, std::move(observer)}));
    g_hasObservers.store(true, std::memory_order_release);
    return token;
}

void removeLogObserver(LogObserverToken token) {
    std::lock_guard guard(observerMutex());
    std::erase_if(observers(), [token](const auto& o) { return o->token == token; });
    g_hasObservers.store(!observers().empty(), std::memory_order_release);
}

void logMessage(std::string_view message) {
    std::string line;
    line.reserve(message.size() + 9);
    if (message.empty() || message.front() != '[') line = "[DEBUG] ";
    line.append(message);
    {
        std::lock_guard guard(sinkMutex());
        if (g_capture) {
            std::lock_guard captureGuard(g_capture->m_mutex);
            g_capture->m_lines.push_back(line);
        } else {
            line += '\n';
            std::fwrite(line.data(), 1, line.size(), stderr);
            std::fflush(stderr);
            line.pop_back();
        }
    }
    notifyObservers(line);
}

LogCapture::LogCapture() {
    std::lock_guard guard(sinkMutex());
    m_previous = g_capture;
    g_capture = this;
}

LogCapture::~LogCapture() {
    std::lock_guard guard(sinkMutex());
    if (g_capture == this) {
        g_capture = m_previous;
    } else {
        for (LogCapture* c = g_capture; c; c = c->m_previous) {
            if (c->m_previous == this) {
                c->m_previous = m_previous;
                break;
            }
        }
    }
}

std::vector<std::string> LogCapture::lines() const {
    std::lock_guard guard(m_mutex);
    return m_lines;
}

std::string LogCapture::text() const {
    std::string out;
    for (const auto& line : lines())
        out += line + "\n";
    return out;
}

bool LogCapture::contains(std::string_view fragment) const {
    return count(fragment) > 0;
}

size_t LogCapture::count(std::string_view fragment) const {
    size_t n = 0;
    for (const auto& line : lines())
        n += line.find(fragment) != std::string::npos;
    return n;
}

void LogCapture::clear() {
    std::lock_guard guard(m_mutex);
    m_lines.clear();
}

} // namespace zy
