#pragma once

#include <optional>
#include <string>

namespace zy {

// Where file objects may look and act: the application's data folder (read and write) and its
// bundle's resources (read only). A path is resolved as Bundle::containedPath resolves, "."
// and ".." and links worked out (the final link kept where the operation acts on the link
// itself), and is then used as resolved, so nothing can change between the check and the use
// but the disk itself.
struct FilePlace {
    std::string path;
    bool readonly = false;
    // The data folder or the resources themselves: read, never changed.
    bool root = false;
    // The private temporary folder, or a folder that holds it, the settings file or the
    // analytics folder: read, never moved, replaced or deleted.
    bool guarded = false;
};

// Why a path has no place: it lies elsewhere (or holds NUL), it is one the application keeps
// to itself, or a name in it (or the whole) is longer than the file system takes.
enum class PlaceRefusal { Outside, Protected, TooLong };

class FilesystemPlaces {
public:
    FilesystemPlaces() = delete;

    // The place of an absolute path, or none when it lies elsewhere, holds NUL, or names the
    // settings file or the analytics folder (which file objects leave alone, whichever root
    // the path falls under; protected).
    static std::optional<FilePlace> resolve(const std::string& path, bool followFinalLink,
                                            PlaceRefusal* refusal = nullptr);
    // The resolved path of a place file objects may change (write, replace, move onto): in the
    // data folder, neither the folder itself nor guarded. None otherwise, after the warning when
    // the path lies outside, is protected or names the data folder.
    static std::optional<std::string> writablePlace(const std::string& path, bool followFinalLink);

    // The folders the module names, under the data folder; made (tmp private) on demand.
    static std::string dataDirectory();
    static std::string documentsDirectory();
    static std::string supportDirectory();
    static std::string applicationsDirectory();
    static std::string tempDirectory();
    static std::string resourcesDirectory();
    // Makes the four folders; false when one cannot be made.
    static bool makeFolders();
    static bool makeTempDirectory();

    // "[WARN] outside the application's folders: PATH", or, for a path the application keeps
    // to itself, "[WARN] protected in the application's folders: PATH", or, for a name over
    // 255 bytes, "[WARN] name too long: PATH".
    static void warnRefused(const std::string& path, PlaceRefusal refusal);
};

} // namespace zy
