#include "Classes/core/QuorlBridge.h"
#include "main/Options.h"
#include "main/TerminationSignals.h"
#include "platform/base/Log.h"
#include "platform/base/ClassRegistry.h"
#include "platform/display/FrontEnd.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Settings.h"
#include "platform/ui/Application.h"

#include <chrono>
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

    // The main script, until the application object takes over start-up and termination.
    // The signals are taken over before any thread starts.
    auto started = std::chrono::steady_clock::now();
    auto bridge = zy::QuorlBridge::create();
    zy::onTerminationSignal([&](int) { zy::ui::Application::shared().terminate(); });
    zy::Settings::standard().configure((zy::Bundle::main().dataPath() / "settings.plist").string());
    bridge->boot(
        [started](zy::Bridge&) {
            std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - started;
            zy::log("[DEBUG] application booted in %f ms", elapsed.count());
        },
        "", nullptr);
    int status = zy::display::runFrontEnd(options.frontEnd);
    // The driver or the window may end the run first; the script thread still stops in order.
    auto stopped = zy::Latch::create();
    bridge->shutdown(stopped);
    stopped->waitUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(3000));
    return status;
}
