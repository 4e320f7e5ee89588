#include "platform/net/TcpSocket.h"

#include "platform/base/Log.h"
#include "platform/base/WeakPtr.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace zy::net {

namespace {

std::mutex g_resolverMutex;
Ipv4Resolver g_resolver;

std::atomic<int64_t> g_nextHandle{1};

// What every connection's queue holds. A buffer queued by several connections (one write to
// many peers) is counted once, while any of them holds it. It also knows which connections
// hold anything, so that the ones to fail can be found.
class QueueBudget {
public:
    // Counts an entry costing `cost` besides the bytes of `shared` (null for a page of its
    // own). False, counting nothing, when the total would pass the hard bound.
    bool take(const std::string* shared, size_t cost) {
        std::lock_guard guard(m_mutex);
        size_t added = cost;
        if (shared && !m_users.count(shared)) added += shared->size();
        if (m_total + added > TcpConnection::kWriteHardTotal) return false;
        m_total += added;
        if (shared) ++m_users[shared];
        return true;
    }
    // Before the entry lets go of its buffer, so that no other buffer takes its address first.
    void give(const std::string* shared, size_t cost) {
        std::lock_guard guard(m_mutex);
        m_total -= cost;
        if (!shared) return;
        auto found = m_users.find(shared);
        if (--found->second > 0) return;
        m_total -= shared->size();
        m_users.erase(found);
    }
    size_t total() {
        std::lock_guard guard(m_mutex);
        return m_total;
    }
    // A connection whose queue holds something, until it holds nothing (under its own lock).
    void enlist(TcpConnection* connection) {
        std::lock_guard guard(m_mutex);
        m_holders.emplace(connection, WeakPtr<TcpConnection>(connection));
    }
    void delist(TcpConnection* connection) {
        std::lock_guard guard(m_mutex);
        m_holders.erase(connection);
    }
    // Owners of the connections that hold something, taken without any connection's lock.
    std::vector<Ref<TcpConnection>> holders() {
        std::vector<WeakPtr<TcpConnection>> weak;
        {
            std::lock_guard guard(m_mutex);
            for (auto& [connection, pointer] : m_holders)
                weak.push_back(pointer);
        }
        std::vector<Ref<TcpConnection>> result;
        for (auto& pointer : weak)
            if (RefPtr<TcpConnection> connection = pointer.lock()) result.emplace_back(*connection);
        return result;
    }

private:
    std::mutex m_mutex;
    size_t m_total = 0;
    std::unordered_map<const std::string*, size_t> m_users;
    std::unordered_map<TcpConnection*, WeakPtr<TcpConnection>> m_holders;
};

// Never destroyed: a connection may still let go of its queue as the process exits.
QueueBudget& queueBudget() {
    static QueueBudget* budget = new QueueBudget;
    return *budget;
}

// The look at every queue: a repeating timer on the main loop while any queue holds anything.
// `wanted` is set by whoever starts a queue, cleared by the timer before it looks.
std::atomic<bool> g_watchWanted{false};
// Main thread; never destroyed, as the budget.
RefPtr<Timer>& watchTimer() {
    static auto* timer = new RefPtr<Timer>;
    return *timer;
}

void watchQueues() {
    if (g_watchWanted.exchange(true)) return;
    RunLoop::main().post([] {
        RefPtr<Timer>& timer = watchTimer();
        if (timer && timer->isValid()) return;
        timer = RunLoop::main().scheduleTimer(TcpConnection::kShedCheck, true,
                                              [](Timer&) { TcpConnection::checkQueues(); });
    });
}

int systemResolve(const std::string& host, in_addr& address) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    int code = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (code != 0) return code;
    address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    ::freeaddrinfo(found);
    return 0;
}

sockaddr_in socketAddress(in_addr address, int port) {
    sockaddr_in result{};
    result.sin_family = AF_INET;
    result.sin_port = htons(static_cast<uint16_t>(port));
    result.sin_addr = address;
    return result;
}

} // namespace

int resolveIpv4(const std::string& host, in_addr& address) {
    Ipv4Resolver resolver;
    {
        std::lock_guard guard(g_resolverMutex);
        resolver = g_resolver;
    }
    return resolver ? resolver(host, address) : systemResolve(host, address);
}

void setIpv4Resolver(Ipv4Resolver resolver) {
    std::lock_guard guard(g_resolverMutex);
    g_resolver = std::move(resolver);
}

