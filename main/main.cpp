#include "main/Options.h"
#include "platform/base/ClassRegistry.h"
#include "platform/display/FrontEnd.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Settings.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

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
    if (!options.dataDir.empty()) zy::Bundle::main().setDataPath(options.dataDir);
    zy::Settings::standard().configure((zy::Bundle::main().dataPath() / "settings.plist").string());
    return zy::display::runFrontEnd(options.frontEnd);
}
