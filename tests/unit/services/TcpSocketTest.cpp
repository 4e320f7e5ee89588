#include "Classes/services/ZyNetworkTCPSocketProxy.h"
#include "Loopback.h"
#include "ServicesTestSupport.h"
#include "platform/base/Log.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

namespace zy {
namespace {

using namespace zy::test;

// A raw POSIX peer on 127.0.0.1, non-blocking, driven while the main loop turns.
class RawPeer {
public:
    explicit RawPeer(int fd = -1) : m_fd(fd) {}
    ~RawPeer() { closeNow(); }
    static RawPeer connectTo(int port) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in to = loopback(port);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
        ::fcntl(fd, F_SETFL, O_NONBLOCK);
        return RawPeer(fd);
    }
    // A peer with a 4 KiB receive buffer, so that it soon takes no more, which has sent a byte
    // (and so is in the script's table once that byte is read).
    static RawPeer narrowTo(int port) {
        RawPeer peer = connectTo(port);
        int small = 4096;
        ::setsockopt(peer.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        peer.sendAll("x");
        return peer;
    }
    RawPeer(RawPeer&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    RawPeer& operator=(RawPeer&& other) noexcept {
        if (this != &other) {
            closeNow();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    int fd() const { return m_fd; }
    void closeNow() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }
    void reset() {
        linger hard{1, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        closeNow();
    }
    void sendAll(std::string_view bytes) {
        size_t sent = 0;
        ASSERT_TRUE(RunLoop::main().runUntil(
            [&] {
                ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
                if (n > 0) sent += static_cast<size_t>(n);
                return sent == bytes.size();
            },
            kPatience));
    }
    // Reads until `count` bytes came or the end.
    std::string read(size_t count) {
        std::string got;
        RunLoop::main().runUntil([&] { return readSome(got, count); }, kPatience);
        return got;
    }
    // Reads all there is now, up to `count` bytes in all; true once they came or the end did.
    bool readSome(std::string& got, size_t count) {
        char buffer[65536];
        ssize_t n = -1;
        while (got.size() < count &&
               (n = ::recv(m_fd, buffer, std::min(sizeof buffer, count - got.size()), 0)) > 0)
            got.append(buffer, static_cast<size_t>(n));
        return got.size() >= count || n == 0;
    }
    bool atEnd() {
        char byte;
        return RunLoop::main().runUntil([&] { return ::recv(m_fd, &byte, 1, 0) == 0; }, kPatience);
    }

private:
    int m_fd;
};

// A raw listener for the script's connect.
class RawListener {
public:
    RawListener() {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in at = loopback(0);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&at), sizeof at);
        socklen_t length = sizeof at;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&at), &length);
        m_port = ntohs(at.sin_port);
        ::listen(m_fd, 16);
    }
    ~RawListener() { ::close(m_fd); }
    int port() const { return m_port; }
    RawPeer accept() {
        int fd = -1;
        EXPECT_TRUE(RunLoop::main().runUntil(
            [&] { return (fd = ::accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK)) >= 0; }, kPatience));
        return RawPeer(fd);
    }

private:
    int m_fd = -1;
    int m_port = 0;
};

// SIGPIPE at its default action while it lives (an earlier test's library may have left it
// ignored), then as it was.
class DefaultSigpipe {
public:
    DefaultSigpipe() : m_before(::signal(SIGPIPE, SIG_DFL)) {}
    ~DefaultSigpipe() { ::signal(SIGPIPE, m_before); }

private:
    sighandler_t m_before;
};

// Descriptors this process has open.
size_t openDescriptors() {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                             std::filesystem::directory_iterator()));
}

// The run loop's clock is a manual one while it lives.
class ManualLoopClock {
public:
    ManualLoopClock() { RunLoop::main().setClock(m_clock); }
    ~ManualLoopClock() { RunLoop::main().setClock(std::make_shared<SystemClock>()); }
    ManualClock& operator*() { return *m_clock; }
    ManualClock* operator->() { return m_clock.get(); }

private:
    std::shared_ptr<ManualClock> m_clock = std::make_shared<ManualClock>();
};

// `size` bytes of a pattern that shows a byte out of place.
std::string patterned(size_t size) {
    std::string bytes = "abcdefghijklmnopqrstuvw";
    while (bytes.size() < size)
        bytes += bytes;
    bytes.resize(size);
    return bytes;
}

// Lets the loop write what it can for a moment of real time.
void turnLoop() {
    for (int i = 0; i < 5; ++i)
        RunLoop::main().runOnce(std::chrono::milliseconds(5));
}

// Lets the loop write until peers that read nothing take no more: their kernels hold the same
// for a while (a full receive buffer still takes a little as it is compacted).
void settleDescriptors(const std::vector<int>& peers) {
    std::vector<int> last(peers.size(), -1);
    for (int unchanged = 0, turns = 0; unchanged < 10 && turns < 500; ++turns) {
        turnLoop();
        bool same = true;
        for (size_t p = 0; p < peers.size(); ++p) {
            int held = 0;
            ::ioctl(peers[p], FIONREAD, &held);
            same = same && held == last[p];
            last[p] = held;
        }
        unchanged = same ? unchanged + 1 : 0;
    }
}

void settle(std::vector<RawPeer>& peers) {
    std::vector<int> descriptors;
    for (RawPeer& peer : peers)
        descriptors.push_back(peer.fd());
    settleDescriptors(descriptors);
}

class TcpSocketTest : public ServicesTest {
protected:
    void TearDown() override {
        // Closing may need the main loop; so may the script's last calls.
        call("typeof s != 'undefined' && s.valid && s.close()");
        ServicesTest::TearDown();
        ZyNetworkTCPSocketProxy::setClock(nullptr);
    }

    // The expression's value, or "threw: " and the message, while the main loop turns.
    // `eachTurn` runs on every turn of the loop while the script works (to move a clock, say).
    std::string call(const std::string& expression, const std::function<void()>& eachTurn = {}) {
        RefPtr<QuorlContext> context = bridge().quorlContext();
        if (!context) return "no context";
        return finishEval(startEval(*context, expression), eachTurn);
    }
    // The native socket behind a script's variable.
    Ref<ZyNetworkTCPSocketProxy> socketNamed(const std::string& name) {
        Value value;
        auto done = Latch::create();
        bridge().quorlContext()->invokeOnThread(
            [&value, name](QuorlContext& c) { value = c.evalJSAndWait(name); }, RefPtr<Latch>(done.ptr()));
        EXPECT_TRUE(done->waitFor(kPatience));
        auto* proxy = value.objectAs<ZyNetworkTCPSocketProxy>();
        if (!proxy) {
            ADD_FAILURE() << name << " is no socket: " << value.description();
            std::abort();
        }
        return Ref<ZyNetworkTCPSocketProxy>(*proxy);
    }
    std::string await(const std::string& expression, const std::string& expected) {
        std::string last;
        RunLoop::main().runUntil([&] { return (last = call(expression)) == expected; }, kPatience);
        return last;
    }

