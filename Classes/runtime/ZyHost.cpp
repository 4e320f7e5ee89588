/*
 * Keeps one shared module per name, the script contexts registered by token, and the start and
 * base URLs worked out once when the host is made. In moduleNamed, under the module table lock, a
 * thread waits while another thread makes the same name, is refused when that wait would close a
 * cycle, and otherwise claims the name. It then calls makeModule outside the lock, and finish
 * publishes the result and wakes every waiter. Contexts live in their own map under a separate
 * mutex. The network count is atomic, and the remaining virtuals are base defaults.
 */
#include "Classes/runtime/ZyHost.h"

#include "Classes/runtime/ClassKinds.h"
#include "Classes/runtime/StartPage.h"
#include "Classes/runtime/ZyModule.h"
#include "Classes/support/BuildInfo.h"
#include "Classes/support/ZyStylesheet.h"
#include "platform/base/ClassRegistry.h"
#include "platform/base/Log.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/URL.h"

#include <filesystem>

namespace zy {

ZY_REGISTER_CLASS(ZyHost, [](ClassBuilder<ZyHost>&) {})

ZyHost::ZyHost() : m_stylesheet(ZyStylesheet::create()) {
    std::string page = startPage();
    // An absolute start page is used as given. Any other page is looked up inside the bundle's
    // resources, and the base URL is filled in only when that succeeds.
    if (std::filesystem::path(page).is_absolute()) {
        // lexically_normal drops "." and ".." segments without touching the disk, so
        // "/a/b/../app.js" becomes "/a/app.js" and the base URL is made from "/a".
        std::filesystem::path path = std::filesystem::path(page).lexically_normal();
        m_startURL = URL::fileURL(path);
        m_baseURL = URL::fileURL(path.parent_path(), true);
    } else {
        // A page outside the bundle gives none; the bridge reports it when it runs the page.
        m_startURL = resourceBasedURL(page, &m_baseURL);
    }
}

ZyHost::~ZyHost() = default;

Ref<ZyHost> ZyHost::create() {
    return adoptRef(new ZyHost);
}

Ref<ZyHost> ZyHost::defaultHost() {
    // The Ref lives on the heap and is never deleted, so the default host stays alive through
    // static destruction. C++ initialises a function-local static once, even when the first calls
    // race.
    static Ref<ZyHost>* host = new Ref<ZyHost>(create());
    return *host;
}

RefPtr<URL> ZyHost::resourceBasedURL(const std::string& path, RefPtr<URL>* baseURL) {
    auto inside = Bundle::containedPath(Bundle::main().resourcePath(), path);
    // containedPath gives nothing when the joined path leaves the resource directory. Then the
    // result is null and *baseURL is left as it was.
    if (!inside) return nullptr;
    if (baseURL) *baseURL = URL::fileURL(inside->parent_path(), true);
    return URL::fileURL(*inside);
}

// Example: thread A makes "X" and waits for "Y", and thread B makes "Y" and now asks for "X".
// making[X] is A, waiting[A] is "Y" and making[Y] is B, which is self. The result is true, so B
// gets null instead of both threads sleeping forever.
bool ZyHost::ModuleTable::waitWouldDeadlock(const std::string& name, std::thread::id self) const {
    // Follow who makes the name, what that thread waits for, who makes that, ... back to us?
    // Every other chain ends: whoever closed a cycle was refused instead of waiting.
    size_t steps = 0;
    // The walk is capped at one hop more than there are waiting threads, so it ends even if the
    // maps held a loop that does not pass through this thread.
    for (auto maker = making.find(name); maker != making.end() && steps <= waiting.size(); ++steps) {
        if (maker->second == self) return true;
        auto waits = waiting.find(maker->second);
        // The maker is not waiting on anyone, so it is running and will call finish. Waiting for
        // it cannot deadlock.
        if (waits == waiting.end()) return false;
        maker = making.find(waits->second);
    }
    return false;
}

// The table lock is held only to check, wait and claim. makeModule runs unlocked, so a module that
// asks for other modules while being made does not hold up unrelated names.
RefPtr<ZyModule> ZyHost::moduleNamed(const std::string& name, ZyEvaluator* context) {
    const std::thread::id self = std::this_thread::get_id();
    RefPtr<ZyModule> found;
    {
        auto table = m_modules.lock();
        // This is a loop rather than a single wait. On waking, another thread may already have
        // claimed the name again, and condition variables may wake for no reason.
        while (table->making.contains(name)) {
            if (table->waitWouldDeadlock(name, self)) return nullptr;
            // The wait is recorded before sleeping so that other threads' deadlock checks can
            // follow this thread. It is erased as soon as the thread wakes.
            table->waiting.insert_or_assign(self, name);
            // The condition variable releases the table lock while asleep and takes it back before
            // returning. notify_all in finish is what wakes it.
            m_moduleReady.wait(table.lock());
            table->waiting.erase(self);
        }
        if (auto it = table->modules.find(name); it != table->modules.end()) found = it->second.ptr();
        // Nothing to make or take over.
        if (found && !found->destroyed() && (!context || found->pageContext())) return found;
        // The claim is made before the lock is dropped. Other callers for this name then wait here
        // instead of making a second instance.
        table->making.insert_or_assign(name, self);
    }
    RefPtr<ZyModule> module;
    // finish runs on the normal path and the throwing path alike. If the claim were left behind,
    // every later caller for the name would wait forever.
    auto finish = [&] {
        RefPtr<ZyModule> replaced; // a destroyed module, let go after the lock
        m_modules.withLocked([&](ModuleTable& table) {
            table.making.erase(name);
            // A null module (no such class) or the found one (taken over, or handed back) leaves
            // the table unchanged.
            if (!module || module == found) return;
            if (auto it = table.modules.find(name); it != table.modules.end()) {
                replaced = it->second.ptr();
                it->second = Ref<ZyModule>(*module);
            } else {
                table.modules.emplace(name, Ref<ZyModule>(*module));
            }
        });
        // Every waiter is woken, not one, because waiters may be waiting for different names and
        // each rechecks its own.
        m_moduleReady.notify_all();
    };
    try {
        module = makeModule(name, context, found);
    } catch (...) {
        module = nullptr;
        finish();
        throw;
    }
    finish();
    return module;
}

RefPtr<ZyModule> ZyHost::makeModule(const std::string& name, ZyEvaluator* context, RefPtr<ZyModule> found) {
    // A live module found in the cache is never replaced. It only gets a page context when it has
    // none and one is asked for.
    if (found && !found->destroyed()) {
        // A module whose first context has gone is taken over by the one asking now.
        if (context && !found->pageContext()) {
            found->setPageContext(context);
            context->registerProxy(Ref<Object>(*found));
        }
        return found;
    }
    // Only a class registered as a module is made by name.
    RefPtr<ZyModule> module = ClassRegistry::shared().make<ZyModule>(name + "Module", KindModule);
    // Without a class, found is handed back: either null, or a destroyed module that finish then
    // leaves in the table as it was.
    if (!module) return found;
    // The page context is set before the host, and both are set before the module is published to
    // other threads.
    module->initWithPageContext(context);
    module->setHost(this);
    return module;
}

RefPtr<ZyModule> ZyHost::cachedModule(const std::string& name) const {
    return m_modules.withLocked([&](const ModuleTable& table) -> RefPtr<ZyModule> {
        auto it = table.modules.find(name);
        return it == table.modules.end() ? nullptr : RefPtr<ZyModule>(it->second.ptr());
    });
}

void ZyHost::fireEvent(const Value& listener, const Value& event, bool remove, ZyEvaluator& context,
                       const Value& thisObject) {
    context.fireEvent(listener, event, remove, thisObject);
}

void ZyHost::removeListener(const Value&, ZyEvaluator*) {}

void ZyHost::evaluateJS(std::string source, ZyEvaluator& context) {
    context.evalJSWithoutResult(std::move(source));
}

void ZyHost::registerContext(ZyEvaluator& context, const std::string& token) {
    // Registering under a token already in use replaces the context held for it.
    EvaluatorRef hold(context);
    std::lock_guard guard(m_contextsMutex);
    m_contexts.insert_or_assign(token, std::move(hold));
}

void ZyHost::unregisterContext(ZyEvaluator& context, const std::string& token) {
    // released is declared before the guard, so it is destroyed after the mutex unlocks. The last
    // reference to the context is let go outside m_contextsMutex.
    EvaluatorRef released;
    std::lock_guard guard(m_contextsMutex);
    auto it = m_contexts.find(token);
    // Another context registered under the token since stays.
    if (it == m_contexts.end() || it->second.get() != &context) return;
    released = std::move(it->second);
    m_contexts.erase(it);
}

EvaluatorRef ZyHost::contextForToken(const std::string& token) const {
    std::lock_guard guard(m_contextsMutex);
    auto it = m_contexts.find(token);
    // A copy of the held reference is returned, so the context stays alive after the lock is
    // dropped.
    return it == m_contexts.end() ? EvaluatorRef() : it->second;
}

std::string ZyHost::appID() const {
    return build::kApplicationId;
}

std::string ZyHost::userAgent() const {
    return {};
}

void ZyHost::startNetwork() {
    // The count has no lower bound, so every startNetwork must be paired with one stopNetwork.
    m_networkActivityCount.fetch_add(1);
}

void ZyHost::stopNetwork() {
    m_networkActivityCount.fetch_sub(1);
}

int ZyHost::networkActivityCount() const {
    return m_networkActivityCount.load();
}

void ZyHost::setRemoteNotificationDelegate(ZyRemoteNotificationDelegate*) {}

std::string ZyHost::remoteDeviceUUID() const {
    return {};
}

RefPtr<Dictionary> ZyHost::remoteNotification() const {
    return nullptr;
}

RefPtr<URL> ZyHost::startURL() const {
    return m_startURL;
}

RefPtr<URL> ZyHost::baseURL() const {
    return m_baseURL;
}

Ref<ZyStylesheet> ZyHost::stylesheet() const {
    return m_stylesheet;
}

void ZyHost::showModalError(const std::string& message) {
    // The message is only logged here. Subclasses show it to the user.
    log("[ERROR] application received error: %@", message);
}

} // namespace zy
