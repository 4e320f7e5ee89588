/*
 * Runs the script Network module. A NetworkMonitor owned on the main thread feeds an atomic state
 * that the script-facing getters read, and a notification observer calls updateReachabilityStatus
 * on each change. configure publishes the constants, installs the observer and starts the monitor;
 * destroy removes the observer, stops the monitor and drops the push callbacks. Push registration
 * stores three script callbacks under a mutex and posts the request to the main thread. The
 * delegate methods later copy one callback and fire a "remote" event to it.
 */
#include "Classes/services/NetworkModule.h"

#include "Classes/runtime/ClassKinds.h"
#include "Classes/runtime/ZyHost.h"
#include "Classes/runtime/ZyUtils.h"
#include "Classes/script/QuorlCallback.h"
#include "Classes/support/IcuText.h"
#include "platform/base/ClassRegistry.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/URL.h"
#include "platform/net/NetworkMonitor.h"
#include "platform/ui/Application.h"

namespace zy {

ZY_REGISTER_CLASS(NetworkModule, [](ClassBuilder<NetworkModule>& c) {
    c.kind(KindModule)
        .defaultFactory()
        .property("networkType", &NetworkModule::networkType)
        .property("networkTypeName", &NetworkModule::networkTypeName)
        .property("online", &NetworkModule::online)
        .method("addConnectivityListener:", &NetworkModule::addConnectivityListener)
        .method("removeConnectivityListener:", &NetworkModule::removeConnectivityListener)
        .method("encodeURIComponent:", &NetworkModule::encodeURIComponent)
        .method("decodeURIComponent:", &NetworkModule::decodeURIComponent)
        .method("registerForPushNotifications:", &NetworkModule::registerForPushNotifications)
        .method("unregisterForPushNotifications:", &NetworkModule::unregisterForPushNotifications)
        .property("remoteNotificationTypes", &NetworkModule::remoteNotificationTypes)
        .property("remoteNotificationsEnabled", &NetworkModule::remoteNotificationsEnabled)
        .property("remoteDeviceUUID", &NetworkModule::remoteDeviceUUID);
})

namespace {

// Gives the first element of an array or the value itself otherwise, and nothing for an empty
// array or nil.
const Value* firstArgument(const Value& args) {
    if (args.isArray()) return args.array().size() ? &args.array().at(0) : nullptr;
    return args.isNil() ? nullptr : &args;
}

// Gives the value of one hex digit in either letter case, or -1 for any other character, which
// decodeComponent treats as a malformed escape.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Push type bits of the application: badge 1, sound 2, alert 4.
constexpr int kBadgeBit = 1, kSoundBit = 2, kAlertBit = 4;

} // namespace

void NetworkModule::configure() {
    ZyModule::configure();
    // The state starts as unknown on each configure, so online() is false until the monitor
    // reports.
    m_state.store(NETWORK_UNKNOWN);
    const std::pair<const char*, int> constants[] = {
        {"NETWORK_NONE", NETWORK_NONE},
        {"NETWORK_WIFI", NETWORK_WIFI},
        {"NETWORK_MOBILE", NETWORK_MOBILE},
        {"NETWORK_LAN", NETWORK_LAN},
        {"NETWORK_UNKNOWN", NETWORK_UNKNOWN},
        {"NOTIFICATION_TYPE_BADGE", 1},
        {"NOTIFICATION_TYPE_ALERT", 2},
        {"NOTIFICATION_TYPE_SOUND", 3},
        {"READ_MODE", 1},
        {"WRITE_MODE", 2},
        {"READ_WRITE_MODE", 3},
    };
    for (const auto& [name, value] : constants)
        replaceValue(Value(value), name, false);
    // INADDR_ANY is published as a string of its own name, not as a number.
    replaceValue(Value("INADDR_ANY"), "INADDR_ANY", false);
    // The observer holds only a weak pointer, so a notification that arrives once the module is
    // gone does nothing.
    WeakPtr<NetworkModule> weak(this);
    m_observer = NotificationCenter::defaultCenter().addObserver(
        net::NetworkMonitor::ChangedNotification, [weak](const Notification&) {
            if (RefPtr<NetworkModule> self = weak.lock()) self->updateReachabilityStatus();
        });
    Ref<NetworkModule> self(*this);
    // Bounded, so a main thread that is itself waiting cannot hold the script thread for good;
    // the monitor then starts, and the state follows, once the main thread gets to it.
    auto start = [self] { self->startReachability(); };
    // When the bounded wait fails, the start is also posted. startReachability returns early once
    // a monitor exists, so a second run does nothing more.
    if (!RunLoop::main().performAndWait(start, std::chrono::seconds(2))) RunLoop::main().post(start);
}

void NetworkModule::startReachability() {
    // Repeated calls keep the first monitor.
    if (m_reachability) return;
    m_reachability = net::NetworkMonitor::create();
    m_reachability->start();
    // The new monitor is read at once, so the state and listeners do not wait for the first change
    // notification.
    updateReachabilityStatus();
}

void NetworkModule::stopReachability() {
    if (!m_reachability) return;
    m_reachability->stop();
    m_reachability = nullptr;
}

void NetworkModule::updateReachabilityStatus() {
    // Without a monitor, as before the start runs or after the stop, the override status is used
    // when set, else Unknown.
    net::NetworkStatus status =
        m_reachability ? m_reachability->status()
                       : net::NetworkMonitor::overrideStatus().value_or(net::NetworkStatus::Unknown);
    int32_t state = NETWORK_UNKNOWN;
    switch (status) {
    case net::NetworkStatus::NotReachable:
        state = NETWORK_NONE;
        break;
    case net::NetworkStatus::WiFi:
        state = NETWORK_WIFI;
        break;
    case net::NetworkStatus::Mobile:
        state = NETWORK_MOBILE;
        break;
    case net::NetworkStatus::LAN:
        state = NETWORK_LAN;
        break;
    case net::NetworkStatus::Unknown:
        break;
    }
    m_state.store(state);
    // The state is stored even with no listener, so the getters stay current. The event carries
    // the three getters' values, read back from that state.
    if (!hasListeners("change")) return;
    fireEvent("change", Value(Dictionary::create({{"networkType", Value(networkType())},
                                                  {"online", Value(online())},
                                                  {"networkTypeName", Value(networkTypeName())}})));
}

std::string NetworkModule::networkTypeName() const {
    switch (m_state.load()) {
    case NETWORK_NONE:
        return "NONE";
    case NETWORK_WIFI:
        return "WIFI";
    case NETWORK_MOBILE:
        return "MOBILE";
    case NETWORK_LAN:
        return "LAN";
    // Any other state, NETWORK_UNKNOWN included, is shown as UNKNOWN.
    default:
        return "UNKNOWN";
    }
}

bool NetworkModule::online() const {
    int32_t state = m_state.load();
    // Only none and unknown count as offline; wifi, mobile and LAN are online.
    return state != NETWORK_NONE && state != NETWORK_UNKNOWN;
}

const Value* NetworkModule::connectivityCallback(const Value& args) {
    const Value* callback = firstArgument(args);
    // The thrown detail names the type that was found, or nil when nothing was passed.
    if (!callback || !callback->objectAs<QuorlCallback>()) {
        throwException(kInvalidTypeReason,
                       typeDetail("QuorlCallback", callback ? callback->typeName() : "nil"),
                       ZY_ERROR_LOCATION);
        return nullptr;
    }
    return callback;
}

void NetworkModule::addConnectivityListener(const Value& args) {
    // The generic listener methods receive ["change", callback] as their arguments.
    if (const Value* callback = connectivityCallback(args))
        addEventListener(Value(Array::create({Value("change"), *callback})));
}

void NetworkModule::removeConnectivityListener(const Value& args) {
    if (const Value* callback = connectivityCallback(args))
        removeEventListener(Value(Array::create({Value("change"), *callback})));
}

std::string NetworkModule::encodeComponent(std::string_view text) {
    // ASCII letters and digits and the four listed marks pass through, and everything else is
    // escaped. So in "a b/c", a, b and c are kept while the space and the slash are escaped.
    return URL::percentEncode(text, "-_.~");
}

std::optional<std::string> NetworkModule::decodeComponent(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // A "%" needs two hex digits after it. "%41" gives "A" and skips both digits, while "%4"
        // at the end or "%G1" makes the whole decode fail.
        int high = i + 1 < text.size() ? hexDigit(text[i + 1]) : -1;
        int low = i + 2 < text.size() ? hexDigit(text[i + 2]) : -1;
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    // The bytes are checked only after every escape is undone, so "%C3%A9" passes as one character
    // while a lone "%FF" is refused.
    if (!isValidUTF8(out)) return std::nullopt;
    return out;
}

Value NetworkModule::encodeURIComponent(const Value& args) {
    const Value* given = firstArgument(args);
    // A missing argument, or one with no string value, gives null rather than an error.
    std::optional<std::string> text = given ? ZyUtils::stringValue(*given) : std::nullopt;
    return text ? Value(encodeComponent(*text)) : Value::null();
}

Value NetworkModule::decodeURIComponent(const Value& args) {
    const Value* given = firstArgument(args);
    std::optional<std::string> text = given ? ZyUtils::stringValue(*given) : std::nullopt;
    if (!text) return Value::null();
    std::optional<std::string> decoded = decodeComponent(*text);
    // A malformed escape or invalid UTF-8 also gives null.
    return decoded ? Value(*decoded) : Value::null();
}

void NetworkModule::registerForPushNotifications(const Value& args) {
    const Value* options = firstArgument(args);
    // A missing or non-dictionary options argument throws and leaves the stored callbacks
    // unchanged.
    if (!options || !options->isDictionary()) {
        throwException(kInvalidTypeReason, typeDetail("Dictionary", options ? options->typeName() : "nil"),
                       ZY_ERROR_LOCATION);
        return;
    }
    const Dictionary& d = options->dictionary();
    // The requested types start from those already enabled and only add bits, so a call never asks
    // for fewer types.
    int types = ui::Application::shared().enabledRemoteNotificationTypes();
    Value success = d.get("success"), error = d.get("error"), each = d.get("callback");
    {
        // The callbacks replaced are let go after the lock.
        std::lock_guard guard(m_pushMutex);
        std::swap(m_pushNotificationSuccess, success);
        std::swap(m_pushNotificationError, error);
        std::swap(m_pushNotificationCallback, each);
    }
    // Script numbers map to bits as 1 badge, 2 alert and 3 sound, and other numbers are ignored.
    // Example: types [2, 3] with badge already enabled give 1 | 4 | 2 = 7.
    if (Value list = d.get("types"); list.isArray()) {
        for (const Value& item : list.array()) {
            switch (ZyUtils::intValue(item)) {
            case 1:
                types |= kBadgeBit;
                break;
            case 2:
                types |= kAlertBit;
                break;
            case 3:
                types |= kSoundBit;
                break;
            default:
                break;
            }
        }
    }
    RefPtr<ZyHost> host = this->host();
    // The module becomes the host's delegate, so the did... methods below receive the outcome.
    if (host) host->setRemoteNotificationDelegate(this);
    // Registration runs on the main thread, with types copied into the posted task.
    RunLoop::main().post([types] { ui::Application::shared().registerForRemoteNotificationTypes(types); });
    // A notification the host already holds is handed to the new callback at once.
    RefPtr<Dictionary> earlier = host ? host->remoteNotification() : nullptr;
    Value callback = pushCallback("callback");
    if (earlier && callback.objectAs<QuorlCallback>())
        fireEventToListener("remote", Value(Dictionary::create({{"data", Value(Ref<Dictionary>(*earlier))}})),
                            callback, Value());
}

void NetworkModule::unregisterForPushNotifications(const Value&) {
    // This is posted to the main thread and not awaited; the stored callbacks stay in place.
    RunLoop::main().post([] { ui::Application::shared().unregisterForRemoteNotifications(); });
}

Value NetworkModule::remoteNotificationTypes() const {
    // Maps the enabled bits back to the script numbers in the order badge, alert, sound, the
    // reverse of registerForPushNotifications.
    int bits = ui::Application::shared().enabledRemoteNotificationTypes();
    Ref<Array> types = Array::create();
    if (bits & kBadgeBit) types->append(Value(1));
    if (bits & kAlertBit) types->append(Value(2));
    if (bits & kSoundBit) types->append(Value(3));
    return Value(types);
}

bool NetworkModule::remoteNotificationsEnabled() const {
    return ui::Application::shared().enabledRemoteNotificationTypes() != 0;
}

std::string NetworkModule::remoteDeviceUUID() const {
    RefPtr<ZyHost> host = this->host();
    // Empty when the module has no host.
    return host ? host->remoteDeviceUUID() : std::string();
}

Value NetworkModule::pushCallback(const char* which) const {
    // Returns a copy taken under the lock, so the caller can fire it after the lock is released.
    // Any name other than success and error gives the general callback.
    std::lock_guard guard(m_pushMutex);
    std::string_view name(which);
    if (name == "success") return m_pushNotificationSuccess;
    if (name == "error") return m_pushNotificationError;
    return m_pushNotificationCallback;
}

void NetworkModule::didRegisterForRemoteNotifications(ui::Application&, const Data& deviceToken) {
    Value success = pushCallback("success");
    // Nothing is built when no success callback is set.
    if (!success.objectAs<QuorlCallback>()) return;
    static const char kHex[] = "0123456789abcdef";
    std::string token;
    // Each byte becomes two lowercase hex digits, high half first; byte 0x3A gives "3a".
    for (uint8_t byte : deviceToken.bytes()) {
        token += kHex[byte >> 4];
        token += kHex[byte & 0xF];
    }
    fireEventToListener("remote", Value(Dictionary::create({{"deviceToken", Value(token)}})), success,
                        Value());
}

void NetworkModule::didFailToRegisterForRemoteNotifications(ui::Application&, const Value& error) {
    Value callback = pushCallback("error");
    if (!callback.objectAs<QuorlCallback>()) return;
    // An exception gives its reason text, and any other value gives its description.
    std::string text = error.isException() ? error.exception().reason : error.description();
    fireEventToListener("remote", Value(Dictionary::create({{"error", Value(text)}})), callback, Value());
}

void NetworkModule::didReceiveRemoteNotification(ui::Application&, const Value& notification) {
    Value callback = pushCallback("callback");
    if (!callback.objectAs<QuorlCallback>()) return;
    fireEventToListener("remote", Value(Dictionary::create({{"data", notification}})), callback, Value());
}

void NetworkModule::destroy() {
    if (m_observer) NotificationCenter::defaultCenter().removeObserver(m_observer);
    // The token is cleared, so a second destroy does not remove the observer again.
    m_observer = 0;
    // Outside the final release, a strong reference keeps the module alive until the posted stop
    // runs on the main thread.
    if (!inFinalRelease()) {
        Ref<NetworkModule> self(*this);
        RunLoop::main().post([self] { self->stopReachability(); });
    } else if (m_reachability) {
        // The last release (a context's module going with it): nothing can hold the module
        // any more, so the monitor is taken out and stopped on the main thread alone.
        RefPtr<net::NetworkMonitor> monitor = std::move(m_reachability);
        RunLoop::main().post([monitor] { monitor->stop(); });
    }
    // The callbacks move into this array under the lock and are released when destroy returns,
    // outside the lock.
    Value released[3];
    {
        std::lock_guard guard(m_pushMutex);
        std::swap(released[0], m_pushNotificationCallback);
        std::swap(released[1], m_pushNotificationError);
        std::swap(released[2], m_pushNotificationSuccess);
    }
    ZyModule::destroy();
}

} // namespace zy