    // A listening script socket on 127.0.0.1 that records what it reads (sizes in `log`, blobs,
    // the handles they came from), its errors (codes in `log`, the handles in `failed`).
    int listenScript(const std::string& extra = "") {
        std::string port = call("(s = Network.createTCPSocket({hostName: '127.0.0.1', port: 0" + extra +
                                "}), log = [], blobs = [], handles = [], failed = [],"
                                " s.addEventListener('read', function (e) { handles.push(e.from);"
                                " blobs.push(e.data); log.push(e.data.size); }),"
                                " s.addEventListener('readError', function (e) {"
                                " log.push('R' + e.code); failed.push(e.from); }),"
                                " s.addEventListener('writeError', function (e) {"
                                " log.push('W' + e.code); failed.push(e.from); }),"
                                " s.listen(), s.port)");
        return std::stoi(port);
    }
};

TEST_F(TcpSocketTest, WritesEachKindOfDataAndReportsBadWrites) {
    int port = listenScript();
    ASSERT_GT(port, 0);
    RawPeer peer = RawPeer::connectTo(port);
    peer.sendAll("ping");
    ASSERT_EQ(await("log.join()", "4"), "4");
    struct Case {
        const char* code;
        std::string sent;
    };
    const Case cases[] = {
        {"s.write('abc')", std::string("abc\0", 4)},
        {"(s.stripTerminator = true, s.write('abc'), s.stripTerminator = false)", "abc"},
        {"s.write('\\u00e9')", std::string("\xC3\xA9\0", 3)},
        {"s.write(blobs[0], handles[0])", "ping"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(call(c.code).rfind("threw", 0), std::string::npos) << c.code;
        EXPECT_EQ(peer.read(c.sent.size()), c.sent) << c.code;
    }
    // Handles count up across the process, so the unknown one is taken past the known peer's.
    const std::string unknown = std::to_string(std::stoll(call("handles[0]")) + 1000);
    const std::string writeUnknown = "s.write('x', " + unknown + ")";
    const std::string unknownReport = "threw: Invalid socket descriptor (" + unknown + ")";
    const std::pair<const char*, const char*> reports[] = {
        {"s.write(5)", "threw: Invalid type passed to function. expected: ZyBlob or String, was: Number"},
        {writeUnknown.c_str(), unknownReport.c_str()},
        {"s.write('x', 'one')", "threw: Invalid type passed to function. expected: Number, was: String"},
        {"(s.mode = 4, s.mode)",
         "threw: Value passed to function exceeds allowed range. Invalid socket mode"},
        {"(s.port = 70000, s.port)", "threw: Value passed to function exceeds allowed range. Invalid port"},
    };
    for (const auto& [code, expected] : reports)
        EXPECT_EQ(call(code).rfind(expected, 0), 0u) << code << " gave " << call(code);
    EXPECT_EQ(call("s.mode + ',' + (s.port == " + std::to_string(port) + ")"), "3,true");
}

TEST_F(TcpSocketTest, StatesOfListeningAndClosing) {
    EXPECT_EQ(call("(q = Network.createTCPSocket({}), q.listen())").rfind("threw: Host is null", 0), 0u);
    int port = listenScript();
    EXPECT_EQ(call("s.write('nobody')"), "null"); // no peer: nothing, no report
    EXPECT_EQ(call("s.listen()").rfind("threw: Socket already opened", 0), 0u);
    std::string second =
        call("(t = Network.createTCPSocket({hostName: '127.0.0.1', port: " + std::to_string(port) +
             "}), t.listen())");
    EXPECT_EQ(second.rfind("threw: Failed to listen on 127.0.0.1:" + std::to_string(port) + ": 98", 0), 0u)
        << second;
    EXPECT_EQ(call("t.valid"), "false");
    std::string readOnly =
        call("(r = Network.createTCPSocket({hostName: '127.0.0.1', port: 0, mode: Network.READ_MODE}),"
             " r.listen(), r.write('x'))");
    EXPECT_EQ(readOnly.rfind("threw: Socket does not support writing", 0), 0u) << readOnly;
    EXPECT_EQ(call("r.close()"), "null");
    EXPECT_EQ(call("s.close()"), "null");
    EXPECT_EQ(call("s.valid"), "false");
    EXPECT_EQ(call("s.close()").rfind("threw: Socket is not open", 0), 0u);
    // A closed socket listens again.
    EXPECT_EQ(call("(s.port = 0, s.listen(), s.valid)"), "true");
}

TEST_F(TcpSocketTest, ConnectsSendsAndNoticesThePeerLeaving) {
    RawListener server;
    call("(c = Network.createTCPSocket({hostName: '127.0.0.1', port: " + std::to_string(server.port()) +
         "}), got = '', errors = [], c.addEventListener('read', function (e) { got += e.data.text; }),"
         " c.addEventListener('readError', function (e) { errors.push('R' + e.code); }),"
         " c.addEventListener('writeError', function (e) { errors.push('W' + e.code); }))");
    // connect returns once connected, so a write at once is sent.
    EXPECT_EQ(call("(c.connect(), c.valid)"), "true");
    RawPeer peer = server.accept();
    EXPECT_EQ(call("(c.stripTerminator = true, c.write('hello'))"), "null");
    EXPECT_EQ(peer.read(5), "hello");
    peer.sendAll("world");
    EXPECT_EQ(await("got", "world"), "world");
    peer.closeNow();
    EXPECT_EQ(await("c.valid", "false"), "false");
    EXPECT_EQ(call("c.write('late')").rfind("threw: Socket is invalid", 0), 0u);
    EXPECT_EQ(call("c.close()"), "null"); // quiet
    EXPECT_EQ(call("errors.join()"), "");
}

TEST_F(TcpSocketTest, RefusedConnectReportsBothHalves) {
    zytest::RefusingPort refusing; // bound, never listening, held while the test runs
    int port = refusing.port();
    std::string outcome =
        call("(c = Network.createTCPSocket({hostName: '127.0.0.1', port: " + std::to_string(port) +
             "}), errors = [], c.addEventListener('readError', function (e) { errors.push('R' + e.code); }),"
             " c.addEventListener('writeError', function (e) { errors.push('W' + e.code); }),"
             " c.connect(), c.valid)");
    EXPECT_EQ(outcome, "false");
    EXPECT_EQ(await("errors.join()", "R111,W111"), "R111,W111");
    // The resolver's own code is reported.
    net::setIpv4Resolver([](const std::string&, in_addr&) { return EAI_NONAME; });
    std::string unresolved =
        call("(u = Network.createTCPSocket({hostName: 'nowhere.test', port: 1}), u.connect())");
    net::setIpv4Resolver(nullptr);
    EXPECT_EQ(unresolved.rfind("threw: Couldn't resolve host nowhere.test: " + std::to_string(EAI_NONAME), 0),
              0u)
        << unresolved;
}

TEST_F(TcpSocketTest, DeliversBytesBeforeAnEndAndReportsAReset) {
    int port = listenScript();
    {
        RawPeer peer = RawPeer::connectTo(port);
        peer.sendAll(std::string(100000, 'a'));
        peer.closeNow();
    }
    EXPECT_EQ(await("log.reduce(function (a, b) { return a + b; }, 0)", "100000"), "100000");
    // Once its bytes are in, the peer that left is gone from the table.
    EXPECT_EQ(
        await("(function () { try { s.stripTerminator = true; s.write('', handles[0]); return 'there'; }"
              " catch (e) { return e.message.split(' (')[0]; } })()",
              "Invalid socket descriptor"),
        "Invalid socket descriptor");
}

// A reset is met by each half the peer has; the peer then leaves the server's table, as one that
// ended does: writing to it by its handle reports an unknown handle, and writing to every peer
// goes to the others.
TEST_F(TcpSocketTest, AResetPeerIsReportedByEachHalfAndLeavesTheTable) {
    const std::string reset = std::to_string(ECONNRESET);
    struct Case {
        int mode;
        std::string reported;
    };
    const Case cases[] = {{1, "R" + reset}, {3, "R" + reset + ",W" + reset}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        int port = listenScript(", mode: " + std::to_string(c.mode));
        RawPeer peer = RawPeer::connectTo(port);
        peer.sendAll("x");
        ASSERT_EQ(await("log.join()", "1"), "1");
        peer.reset();
        EXPECT_EQ(await("log.slice(1).join()", c.reported), c.reported);
        EXPECT_EQ(call("failed.length + ' ' + failed.every(function (h) { return h === handles[0]; })"),
                  std::to_string(c.mode == 3 ? 2 : 1) + " true")
            << "each error names the peer: " << call("failed.join() + ' / ' + handles[0]");
        if (c.mode & 2) {
            const std::string unknown = "threw: Invalid socket descriptor (" + call("handles[0]") + ")";
            EXPECT_EQ(call("s.write('x', handles[0])").rfind(unknown, 0), 0u);
            RawPeer other = RawPeer::connectTo(port);
            other.sendAll("y");
            ASSERT_EQ(await("log.length > 1 && log[log.length - 1]", "1"), "1");
            EXPECT_EQ(call("(s.stripTerminator = true, s.write('z'), s.valid)"), "true");
            EXPECT_EQ(other.read(1), "z");
            EXPECT_EQ(call("log.slice(1, -1).join()"), c.reported);
        }
        EXPECT_EQ(call("s.close()"), "null");
    }
}

TEST_F(TcpSocketTest, BytesQueuedBeforeAPeersEndStillGoOut) {
    int port = listenScript(", stripTerminator: true");
    RawPeer peer = RawPeer::connectTo(port);
    peer.sendAll("x");
    ASSERT_EQ(await("handles.length", "1"), "1");
    // 8 MiB queued, more than the kernel takes at once; then the peer ends its side.
    EXPECT_EQ(call("(s.write(new Array(2 * 1024 * 1024 + 1).join('abcd'), handles[0]), 'queued')"), "queued");
    ::shutdown(peer.fd(), SHUT_WR);
    std::string got = peer.read(8 * 1024 * 1024);
    EXPECT_EQ(got.size(), 8u * 1024 * 1024);
    EXPECT_EQ(got.find_first_not_of("abcd"), std::string::npos);
    EXPECT_TRUE(peer.atEnd()); // and then the descriptor closes
}

// A peer that takes nothing of what waits for it is let go once a stall passes, whether it ended
// its side or not (with much queued it is not read, so its end may never be seen); the one
// still there fails as a timed-out write.
TEST_F(TcpSocketTest, APeerThatTakesNothingIsLetGoAfterAStall) {
    auto clock = std::make_shared<ManualClock>();
    RunLoop::main().setClock(clock);
    for (bool ends : {false, true}) {
        SCOPED_TRACE(ends ? "ended" : "open");
        int port = listenScript(", stripTerminator: true");
        RawPeer peer = RawPeer::narrowTo(port);
        ASSERT_EQ(await("handles.length", "1"), "1");
        // 8 MiB: more than the kernel holds for a peer that reads nothing.
        EXPECT_EQ(call("(s.write(new Array(2 * 1024 * 1024 + 1).join('abcd'), handles[0]), 'queued')"),
                  "queued");
        if (ends) ::shutdown(peer.fd(), SHUT_WR);
        settleDescriptors({peer.fd()});
        size_t open = openDescriptors();
        // The look every second finds it let go once none was taken for the stall period.
        auto lookAfter = [&](std::chrono::seconds passed) {
            clock->advance(passed);
            net::TcpConnection::checkQueues();
            turnLoop();
        };
        lookAfter(net::TcpConnection::kWriteStall - std::chrono::seconds(1));
        EXPECT_EQ(openDescriptors(), open);
        lookAfter(std::chrono::seconds(1));
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return openDescriptors() == open - 1; }, kPatience));
        if (!ends) {
            EXPECT_EQ(await("log.slice(1).join()", "W110"), "W110");
        }
        EXPECT_EQ(call("s.close()"), "null");
    }
    RunLoop::main().setClock(std::make_shared<SystemClock>());
}

