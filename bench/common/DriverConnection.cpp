#include "DriverConnection.h"

#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace zybench {

DriverConnection::DriverConnection(const std::string& socketPath, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
        if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            m_socket = fd;
            return;
        }
        if (fd >= 0) close(fd);
        // The socket appears once zyrax has started its driver; nothing to wait on but time.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
}

DriverConnection::~DriverConnection() {
    if (m_socket >= 0) close(m_socket);
}

std::string DriverConnection::send(const std::string& command, std::chrono::milliseconds timeout) {
    if (m_socket < 0) return {};
    std::string line = command + "\n";
    for (size_t sent = 0; sent < line.size();) {
        ssize_t n = ::send(m_socket, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return {};
        sent += static_cast<size_t>(n);
    }
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (auto end = m_unread.find('\n'); end != std::string::npos) {
            std::string reply = m_unread.substr(0, end);
            m_unread.erase(0, end + 1);
            return reply;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0) return {};
        pollfd p{m_socket, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return {};
        char buffer[65536];
        ssize_t n = recv(m_socket, buffer, sizeof buffer, 0);
        if (n <= 0) return {};
        m_unread.append(buffer, static_cast<size_t>(n));
    }
}

} // namespace zybench
