/*
 * Base of the native objects that scripts see. Each proxy holds weak links to its page and
 * execution contexts, a store for keys without a registered property, a listener map keyed by
 * event type, and an optional model delegate told about property changes. Script writes go through
 * setValueForKey, which prefers registered setters and falls back to the store. Events snapshot a
 * type's listeners and go through the host to the page context, or straight to each callback's own
 * context. destroy tears down once, whether reached from context shutdown or the final release.
 * The free functions at the end push stored values to a view's setters on the main thread.
 */
#include "Classes/runtime/ZyProxy.h"

#include "Classes/runtime/ClassKinds.h"
#include "Classes/runtime/QuorlBridge.h"
#include "Classes/runtime/ZyComplexValue.h"
#include "Classes/runtime/ZyHost.h"
#include "Classes/runtime/ZyUtils.h"
#include "Classes/script/ApplicationException.h"
#include "Classes/script/QuorlCallback.h"
#include "Classes/support/ZyLocale.h"
#include "platform/base/ClassRegistry.h"
#include "platform/base/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/URL.h"

#include <cctype>
#include <cstring>
#include <filesystem>

namespace zy {

ZY_REGISTER_CLASS(ZyProxy, [](ClassBuilder<ZyProxy>& c) {
    // These selectors are callable by name. The proxy kind and default factory let ZyProxy itself
    // be made through the class registry.
    c.method("toString:", &ZyProxy::toString)
        .method("toJSON", &ZyProxy::toJSON)
        .method("addEventListener:", &ZyProxy::addEventListener)
        .method("removeEventListener:", &ZyProxy::removeEventListener)
        .method("fireEvent:", static_cast<void (ZyProxy::*)(const Value&)>(&ZyProxy::fireEvent))
        .method("contextShutdown:", &ZyProxy::contextShutdown)
        .method("didReceiveMemoryWarning:", &ZyProxy::didReceiveMemoryWarning)
        .kind(KindProxy)
        .defaultFactory();
})

ZY_REGISTER_CLASS(ListenerEntry, [](ClassBuilder<ListenerEntry>&) {})

namespace {

constexpr const char* kExceptionPrefix = "org.vuvudidizerid";

std::string upperFirst(const std::string& key) {
    std::string result = key;
    // Example: "color" gives "Color". The char goes through unsigned char because toupper is
    // undefined for negative values.
    if (!result.empty()) result[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(result[0])));
    return result;
}

std::string withoutProxy(std::string text) {
    // Every occurrence is removed, including any inside an id, so "[object ZyGeoTrackerProxy]"
    // becomes "[object ZyGeoTracker]".
    for (size_t at; (at = text.find("Proxy")) != std::string::npos;)
        text.erase(at, 5);
    return text;
}

// The bridge of a callback's script context, held for the call. The page context when it is
// that context; otherwise the context's delegate, read only on its own script thread, where
// the bridge is alive for certain.
EvaluatorRef evaluatorOf(QuorlContext& context, const EvaluatorRef& pageContext) {
    if (pageContext && pageContext->quorlContext().get() == &context) return pageContext;
    if (context.isScriptThread()) return EvaluatorRef(QuorlBridge::evaluatorFrom(context.delegate()));
    return {};
}

} // namespace

// Creation and links

ZyProxy::ZyProxy() = default;

ZyProxy::~ZyProxy() = default;

void ZyProxy::initWithPageContext(ZyEvaluator* context) {
    {
        std::lock_guard guard(m_linkMutex);
        // The page link is set and any earlier execution link is cleared, so a reused proxy starts
        // from the given context alone.
        m_pageContext = WeakEvaluator(context);
        m_executionContext = WeakEvaluator();
    }
    if (context) {
        // A proxy the context keeps is registered with it, and a proxy that only ends with the
        // context is watched. A null context gets neither.
        if (keptByContext())
            context->registerProxy(Ref<Object>(*this));
        else if (endsWithContext())
            context->watchProxy(*this);
    }
    // configure runs after the links are set, so a subclass hook can already reach its context and
    // host.
    configure();
}

