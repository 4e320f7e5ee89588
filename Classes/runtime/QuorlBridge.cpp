#include "Classes/runtime/QuorlBridge.h"

#include "Classes/runtime/ApplicationRouting.h"
#include "Classes/runtime/ClassKinds.h"
#include "Classes/runtime/StartPage.h"
#include "Classes/runtime/VuvudidIzeridObject.h"
#include "Classes/runtime/ZyHost.h"
#include "Classes/runtime/ZyModule.h"
#include "Classes/runtime/ZyProxy.h"
#include "Classes/script/ApplicationException.h"
#include "Classes/script/ScriptError.h"
#include "Classes/script/ScriptString.h"
#include "platform/base/ClassRegistry.h"
#include "platform/base/Log.h"
#include "platform/base/WeakPtr.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/URL.h"
#include "platform/ui/Application.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zy {

ZY_REGISTER_CLASS(Bridge, [](ClassBuilder<Bridge>&) {})
ZY_REGISTER_CLASS(QuorlBridge, [](ClassBuilder<QuorlBridge>&) {})

namespace fs = std::filesystem;

namespace {

constexpr const char* kContextShutdown = "ZyContextShutdown";
// The platform's memory-warning notification.
constexpr const char* kMemoryWarning = ui::Application::DidReceiveMemoryWarningNotification;
// The watched list's size at its first pruning.
constexpr size_t kFirstPrune = 64;

// Where a script named by path or URL text lives. Only local files are scripts: a URL of any
// other scheme names code from elsewhere, which is never fetched and run.
struct ScriptLocation {
    fs::path path;
    std::string error; // why the text names no local file
};

ScriptLocation locate(const std::string& text, const std::string& bridgeURL) {
    ScriptLocation location;
    // The scheme as written: only "file" in lower case names a local script.
    std::string scheme(URL::schemeOf(text));
    if (scheme == "file") {
        std::string_view rest = std::string_view(text).substr(5);
        if (rest.starts_with("//")) {
            rest.remove_prefix(2);
            size_t slash = rest.find('/');
            std::string_view host = rest.substr(0, slash);
            if (!host.empty() && host != "localhost") {
                location.error = "a file URL on another host is not a local file";
                return location;
            }
            rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
        }
        location.path = fs::path(URL::percentDecode(rest)).lexically_normal();
    } else if (!scheme.empty()) {
        location.error = "only local script files are loaded, not " + scheme + " URLs";
        return location;
    } else if (!text.empty() && text[0] == '/') {
        location.path = fs::path(text).lexically_normal();
    } else {
        fs::path base = Bundle::main().resourcePath();
        if (!bridgeURL.empty()) {
            ScriptLocation own = locate(bridgeURL, {});
            if (own.error.empty()) base = own.path.parent_path();
        }
        location.path = (base / text).lexically_normal();
    }
    if (location.path.empty()) location.error = "no script path";
    return location;
}

// No script is this long; a device file such as /dev/zero would be read without end.
constexpr size_t kMaxScriptBytes = 16 * 1024 * 1024;

struct ReadResult {
    std::string text;
    int error = 0;      // errno, or EINVAL with a reason of its own
    std::string reason; // when errno's text would not say it
};

void notRegular(ReadResult& result) {
    result.error = EINVAL;
    result.reason = "not a regular file";
}

ReadResult readFile(const fs::path& path) {
    ReadResult result;
    // Only a regular file is opened at all: opening a named pipe waits for a writer, and a
    // device may act on being opened.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        result.error = errno;
        return result;
    }
    if (S_ISDIR(info.st_mode)) {
        result.error = EISDIR;
        return result;
    }
    if (!S_ISREG(info.st_mode)) {
        notRegular(result);
        return result;
    }
    // Without blocking, and checked again on what was opened, which may have replaced the file
    // since; the flag changes nothing for the reads of a regular file.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        result.error = errno;
        return result;
    }
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        notRegular(result);
        return result;
    }
    char buffer[65536];
    while (result.text.size() <= kMaxScriptBytes) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) result.error = errno;
        if (n <= 0) break;
        result.text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    if (result.text.size() > kMaxScriptBytes) {
        result.text.clear();
        result.error = EFBIG;
        result.reason = "a script file is limited to 16 MiB";
    } else if (result.error) {
        result.text.clear();
    }
    return result;
}

std::string readFailure(const ReadResult& read) {
    return read.reason.empty() ? std::string(std::strerror(read.error)) : read.reason;
}

