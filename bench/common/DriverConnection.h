#pragma once

#include <chrono>
#include <string>

namespace zybench {

// One more connection to a running zyrax's driver socket ("unix:" PATH), so that a benchmark
// can read the screen while another connection's gesture is still running. Commands on one
// connection are answered in order.
class DriverConnection {
public:
    // Connects within the timeout; connected() says whether it did.
    explicit DriverConnection(const std::string& socketPath,
                              std::chrono::milliseconds timeout = std::chrono::seconds(15));
    ~DriverConnection();
    DriverConnection(const DriverConnection&) = delete;
    DriverConnection& operator=(const DriverConnection&) = delete;

    bool connected() const { return m_socket >= 0; }
    // Sends one command and gives its reply line ("" when none came in time).
    std::string send(const std::string& command,
                     std::chrono::milliseconds timeout = std::chrono::seconds(30));

private:
    int m_socket = -1;
    std::string m_unread;
};

} // namespace zybench
