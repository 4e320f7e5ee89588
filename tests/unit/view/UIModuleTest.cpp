/*
 * Runs scripts on a real bridge against the Zy.UI module, with a root view controller made
 * reachable through the app-controller hook. Tests cover the module's constants, including those
 * that change with the system version, createAnimation's argument checks, reading and writing the
 * orientation, the background colour and image, Clipboard and iPhone objects kept until a memory
 * warning, and two script threads sharing one host. Script writes reach the root only after the
 * main loop runs, so tests wait with mainUntil instead of checking at once.
 */
#include "Classes/runtime/ClassKinds.h"
#include "Classes/view/ZyLayoutQueue.h"
#include "Classes/view/ZyRootViewController.h"
#include "platform/base/ClassRegistry.h"
#include "platform/base/Log.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/StatusBar.h"
#include "tests/unit/runtime/ZyTestSupport.h"

#include <gtest/gtest.h>
#include <thread>

namespace zy::test {
namespace {

// Until the phone namespace is built, empty proxies stand in for its two classes.
class StandInNamespace final : public ZyProxy {};

// Each name is defined only when the registry lacks it, so running SetUp for every test never
// defines a class twice.
void registerStandIns() {
    for (const char* name : {"ZyUIClipboardProxy", "ZyUIiPhoneProxy"}) {
        if (ClassRegistry::shared().find(name)) continue;
        ClassRegistry::shared().define<StandInNamespace>(
            name, &ZyProxy::staticClassInfo(),
            [](ClassBuilder<StandInNamespace>& c) { c.kind(KindProxy).defaultFactory(); });
    }
}

// Scripts reading Zy.UI on a real bridge, with a root controller the module reaches.
class UIModuleScripts : public ScriptedBridgeTest {
protected:
    // The classes are registered before any boot so the module can create Clipboard and iPhone.
    // The root's view is loaded before the hook is installed. The hook holds a strong reference,
    // so the module always sees this test's root.
    void SetUp() override {
        ScriptedBridgeTest::SetUp();
        registerStandIns();
        DeviceProfile::setCurrent(DeviceProfile());
        ui::StatusBar::shared().reset();
        root = ZyRootViewController::create();
        root->view();
        RefPtr<ZyRootViewController> shown = root;
        ZyRootViewController::installAppControllerHook([shown] { return shown; });
    }
    void TearDown() override {
        ScriptedBridgeTest::TearDown();
        // A rotation animates on the system clock; the next test's manual clock would leave
        // it running for good.
        EXPECT_TRUE(mainUntil([] { return !ui::Animator::shared().isTicking(); }))
            << "an animation outlived the test";
        // The hook is removed before the root is released, and the wait afterwards lets the layout
        // queue's timer stop (at most five seconds) before the next test.
        ZyRootViewController::installAppControllerHook(nullptr);
        root = nullptr;
        DeviceProfile::setCurrent(DeviceProfile());
        ui::StatusBar::shared().reset();
        RunLoop::main().runUntil([] { return !ZyLayoutQueue::timerRunning(); }, std::chrono::seconds(5));
    }
    // Boots a bridge on the given host with a one-line script, so Zy.UI is ready for eval.
    Ref<QuorlBridge> start(RefPtr<ZyHost> host = RecordingHost::create()) {
        return boot(std::move(host), "ui.js", "var ready = true;");
    }
    // Lets the main thread run what scripts sent it until the condition holds.
    bool mainUntil(const std::function<bool()>& condition) {
        return RunLoop::main().runUntil(condition, std::chrono::seconds(5));
    }