int startConnect(in_addr address, int port, int& error) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    sockaddr_in to = socketAddress(address, port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS) {
        error = errno;
        ::close(fd);
        return -1;
    }
    return fd;
}

// TcpConnection

Ref<TcpConnection> TcpConnection::adopt(int fd, bool connecting, bool reading, bool writing,
                                        Handler handler) {
    Ref<TcpConnection> made =
        adoptRef(new TcpConnection(fd, connecting, reading, writing, std::move(handler)));
    made->start();
    return made;
}

TcpConnection::TcpConnection(int fd, bool connecting, bool reading, bool writing, Handler handler)
    : m_handle(g_nextHandle.fetch_add(1)), m_reading(reading), m_writing(writing),
      m_handler(std::move(handler)), m_fd(fd), m_connecting(connecting) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

TcpConnection::~TcpConnection() {
    std::lock_guard guard(m_mutex);
    // Nothing holds it, so it holds nothing of itself either.
    (void)closeLocked();
}

void TcpConnection::start() {
    WeakPtr<TcpConnection> weak(this);
    std::lock_guard guard(m_mutex);
    m_watch = RunLoop::main().watchFd(m_fd, 0, [weak](short revents) {
        if (RefPtr<TcpConnection> self = weak.lock()) self->onEvents(revents);
    });
    updateEvents();
    RunLoop::main().wakeUp();
}

bool TcpConnection::isOpen() const {
    std::lock_guard guard(m_mutex);
    return m_fd >= 0;
}

bool TcpConnection::isConnected() const {
    std::lock_guard guard(m_mutex);
    return m_fd >= 0 && !m_connecting && !m_peerEnded;
}

size_t TcpConnection::queuedBytes() const {
    std::lock_guard guard(m_mutex);
    return m_queued;
}

size_t TcpConnection::queuedFootprint() const {
    std::lock_guard guard(m_mutex);
    return m_footprint;
}

size_t TcpConnection::totalQueuedFootprint() {
    return queueBudget().total();
}

// Under the lock.
bool TcpConnection::readingLocked() const {
    return m_reading && !m_peerEnded && !m_readPaused && m_queued < kReadStopQueued;
}

// Under the lock. Reading waits for the reader and for the peer to take its replies; writing
// only while bytes wait.
void TcpConnection::updateEvents() {
    if (!m_watch) return;
    short events = 0;
    if (m_connecting) {
        events = POLLOUT;
    } else {
        if (readingLocked()) events |= POLLIN;
        if (!m_queue.empty()) events |= POLLOUT;
    }
    m_watch->setEvents(events);
}

bool TcpConnection::send(Bytes bytes) {
    if (!bytes || bytes->empty()) return isOpen();
    int error = 0;
    size_t sent = 0;
    {
        RefPtr<TcpConnection> lingering; // dropped once the lock is released
        std::unique_lock lock(m_mutex);
        if (m_fd < 0 || !m_writing) return false;
        // Nothing waits ahead of these bytes: what the kernel takes now skips a trip through the
        // loop. Sent outside the lock: the send may hand the processor to a peer on this core,
        // and the loop must not then wait for the lock to read. The descriptor is held open
        // meanwhile, and other writers queue behind.
        bool direct = !m_connecting && m_queue.empty() && !m_sending;
        if (direct) {
            m_sending = true;
            int fd = m_fd;
            lock.unlock();
            sent = sendOn(fd, bytes->data(), bytes->size(), error);
            lock.lock();
            m_sending = false;
            m_sentTotal += sent;
            if (m_fd < 0) {
                // Closed meanwhile, and the descriptor left to this send: what went out went out;
                // the rest is dropped.
                ::close(fd);
                return sent == bytes->size();
            }
            if (!error && sent == bytes->size() && m_queue.empty()) return true;
        }
        if (!error && sent < bytes->size()) {
            size_t left = bytes->size() - sent;
            // Bytes sent directly went out before anything queued while they did.
            QueueResult queued = queueLocked(bytes, sent, direct);
            size_t incoming = left < kCoalesceBelow ? kPageBytes + kEntryCost : bytes->size() + kEntryCost;
            size_t would = m_footprint + incoming;
            // Room is made by failing the peers that hold the memory, each under its own lock
            // alone; meanwhile no writer sends ahead of these bytes, and the loop waits. A write
            // that could not fit even were every other queue empty fails alone instead: failing
            // others would free memory for nothing.
            if (queued == QueueResult::TotalFull && would <= kWriteHardTotal) {
                m_sending = true;
                int fd = m_fd;
                lock.unlock();
                makeRoom(incoming, would, this);
                lock.lock();
                m_sending = false;
                if (m_fd < 0) {
                    ::close(fd);
                    return false;
                }
                queued = queueLocked(bytes, sent, direct);
            }
            if (queued != QueueResult::Taken) {
                // This peer holds the most, took nothing for a while, or asks for more than the
                // bound: it fails alone rather than holding the writer or growing without bound.
                lingering = closeLocked();
                reportWriteFailedLater(ENOBUFS);
                return false;
            }
            m_queued += left;
        }
        // One task on its way writes whatever is queued by the time it runs.
        if (!error && m_flushPosted) return true;
        if (!error) m_flushPosted = true;
    }
    // The loop writes what it can at once, and watches POLLOUT only for what is left; a failure
    // is reported there, where the handler runs.
    Ref<TcpConnection> self(*this);
    RunLoop::main().post([self, error] {
        {
            std::lock_guard guard(self->m_mutex);
            if (!error) self->m_flushPosted = false;
            if (self->m_fd < 0) return;
            if (self->m_connecting) return self->updateEvents();
        }
        if (error) return self->fail(Event::WriteFailed, error, true);
        self->flush();
    });
    return true;
}