// The script's text: the embedded copy first, then the file.
ReadResult loadScript(const fs::path& path) {
    if (RefPtr<Data> bytes = ApplicationRouting::loadAppResource(path))
        return {std::string(bytes->view()), 0, {}};
    return readFile(path);
}

std::string fileURL(const fs::path& path) {
    return "file://" + path.string();
}

// Sends a registered one-argument method when the object's class has it.
void sendIfResponds(Object& object, const char* selector, const Value& argument) {
    const MethodInfo* method = object.classInfo().method(selector);
    if (!method) return;
    catchApplicationException([&] { method->invoke(object, &argument, 1); });
}

} // namespace

// Bridge

void Bridge::boot(BootCallback callback, std::string url, RefPtr<Dictionary>) {
    std::lock_guard guard(m_bridgeMutex);
    m_callback = std::move(callback);
    m_url = std::move(url);
}

void Bridge::booted() {
    BootCallback callback;
    {
        std::lock_guard guard(m_bridgeMutex);
        callback = std::move(m_callback);
        m_callback = nullptr;
        m_url.clear();
    }
    if (callback) callback(*this);
}

std::string Bridge::url() const {
    std::lock_guard guard(m_bridgeMutex);
    return m_url;
}

std::string Bridge::basename() {
    std::lock_guard guard(m_bridgeMutex);
    if (!m_basename) {
        if (m_url.empty()) {
            m_basename = "app";
        } else {
            std::string path = m_url;
            if (URL::schemeOf(path) == "file") path = locate(path, {}).path.string();
            std::string name = URL::lastPathComponentOf(path);
            for (size_t at; (at = name.find(".js")) != std::string::npos;)
                name.erase(at, 3);
            m_basename = name;
        }
    }
    return *m_basename;
}

// QuorlBridge

QuorlBridge::QuorlBridge(RefPtr<Object> host) : Bridge(std::move(host)) {}

Ref<QuorlBridge> QuorlBridge::create(RefPtr<Object> host) {
    Ref<QuorlBridge> bridge = adoptRef(new QuorlBridge(std::move(host)));
    WeakPtr<QuorlBridge> weak(bridge);
    bridge->m_memoryWarningToken =
        NotificationCenter::defaultCenter().addObserver(kMemoryWarning, [weak](const Notification&) {
            if (auto self = weak.lock()) self->didReceiveMemoryWarning();
        });
    return bridge;
}

QuorlBridge::~QuorlBridge() = default;

void QuorlBridge::willDestroy() {
    NotificationCenter::defaultCenter().removeObserver(m_memoryWarningToken);
    removeProxies();
}

void QuorlBridge::boot(BootCallback callback, std::string url, RefPtr<Dictionary> preload) {
    Ref<QuorlContext> context = QuorlContext::create();
    {
        std::lock_guard guard(m_stateMutex);
        m_preload = std::move(preload);
        m_context = context.ptr();
        // Alive from here until didStopNewContext: the script thread calls this bridge as its
        // delegate from its first moment, so the retain must be taken before it starts.
        m_selfRetain = this;
    }
    Bridge::boot(std::move(callback), std::move(url), nullptr);
    context->setDelegate(this);
    try {
        context->start();
    } catch (...) {
        context->setDelegate(nullptr);
        std::lock_guard guard(m_stateMutex);
        m_context = nullptr;
        m_selfRetain = nullptr;
        throw;
    }
}

ZyEvaluator* QuorlBridge::evaluatorFrom(QuorlDelegate* delegate) {
    if (!delegate) return nullptr;
    Object* object = delegate->delegateObject();
    if (object && &object->classInfo() == &staticClassInfo()) return static_cast<QuorlBridge*>(object);
    return dynamic_cast<ZyEvaluator*>(delegate);
}

ZyEvaluator* QuorlBridge::evaluatorFrom(Object* object) {
    if (!object) return nullptr;
    if (&object->classInfo() == &staticClassInfo()) return static_cast<QuorlBridge*>(object);
    return dynamic_cast<ZyEvaluator*>(object);
}

RefPtr<ZyHost> QuorlBridge::host() const {
    if (auto* host = dynamic_cast<ZyHost*>(Bridge::host().get())) return RefPtr<ZyHost>(host);
    return ZyHost::defaultHost();
}

RefPtr<Object> QuorlBridge::namespaceObject() const {
    std::lock_guard guard(m_stateMutex);
    return m_namespace;
}

RefPtr<QuorlContext> QuorlBridge::quorlContext() const {
    std::lock_guard guard(m_stateMutex);
    return m_context;
}