void ZyProxy::initWithPageContext(ZyEvaluator* context, const Value& args) {
    initWithPageContext(context);
    Value first;
    if (args.isArray()) {
        const Array& list = args.array();
        // Scripts pass [properties, callback]. A callback in the second slot reaches
        // initWithCallback before any property is applied.
        first = list.get(0);
        Value second = list.get(1);
        if (second.objectAs<QuorlCallback>()) initWithCallback(second);
    }
    // Anything other than a dictionary becomes an empty value, and initWithProperties then does
    // nothing.
    Value properties = first.isDictionary() ? first : Value();
    if (propertyInitRequiresUIThread()) {
        Ref<ZyProxy> self(*this);
        // The task holds a strong reference, so the proxy stays alive until its properties are
        // applied on the main loop. The caller does not wait for it.
        RunLoop::main().runOrPost([self, properties] { self->initWithProperties(properties); });
        return;
    }
    initWithProperties(properties);
}

EvaluatorRef ZyProxy::pageContext() const {
    std::lock_guard guard(m_linkMutex);
    return m_pageContext.lock();
}

EvaluatorRef ZyProxy::executionContext() const {
    std::lock_guard guard(m_linkMutex);
    return m_executionContext.lock();
}

void ZyProxy::setExecutionContext(QuorlDelegate* context) {
    WeakEvaluator link(QuorlBridge::evaluatorFrom(context));
    std::lock_guard guard(m_linkMutex);
    m_executionContext = std::move(link);
}

RefPtr<ZyHost> ZyProxy::host() const {
    if (EvaluatorRef context = pageContext()) {
        // The page context's host is preferred. The execution context's host is used when there is
        // no page context or it has no host.
        if (RefPtr<ZyHost> host = context->host()) return host;
    }
    if (EvaluatorRef context = executionContext()) return context->host();
    return nullptr;
}

Value ZyProxy::currentWindow() const {
    EvaluatorRef context = pageContext();
    return context ? context->preloadForKey("currentWindow", "UI") : Value();
}

RefPtr<Object> ZyProxy::modelDelegate() const {
    std::lock_guard guard(m_linkMutex);
    return m_modelDelegate;
}

void ZyProxy::setModelDelegate(RefPtr<Object> delegate) {
    // A delegate that is not a ZyProxyDelegate is dropped altogether. The raw listener pointer
    // stays valid while m_modelDelegate holds the same object.
    auto* listener = dynamic_cast<ZyProxyDelegate*>(delegate.get());
    if (!listener) delegate = nullptr;
    RefPtr<Object> previous;
    std::lock_guard guard(m_linkMutex);
    // Each new delegate starts with own-change reporting off.
    m_ownChanges.store(false);
    // previous is declared before the guard, so the old delegate is released after the unlock.
    previous = std::move(m_modelDelegate);
    m_modelDelegate = std::move(delegate);
    m_modelListener = listener;
}

void ZyProxy::notifyChange(const std::string& key, const Value& oldValue, const Value& newValue) {
    RefPtr<Object> delegate;
    ZyProxyDelegate* listener;
    {
        std::lock_guard guard(m_linkMutex);
        delegate = m_modelDelegate;
        listener = m_modelListener;
    }
    // The delegate is copied under the lock, which keeps the listener alive during the call. The
    // call is made unlocked so the listener may read the proxy back.
    if (listener) {
        listener->propertyChanged(key, oldValue, newValue, *this);
        return;
    }
    // ownPropertyChanged is reached only when there is no delegate and own-change reporting is on.
    if (m_ownChanges.load()) ownPropertyChanged(key);
}

void ZyProxy::ownPropertyChanged(const std::string&) {}

RefPtr<URL> ZyProxy::baseURL() {
    {
        std::lock_guard guard(m_linkMutex);
        if (m_baseURL) return m_baseURL;
    }
    Value window = currentWindow();
    // The window is skipped when it is this proxy, which would otherwise ask itself forever.
    if (auto* windowProxy = window.objectAs<ZyProxy>(); windowProxy && windowProxy != this) {
        if (RefPtr<URL> url = windowProxy->baseURL()) {
            // A URL found through the window is cached, but the host's base URL below is not.
            setBaseURL(url);
            return url;
        }
    }
    RefPtr<ZyHost> host = this->host();
    return host ? host->baseURL() : nullptr;
}

void ZyProxy::setBaseURL(RefPtr<URL> url) {
    // URL objects are always absolute.
    std::lock_guard guard(m_linkMutex);
    if (m_baseURL == url) return;
    m_baseURL = std::move(url);
}

Value ZyProxy::sanitizeURL(const Value& value) {
    // Null gives an empty value. A value ZyUtils can turn into a URL is resolved against the base
    // URL, and anything else comes back unchanged.
    if (value.isNull()) return Value();
    RefPtr<URL> base = baseURL();
    if (RefPtr<URL> url = ZyUtils::toURL(value, base.get())) return Value(url);
    return value;
}