    RefPtr<ZyRootViewController> root;
};

// Before 4.0, the address and calendar constants read -1. The decimal pad reads 2 until 4.1 and 8
// from then on. The same bridge is reused, so each read must follow the current profile.
TEST_F(UIModuleScripts, ConstantsReadTheirNumbersAndTheSystemVersionOnes) {
    Ref<QuorlBridge> bridge = start();
    EXPECT_EQ(eval(*bridge,
                   "[Zy.UI.LANDSCAPE_LEFT, Zy.UI.FACE_DOWN, Zy.UI.PICKER_TYPE_PLAIN, "
                   "Zy.UI.BLEND_MODE_PLUS_LIGHTER, Zy.UI.RETURNKEY_EMERGENCY_CALL, "
                   "Zy.UI.ANIMATION_CURVE_LINEAR, Zy.UI.AUTODETECT_ALL, typeof Zy.UI.KEYBOARD_EMAIL].join()"),
              "4,6,-1,27,10,3,-1,number");
    struct Case {
        const char* system;
        const char* expected; // address, calendar, decimal pad
    } cases[] = {
        {"3.1.3", "-1,-1,2"}, {"3.2", "-1,-1,2"}, {"4.0", "4,8,2"}, {"4.1", "4,8,8"}, {"4.2.1", "4,8,8"}};
    for (const Case& c : cases) {
        DeviceProfile profile;
        profile.systemVersion = c.system;
        DeviceProfile::setCurrent(profile);
        EXPECT_EQ(
            eval(*bridge,
                 "[Zy.UI.AUTODETECT_ADDRESS, Zy.UI.AUTODETECT_CALENDAR, Zy.UI.KEYBOARD_DECIMAL_PAD].join()"),
            c.expected)
            << c.system;
    }
}

// Calling with no arguments, or with a dictionary and null, works without logging an error. A
// number in the callback slot throws a type error and logs it.
TEST_F(UIModuleScripts, CreateAnimationTakesADictionaryAndNullButReportsANumberCallback) {
    Ref<QuorlBridge> bridge = start();
    LogCapture logs;
    EXPECT_EQ(eval(*bridge,
                   "try { var none = Zy.UI.createAnimation(), some = Zy.UI.createAnimation({duration: 5,"
                   " opacity: 0}, null); [typeof none, none.duration, some.duration, some.opacity].join()"
                   " } catch (e) { e.message }"),
              "object,,5,0");
    EXPECT_FALSE(logs.contains("[ERROR]")) << logs.text();
    std::string thrown =
        eval(*bridge, "try { Zy.UI.createAnimation({}, 5); 'no' } catch (e) { String(e.message || e) }");
    EXPECT_NE(thrown.find("Invalid type passed to function. expected: QuorlCallback or nil, was: "),
              std::string::npos)
        << thrown;
    EXPECT_TRUE(logs.contains("[ERROR] Invalid type passed to function.")) << logs.text();
}

// Only orientation 1 counts as portrait; 2, 3 and 4 all report landscape.
TEST_F(UIModuleScripts, PortraitOnlyForOneAndLandscapeForEveryOther) {
    Ref<QuorlBridge> bridge = start();
    const char* expected[] = {"", "1,true,false", "2,false,true", "3,false,true", "4,false,true"};
    for (int o = 1; o <= 4; ++o) {
        ui::StatusBar::shared().setOrientation(o);
        EXPECT_EQ(eval(*bridge, "[Zy.UI.orientation, Zy.UI.isPortrait(), Zy.UI.isLandscape()].join()"),
                  expected[o]);
    }
}

TEST_F(UIModuleScripts, WritingTheOrientationTurnsTheRootAndIgnoresOtherValues) {
    Ref<QuorlBridge> bridge = start();
    root->setOrientationModes(Value(Array::create({1, 2, 3, 4})));
    // All four orientations are allowed and the first report is announced before the writes, so
    // script writes are not held back by the first-report turn.
    ui::Device::current().announceOrientation();
    root->manuallyRotateToOrientation(1, 0);
    eval(*bridge, "Zy.UI.orientation = Zy.UI.LANDSCAPE_LEFT");
    EXPECT_TRUE(mainUntil([&] { return root->lastOrientation() == 4; }));
    // 7 is ignored and 'landscape' is accepted, so the root ends at 3.
    eval(*bridge, "Zy.UI.orientation = 7; Zy.UI.orientation = 'landscape'");
    EXPECT_TRUE(mainUntil([&] { return root->lastOrientation() == 3; }))
        << "7 did nothing, 'landscape' is right";
    EXPECT_EQ(ui::StatusBar::shared().orientation(), 3);
}

TEST_F(UIModuleScripts, TheBackgroundColourReachesTheRootView) {
    Ref<QuorlBridge> bridge = start();
    eval(*bridge, "Zy.UI.backgroundColor = '#ff0000'");
    EXPECT_TRUE(mainUntil([&] {
        Color* c = root->view()->backgroundColor();
        return c && c->red() == 1 && c->green() == 0;
    }));
    eval(*bridge, "Zy.UI.backgroundColor = 'default'");
    // 'default' clears the root's colour. An image name that cannot be loaded leaves no image.
    EXPECT_TRUE(mainUntil([&] { return !root->backgroundColor(); }));
    eval(*bridge, "Zy.UI.backgroundImage = 'missing.png'");
    EXPECT_FALSE(root->backgroundImage());
}

TEST_F(UIModuleScripts, ClipboardAndIPhoneAreKeptUntilAMemoryWarning) {
    Ref<QuorlBridge> bridge = start();
    // Repeated reads return the same object, so the marks survive. After a memory warning the
    // cached objects are dropped and the next read makes new ones without the marks.
    EXPECT_EQ(eval(*bridge, "Zy.UI.Clipboard.mark = 'kept'; Zy.UI.iPhone.mark = 'kept';"
                            " [Zy.UI.Clipboard.mark, Zy.UI.iPhone.mark].join()"),
              "kept,kept");
    NotificationCenter::defaultCenter().post(ui::Application::DidReceiveMemoryWarningNotification);
    EXPECT_EQ(eval(*bridge,
                   "[typeof Zy.UI.Clipboard.mark, typeof Zy.UI.iPhone.mark, typeof Zy.UI.Clipboard].join()"),
              "undefined,undefined,object")
        << "made anew";
}

TEST_F(UIModuleScripts, ScriptThreadsReadingClipboardAtOnceShareOne) {
    // Both contexts share the host's one UI module.
    RefPtr<ZyHost> host = RecordingHost::create();
    // Both bridges boot on one host, so Zy.UI.Clipboard reached from either thread must be a
    // single object; the mark written through the first bridge is read back through the second.
    Ref<QuorlBridge> first = start(host);
    Ref<QuorlBridge> second = start(host);
    std::thread other([&] { eval(*second, "for (var i = 0; i < 200; i++) Zy.UI.Clipboard;"); });
    eval(*first, "for (var i = 0; i < 200; i++) Zy.UI.Clipboard; Zy.UI.Clipboard.mark = 1");
    other.join();
    EXPECT_EQ(eval(*second, "String(Zy.UI.Clipboard.mark)"), "1");
}

} // namespace
} // namespace zy::test
