/*
 * Serves the embedded application scripts. The first lookup decodes every entry of
 * embedded::kScripts from hexadecimal into one shared map, and each later lookup is a map search.
 * resourceKey turns a bundle path into such a key, and loadAppResource chains the two.
 */
#include "Classes/runtime/ApplicationRouting.h"

#include "Classes/runtime/EmbeddedScripts.h"
#include "platform/base/ClassRegistry.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/URL.h"

#include <algorithm>
#include <map>

namespace zy {

// The default factory lets callers make this class by name, and the selector resolveAppAsset: goes
// to the instance wrapper rather than to the static lookup.
ZY_REGISTER_CLASS(ApplicationRouting, [](ClassBuilder<ApplicationRouting>& c) {
    c.method("resolveAppAsset:", &ApplicationRouting::resolveAppAssetForKey).defaultFactory();
})

namespace {

// Any other character counts as 0.
uint8_t hexDigit(char c) {
    // A negative answer from hexDigitValue becomes 0.
    return static_cast<uint8_t>(std::max(URL::hexDigitValue(c), 0));
}

using Store = std::map<std::string, Ref<Data>, std::less<>>;

const Store& store() {
    // Built once; a function-local static makes concurrent first calls wait for the one build.
    static const Store scripts = [] {
        Store built;
        for (size_t i = 0; i < embedded::kScriptCount; ++i) {
            const embedded::Script& script = embedded::kScripts[i];
            built.emplace(script.key, HexStringToData(std::string_view(script.hex, script.hexLength)));
        }
        return built;
    }();
    return scripts;
}

} // namespace

Ref<Data> HexStringToData(std::string_view hex) {
    std::vector<uint8_t> bytes;
    bytes.reserve(hex.size() / 2 + 1);
    size_t i = 0;
    // An odd length makes the first digit a byte by itself, so "abc" gives 0x0a and then 0xbc.
    if (hex.size() % 2 == 1) {
        bytes.push_back(hexDigit(hex[0]));
        i = 1;
    }
    for (; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(hexDigit(hex[i]) * 16 + hexDigit(hex[i + 1])));
    return Data::create(std::move(bytes));
}

std::string HexStringToString(std::string_view hex) {
    return std::string(HexStringToData(hex)->view());
}

RefPtr<Data> ApplicationRouting::resolveAppAsset(std::string_view key) {
    const Store& scripts = store();
    auto it = scripts.find(key);
    if (it == scripts.end()) return nullptr;
    return it->second.ptr();
}

std::string ApplicationRouting::resourceKey(const std::filesystem::path& path) {
    std::string text = path.lexically_normal().generic_string();
    std::string resources = Bundle::main().resourcePath().lexically_normal().generic_string();
    // Trailing slashes are dropped so that the "/" appended below is the only separator, and a
    // root of "/" is left as it is.
    while (resources.size() > 1 && resources.back() == '/')
        resources.pop_back();
    if (!resources.empty()) {
        // Everything up to and including the first occurrence of the resources folder followed by
        // "/" is dropped.
        size_t at = text.find(resources + "/");
        if (at != std::string::npos) text = text.substr(at + resources.size() + 1);
    }
    while (!text.empty() && text.front() == '/')
        text.erase(0, 1);
    // For example, <resources>/lib/ui.js gives "lib/ui_js".
    std::replace(text.begin(), text.end(), '.', '_');
    return text;
}

RefPtr<Data> ApplicationRouting::loadAppResource(const std::filesystem::path& path) {
    std::string key = resourceKey(path);
    if (key.empty()) return nullptr;
    return resolveAppAsset(key);
}

Value ApplicationRouting::resolveAppAssetForKey(const std::string& key) const {
    RefPtr<Data> data = resolveAppAsset(key);
    return data ? Value(Ref<Data>(*data)) : Value();
}

} // namespace zy
