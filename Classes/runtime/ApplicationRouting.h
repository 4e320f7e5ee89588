#pragma once

#include "platform/base/Object.h"
#include "platform/base/Value.h"

#include <filesystem>
#include <string_view>

namespace zy {

// The application's scripts, compiled into the executable as hexadecimal text and handed out
// by key: the path relative to the bundle's resources with every "." made "_" ("app.js" is
// "app_js"). Each script is decoded once, on the first request; the bytes are shared and
// must not be changed.
class ApplicationRouting final : public Object {
    ZY_OBJECT(ApplicationRouting, Object)
public:
    // The script's bytes, or null when no script has that key.
    static RefPtr<Data> resolveAppAsset(std::string_view key);
    // The key of a file in the application bundle ("" for a path that gives none).
    static std::string resourceKey(const std::filesystem::path& path);
    // The embedded bytes of a file in the application bundle, or null.
    static RefPtr<Data> loadAppResource(const std::filesystem::path& path);

    // resolveAppAsset for callers that find this class by name.
    Value resolveAppAssetForKey(const std::string& key) const;
};

// Two hexadecimal digits a byte, most significant first; an odd-length text is read as if it
// began with "0"; any character that is not a hexadecimal digit counts as 0.
Ref<Data> HexStringToData(std::string_view hex);
// The decoded bytes read as UTF-8 text.
std::string HexStringToString(std::string_view hex);

} // namespace zy
