#include "Classes/services/AnalyticsModule.h"
#include "Classes/services/FilesystemPlaces.h"
#include "Classes/services/XmlDocument.h"
#include "Classes/support/BuildInfo.h"
#include "Classes/support/CanvasServerSetting.h"
#include "main/Options.h"
#include "main/TerminationSignals.h"
#include "platform/base/ClassRegistry.h"
#include "platform/base/Log.h"
#include "platform/base/ProcessExit.h"
#include "platform/display/FrontEnd.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/foundation/Settings.h"
#include "platform/net/DnsServiceBackend.h"
#include "platform/net/NetworkMonitor.h"
#include "platform/ui/Application.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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
    zy::net::DnsServiceBackend::prepareEnvironment();
    // libxml2's global state is set up here, before any script thread parses.
    zy::XmlDocument::initialize();
    zy::DeviceProfile::setCurrent(options.device);
    if (!options.bundleDir.empty()) zy::Bundle::main().setResourcePath(options.bundleDir);
    if (!options.dataDir.empty()) zy::Bundle::main().setDataPath(options.dataDir);
    if (options.network) zy::net::NetworkMonitor::setOverride(options.network);
    if (options.analytics) zy::build::setAnalyticsEnabled(*options.analytics);
    if (options.analyticsURL) zy::AnalyticsModule::setEndpointOverride(options.analyticsURL);
    if (options.urlSchemes) zy::ui::Application::shared().setInstalledURLSchemes(*options.urlSchemes);
    if (options.canvasServer) zy::CanvasServerSetting::setOverride(options.canvasServer);
    zy::Settings::standard().configure((zy::Bundle::main().dataPath() / "settings.plist").string());
    // The data folder's places are there before any script runs: a download to "Documents/..."
    // must not wait for a script to have asked the filesystem module where they are.
    if (!zy::FilesystemPlaces::makeFolders())
        zy::log("[WARN] the data folder's places could not all be made in %@",
                zy::Bundle::main().dataPath().string());

    // SIGINT and SIGTERM end the application through its termination, so the scripts stop in
    // order. Taken over before any thread starts, so every thread leaves them to the run loop.
    if (!zy::onTerminationSignal([](int) { zy::ui::Application::shared().terminate(); }))
        zy::log("[WARN] SIGINT and SIGTERM could not be taken over; they end the program at once");

    int status = zy::display::runApplication(options.frontEnd, "ZyApp");
    if (zy::exitWithoutCleanUpRequested()) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