TEST_F(TcpSocketTest, EightMegabytesEachWayThroughAnEchoIntact) {
    int port = listenScript(", stripTerminator: true");
    call("s.addEventListener('read', function (e) { s.write(e.data, e.from); })");
    RawPeer peer = RawPeer::connectTo(port);
    std::string payload(8 * 1024 * 1024, 0);
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<char>((i * 7919) >> 5);
    std::string back;
    size_t sent = 0;
    // The peer sips: a kilobyte in, then a kilobyte out, while the loop turns.
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] {
            if (sent < payload.size()) {
                ssize_t n = ::send(peer.fd(), payload.data() + sent,
                                   std::min<size_t>(65536, payload.size() - sent), MSG_NOSIGNAL);
                if (n > 0) sent += static_cast<size_t>(n);
            }
            char buffer[1024];
            for (int i = 0; i < 64; ++i) {
                ssize_t n = ::recv(peer.fd(), buffer, sizeof buffer, 0);
                if (n <= 0) break;
                back.append(buffer, static_cast<size_t>(n));
            }
            return back.size() == payload.size();
        },
        std::chrono::seconds(60)));
    EXPECT_TRUE(back == payload);
}

TEST_F(TcpSocketTest, HandlesAreNotReusedAfterManyConnections) {
    int port = listenScript();
    size_t before = openDescriptors();
    for (int i = 0; i < 1000; ++i) {
        RawPeer peer = RawPeer::connectTo(port);
        peer.sendAll("z");
        ASSERT_EQ(await("handles.length", std::to_string(i + 1)), std::to_string(i + 1));
        peer.closeNow();
    }
    // The first peer's descriptor number is long reused; its handle still names no one.
    RawPeer live = RawPeer::connectTo(port);
    live.sendAll("z");
    ASSERT_EQ(await("handles.length", "1001"), "1001");
    EXPECT_EQ(call("s.write('x', handles[0])").rfind("threw: Invalid socket descriptor (", 0), 0u);
    EXPECT_EQ(call("(s.stripTerminator = true, s.write('y', handles[1000]))"), "null");
    EXPECT_EQ(live.read(1), "y");
    // Every closed peer gave its descriptor back.
    live.closeNow();
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return openDescriptors() <= before; }, kPatience))
        << openDescriptors() << " open, " << before << " before";
}

