/*
 * Collects analytics events from script calls and notifications, stores each one as a JSON record
 * in an AnalyticsStore, and uploads them in batches from a worker thread. queueEvent serialises
 * the data, stamps the record and inserts it under m_queueMutex; scheduleFlush then sets a due
 * time in m_schedule and wakes the worker. workerLoop waits on m_changed until an enrolment or a
 * flush is due, then releases m_mutex while enroll or flush runs. flush sends batches until the
 * store is empty or a send fails. startup must come first; shutdown stops the worker, queues a
 * last event and tries one bounded upload.
 */
#include "Classes/services/AnalyticsModule.h"

#include "Classes/runtime/ClassKinds.h"
#include "Classes/runtime/ZyHost.h"
#include "Classes/runtime/ZyUtils.h"
#include "Classes/services/NetworkModule.h"
#include "Classes/services/PlatformModule.h"
#include "Classes/support/ArgumentErrors.h"
#include "Classes/support/BuildInfo.h"
#include "platform/base/ClassRegistry.h"
#include "platform/base/Latch.h"
#include "platform/base/Log.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Settings.h"
#include "platform/foundation/URL.h"
#include "platform/net/HttpTransport.h"
#include "platform/net/NetworkMonitor.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <pthread.h>

#include <atomic>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>

