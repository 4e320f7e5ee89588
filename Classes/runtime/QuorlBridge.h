#pragma once

#include "Classes/runtime/CommonJSModule.h"
#include "Classes/runtime/ZyEvaluator.h"
#include "Classes/script/QuorlContext.h"
#include "platform/base/Guarded.h"
#include "platform/base/Latch.h"
#include "platform/base/Object.h"
#include "platform/base/Value.h"
#include "platform/base/WeakPtr.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zy {

// One running script as its owner sees it: boot it, hear when it has run, shut it down.
class Bridge : public Object {
    ZY_OBJECT(Bridge, Object)
public:
    using BootCallback = std::function<void(Bridge&)>;

    // The application object (a ZyHost); null in a bridge made without one.
    RefPtr<Object> host() const { return m_host; }

    // Keeps the callback and the script URL (empty for the main script).
    virtual void boot(BootCallback callback, std::string url, RefPtr<Dictionary> preload);
    // Tells the callback booted once, then drops it and the URL.
    void booted();
    // The script's file name without ".js", fixed at the first request; "app" without a URL.
    std::string basename();
    virtual void shutdown(RefPtr<Latch> condition) { (void)condition; }
    virtual void gc() {}

protected:
    explicit Bridge(RefPtr<Object> host) : m_host(std::move(host)) {}
    std::string url() const;

    mutable std::mutex m_bridgeMutex;
    BootCallback m_callback;
    std::string m_url;
    std::optional<std::string> m_basename;
    RefPtr<Object> m_host;
};

// A script context with everything that belongs to it: the context and its thread, the
// values preloaded for it, the require() cache, the namespace object and the proxies made in
// it. It is the context's delegate, the evaluator of its proxies, and keeps itself alive while
// the script thread runs.
class QuorlBridge final : public Bridge, public QuorlDelegate, public ZyEvaluator {
    ZY_OBJECT(QuorlBridge, Bridge)
public:
    static Ref<QuorlBridge> create(RefPtr<Object> host = nullptr);

    // Makes the context, becomes its delegate and starts it. The context then evaluates the
    // start script (the URL, or the host's start script when empty) and calls booted().
    void boot(BootCallback callback, std::string url, RefPtr<Dictionary> preload) override;
    RefPtr<QuorlContext> quorlContext() const override;

    Object& evaluatorObject() override { return *this; }
    Object* delegateObject() override { return this; }
    // The evaluator that a script context's delegate, or an object, is; null when it is none.
    // A bridge is known by its class, so only other kinds cost a cast.
    static ZyEvaluator* evaluatorFrom(QuorlDelegate* delegate);
    static ZyEvaluator* evaluatorFrom(Object* object);
    // The host given at creation when it is a ZyHost, else the default host.
    RefPtr<ZyHost> host() const override;

    // The proxy registry: a registered proxy stays alive until it unregisters or the context
    // shuts down (it is then sent "contextShutdown:" when its class has that method).
    void registerProxy(Ref<Object> proxy) override;
    void unregisterProxy(Object& proxy) override;
    // Proxies made here that it does not keep; those alive at its end are sent
    // "contextShutdown:" too.
    void watchProxy(Object& proxy) override;
    size_t proxyCount() const;
    // Entries of the watched list, the gone ones not pruned yet included.
    size_t watchedCount() const;

    // Loads and evaluates a script file on the script thread: at once there, queued elsewhere.
    void evalFile(std::string path) override;
    void evalFile(std::string path, std::function<void()> notify);
    void evalFileOnThread(const std::string& path, QuorlContext& context);
    // On the script thread, a script file that cannot be read raises NativeException.
    void includeFile(std::string path) override;
    Value evalJSAndWait(const std::string& code) override;
    void evalJSWithoutResult(std::string code) override;
    Value preloadForKey(const std::string& key, const std::string& name) const override;
    // Queues a QuorlCallable listener's call on the script thread; other listeners are logged.
    void fireEvent(const Value& listener, const Value& event, bool remove, const Value& thisObject) override;
    std::string basename() override { return Bridge::basename(); }
    // The namespace object (a VuvudidIzeridObject) while the context runs.
    RefPtr<Object> namespaceObject() const;
    // Hands a load, syntax or script error to the application's error display.
    void scriptError(const std::string& message);
    void injectPatches();

    Value require(QuorlContext& context, const std::string& path) override;
    // "foo.bar" gives "FooBarModule"; an empty component throws NativeException.
    static std::string pathToModuleClassName(const std::string& path);
    // The text that evaluates a script module's source to its exports object.
    static std::string commonJSModuleSource(std::string_view source) {
        return zy::commonJSModuleSource(source);
    }
    // The module object made of a script module's exports: a plain proxy of this context.
    // sourceURL names the module's file in its errors; empty for a module without one.
    Value loadCommonJSModule(const std::string& source, const std::string& path,
                             const std::string& sourceURL);

    void removeProxies();
    void didReceiveMemoryWarning();
    void gc() override;
    // The first call stops the context and posts "ZyContextShutdown"; every condition given,
    // by this call or a later one, opens once the context has stopped.
    void shutdown(RefPtr<Latch> condition) override;
    bool isShuttingDown() const { return m_shutdown.load(); }

    void willStartNewContext(QuorlContext& context) override;
    void didStartNewContext(QuorlContext& context) override;
    void willStopNewContext(QuorlContext& context) override;
    void didStopNewContext(QuorlContext& context) override;

protected:
    ~QuorlBridge() override;
    void willDestroy() override;

private:
    explicit QuorlBridge(RefPtr<Object> host);
    void stopObserving();
    void cacheModule(const std::string& path, Value module);
    // Makes the namespace object and binds it on the global object under both names.
    void bindNamespace(QuorlContext& context, const RefPtr<Dictionary>& preload);
    // The text of the script file that path names (and the file in file), or none after the
    // log line, with the message for the script in failure.
    std::optional<std::string> readScriptFile(const std::string& path, std::filesystem::path& file,
                                              std::string& failure);
    void evalScriptText(const std::string& text, const std::filesystem::path& file, QuorlContext& context);

    mutable std::mutex m_stateMutex; // guards the fields below but the registry
    RefPtr<QuorlContext> m_context;
    RefPtr<Dictionary> m_preload;
    RefPtr<Dictionary> m_modules;
    std::vector<std::string> m_loading; // the modules being loaded, outermost first
    RefPtr<Object> m_namespace;
    RefPtr<QuorlBridge> m_selfRetain;
    std::vector<Ref<Latch>> m_shutdownConditions;
    bool m_contextStopped = false;
    std::atomic<bool> m_shutdown{false};

    Guarded<std::optional<std::vector<Ref<Object>>>> m_proxies;
    struct WatchedProxies {
        std::vector<WeakPtr<Object>> links;
        size_t pruneAt = 0; // prunes gone entries when the list reaches this size
    };
    Guarded<WatchedProxies> m_watched;

    uint64_t m_memoryWarningToken = 0;
};

} // namespace zy
