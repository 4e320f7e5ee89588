#include "Classes/runtime/ZyUtils.h"

#include "Classes/runtime/ApplicationRouting.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"

namespace zy {

// ---- embedded scripts ----

RefPtr<Data> ZyUtils::loadAppResource(const URL& url) {
    if (!url.isFileURL() && !url.scheme().starts_with("app")) return nullptr;
    std::string path = url.standardized()->path();
    std::string resources = Bundle::main().resourcePath().string();
    if (!resources.empty()) {
        if (size_t at = path.find(resources); at != std::string::npos) {
            size_t after = at + resources.size();
            if (after < path.size() && path[after] == '/') ++after;
            path = path.substr(after);
        }
    }
    if (path.starts_with('/')) path.erase(0, 1);
    for (char& c : path)
        if (c == '.') c = '_';
    if (path.starts_with('/')) path.erase(0, 1);
    if (path.empty()) return nullptr;
    return ApplicationRouting::resolveAppAsset(path);
}

void ZyUtils::queueAnalytics(const Value& type, const Value& name, const Value& data) {
    auto orNull = [](const Value& v) { return v.isNil() ? Value::null() : v; };
    NotificationCenter::defaultCenter().post(
        "ZyAnalytics", nullptr,
        Value(Dictionary::create({{"type", orNull(type)}, {"name", orNull(name)}, {"data", orNull(data)}})));
}

} // namespace zy
