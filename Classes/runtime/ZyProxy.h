#pragma once

#include "Classes/runtime/ListenerList.h"
#include "Classes/runtime/ZyEvaluator.h"
#include "Classes/script/QuorlObject.h"
#include "Classes/support/ArgumentErrors.h"
#include "platform/base/Lock.h"
#include "platform/base/Object.h"
#include "platform/base/Value.h"
#include "platform/base/WeakPtr.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

namespace zy {

class QuorlCallable;
class URL;
class ZyHost;
class ZyProxy;

// The model delegate (a native view) is told of every property change of its proxy.
class ZyProxyDelegate {
public:
    virtual ~ZyProxyDelegate() = default;
    virtual void propertyChanged(const std::string& key, const Value& oldValue, const Value& newValue,
                                 ZyProxy& proxy) = 0;
};

// The base of every object that scripts can see: a property store and event listeners, each
// under its own read/write lock (never held together), event dispatch to the script thread,
// the links to its script context and the argument-error report.
//
// Two-phase creation: construct (subclasses keep a public default constructor so a class can
// be made by name), then initWithPageContext, which registers the proxy with its context and
// runs configure(). ZyProxy::make<T> does both.
class ZyProxy : public Object, public QuorlTargetable {
    ZY_OBJECT(ZyProxy, Object)
public:
    ZyProxy();

    template <class T = ZyProxy> static Ref<T> make(ZyEvaluator* context) {
        Ref<T> proxy = adoptRef(new T);
        proxy->initWithPageContext(context);
        return proxy;
    }
    template <class T = ZyProxy> static Ref<T> make(ZyEvaluator* context, const Value& args) {
        Ref<T> proxy = adoptRef(new T);
        proxy->initWithPageContext(context, args);
        return proxy;
    }

    // Keeps the page context, registers with it (when keptByContext; else it is watched when it
    // endsWithContext), then configure(). Call once.
    void initWithPageContext(ZyEvaluator* context);
    // For proxies that scripts create: a callback second argument goes to initWithCallback,
    // then initWithProperties with the first argument when it is a dictionary (on the main
    // thread, not waited for, when propertyInitRequiresUIThread says so).
    void initWithPageContext(ZyEvaluator* context, const Value& args);

    // Links. Both are empty once the context has gone.
    EvaluatorRef pageContext() const;
    EvaluatorRef executionContext() const;
    void setExecutionContext(QuorlDelegate* context) override;
    // The page context's host, else the execution context's host, else null.
    virtual RefPtr<ZyHost> host() const;
    // The window of a window script's own context (preload "currentWindow" under "UI").
    Value currentWindow() const;

    RefPtr<Object> modelDelegate() const;
    // The object must be a ZyProxyDelegate; anything else clears the delegate. Setting one
    // (or none) also ends the proxy's own hearing of its changes (listenToOwnChanges).
    void setModelDelegate(RefPtr<Object> delegate);
    bool destroyed() const { return m_destroyed.load(); }
    // Set while the last release tears the proxy down: it can no longer be held, so teardown
    // work sent elsewhere must not take a reference to it (its count still reads 1 then).
    bool inFinalRelease() const { return m_inFinalRelease.load(); }
    void setReproxying(bool value) { m_reproxying.store(value); }
    bool inReproxy() const { return m_reproxying.load(); }
    void setIgnoreValueChanged(bool value) { m_ignoreValueChanged.store(value); }

    // The own base URL, else the current window's (adopted), else the host's.
    virtual RefPtr<URL> baseURL();
    void setBaseURL(RefPtr<URL> url);
    // Null gives Nil; else the URL made of the value against this proxy, or the value itself.
    Value sanitizeURL(const Value& value);