TcpConnection::QueueResult TcpConnection::queueLocked(const Bytes& bytes, size_t offset, bool front) {
    size_t size = bytes->size() - offset;
    // A write is taken whatever its size while the queue is under its bound, or while the peer
    // takes bytes: only one that took nothing for a while is failed for what waits for it.
    if (m_footprint >= kWriteQueueLimit) {
        TimePoint now = RunLoop::main().clock().now();
        observeLocked(now);
        if (now - m_lastTaken >= kShedIdle) return QueueResult::PeerFull;
    }
    bool wasEmpty = m_queue.empty();
    if (!front && size < kCoalesceBelow) {
        const char* data = bytes->data() + offset;
        size_t fits = m_tailPage ? std::min(size, kPageBytes - m_tailPage->size()) : 0;
        if (fits == size) {
            m_tailPage->append(data, size);
            return QueueResult::Taken;
        }
        // The rest starts a new page (one is enough: the write is smaller than a page).
        constexpr size_t cost = kPageBytes + kEntryCost;
        if (!queueBudget().take(nullptr, cost)) return QueueResult::TotalFull;
        m_footprint += cost;
        if (fits) m_tailPage->append(data, fits);
        auto page = std::make_shared<std::string>();
        page->reserve(kPageBytes);
        page->append(data + fits, size - fits);
        if (m_queue.empty()) m_headOffset = 0;
        m_tailPage = page.get();
        m_queue.push_back({std::move(page), true});
    } else {
        // A buffer is held whole, also what of it went out already.
        if (!queueBudget().take(bytes.get(), kEntryCost)) return QueueResult::TotalFull;
        m_footprint += bytes->size() + kEntryCost;
        // Only the first entry of the queue is ever part-sent.
        if (front) {
            m_headOffset = offset;
            m_queue.push_front({bytes, false});
        } else {
            if (m_queue.empty()) m_headOffset = 0;
            m_tailPage = nullptr;
            m_queue.push_back({bytes, false});
        }
    }
    if (wasEmpty) {
        // A queue that starts now has waited for nothing yet.
        TimePoint now = RunLoop::main().clock().now();
        observeLocked(now);
        m_lastTaken = now;
        queueBudget().enlist(this);
        watchQueues();
    }
    return QueueResult::Taken;
}

void TcpConnection::popHeadLocked() {
    const Queued& head = m_queue.front();
    if (head.page) {
        queueBudget().give(nullptr, kPageBytes + kEntryCost);
        m_footprint -= kPageBytes + kEntryCost;
    } else {
        queueBudget().give(head.bytes.get(), kEntryCost);
        m_footprint -= head.bytes->size() + kEntryCost;
    }
    if (head.bytes.get() == m_tailPage) m_tailPage = nullptr;
    m_queue.pop_front();
    m_headOffset = 0;
    if (m_queue.empty()) queueBudget().delist(this);
}

