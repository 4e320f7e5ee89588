#pragma once

#include "TempBundle.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace e2e {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// One real zyrax, headless, with a fresh data folder, driven over a driver socket. Its standard
// output and error are collected as they come. Every wait has a deadline, so a failing test
// still ends; the process is killed if it outlives the session.
class ViewerSession {
public:
    // arguments: extra zyrax options; environment: extra "NAME=value" entries.
    explicit ViewerSession(const std::vector<std::string>& arguments,
                           const std::vector<std::string>& environment = {});
    ~ViewerSession();
    ViewerSession(const ViewerSession&) = delete;
    ViewerSession& operator=(const ViewerSession&) = delete;

    // Sends one driver command and gives its reply line ("" when none came in time).
    std::string send(const std::string& command, std::chrono::milliseconds timeout = 30s);
    Json dump();
    // Polls dump until the predicate holds; the dump it held for, or nothing at the deadline.
    std::optional<Json> waitForDump(const std::function<bool(const Json&)>& holds,
                                    std::chrono::milliseconds timeout = 15s);
    // Sends quit and waits for the exit status (-1 when it did not end in time).
    int quit();
    int pid() const { return m_pid; }
    // The driver's socket, for a second connection (one that watches while this one drags).
    std::string driverSocketPath() const { return (m_folder / "driver.sock").string(); }
    // Told when a session's zyrax ends other than with status 0 after quit; the default
    // prints to standard error, tests make it a failure.
    static std::function<void(const std::string& message)>& exitCheck();
    // Names of the process's threads now.
    std::vector<std::string> threadNames() const;

    std::string output() const;
    bool waitForOutput(std::string_view text, std::chrono::milliseconds timeout = 15s);

private:
    bool connectDriver(std::chrono::milliseconds timeout);
    void readOutput();

    zy::test::TempFolder m_folder{"zyrax-e2e"};
    int m_pid = -1;
    int m_outputFd = -1;
    int m_socket = -1;
    std::string m_unread;
    std::thread m_reader;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_output;
    bool m_ended = false;
    int m_status = -1;
};

// A view of a dump with the chain of views above it (the window first).
struct Found {
    std::vector<const Json*> chain;
    const Json& node() const { return *chain.back(); }
    // The script window it is in (the platform window when none is).
    const Json& window() const;
    const Json* parent() const { return chain.size() > 1 ? chain[chain.size() - 2] : nullptr; }
    // Shown: neither it nor a view above it hidden or fully transparent.
    bool visible() const;
};

struct Box {
    double x, y, width, height;
};
// The node's screen rectangle taken relative to another's (its window's, say).
Box boxIn(const Json& node, const Json& reference);
Box frameOf(const Json& node);

// Every view, front windows last, in tree order, for which the predicate holds.
std::vector<Found> findViews(const Json& dump, const std::function<bool(const Json&)>& matches);
std::vector<Found> viewsShowingText(const Json& dump, const std::string& text);
std::vector<Found> viewsShowingImage(const Json& dump, const std::string& source);

// The thumbnails of the grid: the script's image views (ZyUIImageView) inside a table view, in
// reading order (by their top on the screen, then their left).
std::vector<Found> thumbnails(const Json& dump);
// The image source the view or a view inside it shows; "" while none is.
std::string imageOf(const Found& found);

} // namespace e2e
