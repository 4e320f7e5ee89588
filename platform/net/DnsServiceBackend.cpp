/*
 * Implements the discovery backend on the dns_sd C API. Each request builds a DnsSdOperation and
 * passes it to the dns_sd call as context and ref slot. If the call succeeds, startOperation
 * watches the ref's socket on the main run loop. When the socket is readable, the static reply
 * callbacks turn C arguments into reply structs and queue them on that operation. The operation
 * then passes the batch and any failure to its handlers. The process-wide backend is a
 * mutex-guarded shared pointer, made lazily.
 */
#include "platform/net/DnsServiceBackend.h"

#include "platform/base/WeakPtr.h"
#include "platform/foundation/RunLoop.h"

#include <dns_sd.h>

#include <arpa/inet.h>
#include <poll.h>

#include <cstdlib>
#include <mutex>

namespace zy::net {

// Any code not listed here, kNoError included, maps to kNetServicesUnknownError.
int netServiceErrorFor(int dnssdError) {
    switch (dnssdError) {
    case dnssd::kNameConflict:
        return kNetServicesCollisionError;
    case dnssd::kNoSuchName:
        return kNetServicesNotFoundError;
    // Avahi answers a malformed service type with Invalid on registration (Unsupported when
    // browsing); both are the caller's bad argument.
    case dnssd::kBadParam:
    case dnssd::kUnsupported:
    case dnssd::kInvalid:
        return kNetServicesBadArgumentError;
    default:
        return kNetServicesUnknownError;
    }
}

namespace {

// One DNSServiceRef, watched on the main run loop. Its callbacks only collect replies while
// DNSServiceProcessResult runs; they are handed on afterwards, so a handler may cancel the
// operation (and free the ref) safely. Avahi never sets MoreComing, so what one
// DNSServiceProcessResult brings is one batch.
template <class Reply> class DnsSdOperation final : public DnsServiceOperation {
public:
    DnsSdOperation(DnsServiceBackend::Replies<Reply> replies, DnsServiceBackend::Failed failed)
        : m_replies(std::move(replies)), m_failed(std::move(failed)) {}
    // Cancelling on the last release frees the ref and stops the socket watch.
    ~DnsSdOperation() override { cancel(); }

    // The dns_sd call fills this slot with the new ref, which must happen before start reads it.
    DNSServiceRef* refSlot() { return &m_ref; }

    // Watches the ref's socket once the call that made it succeeded.
    void start() {
        // The watch holds only a weak pointer, so it does not keep the operation alive; once the
        // operation is gone, readiness is ignored.
        WeakPtr<DnsSdOperation> weak(this);
        m_watch = RunLoop::main().watchFd(DNSServiceRefSockFD(m_ref), POLLIN, [weak](short) {
            if (RefPtr<DnsSdOperation> self = weak.lock()) self->readable();
        });
    }

    // Clears each member, so a second call does nothing. Dropping both handlers guarantees that
    // nothing is reported after cancellation.
    void cancel() override {
        if (m_watch) m_watch->cancel();
        m_watch = nullptr;
        if (m_ref) DNSServiceRefDeallocate(m_ref);
        m_ref = nullptr;
        m_replies = nullptr;
        m_failed = nullptr;
    }

    // The context is the operation pointer given at creation. Callbacks reach this only while
    // readable runs DNSServiceProcessResult.
    static void add(void* context, Reply reply) {
        static_cast<DnsSdOperation*>(context)->m_pending.push_back(std::move(reply));
    }
    // Only the first error is kept.
    static void fail(void* context, int error) {
        auto* self = static_cast<DnsSdOperation*>(context);
        if (!self->m_failure) self->m_failure = error;
    }

private:
    void readable() {
        if (!m_ref) return;
        // A handler may release the last outside reference, so this keeps the object alive until
        // readable returns.
        Ref<DnsSdOperation> hold(*this);
        int error = DNSServiceProcessResult(m_ref);
        // An error from the call itself counts as a failure unless a callback already recorded
        // one.
        if (error && !m_failure) m_failure = error;
        std::vector<Reply> batch;
        // The queue is emptied before any handler runs, so every reply is delivered at most once.
        batch.swap(m_pending);
        if (!batch.empty() && m_replies) {
            // A copy is needed because the handler may cancel the operation, which clears
            // m_replies and would otherwise destroy the function while it runs.
            auto replies = m_replies;
            replies(std::move(batch));
        }
        // If the replies handler cancelled the operation, m_ref is null and the failure is not
        // reported.
        if (m_failure && m_ref) {
            // The handler is taken out first because cancel clears it. The operation is then
            // cancelled before the handler runs, so it is already ended when the handler sees the
            // error.
            auto failed = std::move(m_failed);
            int failure = m_failure;
            cancel();
            if (failed) failed(failure);
        }
    }

    DNSServiceRef m_ref = nullptr;
    RefPtr<FdWatch> m_watch;
    DnsServiceBackend::Replies<Reply> m_replies;
    DnsServiceBackend::Failed m_failed;
    std::vector<Reply> m_pending;
    int m_failure = dnssd::kNoError;
};

// When the call fails, only the error is returned with a null operation, and the operation is
// dropped here; its destructor cancels it.
template <class Reply>
DnsServiceBackend::Started startOperation(Ref<DnsSdOperation<Reply>> operation, int error) {
    if (error != kDNSServiceErr_NoError) return {error, nullptr};
    operation->start();
    return {dnssd::kNoError, RefPtr<DnsServiceOperation>(operation.ptr())};
}

template <class Reply>
Ref<DnsSdOperation<Reply>> makeOperation(DnsServiceBackend::Replies<Reply> replies,
                                         DnsServiceBackend::Failed failed) {
    return adoptRef(new DnsSdOperation<Reply>(std::move(replies), std::move(failed)));
}

// Turns a null C string into an empty one, so reply fields are never built from null.
std::string text(const char* value) {
    return value ? value : "";
}

void browseReply(DNSServiceRef, DNSServiceFlags flags, uint32_t, DNSServiceErrorType error, const char* name,
                 const char* type, const char* domain, void* context) {
    using Op = DnsSdOperation<DnsServiceBrowseReply>;
    if (error != kDNSServiceErr_NoError) return Op::fail(context, error);
    // When the Add flag is missing, the service went away, and added is false.
    Op::add(context, {(flags & kDNSServiceFlagsAdd) != 0, text(name), text(type), text(domain)});
}

void domainReply(DNSServiceRef, DNSServiceFlags flags, uint32_t, DNSServiceErrorType error,
                 const char* domain, void* context) {
    using Op = DnsSdOperation<DnsServiceBrowseReply>;
    if (error != kDNSServiceErr_NoError) return Op::fail(context, error);
    // A domain reply fills name with the domain and leaves type empty.
    Op::add(context, {(flags & kDNSServiceFlagsAdd) != 0, text(domain), {}, text(domain)});
}

void resolveReply(DNSServiceRef, DNSServiceFlags, uint32_t, DNSServiceErrorType error, const char*,
                  const char* hostTarget, uint16_t port, uint16_t, const unsigned char*, void* context) {
    using Op = DnsSdOperation<DnsServiceResolveReply>;
    if (error != kDNSServiceErr_NoError) return Op::fail(context, error);
    // dns_sd gives the port in network byte order.
    Op::add(context, {text(hostTarget), ntohs(port)});
}

void addressReply(DNSServiceRef, DNSServiceFlags flags, uint32_t, DNSServiceErrorType error, const char*,
                  uint16_t type, uint16_t, uint16_t length, const void* data, uint32_t, void* context) {
    using Op = DnsSdOperation<std::string>;
    if (error != kDNSServiceErr_NoError) return Op::fail(context, error);
    // Ignores removals, records other than A, and any data that is not exactly four bytes long.
    if (!(flags & kDNSServiceFlagsAdd) || type != kDNSServiceType_A || length != 4) return;
    char dotted[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, data, dotted, sizeof dotted)) Op::add(context, std::string(dotted));
}

void registerReply(DNSServiceRef, DNSServiceFlags, DNSServiceErrorType error, const char* name,
                   const char* type, const char* domain, void* context) {
    using Op = DnsSdOperation<DnsServiceRegisterReply>;
    if (error != kDNSServiceErr_NoError) return Op::fail(context, error);
    Op::add(context, {text(name), text(type), text(domain)});
}

// An empty string becomes null, which lets dns_sd use its default name or domain.
const char* orNull(const std::string& value) {
    return value.empty() ? nullptr : value.c_str();
}

// Does nothing; it exists only for the probe, whose results are never processed.
void ignoreBrowseReply(DNSServiceRef, DNSServiceFlags, uint32_t, DNSServiceErrorType, const char*,
                       const char*, const char*, void*) {}

class DnsSdBackend final : public DnsServiceBackend {
public:
    Started browse(const std::string& type, const std::string& domain, Replies<DnsServiceBrowseReply> replies,
                   Failed failed) override {
        auto op = makeOperation(std::move(replies), std::move(failed));
        int error =
            DNSServiceBrowse(op->refSlot(), 0, 0, type.c_str(), orNull(domain), browseReply, op.ptr());
        return startOperation(std::move(op), error);
    }

