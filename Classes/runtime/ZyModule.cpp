/*
 * Base behaviour shared by script modules: lifecycle notification observers, turning a "create..."
 * factory name into a proxy class and making the proxy, and loading modules written in script.
 * configure runs startup once, and startup adds four notification observers that hold the module
 * weakly; destroy removes them before the proxy teardown runs. One mutex guards the host link,
 * name, assets, started flag, factory cache and observer tokens, and it is dropped before calls
 * into the class registry, the notification centre or a script context. Unlike the proxy base,
 * contextShutdown does not destroy the module, which keeps serving other contexts.
 */
#include "Classes/runtime/ZyModule.h"

#include "Classes/runtime/ClassKinds.h"
#include "Classes/runtime/CommonJSModule.h"
#include "Classes/runtime/QuorlBridge.h"
#include "Classes/runtime/ZyHost.h"
#include "platform/base/ClassRegistry.h"
#include "platform/base/Log.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/URL.h"

#include <fstream>
#include <sstream>

namespace zy {

ZY_REGISTER_CLASS(ZyModuleAssets, [](ClassBuilder<ZyModuleAssets>&) {})

// The base is neither a module nor a proxy that names can make.
ZY_REGISTER_CLASS(ZyModule, [](ClassBuilder<ZyModule>& c) {
    // Only createProxy is exposed by name. No kind or default factory is set, which is what keeps
    // the base from being made by name.
    c.method("createProxy:forName:context:", &ZyModule::createProxy);
})

namespace {

constexpr const char* kModuleExceptionName = "org.vuvudidizerid.module";

// Example: "GeoModule" gives "Geo". A name without the suffix comes back unchanged, and only one
// trailing "Module" is removed, so "ModuleModule" gives "Module".
std::string withoutModuleSuffix(std::string name) {
    constexpr std::string_view suffix = "Module";
    if (name.size() >= suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
        name.erase(name.size() - suffix.size());
    }
    return name;
}

} // namespace

ZyModule::ZyModule() = default;

ZyModule::~ZyModule() = default;

void ZyModule::shutdown(const Value&) {}
void ZyModule::suspend(const Value&) {}
void ZyModule::resume(const Value&) {}
void ZyModule::resumed(const Value&) {}

void ZyModule::didReceiveMemoryWarning(const Value& notification) {
    ZyProxy::didReceiveMemoryWarning(notification);
    // The assets are moved out under the lock. assets is declared before the guard, so the object
    // is released after the unlock. The next moduleJS call makes a fresh one.
    RefPtr<ZyModuleAssets> assets;
    std::lock_guard guard(m_moduleMutex);
    assets = std::move(m_moduleAssets);
}

void ZyModule::configure() {
    // startup runs before the base configure hook, so the observers are in place before any
    // subclass setup that hooks into configure.
    startup();
    ZyProxy::configure();
}

void ZyModule::startup() {
    {
        std::lock_guard guard(m_moduleMutex);
        // The flag is checked and set under one lock, so a second configure or startup call adds
        // no second set of observers.
        if (m_startedUp) return;
        m_startedUp = true;
    }
    // Observers hold the module weakly: a notification that races the teardown finds nothing.
    WeakPtr<ZyModule> weak(this);
    using Handler = void (ZyModule::*)(const Value&);
    const std::pair<const char*, Handler> handlers[] = {
        {"ZyShutdown", &ZyModule::shutdown},
        {"ZySuspend", &ZyModule::suspend},
        {"ZyResume", &ZyModule::resume},
        {"ZyResumed", &ZyModule::resumed},
    };
    std::vector<uint64_t> tokens;
    for (const auto& [name, handler] : handlers) {
        // Each registration returns a token. The tokens are gathered without the lock and appended
        // under it once all four exist.
        tokens.push_back(NotificationCenter::defaultCenter().addObserver(
            name, [weak, handler = handler](const Notification& notification) {
                RefPtr<ZyModule> self = weak.lock();
                // A module that has been freed or destroyed ignores the notification instead of
                // running its handler.
                if (!self || self->destroyed()) return;
                ((*self).*handler)(Value(notification.name));
            }));
    }
    std::lock_guard guard(m_moduleMutex);
    m_observers.insert(m_observers.end(), tokens.begin(), tokens.end());
}

void ZyModule::stopObserving() {
    std::vector<uint64_t> tokens;
    {
        std::lock_guard guard(m_moduleMutex);
        // The swap empties m_observers, so a second stopObserving removes nothing twice. The
        // removals run outside the lock.
        tokens.swap(m_observers);
    }
    for (uint64_t token : tokens)
        NotificationCenter::defaultCenter().removeObserver(token);
}

void ZyModule::destroy() {
    // No notification reaches a module that is being torn down.
    stopObserving();
    ZyProxy::destroy();
}

void ZyModule::contextShutdown(const Value& context) {
    // An argument that is not a bridge gives null. removeListenersOfContext then keeps only
    // listeners whose callbacks still have a live context.
    ZyEvaluator* ending = QuorlBridge::evaluatorFrom(context.object());
    RefPtr<QuorlContext> endingContext = ending ? ending->quorlContext() : nullptr;
    removeListenersOfContext(endingContext.get());
    EvaluatorRef page = pageContext();
    // The page link is cleared when it has already expired or is the ending context. A different
    // page context stays linked.
    if (!page || page == ending) setPageContext(nullptr);
    contextWasShutdown(ending);
}

void ZyModule::setPageContext(ZyEvaluator* context) {
    setPageContextLink(context);
}

RefPtr<ZyHost> ZyModule::host() const {
    std::lock_guard guard(m_moduleMutex);
    return m_host.lock();
}

void ZyModule::setHost(RefPtr<ZyHost> host) {
    std::lock_guard guard(m_moduleMutex);
    m_host = WeakPtr<ZyHost>(host);
}

void ZyModule::setName(std::string name) {
    std::lock_guard guard(m_moduleMutex);
    m_moduleName = std::move(name);
}

std::string ZyModule::moduleName() const {
    std::lock_guard guard(m_moduleMutex);
    return m_moduleName;
}

const ClassInfo& ZyModule::proxyClassForFactory(const std::string& name) {
    {
        std::lock_guard guard(m_moduleMutex);
        // A factory name seen before, or primed by setFactoryClass, is answered from the cache
        // without the registry.
        if (auto it = m_classNameLookup.find(name); it != m_classNameLookup.end()) return *it->second;
    }
    // The first "create" anywhere in the name is used, and the rest starts six characters later.
    // For example, "createTracker" gives "Tracker".
    size_t at = name.find("create");
    if (at == std::string::npos) {
        throw NativeException(kModuleExceptionName,
                              format("invalid method (%@) passed to %@", name, className()));
    }
    std::string loaderName = moduleName();
    // Example: a module of class "GeoModule" with no loader name and the factory "createTracker"
    // needs "ZyGeoTrackerProxy". With the loader name "MapModule" it needs "MapTrackerProxy" with
    // no prefix.
    std::string prefix = loaderName.empty() ? "Zy" : "";
    std::string modulePart = withoutModuleSuffix(loaderName.empty() ? className() : loaderName);
    std::string rest = name.substr(at + 6);
    std::string proxyClass = format("%@%@%@Proxy", prefix, modulePart, rest);
    // Only a class registered as a proxy, and a ZyProxy at that, is made by name.
    const ClassInfo* cls =
        ClassRegistry::shared().findMakeable(proxyClass, KindProxy, ZyProxy::staticClassInfo());
    if (!cls) {
        log("[WARN] attempted to load: %@", proxyClass);
        throw NativeException(kModuleExceptionName,
                              format("invalid method (%@) passed to %@", name, className()));
    }
    std::lock_guard guard(m_moduleMutex);
    // emplace does not overwrite. If another thread or setFactoryClass stored a class for this
    // name in the meantime, that entry is kept, although this call returns the class it found.
    m_classNameLookup.emplace(name, cls);
    return *cls;
}

void ZyModule::setFactoryClass(const std::string& name, const ClassInfo& cls) {
    std::lock_guard guard(m_moduleMutex);
    m_classNameLookup.insert_or_assign(name, &cls);
}

Value ZyModule::createProxy(const Value& args, const std::string& name, const Value& context) {
    const ClassInfo& cls = proxyClassForFactory(name);
    RefPtr<Object> made = cls.create();
    // The factory class was found as a kind of ZyProxy, but one set by name may be anything.
    auto* proxy =
        made && made->isKindOf(ZyProxy::staticClassInfo()) ? static_cast<ZyProxy*>(made.get()) : nullptr;
    if (!proxy) {
        throw NativeException(kModuleExceptionName,
                              format("invalid method (%@) passed to %@", name, className()));
    }
    // The proxy belongs to the context that called the factory.
    EvaluatorRef caller(QuorlBridge::evaluatorFrom(context.object()));
    if (!caller) caller = executionContext();
    if (!caller) caller = pageContext();
    proxy->initWithPageContext(caller.get(), args);
    return Value(made);
}

std::string ZyModule::moduleId() const {
    return {};
}

bool ZyModule::isJSModule() {
    // A module counts as written in script only when it has an id and its assets give a value.
    return !moduleId().empty() && !moduleJS().isNothing();
}

Value ZyModule::moduleJS() {
    // Without an id, no assets object is made at all.
    if (moduleId().empty()) return Value();
    RefPtr<ZyModuleAssets> assets;
    {
        std::lock_guard guard(m_moduleMutex);
        assets = m_moduleAssets;
    }
    if (!assets) {
        // The name comes from the module's own class, never from a script: only the base is checked.
        assets = ClassRegistry::shared().make<ZyModuleAssets>(className() + "Assets", AnyKind);
        if (!assets) return Value();
        std::lock_guard guard(m_moduleMutex);
        // Two threads may both make an assets object. The first one stored wins and the other is
        // dropped, so every caller uses the same object.
        if (!m_moduleAssets) m_moduleAssets = assets;
        assets = m_moduleAssets;
    }
    return assets->moduleAsset();
}

RefPtr<URL> ZyModule::moduleResourceURL(const std::string& name) const {
    // The resource is looked up under "modules/<id>/<name>" in the bundle. A name that climbs out
    // of the bundle gives null.
    std::string relative = format("modules/%@/%@", moduleId(), name);
    auto inside = Bundle::containedPath(Bundle::main().resourcePath(), relative);
    if (!inside) return nullptr;
    return URL::fileURL(*inside);
}

Value ZyModule::bindCommonJSModule(const std::string& source) {
    EvaluatorRef context = pageContext();
    if (!context) throw NativeException(kModuleExceptionName, "the module has no script context");
    // This blocks until the page context has run the wrapped source and returned its exports.
    Value exports = context->evalJSAndWait(commonJSModuleSource(source));
    if (exports.isDictionary()) {
        for (const auto& [key, value] : exports.dictionary().entries())
            replaceValue(value, key, false);
    }
    return exports;
}

Value ZyModule::bindCommonJSModuleForPath(const URL& url) {
    // Only file URLs are read, and a file that cannot be opened gives nothing.
    if (!url.isFileURL()) return Value();
    std::ifstream file(url.path(), std::ios::binary);
    if (!file) return Value();
    std::ostringstream text;
    text << file.rdbuf();
    if (!file && !file.eof()) return Value();
    return bindCommonJSModule(text.str());
}

} // namespace zy