void QuorlBridge::registerProxy(Ref<Object> proxy) {
    m_proxies.withLocked([&](auto& proxies) {
        if (!proxies) {
            proxies.emplace();
            proxies->reserve(50);
        }
        proxies->push_back(std::move(proxy));
    });
}

void QuorlBridge::unregisterProxy(Object& proxy) {
    std::vector<Ref<Object>> removed; // released after the lock
    m_proxies.withLocked([&](auto& proxies) {
        if (!proxies) return;
        auto& list = *proxies;
        for (auto it = list.begin(); it != list.end();) {
            if (it->ptr() == &proxy) {
                removed.push_back(std::move(*it));
                it = list.erase(it);
            } else {
                ++it;
            }
        }
        if (list.empty()) proxies.reset();
    });
}

void QuorlBridge::watchProxy(Object& proxy) {
    WeakPtr<Object> link(&proxy);
    m_watched.withLocked([&](WatchedProxies& watched) {
        // The entries of proxies gone are dropped whenever the list has doubled since it was
        // last pruned: a context that makes proxies by the thousand and drops them keeps a
        // list in proportion to the living ones.
        if (watched.links.size() >= watched.pruneAt) {
            std::erase_if(watched.links, [](const WeakPtr<Object>& entry) { return entry.expired(); });
            watched.pruneAt = std::max<size_t>(kFirstPrune, watched.links.size() * 2);
        }
        watched.links.push_back(std::move(link));
    });
}

size_t QuorlBridge::proxyCount() const {
    return m_proxies.withLocked([](const auto& proxies) { return proxies ? proxies->size() : 0; });
}

size_t QuorlBridge::watchedCount() const {
    return m_watched.withLocked([](const WatchedProxies& watched) { return watched.links.size(); });
}

void QuorlBridge::removeProxies() {
    // Taken out under the locks and told without them: a proxy's shutdown unregisters it (which
    // then finds nothing) and may call further out.
    std::vector<Ref<Object>> proxies;
    m_proxies.withLocked([&](auto& registered) {
        if (registered) proxies = std::move(*registered);
        registered.reset();
    });
    std::vector<WeakPtr<Object>> watched;
    m_watched.withLocked([&](WatchedProxies& list) {
        watched.swap(list.links);
        list.pruneAt = 0;
    });
    Value self(Ref<Object>(*this));
    for (auto& proxy : proxies)
        sendIfResponds(proxy.get(), "contextShutdown:", self);
    // What it made and did not keep goes alike, once: a client sending is on both lists.
    std::vector<const Object*> told;
    told.reserve(proxies.size());
    for (auto& proxy : proxies)
        told.push_back(proxy.ptr());
    std::sort(told.begin(), told.end());
    for (const WeakPtr<Object>& link : watched) {
        RefPtr<Object> proxy = link.lock();
        if (proxy && !std::binary_search(told.begin(), told.end(), proxy.get()))
            sendIfResponds(*proxy, "contextShutdown:", self);
    }
}

void QuorlBridge::didReceiveMemoryWarning() {
    std::vector<Ref<Object>> proxies;
    m_proxies.withLocked([&](const auto& registered) {
        if (registered) proxies = *registered;
    });
    for (auto& proxy : proxies)
        sendIfResponds(proxy.get(), "didReceiveMemoryWarning:", Value());
    gc();
    // The collection runs first in the thread's next pass; what it freed sits in the allocator
    // until given back, which the allocator does only at the top of its heap by itself.
    if (RefPtr<QuorlContext> context = quorlContext()) context->post([] { ::malloc_trim(0); });
}

void QuorlBridge::gc() {
    if (RefPtr<QuorlContext> context = quorlContext()) context->gc();
    // The namespace object's gc does nothing.
}

void QuorlBridge::evalFile(std::string path) {
    RefPtr<QuorlContext> context = quorlContext();
    if (!context) return;
    Ref<QuorlBridge> self(*this);
    context->invokeOnThread(
        [self, path = std::move(path)](QuorlContext& c) { self->evalFileOnThread(path, c); },
        RefPtr<Latch>());
}

void QuorlBridge::evalFile(std::string path, std::function<void()> notify) {
    RefPtr<QuorlContext> context = quorlContext();
    if (!context) return;
    Ref<QuorlBridge> self(*this);
    context->invokeOnThread(
        [self, path = std::move(path)](QuorlContext& c) { self->evalFileOnThread(path, c); },
        std::move(notify));
}