// Properties

Value ZyProxy::valueForKey(const std::string& key) {
    // Keys with a registered property use the class getter. All others come from the dynamic
    // store.
    if (classInfo().property(key)) return Object::valueForKey(key);
    return valueForUndefinedKey(key);
}

void ZyProxy::setValueForKey(const Value& value, const std::string& key) {
    if (key.empty()) return;
    // A setter that also takes the value's properties is the one scripts reach first. Both
    // names are spelt in one buffer, on the stack for any usual key.
    constexpr std::string_view withObject = "withObject:";
    // Example: "color" gives "setColor:withObject:", which is 4 + 5 + 11 = 20 characters and fits
    // the stack buffer. A key longer than 49 characters uses the heap string.
    const size_t length = 4 + key.size() + withObject.size();
    char small[64];
    std::string large;
    char* text = small;
    if (length > sizeof small) {
        large.resize(length);
        text = large.data();
    }
    std::memcpy(text, "set", 3);
    std::memcpy(text + 3, key.data(), key.size());
    text[3 + key.size()] = ':';
    std::memcpy(text + 4 + key.size(), withObject.data(), withObject.size());
    // Only the first character of the key is capitalised, because text[3] is where the key starts
    // after "set".
    text[3] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[3])));
    std::string_view selector(text, length);
    if (const MethodInfo* setter = classInfo().method(selector)) {
        // The with-object setter gets an empty second argument because a plain script write
        // carries no extra properties.
        const Value args[2] = {value, Value()};
        setter->invoke(*this, args, 2);
        return;
    }
    // Dropping "withObject:" leaves the plain setter, such as "setColor:".
    selector.remove_suffix(withObject.size());
    if (const MethodInfo* setter = classInfo().method(selector)) {
        setter->invoke(*this, &value, 1);
        return;
    }
    // With neither setter registered, the value goes to the dynamic store.
    setValueForUndefinedKey(value, key);
}

void ZyProxy::deleteKey(const std::string& key) {
    std::unique_lock lock(m_dynpropsLock);
    if (m_dynprops) m_dynprops->remove(key);
}

Value ZyProxy::valueForUndefinedKey(const std::string& key) {
    // These two keys always give the proxy's description, even when the store holds them.
    if (key == "toString" || key == "valueOf") return Value(description());
    Value value;
    {
        std::shared_lock lock(m_dynpropsLock);
        if (!m_dynprops) return Value();
        value = m_dynprops->get(key);
    }
    // A complex value is stored whole, but scripts read only its plain value.
    if (auto* complex = value.objectAs<ZyComplexValue>()) return complex->value();
    return value;
}

void ZyProxy::setValueForUndefinedKey(const Value& value, const std::string& key) {
    storeScriptValue(value, key);
}

void ZyProxy::storeScriptValue(const Value& value, const std::string& key) {
    // A missing value is stored as the null marker, while the delegate is told of an empty new
    // value.
    Value stored = value.isNothing() ? Value::null() : value;
    Value newValue = value.isNothing() ? Value() : value;
    Value oldValue;
    {
        std::unique_lock lock(m_dynpropsLock);
        if (!m_dynprops) m_dynprops = Dictionary::create();
        const Value* old = m_dynprops->find(key);
        if (old) {
            // Writing the same value again neither stores nor notifies.
            if (old->same(stored)) return;
            // A stored null marker is reported to the delegate as an empty old value.
            oldValue = old->isNull() ? Value() : *old;
        }
        // A key with no earlier value is always stored, so null reads back as null.
        m_dynprops->set(key, stored);
    }
    notifyChange(key, oldValue, newValue);
}

void ZyProxy::replaceValue(const Value& value, const std::string& key, bool notification) {
    Value newValue = value.isNil() ? Value::null() : value;
    Value oldValue;
    // While value changes are ignored, nothing is stored. A change is still reported when asked,
    // with an empty old value.
    bool ignore = m_ignoreValueChanged.load();
    if (!ignore) {
        std::unique_lock lock(m_dynpropsLock);
        if (!m_dynprops) m_dynprops = Dictionary::create();
        if (const Value* old = m_dynprops->find(key)) oldValue = *old;
        // Only a value that differs both by identity and by equality replaces the stored one.
        if (!oldValue.same(newValue) && !oldValue.equals(newValue)) m_dynprops->set(key, newValue);
        // A key with no earlier value is stored even when the value is the null marker.
        else if (!m_dynprops->contains(key))
            m_dynprops->set(key, newValue);
    }
    if (!notification) return;
    notifyChange(key, oldValue, newValue);
}

