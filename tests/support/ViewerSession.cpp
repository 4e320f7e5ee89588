/*
 * Drives a zyrax viewer process for end-to-end tests and reads back what it shows. The constructor
 * spawns it with a data folder and a driver socket, starts a reader thread and connects; the
 * reader collects output and then the exit status under m_mutex, notifying m_changed so that
 * connectDriver, quit, waitForOutput and the destructor wake on either. Commands are exchanged as
 * lines over the socket, and dump parses the view tree as JSON. findViews and its helpers walk
 * that tree, keeping each match's chain of ancestors so that Found can answer for its window and
 * visibility.
 */
#include "ViewerSession.h"

#include "DriverLine.h"

#include "ChildProcess.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace e2e {

namespace {

// False when the key is missing or holds a non-string, so those nodes never match.
bool contains(const Json& node, const char* key, std::string_view part) {
    auto it = node.find(key);
    return it != node.end() && it->is_string() && it->get<std::string>().find(part) != std::string::npos;
}

// chain holds pointers from the window down to node, and each match copies it; the pop keeps
// siblings out of each other's chains. The pointers refer into the dump, so a Found is only usable
// while that Json lives.
void walk(const Json& node, std::vector<const Json*>& chain, const std::function<bool(const Json&)>& matches,
          std::vector<Found>& found) {
    chain.push_back(&node);
    if (matches(node)) found.push_back(Found{chain});
    if (auto it = node.find("subviews"); it != node.end())
        for (const Json& child : *it)
            walk(child, chain, matches, found);
    chain.pop_back();
}

bool isScriptImageView(const Json& node) {
    return node.value("class", std::string()) == "ZyUIImageView";
}

// The first image source shown by the node or a view inside it.
std::string shownImage(const Json& node) {
    // The node's own image wins over its subviews, even when it is an empty string, which then
    // counts as showing none.
    if (auto it = node.find("image"); it != node.end() && it->is_string()) return it->get<std::string>();
    if (auto it = node.find("subviews"); it != node.end())
        for (const Json& child : *it)
            if (std::string image = shownImage(child); !image.empty()) return image;
    return {};
}

// The end of a long output, enough to show what went wrong.
std::string tail(const std::string& output) {
    // A 10000-character output gives "..." and its last 4000 characters.
    constexpr size_t kShown = 4000;
    return output.size() <= kShown ? output : "..." + output.substr(output.size() - kShown);
}

} // namespace

ViewerSession::ViewerSession(const std::vector<std::string>& arguments,
                             const std::vector<std::string>& environment) {
    // Headless whatever the desktop: the tests read the dump, not a window.
    std::vector<std::string> changes{"DISPLAY", "WAYLAND_DISPLAY"};
    // The caller's entries follow the two display variables.
    changes.insert(changes.end(), environment.begin(), environment.end());
    std::string socketPath = (m_folder / "driver.sock").string();
    std::string program = std::string(ZY_BINARY_DIR) + "/bin/zyrax";
    std::vector<std::string> args{program, "--data-dir", (m_folder / "data").string(), "--driver",
                                  "unix:" + socketPath};
    args.insert(args.end(), arguments.begin(), arguments.end());
    // When spawning fails, no reader or socket exists, and the destructor skips every wait.
    m_pid = zy::test::spawnWithOutput(std::move(args), zy::test::environmentWith(changes), m_outputFd);
    if (m_pid < 0) return;
    // The reader starts before connecting so that connectDriver can see m_ended if zyrax dies
    // early.
    m_reader = std::thread([this] { readOutput(); });
    // The result is not checked; when the connection fails, the destructor sends no quit.
    connectDriver(15s);
}

ViewerSession::~ViewerSession() {
    // Quit and hang up at once, as a hurried client does: zyrax must still end cleanly.
    if (m_socket >= 0) {
        std::string line = "quit\n";
        (void)!::send(m_socket, line.data(), line.size(), MSG_NOSIGNAL);
        close(m_socket);
    }
    bool ended = true;
    if (m_pid > 0) {
        std::unique_lock lock(m_mutex);
        // The lock is released before kill and join, because the reader needs the mutex to record
        // the exit.
        ended = m_changed.wait_for(lock, 15s, [&] { return m_ended; });
        lock.unlock();
        // Killing the process lets the reader's read end, so the join below returns.
        if (!ended) kill(m_pid, SIGKILL);
    }
    if (m_reader.joinable()) m_reader.join();
    if (m_outputFd >= 0) close(m_outputFd);
    // Only a failure is reported; after a kill, the message says it did not end rather than giving
    // the status.
    if (m_pid > 0 && (!ended || m_status != 0)) {
        std::string what = ended ? "zyrax ended with status " + std::to_string(m_status)
                                 : std::string("zyrax did not end within 15 s of quit");
        exitCheck()(what + "; its output:\n" + tail(m_output));
    }
}

std::function<void(const std::string&)>& ViewerSession::exitCheck() {
    // By default the message goes to stderr; the reference is returned so a test can replace the
    // check.
    static std::function<void(const std::string&)> check = [](const std::string& message) {
        std::fprintf(stderr, "%s\n", message.c_str());
    };
    return check;
}

void ViewerSession::readOutput() {
    char buffer[4096];
    // Reads until end of file or an error; each chunk wakes waiters so waitForOutput checks again.
    for (ssize_t n; (n = read(m_outputFd, buffer, sizeof buffer)) > 0;) {
        std::lock_guard guard(m_mutex);
        m_output.append(buffer, static_cast<size_t>(n));
        m_changed.notify_all();
    }
    int status = -1;
    waitpid(m_pid, &status, 0);
    std::lock_guard guard(m_mutex);
    // A signal's death reads as 128 + its number, as a shell tells it.
    m_status = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
    m_ended = true;
    m_changed.notify_all();
}

