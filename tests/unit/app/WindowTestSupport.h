#pragma once

#include "ZyAppTestSupport.h"

#include "Classes/script/QuorlContext.h"
#include "Classes/view/ZyRootViewController.h"
#include "Classes/view/ZyUIView.h"
#include "Classes/view/ZyWindowProxy.h"
#include "platform/base/Latch.h"
#include "platform/foundation/Clock.h"
#include "platform/ui/Animator.h"

#include <fstream>
#include <memory>
#include <string>

namespace zy::test {

// The application launched with a start script of the test's own, on a manual main-loop
// clock, with the splash showing. Scripts record the events of the windows they track in
// `got`; events() takes what was recorded since the last call.
class WindowScriptTest : public ZyAppTest {
protected:
    void SetUp() override {
        ZyAppTest::SetUp();
        clock = std::make_shared<ManualClock>();
        clock->advance(std::chrono::hours(1));
        RunLoop::main().setClock(clock);
    }

    void TearDown() override {
        // Whatever still animates or waits on a timer ends on the manual clock, and so does
        // what terminating starts (a presented modal goes, the status bar shows again). Left
        // to the system clock, their times would mean nothing: the animator's frame timer
        // would stay due at a time the next test's clock never reaches.
        settle();
        endRun();
        settle();
        ZyAppTest::TearDown();
        EXPECT_FALSE(ui::Animator::shared().isAnimating()) << "an animation outlived the test";
        EXPECT_EQ(RunLoop::main().timerCount(), 0u) << "a timer outlived the test";
        RunLoop::main().setClock(std::make_shared<SystemClock>());
    }

    // Launches with the tracking helpers and the given script as the start script.
    Ref<ZyApp> start(const std::string& source = {}) {
        std::ofstream(bundle() / "windows.js") << R"(
            var got = [];
            function track(w, name) {
                ['open', 'close', 'focus', 'blur'].forEach(function(type) {
                    w.addEventListener(type, function(e) { got.push(name + ':' + type); });
                });
                return w;
            }
        )" << source;
        setenv("ZY_STARTPAGE", "windows.js", 1);
        Ref<ZyApp> app = launch();
        setenv("ZY_STARTPAGE", kStubStartScript, 1);
        drain();
        m_app = app.ptr();
        return app;
    }

    // Evaluates on the main script's thread while the main loop keeps turning (scripts may
    // wait for it), then lets the main loop finish what the script sent it.
    Value evalValue(const std::string& code) {
        RefPtr<QuorlBridge> bridge = m_app ? m_app->mainBridge() : nullptr;
        RefPtr<QuorlContext> context = bridge ? bridge->quorlContext() : nullptr;
        if (!context) return Value("no context");
        auto done = Latch::create();
        auto result = std::make_shared<Value>();
        context->invokeOnThread(
            [result, code](QuorlContext& c) {
                try {
                    *result = c.evalJSAndWait(code);
                } catch (const NativeException& e) {
                    *result = Value(std::string("threw: ") + e.reason());
                }
            },
            RefPtr<Latch>(done.ptr()));
        auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (!done->waitFor(std::chrono::milliseconds(1))) {
            RunLoop::main().runOnce();
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "the script did not finish: " << code;
                break;
            }
        }
        drain();
        return *result;
    }
    std::string eval(const std::string& code) { return evalValue(code).description(); }

    // The events recorded since the last call, in order, separated by blanks.
    std::string events() { return eval("got.splice(0, got.length).join(' ')"); }

    // Moves the main loop's clock and lets it catch up.
    void advance(double seconds) {
        clock->advance(durationFromSeconds(seconds));
        drain();
    }

    void settle() {
        for (int i = 0; i < 20; ++i)
            advance(1.0);
    }

    // The native window behind a script's variable.
    Ref<ZyWindowProxy> window(const std::string& name) {
        Value value = evalValue(name);
        auto* proxy = value.objectAs<ZyWindowProxy>();
        if (!proxy) {
            ADD_FAILURE() << name << " is no window: " << value.description();
            std::abort();
        }
        return Ref<ZyWindowProxy>(*proxy);
    }

    static RefPtr<ZyRootViewController> root() { return ZyRootViewController::appController(); }

    std::shared_ptr<ManualClock> clock;
    RefPtr<ZyApp> m_app;
};

} // namespace zy::test
