#pragma once

#include "Classes/runtime/ZyProxy.h"
#include "platform/base/WeakPtr.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace zy {

class ClassInfo;
class URL;
class ZyHost;

// The asset object of a module written in script: a class named "<Module>Assets" derived
// from this one gives the module's source.
class ZyModuleAssets : public Object {
    ZY_OBJECT(ZyModuleAssets, Object)
public:
    virtual Value moduleAsset() { return Value(); }
};

// The base of the script modules. One instance of each serves every script context (the host
// keeps it); its factories ("create..." names) make the proxies that scripts create.
// A module class registers with kind(KindModule) and a default factory; the proxies its
// factories make register with kind(KindProxy) and a default factory.
class ZyModule : public ZyProxy {
    ZY_OBJECT(ZyModule, ZyProxy)
public:
    ZyModule();

    // The four lifecycle notifications ("ZyShutdown", "ZySuspend", "ZyResume", "ZyResumed"),
    // observed from startup until teardown; empty in the base.
    virtual void shutdown(const Value& notification);
    virtual void suspend(const Value& notification);
    virtual void resume(const Value& notification);
    virtual void resumed(const Value& notification);

    void didReceiveMemoryWarning(const Value& notification) override;
    // A module outlives the contexts it serves: the ending context's listeners go and the
    // module lets go of that context, but stays whole for the others.
    void contextShutdown(const Value& context) override;
    void configure() override;
    // Makes the factory cache and starts observing the notifications.
    virtual void startup();

    // The host that made the module; it does not depend on the page context.
    RefPtr<ZyHost> host() const override;
    void setHost(RefPtr<ZyHost> host);
    // Replaces the page context; the host registers the module with the new one.
    void setPageContext(ZyEvaluator* context);
    // The name a loader gave the module (empty for the built-in modules).
    void setName(std::string name);
    std::string moduleName() const;

    // The proxy of the class "%@%@%@Proxy" (prefix, module part, rest of the factory name),
    // made in the given context (the caller's bridge) with the arguments. Throws
    // NativeException "org.vuvudidizerid.module" when there is no such proxy class.
    virtual Value createProxy(const Value& args, const std::string& name, const Value& context);
    // The proxy class a factory name makes, found and cached as createProxy does.
    const ClassInfo& proxyClassForFactory(const std::string& name);

    // Modules written in script.
    virtual std::string moduleId() const;
    bool isJSModule();
    virtual Value moduleJS();
    RefPtr<URL> moduleResourceURL(const std::string& name) const;
    // Evaluates the source as a module body on the page context, waiting, and stores every
    // export on the module. Returns the exports.
    Value bindCommonJSModule(const std::string& source);
    Value bindCommonJSModuleForPath(const URL& url);

    // Stops observing the notifications first.
    void destroy() override;

protected:
    ~ZyModule() override;
    // A factory whose proxy class is not named after the module: the lookup is primed with it.
    void setFactoryClass(const std::string& name, const ClassInfo& cls);

private:
    void stopObserving();

    mutable std::mutex m_moduleMutex; // guards the fields below
    WeakPtr<ZyHost> m_host;
    std::string m_moduleName;
    RefPtr<ZyModuleAssets> m_moduleAssets;
    bool m_startedUp = false;
    std::unordered_map<std::string, const ClassInfo*> m_classNameLookup;
    std::vector<uint64_t> m_observers;
};

} // namespace zy
