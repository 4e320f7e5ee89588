#pragma once

#include "platform/base/Value.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace zy {

// Where the application's files are: its bundle folder (scripts, "stylesheet.plist", the
// "lproj" tables, splash images; read-only) and its data folder (settings and whatever the
// application writes).
class Bundle {
public:
    static Bundle& main();

    std::filesystem::path resourcePath() const;
    std::filesystem::path dataPath() const;
    void setResourcePath(std::filesystem::path path);
    void setDataPath(std::filesystem::path path);

    // The file named by a relative path inside the bundle, when it exists there. Absolute
    // paths, and paths that climb out through ".." or a symbolic link, give nothing.
    std::optional<std::filesystem::path> resourceFile(std::string_view relative) const;
    // The same rule for the data folder; the file need not exist yet.
    std::optional<std::filesystem::path> dataFile(std::string_view relative) const;

    // A key of the bundle's "Info.plist" (a property list at its root); nil when the file or
    // the key is missing.
    Value objectForInfoDictionaryKey(std::string_view key) const;

    // The path when it lies inside base (after resolving "..", "." and symbolic links).
    static std::optional<std::filesystem::path> containedPath(const std::filesystem::path& base,
                                                              std::string_view relative);
    // Whether path is base or lies inside it, both resolved as above; false when either
    // cannot be resolved or base is empty.
    static bool isWithin(const std::filesystem::path& path, const std::filesystem::path& base);

    // The defaults: "bundle" beside the executable, and $XDG_DATA_HOME/zyrax (or
    // ~/.local/share/zyrax).
    static std::filesystem::path defaultResourcePath();
    static std::filesystem::path defaultDataPath();

private:
    Bundle();
    mutable std::mutex m_mutex;
    std::filesystem::path m_resourcePath;
    std::filesystem::path m_dataPath;
};

} // namespace zy
