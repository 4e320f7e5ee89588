/*
 * Resolves a DNS-SD service to a host, port and IPv4 addresses, or publishes it, through a shared
 * backend, and reports each outcome to a weakly held delegate. A resolution runs in two steps:
 * askResolve finds the host and port from the first resolve reply, then askAddress finds its IPv4
 * addresses, and finishResolve ends it. A resolve failure is retried after a short delay until the
 * deadline timer ends it. Publication registers the service, arms a time-out and takes the name
 * the daemon reports. The three activity flags allow one activity at a time, and endOperations
 * cancels the pending operation and both timers. Every callback and timer holds only a weak
 * pointer, so a released service is never revived.
 */
#include "platform/net/NetService.h"

#include "platform/base/Log.h"
#include "platform/foundation/RunLoop.h"

#include <arpa/inet.h>

namespace zy::net {

namespace {

// Avahi gives up on a resolution after about 5 s; we ask again this much later.
constexpr Duration kResolveRetryDelay = std::chrono::seconds(1);

bool isDottedIpv4(const std::string& host) {
    in_addr address{};
    return inet_pton(AF_INET, host.c_str(), &address) == 1;
}

} // namespace

// Port -1 marks "no port", which publish refuses with a bad-argument error.
Ref<NetService> NetService::create(std::string domain, std::string type, std::string name) {
    return adoptRef(new NetService(std::move(domain), std::move(type), std::move(name), -1));
}

Ref<NetService> NetService::create(std::string domain, std::string type, std::string name, int port) {
    return adoptRef(new NetService(std::move(domain), std::move(type), std::move(name), port));
}

NetService::NetService(std::string domain, std::string type, std::string name, int port)
    : m_domain(std::move(domain)), m_type(std::move(type)), m_name(std::move(name)), m_port(port) {}

// Cancels what is pending without telling the delegate.
NetService::~NetService() {
    endOperations();
}

std::string NetService::name() const {
    std::lock_guard guard(m_mutex);
    return m_name;
}

std::string NetService::type() const {
    std::lock_guard guard(m_mutex);
    return m_type;
}

std::string NetService::domain() const {
    std::lock_guard guard(m_mutex);
    return m_domain;
}

std::string NetService::hostName() const {
    std::lock_guard guard(m_mutex);
    return m_hostName;
}

int NetService::port() const {
    std::lock_guard guard(m_mutex);
    return m_port;
}

std::vector<std::string> NetService::ipv4Addresses() const {
    std::lock_guard guard(m_mutex);
    return m_addresses;
}

void NetService::setDelegate(Object* delegate) {
    m_delegate = WeakPtr<Object>(delegate);
}

// `hold` keeps the delegate alive for the caller's call; a delegate that is not a
// NetServiceDelegate yields null, and the report is skipped.
NetServiceDelegate* NetService::delegate(RefPtr<Object>& hold) const {
    hold = m_delegate.lock();
    return dynamic_cast<NetServiceDelegate*>(hold.get());
}

// Fetched on first need and kept for the service's lifetime.
DnsServiceBackend& NetService::backend() {
    if (!m_backend) m_backend = DnsServiceBackend::shared();
    return *m_backend;
}

int NetService::failureFor(int dnssdError) {
    if (dnssdError == dnssd::kUnknown && !backend().daemonAnswers()) log(kNoDaemonMessage);
    return netServiceErrorFor(dnssdError);
}

void NetService::resolveWithTimeout(Duration timeout) {
    // Keeps this object alive in case the delegate drops its last reference during the call.
    Ref<NetService> hold(*this);
    RefPtr<Object> owner;
    // A refusal is reported without changing any state, so the running activity goes on.
    if (m_resolving || m_publishing || m_published) {
        if (auto* d = delegate(owner)) d->netServiceDidNotResolve(*this, kNetServicesActivityInProgress);
        return;
    }
    m_resolving = true;
    WeakPtr<NetService> weak(this);
    // One-shot deadline, which ends the resolution with a time-out wherever it stands.
    m_deadline = RunLoop::main().scheduleTimer(timeout, false, [weak](Timer&) {
        if (RefPtr<NetService> self = weak.lock()) self->finishResolve(kNetServicesTimeoutError);
    });
    // Must follow setting m_resolving, since askResolve returns at once without it.
    askResolve();
}

void NetService::askResolve() {
    // Guards against a retry timer that fires after the resolution has ended.
    if (!m_resolving) return;
    WeakPtr<NetService> weak(this);
    auto started = backend().resolve(
        name(), type(), domain(),
        [weak](std::vector<DnsServiceResolveReply> replies) {
            RefPtr<NetService> self = weak.lock();
            if (!self || !self->m_resolving) return;
            {
                std::lock_guard guard(self->m_mutex);
                self->m_hostName = replies.front().hostTarget;
                self->m_port = replies.front().port;
            }
            // Only one operation is held at a time, so the resolve operation is cancelled before
            // the address query takes its place.
            if (self->m_operation) self->m_operation->cancel();
            self->m_operation = nullptr;
            self->askAddress(replies.front().hostTarget);
        },
        [weak](int error) {
            if (RefPtr<NetService> self = weak.lock()) self->resolveFailed(error);
        });
    // A call that fails at once ends the resolution with the mapped error.
    if (started.error != dnssd::kNoError) return finishResolve(failureFor(started.error));
    m_operation = started.operation;
}

void NetService::resolveFailed(int dnssdError) {
    // The failed operation is finished, so it is dropped even when no resolution runs.
    m_operation = nullptr;
    if (!m_resolving) return;
    if (dnssdError == dnssd::kUnknown && !backend().daemonAnswers()) {
        log(kNoDaemonMessage);
        return finishResolve(kNetServicesUnknownError);
    }
    // The daemon gave up before our time-out: ask again until the deadline ends it.
    WeakPtr<NetService> weak(this);
    // Each failure schedules one new attempt, so attempts repeat until the deadline timer calls
    // finishResolve.
    m_retry = RunLoop::main().scheduleTimer(kResolveRetryDelay, false, [weak](Timer&) {
        if (RefPtr<NetService> self = weak.lock()) self->askResolve();
    });
}

void NetService::askAddress(const std::string& host) {
    // A literal address needs no query and completes the resolution at once.
    if (isDottedIpv4(host)) {
        {
            std::lock_guard guard(m_mutex);
            m_addresses = {host};
        }
        return finishResolve(0);
    }
    WeakPtr<NetService> weak(this);
    auto started = backend().queryIpv4(
        host,
        [weak](std::vector<std::string> addresses) {
            RefPtr<NetService> self = weak.lock();
            if (!self || !self->m_resolving) return;
            {
                std::lock_guard guard(self->m_mutex);
                self->m_addresses = std::move(addresses);
            }
            self->finishResolve(0);
        },
        [weak](int error) {
            RefPtr<NetService> self = weak.lock();
            if (!self || !self->m_resolving) return;
            // Cleared so that finishResolve does not cancel an operation that has already ended.
            self->m_operation = nullptr;
            if (error == dnssd::kUnknown && !self->backend().daemonAnswers()) {
                log(kNoDaemonMessage);
                return self->finishResolve(kNetServicesUnknownError);
            }
            // The host answered for the service but gave no IPv4 address we could use.
            self->finishResolve(kNetServicesNotFoundError);
        });
    if (started.error != dnssd::kNoError) return finishResolve(failureFor(started.error));
    m_operation = started.operation;
}

// A late reply or timer after the end does nothing here; error 0 means success.
void NetService::finishResolve(int error) {
    if (!m_resolving) return;
    Ref<NetService> hold(*this);
    // The flag is cleared before the delegate hears the result, so the delegate may start a new
    // activity from its callback.
    endOperations();
    m_resolving = false;
    RefPtr<Object> owner;
    NetServiceDelegate* d = delegate(owner);
    if (!d) return;
    if (error)
        d->netServiceDidNotResolve(*this, error);
    else
        d->netServiceDidResolveAddress(*this);
}

void NetService::publish() {
    Ref<NetService> hold(*this);
    RefPtr<Object> owner;
    int port = this->port();
    int refusal = 0;
    // For example, a service made without a port (-1) or with 70000 is refused with a bad-argument
    // error.
    if (m_resolving || m_publishing || m_published)
        refusal = kNetServicesActivityInProgress;
    else if (port < 0 || port > 65535)
        refusal = kNetServicesBadArgumentError;
    if (refusal) {
        if (auto* d = delegate(owner)) d->netServiceDidNotPublish(*this, refusal);
        return;
    }
    WeakPtr<NetService> weak(this);
    auto started = backend().registerService(
        name(), type(), domain(), static_cast<uint16_t>(port),
        [weak](std::vector<DnsServiceRegisterReply> replies) {
            // The last reply carries the name used.
            if (RefPtr<NetService> self = weak.lock()) self->published(replies.back());
        },
        [weak](int error) {
            if (RefPtr<NetService> self = weak.lock()) self->publishFailed(error);
        });
    // Nothing has been set yet, so the service stays idle after this refusal.
    if (started.error != dnssd::kNoError) {
        int code = failureFor(started.error);
        if (auto* d = delegate(owner)) d->netServiceDidNotPublish(*this, code);
        return;
    }
    m_operation = started.operation;
    m_publishing = true;
    // Acts only while the publication is still waiting; published() invalidates it on success.
    m_deadline = RunLoop::main().scheduleTimer(kPublishTimeout, false, [weak](Timer&) {
        RefPtr<NetService> self = weak.lock();
        if (!self || !self->m_publishing) return;
        self->endOperations();
        self->m_publishing = false;
        RefPtr<Object> owner;
        if (auto* d = self->delegate(owner)) d->netServiceDidNotPublish(*self, kNetServicesTimeoutError);
    });
}

void NetService::published(const DnsServiceRegisterReply& reply) {
    if (!m_publishing) return;
    Ref<NetService> hold(*this);
    if (m_deadline) m_deadline->invalidate();
    m_deadline = nullptr;
    {
        std::lock_guard guard(m_mutex);
        // An empty reply name keeps the name we asked for.
        if (!reply.name.empty()) m_name = reply.name;
    }
    m_publishing = false;
    m_published = true;
    RefPtr<Object> owner;
    if (auto* d = delegate(owner)) d->netServiceDidPublish(*this);
}

void NetService::publishFailed(int dnssdError) {
    Ref<NetService> hold(*this);
    // A failure after success is reported as did-stop, not did-not-publish; failureFor still runs
    // so that a silent daemon is logged.
    bool wasPublished = m_published;
    if (!m_publishing && !wasPublished) return;
    endOperations();
    m_publishing = false;
    m_published = false;
    int code = failureFor(dnssdError);
    RefPtr<Object> owner;
    NetServiceDelegate* d = delegate(owner);
    if (!d) return;
    if (wasPublished)
        d->netServiceDidStop(*this);
    else
        d->netServiceDidNotPublish(*this, code);
}

void NetService::stop() {
    Ref<NetService> hold(*this);
    // Stopping an idle service is silent.
    bool ran = m_resolving || m_publishing || m_published;
    endOperations();
    m_resolving = m_publishing = m_published = false;
    RefPtr<Object> owner;
    if (ran)
        if (auto* d = delegate(owner)) d->netServiceDidStop(*this);
}

// Leaves every handle null, so repeated calls are harmless.
void NetService::endOperations() {
    if (m_operation) m_operation->cancel();
    m_operation = nullptr;
    if (m_deadline) m_deadline->invalidate();
    m_deadline = nullptr;
    if (m_retry) m_retry->invalidate();
    m_retry = nullptr;
}

} // namespace zy::net
