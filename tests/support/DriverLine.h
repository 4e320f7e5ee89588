#pragma once

// The driver's line protocol on a connected socket, for the harnesses that talk to a running
// zyrax: one command line out, one reply line back.

#include <chrono>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace zytest {

// A connection to a "unix:" driver socket, or -1 while there is none to take it.
inline int connectDriverSocket(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    close(fd);
    return -1;
}

// Sends one command and gives its reply line ("" when none came in time). unread keeps what
// came after that line for the next reply.
inline std::string exchangeDriverLine(int fd, std::string& unread, const std::string& command,
                                      std::chrono::milliseconds timeout) {
    if (fd < 0) return {};
    std::string line = command + "\n";
    for (size_t sent = 0; sent < line.size();) {
        ssize_t n = ::send(fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return {};
        sent += static_cast<size_t>(n);
    }
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (auto end = unread.find('\n'); end != std::string::npos) {
            std::string reply = unread.substr(0, end);
            unread.erase(0, end + 1);
            return reply;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0) return {};
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return {};
        char buffer[65536];
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return {};
        unread.append(buffer, static_cast<size_t>(n));
    }
}

} // namespace zytest
