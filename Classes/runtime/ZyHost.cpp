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

namespace {

// Makes modules one at a time, so two script threads asking for the same name get one
// instance. Recursive: a module's startup may ask the host for another module.
std::recursive_mutex& moduleCreationMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

} // namespace

ZyHost::ZyHost() : m_stylesheet(ZyStylesheet::create()) {
    std::string page = startPage();
    if (std::filesystem::path(page).is_absolute()) {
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
    static Ref<ZyHost>* host = new Ref<ZyHost>(create());
    return *host;
}

RefPtr<URL> ZyHost::resourceBasedURL(const std::string& path, RefPtr<URL>* baseURL) {
    auto inside = Bundle::containedPath(Bundle::main().resourcePath(), path);
    if (!inside) return nullptr;
    if (baseURL) *baseURL = URL::fileURL(inside->parent_path(), true);
    return URL::fileURL(*inside);
}

RefPtr<ZyModule> ZyHost::moduleNamed(const std::string& name, ZyEvaluator* context) {
    std::lock_guard creation(moduleCreationMutex());
    RefPtr<ZyModule> found;
    {
        std::lock_guard guard(m_modulesMutex);
        if (auto it = m_modules.find(name); it != m_modules.end()) found = it->second.ptr();
    }
    if (found && !found->destroyed()) {
        // A module whose first context has gone is taken over by the one asking now.
        if (context && !found->pageContext()) {
            found->setPageContext(context);
            context->registerProxy(Ref<Object>(*found));
        }
        return found;
    }
    // Only a class registered as a module is made by name.
    const ClassInfo* cls = ClassRegistry::shared().find(name + "Module", KindModule);
    if (!cls || !cls->canCreate() || !cls->isSubclassOf(ZyModule::staticClassInfo())) return found;
    RefPtr<Object> made = cls->create();
    RefPtr<ZyModule> module(dynamic_cast<ZyModule*>(made.get()));
    if (!module) return found;
    module->initWithPageContext(context);
    module->setHost(this);
    std::lock_guard guard(m_modulesMutex);
    m_modules.insert_or_assign(name, Ref<ZyModule>(*module));
    return module;
}

RefPtr<ZyModule> ZyHost::cachedModule(const std::string& name) const {
    std::lock_guard guard(m_modulesMutex);
    auto it = m_modules.find(name);
    return it == m_modules.end() ? nullptr : RefPtr<ZyModule>(it->second.ptr());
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
    EvaluatorRef hold(context);
    std::lock_guard guard(m_contextsMutex);
    m_contexts.insert_or_assign(token, std::move(hold));
}

void ZyHost::unregisterContext(ZyEvaluator& context, const std::string& token) {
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
    return it == m_contexts.end() ? EvaluatorRef() : it->second;
}

std::string ZyHost::appID() const {
    return build::kApplicationId;
}

std::string ZyHost::userAgent() const {
    return {};
}

void ZyHost::startNetwork() {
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
    log("[ERROR] application received error: %@", message);
}

} // namespace zy
