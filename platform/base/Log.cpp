#include "platform/base/Log.h"

#include <cstdio>

namespace zy {

namespace {
std::mutex& sinkMutex() {
    static std::mutex mutex;
    return mutex;
}
LogCapture* g_capture = nullptr;
} // namespace

void logMessage(std::string_view message) {
    std::string line;
    line.reserve(message.size() + 9);
    if (message.empty() || message.front() != '[') line = "[DEBUG] ";
    line.append(message);
    std::lock_guard guard(sinkMutex());
    if (g_capture) {
        std::lock_guard captureGuard(g_capture->m_mutex);
        g_capture->m_lines.push_back(std::move(line));
        return;
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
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
    for (const auto& line : lines()) out += line + "\n";
    return out;
}

bool LogCapture::contains(std::string_view fragment) const { return count(fragment) > 0; }

size_t LogCapture::count(std::string_view fragment) const {
    size_t n = 0;
    for (const auto& line : lines()) n += line.find(fragment) != std::string::npos;
    return n;
}

void LogCapture::clear() {
    std::lock_guard guard(m_mutex);
    m_lines.clear();
}

} // namespace zy
