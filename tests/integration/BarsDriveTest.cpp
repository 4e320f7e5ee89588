#include "ZyraxProcess.h"

#include "Classes/app/ZyApp.h"
#include "Classes/app/ZyErrorController.h"
#include "Classes/view/ZyRootViewController.h"
#include "TempBundle.h"
#include "platform/display/HeadlessFrontEnd.h"
#include "platform/display/TouchDriver.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "tests/unit/runtime/ZyTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// A tabbed bar above a searchable 10,000-row table: a tap in the search bar, four typed keys
// and a tap on the result click its row in search mode; then "B" reports index 1, and "B"
// again, now selected, reports nothing.
TEST(BarsDrive, ASearchedRowClicksInSearchModeAndTheSecondSegmentReportsIndexOne) {
    zy::test::TempFolder temp("zyrax-bars-drive");
    // The search bar heads the table, 44 below the window's top, under the 20-high status bar.
    ZyraxProcess zyrax(drivenRun(temp.path(), "timeout 20000\n"
                                              "wait-log bars: open\n"
                                              "wait-text Row 3\n"
                                              "tap 100 86\n"
                                              "type 1234\n"
                                              "wait-text Row 1234\n"
                                              "tap-text Row 1234\n"
                                              "wait-log bars: click\n"
                                              "wait-text B\n"
                                              "tap-text B\n"
                                              "wait-log bars: index 1\n"
                                              "tap-text B\n"
                                              "wait 300\n"
                                              "quit\n"),
                       {"ZY_STARTPAGE=" + kScripts + "bars.js"});
    ASSERT_EQ(zyrax.wait(), 0) << zyrax.output();
    std::string out = zyrax.output();
    size_t reports = 0;
    for (const std::string& line : zyrax.lines()) {
        EXPECT_FALSE(line.starts_with("error")) << out;
        // The log lines only: the driver's "ok" reply to wait-log repeats the line it found.
        if (line.starts_with("[ERROR]") && line.find("bars: index") != std::string::npos) ++reports;
    }
    EXPECT_EQ(reports, 1u) << "the selected segment again reports nothing\n" << out;
    EXPECT_NE(out.find("bars: click Row 1234 searchMode true"), std::string::npos) << out;
}

// A development deploy type (injected: the program's own is fixed when it is built) shows a
// start script's syntax error on the error screen; the driver's "tap-text Dismiss" takes it away.
TEST(BarsDrive, ADevelopmentErrorScreenGoesAfterTapTextDismiss) {
    using namespace zy;
    DeviceProfile::setCurrent(DeviceProfile());
    ui::Application::shared().reset();
    test::TempBundle bundle("zyrax-error-drive");
    setenv("ZY_STARTPAGE", (kScripts + "syntax_error.js").c_str(), 1);
    Ref<ZyApp> app = adoptRef(new ZyApp);
    app->setDeployType("development");
    ui::Application::shared().setDelegate(app.ptr());
    ui::Application::shared().launch(Value());

    display::HeadlessFrontEnd frontEnd;
    std::vector<std::string> replies;
    bool done = false;
    Ref<display::DriverSession> session = display::DriverSession::create(
        frontEnd, [&](const std::string& line) { replies.push_back(line); }, [&] { done = true; });
    session->feed("timeout 20000\nwait-text Application Error\ntap-text Dismiss\nwait 1000\n");
    session->endOfInput();
    bool finished = RunLoop::main().runUntil([&] { return done; }, std::chrono::seconds(30));
    // Only now: the script thread reads the start page when it starts, after launch returns.
    unsetenv("ZY_STARTPAGE");
    ASSERT_TRUE(finished);
    ASSERT_EQ(replies.size(), 4u);
    for (const std::string& reply : replies)
        EXPECT_TRUE(reply.starts_with("ok")) << reply;
    RefPtr<ZyRootViewController> root = ZyRootViewController::appController();
    ASSERT_TRUE(root);
    EXPECT_FALSE(root->modalViewController()) << "dismissed";

    ui::Application::shared().terminate();
    RunLoop::main().stop();
    RunLoop::main().run();
    ui::Application::shared().reset();
}

} // namespace
