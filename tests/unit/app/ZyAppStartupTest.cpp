/*
 * Tests the app's start-up: the launch log lines and their order, the session id, the push device
 * UUID read from settings, and the app's registration as the shared instance and as host of its
 * running main script bridge. It also checks when the window and splash appear for each system
 * version, and how modal controllers stack. Each test builds its app through launch() and reads
 * logs through the shared logs object.
 */
#include "ZyAppTestSupport.h"

#include "Classes/support/BuildInfo.h"
#include "Classes/view/ZyRootViewController.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

#include <regex>

namespace zy {
namespace {

using namespace zy::test;

TEST_F(ZyAppTest, LaunchLogsTheStartLineBootsTheMainScriptAndReadsThePushState) {
    // Stored before launch, because launch reads it from the standard settings.
    Settings::standard().set("APNSRemoteDeviceUUID", "0a1b2c");
    Ref<ZyApp> app = launch();

    std::vector<std::string> lines = logs->lines();
    std::string start =
        std::string("[INFO] VuvudidIzerid/1.0 (") + build::kVersion + "." + build::kBuildHash + ")";
    auto startAt = std::find(lines.begin(), lines.end(), start);
    auto bootAt = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        // Matches a line such as "[DEBUG] application booted in 12.345678 ms", which has exactly
        // six decimal digits.
        return std::regex_match(line, std::regex(R"(\[DEBUG\] application booted in [0-9]+\.[0-9]{6} ms)"));
    });
    ASSERT_NE(startAt, lines.end()) << logs->text();
    ASSERT_NE(bootAt, lines.end()) << logs->text();
    // Comparing the iterators checks that the start line comes first in the log.
    EXPECT_LT(startAt, bootAt);
    EXPECT_EQ(logs->count("application booted"), 1u);

    // Upper-case hex in 8-4-4-4-12 groups, with a version digit of 4 and a variant digit of 8, 9,
    // A or B, as a random UUID has.
    EXPECT_TRUE(std::regex_match(
        app->sessionId(), std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
        << app->sessionId();
    EXPECT_EQ(app->remoteDeviceUUID(), "0a1b2c");
    EXPECT_EQ(ZyApp::app().get(), app.ptr());
    ASSERT_TRUE(app->mainBridge());
    EXPECT_EQ(app->mainBridge()->host().get(), app.ptr()) << "the application is the host of its scripts";
    EXPECT_TRUE(app->mainBridge()->quorlContext()->running());
    EXPECT_GT(app->started(), 0) << "seconds since 2001";
}

// From the table, only 3.1.3 shows the window and splash at launch, and only from 4.0 does the app
// receive remote control events; after draining, every version has both on screen.
TEST_F(ZyAppTest, TheWindowAndSplashShowAtLaunchBeforeSystem3_2AndAtTheFirstOrientationReportFrom3_2) {
    struct Case {
        const char* system;
        bool shownAtLaunch;
        bool remoteControl;
    } cases[] = {
        {"3.1.3", true, false},
        {"3.2", false, false},
        {"4.0", false, true},
        {"4.2", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.system);
        DeviceProfile profile;
        profile.systemVersion = c.system;
        setDevice(profile);
        Ref<ZyApp> app = launch();
        ASSERT_TRUE(app->window());
        RefPtr<ZyRootViewController> root = ZyApp::controller();
        ASSERT_TRUE(root);
        EXPECT_EQ(!app->window()->isHidden(), c.shownAtLaunch);
        EXPECT_EQ(app->isSplashVisible(), c.shownAtLaunch);
        EXPECT_EQ(ui::Application::shared().isReceivingRemoteControlEvents(), c.remoteControl);

        drain(); // the device reports its orientation
        EXPECT_FALSE(app->window()->isHidden());
        EXPECT_TRUE(app->window()->isKeyWindow());
        EXPECT_EQ(app->window()->rootViewController().get(), root.get());
        EXPECT_TRUE(app->isSplashVisible());
        // The splash is a subview of the root controller's view.
        EXPECT_EQ(app->splash()->superview().get(), root->view().ptr());
        endRun();
    }
}

// Presenting an already presented controller only logs a warning; a new one goes on top of the
// topmost, and hiding unwinds in reverse order.
TEST_F(ZyAppTest, ModalControllersStackOnWhatIsPresentedAndARepeatIsRefused) {
    Ref<ZyApp> app = launch();
    drain();
    RefPtr<ZyRootViewController> root = ZyApp::controller();
    Ref<ui::ViewController> first = ui::ViewController::create();
    Ref<ui::ViewController> second = ui::ViewController::create();

    app->showModalController(*first, false);
    EXPECT_EQ(root->modalViewController().get(), first.ptr());
    // Cleared so that the next comparison sees only the warning line.
    logs->clear();
    app->showModalController(*first, false);
    EXPECT_EQ(logs->lines(), std::vector<std::string>{
                                 "[WARN] Trying to present a modal window that already is a modal window."});
    app->showModalController(*second, false);
    EXPECT_EQ(first->modalViewController().get(), second.ptr()) << "goes onto the one already presented";

    // The second controller is hidden first; the first then stays presented on the root.
    app->hideModalController(*second, false);
    EXPECT_FALSE(first->modalViewController());
    EXPECT_EQ(root->modalViewController().get(), first.ptr());
    app->hideModalController(*first, false);
    EXPECT_FALSE(root->modalViewController());
}

} // namespace
} // namespace zy
