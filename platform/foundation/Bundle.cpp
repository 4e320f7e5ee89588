/*
 * Keeps the application's resource and data folders behind a mutex, so they can be read and reset
 * from any thread. It also turns relative names into paths that must resolve inside one of those
 * folders. containedPath() and isWithin() resolve both sides with weakly_canonical and compare
 * them part by part through startsWith().
 */
#include "platform/foundation/Bundle.h"

#include "platform/foundation/PropertyList.h"

#include <cstdlib>
#include <unistd.h>

namespace zy {

namespace fs = std::filesystem;

Bundle& Bundle::main() {
    // Allocated once and never deleted, so no destructor runs at exit.
    static Bundle* bundle = new Bundle;
    return *bundle;
}

Bundle::Bundle() : m_resourcePath(defaultResourcePath()), m_dataPath(defaultDataPath()) {}

fs::path Bundle::defaultResourcePath() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    // When /proc/self/exe cannot be read, the bundle is looked for under the current directory.
    if (ec) return fs::current_path(ec) / "bundle";
    return exe.parent_path() / "bundle";
}

fs::path Bundle::defaultDataPath() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return fs::path(xdg) / "zyrax";
    if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / ".local/share/zyrax";
    return fs::path(".zyrax");
}

fs::path Bundle::resourcePath() const {
    std::lock_guard guard(m_mutex);
    return m_resourcePath;
}

fs::path Bundle::dataPath() const {
    std::lock_guard guard(m_mutex);
    return m_dataPath;
}

void Bundle::setResourcePath(fs::path path) {
    std::lock_guard guard(m_mutex);
    m_resourcePath = std::move(path);
}

void Bundle::setDataPath(fs::path path) {
    std::lock_guard guard(m_mutex);
    m_dataPath = std::move(path);
}

namespace {

// Whether the resolved path begins with the resolved root, part by part.
bool startsWith(const fs::path& full, const fs::path& root) {
    // Compares whole path parts, so "/d/zyraxx" does not lie inside "/d/zyrax" even though its
    // text begins with it.
    auto [rootEnd, fullIt] = std::mismatch(root.begin(), root.end(), full.begin(), full.end());
    return rootEnd == root.end();
}

} // namespace

std::optional<fs::path> Bundle::containedPath(const fs::path& base, std::string_view relative) {
    // An empty name, or one with an embedded NUL, is refused before any resolving.
    if (relative.empty() || relative.find('\0') != std::string_view::npos) return std::nullopt;
    fs::path rel(relative);
    if (rel.is_absolute()) return std::nullopt;
    std::error_code ec;
    fs::path root = fs::weakly_canonical(base, ec);
    if (ec) return std::nullopt;
    // weakly_canonical follows links in the part that exists and only normalizes the rest, so a
    // name that is not there yet still resolves.
    fs::path full = fs::weakly_canonical(root / rel, ec);
    if (ec) return std::nullopt;
    if (!startsWith(full, root)) return std::nullopt;
    return full;
}

bool Bundle::isWithin(const fs::path& path, const fs::path& base) {
    std::error_code ec;
    fs::path full = fs::weakly_canonical(path, ec);
    if (ec) return false;
    fs::path root = fs::weakly_canonical(base, ec);
    // An empty base would contain everything, hence the explicit check.
    return !ec && !root.empty() && startsWith(full, root);
}

std::optional<fs::path> Bundle::resourceFile(std::string_view relative) const {
    auto path = containedPath(resourcePath(), relative);
    std::error_code ec;
    // Beyond being contained, the path must name an existing regular file.
    if (!path || !fs::is_regular_file(*path, ec)) return std::nullopt;
    return path;
}

std::optional<fs::path> Bundle::dataFile(std::string_view relative) const {
    return containedPath(dataPath(), relative);
}

Value Bundle::objectForInfoDictionaryKey(std::string_view key) const {
    std::optional<fs::path> file = resourceFile("Info.plist");
    if (!file) return Value();
    // The property list is read from disk on each call.
    std::optional<Value> info = readPropertyList(file->string());
    if (!info || !info->isDictionary()) return Value();
    return info->dictionary().get(key);
}

} // namespace zy
