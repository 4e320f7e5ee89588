#pragma once

#include "platform/base/Object.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"

#include <netinet/in.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zy::net {

// Host name to IPv4 address (getaddrinfo, AF_INET). Gives 0, or the resolver's error code.
using Ipv4Resolver = std::function<int(const std::string& host, in_addr& address)>;
int resolveIpv4(const std::string& host, in_addr& address);
// Tests replace the lookup; null restores getaddrinfo.
void setIpv4Resolver(Ipv4Resolver resolver);

// One TCP connection on the main run loop: non-blocking, read only from the loop's poll, owned
// by this object alone. A writer on any thread sends at once while nothing waits ahead of it
// (outside the connection's lock, so that the loop never waits for a writer to read), and
// queues what the kernel did not take for the loop; POLLOUT is watched only while bytes wait.
// A writer never waits: when memory must be given back, the peers holding it that take nothing
// fail instead (see the bounds below).
class TcpConnection : public Object {
public:
    enum class Event { Connected, Read, End, ReadFailed, WriteFailed };
    // Main thread. Read carries the bytes; the failures carry the errno. A failure of the
    // connection itself is reported by each half it has (read first when reading met it).
    using Handler = std::function<void(TcpConnection&, Event, std::string bytes, int error)>;
    // Bytes to send, shared by every connection they go to and never copied on the way.
    using Bytes = std::shared_ptr<const std::string>;

    static constexpr size_t kReadPassLimit = 256 * 1024;
    // A write that finds this much queued for its peer fails that peer with ENOBUFS (a
    // "writeError") when the peer took nothing for kShedIdle; a peer that takes bytes gets every
    // write while the total is under the hard bound. What counts is the memory a queue holds:
    // buffers whole, pages whole and each entry's own cost.
    static constexpr size_t kWriteQueueLimit = 16 * 1024 * 1024;
    // What all queues of the process hold together, a buffer shared by several counted once.
    // Above the soft bound, a check every kShedCheck fails the peers that took nothing for
    // kShedIdle (ENOBUFS), the largest queue first, until the total is back under it.
    static constexpr size_t kWriteSoftTotal = 4 * kWriteQueueLimit;
    // A write that would take the total past the hard bound first fails other peers: those that
    // took nothing for kShedIdle, the largest first, then those holding more than the writer's
    // peer would; only when that is not enough does the write fail its own peer. A write that
    // could not fit even were every other queue empty fails its own peer alone.
    static constexpr size_t kWriteHardTotal = 2 * kWriteSoftTotal;
    static constexpr std::chrono::seconds kShedCheck{1};
    static constexpr std::chrono::seconds kShedIdle{5};
    // Writes smaller than this are copied into the queue's pages of kPageBytes: queued one by
    // one, each would hold a buffer and an entry many times its size, and go out in a send of
    // its own.
    static constexpr size_t kCoalesceBelow = 4 * 1024;
    static constexpr size_t kPageBytes = 16 * 1024;
    // What one entry holds besides its bytes: its slot, the buffer's count block and string.
    static constexpr size_t kEntryCost = 96;
    // A peer is not read while this much waits for it: a reader that answers what it reads (an
    // echo) then never outruns a peer that reads slowly, and only a writer that ignores the
    // peer can pass the limit above.
    static constexpr size_t kReadStopQueued = 4 * 1024 * 1024;
    // How long queued bytes may wait with none taken: then the connection fails with ETIMEDOUT,
    // or, after the peer's end, closes quietly (seen by the check every kShedCheck).
    static constexpr std::chrono::seconds kWriteStall{30};

    // An accepted (connected) descriptor, or one whose non-blocking connect is under way.
    static Ref<TcpConnection> adopt(int fd, bool connecting, bool reading, bool writing, Handler handler);
    ~TcpConnection() override;

    // Its serial number: never reused within the process, unlike the descriptor.
    int64_t handle() const { return m_handle; }
    bool isOpen() const;
    bool isConnected() const;

