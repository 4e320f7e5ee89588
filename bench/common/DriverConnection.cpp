/*
 * Opens the driver socket by retrying until a deadline, then passes each command to the shared
 * line exchange, which keeps bytes read past a reply in m_unread for the next call.
 */
#include "DriverConnection.h"

#include "DriverLine.h"

#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace zybench {

DriverConnection::DriverConnection(const std::string& socketPath, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // The do-while tries at least once, even with a zero timeout; after giving up m_socket stays
    // -1, so connected() reports false.
    do {
        if (int fd = zytest::connectDriverSocket(socketPath); fd >= 0) {
            m_socket = fd;
            return;
        }
        // The socket appears once zyrax has started its driver; nothing to wait on but time.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
}

DriverConnection::~DriverConnection() {
    if (m_socket >= 0) close(m_socket);
}

std::string DriverConnection::send(const std::string& command, std::chrono::milliseconds timeout) {
    return zytest::exchangeDriverLine(m_socket, m_unread, command, timeout);
}

} // namespace zybench
