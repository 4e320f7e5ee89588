#pragma once

#include "Loopback.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace zytest {

// A port on 127.0.0.1 that refuses connections: bound, never listening, held while this lives
// (a closed server's port could be taken by a test running beside it).
class RefusingPort {
public:
    RefusingPort() {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr = zy::test::loopback(0);
        socklen_t len = sizeof addr;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            throw std::runtime_error("cannot bind a port on 127.0.0.1");
        m_port = ntohs(addr.sin_port);
    }
    ~RefusingPort() { ::close(m_fd); }
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    int port() const { return m_port; }
    std::string url(const std::string& path = "/") const {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }

private:
    int m_fd = -1;
    int m_port = 0;
};

// An HTTP server on 127.0.0.1 at a port the system picks, serving from its own threads until it
// is destroyed. Add routes to server() before start().
class LocalHttpServer {
public:
    LocalHttpServer() {
        m_server.set_keep_alive_timeout(1);
        // Replies go out in several writes; without this each waits on the client's delayed ACK.
        m_server.set_tcp_nodelay(true);
        m_server.set_socket_options([this](int fd) {
            httplib::default_socket_options(fd);
            m_listenFd = fd;
        });
    }
    ~LocalHttpServer() { stop(); }
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    httplib::Server& server() { return m_server; }

    void start() {
        m_port = m_server.bind_to_any_port("127.0.0.1");
        if (m_port <= 0) throw std::runtime_error("cannot bind a port on 127.0.0.1");
        // The library listens with a backlog of 5, so a burst of connections would see SYNs
        // dropped and retried a second later; listening again only raises the backlog.
        if (m_listenFd >= 0) ::listen(m_listenFd, 128);
        // Enough threads for every connection a test holds open at once, waiting ones included.
        // They start here: the library makes its pool only after it says it runs, and under
        // ThreadSanitizer on a loaded machine the first request waited seconds for 32 threads.
        // The listen that takes the pool owns it.
        auto* pool = new httplib::ThreadPool(32);
        m_server.new_task_queue = [pool] { return pool; };
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // stop() only reaches a server that is already listening.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!m_server.is_running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
    }

    void stop() {
        if (!m_thread.joinable()) return;
        m_server.stop();
        m_thread.join();
    }

    int port() const { return m_port; }
    std::string url(std::string_view path) const {
        return "http://127.0.0.1:" + std::to_string(m_port) + std::string(path);
    }

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    int m_listenFd = -1;
};

// Holds requests inside their handlers until the test lets them go, and records what arrived:
// handlers call pass(); the test waits for arrivals and releases them one at a time, in the order
// they arrived, or all at once. Nothing waits longer than its deadline, so a test that fails
// still ends.
class RequestGate {
public:
    // Called by a handler: records the arrival, then waits until released.
    void pass(const std::string& id) {
        std::unique_lock lock(m_mutex);
        size_t index = m_arrivals.size();
        m_arrivals.push_back(id);
        ++m_inFlight;
        m_maxInFlight = std::max(m_maxInFlight, m_inFlight);
        m_changed.notify_all();
        m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_open || m_released > index; });
        --m_inFlight;
        m_changed.notify_all();
    }

    bool waitForArrivals(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_arrivals.size() >= count; });
    }
    // Lets the earliest arrival still held go.
    void releaseOne() {
        std::lock_guard guard(m_mutex);
        ++m_released;
        m_changed.notify_all();
    }
    void open() {
        std::lock_guard guard(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

    std::vector<std::string> arrivals() const {
        std::lock_guard guard(m_mutex);
        return m_arrivals;
    }
    int inFlight() const {
        std::lock_guard guard(m_mutex);
        return m_inFlight;
    }
    int maxInFlight() const {
        std::lock_guard guard(m_mutex);
        return m_maxInFlight;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_arrivals;
    int m_inFlight = 0;
    int m_maxInFlight = 0;
    size_t m_released = 0;
    bool m_open = false;
};

} // namespace zytest
