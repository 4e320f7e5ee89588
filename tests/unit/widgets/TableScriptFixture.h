#pragma once

#include "TableTestSupport.h"
#include "tests/unit/runtime/ZyTestSupport.h"

#include <future>

namespace zy::test {

// Scripts on a real bridge build tables and hand them to a holder view preloaded as
// Zy.UI.currentWindow; the test opens the holder on the main thread of a UI stand-in that runs
// on a manual clock.
class TableScripts : public ScriptedBridgeTest {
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
        if (m_holder->existingView()) {
            m_holder->windowWillClose();
            m_holder->windowDidClose();
        }
        for (int i = 0; i < 100 && ui::Animator::shared().isTicking(); ++i)
            advance(1.0);
        ScriptedBridgeTest::TearDown();
        m_holder->destroy();
        drain();
        ui::Application::shared().reset();
        RunLoop::main().setClock(std::make_shared<SystemClock>());
        TextMeasurer::setShared(nullptr);
        drain();
    }

    Ref<QuorlBridge> run(const std::string& source) {
        Ref<Dictionary> ui = Dictionary::create({{"currentWindow", Value(m_holder)}});
        Ref<QuorlBridge> bridge =
            boot(RecordingHost::create(), "tables.js", source, Dictionary::create({{"UI", Value(ui)}}));
        drain();
        return bridge;
    }
    // Opens the holder in a 320 x 480 window; the table the script handed over fills it.
    ZyUITableViewProxy& open() {
        m_window = openInWindow(*m_holder, Rect(0, 0, 320, 480));
        m_window->makeKeyAndVisible();
        drain();
        auto* table = m_holder->children().array().get(0).objectAs<ZyUITableViewProxy>();
        EXPECT_TRUE(table) << "the script handed over no table";
        return *table;
    }
    // Evaluates while the main loop keeps turning, for code that waits on the main thread.
    std::string evalPumping(QuorlBridge& bridge, const std::string& code) {
        auto result = std::async(std::launch::async, [&] { return eval(bridge, code); });
        while (result.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
            drain();
        return result.get();
    }
    bool got(QuorlBridge& bridge, const std::string& expected) {
        bool seen = eventually([&] {
            drain();
            return eval(bridge, "got.join(',')") == expected;
        });
        if (!seen) ADD_FAILURE() << "got " << eval(bridge, "got.join(',')") << ", expected " << expected;
        return seen;
    }
    void advance(double seconds) {
        clock->advance(std::chrono::duration_cast<Duration>(std::chrono::duration<double>(seconds)));
        drain();
    }
    static void drain() {
        while (RunLoop::main().runOnce()) {
        }
    }
    ui::TouchRouter& router() { return ui::Application::shared().touchRouter(); }
    void tap(Point p) {
        ASSERT_TRUE(router().touchDown(0, p));
        router().touchUp(0, p);
    }
    void drag(Point from, Point to, int steps, double lastPause = 0) {
        ASSERT_TRUE(router().touchDown(0, from));
        for (int i = 1; i <= steps; ++i) {
            advance(0.016);
            router().touchMove(0,
                               {from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps});
        }
        if (lastPause > 0) advance(lastPause);
        router().touchUp(0, to);
    }

    std::shared_ptr<ManualClock> clock;
    Ref<ZyUIViewProxy> m_holder = makeView();
    RefPtr<ui::Window> m_window;
};

} // namespace zy::test