std::vector<std::string> ZyProxy::allKeys() const {
    std::shared_lock lock(m_dynpropsLock);
    return m_dynprops ? m_dynprops->keys() : std::vector<std::string>();
}

Ref<Dictionary> ZyProxy::allProperties() const {
    std::shared_lock lock(m_dynpropsLock);
    return m_dynprops ? m_dynprops->copy() : Dictionary::create();
}

void ZyProxy::setValuesForKeysWithDictionary(const Dictionary& properties) {
    if (!properties.empty()) {
        // Most writes land in the store: room for all of them at once, rather than a doubling
        // for every few keys, which leaves each of thousands of proxies up to twice the room.
        std::unique_lock lock(m_dynpropsLock);
        if (!m_dynprops) m_dynprops = Dictionary::create();
        // Room is reserved for the present keys plus every incoming key, in one step under the
        // lock.
        m_dynprops->reserve(m_dynprops->size() + properties.size());
    }
    // Keys named by keySequence are written first, in its order. The remaining keys follow in the
    // dictionary's order, and each key is written once. Null values are passed as empty.
    std::vector<std::string> sequence = keySequence();
    auto write = [&](const std::string& key, const Value& value) {
        setValueForKey(value.isNull() ? Value() : value, key);
    };
    for (const std::string& key : sequence) {
        if (const Value* value = properties.find(key)) write(key, *value);
    }
    for (const auto& [key, value] : properties) {
        bool inSequence = false;
        for (const std::string& name : sequence)
            inSequence = inSequence || name == key;
        if (!inSequence) write(key, value);
    }
}

std::string ZyProxy::toString(const Value&) {
    {
        std::lock_guard guard(m_linkMutex);
        // The text is worked out once and then reused, even if "id" changes later. destroy clears
        // it.
        if (!m_quorlDescription.empty()) return m_quorlDescription;
    }
    Value id;
    {
        std::shared_lock lock(m_dynpropsLock);
        if (m_dynprops) id = m_dynprops->get("id");
    }
    // Example: an id of "okButton" gives "[object okButton]". Without an id, the class
    // "ZyButtonProxy" gives "[object ZyButton]".
    std::string name = id.isNothing() ? className() : id.description();
    std::string text = withoutProxy(format("[object %@]", name));
    std::lock_guard guard(m_linkMutex);
    // If another thread stored a text first, that one is returned, so every caller sees the same
    // string.
    if (m_quorlDescription.empty()) m_quorlDescription = text;
    return m_quorlDescription;
}

std::string ZyProxy::description() const {
    // toString caches its text, so the const description has to cast the constness away to call
    // it.
    return const_cast<ZyProxy*>(this)->toString(Value());
}

// Listeners and events

void ZyProxy::addEventListener(const Value& args) {
    Value type = args.isArray() ? args.array().get(0) : Value();
    Value listener = args.isArray() ? args.array().get(1) : Value();
    auto* callback = listener.objectAs<QuorlCallback>();
    if (!callback) {
        // Checked before the lock is taken: the report may throw.
        throwException(kInvalidTypeReason, typeDetail("QuorlCallback", listener.typeName()),
                       ZY_ERROR_LOCATION);
        return;
    }
    // A type that is not a string is keyed by its description.
    std::string name = type.isString() ? type.string() : type.description();
    size_t count;
    {
        std::unique_lock lock(m_listenerLock);
        // The callback learns its type under the same lock that adds it, so no firing sees a
        // listener without one.
        callback->setType(name);
        if (!m_listeners) m_listeners = std::make_unique<ListenerMap>();
        ListenerList& list = (*m_listeners)[name];
        list.add(listener);
        count = list.size();
    }
    // The hook runs unlocked with the count for the type. For example, a second "click" listener
    // reports 2.
    listenerAdded(name, static_cast<int>(count));
}