// A peer that reads nothing must hold up neither the script nor its other peers: writes only
// queue, past its bound too while it may still be taking; once it took nothing for a while, a
// write that finds its bound passed fails it alone, and it leaves the table.
TEST_F(TcpSocketTest, APeerThatTakesNothingFailsAloneAndNeverHoldsTheScript) {
    // A clock that never moves but when told: a writer waiting for room would wait for good.
    ManualLoopClock clock;
    ZyNetworkTCPSocketProxy::setClock(std::make_shared<ManualClock>());
    int port = listenScript(", stripTerminator: true");
    RawPeer stuck = RawPeer::narrowTo(port);
    ASSERT_EQ(await("handles.length", "1"), "1");
    RawPeer other = RawPeer::connectTo(port);
    other.sendAll("y");
    ASSERT_EQ(await("handles.length", "2"), "2");
    // 24 MiB in 4 MiB writes: the kernel holds a few MiB of a peer that reads nothing, so the
    // queue passes 16 MiB on the way.
    EXPECT_EQ(call("(big = new Array(1024 * 1024 + 1).join('0123'),"
                   " [1, 2, 3, 4, 5, 6].forEach(function () { s.write(big, handles[0]); }),"
                   " s.write('pong', handles[1]), 'written')"),
              "written");
    EXPECT_EQ(other.read(4), "pong");
    settleDescriptors({stuck.fd()});
    EXPECT_EQ(call("log.slice(2).join()"), "");
    clock->advance(net::TcpConnection::kShedIdle);
    EXPECT_EQ(call("(s.write(big, handles[0]), 'written')"), "written");
    const std::string failed = "W" + std::to_string(ENOBUFS);
    EXPECT_EQ(await("log.slice(2).join()", failed), failed);
    // The failed peer is no longer known; the other goes on.
    const std::string unknown = "threw: Invalid socket descriptor (" + call("handles[0]") + ")";
    EXPECT_EQ(call("s.write('late', handles[0])").rfind(unknown, 0), 0u);
    EXPECT_EQ(call("(s.write('again'), s.valid)"), "true");
    EXPECT_EQ(other.read(5), "again");
    other.sendAll("z");
    EXPECT_EQ(await("log.slice(2).join()", failed + ",1"), failed + ",1");
}

// A reply and then a short trailer to a peer that reads as fast as it can behind a 64 KiB
// receive buffer: the reply is past the peer's bound when the trailer comes, and both arrive.
TEST_F(TcpSocketTest, AReplyAndItsTrailerReachAPeerThatReads) {
    int port = std::stoi(
        call("(s = Network.createTCPSocket({hostName: '127.0.0.1', port: 0, stripTerminator: true}),"
             " errors = [], s.addEventListener('writeError', function (e) { errors.push(e.code); }),"
             " s.addEventListener('read', function (e) {"
             "   s.write(new Array(17 * 1024 * 1024 + 1).join('r'), e.from); s.write('TAIL', e.from); }),"
             " s.listen(), s.port)"));
    RawPeer reader = RawPeer::connectTo(port);
    int narrow = 64 * 1024;
    ::setsockopt(reader.fd(), SOL_SOCKET, SO_RCVBUF, &narrow, sizeof narrow);
    reader.sendAll("GET");
    const size_t reply = 17u * 1024 * 1024;
    std::string got = reader.read(reply + 4);
    EXPECT_EQ(got.size(), reply + 4);
    EXPECT_EQ(got.find_first_not_of('r'), reply);
    EXPECT_EQ(got.substr(reply), "TAIL");
    EXPECT_EQ(call("errors.join()"), "");
}

// A script server that answers "GET N" with N MiB. Four peers ask for 15 MiB each and read
// nothing, holding 60 MiB between them; a peer that reads then gets the 8 MiB it asks for,
// and then 40 MiB in one write, whole, whatever the others hold.
TEST_F(TcpSocketTest, APeerThatReadsGetsItsRepliesWhilePeersThatDoNotHoldTheirs) {
    int port = std::stoi(
        call("(s = Network.createTCPSocket({hostName: '127.0.0.1', port: 0, stripTerminator: true}),"
             " kib = new Array(1025).join('x'), errors = [],"
             " s.addEventListener('read', function (e) {"
             "   var asked = /^GET (\\d+)$/.exec(e.data.text);"
             "   if (asked) s.write(new Array(+asked[1] * 1024 + 1).join(kib), e.from); }),"
             " s.addEventListener('writeError', function (e) { errors.push(e.code); }),"
             " s.listen(), s.port)"));
    ASSERT_GT(port, 0);
    constexpr size_t kMiB = 1024 * 1024;
    std::vector<RawPeer> hogs;
    for (int h = 0; h < 4; ++h) {
        hogs.push_back(RawPeer::connectTo(port));
        int small = 4096;
        ::setsockopt(hogs.back().fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        hogs.back().sendAll("GET 15");
    }
    // The hogs' replies are queued before the reader asks.
    ASSERT_TRUE(RunLoop::main().runUntil(
        [] { return net::TcpConnection::totalQueuedFootprint() >= 50 * kMiB; }, kPatience));
    RawPeer reader = RawPeer::connectTo(port);
    int narrow = 64 * 1024;
    ::setsockopt(reader.fd(), SOL_SOCKET, SO_RCVBUF, &narrow, sizeof narrow);
    // The last ask shows the reader still served. A slow run may see hogs that took nothing
    // for seconds fail meanwhile; nothing else does.
    for (size_t asked : {8, 40, 1}) {
        SCOPED_TRACE(std::to_string(asked) + " MiB");
        reader.sendAll("GET " + std::to_string(asked));
        std::string got = reader.read(asked * kMiB);
        EXPECT_EQ(got.size(), asked * kMiB);
        EXPECT_EQ(got.find_first_not_of('x'), std::string::npos);
    }
    EXPECT_EQ(call("errors.filter(function (code) { return code != 105; }).length + ' ' +"
                   " (errors.length <= 4)"),
              "0 true");
}

TEST_F(TcpSocketTest, AResetWithBytesQueuedIsAnEventNotASignal) {
    DefaultSigpipe sigpipe; // a broken pipe would end the process
    int port = listenScript(", stripTerminator: true");
    RawPeer peer = RawPeer::narrowTo(port);
    ASSERT_EQ(await("handles.length", "1"), "1");
    // 8 MiB queued, far more than the kernel takes from a peer that reads nothing.
    EXPECT_EQ(call("(s.write(new Array(2 * 1024 * 1024 + 1).join('abcd'), handles[0]), 'queued')"), "queued");
    peer.reset();
    std::string last = await("/^[RW](104|32)$/.test(log[log.length - 1])", "true");
    EXPECT_EQ(last, "true") << call("log.join()");
    EXPECT_EQ(call("failed.length > 0 && failed.every(function (h) { return h === handles[0]; })"), "true")
        << "the errors name the peer written to: " << call("failed.join() + ' / ' + handles[0]");
    EXPECT_EQ(call("s.valid"), "true"); // the listener lives on, and so does the process
}

// A write goes to the kernel from the script's own thread when nothing waits ahead of it; a
// failure met there is still an event, once, and not a signal.
TEST_F(TcpSocketTest, AWriteMetByAResetIsReportedOnce) {
    DefaultSigpipe sigpipe; // a broken pipe would end the process
    RawListener server;
    EXPECT_EQ(
        call("(c = Network.createTCPSocket({hostName: '127.0.0.1', port: " + std::to_string(server.port()) +
             ", mode: Network.WRITE_MODE}), errors = [],"
             " c.addEventListener('writeError', function (e) { errors.push('W' + e.code); }),"
             " c.connect(), c.valid)"),
        "true");
    RawPeer peer = server.accept();
    peer.reset();
    // Written until a write meets the reset; the peer stays known, so those after it write
    // nothing and raise nothing.
    EXPECT_EQ(await("(c.write('x'), errors.join())", "W104"), "W104");
    EXPECT_EQ(call("(c.write('x'), c.write('x'), c.valid)"), "true");
    EXPECT_EQ(call("errors.join()"), "W104");
    EXPECT_EQ(call("(c.close(), c.valid)"), "false");
}

TEST_F(TcpSocketTest, AScriptBusyReadingHoldsTheSenderBackAndMissesNothing) {
    // The script echoes every read, the first only after 2 s of work; the echo shows order and
    // content here without the script keeping or decoding the bytes.
    int port =
        std::stoi(call("(s = Network.createTCPSocket({hostName: '127.0.0.1', port: 0}), busy = true,"
                       " s.addEventListener('read', function (e) { if (busy) { busy = false;"
                       " var t = Date.now(); while (Date.now() - t < 2000); } s.write(e.data, e.from); }),"
                       " s.listen(), s.port)"));
    Ref<ZyNetworkTCPSocketProxy> socket = socketNamed("s");
    RawPeer peer = RawPeer::connectTo(port);
    std::string chunk;
    for (int i = 0; i < 65536; ++i)
        chunk += static_cast<char>('0' + i % 10); // 65536 % 10 == 6: each chunk goes on where the last ended
    const size_t total = 64u * 1024 * 1024;
    size_t sent = 0, back = 0, misplaced = 0;
    bool metAgain = false;
    size_t mostUnread = 0;
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] {
            mostUnread = std::max(mostUnread, socket->unreadBytes());
            // Sent until the kernel takes no more, however seldom a loaded machine turns this
            // loop; held back counts only where the script's unread bytes reached their bound.
            while (sent < total) {
                size_t offset = sent % 10;
                ssize_t n = ::send(peer.fd(), chunk.data() + offset,
                                   std::min(chunk.size() - 10, total - sent), MSG_NOSIGNAL);
                if (n <= 0) {
                    if (errno == EAGAIN && socket->unreadBytes() >= ZyNetworkTCPSocketProxy::kUnreadLimit)
                        metAgain = true;
                    break;
                }
                sent += static_cast<size_t>(n);
            }
            char buffer[65536];
            for (ssize_t n; (n = ::recv(peer.fd(), buffer, sizeof buffer, 0)) > 0;)
                for (ssize_t i = 0; i < n; ++i, ++back)
                    if (buffer[i] != static_cast<char>('0' + back % 10)) ++misplaced;
            return back == total;
        },
        std::chrono::seconds(120)))
        << sent << " sent, " << back << " back";
    EXPECT_TRUE(metAgain);
    EXPECT_EQ(misplaced, 0u);
    // The script fell behind, but by no more than the bound and the read pass that met it.
    EXPECT_GT(mostUnread, 0u);
    EXPECT_LE(mostUnread, ZyNetworkTCPSocketProxy::kUnreadLimit + net::TcpConnection::kReadPassLimit);
}

