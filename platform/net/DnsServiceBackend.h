#pragma once

#include "platform/base/Object.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zy::net {

// The platform's network-service error codes; scripts see them by name.
enum NetServiceError : int {
    kNetServicesUnknownError = -72000,
    kNetServicesCollisionError = -72001,
    kNetServicesNotFoundError = -72002,
    kNetServicesActivityInProgress = -72003,
    kNetServicesBadArgumentError = -72004,
    kNetServicesCancelledError = -72005,
    kNetServicesInvalidError = -72006,
    kNetServicesTimeoutError = -72007,
};

// The dns_sd error codes that the mapping tells apart.
namespace dnssd {
inline constexpr int kNoError = 0;
inline constexpr int kUnknown = -65537;
inline constexpr int kNoSuchName = -65538;
inline constexpr int kBadParam = -65540;
inline constexpr int kUnsupported = -65544;
inline constexpr int kNameConflict = -65548;
inline constexpr int kInvalid = -65549;
} // namespace dnssd

// A dns_sd error code as the platform's network-service code.
int netServiceErrorFor(int dnssdError);

// What is logged when a call finds no discovery daemon, or a running one goes.
inline constexpr const char* kNoDaemonMessage = "[ERROR] Bonjour: no mDNS daemon (avahi-daemon) answers";

// One running request to the discovery daemon. Cancelling it (or its last release) ends it:
// nothing is reported afterwards. Main thread only.
class DnsServiceOperation : public Object {
public:
    virtual void cancel() = 0;
};

struct DnsServiceBrowseReply {
    bool added = true;
    std::string name; // the domain itself for a domain search
    std::string type;
    std::string domain;
};

struct DnsServiceResolveReply {
    std::string hostTarget;
    uint16_t port = 0;
};

struct DnsServiceRegisterReply {
    std::string name;
    std::string type;
    std::string domain;
};

// The requests the discovery layer makes, behind a seam so that tests can answer them. Every
// call is made on the main thread and answers at once: on kNoError with the operation, whose
// replies and failure come later on the main thread; a failure ends the operation.
class DnsServiceBackend {
public:
    template <class Reply> using Replies = std::function<void(std::vector<Reply>)>;
    using Failed = std::function<void(int dnssdError)>;
    struct Started {
        int error = dnssd::kNoError;
        RefPtr<DnsServiceOperation> operation;
    };

    virtual ~DnsServiceBackend() = default;

    // Replies that the daemon handed over together come as one batch.
    virtual Started browse(const std::string& type, const std::string& domain,
                           Replies<DnsServiceBrowseReply> replies, Failed failed) = 0;
    virtual Started browseDomains(Replies<DnsServiceBrowseReply> replies, Failed failed) = 0;
    virtual Started resolve(const std::string& name, const std::string& type, const std::string& domain,
                            Replies<DnsServiceResolveReply> replies, Failed failed) = 0;
    // The host's IPv4 addresses (A records), dotted.
    virtual Started queryIpv4(const std::string& host, Replies<std::string> replies, Failed failed) = 0;
    virtual Started registerService(const std::string& name, const std::string& type,
                                    const std::string& domain, uint16_t port,
                                    Replies<DnsServiceRegisterReply> replies, Failed failed) = 0;
    // Whether a discovery daemon answers now.
    virtual bool daemonAnswers() = 0;

    // The process's backend: dns_sd over the system's daemon unless a test installed another.
    static std::shared_ptr<DnsServiceBackend> shared();
    // Null puts the dns_sd backend back.
    static void setShared(std::shared_ptr<DnsServiceBackend> backend);
    // Quiets the compatibility library's warnings; call at start-up, before threads start.
    static void prepareEnvironment();
};

} // namespace zy::net