std::optional<std::string> QuorlBridge::readScriptFile(const std::string& path, fs::path& file,
                                                       std::string& failure) {
    ScriptLocation location = locate(path, url());
    ReadResult read;
    if (location.error.empty()) {
        read = loadScript(location.path);
    } else {
        read.error = EPROTONOSUPPORT;
    }
    if (read.error) {
        std::string reason = location.error.empty() ? readFailure(read) : location.error;
        log("[ERROR] error loading path: %@, %@", path, reason);
        if (read.error == ENOENT)
            failure = format("Could not find the file %@", URL::lastPathComponentOf(path));
        else
            failure = format("Error loading script %@. %@", URL::lastPathComponentOf(path), reason);
        return std::nullopt;
    }
    file = location.path;
    return std::move(read.text);
}

void QuorlBridge::evalFileOnThread(const std::string& path, QuorlContext& context) {
    fs::path file;
    std::string failure;
    std::optional<std::string> text = readScriptFile(path, file, failure);
    if (!text) {
        scriptError(failure);
        return;
    }
    evalScriptText(*text, file, context);
}

void QuorlBridge::includeFile(std::string path) {
    RefPtr<QuorlContext> context = quorlContext();
    if (!context) return;
    if (!context->isScriptThread()) {
        evalFile(std::move(path));
        return;
    }
    fs::path file;
    std::string failure;
    std::optional<std::string> text = readScriptFile(path, file, failure);
    // The including script hears of it, as require's caller does.
    if (!text) throw NativeException(kQuorlExceptionName, failure);
    evalScriptText(*text, file, *context);
}

void QuorlBridge::evalScriptText(const std::string& text, const fs::path& file, QuorlContext& context) {
    JSGlobalContextRef ctx = context.context();
    if (!ctx) return;
    ScriptString source(text);
    ScriptString sourceURL(fileURL(file));
    JSValueRef exception = nullptr;
    if (!JSCheckScriptSyntax(ctx, source, sourceURL, 1, &exception) || exception) {
        std::string message = ScriptError::describe(context, ctx, exception);
        log("[ERROR] Syntax Error = %@", message);
        scriptError(message);
        return;
    }
    exception = nullptr;
    JSEvaluateScript(ctx, source, nullptr, sourceURL, 1, &exception);
    if (exception) {
        std::string message = ScriptError::describe(context, ctx, exception);
        log("[ERROR] Script Error = %@.", message);
        scriptError(message);
    }
}

Value QuorlBridge::evalJSAndWait(const std::string& code) {
    RefPtr<QuorlContext> context = quorlContext();
    if (!context) throw NativeException(kQuorlExceptionName, "the script context has ended");
    return context->evalJSAndWait(code);
}

void QuorlBridge::evalJSWithoutResult(std::string code) {
    if (RefPtr<QuorlContext> context = quorlContext()) context->evalJS(std::move(code));
}

Value QuorlBridge::preloadForKey(const std::string& key, const std::string& name) const {
    std::lock_guard guard(m_stateMutex);
    if (!m_preload) return {};
    Value module = m_preload->get(name);
    return module.isDictionary() ? module.dictionary().get(key) : Value();
}

void QuorlBridge::fireEvent(const Value& listener, const Value& event, bool, const Value& thisObject) {
    auto* callable = listener.objectAs<QuorlCallable>();
    if (!callable) {
        log("[ERROR] listener callback is of a non-supported type: %@", listener.typeName());
        return;
    }
    if (RefPtr<QuorlContext> context = quorlContext()) {
        context->invokeEvent(Ref<QuorlCallable>(*callable), Array::create({event}), thisObject);
    }
}

void QuorlBridge::scriptError(const std::string& message) {
    // The host's error display (the application object's); a production build only logs.
    if (RefPtr<ZyHost> owner = host())
        owner->showModalError(message);
    else
        log("[ERROR] application received error: %@", message);
}

void QuorlBridge::injectPatches() {
    evalJSWithoutResult(
        "function alert(msg) { Zy.UI.createAlertDialog({title:'Alert',message:msg}).show(); };");
}

std::string QuorlBridge::pathToModuleClassName(const std::string& path) {
    std::string name;
    size_t start = 0;
    for (;;) {
        size_t dot = path.find('.', start);
        std::string component =
            path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (component.empty()) {
            throw NativeException("NSRangeException", format("empty component in module path '%@'", path));
        }
        component[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(component[0])));
        name += component;
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return name + "Module";
}