    Started browseDomains(Replies<DnsServiceBrowseReply> replies, Failed failed) override {
        auto op = makeOperation(std::move(replies), std::move(failed));
        int error = DNSServiceEnumerateDomains(op->refSlot(), kDNSServiceFlagsBrowseDomains, 0, domainReply,
                                               op.ptr());
        return startOperation(std::move(op), error);
    }

    Started resolve(const std::string& name, const std::string& type, const std::string& domain,
                    Replies<DnsServiceResolveReply> replies, Failed failed) override {
        auto op = makeOperation(std::move(replies), std::move(failed));
        int error = DNSServiceResolve(op->refSlot(), 0, 0, name.c_str(), type.c_str(), domain.c_str(),
                                      resolveReply, op.ptr());
        return startOperation(std::move(op), error);
    }

    Started queryIpv4(const std::string& host, Replies<std::string> replies, Failed failed) override {
        // Asks for A records in class IN only, so only IPv4 addresses are returned.
        auto op = makeOperation(std::move(replies), std::move(failed));
        int error = DNSServiceQueryRecord(op->refSlot(), 0, 0, host.c_str(), kDNSServiceType_A,
                                          kDNSServiceClass_IN, addressReply, op.ptr());
        return startOperation(std::move(op), error);
    }

    Started registerService(const std::string& name, const std::string& type, const std::string& domain,
                            uint16_t port, Replies<DnsServiceRegisterReply> replies, Failed failed) override {
        auto op = makeOperation(std::move(replies), std::move(failed));
        // Registers on every interface, with no TXT record; the port is converted to network byte
        // order.
        int error = DNSServiceRegister(op->refSlot(), 0, 0, orNull(name), type.c_str(), orNull(domain),
                                       nullptr, htons(port), 0, nullptr, registerReply, op.ptr());
        return startOperation(std::move(op), error);
    }

