/*
 * Wraps one Bonjour service for the script, either found by a browser (not local) or made by the
 * script, which publishes it with a TCP socket and may look for browsable domains. Script-thread
 * calls post the platform work to the main thread and block. resolve, publish and stop wait on
 * m_connectCondition under m_mutex for m_socket, m_published or m_error. searchDomains and
 * stopDomainSearch wait on m_searchCondition under m_searchMutex for m_searching or m_searchError.
 * Because publish replaces m_service, every service callback first checks isCurrent and ignores a
 * replaced service.
 */
#include "Classes/services/ZyNetworkBonjourServiceProxy.h"

#include "Classes/runtime/ClassKinds.h"
#include "Classes/runtime/ZyUtils.h"
#include "Classes/script/ScriptError.h"
#include "Classes/services/BonjourWait.h"
#include "Classes/services/ZyNetworkTCPSocketProxy.h"
#include "Classes/support/ValueReading.h"
#include "platform/base/ClassRegistry.h"
#include "platform/foundation/RunLoop.h"

#include <algorithm>
#include <cmath>

namespace zy {

// name, type and domain read the current platform service and are null when there is none.
ZY_REGISTER_CLASS(ZyNetworkBonjourServiceProxy, [](ClassBuilder<ZyNetworkBonjourServiceProxy>& c) {
    using P = ZyNetworkBonjourServiceProxy;
    c.kind(KindProxy)
        .defaultFactory()
        .property("name", &P::name)
        .property("type", &P::type)
        .property("domain", &P::domain)
        .property("local", &P::local)
        .property("socket", &P::socket)
        .method("resolve:", &P::resolve)
        .method("publish:", &P::publish)
        .method("stop:", &P::stop)
        .method("searchDomains:", &P::searchDomains)
        .method("stopDomainSearch:", &P::stopDomainSearch)
        .method("isSearching:", &P::isSearching);
})

namespace {

// Resolve's time-out in seconds when the script gives none, and also when it gives NaN.
constexpr double kDefaultResolveTimeout = 120.0;
// Past a day a time-out is no deadline at all, and the clock's arithmetic would overflow.
constexpr double kLongestResolveTimeout = 86400.0;

// Stops and lets go of the platform objects on the main thread, without waiting.
void stopOnMain(RefPtr<net::NetService> service, RefPtr<net::ServiceBrowser> browser = nullptr) {
    // With nothing to stop, no closure is posted.
    if (!service && !browser) return;
    RunLoop::main().runOrPost([service, browser] {
        if (service) {
            // The delegate is cleared first, so callbacks caused by stopping reach no proxy.
            service->setDelegate(nullptr);
            service->stop();
        }
        if (browser) {
            browser->setDelegate(nullptr);
            browser->stop();
        }
    });
}

} // namespace

// Maps platform codes to the names scripts see; any other code gives an empty text, which still
// counts as an error wherever it is stored.
std::string ZyNetworkBonjourServiceProxy::stringForErrorCode(int code) {
    switch (code) {
    case net::kNetServicesUnknownError:
        return "UnknownError";
    case net::kNetServicesCollisionError:
        return "NameCollisionError";
    case net::kNetServicesNotFoundError:
        return "NotFoundError";
    case net::kNetServicesActivityInProgress:
        return "InProgress";
    case net::kNetServicesBadArgumentError:
        return "BadArgumentError";
    case net::kNetServicesCancelledError:
        return "Cancelled";
    case net::kNetServicesInvalidError:
        return "InvalidError";
    case net::kNetServicesTimeoutError:
        return "TimeoutError";
    default:
        return "";
    }
}

Ref<ZyNetworkBonjourServiceProxy> ZyNetworkBonjourServiceProxy::createFound(ZyEvaluator* context,
                                                                            net::NetService& service) {
    // m_local is set before the proxy is initialised, because configure makes the domain browser
    // only for local services.
    Ref<ZyNetworkBonjourServiceProxy> proxy = adoptRef(new ZyNetworkBonjourServiceProxy);
    proxy->m_local = false;
    proxy->m_service = RefPtr<net::NetService>(&service);
    proxy->initWithPageContext(context);
    // From here on, the found service's resolve callbacks come to this proxy.
    service.setDelegate(proxy.ptr());
    return proxy;
}

void ZyNetworkBonjourServiceProxy::configure() {
    ZyProxy::configure();
    if (!m_local) return;
    // Only a service made by the script searches for domains; the browser is used on the
    // main thread only and holds this proxy weakly.
    m_domainBrowser = net::ServiceBrowser::create();
    m_domainBrowser->setDelegate(this);
}

void ZyNetworkBonjourServiceProxy::destroy() {
    RefPtr<ZyNetworkTCPSocketProxy> socket;
    RefPtr<net::NetService> service;
    {
        std::lock_guard guard(m_mutex);
        // Copied under the lock and used outside it, so neither the close nor the post runs while
        // m_mutex is held.
        socket = m_socket;
        service = m_service;
    }
    // Never waited for: this may run on the main thread, or in a last release.
    stopOnMain(service, m_domainBrowser);
    if (socket && socket->valid()) {
        try {
            socket->close(Value());
        } catch (const NativeException&) {
            // It closed meanwhile.
        }
    }
    ZyProxy::destroy();
}

bool ZyNetworkBonjourServiceProxy::isEqual(const Object& other) const {
    auto* proxy = dynamic_cast<const ZyNetworkBonjourServiceProxy*>(&other);
    if (!proxy) return false;
    if (proxy == this) return true;
    // Two proxies are equal when name, type and domain agree, even if they wrap different platform
    // objects.
    return name().equals(proxy->name()) && type().equals(proxy->type()) && domain().equals(proxy->domain());
}

bool ZyNetworkBonjourServiceProxy::sameService(const std::string& name, const std::string& type,
                                               const std::string& domain) const {
    // False when there is no platform service yet, for example a script-made service that was
    // never published.
    RefPtr<net::NetService> service = currentService();
    return service && service->name() == name && service->type() == type && service->domain() == domain;
}

RefPtr<net::NetService> ZyNetworkBonjourServiceProxy::currentService() const {
    std::lock_guard guard(m_mutex);
    return m_service;
}

bool ZyNetworkBonjourServiceProxy::isCurrent(const net::NetService& service) const {
    std::lock_guard guard(m_mutex);
    // Compared by address, so a service replaced by publish no longer counts and its late
    // callbacks are dropped.
    return m_service.get() == &service;
}

Value ZyNetworkBonjourServiceProxy::name() const {
    RefPtr<net::NetService> service = currentService();
    return service ? Value(service->name()) : Value::null();
}

Value ZyNetworkBonjourServiceProxy::type() const {
    RefPtr<net::NetService> service = currentService();
    return service ? Value(service->type()) : Value::null();
}

Value ZyNetworkBonjourServiceProxy::domain() const {
    RefPtr<net::NetService> service = currentService();
    return service ? Value(service->domain()) : Value::null();
}

Value ZyNetworkBonjourServiceProxy::socket() const {
    std::lock_guard guard(m_mutex);
    // Set by a successful resolve, or by publish to the socket it advertises.
    return m_socket ? Value(RefPtr<Object>(m_socket)) : Value::null();
}

void ZyNetworkBonjourServiceProxy::resolve(const Value& args) {
    RefPtr<net::NetService> service;
    bool published, resolved;
    {
        std::lock_guard guard(m_mutex);
        published = m_published;
        resolved = m_socket != nullptr;
        service = m_service;
    }
    // Published services are refused first, then ones already resolved, before any argument is
    // read.
    if (published)
        return throwException("Attempt to resolve published Bonjour service", {}, ZY_ERROR_LOCATION);
    if (resolved) return throwException("Attempt to re-resolve service", {}, ZY_ERROR_LOCATION);
    double timeout = kDefaultResolveTimeout;
    const Value& given = argumentAt(args, 0);
    // Nil, null and undefined all keep the 120-second default.
    if (!given.isNil() && !given.isNull() && !given.isUndefined()) {
        // Numbers of type 'c' are refused like non-numbers.
        if (!given.isNumber() || given.numberType() == 'c')
            return throwException(kInvalidTypeReason, typeDetail("Number", given.typeName()),
                                  ZY_ERROR_LOCATION);
        timeout = given.toDouble();
        if (std::isnan(timeout)) timeout = kDefaultResolveTimeout;
        // Clamped to 0 through 86400 seconds: -5 becomes 0 and 1e9 becomes 86400; NaN has already
        // become 120.
        timeout = std::clamp(timeout, 0.0, kLongestResolveTimeout);
    }
    {
        std::lock_guard guard(m_mutex);
        m_error.reset();
        // A script-made service that was never published names nothing to look up.
        if (!service) m_error = stringForErrorCode(net::kNetServicesInvalidError);
    }
    if (service) {
        Ref<ZyNetworkBonjourServiceProxy> self(*this);
        // The script thread waits one second past the platform's own time-out, so the platform can
        // report its time-out before this wait gives up.
        BonjourWaitEnd end = runOnMainAndWait(
            *this, m_mutex, m_connectCondition, durationFromSeconds(timeout) + std::chrono::seconds(1),
            [self, service, timeout] {
                service->setDelegate(self.ptr());
                service->resolveWithTimeout(durationFromSeconds(timeout));
            },
            [this](bool) { return m_socket || m_error; });
        // When the wait gives up, the error is recorded and the platform resolve is stopped.
        if (end != BonjourWaitEnd::Done) {
            {
                std::lock_guard guard(m_mutex);
                m_error = bonjourWaitError(end);
            }
            // Nothing may resolve behind the script's back now.
            Ref<net::NetService> stopped(*service);
            // Posted, not waited for; the reference keeps the service alive until the stop runs.
            RunLoop::main().post([stopped] { stopped->stop(); });
        }
    }
    std::optional<std::string> error;
    {
        std::lock_guard guard(m_mutex);
        // A socket that has arrived wins over any error, including one set when the wait gave up
        // just before the callback came.
        if (!m_socket) error = m_error;
    }
    if (error) throwException("Did not resolve: " + *error, {}, ZY_ERROR_LOCATION);
}

void ZyNetworkBonjourServiceProxy::publish(const Value& args) {
    const Value& given = argumentAt(args, 0);
    // Null when the argument is not a TCP socket proxy; `none` tells that case apart from a
    // missing argument.
    RefPtr<ZyNetworkTCPSocketProxy> socket(given.objectAs<ZyNetworkTCPSocketProxy>());
    bool none = given.isNil() || given.isNull() || given.isUndefined();
    // Every check comes before anything changes: a refused publish leaves a live service be.
    if (!socket && !none)
        return throwException(kInvalidTypeReason,
                              typeDetail(ZyNetworkTCPSocketProxy::staticClassInfo().name(), given.typeName()),
                              ZY_ERROR_LOCATION);
    // A found service, which is not local, can never publish.
    if (!m_local)
        return throwException("Attempt to republish discovered Bonjour service", {}, ZY_ERROR_LOCATION);
    bool published;
    {
        std::lock_guard guard(m_mutex);
        published = m_published;
    }
    if (published) return throwException("Attempt to republish service", {}, ZY_ERROR_LOCATION);
    // Reached only when no argument was given, because a wrong type has already raised.
    if (!socket)
        return throwException("Attempt to publish service with no associated socket", {}, ZY_ERROR_LOCATION);

    // Name, type and domain come from properties the script set on this proxy; name and type
    // default to empty text, domain to "local.".
    std::string name = ZyUtils::stringValue(valueForUndefinedKey("name")).value_or("");
    std::string type = ZyUtils::stringValue(valueForUndefinedKey("type")).value_or("");
    std::string domain = ZyUtils::stringValue(valueForUndefinedKey("domain")).value_or("local.");
    // The service is advertised on the socket's port.
    Ref<net::NetService> service = net::NetService::create(domain, type, name, socket->port());
    RefPtr<net::NetService> old;
    {
        std::lock_guard guard(m_mutex);
        // Swapped under the lock, so callbacks from the old service fail isCurrent from now on.
        old = std::move(m_service);
        m_service = service.ptr();
        m_socket = socket;
        m_error.reset();
    }
    stopOnMain(old);

    Ref<ZyNetworkBonjourServiceProxy> self(*this);
    BonjourWaitEnd end = runOnMainAndWait(
        *this, m_mutex, m_connectCondition, kBonjourWaitLimit,
        [self, service] {
            service->setDelegate(self.ptr());
            service->publish();
        },
        [this](bool) { return m_published || m_error; });
    std::optional<std::string> error;
    {
        std::lock_guard guard(m_mutex);
        if (end != BonjourWaitEnd::Done) m_error = bonjourWaitError(end);
        error = m_error;
    }
    // After a wait that gave up, the half-started publish is stopped on the main thread, without
    // waiting.
    if (end != BonjourWaitEnd::Done) RunLoop::main().post([service] { service->stop(); });
    if (error) throwException("Failed to publish: " + *error, {}, ZY_ERROR_LOCATION);
}

void ZyNetworkBonjourServiceProxy::stop(const Value&) {
    RefPtr<net::NetService> service = currentService();
    // With nothing published or found, there is nothing to stop.
    if (!service) return;
    // The platform reports did-stop within the call; a wait that ends early changes nothing.
    runOnMainAndWait(
        *this, m_mutex, m_connectCondition, kBonjourWaitLimit, [service] { service->stop(); },
        [this](bool returned) { return returned && !m_published; });
}

void ZyNetworkBonjourServiceProxy::searchDomains(const Value&) {
    // Found services have no domain browser, so both domain calls do nothing for them.
    if (!m_domainBrowser) return;
    {
        std::lock_guard guard(m_searchMutex);
        // Cleared so an earlier search's error does not end this wait at once.
        m_searchError.reset();
    }
    RefPtr<net::ServiceBrowser> browser = m_domainBrowser;
    BonjourWaitEnd end = runOnMainAndWait(
        *this, m_searchMutex, m_searchCondition, kBonjourWaitLimit,
        [browser] { browser->searchForBrowsableDomains(); },
        [this](bool returned) { return returned && (m_searching || m_searchError); });
    std::optional<std::string> error;
    {
        std::lock_guard guard(m_searchMutex);
        // A wait that gave up becomes the error text raised below.
        if (end != BonjourWaitEnd::Done) m_searchError = bonjourWaitError(end);
        error = m_searchError;
    }
    if (error) throwException("Failed to search: " + *error, {}, ZY_ERROR_LOCATION);
}

void ZyNetworkBonjourServiceProxy::stopDomainSearch(const Value&) {
    if (!m_domainBrowser) return;
    RefPtr<net::ServiceBrowser> browser = m_domainBrowser;
    Ref<ZyNetworkBonjourServiceProxy> self(*this);
    runOnMainAndWait(
        *this, m_searchMutex, m_searchCondition, kBonjourWaitLimit,
        [self, browser] {
            browser->stop();
            // m_domains is cleared on the main thread, where the domain callbacks also change it.
            self->m_domains.clear();
        },
        [this](bool returned) { return returned && !m_searching; });
}

Value ZyNetworkBonjourServiceProxy::isSearching(const Value&) {
    std::lock_guard guard(m_searchMutex);
    return Value(m_searching);
}

// Main thread from here on.

void ZyNetworkBonjourServiceProxy::netServiceDidResolveAddress(net::NetService& service) {
    // Callbacks from a service that publish has since replaced are ignored.
    if (!isCurrent(service)) return;
    std::vector<std::string> addresses = service.ipv4Addresses();
    EvaluatorRef context = pageContext();
    RefPtr<ZyNetworkTCPSocketProxy> socket;
    // Without an IPv4 address or a page context, no socket is made.
    if (!addresses.empty() && context) {
        // The first IPv4 address, dotted: a ".local" host name would need nss-mdns to connect.
        Ref<Dictionary> properties = Dictionary::create(
            {{"port", Value(service.port())}, {"hostName", Value(addresses.front())}, {"mode", Value(3)}});
        socket =
            ZyProxy::make<ZyNetworkTCPSocketProxy>(context.get(), Value(Array::create({Value(properties)})));
    }
    changeAndWake(m_mutex, m_connectCondition, [&] {
        if (socket)
            m_socket = socket;
        else
            m_error = stringForErrorCode(context ? net::kNetServicesNotFoundError
                                                 : net::kNetServicesCancelledError);
    });
}

void ZyNetworkBonjourServiceProxy::netServiceDidNotResolve(net::NetService& service, int error) {
    if (!isCurrent(service)) return;
    // Wakes resolve with the platform's reason.
    changeAndWake(m_mutex, m_connectCondition, [&] { m_error = stringForErrorCode(error); });
}

void ZyNetworkBonjourServiceProxy::netServiceDidPublish(net::NetService& service) {
    if (!isCurrent(service)) return;
    // Wakes publish; stop waits for the reverse, which netServiceDidStop sets.
    changeAndWake(m_mutex, m_connectCondition, [&] { m_published = true; });
}

void ZyNetworkBonjourServiceProxy::netServiceDidNotPublish(net::NetService& service, int error) {
    if (!isCurrent(service)) return;
    changeAndWake(m_mutex, m_connectCondition, [&] { m_error = stringForErrorCode(error); });
}

void ZyNetworkBonjourServiceProxy::netServiceDidStop(net::NetService& service) {
    if (!isCurrent(service)) return;
    changeAndWake(m_mutex, m_connectCondition, [&] { m_published = false; });
}

void ZyNetworkBonjourServiceProxy::browserWillSearch(net::ServiceBrowser&) {
    // Same pattern as the service callbacks, but on the search lock and condition.
    changeAndWake(m_searchMutex, m_searchCondition, [&] { m_searching = true; });
}

void ZyNetworkBonjourServiceProxy::browserDidStopSearch(net::ServiceBrowser&) {
    changeAndWake(m_searchMutex, m_searchCondition, [&] { m_searching = false; });
}

void ZyNetworkBonjourServiceProxy::browserDidNotSearch(net::ServiceBrowser&, int error) {
    changeAndWake(m_searchMutex, m_searchCondition, [&] { m_searchError = stringForErrorCode(error); });
}

void ZyNetworkBonjourServiceProxy::browserDidFindDomain(net::ServiceBrowser&, const std::string& domain,
                                                        bool moreComing) {
    // Duplicates are skipped, so a domain reported twice appears once.
    if (std::find(m_domains.begin(), m_domains.end(), domain) == m_domains.end()) m_domains.push_back(domain);
    // One updatedDomains event fires per batch, carrying the full list.
    if (!moreComing) fireUpdatedDomains();
}

void ZyNetworkBonjourServiceProxy::browserDidRemoveDomain(net::ServiceBrowser&, const std::string& domain,
                                                          bool moreComing) {
    // Removes every equal entry; a domain that is not in the list still ends the batch with an
    // event.
    std::erase(m_domains, domain);
    if (!moreComing) fireUpdatedDomains();
}

void ZyNetworkBonjourServiceProxy::fireUpdatedDomains() {
    Ref<Array> list = Array::create();
    // Read without a lock, like every other use of m_domains on the main thread.
    for (const std::string& domain : m_domains)
        list->append(Value(domain));
    fireEvent("updatedDomains", Value(Dictionary::create({{"domains", Value(std::move(list))}})));
}

} // namespace zy
