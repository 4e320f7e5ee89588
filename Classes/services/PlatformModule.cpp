/*
 * Exposes device facts to scripts as the Platform module. Registration maps script names to
 * getters and methods. configure() fills the stored strings from the device profile, and the other
 * getters read their values fresh on each access. Calls that touch the UI device or application
 * run on the main run loop, either posted or waited on. The battery event is switched by listener
 * counts: the first listener posts startBatteryEvents, the last posts stopBatteryEvents, and
 * destroy() drops the observers itself. m_batteryMutex guards the observer tokens and whether this
 * module turned monitoring on.
 */
#include "Classes/services/PlatformModule.h"

#include "Classes/runtime/ClassKinds.h"
#include "Classes/runtime/ZyUtils.h"
#include "Classes/services/PlatformModuleDisplayCapsProxy.h"
#include "platform/base/ClassRegistry.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Settings.h"
#include "platform/net/NetworkInterfaces.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"

#include <cstdint>
#include <fstream>
#include <random>
#include <sstream>

namespace zy {

ZY_REGISTER_CLASS(PlatformModule, [](ClassBuilder<PlatformModule>& c) {
    // Names ending in a colon are bound as methods taking the script's argument Value; the others
    // bind getters, so id and macaddress both return the same stored identifier.
    c.kind(KindModule)
        .defaultFactory()
        .property("name", &PlatformModule::name)
        .property("version", &PlatformModule::version)
        .property("username", &PlatformModule::username)
        .property("model", &PlatformModule::model)
        .property("architecture", &PlatformModule::architecture)
        .property("ostype", &PlatformModule::ostype)
        .property("processorCount", &PlatformModule::processorCount)
        .property("macaddress", &PlatformModule::macaddress)
        .property("id", &PlatformModule::id)
        .property("locale", &PlatformModule::locale)
        .property("address", &PlatformModule::address)
        .property("netmask", &PlatformModule::netmask)
        .property("dataAddress", &PlatformModule::dataAddress)
        .property("availableMemory", &PlatformModule::availableMemory)
        .property("batteryState", &PlatformModule::batteryState)
        .property("batteryLevel", &PlatformModule::batteryLevel)
        .property("batteryMonitoring", &PlatformModule::batteryMonitoring)
        .method("setBatteryMonitoring:", &PlatformModule::setBatteryMonitoring)
        .property("BATTERY_STATE_UNKNOWN", &PlatformModule::BATTERY_STATE_UNKNOWN)
        .property("BATTERY_STATE_UNPLUGGED", &PlatformModule::BATTERY_STATE_UNPLUGGED)
        .property("BATTERY_STATE_CHARGING", &PlatformModule::BATTERY_STATE_CHARGING)
        .property("BATTERY_STATE_FULL", &PlatformModule::BATTERY_STATE_FULL)
        .property("displayCaps", &PlatformModule::displayCaps)
        .method("createUUID:", &PlatformModule::createUUID)
        .method("canOpenURL:", &PlatformModule::canOpenURL)
        .method("openURL:", &PlatformModule::openURL);
})

namespace {

// Event type whose first added listener and last removed one switch the battery observers on and
// off.
constexpr const char* kBatteryEvent = "battery";

// meminfoPath is read and written only under g_meminfoMutex; its string is allocated once and
// never destroyed, so it stays usable during static teardown.
std::mutex g_meminfoMutex;
std::string& meminfoPath() {
    static auto* path = new std::string;
    return *path;
}

// Accepts exactly 40 lowercase hex digits; anything else kept under the key, an uppercase digit or
// a non-string included, makes deviceIdentifier replace it.
bool isIdentifier(const Value& value) {
    if (!value.isString() || value.string().size() != 40) return false;
    return value.string().find_first_not_of("0123456789abcdef") == std::string::npos;
}

// 40 hexadecimal digits, made once for the installation and kept in the settings store: an
// identifier of the played device that says nothing of the host.
std::string deviceIdentifier() {
    // The mutex makes concurrent first calls agree on one identifier instead of each generating
    // and storing its own.
    static std::mutex mutex;
    std::lock_guard guard(mutex);
    Settings& settings = Settings::standard();
    Value kept = settings.get(PlatformModule::kIdentifierKey);
    if (isIdentifier(kept)) return kept.string();
    std::random_device random;
    std::string made;
    static constexpr char digits[] = "0123456789abcdef";
    // Each 32-bit draw yields 8 hex digits, low nibble first, so 5 draws fill the 40 digits.
    while (made.size() < 40) {
        uint32_t bits = random();
        for (int i = 0; i < 8 && made.size() < 40; ++i, bits >>= 4)
            made.push_back(digits[bits & 0xf]);
    }
    // Stored and synchronized so later calls, and later runs, return the same value.
    settings.set(PlatformModule::kIdentifierKey, Value(made));
    settings.synchronize();
    return made;
}

} // namespace

std::pair<std::string, std::string> PlatformModule::modelFor(const std::string& machine,
                                                             const std::string& model) {
    static const struct {
        const char* machine;
        const char* suffix;
    } models[] = {
        {"iPhone1,2", " 3G"},
        {"iPhone2,1", " 3GS"},
        {"iPhone3,1", " 4"},
        {"iPod2,1", " 2G"},
    };
    // A listed machine name appends its suffix to the device's model text; an unlisted machine
    // with model text M returns {M, "arm"}, while "i386" ignores the model text and returns
    // {"Simulator", "i386"}.
    for (const auto& entry : models) {
        if (machine == entry.machine) return {model + entry.suffix, "arm"};
    }
    if (machine == "i386") return {"Simulator", "i386"};
    return {model, "arm"};
}

void PlatformModule::configure() {
    // Base configuration runs first, before the fields below are filled.
    ZyModule::configure();
    DeviceProfile device = DeviceProfile::current();
    m_name = device.systemName;
    m_version = device.systemVersion;
    m_processorCount = 1;
    m_username = device.deviceName();
    m_ostype = "32bit";
    // osname is stored as a plain value rather than a getter, chosen from the device family when
    // configure runs.
    replaceValue(Value(ZyUtils::isIPad() ? "ipad" : "iphone"), "osname", false);
    m_macaddress = deviceIdentifier();
    // std::tie assigns both fields from the pair modelFor returns.
    std::tie(m_model, m_architecture) = modelFor(device.machineName(), device.model);
    // Posted, not waited on, so configure returns without blocking on the main thread.
    RunLoop::main().post([] { ui::Device::current().beginGeneratingOrientationNotifications(); });
}

std::string PlatformModule::locale() const {
    // AppleLanguages in the settings store takes precedence; the profile's preferred languages
    // decide only when that key does not hold an array.
    Value languages = Settings::standard().get("AppleLanguages");
    if (!languages.isArray()) {
        std::vector<std::string> preferred = DeviceProfile::current().preferredLanguages;
        return preferred.empty() ? "en" : preferred.front();
    }
    // An array that is empty or starts with a non-string yields "en" without falling back to the
    // profile.
    if (languages.array().empty() || !languages.array().at(0).isString()) return "en";
    return languages.array().at(0).string();
}

Value PlatformModule::interfaceValue(const std::string& name, bool mask) const {
    // The platform's names: "en0" the interface of the default route unless it is cellular,
    // "pdp_ip0" the cellular one.
    bool cellular = name == "pdp_ip0";
    // The first matching entry wins. With "pdp_ip0" any cellular entry matches; every other name
    // selects the non-cellular entry that carries the default route.
    for (const net::InterfaceAddress& entry : net::NetworkInterfaces::current()) {
        bool matches = cellular ? entry.wwan : entry.carriesDefaultRoute && !entry.wwan;
        if (!matches) continue;
        const std::string& text = mask ? entry.netmask : entry.address;
        // A matched interface with no address or netmask text yields null, the same as no match at
        // all.
        return text.empty() ? Value::null() : Value(text);
    }
    return Value::null();
}

Value PlatformModule::address() const {
    return interfaceValue("en0", false);
}

Value PlatformModule::netmask() const {
    return interfaceValue("en0", true);
}

Value PlatformModule::dataAddress() const {
    return interfaceValue("pdp_ip0", false);
}

void PlatformModule::setMeminfoPath(std::string path) {
    std::lock_guard guard(g_meminfoMutex);
    meminfoPath() = std::move(path);
}

// Example: the line "MemAvailable:   8192 kB" leaves "   8192 kB" after the 13-character prefix,
// parses to 8192 and "kB", and returns 8.0.
double PlatformModule::availableMemoryFrom(const std::string& path) {
    std::ifstream meminfo(path);
    std::string line;
    while (std::getline(meminfo, line)) {
        if (!line.starts_with("MemAvailable:")) continue;
        std::istringstream fields(line.substr(13));
        uint64_t kilobytes = 0;
        std::string unit;
        // A non-numeric value or a unit other than kB returns -1.0 without reading further lines;
        // an unopenable file, or one with no MemAvailable line, also ends at -1.0.
        if (!(fields >> kilobytes >> unit) || unit != "kB") return -1.0;
        return static_cast<double>(kilobytes) / 1024.0;
    }
    return -1.0;
}

double PlatformModule::availableMemory() const {
    std::string path;
    {
        // Only the copy is taken under the lock; the file is read after the lock is released, so a
        // slow read does not block setMeminfoPath.
        std::lock_guard guard(g_meminfoMutex);
        path = meminfoPath();
    }
    return availableMemoryFrom(path.empty() ? "/proc/meminfo" : path);
}

int PlatformModule::batteryState() const {
    return static_cast<int>(ui::Device::current().batteryState());
}

float PlatformModule::batteryLevel() const {
    return ui::Device::current().batteryLevel();
}

bool PlatformModule::batteryMonitoring() const {
    return ui::Device::current().isBatteryMonitoringEnabled();
}

void PlatformModule::setBatteryMonitoring(const Value& value) {
    bool on = ZyUtils::boolValue(value);
    // performAndWait blocks the calling thread until the main thread has applied the switch;
    // m_batteryEnabled is not updated here.
    RunLoop::main().performAndWait([on] { ui::Device::current().setBatteryMonitoringEnabled(on); });
}

bool PlatformModule::batteryEnabled() const {
    std::lock_guard guard(m_batteryMutex);
    return m_batteryEnabled;
}

Value PlatformModule::displayCaps() const {
    // Falls back to the page context when no execution context is set; each read makes a new proxy
    // bound to that context.
    EvaluatorRef context = executionContext();
    if (!context) context = pageContext();
    return Value(RefPtr<Object>(ZyProxy::make<PlatformModuleDisplayCapsProxy>(context.get())));
}

Value PlatformModule::createUUID(const Value&) {
    return Value(ZyUtils::createUUID());
}

std::optional<std::string> PlatformModule::urlArgument(const Value& args) {
    // The first argument is resolved against the module's base URL, so relative text becomes
    // absolute; the result is nullopt when toURL returns null.
    RefPtr<URL> base = baseURL();
    RefPtr<URL> url = ZyUtils::toURL(argumentAt(args, 0), base.get());
    if (!url) return std::nullopt;
    return url->absoluteString();
}

Value PlatformModule::canOpenURL(const Value& args) {
    const Value& given = argumentAt(args, 0);
    // Only canOpenURL checks the argument type: a non-string raises the script exception and still
    // returns false, while openURL leaves any conversion to toURL.
    if (!given.isString()) {
        throwException(kInvalidTypeReason, typeDetail("String", given.typeName()), ZY_ERROR_LOCATION);
        return Value(false);
    }
    std::optional<std::string> url = urlArgument(args);
    if (!url) return Value(false);
    bool answer = false;
    // Capturing url and answer by reference relies on performAndWait returning only after the main
    // thread has run the lambda.
    RunLoop::main().performAndWait([&] { answer = ui::Application::shared().canOpenURL(*url); });
    return Value(answer);
}

Value PlatformModule::openURL(const Value& args) {
    std::optional<std::string> url = urlArgument(args);
    if (!url) return Value(false);
    bool opened = false;
    RunLoop::main().performAndWait([&] { opened = ui::Application::shared().openURL(*url); });
    return Value(opened);
}

// Battery events: the hooks come on whichever thread added or removed the listener; the
// device's monitoring and the observers are switched on the main thread, in the order the
// hooks came. Nothing waits there, so a context that stops while the main thread waits for
// it cannot be held up.

void PlatformModule::listenerAdded(const std::string& type, int count) {
    ZyModule::listenerAdded(type, count);
    // Only a count of exactly 1 starts observing, so listeners added after the first do not
    // register the observers again.
    if (type != kBatteryEvent || count != 1) return;
    // The Ref keeps the module alive until the posted task runs, even if the module is released in
    // the meantime.
    Ref<PlatformModule> self(*this);
    RunLoop::main().post([self] { self->startBatteryEvents(); });
}

void PlatformModule::listenerRemoved(const std::string& type, int count) {
    ZyModule::listenerRemoved(type, count);
    // Only a count of 0, when the last listener is removed, stops observing.
    if (type != kBatteryEvent || count != 0) return;
    Ref<PlatformModule> self(*this);
    RunLoop::main().post([self] { self->stopBatteryEvents(); });
}

void PlatformModule::startBatteryEvents() {
    if (destroyed()) return;
    ui::Device& device = ui::Device::current();
    bool turnOn = false;
    {
        std::lock_guard guard(m_batteryMutex);
        // Observers already present mean a start has already run; returning here avoids duplicate
        // registrations and doubled events.
        if (!m_batteryObservers.empty()) return;
        // Monitoring that was on already stays as it is, also when the last listener goes.
        if (!m_batteryEnabled && !device.isBatteryMonitoringEnabled()) {
            m_batteryEnabled = true;
            turnOn = true;
        }
    }
    // The device switch happens outside the lock; only the decision to make it is taken under the
    // lock.
    if (turnOn) device.setBatteryMonitoringEnabled(true);
    WeakPtr<PlatformModule> weak(this);
    // The observers hold only a weak pointer, so they neither keep the module alive nor fire into
    // a destroyed one.
    auto fire = [weak](const Notification&) {
        if (RefPtr<PlatformModule> self = weak.lock(); self && !self->destroyed()) self->fireBattery();
    };
    std::vector<uint64_t> tokens{
        NotificationCenter::defaultCenter().addObserver(ui::Device::BatteryStateDidChangeNotification, fire),
        NotificationCenter::defaultCenter().addObserver(ui::Device::BatteryLevelDidChangeNotification, fire),
    };
    {
        std::lock_guard guard(m_batteryMutex);
        // Both tokens are stored together under the lock, so removeBatteryObservers takes either
        // none of them or both.
        m_batteryObservers = std::move(tokens);
    }
    // A teardown on another thread in the meantime found nothing to remove.
    if (destroyed()) stopBatteryEvents();
}

bool PlatformModule::removeBatteryObservers() {
    std::vector<uint64_t> tokens;
    bool turnOff = false;
    {
        std::lock_guard guard(m_batteryMutex);
        // Swapping empties the member under the lock, so concurrent callers remove each token only
        // once; the removal itself happens outside the lock.
        tokens.swap(m_batteryObservers);
        // Reading and clearing the flag together means only one caller gets true and switches
        // monitoring off.
        turnOff = m_batteryEnabled;
        m_batteryEnabled = false;
    }
    for (uint64_t token : tokens)
        NotificationCenter::defaultCenter().removeObserver(token);
    return turnOff;
}

void PlatformModule::stopBatteryEvents() {
    bool turnOff = removeBatteryObservers();
    if (turnOff) ui::Device::current().setBatteryMonitoringEnabled(false);
}

void PlatformModule::fireBattery() {
    // State and level are read when the event fires; the payload's state is the same integer
    // batteryState() returns.
    ui::Device& device = ui::Device::current();
    fireEvent(kBatteryEvent,
              Value(Dictionary::create({{"state", Value(static_cast<int>(device.batteryState()))},
                                        {"level", Value(device.batteryLevel())}})));
}

void PlatformModule::destroy() {
    // Observers are removed at once on the destroying thread; only the device switch is posted to
    // the main thread.
    bool turnOff = removeBatteryObservers();
    // What this module turned on goes off with it.
    if (turnOff) RunLoop::main().post([] { ui::Device::current().setBatteryMonitoringEnabled(false); });
    // Base teardown runs last, after the battery observers are gone.
    ZyModule::destroy();
}

} // namespace zy
