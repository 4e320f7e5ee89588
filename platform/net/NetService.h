#pragma once

#include "platform/base/Object.h"
#include "platform/base/WeakPtr.h"
#include "platform/foundation/Clock.h"
#include "platform/net/DnsServiceBackend.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zy {
class Timer;
}

namespace zy::net {

class NetService;

// What a network service tells its delegate, on the main thread.
class NetServiceDelegate {
public:
    virtual ~NetServiceDelegate() = default;
    virtual void netServiceDidResolveAddress(NetService& service) = 0;
    virtual void netServiceDidNotResolve(NetService& service, int error) = 0;
    virtual void netServiceDidPublish(NetService& service) = 0;
    virtual void netServiceDidNotPublish(NetService& service, int error) = 0;
    virtual void netServiceDidStop(NetService& service) = 0;
};

// One DNS-SD service: found by a browser and resolved to a host, port and IPv4 addresses, or
// made to be published. Resolving, publishing and stopping run on the main thread; the
// values may be read from any thread.
class NetService final : public Object {
public:
    // How long a publication may wait for the daemon before it fails with a time-out.
    static constexpr Duration kPublishTimeout = std::chrono::seconds(10);

    // A service to resolve.
    static Ref<NetService> create(std::string domain, std::string type, std::string name);
    // A service to publish on the port.
    static Ref<NetService> create(std::string domain, std::string type, std::string name, int port);

    std::string name() const;
    std::string type() const;
    std::string domain() const;
    // Known once resolved; the port also for a service made to be published.
    std::string hostName() const;
    int port() const;
    std::vector<std::string> ipv4Addresses() const;

    // The delegate is held weakly and must be a NetServiceDelegate.
    void setDelegate(Object* delegate);

    // Main thread. Asks the daemon again when it gives up before the time-out ends.
    void resolveWithTimeout(Duration timeout);
    void publish();
    // Ends a resolution or a publication; the delegate hears did-stop when one ran.
    void stop();

    ~NetService() override;

private:
    NetService(std::string domain, std::string type, std::string name, int port);

    NetServiceDelegate* delegate(RefPtr<Object>& hold) const;
    DnsServiceBackend& backend();
    // The error for a call that failed: a daemon that does not answer is logged.
    int failureFor(int dnssdError);
    void askResolve();
    void askAddress(const std::string& host);
    void resolveFailed(int dnssdError);
    void finishResolve(int error);
    void published(const DnsServiceRegisterReply& reply);
    void publishFailed(int dnssdError);
    void endOperations();

    mutable std::mutex m_mutex; // guards the values below
    std::string m_domain;
    std::string m_type;
    std::string m_name;
    std::string m_hostName;
    int m_port = -1;
    std::vector<std::string> m_addresses;

    // Main thread only.
    WeakPtr<Object> m_delegate;
    std::shared_ptr<DnsServiceBackend> m_backend;
    RefPtr<DnsServiceOperation> m_operation;
    RefPtr<Timer> m_deadline;
    RefPtr<Timer> m_retry;
    TimePoint m_resolveEnd{};
    bool m_resolving = false;
    bool m_publishing = false;
    bool m_published = false;
};

} // namespace zy::net