    // Property store.
    Value valueForKey(const std::string& key) override;
    void setValueForKey(const Value& value, const std::string& key) override;
    void deleteKey(const std::string& key) override;
    virtual Value valueForUndefinedKey(const std::string& key);
    // A value written by a script: stores it (null and nil as the null marker) and tells the
    // model delegate unless the same object was there already.
    void setValueForUndefinedKey(const Value& value, const std::string& key);
    // A value set by native code; with notification the delegate hears of it even unchanged.
    void replaceValue(const Value& value, const std::string& key, bool notification);
    std::vector<std::string> allKeys() const;
    Ref<Dictionary> allProperties() const;
    // The keySequence names first, then the rest in the dictionary's order, each through
    // setValueForKey (so setters are used); the null marker is written as Nil.
    void setValuesForKeysWithDictionary(const Dictionary& properties);

    // "[object %@]" of the stored "id", or of the class name, with every "Proxy" removed.
    virtual std::string toString(const Value& ignored);
    std::string description() const override;
    Value toJSON() const { return Value::null(); }

    // Listeners and events.
    void addEventListener(const Value& args);
    void removeEventListener(const Value& args);
    virtual bool hasListeners(const std::string& type) const;
    void fireEvent(const std::string& type, const Value& object);
    void fireEvent(const std::string& type, const Value& object, bool propagate);
    // The one overridable form; the others come here.
    virtual void fireEventWithSource(const std::string& type, const Value& object, const Value& source,
                                     bool propagate = true);
    // As scripts call it: an array of the type and the object, or a type alone.
    void fireEvent(const Value& args);
    // Delivers to one callback that is not in the lists, on its own context's script thread.
    void fireEventToListener(const std::string& type, const Value& object, const Value& listener,
                             const Value& thisObject);
    // How many listeners the type has now.
    size_t listenerCount(const std::string& type) const;

    // Lifecycle. contextShutdown tells the host of every listener, then tears down.
    virtual void contextShutdown(const Value& context);
    // Teardown; runs at most once, whichever comes first of shutdown and release.
    virtual void destroy();

    // The argument-error report: logs "[ERROR] %@" with "%@. %@ %@" always; raises it as a
    // NativeException named "org.vuvudidizerid.<class>" only off the main thread. On the main
    // thread it returns, and the caller must stop there.
    void throwException(const std::string& reason, const std::string& detail = {},
                        const std::string& location = {}) const;
    // The same with the exception name "org.vuvudidizerid".
    static void throwClassException(const std::string& reason, const std::string& detail = {},
                                    const std::string& location = {});
    // The message "%@. %@ %@".
    static std::string exceptionMessage(const std::string& reason, const std::string& detail,
                                        const std::string& location);

    // Whether the page context keeps the proxy from its making until it ends (and then tears it
    // down). Proxies that only scripts hold say no: the script's wrapper alone keeps them, so a
    // collection frees what the script let go.
    virtual bool keptByContext() const { return true; }
    // Whether one that the context does not keep is still torn down at the context's end when
    // it is alive then (the context watches it weakly). Snapshots that may outlive it say no.
    virtual bool endsWithContext() const { return true; }

    // Hooks, empty in the base.
    virtual void contextWasShutdown(ZyEvaluator* context);
    virtual void initWithCallback(const Value& callback);
    virtual void configure();
    virtual void contextDestroyed();
    virtual void listenerAdded(const std::string& type, int count);
    virtual void listenerRemoved(const std::string& type, int count);
    virtual std::vector<std::string> keySequence() const;
    virtual bool propertyInitRequiresUIThread() const;
    virtual void didReceiveMemoryWarning(const Value& notification);
    // Sets the properties; a localisation id of langConversionTable gives its key the
    // localised text, unless the key is given too.
    virtual void initWithProperties(const Value& properties);
    // The key of a localisation id mapped to the key of its text ("titleid" to "title").
    virtual RefPtr<Dictionary> langConversionTable() const { return nullptr; }

protected:
    ~ZyProxy() override;
    void willDestroy() override;
    // Property changes go to ownPropertyChanged while no model delegate is set, until
    // setModelDelegate is called: a proxy that only wants its own changes needs no delegate
    // object (and no weak link back to itself) for that.
    void listenToOwnChanges() { m_ownChanges.store(true); }
    virtual void ownPropertyChanged(const std::string& key);
    // Replaces the page context link (no registration).
    void setPageContextLink(ZyEvaluator* context);
    // Drops the listeners of that script context and those whose context has gone, telling
    // the host and the hook.
    void removeListenersOfContext(const QuorlContext* context);

private:
    void storeScriptValue(const Value& value, const std::string& key);
    // Tells the model delegate, or the proxy itself, of a change.
    void notifyChange(const std::string& key, const Value& oldValue, const Value& newValue);
    Ref<Dictionary> eventDictionary(const std::string& type, const Value& object, const Value& source) const;