void TcpConnection::observeLocked(TimePoint now) {
    int unacknowledged = 0;
    if (m_fd < 0 || ::ioctl(m_fd, SIOCOUTQ, &unacknowledged) != 0) return;
    int64_t acked = static_cast<int64_t>(m_sentTotal) - unacknowledged;
    if (acked == m_ackedSeen) return;
    m_ackedSeen = acked;
    m_lastTaken = now;
}

void TcpConnection::failLater(int error) {
    RefPtr<TcpConnection> lingering;
    {
        std::lock_guard guard(m_mutex);
        if (m_fd < 0) return;
        lingering = closeLocked();
    }
    reportWriteFailedLater(error);
}

void TcpConnection::reportWriteFailedLater(int error) {
    Ref<TcpConnection> self(*this);
    RunLoop::main().post([self, error] {
        if (self->m_handler) self->m_handler(*self, Event::WriteFailed, {}, error);
    });
}

std::vector<TcpConnection::Holder> TcpConnection::lookAtHolders(TimePoint now, const TcpConnection* except) {
    std::vector<Holder> holders;
    for (Ref<TcpConnection>& connection : queueBudget().holders()) {
        if (connection.ptr() == except) continue;
        std::lock_guard guard(connection->m_mutex);
        if (connection->m_fd < 0 || connection->m_queue.empty()) continue;
        connection->observeLocked(now);
        holders.push_back({connection, connection->m_footprint, connection->m_lastTaken});
    }
    return holders;
}

void TcpConnection::makeRoom(size_t incoming, size_t writerWould, const TcpConnection* writer) {
    TimePoint now = RunLoop::main().clock().now();
    std::vector<Holder> holders = lookAtHolders(now, writer);
    auto stalled = [&](const Holder& h) { return now - h.lastTaken >= kShedIdle; };
    // The stalled first, then the rest; the largest first within each.
    std::sort(holders.begin(), holders.end(), [&](const Holder& a, const Holder& b) {
        if (stalled(a) != stalled(b)) return stalled(a);
        return a.footprint > b.footprint;
    });
    for (Holder& holder : holders) {
        if (queueBudget().total() + incoming <= kWriteHardTotal) return;
        // A peer that takes its bytes goes only for holding more than the writer's would.
        if (!stalled(holder) && holder.footprint <= writerWould) return;
        holder.connection->failLater(ENOBUFS);
    }
}

void TcpConnection::checkQueues() {
    g_watchWanted.store(false);
    // Every queue is looked at, so that the hard bound knows who took nothing lately; one that
    // took nothing for kWriteStall lets its peer go.
    TimePoint now = RunLoop::main().clock().now();
    std::vector<Holder> stalled = lookAtHolders(now, nullptr);
    if (stalled.empty()) {
        if (RefPtr<Timer> timer = std::exchange(watchTimer(), nullptr)) timer->invalidate();
        return;
    }
    g_watchWanted.store(true);
    for (Holder& holder : stalled)
        if (now - holder.lastTaken >= kWriteStall) holder.connection->checkStall(now);
    if (queueBudget().total() <= kWriteSoftTotal) return;
    std::erase_if(stalled, [&](const Holder& h) { return now - h.lastTaken < kShedIdle; });
    std::sort(stalled.begin(), stalled.end(),
              [](const Holder& a, const Holder& b) { return a.footprint > b.footprint; });
    for (Holder& holder : stalled) {
        if (queueBudget().total() <= kWriteSoftTotal) break;
        holder.connection->failLater(ENOBUFS);
    }
}

// Sends on the descriptor until the kernel takes no more. Gives what it took; `error` is set on
// a failure other than a full buffer.
size_t TcpConnection::sendOn(int fd, const char* data, size_t size, int& error) {
    size_t sent = 0;
    while (sent < size) {
        ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) error = errno;
            break;
        }
        sent += static_cast<size_t>(n);
    }
    return sent;
}

void TcpConnection::setReadPaused(bool paused) {
    std::lock_guard guard(m_mutex);
    m_readPaused = paused;
    updateEvents();
}

void TcpConnection::close() {
    RefPtr<TcpConnection> lingering;
    std::lock_guard guard(m_mutex);
    lingering = closeLocked();
}

