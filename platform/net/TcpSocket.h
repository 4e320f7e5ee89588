#pragma once

#include "platform/base/Object.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"

#include <netinet/in.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

namespace zy::net {

// Host name to IPv4 address (getaddrinfo, AF_INET). Gives 0, or the resolver's error code.
using Ipv4Resolver = std::function<int(const std::string& host, in_addr& address)>;
int resolveIpv4(const std::string& host, in_addr& address);
// Tests replace the lookup; null restores getaddrinfo.
void setIpv4Resolver(Ipv4Resolver resolver);

// One TCP connection on the main run loop: non-blocking, read only from the loop's poll, owned
// by this object alone. A writer on any thread sends under the connection's lock while nothing
// waits ahead of it, and queues what the kernel did not take for the loop; POLLOUT is watched
// only while bytes wait.
class TcpConnection : public Object {
public:
    enum class Event { Connected, Read, End, ReadFailed, WriteFailed };
    // Main thread. Read carries the bytes; the failures carry the errno.
    using Handler = std::function<void(TcpConnection&, Event, std::string bytes, int error)>;

    static constexpr size_t kReadPassLimit = 256 * 1024;
    static constexpr size_t kWriteQueueLimit = 4 * 1024 * 1024;
    // After the peer's end, how long queued bytes may wait without any going out.
    static constexpr std::chrono::seconds kLingerStall{30};

    // An accepted (connected) descriptor, or one whose non-blocking connect is under way.
    static Ref<TcpConnection> adopt(int fd, bool connecting, bool reading, bool writing, Handler handler);
    ~TcpConnection() override;

    // Its serial number: never reused within the process, unlike the descriptor.
    int64_t handle() const { return m_handle; }
    bool isOpen() const;
    bool isConnected() const;

    // Any thread. False when the connection is closed or failed; the bytes are then dropped. A
    // failure met on the way is reported from the loop.
    bool send(std::string bytes);
    // Any thread: waits while kWriteQueueLimit bytes or more wait, until they drain, the
    // connection fails or closes, or `stop` says so; false when the peer took nothing for `stall`
    // by `clock`.
    bool waitForRoom(const std::function<bool()>& stop, Duration stall, const Clock& clock);
    size_t queuedBytes() const;
    // Stops reading while the reader is behind (main thread).
    void setReadPaused(bool paused);
    // Any thread: closes now, dropping what waits. Quiet: no event follows.
    void close();
    // Any thread: wakes writers waiting for room (when what they wait for changed elsewhere).
    void wakeWriters();

private:
    TcpConnection(int fd, bool connecting, bool reading, bool writing, Handler handler);
    void start();
    void onEvents(short revents);
    void readPass();
    void flush();
    size_t sendNow(const char* data, size_t size, int& error);
    void updateEvents();
    void fail(Event which, int error);
    void startLingering();
    // Gives back the connection's hold on itself, to be dropped once the lock is released.
    [[nodiscard]] RefPtr<TcpConnection> closeLocked();

    const int64_t m_handle;
    const bool m_reading;
    const bool m_writing;
    Handler m_handler; // main thread
    mutable std::mutex m_mutex;
    std::condition_variable m_room;
    int m_fd;
    bool m_connecting;
    bool m_peerEnded = false;
    bool m_readPaused = false;
    RefPtr<FdWatch> m_watch;
    // Held while bytes queued before the peer's end go out, when its owner may have let go.
    RefPtr<TcpConnection> m_lingering;
    RefPtr<Timer> m_lingerTimer;
    size_t m_lingerSeen = 0;
    std::deque<std::string> m_queue;
    size_t m_headOffset = 0;
    size_t m_queued = 0;
};

// A listening socket on the main run loop; each accepted peer goes to the handler (main thread).
class TcpListener : public Object {
public:
    using AcceptHandler = std::function<void(int fd)>;
    // Binds and listens on the address and port (0: a free one). Gives null and sets `error`.
    static RefPtr<TcpListener> listen(in_addr address, int port, AcceptHandler handler, int& error);
    ~TcpListener() override;
    int port() const { return m_port; }
    bool isOpen() const;
    void close();
    // Resumes accepting after it paused for want of descriptors (main thread).
    void resume();

private:
    TcpListener(int fd, int port, AcceptHandler handler);
    void onReadable();

    mutable std::mutex m_mutex;
    int m_fd;
    const int m_port;
    AcceptHandler m_handler;
    RefPtr<FdWatch> m_watch;
    bool m_reportedExhaustion = false;
};

// Starts a non-blocking connect; gives the descriptor or -1 with `error` set.
int startConnect(in_addr address, int port, int& error);

} // namespace zy::net
