/*
 * Wraps a browse through the shared DnsServiceBackend, for services or for domains, and turns its
 * batched replies into delegate callbacks. start() registers callbacks that hold the browser
 * weakly and records the running operation; only one runs at a time. deliver() counts answers per
 * name, type and domain, so the delegate hears only the first add and the last removal. failed()
 * and stop() clear the operation before calling the delegate. The delegate is held weakly and
 * pinned by a strong reference around each use.
 */
#include "platform/net/ServiceBrowser.h"

#include "platform/base/Log.h"

namespace zy::net {

namespace {

constexpr const char* kLocalDomain = "local.";

bool isLocalDomain(const std::string& domain) {
    // Both spellings, with and without the trailing dot.
    return domain == "local." || domain == "local";
}

} // namespace

ServiceBrowser::~ServiceBrowser() {
    // Cancels without telling the delegate, so destruction sends no browserDidStopSearch.
    if (m_operation) m_operation->cancel();
}

void ServiceBrowser::setDelegate(Object* delegate) {
    m_delegate = WeakPtr<Object>(delegate);
}

// `hold` keeps the delegate alive while the caller uses the pointer. The result is null when the
// delegate is gone or is no ServiceBrowserDelegate.
ServiceBrowserDelegate* ServiceBrowser::delegate(RefPtr<Object>& hold) const {
    hold = m_delegate.lock();
    return dynamic_cast<ServiceBrowserDelegate*>(hold.get());
}

void ServiceBrowser::searchForServices(const std::string& type, const std::string& domain) {
    start(false, type, domain);
}

void ServiceBrowser::searchForBrowsableDomains() {
    start(true, {}, {});
}

void ServiceBrowser::start(bool domains, const std::string& type, const std::string& domain) {
    // Keeps the browser alive through delegate callbacks that may drop its last outside reference.
    Ref<ServiceBrowser> hold(*this);
    RefPtr<Object> owner;
    // A second search while one runs is refused with kNetServicesActivityInProgress, and the
    // running one carries on.
    if (m_operation) {
        if (auto* d = delegate(owner)) d->browserDidNotSearch(*this, kNetServicesActivityInProgress);
        return;
    }
    std::shared_ptr<DnsServiceBackend> backend = DnsServiceBackend::shared();
    WeakPtr<ServiceBrowser> weak(this);
    // Replies arriving after the browser is released find no browser and are dropped.
    auto replies = [weak](std::vector<DnsServiceBrowseReply> batch) {
        if (RefPtr<ServiceBrowser> self = weak.lock()) self->deliver(std::move(batch));
    };
    auto failed = [weak](int error) {
        if (RefPtr<ServiceBrowser> self = weak.lock()) self->failed(error);
    };
    auto started =
        domains ? backend->browseDomains(replies, failed) : backend->browse(type, domain, replies, failed);
    if (started.error != dnssd::kNoError) {
        if (started.error == dnssd::kUnknown && !backend->daemonAnswers()) log(kNoDaemonMessage);
        if (auto* d = delegate(owner)) d->browserDidNotSearch(*this, netServiceErrorFor(started.error));
        return;
    }
    m_operation = started.operation;
    m_domains = domains;
    // Counts from any earlier search start over.
    m_seen.clear();
    ServiceBrowserDelegate* d = delegate(owner);
    // Without a delegate the search still runs; only the announcements are skipped.
    if (!d) return;
    d->browserWillSearch(*this);
    // The local domain is always browsable, and named first.
    if (domains && m_operation) d->browserDidFindDomain(*this, kLocalDomain, false);
}

void ServiceBrowser::deliver(std::vector<DnsServiceBrowseReply> batch) {
    Ref<ServiceBrowser> hold(*this);
    // The daemon answers once per interface and protocol; a service is found when the first
    // of those comes and removed when the last goes.
    std::vector<DnsServiceBrowseReply> reports;
    for (DnsServiceBrowseReply& reply : batch) {
        // The local domain was already announced by start, so the daemon's own answers for it are
        // dropped.
        if (m_domains && isLocalDomain(reply.name)) continue;
        int& seen = m_seen[reply.name + '\n' + reply.type + '\n' + reply.domain];
        // Two interfaces report "Printer": the first add goes 0→1 and is reported, the second goes
        // 1→2 and is not. The removals go 2→1 (silent), then 1→0 (reported). A removal at 0 is
        // ignored.
        if (reply.added ? seen++ == 0 : seen > 0 && --seen == 0) reports.push_back(std::move(reply));
    }
    // Drops zero counts, including entries that operator[] created for unmatched removals.
    std::erase_if(m_seen, [](const auto& entry) { return entry.second == 0; });
    // Stops if a delegate callback ends the search mid-batch. The delegate is fetched again each
    // turn, since a callback may release it.
    for (size_t i = 0; i < reports.size() && m_operation; ++i) {
        RefPtr<Object> owner;
        ServiceBrowserDelegate* d = delegate(owner);
        if (!d) return;
        const DnsServiceBrowseReply& reply = reports[i];
        // Three reports give true, true, false.
        bool moreComing = i + 1 < reports.size();
        if (m_domains) {
            if (reply.added)
                d->browserDidFindDomain(*this, reply.name, moreComing);
            else
                d->browserDidRemoveDomain(*this, reply.name, moreComing);
            continue;
        }
        // A new NetService for each report; nothing ties a removal's object to its find.
        Ref<NetService> service = NetService::create(reply.domain, reply.type, reply.name);
        if (reply.added)
            d->browserDidFindService(*this, service.get(), moreComing);
        else
            d->browserDidRemoveService(*this, service.get(), moreComing);
    }
}

void ServiceBrowser::failed(int dnssdError) {
    Ref<ServiceBrowser> hold(*this);
    // Cleared before the delegate hears, so searching() is false and a new search may start from
    // inside the callbacks.
    m_operation = nullptr;
    if (dnssdError == dnssd::kUnknown && !DnsServiceBackend::shared()->daemonAnswers()) log(kNoDaemonMessage);
    RefPtr<Object> owner;
    ServiceBrowserDelegate* d = delegate(owner);
    if (!d) return;
    d->browserDidNotSearch(*this, netServiceErrorFor(dnssdError));
    d->browserDidStopSearch(*this);
}

void ServiceBrowser::stop() {
    Ref<ServiceBrowser> hold(*this);
    // Stopping when not searching tells the delegate nothing.
    if (!m_operation) return;
    m_operation->cancel();
    m_operation = nullptr;
    RefPtr<Object> owner;
    if (auto* d = delegate(owner)) d->browserDidStopSearch(*this);
}

} // namespace zy::net
