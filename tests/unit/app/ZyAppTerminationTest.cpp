/*
 * Tests that terminating the platform application, with ZyApp as its delegate, posts
 * ZyWillShutdown, ZyContextShutdown and ZyShutdown in an order that depends on when the main
 * script thread stops, and waits for that thread no longer than ZyApp::kShutdownWait. The fixture
 * subscribes a trace to those three names before each test. terminate() times the whole
 * termination call. occupyScriptThread() keeps the script thread busy with a test's own work, so a
 * test decides when that thread is able to end.
 */
#include "ZyAppTestSupport.h"

#include <chrono>

namespace zy {
namespace {

using namespace zy::test;
using Clock = std::chrono::steady_clock;

class ZyAppTermination : public ZyAppTest {
protected:
    void SetUp() override {
        ZyAppTest::SetUp();
        // Subscribed after the base SetUp so the observers exist before launch; the base TearDown
        // removes them again.
        record(trace, {"ZyWillShutdown", "ZyContextShutdown", "ZyShutdown"});
    }

    // Terminates the way a signal or the driver does; gives how long it took.
    Clock::duration terminate() {
        auto begun = Clock::now();
        ui::Application::shared().terminate();
        return Clock::now() - begun;
    }

    // Queues work on the main script's thread and waits until it has begun.
    void occupyScriptThread(ZyApp& app, std::function<void()> work) {
        // The work opens this latch as soon as it starts, so the assertion below proves the script
        // thread is already busy before the caller goes on to terminate.
        Ref<Latch> begun = Latch::create();
        app.mainBridge()->quorlContext()->invokeOnThread([begun, work = std::move(work)](QuorlContext&) {
            begun->open();
            work();
        });
        ASSERT_TRUE(begun->waitFor(kPatience));
    }

    Trace trace;
};

TEST_F(ZyAppTermination, ABridgeThatStopsAtOnceEndsInOrder) {
    Ref<ZyApp> app = launch();
    RefPtr<QuorlContext> context = app->mainBridge()->quorlContext();
    auto took = terminate();
    EXPECT_EQ(trace.entries(),
              (std::vector<std::string>{"ZyWillShutdown", "ZyContextShutdown", "ZyShutdown"}));
    EXPECT_TRUE(context->endedLatch()->isOpen()) << "the script thread is gone before ZyShutdown returns";
    EXPECT_LT(took, ZyApp::kShutdownWait);
    EXPECT_FALSE(app->mainBridge());
    EXPECT_EQ(app->sessionId(), "");
    EXPECT_EQ(ui::Application::shared().state(), ui::ApplicationState::NotRunning);
}

TEST_F(ZyAppTermination, AScriptThreadWaitingOnTheMainThreadFinishesWhileTerminationWaits) {
    Ref<ZyApp> app = launch();
    RefPtr<QuorlContext> context = app->mainBridge()->quorlContext();
    occupyScriptThread(*app, [this] {
        // The main thread is inside the termination wait when this runs; a second request to
        // terminate (another signal, say) must not start it over.
        RunLoop::main().performAndWait([this] {
            trace.add("main-thread work");
            // The expected trace lists each notification once, so this nested request must return
            // without starting a second shutdown sequence.
            ui::Application::shared().terminate();
        });
    });
    // Finishing under the bound means the main thread runs work queued by performAndWait while it
    // waits; otherwise the two threads would block each other until the bound.
    auto took = terminate();
    EXPECT_EQ(trace.entries(), (std::vector<std::string>{"ZyWillShutdown", "ZyContextShutdown",
                                                         "main-thread work", "ZyShutdown"}));
    EXPECT_TRUE(context->endedLatch()->isOpen());
    EXPECT_LT(took, ZyApp::kShutdownWait);
}

TEST_F(ZyAppTermination, AStopReportedBeforeTheWaitEndsItAtOnce) {
    Ref<ZyApp> app = launch();
    RefPtr<QuorlBridge> bridge = app->mainBridge();
    RefPtr<QuorlContext> context = bridge->quorlContext();
    // Shutting the bridge down directly and waiting for its ended latch means the context is gone
    // before termination begins, so ZyContextShutdown comes first and the wait returns at once.
    bridge->shutdown(nullptr);
    ASSERT_TRUE(context->endedLatch()->waitFor(kPatience));
    auto took = terminate();
    EXPECT_EQ(trace.entries(),
              (std::vector<std::string>{"ZyContextShutdown", "ZyWillShutdown", "ZyShutdown"}));
    EXPECT_LT(took, ZyApp::kShutdownWait);
}

TEST_F(ZyAppTermination, ABridgeThatNeverStopsIsGivenUpAfterTheBound) {
    Ref<ZyApp> app = launch();
    RefPtr<QuorlContext> context = app->mainBridge()->quorlContext();
    Ref<Latch> release = Latch::create();
    // The script thread stays blocked until release opens or kPatience runs out, so termination
    // has to give up at its bound.
    occupyScriptThread(*app, [release] { release->waitFor(kPatience); });
    auto took = terminate();
    EXPECT_EQ(trace.entries(),
              (std::vector<std::string>{"ZyWillShutdown", "ZyContextShutdown", "ZyShutdown"}));
    EXPECT_GE(took, ZyApp::kShutdownWait);
    EXPECT_FALSE(context->endedLatch()->isOpen());
    EXPECT_FALSE(app->mainBridge());
    // Opening the latch only after the checks lets the blocked work return, so the thread can end
    // and does not outlive the test.
    release->open();
    EXPECT_TRUE(context->endedLatch()->waitFor(kPatience)) << "the script thread still ends once it can";
}

} // namespace
} // namespace zy
