#include "main/Options.h"
#include "platform/base/ClassRegistry.h"
#include "platform/foundation/Settings.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

std::string defaultDataDir() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::string(xdg) + "/zyrax";
    if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.local/share/zyrax";
    return ".zyrax";
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    zy::Options options;
    std::string error;
    if (!zy::parseOptions(args, options, error)) {
        std::fprintf(stderr, "zyrax: %s\nTry 'zyrax --help'.\n", error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(zy::usageText().c_str(), stdout);
        return 0;
    }
    zy::ClassRegistry::shared().freeze();
    zy::DeviceProfile::setCurrent(options.device);
    std::string dataDir = options.dataDir.empty() ? defaultDataDir() : options.dataDir;
    zy::Settings::standard().configure((std::filesystem::path(dataDir) / "settings.plist").string());
    return 0;
}
