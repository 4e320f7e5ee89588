#pragma once

#include "Classes/runtime/ZyProxy.h"
#include "platform/net/NetService.h"
#include "platform/net/ServiceBrowser.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zy {

class ZyNetworkTCPSocketProxy;

// One Bonjour service: found by a browser, which `resolve` turns into a TCP socket to it, or
// made by the script (Network.createBonjourService), which `publish` announces for a
// listening socket and which can search for browsable domains ("updatedDomains"). Every call
// blocks the script thread until the main thread answers, within a deadline.
class ZyNetworkBonjourServiceProxy : public ZyProxy,
                                     public net::NetServiceDelegate,
                                     public net::ServiceBrowserDelegate {
    ZY_OBJECT(ZyNetworkBonjourServiceProxy, ZyProxy)
public:
    ZyNetworkBonjourServiceProxy() = default;

    // The proxy of a service a browser found, in the browser's context.
    static Ref<ZyNetworkBonjourServiceProxy> createFound(ZyEvaluator* context, net::NetService& service);
    // The error names of the platform's network-service codes; "" for any other code.
    static std::string stringForErrorCode(int code);

    void configure() override;
    void destroy() override;
    bool isEqual(const Object& other) const override;

    // Script members.
    Value name() const;
    Value type() const;
    Value domain() const;
    bool local() const { return m_local; }
    Value socket() const;
    void resolve(const Value& args);
    void publish(const Value& args);
    void stop(const Value& args);
    void searchDomains(const Value& args);
    void stopDomainSearch(const Value& args);
    Value isSearching(const Value& args);

    // Whether it stands for that found service.
    bool sameService(const std::string& name, const std::string& type, const std::string& domain) const;

    // net::NetServiceDelegate, main thread.
    void netServiceDidResolveAddress(net::NetService& service) override;
    void netServiceDidNotResolve(net::NetService& service, int error) override;
    void netServiceDidPublish(net::NetService& service) override;
    void netServiceDidNotPublish(net::NetService& service, int error) override;
    void netServiceDidStop(net::NetService& service) override;

    // net::ServiceBrowserDelegate of the domain browser, main thread.
    void browserWillSearch(net::ServiceBrowser& browser) override;
    void browserDidStopSearch(net::ServiceBrowser& browser) override;
    void browserDidNotSearch(net::ServiceBrowser& browser, int error) override;
    void browserDidFindDomain(net::ServiceBrowser& browser, const std::string& domain,
                              bool moreComing) override;
    void browserDidRemoveDomain(net::ServiceBrowser& browser, const std::string& domain,
                                bool moreComing) override;

private:
    RefPtr<net::NetService> currentService() const;
    bool isCurrent(const net::NetService& service) const;
    void fireUpdatedDomains();

    bool m_local = true; // fixed before configure

    mutable std::mutex m_mutex; // the connect condition's lock; guards the fields below
    std::condition_variable m_connectCondition;
    RefPtr<net::NetService> m_service; // used on the main thread only
    RefPtr<ZyNetworkTCPSocketProxy> m_socket;
    bool m_published = false;
    std::optional<std::string> m_error;

    mutable std::mutex m_searchMutex; // the search condition's lock; guards the fields below
    std::condition_variable m_searchCondition;
    bool m_searching = false;
    std::optional<std::string> m_searchError;

    // Main thread only; only a service made by the script has them.
    RefPtr<net::ServiceBrowser> m_domainBrowser;
    std::vector<std::string> m_domains;
};

} // namespace zy