void ZyProxy::removeEventListener(const Value& args) {
    if (!args.isArray()) return;
    const Array& list = args.array();
    Value type = list.get(0);
    Value listener = list.get(1);
    std::string name = type.isString() ? type.string() : type.description();
    size_t remaining = 0;
    // A third element, as contextShutdown sends, leaves the map alone. Only the host and the hook
    // are told, and the hook gets a count of 0.
    if (list.size() < 3) {
        std::unique_lock lock(m_listenerLock);
        if (m_listeners) {
            if (auto it = m_listeners->find(name); it != m_listeners->end()) {
                it->second.remove(listener);
                remaining = it->second.size();
                // A type with no listeners left is erased, so hasListeners turns false for it.
                if (it->second.empty()) m_listeners->erase(it);
            }
        }
    }
    if (RefPtr<ZyHost> host = this->host()) {
        EvaluatorRef context;
        if (auto* callback = listener.objectAs<QuorlCallback>()) {
            if (RefPtr<QuorlContext> own = callback->context()) context = evaluatorOf(*own, pageContext());
        }
        host->removeListener(listener, context.get());
    }
    // The hook runs even when the listener was not found, with a count of 0.
    listenerRemoved(name, static_cast<int>(remaining));
}

bool ZyProxy::hasListeners(const std::string& type) const {
    std::shared_lock lock(m_listenerLock);
    return m_listeners && m_listeners->contains(type);
}

size_t ZyProxy::listenerCount(const std::string& type) const {
    std::shared_lock lock(m_listenerLock);
    if (!m_listeners) return 0;
    auto it = m_listeners->find(type);
    return it == m_listeners->end() ? 0 : it->second.size();
}

Ref<Dictionary> ZyProxy::eventDictionary(const std::string& type, const Value& object,
                                         const Value& source) const {
    Ref<Dictionary> event = object.isDictionary() ? object.dictionary().copy() : Dictionary::create();
    event->set("type", Value(type));
    event->set("source", source);
    return event;
}

void ZyProxy::fireEvent(const std::string& type, const Value& object) {
    fireEventWithSource(type, object, Value(RefPtr<Object>(this)), false);
}

void ZyProxy::fireEvent(const std::string& type, const Value& object, bool propagate) {
    fireEventWithSource(type, object, Value(RefPtr<Object>(this)), propagate);
}

void ZyProxy::fireEvent(const Value& args) {
    if (args.isString()) {
        fireEvent(args.string(), Value());
        return;
    }
    if (!args.isArray() || args.array().empty()) return;
    Value type = args.array().get(0);
    fireEvent(type.isString() ? type.string() : type.description(), args.array().get(1));
}

void ZyProxy::fireEventWithSource(const std::string& type, const Value& object, const Value& source, bool) {
    // This quick check avoids the snapshot and the dictionary when no one listens.
    if (!hasListeners(type)) return;
    std::shared_ptr<const ListenerList::Entries> snapshot;
    {
        std::shared_lock lock(m_listenerLock);
        if (m_listeners) {
            // The snapshot is taken under the shared lock. Listeners added or removed while this
            // event is firing do not change this pass.
            if (auto it = m_listeners->find(type); it != m_listeners->end()) snapshot = it->second.snapshot();
        }
    }
    if (!snapshot) return;
    // One dictionary for every listener of the event.
    Value event(eventDictionary(type, object, source));
    EvaluatorRef context = pageContext();
    RefPtr<ZyHost> host = context ? context->host() : nullptr;
    for (const Value& listener : *snapshot) {
        if (listener.isNothing()) continue; // removed before this firing
        // With a page context and a host, every listener, whichever context it belongs to, goes
        // through the host to the page context.
        if (context && host) {
            host->fireEvent(listener, event, false, *context, Value());
            continue;
        }
        // Without a page context (a shared module whose first context has gone) each
        // callback is queued on its own context's thread; a callback whose context has gone
        // is dropped.
        if (auto* callback = listener.objectAs<QuorlCallback>()) {
            if (RefPtr<QuorlContext> own = callback->context()) {
                // The callback gets the event dictionary as its only argument and an empty this
                // value.
                own->invokeEvent(Ref<QuorlCallable>(*callback), Array::create({event}), Value());
            }
        }
    }
}

void ZyProxy::fireEventToListener(const std::string& type, const Value& object, const Value& listener,
                                  const Value& thisObject) {
    auto* callback = listener.objectAs<QuorlCallback>();
    if (!callback) return;
    RefPtr<QuorlContext> own = callback->context();
    if (!own) return;
    Value event(eventDictionary(type, object, Value(RefPtr<Object>(this))));
    // The callback's own context is used, through the host when its bridge and a host are
    // available, and directly otherwise.
    EvaluatorRef context = evaluatorOf(*own, pageContext());
    RefPtr<ZyHost> host = this->host();
    if (context && host) {
        host->fireEvent(listener, event, false, *context, thisObject);
    } else {
        own->invokeEvent(Ref<QuorlCallable>(*callback), Array::create({event}), thisObject);
    }
}

