#include "Loopback.h"
#include "TempBundle.h"
#include "ZyraxProcess.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace {

using zy::test::loopback;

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
    // Closes with a reset (SO_LINGER 0), as a peer that drops off does.
    void reset() {
        linger hard{1, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        ::close(std::exchange(m_fd, -1));
    }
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

// A script that serves: it makes the listening socket `echo`, here one that echoes.
constexpr const char* kEchoing = R"JS(
var echo = Zy.Network.createTCPSocket({hostName: '127.0.0.1', port: 0});
echo.addEventListener('read', function (e) { echo.write(e.data, e.from); });
)JS";

// zyrax running a script server (by default the echo) on 127.0.0.1 port 0; the script tells
// its port over a connection of its own to a listener here.
class ScriptEcho {
public:
    explicit ScriptEcho(const char* serving = kEchoing) : m_temp("zyrax-socket-script") {
        Descriptor listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in at = loopback(0);
        socklen_t length = sizeof at;
        if (::bind(listener.fd(), reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
            ::listen(listener.fd(), 4) != 0)
            return;
        ::getsockname(listener.fd(), reinterpret_cast<sockaddr*>(&at), &length);
        std::string script = (m_temp / "start.js").string();
        std::ofstream(script) << "var told = " << ntohs(at.sin_port) << ";\n"
                              << serving << R"JS(
echo.listen();
var teller = Zy.Network.createTCPSocket({hostName: '127.0.0.1', port: told, stripTerminator: true});
teller.connect();
teller.write(String(echo.port) + '\n');
)JS";
        m_zyrax.emplace(std::vector<std::string>{"--data-dir", (m_temp / "data").string()},
                        std::vector<std::string>{"ZY_STARTPAGE=" + script});
        timeval patience{20, 0};
        ::setsockopt(listener.fd(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
        Descriptor teller(::accept(listener.fd(), nullptr, nullptr));
        std::string told;
        while (teller.fd() >= 0 && (told.empty() || told.back() != '\n')) {
            std::string piece = teller.read(1);
            if (piece.empty()) break;
            told += piece;
        }
        m_port = std::atoi(told.c_str());
    }
    ~ScriptEcho() {
        if (!m_zyrax) return;
        m_zyrax->signal(SIGTERM);
        EXPECT_EQ(m_zyrax->wait(), 0) << m_zyrax->output();
    }
    int port() const { return m_port; }
    ZyraxProcess& zyrax() { return *m_zyrax; }

private:
    zy::test::TempFolder m_temp;
    std::optional<ZyraxProcess> m_zyrax;
    int m_port = 0;
};

int connectTo(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to = loopback(port);
    return ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 ? fd : (::close(fd), -1);
}

TEST(SocketScript, AListenerOnAFreePortEchoesWhatItReads) {
    ScriptEcho echo;
    ASSERT_GT(echo.port(), 0) << echo.zyrax().output();
    Descriptor client(connectTo(echo.port()));
    ASSERT_GE(client.fd(), 0);
    static constexpr char kBytes[] = "bytes\0and more \xff\x01";
    std::string bytes(kBytes, sizeof kBytes - 1); // the NUL inside counts; the final one does not
    ASSERT_EQ(::send(client.fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
    EXPECT_EQ(client.read(bytes.size()), bytes);
}

// A chat server passes each line on to every peer it has heard from, by handle, and drops a
// peer whose error names it (a failed peer has left the socket's table, so a write to its handle
// would throw and end the broadcast): a peer that resets is dropped, and the others still get
// what is sent.
TEST(SocketScript, AChatServerDropsThePeerThatResetByTheHandleItsErrorNames) {
    ScriptEcho chat(R"JS(
var echo = Zy.Network.createTCPSocket({hostName: '127.0.0.1', port: 0, stripTerminator: true});
var peers = [];
function broadcast(text) { peers.forEach(function (h) { echo.write(text, h); }); }
echo.addEventListener('read', function (e) {
    if (peers.indexOf(e.from) < 0) peers.push(e.from);
    broadcast(e.data.text);
});
function drop(e) {
    var at = peers.indexOf(e.from);
    if (at < 0) return;
    peers.splice(at, 1);
    broadcast('-');
}
echo.addEventListener('readError', drop);
echo.addEventListener('writeError', drop);
)JS");
    ASSERT_GT(chat.port(), 0) << chat.zyrax().output();
    Descriptor first(connectTo(chat.port()));
    ASSERT_EQ(::send(first.fd(), "a", 1, MSG_NOSIGNAL), 1);
    ASSERT_EQ(first.read(1), "a");
    Descriptor second(connectTo(chat.port()));
    ASSERT_EQ(::send(second.fd(), "b", 1, MSG_NOSIGNAL), 1);
    ASSERT_EQ(second.read(1), "b");
    ASSERT_EQ(first.read(1), "b");
    first.reset();
    ASSERT_EQ(second.read(1), "-") << "the server dropped the peer that reset\n" << chat.zyrax().output();
    ASSERT_EQ(::send(second.fd(), "c", 1, MSG_NOSIGNAL), 1);
    EXPECT_EQ(second.read(1), "c") << chat.zyrax().output();
}

// The lowest descriptor number the process has free.
int lowestFreeDescriptor(int pid) {
    std::set<int> used;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
        used.insert(std::atoi(entry.path().filename().c_str()));
    int free = 0;
    while (used.count(free))
        ++free;
    return free;
}

// Lowers a process's descriptor limit for a while.
class DescriptorLimit {
public:
    DescriptorLimit(int pid, rlim_t limit) : m_pid(pid) {
        m_ok = ::prlimit(pid, RLIMIT_NOFILE, nullptr, &m_before) == 0;
        rlimit low = m_before;
        low.rlim_cur = limit;
        m_ok = m_ok && ::prlimit(pid, RLIMIT_NOFILE, &low, nullptr) == 0;
    }
    ~DescriptorLimit() {
        if (m_ok) ::prlimit(m_pid, RLIMIT_NOFILE, &m_before, nullptr);
    }
    bool ok() const { return m_ok; }

private:
    int m_pid;
    rlimit m_before{};
    bool m_ok = false;
};

TEST(SocketScript, OutOfDescriptorsTheListenerWaitsForAPeerToClose) {
    ScriptEcho echo;
    ASSERT_GT(echo.port(), 0) << echo.zyrax().output();
    // Peers served from start to end first. Sanitizer builds check a polymorphic type at its
    // first use by reading its vtable through a pipe; with no descriptor free that check fails
    // and reports an invalid vptr on a sound object. Served before, the peer's path is checked
    // while descriptors are free; twice, since the script thread lets go of the first peer's
    // event only after its reply has gone, and only the second reply shows it has.
    for (int i = 0; i < 2; ++i) {
        Descriptor early(connectTo(echo.port()));
        ASSERT_EQ(::send(early.fd(), "0", 1, MSG_NOSIGNAL), 1);
        ASSERT_EQ(early.read(1), "0");
        ::shutdown(early.fd(), SHUT_WR);
        ASSERT_EQ(early.read(1), ""); // the program closed its side: the descriptor is free
    }
    // The program gets room for one more descriptor: the first peer's. The limit comes back
    // before the program stops (its leak check at exit needs descriptors too).
    int pid = echo.zyrax().pid();
    DescriptorLimit limit(pid, static_cast<rlim_t>(lowestFreeDescriptor(pid) + 1));
    ASSERT_TRUE(limit.ok());

    Descriptor first(connectTo(echo.port()));
    ASSERT_EQ(::send(first.fd(), "1", 1, MSG_NOSIGNAL), 1);
    EXPECT_EQ(first.read(1), "1");
    Descriptor second(connectTo(echo.port())); // waits in the backlog
    ASSERT_EQ(::send(second.fd(), "2", 1, MSG_NOSIGNAL), 1);
    const char* line = "[ERROR] Socket: out of file descriptors; not accepting until a peer closes";
    ASSERT_TRUE(echo.zyrax().waitForLine(line)) << echo.zyrax().output();
    // A peer gone frees a descriptor; the waiting one is served.
    ::shutdown(first.fd(), SHUT_RDWR);
    EXPECT_EQ(second.read(1), "2") << echo.zyrax().output();
    size_t reports = 0;
    for (const std::string& logged : echo.zyrax().lines())
        reports += logged.find(line) != std::string::npos;
    EXPECT_EQ(reports, 1u);
}

} // namespace
