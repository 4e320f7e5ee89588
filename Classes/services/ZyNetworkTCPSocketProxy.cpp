#include "Classes/services/ZyNetworkTCPSocketProxy.h"

#include "Classes/runtime/ClassKinds.h"
#include "Classes/runtime/ZyEvaluator.h"
#include "Classes/runtime/ZyUtils.h"
#include "Classes/script/QuorlContext.h"
#include "Classes/services/ZyBlob.h"
#include "Classes/support/ArgumentErrors.h"
#include "Classes/support/ValueReading.h"
#include "platform/base/ClassRegistry.h"
#include "platform/base/Format.h"
#include "platform/base/WeakPtr.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

namespace zy {

ZY_REGISTER_CLASS(ZyNetworkTCPSocketProxy, [](ClassBuilder<ZyNetworkTCPSocketProxy>& c) {
    using P = ZyNetworkTCPSocketProxy;
    c.kind(KindProxy)
        .defaultFactory()
        .property("hostName", &P::hostName)
        .method("setHostName:", &P::setHostName)
        .property("port", &P::port)
        .method("setPort:", &P::setPort)
        .property("mode", &P::mode)
        .method("setMode:", &P::setMode)
        .property("stripTerminator", &P::stripTerminator)
        .method("setStripTerminator:", &P::setStripTerminator)
        .property("valid", &P::valid)
        .method("listen:", &P::listen)
        .method("connect:", &P::connect)
        .method("write:", &P::write)
        .method("close:", &P::close);
})

namespace {

std::mutex g_clockMutex;
std::shared_ptr<Clock> g_clock;

std::shared_ptr<Clock> waitClock() {
    std::lock_guard guard(g_clockMutex);
    return g_clock ? g_clock : std::make_shared<SystemClock>();
}

Value errorObject(int code) {
    return Value(
        Dictionary::create({{"error", Value(std::string(std::strerror(code)))}, {"code", Value(code)}}));
}

// A served peer's error also names the peer, as its reads do: the script drops that handle.
Value peerErrorObject(int code, int64_t handle) {
    return Value(Dictionary::create({{"from", Value(static_cast<long long>(handle))},
                                     {"error", Value(std::string(std::strerror(code)))},
                                     {"code", Value(code)}}));
}

} // namespace

void ZyNetworkTCPSocketProxy::setClock(std::shared_ptr<Clock> clock) {
    std::lock_guard guard(g_clockMutex);
    g_clock = std::move(clock);
}

// A script blocked in `connect` must not hold its context's shutdown up: the waits
// end once the context stops running.
std::function<bool()> ZyNetworkTCPSocketProxy::waitEnds() {
    EvaluatorRef context = pageContext();
    RefPtr<QuorlContext> scriptThread = context ? context->quorlContext() : nullptr;
    return [this, scriptThread] { return m_ending.load() || (scriptThread && !scriptThread->running()); };
}

void ZyNetworkTCPSocketProxy::configure() {
    ZyProxy::configure();
    std::lock_guard guard(m_mutex);
    m_mode = 3;
    m_peers.clear();
}

Value ZyNetworkTCPSocketProxy::hostName() const {
    std::lock_guard guard(m_mutex);
    return m_hostName ? Value(*m_hostName) : Value::null();
}

void ZyNetworkTCPSocketProxy::setHostName(const Value& value) {
    std::optional<std::string> name = ZyUtils::stringValue(value);
    std::lock_guard guard(m_mutex);
    m_hostName = name;
}

int ZyNetworkTCPSocketProxy::port() const {
    std::lock_guard guard(m_mutex);
    return m_port;
}

void ZyNetworkTCPSocketProxy::setPort(const Value& value) {
    double given = ZyUtils::doubleValue(value);
    if (!std::isfinite(given) || given < 0 || given > 65535) {
        throwException(kValueOutOfRangeReason, "Invalid port", ZY_ERROR_LOCATION);
        return;
    }
    std::lock_guard guard(m_mutex);
    m_port = static_cast<int>(given);
}

int ZyNetworkTCPSocketProxy::mode() const {
    std::lock_guard guard(m_mutex);
    return m_mode;
}

void ZyNetworkTCPSocketProxy::setMode(const Value& value) {
    int given = ZyUtils::intValue(value);
    if (given < 1 || given > 3) {
        throwException(kValueOutOfRangeReason, "Invalid socket mode", ZY_ERROR_LOCATION);
        return;
    }
    std::lock_guard guard(m_mutex);
    m_mode = given;
}

bool ZyNetworkTCPSocketProxy::stripTerminator() const {
    std::lock_guard guard(m_mutex);
    return m_stripTerminator;
}

void ZyNetworkTCPSocketProxy::setStripTerminator(const Value& value) {
    bool strip = ZyUtils::boolValue(value, false);
    std::lock_guard guard(m_mutex);
    m_stripTerminator = strip;
}

// A connected socket stays valid while its peer is in the table: a peer that failed stays
// there, one that ended leaves it.
bool ZyNetworkTCPSocketProxy::validLocked() const {
    if (m_listener) return m_listener->isOpen();
    return m_connection && (m_connection->isConnected() || m_peers.count(m_connection->handle()));
}

bool ZyNetworkTCPSocketProxy::valid() const {
    std::lock_guard guard(m_mutex);
    return validLocked();
}

net::TcpConnection::Handler ZyNetworkTCPSocketProxy::peerHandler() {
    WeakPtr<ZyNetworkTCPSocketProxy> weak(this);
    return [weak](net::TcpConnection& peer, net::TcpConnection::Event event, std::string bytes, int error) {
        if (RefPtr<ZyNetworkTCPSocketProxy> self = weak.lock())
            self->peerEvent(peer, event, std::move(bytes), error);
    };
}

// Main thread.
void ZyNetworkTCPSocketProxy::peerEvent(net::TcpConnection& peer, net::TcpConnection::Event event,
                                        std::string bytes, int error) {
    using Event = net::TcpConnection::Event;
    int64_t handle = peer.handle();
    switch (event) {
    case Event::Connected: {
        std::lock_guard guard(m_mutex);
        if (m_connection.get() == &peer) {
            m_peers.emplace(handle, Ref<net::TcpConnection>(peer));
            m_connectDone = true;
            m_configured.notify_all();
        }
        return;
    }
    case Event::Read: {
        size_t size = bytes.size();
        Ref<ZyBlob> blob = ZyBlob::withData(std::move(bytes), std::string("application/octet-stream"));
        EvaluatorRef context = pageContext();
        RefPtr<QuorlContext> scriptThread = context ? context->quorlContext() : nullptr;
        bool pausing = scriptThread && noteUnread(size);
        if (pausing) applyReadPause();
        fireEvent("read", Value(Dictionary::create({{"from", Value(static_cast<long long>(handle))},
                                                    {"data", Value(RefPtr<Object>(blob))}})));
        if (!scriptThread) return;
        // Queued behind the event: once the script reached it, the bytes of every read fired so
        // far no longer wait. One note covers many small reads, each note being a wake of the
        // script thread; the count runs at most kUnreadNoteBytes high meanwhile.
        m_unnoted += size;
        if (m_unnoted < kUnreadNoteBytes && !pausing && !readPaused()) return;
        size_t noted = std::exchange(m_unnoted, 0);
        Ref<ZyNetworkTCPSocketProxy> self(*this);
        scriptThread->post([self, noted] {
            if (self->noteRead(noted)) RunLoop::main().post([self] { self->applyReadPause(); });
        });
        return;
    }
    case Event::End:
        removePeer(handle);
        return;
    case Event::ReadFailed:
    case Event::WriteFailed: {
        bool served;
        {
            std::lock_guard guard(m_mutex);
            if (m_connection.get() == &peer) m_connectDone = true;
            m_configured.notify_all();
            served = m_listener != nullptr;
        }
        fireEvent(event == Event::ReadFailed ? "readError" : "writeError",
                  served ? peerErrorObject(error, handle) : errorObject(error));
        // A failed peer is closed; once its events are on their way a server forgets it, as one
        // that ended (peers come and go for as long as it listens). A connected socket keeps its
        // one peer until closed, so that writes to it still do nothing.
        if (served) removePeer(handle);
        return;
    }
    }
}

// The count and the pause change together: a pause decided apart from the count could miss
// the script's last catch-up and never be lifted.
bool ZyNetworkTCPSocketProxy::noteUnread(size_t size) {
    std::lock_guard guard(m_unreadMutex);
    m_unread += size;
    if (m_readPaused || m_unread < kUnreadLimit) return false;
    m_readPaused = true;
    return true;
}

bool ZyNetworkTCPSocketProxy::noteRead(size_t size) {
    std::lock_guard guard(m_unreadMutex);
    m_unread -= size;
    if (!m_readPaused || m_unread >= kUnreadLimit) return false;
    m_readPaused = false;
    return true;
}

bool ZyNetworkTCPSocketProxy::readPaused() const {
    std::lock_guard guard(m_unreadMutex);
    return m_readPaused;
}

size_t ZyNetworkTCPSocketProxy::unreadBytes() const {
    std::lock_guard guard(m_unreadMutex);
    return m_unread;
}

// Main thread. The latest state wins: a resume posted before a new pause must not undo it.
void ZyNetworkTCPSocketProxy::applyReadPause() {
    std::lock_guard guard(m_mutex);
    bool paused = readPaused();
    for (auto& [handle, peer] : m_peers)
        peer->setReadPaused(paused);
}

void ZyNetworkTCPSocketProxy::removePeer(int64_t handle) {
    RefPtr<net::TcpConnection> gone;
    RefPtr<net::TcpListener> listener;
    {
        std::lock_guard guard(m_mutex);
        auto found = m_peers.find(handle);
        if (found != m_peers.end()) {
            gone = found->second.ptr();
            m_peers.erase(found);
        }
        listener = m_listener;
    }
    // A peer gone frees a descriptor (also one that left the table before, once its last bytes
    // went out or failed): a listener paused for want of one takes up again.
    if (listener) listener->resume();
}

std::optional<in_addr> ZyNetworkTCPSocketProxy::addressToOpenLocked() {
    if (validLocked()) {
        throwException("Socket already opened", {}, ZY_ERROR_LOCATION);
        return std::nullopt;
    }
    if (!m_hostName) {
        throwException("Host is null", {}, ZY_ERROR_LOCATION);
        return std::nullopt;
    }
    in_addr address{};
    address.s_addr = htonl(INADDR_ANY);
    if (*m_hostName != "INADDR_ANY") {
        if (int code = net::resolveIpv4(*m_hostName, address)) {
            throwException(format("Couldn't resolve host %@: %d", *m_hostName, code), {}, ZY_ERROR_LOCATION);
            return std::nullopt;
        }
    }
    closeAll();
    return address;
}

void ZyNetworkTCPSocketProxy::listen(const Value&) {
    std::lock_guard guard(m_mutex);
    std::optional<in_addr> opened = addressToOpenLocked();
    if (!opened) return;
    in_addr address = *opened;
    WeakPtr<ZyNetworkTCPSocketProxy> weak(this);
    int error = 0;
    RefPtr<net::TcpListener> listener = net::TcpListener::listen(
        address, m_port,
        [weak](int fd) {
            RefPtr<ZyNetworkTCPSocketProxy> self = weak.lock();
            if (!self) {
                ::close(fd);
                return;
            }
            int mode = self->mode();
            Ref<net::TcpConnection> peer =
                net::TcpConnection::adopt(fd, false, mode & 1, mode & 2, self->peerHandler());
            std::lock_guard guard(self->m_mutex);
            if (self->readPaused()) peer->setReadPaused(true);
            if (self->m_listener)
                self->m_peers.emplace(peer->handle(), peer);
            else
                peer->close();
        },
        error);
    if (!listener)
        return throwException(format("Failed to listen on %@:%d: %d", *m_hostName, m_port, error), {},
                              ZY_ERROR_LOCATION);
    m_listener = listener;
    // Port 0 took a free port; the script reads which.
    m_port = listener->port();
}

void ZyNetworkTCPSocketProxy::connect(const Value&) {
    std::unique_lock lock(m_mutex);
    std::optional<in_addr> opened = addressToOpenLocked();
    if (!opened) return;
    in_addr address = *opened;
    int error = 0;
    int fd = net::startConnect(address, m_port, error);
    if (fd < 0) {
        lock.unlock();
        if (m_mode & 1) fireEvent("readError", errorObject(error));
        if (m_mode & 2) fireEvent("writeError", errorObject(error));
        return;
    }
    m_connectDone = false;
    m_connection = net::TcpConnection::adopt(fd, true, m_mode & 1, m_mode & 2, peerHandler());
    std::function<bool()> ends = waitEnds();
    std::shared_ptr<Clock> clock = waitClock();
    TimePoint deadline = clock->now() + kConnectTimeout;
    Ref<net::TcpConnection> connection(*m_connection);
    // Real-time slices, so that the clock and the context are looked at even without a wake.
    while (!m_connectDone && !ends() && clock->now() < deadline)
        m_configured.wait_for(lock, std::chrono::milliseconds(50));
    if (!m_connectDone && m_connection == connection.ptr()) {
        // Never connected in time: the same two reports as a refusal.
        connection->close();
        m_connection = nullptr;
        lock.unlock();
        if (m_mode & 1) fireEvent("readError", errorObject(ETIMEDOUT));
        if (m_mode & 2) fireEvent("writeError", errorObject(ETIMEDOUT));
    }
}

void ZyNetworkTCPSocketProxy::write(const Value& args) {
    std::unique_lock lock(m_mutex);
    if (!(m_mode & 2)) return throwException("Socket does not support writing", {}, ZY_ERROR_LOCATION);
    if (!validLocked()) return throwException("Socket is invalid", {}, ZY_ERROR_LOCATION);
    const Value& data = argumentAt(args, 0);
    // One buffer for every target, shared with the blob it came from.
    net::TcpConnection::Bytes bytes;
    if (ZyBlob* blob = data.objectAs<ZyBlob>()) {
        bytes = blob->sharedData();
    } else if (data.isString()) {
        std::string text = data.string();
        if (!m_stripTerminator) text.push_back('\0');
        bytes = std::make_shared<const std::string>(std::move(text));
    } else {
        return throwException(kInvalidTypeReason,
                              format("expected: %@ or %@, was: %@", "ZyBlob", "String", data.typeName()),
                              ZY_ERROR_LOCATION);
    }
    std::vector<Ref<net::TcpConnection>> targets;
    if (argumentCount(args) > 1) {
        const Value& handle = argumentAt(args, 1);
        if (!handle.isNumber())
            return throwException(kInvalidTypeReason, typeDetail("Number", handle.typeName()),
                                  ZY_ERROR_LOCATION);
        auto found = m_peers.find(static_cast<int64_t>(ZyUtils::doubleValue(handle)));
        if (found == m_peers.end())
            return throwException("Invalid socket descriptor (" + handle.description() + ")", {},
                                  ZY_ERROR_LOCATION);
        targets.push_back(found->second);
    } else {
        for (auto& [handle, peer] : m_peers)
            targets.push_back(peer);
    }
    lock.unlock();
    if (!bytes || bytes->empty()) return;
    // Queued, never waited for: a peer that failed, or fails now for want of room, takes nothing
    // and the others go on.
    for (auto& peer : targets)
        peer->send(bytes);
}

// Under the lock.
void ZyNetworkTCPSocketProxy::closeAll() {
    if (m_listener) m_listener->close();
    m_listener = nullptr;
    if (m_connection) m_connection->close();
    m_connection = nullptr;
    for (auto& [handle, peer] : m_peers)
        peer->close();
    m_peers.clear();
    m_configured.notify_all();
}

void ZyNetworkTCPSocketProxy::close(const Value&) {
    std::lock_guard guard(m_mutex);
    bool connectedOnce = m_connection && !m_listener;
    if (!validLocked()) {
        // A connected socket whose peer went closes quietly.
        if (connectedOnce) return closeAll();
        return throwException("Socket is not open", {}, ZY_ERROR_LOCATION);
    }
    closeAll();
}

void ZyNetworkTCPSocketProxy::destroy() {
    m_ending.store(true);
    {
        std::lock_guard guard(m_mutex);
        closeAll();
    }
    ZyProxy::destroy();
}

} // namespace zy