    std::atomic<bool> m_destroyed{false};
    std::atomic<bool> m_destroyStarted{false};
    std::atomic<bool> m_inFinalRelease{false};
    std::atomic<bool> m_reproxying{false};
    std::atomic<bool> m_ignoreValueChanged{false};
    std::atomic<bool> m_ownChanges{false};

    // Side by side with the flags above: one word each.
    mutable ReadWriteLock m_listenerLock; // guards m_listeners
    mutable ReadWriteLock m_dynpropsLock; // guards m_dynprops
    mutable Lock m_linkMutex;             // guards the links below
    WeakEvaluator m_pageContext;
    WeakEvaluator m_executionContext;
    RefPtr<Object> m_modelDelegate;
    ZyProxyDelegate* m_modelListener = nullptr; // m_modelDelegate as what it is
    RefPtr<URL> m_baseURL;
    std::string m_quorlDescription;

    // Each list is replaced, never changed in place, so a reader can walk its snapshot
    // without the lock. Made with the first listener: most proxies never have one.
    using ListenerMap = std::map<std::string, ListenerList>;
    std::unique_ptr<ListenerMap> m_listeners; // by event type, none empty

    RefPtr<Dictionary> m_dynprops;
};

// A listener with its context, proxy, event type and removed flag.
class ListenerEntry final : public Object {
    ZY_OBJECT(ListenerEntry, Object)
public:
    // Throws NativeException "NSInternalInconsistencyException" ("context was nil") without a
    // context.
    static Ref<ListenerEntry> create(Value listener, ZyEvaluator* context, ZyProxy* proxy);

    EvaluatorRef context() const { return m_context.lock(); }
    const Value& listener() const { return m_listener; }
    RefPtr<ZyProxy> proxy() const { return m_proxy.lock(); }
    bool removed() const { return m_removed.load(); }
    void setRemoved(bool value) { m_removed.store(value); }
    std::string type() const;
    void setType(std::string type);

private:
    ListenerEntry(Value listener, ZyEvaluator* context, ZyProxy* proxy);
    WeakEvaluator m_context;
    Value m_listener;
    WeakPtr<ZyProxy> m_proxy;
    std::atomic<bool> m_removed{false};
    mutable Lock m_typeMutex;
    std::string m_type;
};

// View setters: "set" + key with its first letter upper-cased + "_:withObject:" or "_:".
std::string WithObjectSetterForKey(const std::string& key);
std::string PlainSetterForKey(const std::string& key);
// Pushes each value of the proxy (keySequence first, then the names) into the view's setters.
// Inline on the main thread or when inlineAllowed; otherwise sent to the main thread.
void PushAllProxyValuesToTarget(Object& target, const std::vector<std::string>& keys, ZyProxy& proxy,
                                bool inlineAllowed = false);
void PushProxyValueToTarget(Object& target, const std::string& key, ZyProxy& proxy, bool inlineCall);
// Calls a withObject setter with the value and its properties, waiting for the main thread.
void SendWithObjectSetter(Object& target, const std::string& setter, const std::string& key,
                          const Value& value, ZyProxy& proxy);
// A changed value into the view's setter, waiting for the main thread when called elsewhere.
void PushChangedValueToTarget(Object& target, const std::string& key, const Value& oldValue,
                              const Value& newValue, ZyProxy& proxy);

} // namespace zy
