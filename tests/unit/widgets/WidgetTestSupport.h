#pragma once

#include "Classes/runtime/QuorlBridge.h"
#include "Classes/view/ZyUIViewProxy.h"
#include "Classes/widgets/ZyRootControllerAccess.h"
#include "Classes/widgets/ZyUIClipboardProxy.h"
#include "Classes/widgets/ZyUIiPhoneProxy.h"
#include "FixedTextMeasurer.h"
#include "platform/ui/Animator.h"
#include "platform/ui/StatusBar.h"
#include "platform/ui/TouchRouter.h"
#include "tests/unit/runtime/ZyTestSupport.h"
#include "tests/unit/view/ViewTestSupport.h"

#include <future>
#include <string>

namespace zy::test {

// A root controller stand-in: a root view and a record of the calls.
class TestRootAccess final : public ZyRootControllerAccess {
public:
    RefPtr<ui::View> root;
    Trace calls;
    RefPtr<ui::View> rootView() override { return root; }
    void resizeView() override { calls.add("resizeView"); }
    void repositionSubviews() override { calls.add("repositionSubviews"); }
};

// Scripts on a real bridge with Zy.UI.currentWindow (a holder view the test opens in a 320 x
// 480 window), Zy.UI.Clipboard and Zy.UI.iPhone preloaded, on a UI stand-in that runs on a
// manual clock. The root controller is a stand-in whose root view is the holder's window.
class WidgetScripts : public ScriptedBridgeTest {
protected:
    void SetUp() override {
        ScriptedBridgeTest::SetUp();
        DeviceProfile::setCurrent(DeviceProfile());
        ui::Application::shared().reset();
        ui::StatusBar::shared().reset();
        ui::Pasteboard::general().clear();
        clock = std::make_shared<ManualClock>();
        clock->advance(std::chrono::hours(1));
        RunLoop::main().setClock(clock);
        TextMeasurer::setShared(adoptRef(new FixedTextMeasurer));
        m_previousAccess = ZyRootControllerAccess::current();
        m_access = std::make_shared<TestRootAccess>();
        ZyRootControllerAccess::install(m_access);
    }
    void TearDown() override {
        if (m_holder->existingView()) {
            m_holder->windowWillClose();
            m_holder->windowDidClose();
        }
        ScriptedBridgeTest::TearDown();
        m_holder->destroy();
        drain();
        for (int i = 0; i < 100 && ui::Animator::shared().isTicking(); ++i)
            advance(1.0);
        ZyRootControllerAccess::install(m_previousAccess);
        m_access->root = nullptr;
        ui::Application::shared().reset();
        ui::StatusBar::shared().reset();
        RunLoop::main().setClock(std::make_shared<SystemClock>());
        TextMeasurer::setShared(nullptr);
        drain();
    }

    Ref<QuorlBridge> run(const std::string& source, const std::string& file = "widgets.js") {
        Ref<Dictionary> ui = Dictionary::create({{"currentWindow", Value(m_holder)},
                                                 {"Clipboard", Value(m_clipboard)},
                                                 {"iPhone", Value(m_phone)}});
        Ref<QuorlBridge> bridge =
            boot(RecordingHost::create(), file, source, Dictionary::create({{"UI", Value(ui)}}));
        drain();
        return bridge;
    }
    // Opens the holder in a 320 x 480 key window, which is also the root view.
    void open() {
        m_window = openInWindow(*m_holder, Rect(0, 0, 320, 480));
        m_window->makeKeyAndVisible();
        m_access->root = m_window;
        drain();
    }
    template <class T> T& child(size_t index = 0) {
        auto* proxy = m_holder->children().array().get(index).objectAs<T>();
        EXPECT_TRUE(proxy) << "the script handed over no such view";
        return *proxy;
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
        drain();
    }
    static Point centerOf(const ui::View& view) {
        Rect r = view.convertRectToView(view.bounds(), nullptr);
        return {r.midX(), r.midY()};
    }

    std::shared_ptr<ManualClock> clock;
    Ref<ZyUIViewProxy> m_holder = makeView();
    Ref<ZyUIClipboardProxy> m_clipboard = ZyProxy::make<ZyUIClipboardProxy>(nullptr);
    Ref<ZyUIiPhoneProxy> m_phone = ZyProxy::make<ZyUIiPhoneProxy>(nullptr);
    RefPtr<ui::Window> m_window;
    std::shared_ptr<TestRootAccess> m_access;
    std::shared_ptr<ZyRootControllerAccess> m_previousAccess;
};

} // namespace zy::test
