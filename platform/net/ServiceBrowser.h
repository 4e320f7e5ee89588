#pragma once

#include "platform/base/Object.h"
#include "platform/base/WeakPtr.h"
#include "platform/net/DnsServiceBackend.h"
#include "platform/net/NetService.h"

#include <map>
#include <memory>
#include <string>

namespace zy::net {

class ServiceBrowser;

// What a service browser tells its delegate, on the main thread. A batch of finds or removals
// says "more coming" on all but its last.
class ServiceBrowserDelegate {
public:
    virtual ~ServiceBrowserDelegate() = default;
    virtual void browserWillSearch(ServiceBrowser& browser) = 0;
    virtual void browserDidStopSearch(ServiceBrowser& browser) = 0;
    virtual void browserDidNotSearch(ServiceBrowser& browser, int error) = 0;
    virtual void browserDidFindService(ServiceBrowser&, NetService&, bool /*moreComing*/) {}
    virtual void browserDidRemoveService(ServiceBrowser&, NetService&, bool /*moreComing*/) {}
    virtual void browserDidFindDomain(ServiceBrowser&, const std::string& /*domain*/, bool /*moreComing*/) {}
    virtual void browserDidRemoveDomain(ServiceBrowser&, const std::string& /*domain*/, bool /*moreComing*/) {
    }
};

// Looks for services of one type in one domain, or for browsable domains. Main thread only.
// "Will search" comes as soon as the daemon took the request, "did stop" when the request is
// let go (by stop, or when the daemon went away); the domain search names "local." first.
class ServiceBrowser final : public Object {
public:
    static Ref<ServiceBrowser> create() { return adoptRef(new ServiceBrowser); }
    ~ServiceBrowser() override;

    // The delegate is held weakly and must be a ServiceBrowserDelegate.
    void setDelegate(Object* delegate);

    void searchForServices(const std::string& type, const std::string& domain);
    void searchForBrowsableDomains();
    void stop();
    bool searching() const { return m_operation != nullptr; }

private:
    ServiceBrowser() = default;
    ServiceBrowserDelegate* delegate(RefPtr<Object>& hold) const;
    void start(bool domains, const std::string& type, const std::string& domain);
    void deliver(std::vector<DnsServiceBrowseReply> batch);
    void failed(int dnssdError);

    WeakPtr<Object> m_delegate;
    RefPtr<DnsServiceOperation> m_operation;
    bool m_domains = false;
    std::map<std::string, int> m_seen; // how many answers name each service or domain now
};

} // namespace zy::net
