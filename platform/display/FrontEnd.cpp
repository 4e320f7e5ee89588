#include "platform/display/FrontEnd.h"

#include "platform/base/ClassRegistry.h"
#include "platform/base/Log.h"
#include "platform/display/HeadlessFrontEnd.h"
#include "platform/display/ScreenRenderer.h"
#include "platform/display/SdlFrontEnd.h"
#include "platform/display/TouchDriver.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/MemoryPressure.h"

#include <csignal>

namespace zy::display {

bool FrontEnd::snapshot(const std::string& path) {
    return ScreenRenderer::writeSnapshot(path);
}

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
    // A vanished reader of a pipe or socket is an error to its writer, not the end of the
    // program. SIGINT and SIGTERM belong to whoever runs the application (see main/).
    std::signal(SIGPIPE, SIG_IGN);
    // Nothing else on this system warns the application that memory runs short.
    std::string why;
    ui::MemoryPressureMonitor memoryPressure(nullptr);
    if (!memoryPressure.startOnSystem(why)) log("[DEBUG] memory pressure is not watched: %@", why);
    ui::Application::shared().launch();
    RunLoop::main().run();
    driver.reset();
    frontEnd->stop();
    return 0;
}

int runApplication(const FrontEndOptions& options, std::string_view delegateClassName) {
    RefPtr<Object> object = ClassRegistry::shared().make<Object>(delegateClassName, AnyKind);
    auto* delegate = dynamic_cast<ui::ApplicationDelegate*>(object.get());
    if (!delegate) {
        log("[ERROR] no application delegate class named %@", std::string(delegateClassName));
        return 1;
    }
    ui::Application& application = ui::Application::shared();
    application.setDelegate(delegate);
    int status = runFrontEnd(options);
    // The loop can end without termination (a front end that stops by itself); the delegate
    // still hears it, so its scripts end in order.
    if (application.state() != ui::ApplicationState::NotRunning) application.terminate();
    application.setDelegate(nullptr);
    return status;
}

} // namespace zy::display
