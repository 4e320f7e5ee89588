/*
 * Implements the ZyUtils members that need the runtime. Colour and point readings first recognise
 * the ZyColor and ZyPoint proxies and otherwise fall back to text names or ValueReading.
 * loadAppResource turns a resource URL into an embedded-script key. Analytics are posted as a
 * dictionary notification. Temporary files come from a function pointer that the services layer
 * installs; until installTempFileMaker runs, createTempFile gives null.
 */
#include "Classes/runtime/ZyUtils.h"

#include "Classes/runtime/ApplicationRouting.h"
#include "Classes/runtime/ZyColor.h"
#include "Classes/runtime/ZyPoint.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"

#include <atomic>

namespace zy {

namespace {

// Text, or a number's text.
std::optional<std::string> textOf(const Value& value) {
    if (value.isString()) return value.string();
    if (value.isNumber()) return value.description();
    return std::nullopt;
}

// Release on store and acquire on load, so a maker installed on one thread is seen whole by a
// caller on another.
std::atomic<ZyUtils::TempFileMaker> g_tempFileMaker{nullptr};

// Passes the colour through and writes `taken` to `exists` only when the caller supplied a
// pointer.
RefPtr<ZyColor> keyedColor(RefPtr<ZyColor> color, bool taken, bool* exists) {
    if (exists) *exists = taken;
    return color;
}

} // namespace

// ---- colours and points ----

RefPtr<ZyColor> ZyUtils::colorValue(const Value& value) {
    if (ZyColor* color = value.objectAs<ZyColor>()) return color;
    std::optional<std::string> text = textOf(value);
    return text ? ZyColor::colorNamed(*text) : nullptr;
}

RefPtr<ZyColor> ZyUtils::colorValue(const std::string& key, const Value& properties, RefPtr<ZyColor> def,
                                    bool* exists) {
    const Value* entry = properties.isDictionary() ? properties.dictionary().find(key) : nullptr;
    // An absent key, or a key set to nil, gives `def` with exists false.
    if (!entry || entry->isNil()) return keyedColor(def, false, exists);
    // Null or undefined means an explicit "no colour": null, with exists true.
    if (entry->isNull() || entry->isUndefined()) return keyedColor(nullptr, true, exists);
    std::optional<std::string> text = textOf(*entry);
    RefPtr<ZyColor> named = text ? ZyColor::colorNamed(*text) : nullptr;
    // Text naming no colour, or any non-text value such as a ZyColor object, counts as missing and
    // gives `def`.
    return named ? keyedColor(named, true, exists) : keyedColor(def, false, exists);
}

RefPtr<ZyColor> ZyUtils::colorValue(const std::string& key, const Value& properties) {
    return colorValue(key, properties, nullptr);
}

Point ZyUtils::pointValue(const Value& value) {
    if (ZyPoint* point = value.objectAs<ZyPoint>()) return point->point();
    return ValueReading::pointValue(value);
}

Point ZyUtils::pointValue(const Value& value, const Rect& bounds, const Point& defaultOffset) {
    if (ZyPoint* point = value.objectAs<ZyPoint>())
        return pointInBounds(point->xDimension(), point->yDimension(), bounds, defaultOffset);
    return ValueReading::pointValue(value, bounds, defaultOffset);
}

// ---- embedded scripts ----

RefPtr<Data> ZyUtils::loadAppResource(const URL& url) {
    if (!url.isFileURL() && !url.scheme().starts_with("app")) return nullptr;
    std::string path = url.standardized()->path();
    std::string resources = Bundle::main().resourcePath().string();
    if (!resources.empty()) {
        // The resources folder may appear anywhere in the path; it is cut away with the slash
        // after it. For example, "/R/app.js" under resources "/R" becomes "app.js".
        if (size_t at = path.find(resources); at != std::string::npos) {
            size_t after = at + resources.size();
            if (after < path.size() && path[after] == '/') ++after;
            path = path.substr(after);
        }
    }
    if (path.starts_with('/')) path.erase(0, 1);
    // Dots become underscores to form the asset key, so "app.js" gives "app_js".
    for (char& c : path)
        if (c == '.') c = '_';
    if (path.starts_with('/')) path.erase(0, 1);
    // A URL naming the resources folder itself leaves nothing to look up.
    if (path.empty()) return nullptr;
    return ApplicationRouting::resolveAppAsset(path);
}

void ZyUtils::queueAnalytics(const Value& type, const Value& name, const Value& data) {
    // Each of the three keys always gets a value; a nil argument is sent as null.
    auto orNull = [](const Value& v) { return v.isNil() ? Value::null() : v; };
    NotificationCenter::defaultCenter().post(
        "ZyAnalytics", nullptr,
        Value(Dictionary::create({{"type", orNull(type)}, {"name", orNull(name)}, {"data", orNull(data)}})));
}

// ---- temporary files ----

void ZyUtils::installTempFileMaker(TempFileMaker maker) {
    g_tempFileMaker.store(maker, std::memory_order_release);
}

RefPtr<ZyProxy> ZyUtils::createTempFile(const std::string& extension) {
    TempFileMaker make = g_tempFileMaker.load(std::memory_order_acquire);
    // Null while no maker has been installed.
    return make ? make(extension) : nullptr;
}

} // namespace zy