namespace zy {

// Each selector's member takes the script's arguments as one Value, which the members read as an
// array.
ZY_REGISTER_CLASS(AnalyticsModule, [](ClassBuilder<AnalyticsModule>& c) {
    c.kind(KindModule)
        .defaultFactory()
        .method("addEvent:", &AnalyticsModule::addEvent)
        .method("navEvent:", &AnalyticsModule::navEvent)
        .method("timedEvent:", &AnalyticsModule::timedEvent)
        .method("featureEvent:", &AnalyticsModule::featureEvent)
        .method("settingsEvent:", &AnalyticsModule::settingsEvent)
        .method("userEvent:", &AnalyticsModule::userEvent);
})

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

namespace {

// A file in the analytics folder whose presence means enrolment is still owed; begin writes it on
// a first run and enroll removes it.
constexpr const char* kEnrollMarker = "enroll-pending";
constexpr const char* kEndpointSetting = "AnalyticsURL";
// Bounds the single upload made at shutdown, while kUploadTimeout bounds each send from the
// worker.
constexpr auto kShutdownBound = 2000ms;
constexpr auto kUploadTimeout = 5000ms;

// Guards g_endpointOverride and g_clock, which startup reads once.
std::mutex g_processMutex;
std::optional<std::string> g_endpointOverride;
std::shared_ptr<Clock> g_clock;
// Process-wide, so seq keeps rising across module instances within one process; the first record
// after launch gets 0.
std::atomic<int32_t> g_sequence{0};
// One module runs the queue at a time; it lets go when it shuts down.
std::atomic<bool> g_started{false};

// Script values as JSON; a date as the UTC text of the records. Nothing else (objects, bytes)
// can be written.
bool toJson(const Value& value, Json& out, std::string& error, int depth = 0) {
    // Depths 0 to 64 are accepted, so a value nested 66 levels deep fails as a whole.
    if (depth > 64) {
        error = "nested too deeply";
        return false;
    }
    switch (value.type()) {
    case Value::Type::Nil:
    case Value::Type::Null:
    case Value::Type::Undefined:
        out = nullptr;
        return true;
    case Value::Type::Number:
        // Booleans share the Number type here, so they are tested first. Whole doubles become
        // integers: 5.0 is written 5, 2.5 stays 2.5, 1e16 stays a double because it is past 9e15,
        // and NaN or an infinity becomes null.
        if (value.isBoolean())
            out = value.toBool();
        else if (value.isIntegerNumber())
            out = value.toInt64();
        else if (double d = value.toDouble(); std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.0e15)
            // Whole numbers as a script writes them (5, not 5.0).
            out = static_cast<int64_t>(d);
        else if (std::isfinite(d))
            out = d;
        else
            out = nullptr;
        return true;
    case Value::Type::String:
        out = value.string();
        return true;
    case Value::Type::Date:
        // Dates become the same UTC text the records' timestamps use.
        out = ZyUtils::UTCDateForDate(value.date());
        return true;
    case Value::Type::Array:
        out = Json::array();
        for (const Value& item : value.array()) {
            Json j;
            if (!toJson(item, j, error, depth + 1)) return false;
            out.push_back(std::move(j));
        }
        return true;
    case Value::Type::Dictionary:
        out = Json::object();
        // ordered_json keeps keys in insertion order, so they follow the dictionary's iteration
        // order.
        for (const auto& [key, item] : value.dictionary()) {
            Json j;
            if (!toJson(item, j, error, depth + 1)) return false;
            out[key] = std::move(j);
        }
        return true;
    // Any other type fails the whole value; every caller logs it and drops the event.
    default:
        error = "a " + value.typeName() + " cannot be written as JSON";
        return false;
    }
}

std::string dump(const Json& json) {
    // Compact output, and invalid UTF-8 in strings is replaced instead of throwing.
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The JSON text of a value, or none after the writer's error line.
std::optional<std::string> stringify(const Value& value) {
    Json json;
    std::string error;
    if (!toJson(value, json, error)) {
        log("[ERROR] Error in stringify(%@): %@", value.description(), error);
        return std::nullopt;
    }
    return dump(json);
}

// A dictionary as it is; anything else as {data: its JSON text}.
std::optional<Value> wrapped(const Value& data) {
    // A dictionary passes unchanged; [1,2] becomes {data: "[1,2]"} and "x" becomes {data:
    // "\"x\""}.
    if (data.isDictionary()) return data;
    std::optional<std::string> text = stringify(data);
    if (!text) return std::nullopt;
    return Value(Dictionary::create({{"data", Value(*text)}}));
}

size_t countOf(const Value& args) {
    // A non-array counts as no arguments, so every member's count check rejects it.
    return args.isArray() ? args.array().size() : 0;
}

Value argAt(const Value& args, size_t index) {
    return args.isArray() ? args.array().get(index) : Value();
}

std::string textOf(const Value& value) {
    // When stringValue yields no text, the result is an empty string.
    return ZyUtils::stringValue(value).value_or(std::string());
}

std::string decodeHex(std::string_view hex) {
    std::string out;
    // Turns each pair of hex digits into one byte, so "4142" gives "AB". A lone final digit is
    // ignored, and any non-hex digit makes the whole result empty.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        int hi = URL::hexDigitValue(hex[i]), lo = URL::hexDigitValue(hex[i + 1]);
        if (hi < 0 || lo < 0) return {};
        out.push_back(static_cast<char>(hi * 16 + lo));
    }
    return out;
}

// A literal loopback address (127.0.0.0/8 or ::1) or "localhost"; a name such as
// "127.0.0.1.example" is not one.
bool isLoopbackHost(std::string host) {
    // Only this exact lowercase name matches.
    if (host == "localhost") return true;
    // The brackets of an IPv6 literal are stripped, so "[::1]" is tested as "::1".
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    in_addr v4{};
    if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    // Text that parses as neither address family is not loopback.
    return ::inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

} // namespace

// ---- Endpoint and clock ----

void AnalyticsModule::setEndpointOverride(std::optional<std::string> url) {
    // Read only in startup, so a change after a module has started does not affect that module.
    std::lock_guard guard(g_processMutex);
    g_endpointOverride = std::move(url);
}

// Taken only by a module that starts afterwards; while it is null, startup uses a SystemClock.
void AnalyticsModule::setClock(std::shared_ptr<Clock> clock) {
    std::lock_guard guard(g_processMutex);
    g_clock = std::move(clock);
}

std::optional<std::string> AnalyticsModule::checkEndpoint(const std::string& text, std::string* why) {
    RefPtr<URL> url = URL::create(text);
    bool allowed = url && !url->host().empty() &&
                   (url->scheme() == "https" || (url->scheme() == "http" && isLoopbackHost(url->host())));
    if (!allowed) {
        if (why) *why = "the analytics endpoint must be https, or http to this machine: " + text;
        return std::nullopt;
    }
    // The normalised absolute form is the URL that uploads post to.
    return url->absoluteString();
}

RefPtr<ZyHost> AnalyticsModule::hostNow() const {
    // At start-up the module's own host is not set yet; its page context knows it.
    RefPtr<ZyHost> host = this->host();
    return host ? host : ZyProxy::host();
}

Clock& AnalyticsModule::clock() const {
    // Valid only after startup has set m_clock.
    return *m_clock;
}

// ---- Start ----

void AnalyticsModule::startup() {
    // exchange lets only the first module in the process start. Later ones, and builds with
    // analytics off, return with m_started left unset, so their shutdown does nothing.
    log("[DEBUG] Analytics is enabled = %@", build::analyticsEnabled() ? "YES" : "NO");
    if (!build::analyticsEnabled() || g_started.exchange(true)) return;
    m_started = true;
    {
        std::lock_guard guard(g_processMutex);
        // The injected clock is copied here, so later setClock calls do not reach this module.
        m_clock = g_clock ? g_clock : std::make_shared<SystemClock>();
        std::string why;
        // The endpoint comes from the override, else the setting, else the built-in text. A
        // refused URL, or none at all, leaves m_url empty, and flush then keeps the events stored.
        if (g_endpointOverride) {
            m_url = checkEndpoint(*g_endpointOverride, &why);
        } else if (Value setting = Settings::standard().get(kEndpointSetting); setting.isString()) {
            m_url = checkEndpoint(setting.string(), &why);
        } else if (std::string built = decodeHex(build::kAnalyticsURLHex); !built.empty()) {
            m_url = checkEndpoint(built, &why);
        }
        if (!why.empty()) log("[WARN] %@; events stay queued", why);
    }
    // A manual clock moves only when told to, so each change wakes the worker and waitUntilIdle to
    // recheck due times. The weak pointer keeps the callback from holding the module alive.
    if (auto* manual = dynamic_cast<ManualClock*>(m_clock.get())) {
        WeakPtr<AnalyticsModule> weak(this);
        manual->onChange([weak] {
            if (RefPtr<AnalyticsModule> self = weak.lock()) {
                std::lock_guard guard(self->m_mutex);
                self->m_changed.notify_all();
            }
        });
    }
    // The strong reference keeps the module alive until the monitor is recorded, even when watch
    // is posted to the main thread.
    Ref<AnalyticsModule> self(*this);
    auto watch = [self] {
        Ref<net::NetworkMonitor> monitor = net::NetworkMonitor::create();
        monitor->start();
        std::lock_guard guard(self->m_monitorMutex);
        self->m_monitor = monitor.ptr();
    };
    // The monitor is made on the main thread; until it is set, reachable() falls back to the
    // override status.
    if (RunLoop::isMainThread())
        watch();
    else
        RunLoop::main().post(watch);
    // Observers and begin() may queue events before the worker exists; those only set due times,
    // which the worker's first pass picks up.
    observe();
    begin();
    // The worker captures this as a raw pointer; stopWorker joins it during shutdown, which
    // destroy also runs.
    m_worker = std::thread([this] { workerLoop(); });
    ZyModule::startup();
}

void AnalyticsModule::observe() {
    WeakPtr<AnalyticsModule> weak(this);
    auto& center = NotificationCenter::defaultCenter();
    // A notification carries type, name and data in userInfo; a missing type or name becomes empty
    // text.
    m_observers.push_back(center.addObserver("ZyAnalytics", [weak](const Notification& n) {
        RefPtr<AnalyticsModule> self = weak.lock();
        if (!self) return;
        if (!n.userInfo.isDictionary()) {
            log("[ERROR] invalid analytics event received. excepted dictionary. was: %@",
                n.userInfo.typeName());
            return;
        }
        const Dictionary& info = n.userInfo.dictionary();
        self->queueEvent(textOf(info.get("type")), textOf(info.get("name")), info.get("data"), false);
    }));
    m_observers.push_back(center.addObserver("ZyDeviceUUID", [weak](const Notification& n) {
        RefPtr<AnalyticsModule> self = weak.lock();
        if (!self) return;
        // A missing or non-dictionary userInfo still queues the event, with an empty deviceid.
        Value id = n.userInfo.isDictionary() ? n.userInfo.dictionary().get("deviceid") : Value();
        self->queueEvent("app.settings", "RemoteDeviceUUID", Value(Dictionary::create({{"deviceid", id}})),
                         false);
    }));
}

void AnalyticsModule::stopObserving() {
    // Runs first in shutdown, so notifications stop adding events while the module winds down.
    for (NotificationCenter::Token token : m_observers)
        NotificationCenter::defaultCenter().removeObserver(token);
    m_observers.clear();
}

void AnalyticsModule::begin() {
    m_analyticsFolder = (Bundle::main().dataPath() / "Library/Application Support/analytics").string();
    std::error_code ec;
    // A missing folder counts as a first run. The marker written then survives until enroll queues
    // the enrolment event.
    bool firstRun = !fs::exists(m_analyticsFolder, ec);
    if (firstRun) {
        fs::create_directories(m_analyticsFolder, ec);
        // Kept until "zy.enroll" is committed, so an exit before that enrols next time.
        std::ofstream(m_analyticsFolder + "/" + kEnrollMarker) << "1\n";
    }
    m_store = std::make_unique<AnalyticsStore>(m_analyticsFolder);
    // If the store will not open, it is dropped, and queueEvent then ignores every event.
    if (!m_store->open()) m_store.reset();

    // The Platform and Network modules may be absent; the fields they would supply then become
    // empty or null.
    EvaluatorRef page = pageContext();
    RefPtr<ZyHost> host = hostNow();
    RefPtr<ZyModule> platformModule = host ? host->moduleNamed("Platform", page.get()) : nullptr;
    RefPtr<ZyModule> networkModule = host ? host->moduleNamed("Network", page.get()) : nullptr;
    auto* platform = dynamic_cast<PlatformModule*>(platformModule.get());
    auto* network = dynamic_cast<NetworkModule*>(networkModule.get());
    m_mid = platform ? platform->id() : std::string();
    if (platform) {
        m_enrollData = Value(Dictionary::create({
            {"mac_addr", Value(platform->macaddress())},
            {"oscpu", Value(platform->processorCount())},
            {"ostype", Value(platform->ostype())},
            {"osarch", Value(platform->architecture())},
            {"model", Value(platform->model())},
            {"app_name", Value(build::kApplicationName)},
            {"app_id", Value(build::kApplicationId)},
            {"deploytype", Value(build::kDeployType)},
            {"platform", Value("iphone")},
        }));
    }
    // tz is the local offset from UTC in minutes, because tm_gmtoff is in seconds: +02:00 gives
    // 120 and -05:30 gives -330.
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // Empty text is sent as null rather than "".
    auto orNull = [](const std::string& text) { return text.empty() ? Value::null() : Value(text); };
    Value start(Dictionary::create({
        {"tz", Value(static_cast<int>(local.tm_gmtoff / 60))},
        {"deploytype", Value(build::kDeployType)},
        {"os", Value("iphone")},
        {"version", Value(build::kVersion)},
        {"un", platform ? orNull(platform->username()) : Value::null()},
        {"app_version", Value(build::kApplicationVersion)},
        {"osver", Value(DeviceProfile::current().systemVersion)},
        {"nettype", network ? orNull(network->networkTypeName()) : Value::null()},
        {"model", platform ? orNull(platform->model()) : Value::null()},
    }));
    // The marker means enrolment is owed, from this first run or an earlier run that exited before
    // enrolling. It is due now, so the worker enrols on its first pass.
    if (fs::exists(m_analyticsFolder + "/" + kEnrollMarker, ec)) {
        std::lock_guard guard(m_mutex);
        m_schedule.enrollDue = clock().now();
    }
    // Queued without immediate, so zy.start waits for the flush delay like any other event.
    queueEvent("zy.start", "zy.start", start, false);
}

void AnalyticsModule::enroll() {
    // Offline enrolment is put off by kEnrollDelay and the marker stays, so the worker tries
    // again.
    if (!reachable()) {
        log("[DEBUG] attempted to enroll, but we're offline. will try again in 10s");
        std::lock_guard guard(m_mutex);
        m_schedule.enrollDue = clock().now() + kEnrollDelay;
        return;
    }
    // Enrolment data go out as an ordinary stored record, uploaded by the next flush.
    queueEvent("zy.enroll", "zy.enroll", m_enrollData, false);
    std::error_code ec;
    fs::remove(m_analyticsFolder + "/" + kEnrollMarker, ec);
}

// Before the monitor exists, an override status stands in for it, and Unknown counts as
// unreachable.
bool AnalyticsModule::reachable() const {
    net::NetworkStatus status;
    {
        std::lock_guard guard(m_monitorMutex);
        status = m_monitor ? m_monitor->status()
                           : net::NetworkMonitor::overrideStatus().value_or(net::NetworkStatus::Unknown);
    }
    // Only WiFi, Mobile and LAN count as reachable.
    return status == net::NetworkStatus::WiFi || status == net::NetworkStatus::Mobile ||
           status == net::NetworkStatus::LAN;
}

// ---- Queueing ----

void AnalyticsModule::queueEvent(const std::string& type, const std::string& name, const Value& data,
                                 bool immediate) {
    // Events are dropped silently when there is no open store, including after shutdown has closed
    // it.
    if (!m_store || !m_store->isOpen()) return;
    Json json;
    std::string error;
    if (!toJson(data, json, error)) {
        log("[ERROR] Error in stringify(%@): %@", data.description(), error);
        return;
    }
    RefPtr<ZyHost> host = hostNow();
    std::string rdu = host ? host->remoteDeviceUUID() : std::string();
    Json record = Json::object();
    record["ver"] = "2";
    record["ts"] = ZyUtils::UTCDate();
    record["id"] = ZyUtils::createUUID();
    // A placeholder that holds seq's place in the key order; the real number is set under the lock
    // below.
    record["seq"] = 0;
    record["mid"] = m_mid;
    record["aguid"] = build::kApplicationGUID;
    record["deploytype"] = build::kDeployType;
    record["event"] = name;
    record["type"] = type;
    record["sid"] = host ? host->sessionId() : std::string();
    record["data"] = std::move(json);
    // An empty remote device id is sent as JSON null.
    record["rdu"] = rdu.empty() ? Json(nullptr) : Json(rdu);
    bool stored;
    {
        // The counter and the row order agree, whichever threads queue at once.
        std::lock_guard guard(m_queueMutex);
        // fetch_add returns the value before the increment, so numbers start at 0 and follow
        // insertion order.
        record["seq"] = g_sequence.fetch_add(1);
        stored = m_store->insert(dump(record));
    }
    if (!stored) {
        log("[ERROR] analytics event could not be stored: %@", name);
        return;
    }
    scheduleFlush(immediate);
}

void AnalyticsModule::scheduleFlush(bool immediate) {
    std::lock_guard guard(m_mutex);
    // After shutdown the events stay for the next run.
    if (m_schedule.stop) return;
    // immediate wins. Otherwise a pending flush or retry time is kept, so steady queueing never
    // pushes the upload back: with a retry already set, a new event simply waits for that retry.
    if (immediate)
        m_schedule.flushNow = true;
    else if (!m_schedule.flushDue && !m_schedule.retryDue)
        m_schedule.flushDue = clock().now() + kFlushDelay;
    // Clearing idle keeps waitUntilIdle waiting until the worker has looked at the schedule again.
    m_schedule.idle = false;
    m_changed.notify_all();
}

// ---- Script members ----

Value AnalyticsModule::addEvent(const Value& args) {
    // type and name are required; data defaults to an empty dictionary.
    if (countOf(args) < 2) {
        throwException("invalid number of arguments, expected at least 2", {}, ZY_ERROR_LOCATION);
        return Value();
    }
    Value data = countOf(args) > 2 ? argAt(args, 2) : Value(Dictionary::create());
    log("[INFO] Analytics->addEvent with type: %@, name: %@, data: %@", argAt(args, 0).description(),
        argAt(args, 1).description(), data.description());
    // Data that cannot be written is logged and its event dropped, here for non-dictionaries and
    // in queueEvent for dictionaries.
    if (std::optional<Value> wrappedData = wrapped(data))
        queueEvent(textOf(argAt(args, 0)), textOf(argAt(args, 1)), *wrappedData, false);
    return Value();
}

Value AnalyticsModule::navEvent(const Value& args) {
    if (countOf(args) < 2) {
        throwException("invalid number of arguments, expected at least 2", {}, ZY_ERROR_LOCATION);
        return Value();
    }
    // The arguments are from, to, an optional event name (empty by default) and optional data.
    Value name = countOf(args) > 2 ? argAt(args, 2) : Value("");
    Value data = countOf(args) > 3 ? argAt(args, 3) : Value(Dictionary::create());
    log("[INFO] Analytics->navEvent with from: %@, to: %@, event: %@, data: %@", argAt(args, 0).description(),
        argAt(args, 1).description(), name.description(), data.description());
    std::optional<Value> wrappedData = wrapped(data);
    if (!wrappedData) return Value();
    queueEvent(
        "app.nav", textOf(name),
        Value(Dictionary::create({{"from", argAt(args, 0)}, {"to", argAt(args, 1)}, {"data", *wrappedData}})),
        false);
    return Value();
}

Value AnalyticsModule::timedEvent(const Value& args) {
    if (countOf(args) < 4) {
        throwException("invalid number of arguments, expected at least 4", {}, ZY_ERROR_LOCATION);
        return Value();
    }
    // Arguments 1 and 2 are the start and stop dates; the duration in argument 3 passes unchecked,
    // as given.
    for (size_t i : {1, 2}) {
        if (!argAt(args, i).isDate()) {
            throwException(kInvalidTypeReason, typeDetail("Date", argAt(args, i).typeName()),
                           ZY_ERROR_LOCATION);
            return Value();
        }
    }
    Value data = countOf(args) > 4 ? argAt(args, 4) : Value(Dictionary::create());
    std::string start = ZyUtils::UTCDateForDate(argAt(args, 1).date());
    std::string stop = ZyUtils::UTCDateForDate(argAt(args, 2).date());
    log("[INFO] Analytics->timedEvent with event: %@, start: %@, stop: %@, duration: %@, data: %@",
        argAt(args, 0).description(), start, stop, argAt(args, 3).description(), data.description());
    std::optional<Value> wrappedData = wrapped(data);
    if (!wrappedData) return Value();
    queueEvent("app.timed_event", textOf(argAt(args, 0)),
               Value(Dictionary::create({{"start", Value(start)},
                                         {"stop", Value(stop)},
                                         {"duration", argAt(args, 3)},
                                         {"data", *wrappedData}})),
               false);
    return Value();
}

// featureEvent, settingsEvent and userEvent: a name and optional data, as {data: wrapped}.
Value AnalyticsModule::namedEvent(const Value& args, const char* member, const char* type) {
    // member names the caller in the log line, and type becomes the record's type.
    if (countOf(args) < 1) {
        throwException("invalid number of arguments, expected at least 1", {}, ZY_ERROR_LOCATION);
        return Value();
    }
    Value data = countOf(args) > 1 ? argAt(args, 1) : Value(Dictionary::create());
    log("[INFO] Analytics->%s with event: %@, data: %@", member, argAt(args, 0).description(),
        data.description());
    if (std::optional<Value> wrappedData = wrapped(data))
        queueEvent(type, textOf(argAt(args, 0)), Value(Dictionary::create({{"data", *wrappedData}})), false);
    return Value();
}

Value AnalyticsModule::featureEvent(const Value& args) {
    return namedEvent(args, "featureEvent", "app.feature");
}

Value AnalyticsModule::settingsEvent(const Value& args) {
    return namedEvent(args, "settingsEvent", "app.settings");
}

Value AnalyticsModule::userEvent(const Value& args) {
    return namedEvent(args, "userEvent", "app.user");
}

// ---- Upload ----

void AnalyticsModule::workerLoop() {
    pthread_setname_np(pthread_self(), "zy-analytics");
    // m_mutex is held except while enroll or flush runs, so every schedule change is seen between
    // passes.
    std::unique_lock lock(m_mutex);
    while (!m_schedule.stop) {
        TimePoint now = clock().now();
        // A time is due when it is set and not after now.
        auto due = [&](const std::optional<TimePoint>& at) { return at && *at <= now; };
        bool enrollNow = due(m_schedule.enrollDue);
        bool flushNow = m_schedule.flushNow || due(m_schedule.flushDue) || due(m_schedule.retryDue);
        if (!enrollNow && !flushNow) {
            m_schedule.idle = true;
            m_changed.notify_all();
            // Sleeps until the earliest set time, or until notified when none is set. Early or
            // spurious wakes just loop back and recheck.
            std::optional<TimePoint> next;
            for (const auto& at : {m_schedule.flushDue, m_schedule.retryDue, m_schedule.enrollDue})
                if (at && (!next || *at < *next)) next = at;
            bool manual = dynamic_cast<ManualClock*>(m_clock.get()) != nullptr;
            if (!next)
                m_changed.wait(lock);
            else if (manual)
                // A manual clock says when it moves; the bound only covers a missed word.
                m_changed.wait_for(lock, 200ms);
            else
                m_changed.wait_for(lock, *next - now);
            continue;
        }
        m_schedule.idle = false;
        // Cleared before enroll runs; an offline enroll sets a new time.
        if (enrollNow) m_schedule.enrollDue.reset();
        if (flushNow) {
            // The timers are cleared as they fire; events queued meanwhile set a new one.
            m_schedule.flushNow = false;
            m_schedule.flushDue.reset();
            m_schedule.retryDue.reset();
        }
        // Unlocked for network work, so queueEvent, scheduleFlush and stopWorker never block on an
        // upload.
        lock.unlock();
        if (enrollNow) enroll();
        if (flushNow) flush();
        lock.lock();
    }
    // Marked idle on exit, so callers of waitUntilIdle are released.
    m_schedule.idle = true;
    m_changed.notify_all();
}

void AnalyticsModule::flush() {
    // Without a store or an accepted endpoint, events simply stay stored.
    if (!m_store || !m_url) return;
    if (m_store->pendingCount() == 0) return;
    // Being offline counts as a failed attempt and schedules a retry without sending.
    if (!reachable()) {
        countFailure(true);
        return;
    }
    size_t count = kBatchCount;
    while (true) {
        {
            std::lock_guard guard(m_mutex);
            // stop is checked before each batch, so shutdown ends the loop between batches.
            if (m_schedule.stop) return;
        }
        // At most count rows and within kBatchBytes.
        std::vector<AnalyticsStore::Row> rows = m_store->batch(count, kBatchBytes);
        if (rows.empty()) return;
        int status = 0;
        Sent sent = send(rows, kUploadTimeout, &status, false);
        switch (sent) {
        case Sent::Cancelled:
            return;
        case Sent::Failed:
            countFailure(false);
            return;
        case Sent::TooLarge:
            // Halved until the server takes it; the later batches of this flush stay that small.
            count = std::max<size_t>(1, rows.size() / 2);
            break;
        case Sent::Refused:
            dropRefused(rows, status);
            break;
        case Sent::Delivered:
            // The batch is removed as the rowid range from its first row to its last.
            m_store->remove(rows.front().rowid, rows.back().rowid);
            break;
        }
    }
}

AnalyticsModule::Sent AnalyticsModule::send(const std::vector<AnalyticsStore::Row>& rows,
                                            std::chrono::milliseconds timeout, int* status, bool atShutdown) {
    // The body is a JSON array of the stored records joined by commas, such as [{...},{...}]; a
    // batch with no valid records sends [].
    std::string body = "[";
    for (const AnalyticsStore::Row& row : rows) {
        if (!Json::accept(row.data)) {
            // Sent without it; it goes with the rest of the batch once delivered.
            log("[ERROR] Problem sending analytics: %@", "the stored record is not JSON");
            log("[ERROR] Dropped event was: %@", row.data);
            continue;
        }
        if (body.size() > 1) body += ",";
        body += row.data;
    }
    body += "]";
    RefPtr<ZyHost> host = hostNow();
    net::HttpRequest request;
    request.url = *m_url;
    request.method = "POST";
    request.headers = {{"Content-Type", "text/json"},
                       {"User-Agent", host ? host->userAgent() : std::string()}};
    request.body.push_back(net::HttpBodyPiece::data(std::move(body)));
    request.timeout = timeout;
    // Only the reply's status is used, so its size is capped.
    request.maxReplyBytes = 64 * 1024;

    // The outcome is shared with the completion callback, which may run on another thread; the
    // latch marks when the outcome has been set.
    auto outcome = std::make_shared<std::optional<net::HttpResult>>();
    Ref<Latch> ended = Latch::create();
    Ref<net::HttpTask> task =
        net::HttpTransport::shared().start(std::move(request), [outcome, ended](net::HttpResult r) {
            *outcome = std::move(r);
            ended->open();
        });
    {
        // Published under m_mutex so stopWorker can cancel it. A worker send that starts after
        // stop is cancelled at once; the shutdown send is left to run.
        std::lock_guard guard(m_mutex);
        m_schedule.running = task.ptr();
        if (m_schedule.stop && !atShutdown) task->cancel();
    }
    if (atShutdown) {
        // At shutdown the wait is bounded by timeout, after which the task is cancelled; the
        // following wait then takes the completion that cancellation brings.
        if (!ended->waitFor(timeout)) task->cancel();
    }
    ended->wait();
    {
        std::lock_guard guard(m_mutex);
        m_schedule.running = nullptr;
    }
    const net::HttpResult& result = **outcome;
    // A cancelled worker send means shutdown. At shutdown a cancel means the bound ran out, and it
    // falls through as a failure.
    if (result.isError(net::HttpErrorKind::Cancelled) && !atShutdown) return Sent::Cancelled;
    std::string problem;
    if (result.isError()) {
        problem = result.error().message.empty() ? net::httpErrorKindName(result.error().kind)
                                                 : result.error().message;
    } else {
        // status is written only when there is an HTTP response.
        int code = result.response().status;
        *status = code;
        // Any 2xx is Delivered. A 404 is Refused, a 413 on several rows is TooLarge, and 408, 429,
        // 3xx and 5xx are Failed.
        if (code >= 200 && code <= 299) return Sent::Delivered;
        // A 4xx says the same batch will never be taken; 408 and 429 only ask for later.
        if (code >= 400 && code <= 499 && code != 408 && code != 429)
            return code == 413 && rows.size() > 1 ? Sent::TooLarge : Sent::Refused;
        problem = "HTTP status " + std::to_string(code);
    }
    log("[ERROR] Analytics error sending request: %@", problem);
    log("[ERROR] Will re-queue analytics");
    return Sent::Failed;
}

void AnalyticsModule::dropRefused(const std::vector<AnalyticsStore::Row>& rows, int status) {
    log("[ERROR] analytics server refused %d events with HTTP status %d; dropped them",
        static_cast<int>(rows.size()), status);
    m_store->remove(rows.front().rowid, rows.back().rowid);
}

void AnalyticsModule::countFailure(bool offline) {
    // The store's failure record takes wall-clock seconds, not the module's clock.
    double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    // The log fires only when the store returns exactly 5.
    int before = m_store->recordFailedAttempt(now);
    if (before == 5) log("[ERROR] %d analytics events attempted with no luck", 5);
    if (offline)
        log("[DEBUG] attempt to send analytics event but no network. will try again in %d seconds",
            static_cast<int>(kRetryDelay.count()));
    std::lock_guard guard(m_mutex);
    // The retry replaces any pending flush time, and scheduleFlush sets none while a retry is
    // pending, so new events wait for the retry.
    m_schedule.retryDue = clock().now() + kRetryDelay;
    m_schedule.flushDue.reset();
}

// True once the worker is waiting with nothing due and no immediate flush requested; false if
// timeout passes first. The predicate is rechecked on every notify, including manual clock moves.
bool AnalyticsModule::waitUntilIdle(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] {
        if (!m_schedule.idle) return false;
        TimePoint now = clock().now();
        for (const auto& at : {m_schedule.flushDue, m_schedule.retryDue, m_schedule.enrollDue})
            if (at && *at <= now) return false;
        return !m_schedule.flushNow;
    });
}