// A peer that takes nothing more would pin the descriptor and its queue for good; nothing else
// notices it, since a writer never waits and a peer with much queued is not read (so not even
// its end is seen).
void TcpConnection::checkStall(TimePoint now) {
    Ref<TcpConnection> keep(*this);
    bool failed = false;
    {
        RefPtr<TcpConnection> lingering;
        std::lock_guard guard(m_mutex);
        if (m_fd < 0 || m_queue.empty()) return;
        observeLocked(now);
        if (now - m_lastTaken < kWriteStall) return;
        // After the peer's end nobody waits for an event: the connection just goes.
        if (m_peerEnded)
            lingering = closeLocked();
        else
            failed = true;
    }
    if (failed) fail(Event::WriteFailed, ETIMEDOUT, false);
}

RefPtr<TcpConnection> TcpConnection::closeLocked() {
    if (m_watch) m_watch->cancel();
    m_watch = nullptr;
    // A direct send under way closes the descriptor itself once it is done.
    if (m_fd >= 0 && !m_sending) ::close(m_fd);
    m_fd = -1;
    while (!m_queue.empty())
        popHeadLocked();
    m_queued = 0;
    return std::move(m_lingering);
}

void TcpConnection::fail(Event first, int error, bool bothHalves) {
    Ref<TcpConnection> self(*this);
    bool otherHalf;
    {
        RefPtr<TcpConnection> lingering;
        std::lock_guard guard(m_mutex);
        if (m_fd < 0) return;
        // A read half that met the end has nothing more to report.
        otherHalf = bothHalves && (first == Event::ReadFailed ? m_writing : m_reading && !m_peerEnded);
        lingering = closeLocked();
    }
    if (!m_handler) return;
    m_handler(*this, first, {}, error);
    if (otherHalf)
        m_handler(*this, first == Event::ReadFailed ? Event::WriteFailed : Event::ReadFailed, {}, error);
}

void TcpConnection::onEvents(short revents) {
    bool connecting;
    {
        std::lock_guard guard(m_mutex);
        if (m_fd < 0) return;
        connecting = m_connecting;
    }
    Ref<TcpConnection> keep(*this);
    if (connecting) {
        int error = 0;
        socklen_t length = sizeof error;
        {
            std::lock_guard guard(m_mutex);
            if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
        }
        if (error != 0) {
            // Both halves fail, as either stream would.
            close();
            if (m_handler && m_reading) m_handler(*this, Event::ReadFailed, {}, error);
            if (m_handler && m_writing) m_handler(*this, Event::WriteFailed, {}, error);
            return;
        }
        {
            std::lock_guard guard(m_mutex);
            m_connecting = false;
            updateEvents();
        }
        if (m_handler) m_handler(*this, Event::Connected, {}, 0);
        return;
    }
    if (revents & (POLLIN | POLLHUP | POLLERR)) {
        bool reading;
        {
            std::lock_guard guard(m_mutex);
            reading = readingLocked();
        }
        if (reading)
            readPass();
        else if (revents & POLLERR) {
            int error = 0;
            socklen_t length = sizeof error;
            {
                std::lock_guard guard(m_mutex);
                if (m_fd >= 0) ::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &length);
            }
            if (error) return fail(m_writing ? Event::WriteFailed : Event::ReadFailed, error, true);
        }
    }
    if (revents & POLLOUT) flush();
}

void TcpConnection::readPass() {
    std::string bytes;
    int error = 0;
    bool ended = false;
    char buffer[65536];
    while (bytes.size() < kReadPassLimit) {
        ssize_t n;
        {
            std::lock_guard guard(m_mutex);
            if (m_fd < 0) return;
            n = ::recv(m_fd, buffer, sizeof buffer, 0);
        }
        if (n > 0) {
            // A full buffer means more is likely waiting: room for the whole pass at once, so
            // that the bytes are not moved again as the piece grows.
            if (bytes.empty() && static_cast<size_t>(n) == sizeof buffer) bytes.reserve(kReadPassLimit);
            bytes.append(buffer, static_cast<size_t>(n));
            // A short read took all there was: asking again would only meet EAGAIN.
            if (static_cast<size_t>(n) < sizeof buffer) break;
            continue;
        }
        if (n == 0)
            ended = true;
        else if (errno == EINTR)
            continue;
        else if (errno != EAGAIN && errno != EWOULDBLOCK)
            error = errno;
        break;
    }
    Ref<TcpConnection> keep(*this);
    // What came before an end or failure is delivered first.
    if (!bytes.empty() && m_handler) m_handler(*this, Event::Read, std::move(bytes), 0);
    if (error) return fail(Event::ReadFailed, error, true);
    if (!ended) return;
    RefPtr<TcpConnection> lingering;
    {
        std::lock_guard guard(m_mutex);
        if (m_fd < 0) return;
        m_peerEnded = true;
        // What was queued before the end still goes out, even once the owner has let the
        // connection go at the end; then the descriptor closes.
        if (m_queue.empty()) {
            lingering = closeLocked();
        } else {
            // Held until they went out or stalled, even once the owner let go.
            m_lingering = this;
            updateEvents();
        }
    }
    if (m_handler) m_handler(*this, Event::End, {}, 0);
}