// A connection, writing only, to the listener; its peer is the listener's next accept. A
// send buffer given keeps what the kernel holds of a peer that reads nothing small.
Ref<net::TcpConnection> writerTo(RawListener& listener, int sendBuffer = 0,
                                 net::TcpConnection::Handler handler = {}) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sendBuffer) ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    sockaddr_in to = loopback(listener.port());
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    return net::TcpConnection::adopt(fd, false, false, true, std::move(handler));
}

// Writes of the sizes given, over and over, to a peer that reads nothing until they wait in the
// queue; then it reads. Tiny writes are copied into pages, not held one by one (their buffers
// are freed as the write returns, but for a direct send's rest), and whatever the mix, every
// byte arrives in order.
TEST(TcpConnectionTest, SmallWritesShareThePagesOfTheQueueAndArriveInOrder) {
    struct Case {
        const char* name;
        std::vector<size_t> sizes;
    };
    const std::vector<Case> cases = {
        {"one to seven bytes", {1, 2, 3, 4, 5, 6, 7}},
        {"small between large", {3, 5000, 1, 4095, 4096, 2, 20000, 7}},
        {"pages filled unevenly", {4095, 4095, 4095, 4095, 5, 16384, 4000}},
    };
    constexpr size_t kQueued = 256 * 1024;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawListener listener;
        Ref<net::TcpConnection> connection = writerTo(listener, 4096);
        RawPeer peer = listener.accept();
        size_t made = 0;
        std::atomic<size_t> freed{0};
        size_t total = 0;
        for (size_t i = 0; connection->queuedBytes() < kQueued; ++i) {
            size_t size = c.sizes[i % c.sizes.size()];
            std::string bytes;
            for (size_t k = 0; k < size; ++k)
                bytes.push_back(static_cast<char>((total + k) % 251));
            total += size;
            net::TcpConnection::Bytes buffer;
            if (size < 64) {
                ++made;
                buffer.reset(new std::string(std::move(bytes)), [&freed](const std::string* gone) {
                    ++freed;
                    delete gone;
                });
            } else {
                buffer = std::make_shared<const std::string>(std::move(bytes));
            }
            ASSERT_TRUE(connection->send(std::move(buffer)));
        }
        EXPECT_LE(made - freed, 1u);
        EXPECT_GE(connection->queuedFootprint(), connection->queuedBytes());
        std::string got = peer.read(total);
        ASSERT_EQ(got.size(), total);
        size_t misplaced = 0;
        for (size_t k = 0; k < total; ++k)
            if (got[k] != static_cast<char>(k % 251)) ++misplaced;
        EXPECT_EQ(misplaced, 0u);
        EXPECT_EQ(connection->queuedFootprint(), 0u);
        connection->close();
    }
}

// Closes the connections, whose queues then give back all they counted toward the total.
void closeAndExpectTotal(std::vector<Ref<net::TcpConnection>>& connections, size_t total) {
    for (auto& connection : connections)
        connection->close();
    EXPECT_EQ(net::TcpConnection::totalQueuedFootprint(), total);
}

// One buffer written to many peers that read nothing is held once, and counted once toward the
// bound of all queues: eight queues of the same 12 MiB are far under it.
TEST(TcpConnectionTest, ABufferQueuedForManyPeersCountsOnceTowardTheTotal) {
    constexpr int kPeers = 8;
    const size_t totalBefore = net::TcpConnection::totalQueuedFootprint();
    RawListener listener;
    std::vector<Ref<net::TcpConnection>> connections;
    std::vector<RawPeer> peers;
    for (int p = 0; p < kPeers; ++p) {
        connections.push_back(writerTo(listener, 4096));
        peers.push_back(listener.accept());
    }
    auto shared = std::make_shared<const std::string>(12 * 1024 * 1024, 's');
    for (auto& connection : connections) {
        EXPECT_TRUE(connection->send(shared));
        EXPECT_TRUE(connection->isOpen());
        EXPECT_GT(connection->queuedBytes(), 11u * 1024 * 1024);
    }
    EXPECT_LT(net::TcpConnection::totalQueuedFootprint() - totalBefore, 2 * shared->size());
    closeAndExpectTotal(connections, totalBefore);
}

