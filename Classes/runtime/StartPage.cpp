/*
 * Turns the start page setting into a file path, with startPage choosing the name and
 * startPagePath resolving it against the bundle's resource folder when relative.
 */
#include "Classes/runtime/StartPage.h"

#include "platform/base/Log.h"
#include "platform/foundation/Bundle.h"

#include <cstdlib>
#include <filesystem>

namespace zy {

std::string startPage() {
    const char* variable = std::getenv("ZY_STARTPAGE");
    // An empty ZY_STARTPAGE counts as unset, so it also gives "app.js".
    return variable && *variable ? variable : "app.js";
}

std::string startPagePath() {
    std::string page = startPage();
    std::filesystem::path path(page);
    if (path.is_absolute()) return path.lexically_normal().string();
    auto inside = Bundle::containedPath(Bundle::main().resourcePath(), page);
    if (!inside) {
        log("[ERROR] start page %@ is not inside the application bundle %@", page,
            Bundle::main().resourcePath().string());
        return {};
    }
    return inside->string();
}

} // namespace zy
