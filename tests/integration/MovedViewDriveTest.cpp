#include "ZyraxProcess.h"

#include "Classes/app/ZyApp.h"
#include "Classes/view/ZyLayoutQueue.h"
#include "TempBundle.h"
#include "platform/display/HeadlessFrontEnd.h"
#include "platform/display/TouchDriver.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "tests/support/BridgeTestSupport.h"
#include "tests/unit/runtime/ZyTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace zy;

// The application and its start script in this process, with one driver session, so that a
// script's change and the next command come with no pass of the main loop between them: the
// layout queue's tick cannot run first.
class MovedViews : public ::testing::Test {
protected:
    void SetUp() override {
        DeviceProfile::setCurrent(DeviceProfile());
        ui::Application::shared().reset();
        setenv("ZY_STARTPAGE", (kScripts + "moves.js").c_str(), 1);
        m_app = adoptRef(new ZyApp);
        ui::Application::shared().setDelegate(m_app.get());
        ui::Application::shared().launch(Value());
        m_session = display::DriverSession::create(
            m_frontEnd, [this](const std::string& line) { m_replies.push_back(line); });
    }

    void TearDown() override {
        m_session->close();
        ui::Application::shared().terminate();
        RunLoop::main().stop();
        RunLoop::main().run();
        ui::Application::shared().reset();
        unsetenv("ZY_STARTPAGE");
    }

    // Runs the command, which starts at once, and waits for its reply.
    std::string command(const std::string& line) {
        size_t before = m_replies.size();
        m_session->feed(line + "\n");
        if (!RunLoop::main().runUntil([&] { return m_replies.size() > before; }, std::chrono::seconds(20)))
            return "no reply";
        return m_replies.back();
    }

    // Evaluates on the script's thread; the main thread waits without running its loop.
    std::string eval(const std::string& code) { return test::evalOnBridge(*m_app->mainBridge(), code); }

    // Evaluates, then lets the layout queue lay out what that changed.
    void settle(const std::string& code) {
        eval(code);
        RunLoop::main().runUntil([] { return !ZyLayoutQueue::timerRunning(); }, std::chrono::seconds(5));
    }

    test::TempBundle m_bundle{"zyrax-moved-views"};
    RefPtr<ZyApp> m_app;
    display::HeadlessFrontEnd m_frontEnd;
    RefPtr<display::DriverSession> m_session;
    std::vector<std::string> m_replies;
};

// A touch right after a script moved a view meets the view where the script put it: at its new
// place it clicks, at its old place it does not, and a cover the script took away covers
// nothing. The window lies below the 20-high status bar; the button starts at (20, 100) in it.
TEST_F(MovedViews, ATouchRightAfterAScriptMovedAViewMeetsItWhereTheScriptPutIt) {
    ASSERT_EQ(command("timeout 20000"), "ok");
    ASSERT_EQ(command("wait-log moves: open").substr(0, 2), "ok");
    ASSERT_EQ(command("wait-text Move me"), "ok");
    struct Case {
        const char* step;
        const char* before;
        const char* change;
        const char* command;
    };
    const Case cases[] = {
        {"tap new place", "b.top = 100", "b.top = 300", "tap 80 340"},
        {"tap old place", "b.top = 100", "b.top = 300", "tap 80 140"},
        {"tap-text uncovered", "b.top = 100; cover.left = 0", "cover.left = 400", "tap-text Move me"},
        {"drag new place", "b.top = 100", "b.top = 300", "drag 78 338 82 342 1"},
        // Last, settled, so that every click before it has reached the script.
        {"end", "b.top = 100", "", "tap 80 140"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        settle(c.before);
        eval(std::string("step = '") + c.step + "'; " + c.change);
        EXPECT_EQ(command(c.command), "ok");
    }
    std::string clicked;
    RunLoop::main().runUntil(
        [&] {
            clicked = eval("clicked.join()");
            return clicked.ends_with("end");
        },
        std::chrono::seconds(10));
    EXPECT_EQ(clicked, "tap new place,tap-text uncovered,drag new place,end");
}

} // namespace