// Lifecycle

void ZyProxy::setPageContextLink(ZyEvaluator* context) {
    WeakEvaluator link(context);
    std::lock_guard guard(m_linkMutex);
    m_pageContext = std::move(link);
}

void ZyProxy::removeListenersOfContext(const QuorlContext* context) {
    std::vector<std::pair<std::string, Value>> gone;
    {
        std::unique_lock lock(m_listenerLock);
        // The static empty map lets the loop run unchanged when no map was ever made.
        static const ListenerMap none;
        ListenerMap kept;
        for (const auto& [type, list] : m_listeners ? *m_listeners : none) {
            ListenerList alive;
            for (const Value& item : list.values()) {
                auto* callback = item.objectAs<QuorlCallback>();
                RefPtr<QuorlContext> own = callback ? callback->context() : nullptr;
                // A listener is kept only when its callback still has a context other than the
                // ending one. Non-callbacks, orphaned callbacks and the ending context's callbacks
                // are all removed.
                if (own && own.get() != context)
                    alive.add(item);
                else
                    gone.emplace_back(type, item);
            }
            if (!alive.empty()) kept.emplace(type, std::move(alive));
        }
        // The rebuilt map replaces the old one only when a map exists, so none is created here.
        if (m_listeners) *m_listeners = std::move(kept);
    }
    RefPtr<ZyHost> host = this->host();
    for (const auto& [type, listener] : gone) {
        if (host) host->removeListener(listener, nullptr);
        // The host is told without a context, and the hook gets the count left after the rebuild.
        listenerRemoved(type, static_cast<int>(listenerCount(type)));
    }
}

void ZyProxy::contextShutdown(const Value& context) {
    std::vector<std::pair<std::string, std::vector<Value>>> listeners;
    {
        // Listeners are copied under the shared lock, because removeEventListener takes the unique
        // lock itself.
        std::shared_lock lock(m_listenerLock);
        if (m_listeners) {
            for (const auto& [type, list] : *m_listeners)
                listeners.emplace_back(type, list.values());
        }
    }
    for (const auto& [type, list] : listeners) {
        for (const Value& callback : list)
            removeEventListener(Value(Array::create({Value(type), callback, Value(type)})));
    }
    // The order is teardown, then the contextDestroyed hook, then contextWasShutdown with the
    // ending bridge.
    destroy();
    contextDestroyed();
    contextWasShutdown(QuorlBridge::evaluatorFrom(context.object()));
}

void ZyProxy::destroy() {
    // Shutdown and the last release may race here; only the first runs the teardown.
    if (m_destroyStarted.exchange(true)) return;
    // Unregistering may drop the registry's reference; keep the proxy whole meanwhile. (In the
    // final release the count is already zero and nothing may be taken.)
    RefPtr<ZyProxy> protect;
    // Outside the final release, the proxy holds itself for the rest of the teardown.
    if (!m_inFinalRelease.load()) protect = this;
    m_destroyed.store(true);

    EvaluatorRef context = pageContext();
    // Only a proxy the context keeps is unregistered, matching initWithPageContext.
    if (context && keptByContext()) context->unregisterProxy(*this);
    {
        std::lock_guard guard(m_linkMutex);
        m_executionContext = WeakEvaluator();
    }

    ListenerMap listeners;
    {
        std::unique_lock lock(m_listenerLock);
        // The listener map is swapped out under the lock, and the host is told afterwards without
        // holding it.
        if (m_listeners) listeners.swap(*m_listeners);
    }
    if (!listeners.empty() && context) {
        if (RefPtr<ZyHost> host = context->host()) {
            for (const auto& [type, list] : listeners) {
                for (const Value& callback : list.values())
                    host->removeListener(callback, context.get());
            }
        }
    }
    RefPtr<Dictionary> store;
    {
        std::unique_lock lock(m_dynpropsLock);
        // The store is taken out under its lock and released only when the method returns.
        store = std::move(m_dynprops);
    }
    RefPtr<URL> url;
    RefPtr<Object> delegate;
    {
        std::lock_guard guard(m_linkMutex);
        url = std::move(m_baseURL);
        delegate = std::move(m_modelDelegate);
        m_modelListener = nullptr;
        m_ownChanges.store(false);
        m_quorlDescription.clear();
        // The page link is cleared last because the steps above still use it.
        m_pageContext = WeakEvaluator();
    }
    // Everything taken out above is released here, after the locks.
}