Value QuorlBridge::loadCommonJSModule(const std::string& source, const std::string& path,
                                      const std::string& sourceURL) {
    RefPtr<QuorlContext> context = quorlContext();
    JSGlobalContextRef ctx = context ? context->context() : nullptr;
    if (!ctx) throw NativeException(kQuorlExceptionName, "the script context has ended");
    // Named by its own file, so its errors give its own lines. An error is not logged here but
    // passed on as it is: the script that does not catch it reports it, once.
    JSValueRef exception = nullptr;
    JSValueRef result =
        JSEvaluateScript(ctx, ScriptString(commonJSModuleSource(source)), nullptr,
                         sourceURL.empty() ? nullptr : ScriptString(sourceURL).get(), 1, &exception);
    if (exception) throw ScriptValueException(ctx, exception);
    Value exports = QuorlObject::toID(ctx, *context, result);
    // The exports become the properties of a plain proxy of this context.
    Ref<ZyProxy> module = ZyProxy::make(this);
    if (exports.isDictionary()) {
        Ref<Dictionary> entries = exports.dictionary().copy();
        for (const auto& [key, value] : entries->entries())
            module->setValueForUndefinedKey(value, key);
    }
    cacheModule(path, Value(module));
    return Value(module);
}

void QuorlBridge::cacheModule(const std::string& path, Value module) {
    std::lock_guard guard(m_stateMutex);
    if (!m_modules) m_modules = Dictionary::create();
    m_modules->set(path, std::move(module));
}

Value QuorlBridge::require(QuorlContext&, const std::string& path) {
    {
        std::lock_guard guard(m_stateMutex);
        if (m_modules) {
            if (const Value* cached = m_modules->find(path)) return *cached;
        }
        // A module that requires one still loading (itself, or one that requires it) would
        // load without end: the cycle is an error.
        if (std::find(m_loading.begin(), m_loading.end(), path) != m_loading.end()) {
            std::string cycle;
            for (auto it = std::find(m_loading.begin(), m_loading.end(), path); it != m_loading.end(); ++it)
                cycle += *it + " -> ";
            throw NativeException(kQuorlExceptionName, format("circular require: %@", cycle + path));
        }
        m_loading.push_back(path);
    }
    struct Loaded {
        QuorlBridge& bridge;
        ~Loaded() {
            std::lock_guard guard(bridge.m_stateMutex);
            bridge.m_loading.pop_back();
        }
    } loaded{*this};
    std::string className = pathToModuleClassName(path);

    RefPtr<ZyProxy> module;
    bool fromModuleScript = false;
    // Only a class registered as a module is made from a path.
    if (RefPtr<ZyModule> native = ClassRegistry::shared().make<ZyModule>(className, KindModule)) {
        native->initWithPageContext(this);
        if (native->isJSModule()) {
            Value source = native->moduleJS();
            if (source.isString() || source.isData()) {
                std::string text = source.isString() ? source.string() : std::string(source.data().view());
                module = loadCommonJSModule(text, path, {}).objectAs<ZyProxy>();
                fromModuleScript = true;
            } else {
                module = native; // found so far: neither cached nor named
            }
        } else {
            native->setHost(host());
            native->setName(className);
            cacheModule(path, Value(RefPtr<Object>(native)));
            module = native;
        }
    }

    // A script file of the same name wins over a native module.
    std::string file = path + ".js";
    if (!fromModuleScript) {
        if (auto inside = Bundle::containedPath(Bundle::main().resourcePath(), file)) {
            ReadResult read = loadScript(*inside);
            if (read.error && read.error != ENOENT)
                throw NativeException(kQuorlExceptionName,
                                      format("Error loading module %@. %@", path, readFailure(read)));
            if (!read.error) {
                module = loadCommonJSModule(read.text, path, fileURL(*inside)).objectAs<ZyProxy>();
                if (module) module->replaceValue(Value("app://" + file), "uri", false);
            }
        }
    }
    if (!module) throw NativeException(kQuorlExceptionName, format("Couldn't find module: %@", path));
    module->replaceValue(Value(path), "id", false);
    return Value(RefPtr<Object>(module));
}

void QuorlBridge::shutdown(RefPtr<Latch> condition) {
    bool openNow = false;
    {
        std::lock_guard guard(m_stateMutex);
        if (condition) {
            // Every waiter waits for the real stop; one that comes after it is let go at once.
            if (m_contextStopped || !m_context)
                openNow = true;
            else
                m_shutdownConditions.push_back(Ref<Latch>(*condition));
        }
    }
    if (openNow) condition->open();
    if (m_shutdown.exchange(true)) return;
    NotificationCenter::defaultCenter().post(kContextShutdown, RefPtr<Object>(this));
    if (RefPtr<QuorlContext> context = quorlContext()) context->stop();
}

