#pragma once

#include "BridgeTestSupport.h"
#include "Classes/app/ZyApp.h"
#include "Classes/runtime/QuorlBridge.h"
#include "Classes/runtime/ZyUtils.h"
#include "TempBundle.h"
#include "platform/base/Log.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Settings.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace zy::test {

// A fresh platform application with ZyApp as its delegate: default device, a bundle folder
// of its own, settings in memory and every log line captured. Whatever a test launched is
// terminated afterwards, so no script thread outlives it. The start script is a stub: these
// tests are about the host, and the viewer's own start script reads the display, which waits
// for a main loop that most of them do not turn.
class ZyAppTest : public ::testing::Test {
protected:
    static constexpr const char* kStubStartScript = "stub.js";

    void SetUp() override {
        DeviceProfile::setCurrent(DeviceProfile());
        ZyUtils::forgetDeviceFacts();
        ui::Application::shared().reset();
        ui::Device::current().reset();
        m_temp.emplace("zyrax-app");
        std::ofstream(bundle() / kStubStartScript) << "var started = new Date();\n";
        setenv("ZY_STARTPAGE", kStubStartScript, 1);
        Settings::standard().configure({});
        logs.emplace();
    }

    void TearDown() override {
        endRun();
        for (auto& token : m_observers)
            NotificationCenter::defaultCenter().removeObserver(token);
        logs.reset();
        Settings::standard().configure({});
        unsetenv("ZY_STARTPAGE");
        m_temp.reset();
        DeviceProfile::setCurrent(DeviceProfile());
        ZyUtils::forgetDeviceFacts();
        ui::Device::current().reset();
    }

    std::filesystem::path bundle() const { return m_temp->bundle(); }

    // Terminates what runs and leaves a fresh platform application.
    void endRun() {
        ui::Application& application = ui::Application::shared();
        if (application.state() != ui::ApplicationState::NotRunning) application.terminate();
        RunLoop::main().stop();
        RunLoop::main().run(); // takes the stop, also the one termination asked for
        application.reset();
        drain();
    }

    void setDevice(const DeviceProfile& profile) {
        DeviceProfile::setCurrent(profile);
        ZyUtils::forgetDeviceFacts();
        ui::Device::current().reset();
        ui::Application::shared().reset();
    }

    // A new application object, the platform application's delegate.
    Ref<ZyApp> makeApp() {
        Ref<ZyApp> app = adoptRef(new ZyApp);
        ui::Application::shared().setDelegate(app.ptr());
        m_apps.push_back(app);
        return app;
    }

    // Launches it and waits until the main script has booted.
    Ref<ZyApp> launch(const Value& launchOptions = Value()) {
        Ref<ZyApp> app = makeApp();
        ui::Application::shared().launch(launchOptions);
        EXPECT_TRUE(eventually([&] { return logs->contains("application booted"); })) << logs->text();
        return app;
    }

    static void drain() {
        while (RunLoop::main().runOnce()) {
        }
    }

    // Records the names of the runtime's notifications as they are posted.
    void record(Trace& trace, std::initializer_list<const char*> names) {
        for (const char* name : names) {
            m_observers.push_back(NotificationCenter::defaultCenter().addObserver(
                name, [&trace](const Notification& n) { trace.add(n.name); }));
        }
    }

    std::optional<LogCapture> logs;

private:
    std::optional<TempBundle> m_temp;
    std::vector<Ref<ZyApp>> m_apps;
    std::vector<NotificationCenter::Token> m_observers;
};

} // namespace zy::test