void ZyProxy::willDestroy() {
    // The flag is set before destroy, so destroy does not take a reference to an object whose
    // count is already zero.
    m_inFinalRelease.store(true);
    destroy();
}

// Argument errors

std::string ZyProxy::exceptionMessage(const std::string& reason, const std::string& detail,
                                      const std::string& location) {
    return argumentErrorMessage(reason, detail, location);
}

void ZyProxy::throwException(const std::string& reason, const std::string& detail,
                             const std::string& location) const {
    std::string message = exceptionMessage(reason, detail, location);
    log("[ERROR] %@", message);
    // On the main thread the error is only logged and no exception leaves the call.
    if (RunLoop::isMainThread()) return;
    // The exception name is the prefix, a dot, then the class name.
    throw NativeException(std::string(kExceptionPrefix) + "." + className(), message);
}

void ZyProxy::throwClassException(const std::string& reason, const std::string& detail,
                                  const std::string& location) {
    std::string message = exceptionMessage(reason, detail, location);
    log("[ERROR] %@", message);
    if (RunLoop::isMainThread()) return;
    throw NativeException(kExceptionPrefix, message);
}

// Hooks

void ZyProxy::contextWasShutdown(ZyEvaluator*) {}
void ZyProxy::initWithCallback(const Value&) {}
void ZyProxy::configure() {}
void ZyProxy::contextDestroyed() {}
void ZyProxy::listenerAdded(const std::string&, int) {}
void ZyProxy::listenerRemoved(const std::string&, int) {}
std::vector<std::string> ZyProxy::keySequence() const {
    return {};
}
bool ZyProxy::propertyInitRequiresUIThread() const {
    return false;
}
void ZyProxy::didReceiveMemoryWarning(const Value&) {}

void ZyProxy::initWithProperties(const Value& properties) {
    if (!properties.isDictionary()) return;
    // Each table entry maps an id key to a text key. For example, {"titleid": "title"} with
    // {"titleid": "ok"} fills "title" with the localised string for "ok" when that is not empty.
    // An explicit "title" wins.
    RefPtr<Dictionary> table = langConversionTable();
    if (!table) {
        setValuesForKeysWithDictionary(properties.dictionary());
        return;
    }
    Ref<Dictionary> localised = properties.dictionary().copy();
    for (const auto& [idKey, textKey] : table->entries()) {
        const Value* id = localised->find(idKey);
        if (!id || !textKey.isString() || localised->contains(textKey.string())) continue;
        auto name = ZyUtils::stringValue(*id);
        std::string text = name ? ZyLocale::instance().getString(*name, std::nullopt) : std::string();
        if (!text.empty()) localised->set(textKey.string(), Value(text));
    }
    setValuesForKeysWithDictionary(*localised);
}

// ListenerEntry

ListenerEntry::ListenerEntry(Value listener, ZyEvaluator* context, ZyProxy* proxy)
    : m_context(context), m_listener(std::move(listener)), m_proxy(proxy) {}

Ref<ListenerEntry> ListenerEntry::create(Value listener, ZyEvaluator* context, ZyProxy* proxy) {
    // A listener entry must have a context, and a null one throws.
    if (!context) throw NativeException("NSInternalInconsistencyException", "context was nil");
    return adoptRef(new ListenerEntry(std::move(listener), context, proxy));
}

std::string ListenerEntry::type() const {
    std::lock_guard guard(m_typeMutex);
    return m_type;
}

void ListenerEntry::setType(std::string type) {
    std::lock_guard guard(m_typeMutex);
    m_type = std::move(type);
}

// View setters

std::string WithObjectSetterForKey(const std::string& key) {
    // Example: "color" gives "setColor_:withObject:".
    return "set" + upperFirst(key) + "_:withObject:";
}

std::string PlainSetterForKey(const std::string& key) {
    // Example: "color" gives "setColor_:".
    return "set" + upperFirst(key) + "_:";
}

