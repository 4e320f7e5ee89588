#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

// What scripts report to the test's server, one line per POST, read from the test's thread.
class ScriptLog {
public:
    void add(std::string line) {
        std::lock_guard guard(m_mutex);
        m_lines.push_back(std::move(line));
        m_changed.notify_all();
    }
    bool waitFor(const std::string& line, std::chrono::seconds patience) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(
            lock, patience, [&] { return std::find(m_lines.begin(), m_lines.end(), line) != m_lines.end(); });
    }
    std::vector<std::string> lines() {
        std::lock_guard guard(m_mutex);
        return m_lines;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
};