// Peers written one after another faster than any of them could show that it reads (the kernel
// holds little of each), together past the hard bound: the writer goes on, and the peers holding more than
// its queue would fail (ENOBUFS, closed), each alone; the total never passes the bound, and every other peer
// gets all its bytes, in order.
TEST(TcpConnectionTest, PeersTogetherPastTheHardBoundFailTheLargestAndTheWriterGoesOn) {
    constexpr int kPeers = 12;
    constexpr size_t kWrites = 15;
    constexpr size_t kWriteBytes = 1024 * 1024;
    const size_t totalBefore = net::TcpConnection::totalQueuedFootprint();
    RawListener listener;
    std::vector<Ref<net::TcpConnection>> connections;
    std::vector<RawPeer> peers;
    std::vector<std::vector<int>> failures(kPeers);
    for (int p = 0; p < kPeers; ++p) {
        connections.push_back(writerTo(
            listener, 256 * 1024,
            [&failures, p](net::TcpConnection&, net::TcpConnection::Event event, std::string, int error) {
                if (event == net::TcpConnection::Event::WriteFailed) failures[p].push_back(error);
            }));
        peers.push_back(listener.accept());
    }
    // Each write of its own letter.
    auto letter = [](int p, size_t i) { return static_cast<char>('A' + (p * kWrites + i) % 26); };
    size_t refused = 0;
    size_t mostHeld = 0;
    for (int p = 0; p < kPeers; ++p)
        for (size_t i = 0; i < kWrites; ++i) {
            if (!connections[p]->send(std::make_shared<const std::string>(kWriteBytes, letter(p, i))))
                ++refused;
            mostHeld = std::max(mostHeld, net::TcpConnection::totalQueuedFootprint() - totalBefore);
        }
    EXPECT_EQ(refused, 0u);
    EXPECT_LE(mostHeld, net::TcpConnection::kWriteHardTotal);
    // All read at once: one after another, a peer's bytes might wait out a stall.
    std::vector<std::string> gots(kPeers);
    RunLoop::main().runUntil(
        [&] {
            bool all = true;
            for (int p = 0; p < kPeers; ++p)
                all = peers[p].readSome(gots[p], kWrites * kWriteBytes) && all;
            return all;
        },
        kPatience);
    size_t failed = 0;
    for (int p = 0; p < kPeers; ++p) {
        SCOPED_TRACE("peer " + std::to_string(p));
        const std::string& got = gots[p];
        size_t misplaced = 0;
        for (size_t k = 0; k < got.size(); ++k)
            if (got[k] != letter(p, k / kWriteBytes)) ++misplaced;
        EXPECT_EQ(misplaced, 0u);
        if (failures[p].empty()) {
            EXPECT_EQ(got.size(), kWrites * kWriteBytes);
            continue;
        }
        // What went out before the failure came whole and in order; then the end.
        ++failed;
        EXPECT_LT(got.size(), kWrites * kWriteBytes);
        EXPECT_TRUE(peers[p].atEnd());
        EXPECT_FALSE(connections[p]->isOpen());
        EXPECT_EQ(failures[p], std::vector<int>{ENOBUFS});
    }
    EXPECT_GE(failed, 1u);
    // The last writer held the least whenever room was made.
    EXPECT_TRUE(failures[kPeers - 1].empty());
    closeAndExpectTotal(connections, totalBefore);
}

// One write of any size is taken while its peer's queue is under the bound, is queued as the
// writer's own buffer (no copy), and arrives whole at a peer that reads it.
TEST(TcpConnectionTest, OneWriteOfAnySizeIsTakenWhileTheQueueIsUnderItsBound) {
    struct Case {
        const char* name;
        size_t queuedBefore;
        size_t bytes;
    };
    constexpr size_t kMiB = 1024 * 1024;
    const std::vector<Case> cases = {
        {"an empty queue", 0, 40 * kMiB},
        {"a queue under its bound", 15 * kMiB, 20 * kMiB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t totalBefore = net::TcpConnection::totalQueuedFootprint();
        RawListener listener;
        std::vector<int> failures;
        Ref<net::TcpConnection> connection = writerTo(
            listener, 0,
            [&failures](net::TcpConnection&, net::TcpConnection::Event event, std::string, int error) {
                if (event == net::TcpConnection::Event::WriteFailed) failures.push_back(error);
            });
        RawPeer peer = listener.accept();
        int narrow = 64 * 1024;
        ::setsockopt(peer.fd(), SOL_SOCKET, SO_RCVBUF, &narrow, sizeof narrow);
        std::string expected;
        if (c.queuedBefore) {
            expected.assign(c.queuedBefore, 'q');
            ASSERT_TRUE(connection->send(std::make_shared<const std::string>(expected)));
        }
        std::string pattern = patterned(c.bytes);
        auto big = std::make_shared<const std::string>(pattern);
        EXPECT_TRUE(connection->send(big));
        EXPECT_GE(big.use_count(), 2) << "the queue holds the writer's buffer";
        expected += pattern;
        std::string got = peer.read(expected.size());
        EXPECT_EQ(got.size(), expected.size());
        EXPECT_TRUE(got == expected);
        EXPECT_TRUE(failures.empty());
        connection->close();
        EXPECT_EQ(net::TcpConnection::totalQueuedFootprint(), totalBefore);
    }
}

// Peers that read nothing hold 48 MiB, under the soft bound; a peer that reads slowly is sent
// 40 MiB at once, which takes the total past it. The reader is never failed and gets every
// byte; the peers that took nothing for a while fail (ENOBUFS), the largest first, and only
// once they have taken nothing for kShedIdle, until the total is under the soft bound.
// Writers to peers that read nothing (a small send buffer, so that their queues hold nearly all
// they were sent), each sent its size in one write and settled; a writer to a peer that reads
// through a 64 KiB buffer, sent nothing yet; and the write failures each met, the reader's last.
struct HogsAndAReader {
    explicit HogsAndAReader(const std::vector<size_t>& sizes, int hogSendBuffer = 4096)
        : failures(sizes.size() + 1) {
        // The clock is the manual one before any queue starts: a queue notes when it started.
        for (size_t h = 0; h < sizes.size(); ++h) {
            hogs.push_back(writerTo(listener, hogSendBuffer, recorder(h)));
            hogPeers.push_back(listener.accept());
            EXPECT_TRUE(hogs[h]->send(std::make_shared<const std::string>(sizes[h], 'h')));
        }
        reader = writerTo(listener, 0, recorder(sizes.size()));
        readerPeer = listener.accept();
        int narrow = 64 * 1024;
        ::setsockopt(readerPeer.fd(), SOL_SOCKET, SO_RCVBUF, &narrow, sizeof narrow);
        // Their kernels take no more before a test moves the clock, and what they took is seen
        // now, not at the first look after the clock moved.
        settle(hogPeers);
        net::TcpConnection::checkQueues();
    }

    ManualLoopClock clock;
    const size_t totalBefore = net::TcpConnection::totalQueuedFootprint();
    RawListener listener;
    std::vector<Ref<net::TcpConnection>> hogs;
    std::vector<RawPeer> hogPeers;
    RefPtr<net::TcpConnection> reader;
    RawPeer readerPeer;
    std::vector<std::vector<int>> failures;

private:
    net::TcpConnection::Handler recorder(size_t index) {
        return [this, index](net::TcpConnection&, net::TcpConnection::Event event, std::string, int error) {
            if (event == net::TcpConnection::Event::WriteFailed) failures[index].push_back(error);
        };
    }
};

TEST(TcpConnectionTest, AReaderGetsEverythingWhilePeersThatTakeNothingFailLargestFirst) {
    constexpr size_t kMiB = 1024 * 1024;
    const std::vector<size_t> hogSizes = {9 * kMiB, 15 * kMiB, 11 * kMiB, 13 * kMiB};
    HogsAndAReader peers(hogSizes);
    auto& [clock, totalBefore, listener, hogs, hogPeers, reader, readerPeer, failures] = peers;
    std::string pattern = patterned(40 * kMiB);
    ASSERT_TRUE(reader->send(std::make_shared<const std::string>(pattern)));
    EXPECT_GT(net::TcpConnection::totalQueuedFootprint() - totalBefore, net::TcpConnection::kWriteSoftTotal);
    // A second a turn, the reader takes 512 KiB each.
    std::string got;
    auto anyHogFailed = [&] {
        for (size_t h = 0; h < hogSizes.size(); ++h)
            if (!failures[h].empty()) return true;
        return false;
    };
    int firstFailureAt = 0;
    for (int second = 1; second <= 15 && got.size() < pattern.size(); ++second) {
        readerPeer.readSome(got, got.size() + 512 * 1024);
        turnLoop();
        clock->advance(std::chrono::seconds(1));
        turnLoop();
        net::TcpConnection::checkQueues();
        turnLoop();
        if (!firstFailureAt && anyHogFailed()) firstFailureAt = second;
    }
    EXPECT_TRUE(failures[hogSizes.size()].empty()) << "the reader failed";
    RunLoop::main().runUntil([&] { return readerPeer.readSome(got, pattern.size()); }, kPatience);
    EXPECT_TRUE(got == pattern) << got.size() << " of " << pattern.size();
    // Nobody went before taking nothing for a while, and those that went were the largest.
    EXPECT_GE(firstFailureAt, static_cast<int>(net::TcpConnection::kShedIdle.count()));
    std::vector<size_t> order(hogSizes.size());
    for (size_t h = 0; h < order.size(); ++h)
        order[h] = h;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return hogSizes[a] > hogSizes[b]; });
    std::string failedBySize;
    for (size_t h : order)
        failedBySize += failures[h].empty() ? '-' : 'F';
    EXPECT_TRUE(failedBySize.find("-F") == std::string::npos) << failedBySize;
    EXPECT_EQ(failedBySize.front(), 'F') << failedBySize;
    for (size_t h = 0; h < hogSizes.size(); ++h) {
        if (!failures[h].empty()) {
            EXPECT_EQ(failures[h], std::vector<int>{ENOBUFS});
        }
    }
    reader->close();
    closeAndExpectTotal(hogs, totalBefore);
}