// ---- Shutdown ----

void AnalyticsModule::stopWorker() {
    {
        std::lock_guard guard(m_mutex);
        m_schedule.stop = true;
        // A running upload ends cancelled; its events stay for the next run.
        if (m_schedule.running) m_schedule.running->cancel();
        m_changed.notify_all();
    }
    // The join is skipped on the worker's own thread, since a thread cannot join itself.
    if (m_worker.joinable() && m_worker.get_id() != std::this_thread::get_id()) m_worker.join();
}

void AnalyticsModule::shutdown(const Value&) {
    // m_started makes shutdown run at most once, and not at all for a module that never started
    // the queue.
    if (!m_started) return;
    m_started = false;
    stopObserving();
    stopWorker();
    if (m_store) {
        // The worker has already stopped, so scheduleFlush returns at once and zy.end only goes
        // out in the batch below or on a later run.
        queueEvent("zy.end", "zy.end", Value::null(), false);
        // One batch within the bound; what is not delivered stays for the next run.
        if (m_url && reachable()) {
            std::vector<AnalyticsStore::Row> rows = m_store->batch(kBatchCount, kBatchBytes);
            int status = 0;
            // An empty batch counts as Cancelled, so nothing is sent or removed; Failed or
            // TooLarge leave the rows stored.
            Sent sent = rows.empty() ? Sent::Cancelled : send(rows, kShutdownBound, &status, true);
            if (sent == Sent::Delivered)
                m_store->remove(rows.front().rowid, rows.back().rowid);
            else if (sent == Sent::Refused)
                dropRefused(rows, status);
        }
        // Kept open to the end of the object for callers still on their way; they store nothing.
        m_store->close();
    }
    RefPtr<net::NetworkMonitor> monitor;
    {
        std::lock_guard guard(m_monitorMutex);
        // Moved out under the lock, so reachable() sees no monitor from here on; the monitor is
        // stopped on the main thread, where it was made.
        monitor = std::move(m_monitor);
    }
    if (monitor) RunLoop::main().runOrPost([monitor] { monitor->stop(); });
    // Released last, so a later module can start the queue.
    g_started.store(false);
}

void AnalyticsModule::destroy() {
    // shutdown does nothing once it has run, so destroy after an explicit shutdown only runs the
    // base teardown.
    shutdown(Value());
    ZyModule::destroy();
}

} // namespace zy
