/*
 * Tests two driver commands through DriverTest's session. "app-state" reports the badge, the
 * shake-to-edit flag and the status bar as JSON. "wait-text" waits, on the manual run-loop clock,
 * until a view shows a text or the timeout passes.
 */
#include "DriverTestSupport.h"

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Label.h"
#include "platform/ui/StatusBar.h"

namespace zy::display {
namespace {

class AppStateDriverTest : public test::DriverTest {};

TEST_F(AppStateDriverTest, AppStateReportsTheStatusBarTheBadgeAndShakeToEdit) {
    // The status bar is shared, so it is reset before and after the case to keep its state out of
    // other tests.
    ui::StatusBar::shared().reset();
    ui::Application& app = ui::Application::shared();
    app.setApplicationIconBadgeNumber(3);
    app.setApplicationSupportsShakeToEdit(false);
    ui::StatusBar::shared().setHidden(true);
    ui::StatusBar::shared().setStyle(1);
    EXPECT_EQ(run("app-state\n"),
              (std::vector<std::string>{R"(ok {"badge":3,"shakeToEdit":false,"statusBar":{"hidden":true,)"
                                        R"("networkActivity":false,"orientation":1,"style":1}})"}));
    ui::StatusBar::shared().reset();
}

TEST_F(AppStateDriverTest, WaitTextWaitsForAViewToShowTheTextOrTimesOut) {
    Ref<ui::Label> label = ui::Label::create();
    label->setFrame(Rect(10, 100, 200, 30));
    window->addSubview(label);
    // The text appears 200 ms into the wait, on the manual clock.
    RefPtr<Timer> later = RunLoop::main().scheduleTimer(std::chrono::milliseconds(200), false,
                                                        [&](Timer&) { label->setText("Loaded"); });
    // "timeout 1000" sets a 1 s limit for the waits after it. The first wait ends when the timer
    // sets the text at 200 ms; the second can only time out.
    session->feed("timeout 1000\nwait-text Loaded\nwait-text Never\n");
    // 200 steps of 20 ms allow 4 s of clock time, more than both waits together need.
    for (int i = 0; i < 200 && !session->isIdle(); ++i)
        advance(0.02);
    EXPECT_EQ(replies,
              (std::vector<std::string>{"ok", "ok", "error timed out waiting for a view showing \"Never\""}));
    // Without a text the command answers with its usage.
    EXPECT_EQ(run("wait-text\n"), (std::vector<std::string>{"error usage: wait-text TEXT"}));
}

} // namespace
} // namespace zy::display