// Peers that read nothing hold 60 MiB, under the soft bound, for the stall period; then one
// write of 80 MiB to a peer that reads would pass the hard bound. The peers that took nothing
// go first, the largest first and only as many as make room, and the reader gets every byte.
TEST(TcpConnectionTest, AtTheHardBoundPeersThatTookNothingGoBeforeAReader) {
    constexpr size_t kMiB = 1024 * 1024;
    const std::vector<size_t> hogSizes = {14 * kMiB, 16 * kMiB, 15 * kMiB, 15 * kMiB};
    HogsAndAReader peers(hogSizes);
    auto& [clock, totalBefore, listener, hogs, hogPeers, reader, readerPeer, failures] = peers;
    for (int second = 0; second <= net::TcpConnection::kShedIdle.count(); ++second) {
        turnLoop();
        clock->advance(std::chrono::seconds(1));
        net::TcpConnection::checkQueues();
    }
    ASSERT_LT(net::TcpConnection::totalQueuedFootprint() - totalBefore, net::TcpConnection::kWriteSoftTotal);
    std::string pattern = patterned(80 * kMiB);
    EXPECT_TRUE(reader->send(std::make_shared<const std::string>(pattern)));
    // Only the largest had to go to make room. (The total is past the soft bound now, so the
    // next look of the loop may shed the rest.)
    EXPECT_FALSE(hogs[1]->isOpen());
    for (size_t h : {0, 2, 3})
        EXPECT_TRUE(hogs[h]->isOpen()) << "hog " << h;
    turnLoop();
    EXPECT_EQ(failures[1], std::vector<int>{ENOBUFS});
    std::string got;
    RunLoop::main().runUntil([&] { return readerPeer.readSome(got, pattern.size()); }, kPatience);
    EXPECT_TRUE(got == pattern) << got.size() << " of " << pattern.size();
    EXPECT_TRUE(failures[hogSizes.size()].empty()) << "the reader failed";
    reader->close();
    closeAndExpectTotal(hogs, totalBefore);
}

// A reply past the peer's bound, then a short trailer: the trailer is taken while the peer takes
// bytes or paused for less than the stall period, and fails the peer (ENOBUFS) once it took
// nothing for that long. What is taken arrives whole and in order.
TEST(TcpConnectionTest, APeerPastItsBoundFailsOnlyOnceItTookNothingForAWhile) {
    struct Case {
        const char* name;
        bool reads;
        std::chrono::seconds waited;
        bool fails;
    };
    const Case cases[] = {
        {"reading all along", true, net::TcpConnection::kShedIdle + std::chrono::seconds(1), false},
        {"paused for less", false, net::TcpConnection::kShedIdle - std::chrono::seconds(1), false},
        {"took nothing for the stall period", false, net::TcpConnection::kShedIdle, true},
    };
    const std::string reply = patterned(17 * 1024 * 1024);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HogsAndAReader peers(std::vector<size_t>{});
        auto& [clock, totalBefore, listener, hogs, hogPeers, reader, readerPeer, failures] = peers;
        ASSERT_TRUE(reader->send(std::make_shared<const std::string>(reply)));
        std::string got;
        // It takes a little first, as any reader does.
        readerPeer.readSome(got, 256 * 1024);
        if (!c.reads) {
            settleDescriptors({readerPeer.fd()});
            net::TcpConnection::checkQueues();
        }
        for (auto second = std::chrono::seconds(0); second < c.waited; ++second) {
            if (c.reads) {
                readerPeer.readSome(got, got.size() + 512 * 1024);
                turnLoop();
            }
            clock->advance(std::chrono::seconds(1));
        }
        ASSERT_GE(reader->queuedFootprint(), net::TcpConnection::kWriteQueueLimit);
        EXPECT_EQ(reader->send(std::make_shared<const std::string>("TAIL")), !c.fails);
        turnLoop();
        RunLoop::main().runUntil([&] { return readerPeer.readSome(got, reply.size() + 4); }, kPatience);
        if (c.fails) {
            EXPECT_EQ(failures[0], std::vector<int>{ENOBUFS});
            EXPECT_LT(got.size(), reply.size());
            EXPECT_TRUE(got == reply.substr(0, got.size()));
        } else {
            EXPECT_TRUE(failures[0].empty());
            EXPECT_TRUE(got == reply + "TAIL") << got.size() << " of " << reply.size() + 4;
        }
        reader->close();
        EXPECT_EQ(net::TcpConnection::totalQueuedFootprint(), totalBefore);
    }
}

