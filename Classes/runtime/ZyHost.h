#pragma once

#include "Classes/runtime/ZyEvaluator.h"
#include "platform/base/Guarded.h"
#include "platform/base/Object.h"
#include "platform/base/Value.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

namespace zy {

class URL;
class ZyModule;
class ZyRemoteNotificationDelegate;
class ZyStylesheet;

// Keeps one instance of each module, the script contexts registered by token, the start URL,
// the base URL and the stylesheet. The application object derives from it. Every member may
// be used from any thread.
class ZyHost : public Object {
    ZY_OBJECT(ZyHost, Object)
public:
    static Ref<ZyHost> create();
    // The host of bridges made without one (tests, tools): made on first use, kept for good.
    static Ref<ZyHost> defaultHost();

    // The file URL of "%@/%@" (the bundle's resources, the path) and, when asked, the URL of
    // its directory. Null when the path leaves the bundle.
    static RefPtr<URL> resourceBasedURL(const std::string& path, RefPtr<URL>* baseURL = nullptr);

    // The cached module, else a new one of the class "%@Module" registered as a module, made
    // in the given context; null when there is no such class. Threads asking for one name at
    // once get one instance; making one module never holds up a request for another. A module
    // whose making asks, through any chain of modules and threads, for itself gets null.
    RefPtr<ZyModule> moduleNamed(const std::string& name, ZyEvaluator* context);
    // The cached module of that name, without making one.
    RefPtr<ZyModule> cachedModule(const std::string& name) const;

    // Hands the listener call to the context's bridge, which queues it on its script thread.
    virtual void fireEvent(const Value& listener, const Value& event, bool remove, ZyEvaluator& context,
                           const Value& thisObject);
    // Told whenever a listener goes; nothing in the base.
    virtual void removeListener(const Value& listener, ZyEvaluator* context);
    void evaluateJS(std::string source, ZyEvaluator& context);

    void registerContext(ZyEvaluator& context, const std::string& token);
    void unregisterContext(ZyEvaluator& context, const std::string& token);
    EvaluatorRef contextForToken(const std::string& token) const;

    // A load, syntax or script error for the application's error display; the base logs it.
    virtual void showModalError(const std::string& message);

    virtual std::string appID() const;
    // The application's user agent; the application object gives the real one.
    virtual std::string userAgent() const;
    // One more and one fewer outstanding network operation. The base keeps a plain count;
    // the application object also drives the status bar's indicator.
    virtual void startNetwork();
    virtual void stopNetwork();
    virtual int networkActivityCount() const;

    // Push registration results and notifications go to this delegate (not kept alive); the
    // base has no push service and keeps none.
    virtual void setRemoteNotificationDelegate(ZyRemoteNotificationDelegate* delegate);
    virtual std::string remoteDeviceUUID() const;
    // The id of this run of the application; empty in the base.
    virtual std::string sessionId() const { return {}; }
    // A push notification that arrived earlier, or null.
    virtual RefPtr<Dictionary> remoteNotification() const;

    RefPtr<URL> startURL() const;
    RefPtr<URL> baseURL() const;
    Ref<ZyStylesheet> stylesheet() const;

protected:
    // The start script is "ZY_STARTPAGE" or "app.js"; reads the stylesheet.
    ZyHost();
    ~ZyHost() override;

private:
    struct ModuleTable {
        std::unordered_map<std::string, Ref<ZyModule>> modules;
        // The names being made or taken over, and the thread doing it.
        std::unordered_map<std::string, std::thread::id> making;
        // The threads waiting for a name that another thread is making.
        std::unordered_map<std::thread::id, std::string> waiting;
        bool waitWouldDeadlock(const std::string& name, std::thread::id self) const;
    };
    // Makes or takes over the module while this thread alone works on the name.
    RefPtr<ZyModule> makeModule(const std::string& name, ZyEvaluator* context, RefPtr<ZyModule> found);

    Guarded<ModuleTable> m_modules;
    std::condition_variable m_moduleReady;

    mutable std::mutex m_contextsMutex;
    std::unordered_map<std::string, EvaluatorRef> m_contexts;

    std::atomic<int> m_networkActivityCount{0};
    RefPtr<URL> m_startURL;
    RefPtr<URL> m_baseURL;
    Ref<ZyStylesheet> m_stylesheet;
};

} // namespace zy