    bool daemonAnswers() override {
        // Every request opens its own connection to the daemon; a browse that starts is one.
        DNSServiceRef probe = nullptr;
        // The probe is freed at once without being processed; only whether the call succeeded
        // matters.
        int error = DNSServiceBrowse(&probe, 0, 0, "_zyrax-probe._tcp", nullptr, ignoreBrowseReply, nullptr);
        if (error != kDNSServiceErr_NoError) return false;
        DNSServiceRefDeallocate(probe);
        return true;
    }
};

// Guards g_backend for shared and setShared, which may be called from any thread.
std::mutex g_backendMutex;
std::shared_ptr<DnsServiceBackend> g_backend;

} // namespace

// Returns a copy of the pointer, so a later setShared cannot destroy a backend that a caller still
// holds.
std::shared_ptr<DnsServiceBackend> DnsServiceBackend::shared() {
    std::lock_guard guard(g_backendMutex);
    if (!g_backend) g_backend = std::make_shared<DnsSdBackend>();
    return g_backend;
}

void DnsServiceBackend::setShared(std::shared_ptr<DnsServiceBackend> backend) {
    std::lock_guard guard(g_backendMutex);
    // After a null is installed, the next shared call makes a new dns_sd backend.
    g_backend = std::move(backend);
}

void DnsServiceBackend::prepareEnvironment() {
    // Avahi's compatibility layer otherwise warns on standard error at the first request.
    setenv("AVAHI_COMPAT_NOWARN", "1", 1);
}

} // namespace zy::net
