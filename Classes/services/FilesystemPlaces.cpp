/*
 * Decides whether an absolute path falls under the bundle's resources or the application's data
 * folder, and also names and creates the folders under the data folder. resolve sorts a path into
 * a FilePlace or a refusal reason. writablePlace narrows that to the places file objects may
 * change and logs some refusals through warnRefused. makeFolders and makeTempDirectory create the
 * folder tree on demand, with the temporary folder limited to its owner.
 */
#include "Classes/services/FilesystemPlaces.h"

#include "platform/base/Log.h"
#include "platform/foundation/Bundle.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

namespace zy {

namespace fs = std::filesystem;

namespace {

// True when every component of root matches the leading components of path. Components are
// compared rather than characters, so /a/b is within /a and within itself, but /ab is not within
// /a.
bool within(const fs::path& path, const fs::path& root) {
    auto [rootEnd, pathIt] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    return rootEnd == root.end();
}

// An unset or unresolvable root gives none, so that root then contains nothing.
std::optional<fs::path> canonicalRoot(const fs::path& root) {
    if (root.empty()) return std::nullopt;
    std::error_code ec;
    fs::path canonical = fs::weakly_canonical(root, ec);
    if (ec) return std::nullopt;
    return canonical;
}

} // namespace

std::optional<FilePlace> FilesystemPlaces::resolve(const std::string& text, bool followFinalLink,
                                                   PlaceRefusal* refusal) {
    // Outside is the default reason, covering the early returns for empty text, relative text and
    // embedded NUL.
    if (refusal) *refusal = PlaceRefusal::Outside;
    if (text.empty() || text[0] != '/' || text.find('\0') != std::string::npos) return std::nullopt;
    fs::path path(text);
    std::error_code ec;
    fs::path full;
    fs::path name = path.filename();
    // When the operation acts on a final link, only the parent is resolved and the last name is
    // appended as given. An empty name, "." and ".." are always resolved whole.
    if (followFinalLink || name.empty() || name == "." || name == "..") {
        full = fs::weakly_canonical(path, ec);
    } else {
        full = fs::weakly_canonical(path.parent_path(), ec) / name;
    }
    if (ec) {
        if (refusal && ec == std::errc::filename_too_long) *refusal = PlaceRefusal::TooLong;
        return std::nullopt;
    }
    // A trailing separator names the folder itself.
    if (full.filename().empty()) full = full.parent_path();

    // Protection is checked before either root, so the settings file and the analytics folder are
    // refused whatever text resolves to them.
    auto data = canonicalRoot(Bundle::main().dataPath());
    bool guarded = false;
    if (data) {
        fs::path settings = *data / "settings.plist";
        fs::path analytics = *data / "Library/Application Support/analytics";
        if (full == settings || within(full, analytics)) {
            if (refusal) *refusal = PlaceRefusal::Protected;
            return std::nullopt;
        }
        // guarded marks the place when it is the settings file, the analytics folder, tmp, or any
        // folder above them, such as Library or the data folder itself.
        guarded = within(settings, full) || within(analytics, full) || within(*data / "tmp", full);
    }
    // Resources are tried first, so a resources folder lying inside the data folder stays
    // read-only.
    if (auto resources = canonicalRoot(Bundle::main().resourcePath()); resources && within(full, *resources))
        return FilePlace{full.string(), true, full == *resources, guarded};
    if (!data || !within(full, *data)) return std::nullopt;
    return FilePlace{full.string(), false, full == *data, guarded};
}

std::optional<std::string> FilesystemPlaces::writablePlace(const std::string& path, bool followFinalLink) {
    PlaceRefusal refusal = PlaceRefusal::Outside;
    std::optional<FilePlace> place = resolve(path, followFinalLink, &refusal);
    if (!place)
        warnRefused(path, refusal);
    else if (place->root && !place->readonly)
        warnRefused(path, PlaceRefusal::Protected);
    // Read-only and guarded places are refused without a warning; only a missing place or the data
    // folder itself is logged above.
    if (!place || place->readonly || place->root || place->guarded) return std::nullopt;
    return place->path;
}

std::string FilesystemPlaces::dataDirectory() {
    return Bundle::main().dataPath().string();
}

std::string FilesystemPlaces::documentsDirectory() {
    return (Bundle::main().dataPath() / "Documents").string();
}

std::string FilesystemPlaces::supportDirectory() {
    return (Bundle::main().dataPath() / "Library/Application Support").string();
}

std::string FilesystemPlaces::applicationsDirectory() {
    return (Bundle::main().dataPath() / "Applications").string();
}

std::string FilesystemPlaces::tempDirectory() {
    return (Bundle::main().dataPath() / "tmp").string();
}

std::string FilesystemPlaces::resourcesDirectory() {
    return Bundle::main().resourcePath().string();
}

bool FilesystemPlaces::makeTempDirectory() {
    std::error_code ec;
    fs::create_directories(Bundle::main().dataPath(), ec);
    std::string folder = tempDirectory();
    // An existing entry is accepted here, and lstat then rejects it unless it is a real folder,
    // because lstat does not follow a link in its place.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    // Permissions are tightened only on a folder owned by this process's effective user, and only
    // when they differ from owner-only.
    if (st.st_uid == ::geteuid() && (st.st_mode & 0777) != 0700) ::chmod(folder.c_str(), 0700);
    return true;
}

bool FilesystemPlaces::makeFolders() {
    bool made = true;
    // Every folder is attempted even after one fails; the result only records that some failed.
    for (const std::string& folder : {documentsDirectory(), supportDirectory(), applicationsDirectory()}) {
        std::error_code ec;
        fs::create_directories(folder, ec);
        made = made && !ec;
    }
    // makeTempDirectory runs before made is read, so the temporary folder is created whatever the
    // earlier results were.
    return makeTempDirectory() && made;
}

void FilesystemPlaces::warnRefused(const std::string& path, PlaceRefusal refusal) {
    // The logged text stops at the first NUL, the case resolve refuses as Outside.
    std::string shown = path.substr(0, path.find('\0'));
    if (refusal == PlaceRefusal::TooLong)
        log("[WARN] name too long: %@", shown);
    else if (refusal == PlaceRefusal::Protected)
        log("[WARN] protected in the application's folders: %@", shown);
    else
        log("[WARN] outside the application's folders: %@", shown);
}

} // namespace zy
