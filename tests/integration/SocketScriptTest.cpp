#include "TempBundle.h"
#include "ZyraxProcess.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <string>

namespace {

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A blocking descriptor whose reads and writes give up after a while, so the test ends by
// itself when the program does not answer.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {
        timeval patience{20, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
        ::setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
    }
    ~Descriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int fd() const { return m_fd; }
    // Reads until `count` bytes, the end or the patience ran out.
    std::string read(size_t count) {
        std::string got;
        char buffer[4096];
        while (got.size() < count) {
            ssize_t n = ::recv(m_fd, buffer, std::min(sizeof buffer, count - got.size()), 0);
            if (n <= 0) break;
            got.append(buffer, static_cast<size_t>(n));
        }
        return got;
    }

private:
    int m_fd;
};

TEST(SocketScript, AListenerOnAFreePortEchoesWhatItReads) {
    // The script tells its port over a connection of its own to this listener.
    Descriptor listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in at = loopback(0);
    ASSERT_EQ(::bind(listener.fd(), reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(::listen(listener.fd(), 4), 0);
    socklen_t length = sizeof at;
    ::getsockname(listener.fd(), reinterpret_cast<sockaddr*>(&at), &length);

    zy::test::TempFolder temp("zyrax-socket-script");
    std::string script = (temp / "start.js").string();
    std::ofstream(script) << "var told = " << ntohs(at.sin_port) << ";\n"
                          << R"JS(
var echo = Zy.Network.createTCPSocket({hostName: '127.0.0.1', port: 0});
echo.addEventListener('read', function (e) { echo.write(e.data, e.from); });
echo.listen();
var teller = Zy.Network.createTCPSocket({hostName: '127.0.0.1', port: told, stripTerminator: true});
teller.connect();
teller.write(String(echo.port) + '\n');
)JS";
    ZyraxProcess zyrax({"--data-dir", (temp / "data").string()}, {"ZY_STARTPAGE=" + script});

    timeval patience{20, 0};
    ::setsockopt(listener.fd(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    Descriptor teller(::accept(listener.fd(), nullptr, nullptr));
    ASSERT_GE(teller.fd(), 0) << zyrax.output();
    std::string told;
    while (told.empty() || told.back() != '\n') {
        std::string piece = teller.read(1);
        if (piece.empty()) break;
        told += piece;
    }
    int port = std::atoi(told.c_str());
    ASSERT_GT(port, 0) << "told: " << told << "\n" << zyrax.output();

    Descriptor client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in to = loopback(port);
    ASSERT_EQ(::connect(client.fd(), reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    std::string bytes("bytes\0and more \xff\x01", 20);
    ASSERT_EQ(::send(client.fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
    EXPECT_EQ(client.read(bytes.size()), bytes);

    zyrax.signal(SIGTERM);
    EXPECT_EQ(zyrax.wait(), 0) << zyrax.output();
}

} // namespace
