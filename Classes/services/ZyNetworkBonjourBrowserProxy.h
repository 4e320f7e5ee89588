#pragma once

#include "Classes/runtime/ZyProxy.h"
#include "platform/net/ServiceBrowser.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zy {

class ZyNetworkBonjourServiceProxy;

// The script's Bonjour browser (Network.createBonjourBrowser): looks for services of one type
// in one domain and fires "updatedServices" with the whole list after each batch of finds or
// removals. `search` and `stopSearch` block the script thread until the main thread answers.
class ZyNetworkBonjourBrowserProxy : public ZyProxy, public net::ServiceBrowserDelegate {
    ZY_OBJECT(ZyNetworkBonjourBrowserProxy, ZyProxy)
public:
    ZyNetworkBonjourBrowserProxy() = default;

    void configure() override;
    void destroy() override;

    // Script members.
    Value serviceType() const;
    void setServiceType(const Value& value);
    Value domain() const;
    void setDomain(const Value& value);
    bool searching() const;
    void search(const Value& args);
    void stopSearch(const Value& args);
    std::string description() const override;

    // net::ServiceBrowserDelegate, main thread.
    void browserWillSearch(net::ServiceBrowser& browser) override;
    void browserDidStopSearch(net::ServiceBrowser& browser) override;
    void browserDidNotSearch(net::ServiceBrowser& browser, int error) override;
    void browserDidFindService(net::ServiceBrowser& browser, net::NetService& service,
                               bool moreComing) override;
    void browserDidRemoveService(net::ServiceBrowser& browser, net::NetService& service,
                                 bool moreComing) override;

private:
    void fireUpdatedServices();

    mutable std::mutex m_mutex; // the search condition's lock; guards the fields below
    std::condition_variable m_searchCondition;
    std::optional<std::string> m_serviceType;
    std::string m_domain = "local.";
    bool m_searching = false;
    std::optional<std::string> m_error;

    // Main thread only.
    RefPtr<net::ServiceBrowser> m_browser;
    std::vector<Ref<ZyNetworkBonjourServiceProxy>> m_services;
};

} // namespace zy
