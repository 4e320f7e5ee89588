#include "platform/display/FrontEnd.h"

#include "platform/base/Log.h"
#include "platform/display/HeadlessFrontEnd.h"
#include "platform/display/ScreenRenderer.h"
#include "platform/display/SdlFrontEnd.h"
#include "platform/display/TouchDriver.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace zy::display {

namespace {

int g_signalPipe[2] = {-1, -1};

void onSignal(int) {
    char byte = 1;
    [[maybe_unused]] auto n = write(g_signalPipe[1], &byte, 1);
}

// SIGINT and SIGTERM end the application the orderly way, through the run loop.
RefPtr<FdWatch> watchTerminationSignals() {
    if (g_signalPipe[0] < 0 && pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return nullptr;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    return RunLoop::main().watchFd(g_signalPipe[0], POLLIN, [](short) {
        char buffer[16];
        while (read(g_signalPipe[0], buffer, sizeof buffer) > 0) {
        }
        ui::Application::shared().terminate();
    });
}

} // namespace

bool FrontEnd::snapshot(const std::string& path) { return ScreenRenderer::writeSnapshot(path); }

std::unique_ptr<FrontEnd> makeFrontEnd(const FrontEndOptions& options) {
    if (options.window) return std::make_unique<SdlFrontEnd>();
    return std::make_unique<HeadlessFrontEnd>();
}

int runFrontEnd(const FrontEndOptions& options) {
    std::unique_ptr<FrontEnd> frontEnd = makeFrontEnd(options);
    std::string error;
    if (!frontEnd->start(error)) {
        log("[ERROR] cannot start the front end: %@", error);
        return 1;
    }
    std::unique_ptr<TouchDriver> driver;
    if (!options.driver.empty()) {
        driver = TouchDriver::open(options.driver, *frontEnd, error);
        if (!driver) {
            log("[ERROR] cannot start the driver: %@", error);
            frontEnd->stop();
            return 1;
        }
    }
    RefPtr<FdWatch> signals = watchTerminationSignals();
    ui::Application::shared().launch();
    RunLoop::main().run();
    if (signals) signals->cancel();
    driver.reset();
    frontEnd->stop();
    return 0;
}

} // namespace zy::display
