/*
 * Runs a Bonjour browse for the script. Type and domain are set from the script thread and read
 * under m_mutex. search and stopSearch hand the platform call to the main thread and block on
 * m_searchCondition until a delegate callback sets m_searching or m_error. The find and remove
 * callbacks keep m_services and fire the whole list to the script. The platform browser is made in
 * configure and stopped on the main thread in destroy.
 */
#include "Classes/services/ZyNetworkBonjourBrowserProxy.h"

#include "Classes/runtime/ClassKinds.h"
#include "Classes/runtime/ZyUtils.h"
#include "Classes/services/BonjourWait.h"
#include "Classes/services/ZyNetworkBonjourServiceProxy.h"
#include "platform/base/ClassRegistry.h"
#include "platform/base/Format.h"
#include "platform/foundation/RunLoop.h"

#include <algorithm>

namespace zy {

// Exposes serviceType and domain as properties with setters, searching as a read-only property,
// and search and stopSearch as methods.
ZY_REGISTER_CLASS(ZyNetworkBonjourBrowserProxy, [](ClassBuilder<ZyNetworkBonjourBrowserProxy>& c) {
    using P = ZyNetworkBonjourBrowserProxy;
    c.kind(KindProxy)
        .defaultFactory()
        .property("serviceType", &P::serviceType)
        .method("setServiceType:", &P::setServiceType)
        .property("domain", &P::domain)
        .method("setDomain:", &P::setDomain)
        .property("searching", &P::searching)
        .method("search:", &P::search)
        .method("stopSearch:", &P::stopSearch);
})

void ZyNetworkBonjourBrowserProxy::configure() {
    ZyProxy::configure();
    // Made here, used on the main thread only; it holds this proxy weakly.
    m_browser = net::ServiceBrowser::create();
    m_browser->setDelegate(this);
}

void ZyNetworkBonjourBrowserProxy::destroy() {
    // Copied first, so the closure keeps the platform browser alive even after this proxy is gone.
    RefPtr<net::ServiceBrowser> browser = m_browser;
    std::vector<Ref<ZyNetworkBonjourServiceProxy>> services;
    {
        std::lock_guard guard(m_mutex);
        // The list is emptied under the lock and moved into the closure, so the found service
        // proxies live as long as the closure rather than this object.
        services.swap(m_services);
    }
    // The platform browser is stopped and let go on the main thread, never waited for.
    if (browser)
        RunLoop::main().runOrPost([browser, services = std::move(services)] {
            // The delegate is cleared before stop, so callbacks caused by stopping no longer reach
            // a proxy that is being destroyed.
            browser->setDelegate(nullptr);
            browser->stop();
        });
    ZyProxy::destroy();
}

Value ZyNetworkBonjourBrowserProxy::serviceType() const {
    std::lock_guard guard(m_mutex);
    // Null until a string type is set; setting a non-string clears it again.
    return m_serviceType ? Value(*m_serviceType) : Value::null();
}

void ZyNetworkBonjourBrowserProxy::setServiceType(const Value& value) {
    std::optional<std::string> type = ZyUtils::stringValue(value);
    std::lock_guard guard(m_mutex);
    // A value that is not a string leaves no type, which makes search raise.
    m_serviceType = std::move(type);
}

Value ZyNetworkBonjourBrowserProxy::domain() const {
    std::lock_guard guard(m_mutex);
    return Value(m_domain);
}

void ZyNetworkBonjourBrowserProxy::setDomain(const Value& value) {
    std::optional<std::string> domain = ZyUtils::stringValue(value);
    std::lock_guard guard(m_mutex);
    // Any non-string value, null included, puts the domain back to the default "local.".
    m_domain = domain.value_or("local.");
}

bool ZyNetworkBonjourBrowserProxy::searching() const {
    std::lock_guard guard(m_mutex);
    return m_searching;
}

void ZyNetworkBonjourBrowserProxy::search(const Value&) {
    std::string type;
    std::string domain;
    {
        std::lock_guard guard(m_mutex);
        // An unset or empty type leaves `type` empty, which is the signal checked right after the
        // lock.
        if (!m_serviceType || m_serviceType->empty()) {
            // Reported after the lock: the report raises.
        } else {
            type = *m_serviceType;
            domain = m_domain;
            // A stale error from an earlier search is cleared, or the wait below would end at once
            // on it.
            m_error.reset();
        }
    }
    if (type.empty()) return throwException("Service type not set", {}, ZY_ERROR_LOCATION);
    // The strong reference keeps this proxy alive inside the main-thread closure while the script
    // thread waits.
    Ref<ZyNetworkBonjourBrowserProxy> self(*this);
    BonjourWaitEnd end = runOnMainAndWait(
        *this, m_mutex, m_searchCondition, kBonjourWaitLimit,
        [self, type, domain] {
            if (self->m_browser) self->m_browser->searchForServices(type, domain);
        },
        // The platform answers within the call: will search, or did not search.
        [this](bool returned) { return returned && (m_searching || m_error); });
    std::optional<std::string> error;
    {
        std::lock_guard guard(m_mutex);
        // A wait that did not end Done becomes an error text, so the script sees it like a
        // platform failure.
        if (end != BonjourWaitEnd::Done) m_error = bonjourWaitError(end);
        error = m_error;
    }
    if (error) throwException("Failed to search: " + *error, {}, ZY_ERROR_LOCATION);
}

void ZyNetworkBonjourBrowserProxy::stopSearch(const Value&) {
    Ref<ZyNetworkBonjourBrowserProxy> self(*this);
    runOnMainAndWait(
        *this, m_mutex, m_searchCondition, kBonjourWaitLimit,
        [self] {
            if (self->m_browser) self->m_browser->stop();
            // Declared before the guard, so the dropped proxies are released after the lock is let
            // go, never while m_mutex is held.
            std::vector<Ref<ZyNetworkBonjourServiceProxy>> dropped;
            std::lock_guard guard(self->m_mutex);
            dropped.swap(self->m_services);
        },
        [this](bool returned) { return returned && !m_searching; });
}

std::string ZyNetworkBonjourBrowserProxy::description() const {
    Ref<Array> list = Array::create();
    {
        std::lock_guard guard(m_mutex);
        for (auto& service : m_services)
            list->append(Value(RefPtr<Object>(service.ptr())));
    }
    return format("BonjourServiceBrowser: %@ (%d)", list->description(), list->refCount());
}

// Main thread from here on.

void ZyNetworkBonjourBrowserProxy::browserWillSearch(net::ServiceBrowser&) {
    // Sets the flag and wakes the script thread waiting in search.
    changeAndWake(m_mutex, m_searchCondition, [&] { m_searching = true; });
}

void ZyNetworkBonjourBrowserProxy::browserDidStopSearch(net::ServiceBrowser&) {
    // Wakes stopSearch, whose wait ends once m_searching turns false.
    changeAndWake(m_mutex, m_searchCondition, [&] { m_searching = false; });
}

void ZyNetworkBonjourBrowserProxy::browserDidNotSearch(net::ServiceBrowser&, int error) {
    // An unknown code becomes an empty text, which is still a present error, so search raises with
    // an empty reason.
    changeAndWake(m_mutex, m_searchCondition,
                  [&] { m_error = ZyNetworkBonjourServiceProxy::stringForErrorCode(error); });
}

void ZyNetworkBonjourBrowserProxy::browserDidFindService(net::ServiceBrowser&, net::NetService& service,
                                                         bool moreComing) {
    // Without a page context no proxy can be made, so the found service is dropped and no event
    // fires.
    EvaluatorRef context = pageContext();
    if (!context) return;
    Ref<ZyNetworkBonjourServiceProxy> found =
        ZyNetworkBonjourServiceProxy::createFound(context.get(), service);
    {
        std::lock_guard guard(m_mutex);
        m_services.push_back(std::move(found));
    }
    // While moreComing is true the batch is not over; one event fires at its end, with the full
    // list.
    if (!moreComing) fireUpdatedServices();
}

void ZyNetworkBonjourBrowserProxy::browserDidRemoveService(net::ServiceBrowser&, net::NetService& service,
                                                           bool moreComing) {
    // Equal as service proxies are: by name, type and domain.
    std::string name = service.name(), type = service.type(), domain = service.domain();
    // The removed proxy is held here, so its release happens after the lock is let go.
    std::vector<Ref<ZyNetworkBonjourServiceProxy>> removed;
    {
        std::lock_guard guard(m_mutex);
        auto it = std::find_if(m_services.begin(), m_services.end(),
                               [&](const auto& proxy) { return proxy->sameService(name, type, domain); });
        // Only the first match is removed; a miss still fires the event when the batch ends.
        if (it != m_services.end()) {
            removed.push_back(std::move(*it));
            m_services.erase(it);
        }
    }
    if (!moreComing) fireUpdatedServices();
}

void ZyNetworkBonjourBrowserProxy::fireUpdatedServices() {
    // The event carries the whole current list, not the change: after c is removed from a, b, c it
    // sends services [a, b].
    Ref<Array> list = Array::create();
    {
        std::lock_guard guard(m_mutex);
        for (auto& service : m_services)
            list->append(Value(RefPtr<Object>(service.ptr())));
    }
    fireEvent("updatedServices", Value(Dictionary::create({{"services", Value(std::move(list))}})));
}

} // namespace zy