void QuorlBridge::willStartNewContext(QuorlContext&) {
    // The bridge already keeps itself alive since boot().
}

void QuorlBridge::didStartNewContext(QuorlContext& context) {
    std::string script;
    RefPtr<Dictionary> preload;
    {
        std::lock_guard guard(m_stateMutex);
        preload = m_preload;
    }
    bool preloaded = preload != nullptr;
    bindNamespace(context, preload);
    injectPatches();
    if (preloaded) {
        std::string own = url();
        ScriptLocation location = locate(own, {});
        script = location.error.empty() ? location.path.string() : own;
    } else {
        std::string path = startPagePath(); // the host's start script
        if (path.empty()) {
            scriptError(format("Could not find the file %@", URL::lastPathComponentOf(startPage())));
            booted();
            return;
        }
        // Named by its URL, as every log line about it names it.
        script = URL::fileURL(path)->absoluteString();
    }
    Ref<QuorlBridge> self(*this);
    evalFile(script, [self] { self->booted(); });
}

void QuorlBridge::bindNamespace(QuorlContext& context, const RefPtr<Dictionary>& preload) {
    JSGlobalContextRef ctx = context.context();
    if (!ctx) return;
    // The base directory: the script URL's directory, else the bundle's resources.
    fs::path base = Bundle::main().resourcePath();
    if (std::string own = url(); !own.empty()) {
        ScriptLocation location = locate(own, {});
        if (location.error.empty()) base = location.path.parent_path();
    }
    RefPtr<VuvudidIzeridObject> object;
    bool made = catchApplicationException([&] {
        RefPtr<ZyHost> host = this->host();
        object =
            VuvudidIzeridObject::create(context, Ref<ZyHost>(*host), *this, URL::fileURL(base, true)).ptr();
    });
    if (!made) return;
    {
        std::lock_guard guard(m_stateMutex);
        m_namespace = object;
    }
    JSObjectRef scriptObject = object->makeScriptObject(ctx);
    JSObjectRef global = JSContextGetGlobalObject(ctx);
    const std::string shortName = "Zy";
    for (const std::string& name : {shortName + "rax", shortName}) {
        JSObjectSetProperty(ctx, global, ScriptString(name), scriptObject, kJSPropertyAttributeNone, nullptr);
    }
    if (!preload) return;
    // Each preloaded value is fixed on its module's wrapper: Zy.UI.currentWindow, say.
    for (const auto& entry : preload->entries()) {
        const auto& moduleName = entry.first;
        const auto& values = entry.second;
        if (!values.isDictionary()) continue;
        catchApplicationException([&] {
            auto* wrapper = object->valueForKey(moduleName).objectAs<QuorlObject>();
            if (!wrapper) return;
            for (const auto& [key, value] : values.dictionary().entries()) {
                Value fixed = value.isObject()
                                  ? Value(QuorlObject::create(RefPtr<Object>(value.object()), context))
                                  : value;
                wrapper->setStaticValue(fixed, key, false);
            }
        });
    }
}

void QuorlBridge::willStopNewContext(QuorlContext&) {
    if (!m_shutdown.exchange(true)) {
        NotificationCenter::defaultCenter().post(kContextShutdown, RefPtr<Object>(this));
    }
    std::vector<Ref<Latch>> conditions;
    {
        std::lock_guard guard(m_stateMutex);
        m_contextStopped = true;
        conditions.swap(m_shutdownConditions);
    }
    for (auto& condition : conditions)
        condition->open();
}

void QuorlBridge::didStopNewContext(QuorlContext& context) {
    removeProxies();
    context.setDelegate(nullptr);
    RefPtr<QuorlBridge> self;
    RefPtr<QuorlContext> ownContext;
    RefPtr<Dictionary> preload;
    RefPtr<Dictionary> modules;
    RefPtr<Object> namespaceObject;
    {
        std::lock_guard guard(m_stateMutex);
        ownContext = std::move(m_context);
        preload = std::move(m_preload);
        modules = std::move(m_modules);
        namespaceObject = std::move(m_namespace);
        self = std::move(m_selfRetain);
    }
    // Released here, after the lock; the bridge itself may go with `self`.
}

} // namespace zy
