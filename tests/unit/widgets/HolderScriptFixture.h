#pragma once

#include "Classes/runtime/QuorlBridge.h"
#include "Classes/script/QuorlContext.h"
#include "Classes/view/ZyUIViewProxy.h"
#include "FixedTextMeasurer.h"
#include "platform/ui/Animator.h"
#include "platform/ui/TouchRouter.h"
#include "tests/unit/runtime/ZyTestSupport.h"
#include "tests/unit/view/ViewTestSupport.h"

#include <future>
#include <initializer_list>
#include <string>

namespace zy::test {

// Scripts on a real bridge with a holder view preloaded as Zy.UI.currentWindow; the test opens
// the holder in a 320 x 480 window on the main thread of a UI stand-in that runs on a manual
// clock.
class HolderScripts : public ScriptedBridgeTest {
protected:
    void SetUp() override {
        ScriptedBridgeTest::SetUp();
        DeviceProfile::setCurrent(DeviceProfile());
        ui::Application::shared().reset();
        clock = std::make_shared<ManualClock>();
        clock->advance(std::chrono::hours(1));
        RunLoop::main().setClock(clock);
        TextMeasurer::setShared(adoptRef(new FixedTextMeasurer));
    }
    void TearDown() override {
        // What a script let go of (a blob and its picture) goes now, not in a later test's
        // collection, where it would count against that test's image budget.
        if (!m_bridges.empty()) {
            auto collected = Latch::create();
            QuorlContext::collectThen([collected] { collected->open(); });
            EXPECT_TRUE(collected->waitFor(kPatience));
        }
        if (m_holder->existingView()) {
            m_holder->windowWillClose();
            m_holder->windowDidClose();
        }
        ScriptedBridgeTest::TearDown();
        m_holder->destroy();
        drain();
        // Animations still running (the holder's closing may start some) end before the next test.
        for (int i = 0; i < 100 && ui::Animator::shared().isTicking(); ++i)
            advance(1.0);
        ui::Application::shared().reset();
        RunLoop::main().setClock(std::make_shared<SystemClock>());
        TextMeasurer::setShared(nullptr);
        drain();
    }

    // Boots the script with Zy.UI holding currentWindow and the given entries.
    Ref<QuorlBridge> runWith(const std::string& file, const std::string& source,
                             std::initializer_list<Dictionary::Entry> entries) {
        Ref<Dictionary> ui = Dictionary::create({{"currentWindow", Value(m_holder)}});
        for (const auto& [key, value] : entries)
            ui->set(key, value);
        Ref<QuorlBridge> bridge =
            boot(RecordingHost::create(), file, source, Dictionary::create({{"UI", Value(ui)}}));
        drain();
        return bridge;
    }
    // Opens the holder in a 320 x 480 key window; the caller drains.
    void openHolder() {
        m_window = openInWindow(*m_holder, Rect(0, 0, 320, 480));
        m_window->makeKeyAndVisible();
    }
    // Evaluates while the main loop keeps turning, for code that waits on the main thread.
    std::string evalPumping(QuorlBridge& bridge, const std::string& code) {
        auto result = std::async(std::launch::async, [&] { return eval(bridge, code); });
        while (result.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
            drain();
        return result.get();
    }
    // Waits until the script's got.join(',') is the expected text.
    bool got(QuorlBridge& bridge, const std::string& expected) {
        bool seen = eventually([&] {
            drain();
            return evalPumping(bridge, "got.join(',')") == expected;
        });
        if (!seen)
            ADD_FAILURE() << "got " << evalPumping(bridge, "got.join(',')") << ", expected " << expected;
        return seen;
    }
    void advance(double seconds) {
        clock->advance(durationFromSeconds(seconds));
        drain();
    }
    static void drain() {
        while (RunLoop::main().runOnce()) {
        }
    }
    ui::TouchRouter& router() { return ui::Application::shared().touchRouter(); }
    // A touch down and up at one place; what it sets off is left on the main loop.
    void tap(Point p) {
        ASSERT_TRUE(router().touchDown(0, p));
        router().touchUp(0, p);
    }
    static Point centerOf(const ui::View& view) {
        Rect r = view.convertRectToView(view.bounds(), nullptr);
        return {r.midX(), r.midY()};
    }

    std::shared_ptr<ManualClock> clock;
    Ref<ZyUIViewProxy> m_holder = makeView();
    RefPtr<ui::Window> m_window;
};

} // namespace zy::test