void TcpConnection::flush() {
    int error = 0;
    RefPtr<TcpConnection> lingering;
    {
        std::lock_guard guard(m_mutex);
        // A direct send under way goes first; its writer hands the queue to the loop after.
        if (m_sending) return;
        const uint64_t sentBefore = m_sentTotal;
        while (m_fd >= 0 && !m_queue.empty() && !error) {
            const std::string& head = *m_queue.front().bytes;
            size_t left = head.size() - m_headOffset;
            size_t n = sendOn(m_fd, head.data() + m_headOffset, left, error);
            if (n > 0 && m_sentTotal == sentBefore) m_lastTaken = RunLoop::main().clock().now();
            m_sentTotal += n;
            m_headOffset += n;
            m_queued -= n;
            if (m_headOffset == head.size()) {
                popHeadLocked();
            } else if (n < left) {
                break;
            }
        }
        if (!error && m_queue.empty() && m_peerEnded) {
            lingering = closeLocked();
            return;
        }
        if (!error) updateEvents();
    }
    if (error) fail(Event::WriteFailed, error, true);
}

// TcpListener

RefPtr<TcpListener> TcpListener::listen(in_addr address, int port, AcceptHandler handler, int& error) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = errno;
        return nullptr;
    }
    // SO_REUSEADDR alone: a restart may bind at once, but no other process shares the port.
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in at = socketAddress(address, port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        error = errno;
        ::close(fd);
        return nullptr;
    }
    socklen_t length = sizeof at;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length);
    RefPtr<TcpListener> made = adoptRef(new TcpListener(fd, ntohs(at.sin_port), std::move(handler)));
    WeakPtr<TcpListener> weak(made.get());
    std::lock_guard guard(made->m_mutex);
    made->m_watch = RunLoop::main().watchFd(fd, POLLIN, [weak](short) {
        if (RefPtr<TcpListener> self = weak.lock()) self->onReadable();
    });
    RunLoop::main().wakeUp();
    return made;
}

TcpListener::TcpListener(int fd, int port, AcceptHandler handler)
    : m_fd(fd), m_port(port), m_handler(std::move(handler)) {}

TcpListener::~TcpListener() {
    close();
}

bool TcpListener::isOpen() const {
    std::lock_guard guard(m_mutex);
    return m_fd >= 0;
}

void TcpListener::close() {
    std::lock_guard guard(m_mutex);
    if (m_watch) m_watch->cancel();
    m_watch = nullptr;
    if (m_retryTimer) m_retryTimer->invalidate();
    m_retryTimer = nullptr;
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

void TcpListener::resume() {
    std::lock_guard guard(m_mutex);
    if (m_watch) m_watch->setEvents(POLLIN);
}

void TcpListener::onReadable() {
    Ref<TcpListener> keep(*this);
    for (;;) {
        int fd;
        {
            std::lock_guard guard(m_mutex);
            if (m_fd < 0) return;
            fd = ::accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                if (errno == EMFILE || errno == ENFILE) {
                    // Out of descriptors: wait until a peer closes rather than spin on the poll.
                    if (!m_reportedExhaustion)
                        logMessage(
                            "[ERROR] Socket: out of file descriptors; not accepting until a peer closes");
                    m_reportedExhaustion = true;
                    if (m_watch) m_watch->setEvents(0);
                    if (!m_retryTimer || !m_retryTimer->isValid()) {
                        WeakPtr<TcpListener> weak(this);
                        m_retryTimer = RunLoop::main().scheduleTimer(kExhaustedRetry, false, [weak](Timer&) {
                            if (RefPtr<TcpListener> self = weak.lock()) self->resume();
                        });
                    }
                }
                return;
            }
        }
        if (m_handler)
            m_handler(fd);
        else
            ::close(fd);
    }
}

} // namespace zy::net