namespace {

void callWithObjectSetter(Object& target, const std::string& setter, const Value& value,
                          const Value& properties) {
    const MethodInfo* method = target.classInfo().method(setter);
    if (!method) return;
    // Null values reach the setter as empty values.
    const Value args[2] = {value.isNull() ? Value() : value, properties.isNull() ? Value() : properties};
    method->invoke(target, args, 2);
}

void callPlainSetter(Object& target, const std::string& setter, const Value& value) {
    const MethodInfo* method = target.classInfo().method(setter);
    if (!method) return;
    Value argument = value.isNull() ? Value() : value;
    method->invoke(target, &argument, 1);
}

// A view call handed to the main thread from another; what it throws is logged there.
void postToMainThread(Task call) {
    // What the call throws is caught and logged on the main loop, and the poster never sees it.
    RunLoop::main().post([call = std::move(call)]() mutable { catchApplicationException(call); });
}

// At once on the main thread (what the call throws reaches the caller); from another thread
// handed over and waited for.
void callOnMainThreadAndWait(Task call) {
    if (RunLoop::isMainThread()) {
        call();
        return;
    }
    // Capturing by reference is sound because this thread waits. The exception is caught on the
    // main thread and does not reach the caller.
    RunLoop::main().performAndWait([&call] { catchApplicationException(call); });
}

} // namespace

void SendWithObjectSetter(Object& target, const std::string& setter, const std::string&, const Value& value,
                          ZyProxy&) {
    Value plain = value;
    Value properties;
    // A complex value is split into its plain value and its properties. Any other value gets an
    // empty property dictionary.
    if (auto* complex = value.objectAs<ZyComplexValue>()) {
        plain = complex->value();
        RefPtr<Dictionary> dictionary = complex->properties();
        properties = dictionary ? Value(Ref<Dictionary>(*dictionary)) : Value(Dictionary::create());
    } else {
        properties = Value(Dictionary::create());
    }
    // The call runs on the main thread and is waited for, so the references it captures stay
    // valid.
    callOnMainThreadAndWait([&] { callWithObjectSetter(target, setter, plain, properties); });
}

void PushProxyValueToTarget(Object& target, const std::string& key, ZyProxy& proxy, bool inlineCall) {
    Value value = proxy.valueForUndefinedKey(key);
    // A nil value is not pushed at all, while null is pushed as an empty value.
    if (value.isNil()) return;
    if (value.isNull()) value = Value();
    const ClassInfo& cls = target.classInfo();
    std::string withObject = WithObjectSetterForKey(key);
    // A with-object setter is preferred and is always called on the main thread and waited for,
    // whatever inlineCall says.
    if (cls.method(withObject)) {
        SendWithObjectSetter(target, withObject, key, value, proxy);
        return;
    }
    std::string plain = PlainSetterForKey(key);
    if (!cls.method(plain)) return;
    if (inlineCall) {
        callPlainSetter(target, plain, value);
        return;
    }
    // The posted call holds the target, so it stays alive until the setter runs. The caller does
    // not wait.
    Ref<Object> keep(target);
    postToMainThread([keep, plain, value] { callPlainSetter(keep.get(), plain, value); });
}

void PushAllProxyValuesToTarget(Object& target, const std::vector<std::string>& keys, ZyProxy& proxy,
                                bool inlineAllowed) {
    auto push = [](Object& view, const std::vector<std::string>& names, ZyProxy& model, bool inlineCall) {
        std::vector<std::string> sequence = model.keySequence();
        for (const std::string& key : sequence)
            PushProxyValueToTarget(view, key, model, inlineCall);
        for (const std::string& key : names) {
            bool inSequence = false;
            for (const std::string& name : sequence)
                inSequence = inSequence || name == key;
            if (!inSequence) PushProxyValueToTarget(view, key, model, inlineCall);
        }
    };
    // When inline calls are allowed or this is the main thread, everything is pushed at once.
    // Otherwise the whole push is posted, and inside it each call runs inline.
    if (inlineAllowed || RunLoop::isMainThread()) {
        push(target, keys, proxy, true);
        return;
    }
    Ref<Object> view(target);
    Ref<ZyProxy> model(proxy);
    postToMainThread([push, view, keys, model] { push(view.get(), keys, model.get(), true); });
}

void PushChangedValueToTarget(Object& target, const std::string& key, const Value&, const Value& newValue,
                              ZyProxy& proxy) {
    const ClassInfo& cls = target.classInfo();
    std::string withObject = WithObjectSetterForKey(key);
    if (cls.method(withObject)) {
        SendWithObjectSetter(target, withObject, key, newValue, proxy);
        return;
    }
    std::string plain = PlainSetterForKey(key);
    if (!cls.method(plain)) return;
    // Only the new value is pushed, synchronously on the main thread. The old value is not used.
    callOnMainThreadAndWait([&] { callPlainSetter(target, plain, newValue); });
}

} // namespace zy