bool ViewerSession::connectDriver(std::chrono::milliseconds timeout) {
    std::string path = (m_folder / "driver.sock").string();
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        {
            std::lock_guard guard(m_mutex);
            // Stops trying once zyrax has ended.
            if (m_ended) return false;
        }
        if (int fd = zytest::connectDriverSocket(path); fd >= 0) {
            m_socket = fd;
            return true;
        }
        // The socket appears once zyrax has started its driver; nothing to wait on but time.
        std::unique_lock lock(m_mutex);
        // The wait also wakes on new output or on exit, so a death is noticed before the 20 ms
        // pass.
        m_changed.wait_for(lock, 20ms);
    }
    return false;
}

std::string ViewerSession::send(const std::string& command, std::chrono::milliseconds timeout) {
    // m_unread carries bytes read past one reply into the next exchange.
    return zytest::exchangeDriverLine(m_socket, m_unread, command, timeout);
}

Json ViewerSession::dump() {
    std::string reply = send("dump");
    // Any reply not starting with "ok " gives an empty array, in which findViews finds nothing;
    // malformed JSON gives a discarded value instead of throwing.
    if (reply.rfind("ok ", 0) != 0) return Json::array();
    return Json::parse(reply.substr(3), nullptr, false);
}

std::optional<Json> ViewerSession::waitForDump(const std::function<bool(const Json&)>& holds,
                                               std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
        Json tree = dump();
        if (!tree.is_discarded() && holds(tree)) return tree;
        // Each dump is a round trip through the main thread; a short rest keeps the polling light.
        send("wait 10");
    } while (std::chrono::steady_clock::now() < deadline && m_socket >= 0);
    return std::nullopt;
}

int ViewerSession::quit() {
    send("quit");
    std::unique_lock lock(m_mutex);
    // Both a timeout and an unknown exit give -1.
    if (!m_changed.wait_for(lock, 15s, [&] { return m_ended; })) return -1;
    return m_status;
}

std::vector<std::string> ViewerSession::threadNames() const {
    std::vector<std::string> names;
    std::error_code ec;
    // The error_code form gives an empty list when the process is gone, rather than throwing.
    for (const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(m_pid) + "/task", ec)) {
        std::string name;
        // Each task's comm file holds that thread's name, and getline drops its newline.
        std::getline(std::ifstream(entry.path() / "comm"), name);
        names.push_back(name);
    }
    return names;
}

std::string ViewerSession::output() const {
    std::lock_guard guard(m_mutex);
    return m_output;
}

bool ViewerSession::waitForOutput(std::string_view text, std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    // The whole output is searched, so text printed before this call matches at once.
    return m_changed.wait_for(lock, timeout, [&] { return m_output.find(text) != std::string::npos; });
}

const Json& Found::window() const {
    // Searching from the outermost node finds the topmost ZyUIWindow; without one, the root of the
    // chain stands in.
    for (const Json* node : chain)
        if (node->value("class", std::string()) == "ZyUIWindow") return *node;
    return *chain.front();
}

bool Found::visible() const {
    for (const Json* node : chain) {
        // Any ancestor that is hidden or has alpha at or below 0 hides the node; missing keys
        // count as shown and 1.0.
        if (node->value("hidden", false)) return false;
        if (node->value("alpha", 1.0) <= 0.0) return false;
    }
    return true;
}

Box frameOf(const Json& node) {
    const Json& f = node.at("frame");
    // at throws when the node has no frame.
    return {f[0].get<double>(), f[1].get<double>(), f[2].get<double>(), f[3].get<double>()};
}

Box boxIn(const Json& node, const Json& reference) {
    const Json& s = node.at("screen");
    const Json& r = reference.at("screen");
    // Only the origin moves: screen [120,80,50,20] against a reference at [100,50,…] gives
    // [20,30,50,20].
    return {s[0].get<double>() - r[0].get<double>(), s[1].get<double>() - r[1].get<double>(),
            s[2].get<double>(), s[3].get<double>()};
}

std::vector<Found> findViews(const Json& dump, const std::function<bool(const Json&)>& matches) {
    std::vector<Found> found;
    std::vector<const Json*> chain;
    // A non-array dump, such as a discarded parse, yields no views.
    if (dump.is_array())
        for (const Json& window : dump)
            walk(window, chain, matches, found);
    return found;
}

std::vector<Found> viewsShowingText(const Json& dump, const std::string& text) {
    return findViews(dump, [&](const Json& node) { return node.value("text", std::string()) == text; });
}

std::vector<Found> viewsShowingImage(const Json& dump, const std::string& source) {
    return findViews(dump, [&](const Json& node) { return node.value("image", std::string()) == source; });
}

std::vector<Found> thumbnails(const Json& dump) {
    std::vector<Found> all = findViews(dump, isScriptImageView);
    std::vector<Found> outer;
    for (Found& f : all) {
        bool inTable = false;
        for (const Json* node : f.chain)
            inTable = inTable || contains(*node, "class", "TableView");
        if (inTable) outer.push_back(std::move(f));
    }
    // Sorting on screen y, then x, orders the thumbnails row by row and left to right, with ties
    // kept in dump order.
    auto key = [](const Found& f) {
        const Json& s = f.node().at("screen");
        return std::pair(s[1].get<double>(), s[0].get<double>());
    };
    std::stable_sort(outer.begin(), outer.end(),
                     [&](const Found& a, const Found& b) { return key(a) < key(b); });
    return outer;
}

std::string imageOf(const Found& found) {
    return shownImage(found.node());
}

} // namespace e2e