// Readers that took some of their replies, then paused for less than the stall period; then a
// write that cannot fit under the hard bound, either alone (with what its own queue holds) or
// beside the readers. It fails its own peer alone; the readers are not touched and, reading
// again, get their bytes in order.
TEST(TcpConnectionTest, AWriteThatCannotFitFailsAloneAndPausedReadersAreKept) {
    constexpr size_t kMiB = 1024 * 1024;
    struct Case {
        const char* name;
        size_t queuedBefore;
    };
    const Case cases[] = {
        {"over the bound with its own queue", 15 * kMiB},
        {"over the bound beside the readers", 0},
    };
    const std::vector<size_t> readerSizes(3, 5 * kMiB);
    auto big = std::make_shared<const std::string>(114 * kMiB, 'b');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HogsAndAReader peers(readerSizes, 64 * 1024);
        auto& [clock, totalBefore, listener, paused, pausedPeers, writer, writerPeer, failures] = peers;
        std::vector<std::string> gots(paused.size());
        for (size_t r = 0; r < paused.size(); ++r)
            pausedPeers[r].readSome(gots[r], 256 * 1024);
        settle(pausedPeers);
        net::TcpConnection::checkQueues();
        for (auto second = std::chrono::seconds(0);
             second < net::TcpConnection::kShedIdle - std::chrono::seconds(1); ++second) {
            clock->advance(std::chrono::seconds(1));
            net::TcpConnection::checkQueues();
            turnLoop();
        }
        if (c.queuedBefore) {
            ASSERT_TRUE(writer->send(std::make_shared<const std::string>(c.queuedBefore, 'q')));
        }
        size_t held = net::TcpConnection::totalQueuedFootprint() - totalBefore;
        ASSERT_GT(held + big->size(), net::TcpConnection::kWriteHardTotal);
        EXPECT_FALSE(writer->send(big));
        turnLoop();
        EXPECT_EQ(failures[paused.size()], std::vector<int>{ENOBUFS});
        for (size_t r = 0; r < paused.size(); ++r) {
            SCOPED_TRACE("reader " + std::to_string(r));
            size_t more = gots[r].size() + kMiB;
            RunLoop::main().runUntil([&] { return pausedPeers[r].readSome(gots[r], more); }, kPatience);
            EXPECT_TRUE(failures[r].empty());
            EXPECT_EQ(gots[r].size(), more);
            EXPECT_EQ(gots[r].find_first_not_of('h'), std::string::npos);
        }
        closeAndExpectTotal(paused, totalBefore);
    }
}

// Writers on several threads at once, with buffers large enough that some wait in the queue
// while a writer sends directly: every buffer arrives whole, and each writer's in order.
TEST(TcpConnectionTest, WritersOnManyThreadsKeepBuffersWholeAndInOrder) {
    constexpr int kWriters = 4;
    constexpr int kBuffers = 200;
    RawListener listener;
    Ref<net::TcpConnection> connection = writerTo(listener);
    RawPeer peer = listener.accept();
    size_t total = 0;
    std::vector<std::vector<net::TcpConnection::Bytes>> buffers(kWriters);
    for (int w = 0; w < kWriters; ++w) {
        for (int i = 0; i < kBuffers; ++i) {
            std::string record = std::to_string(w) + "," + std::to_string(i) + ",";
            record.append(static_cast<size_t>(i % 7) * 3000, static_cast<char>('a' + w));
            record.push_back(';');
            total += record.size();
            buffers[w].push_back(std::make_shared<const std::string>(std::move(record)));
        }
    }
    std::atomic<bool> go{false};
    std::atomic<int> refused{0};
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            while (!go)
                std::this_thread::yield();
            for (auto& bytes : buffers[w])
                if (!connection->send(bytes)) ++refused;
        });
    }
    go = true;
    std::string got = peer.read(total);
    for (auto& writer : writers)
        writer.join();
    EXPECT_EQ(refused.load(), 0);
    ASSERT_EQ(got.size(), total);
    std::vector<int> next(kWriters, 0);
    size_t at = 0;
    while (at < got.size()) {
        size_t end = got.find(';', at);
        ASSERT_NE(end, std::string::npos);
        std::string record = got.substr(at, end - at);
        at = end + 1;
        size_t first = record.find(','), second = record.find(',', first + 1);
        ASSERT_NE(second, std::string::npos) << record.substr(0, 40);
        int w = std::stoi(record.substr(0, first));
        int i = std::stoi(record.substr(first + 1, second - first - 1));
        ASSERT_TRUE(w >= 0 && w < kWriters);
        EXPECT_EQ(i, next[w]) << "writer " << w;
        next[w] = i + 1;
        std::string fill = record.substr(second + 1);
        EXPECT_EQ(fill, std::string(static_cast<size_t>(i % 7) * 3000, static_cast<char>('a' + w)));
    }
    EXPECT_EQ(next, std::vector<int>(kWriters, kBuffers));
    connection->close();
}

// Out of descriptors, a listener takes up again once one is free, however it came free: here a
// file of the program closes and no peer goes. (A peer's own descriptor may also close only
// after the peer left the table, once its last bytes went out.)
TEST(TcpListenerTest, OutOfDescriptorsItAcceptsAgainOnceOneIsFree) {
    std::vector<int> accepted;
    int error = 0;
    RefPtr<net::TcpListener> listener = net::TcpListener::listen(
        loopback(0).sin_addr, 0, [&](int fd) { accepted.push_back(fd); }, error);
    ASSERT_TRUE(listener) << error;
    // The accept path and a timer run first while descriptors are free: sanitizer builds check
    // a polymorphic type at its first use through a pipe, which fails with none free.
    RawPeer early = RawPeer::connectTo(listener->port());
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return accepted.size() == 1; }, kPatience));
    bool ticked = false;
    RunLoop::main().scheduleTimer(std::chrono::milliseconds(1), false, [&](Timer&) { ticked = true; });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return ticked; }, kPatience));
    int spare = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(spare, 0);
    RawPeer waiting = RawPeer::connectTo(listener->port());
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    // The lowest free number becomes the limit: no descriptor can be made from then on.
    int lowest = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lowest, 0);
    ::close(lowest);
    rlimit low = before;
    low.rlim_cur = static_cast<rlim_t>(lowest);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    RunLoop::main().runUntil([] { return false; }, 3 * net::TcpListener::kExhaustedRetry);
    bool waited = accepted.size() == 1;
    ::close(spare);
    bool served = RunLoop::main().runUntil([&] { return accepted.size() == 2; }, kPatience);
    ::setrlimit(RLIMIT_NOFILE, &before);
    EXPECT_TRUE(waited);
    EXPECT_TRUE(served);
    for (int fd : accepted)
        ::close(fd);
    listener->close();
}

// Closing while writers send on other threads: the writers are refused from then on, and every
// descriptor is released, also one a direct send still held as it closed.
TEST(TcpConnectionTest, ClosingWhileWritersSendReleasesTheDescriptor) {
    RawListener listener;
    size_t before = openDescriptors();
    auto chunk = std::make_shared<const std::string>(16 * 1024, 'c');
    for (int round = 0; round < 20; ++round) {
        Ref<net::TcpConnection> connection = writerTo(listener);
        RawPeer peer = listener.accept();
        std::atomic<int> sends{0};
        std::vector<std::thread> writers;
        for (int w = 0; w < 2; ++w) {
            writers.emplace_back([&] {
                while (connection->send(chunk))
                    ++sends;
            });
        }
        // Some sends went out directly and some wait, while the peer reads nothing.
        RunLoop::main().runUntil([&] { return sends > 50 + round; }, kPatience);
        connection->close();
        for (auto& writer : writers)
            writer.join();
        EXPECT_FALSE(connection->send(chunk));
        EXPECT_EQ(connection->queuedBytes(), 0u);
    }
    // The loop lets go of what the writers posted to it.
    RunLoop::main().runUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(openDescriptors(), before);
}

} // namespace
} // namespace zy