    // Any thread; never waits. False when the connection is closed or failed, or fails now for
    // want of room; the bytes are then dropped. A failure met on the way is reported from the
    // loop.
    bool send(Bytes bytes);
    // Bytes waiting to go out, and the memory the queue holds for them.
    size_t queuedBytes() const;
    size_t queuedFootprint() const;
    // What every connection's queue holds together.
    static size_t totalQueuedFootprint();
    // Main thread: the look every kShedCheck at each queue, letting go of the stalled and
    // shedding above the soft bound, now (tests call it after moving the clock).
    static void checkQueues();
    // Stops reading while the reader is behind (main thread).
    void setReadPaused(bool paused);
    // Any thread: closes now, dropping what waits. Quiet: no event follows.
    void close();

private:
    TcpConnection(int fd, bool connecting, bool reading, bool writing, Handler handler);
    void start();
    void onEvents(short revents);
    void readPass();
    void flush();
    enum class QueueResult { Taken, PeerFull, TotalFull };
    // Under the lock: queues `bytes` from `offset` on, at the front for the rest of a direct
    // send. Nothing is queued when that would pass a bound.
    QueueResult queueLocked(const Bytes& bytes, size_t offset, bool front);
    // Fails the connection with `error` from any thread: closed now, the event from the loop.
    void failLater(int error);
    void reportWriteFailedLater(int error);
    // A queue that holds bytes, as last looked at.
    struct Holder {
        Ref<TcpConnection> connection;
        size_t footprint;
        TimePoint lastTaken;
    };
    // Looks at every open queue that holds bytes but `except`'s, each under its own lock alone.
    static std::vector<Holder> lookAtHolders(TimePoint now, const TcpConnection* except);
    // Under the lock: notes whether the peer's kernel acknowledged bytes since the last look.
    void observeLocked(TimePoint now);
    // Fails other peers until `incoming` more bytes fit under the hard bound, or none is fit to
    // go (see kWriteHardTotal). `writerWould` is what the writer's queue would hold.
    static void makeRoom(size_t incoming, size_t writerWould, const TcpConnection* writer);
    void popHeadLocked();
    static size_t sendOn(int fd, const char* data, size_t size, int& error);
    void updateEvents();
    bool readingLocked() const;
    // Closes and reports `first`, then, when `bothHalves`, the other half still open. Nothing
    // when the connection was closed already.
    void fail(Event first, int error, bool bothHalves);
    // Lets the peer go when none of its queued bytes were taken for kWriteStall (main thread).
    void checkStall(TimePoint now);
    // Gives back the connection's hold on itself, to be dropped once the lock is released.
    [[nodiscard]] RefPtr<TcpConnection> closeLocked();

    const int64_t m_handle;
    const bool m_reading;
    const bool m_writing;
    Handler m_handler; // main thread
    mutable std::mutex m_mutex;
    int m_fd;
    // A writer sends outside the lock while nothing waits ahead of it; the descriptor stays
    // open until it is done, and the queue waits behind it.
    bool m_sending = false;
    bool m_connecting;
    bool m_peerEnded = false;
    bool m_readPaused = false;
    RefPtr<FdWatch> m_watch;
    // Held while bytes queued before the peer's end go out, when its owner may have let go.
    RefPtr<TcpConnection> m_lingering;
    uint64_t m_sentTotal = 0;
    // A page is a buffer of this connection's own that small writes are copied into.
    struct Queued {
        Bytes bytes;
        bool page;
    };
    std::deque<Queued> m_queue;
    // The last entry while it is a page with room; it grows only at its end, under the lock.
    std::string* m_tailPage = nullptr;
    size_t m_headOffset = 0;
    // What the peer's kernel had acknowledged when last looked at, and when that last grew or
    // bytes last went out (run-loop clock): a peer that takes nothing is the one to fail.
    int64_t m_ackedSeen = 0;
    TimePoint m_lastTaken{};
    size_t m_queued = 0;
    size_t m_footprint = 0;
    // A task of the loop's is on its way that will write what is queued.
    bool m_flushPosted = false;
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
    // While out of descriptors the listener also tries again this often: a peer's descriptor
    // may close after the peer is gone (bytes still going out), and others free up unseen.
    static constexpr std::chrono::milliseconds kExhaustedRetry{250};

private:
    TcpListener(int fd, int port, AcceptHandler handler);
    void onReadable();

    mutable std::mutex m_mutex;
    int m_fd;
    const int m_port;
    AcceptHandler m_handler;
    RefPtr<FdWatch> m_watch;
    RefPtr<Timer> m_retryTimer;
    bool m_reportedExhaustion = false;
};

// Starts a non-blocking connect; gives the descriptor or -1 with `error` set.
int startConnect(in_addr address, int port, int& error);

} // namespace zy::net
