/*
 * Tests how the root controller decides which interface orientations are allowed and turns to
 * them. The sources are the bundle's supported-orientations key or the device idiom, explicit
 * modes, the topmost window with modes, device reports and manual rotation. Allowed orientations
 * form a bitmask with bit 1 << o for orientation o, so portrait alone is 2. The last tests cover
 * the focus stack, which blurs and focuses windows, and the appear stack, which forwards
 * appearance calls only while the window is visible.
 */
#include "RootControllerTestSupport.h"

#include "platform/base/Log.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"

#include <cmath>

namespace zy::test {
namespace {

using RootOrientation = RootControllerTest;

// Bits for orientations 1 to 4, that is 30.
constexpr int kAll = 2 | 4 | 8 | 16;

// A phone with no key allows portrait only (2), and a pad allows all. A pad reads only the "~ipad"
// key and otherwise allows everything, even when the phone key is present. Only invalid names give
// 0, while an empty list falls back to the default. In the numbers case, 5, 6 and 0 set nothing
// and 2 sets bit 4.
TEST_F(RootOrientation, DefaultsComeFromTheBundleKeyOrTheDevice) {
    const char* key = "UISupportedInterfaceOrientations";
    std::string padKey = std::string(key) + "~ipad";
    struct Case {
        const char* name;
        bool pad;
        Value info; // nil: no Info.plist
        int flags;
    } cases[] = {
        {"phone without a key", false, Value(), 2},
        {"pad without a key", true, Value(), kAll},
        {"phone, names", false,
         Value(Dictionary::create(
             {{key, list({"UIInterfaceOrientationPortrait", "UIInterfaceOrientationLandscapeLeft"})}})),
         2 | 16},
        {"pad reads its own key", true,
         Value(Dictionary::create({{key, list({"UIInterfaceOrientationPortrait"})},
                                   {padKey, list({"UIInterfaceOrientationLandscapeRight"})}})),
         8},
        {"pad ignores the phone key", true,
         Value(Dictionary::create({{key, list({"UIInterfaceOrientationPortrait"})}})), kAll},
        {"only invalid names allow nothing", false,
         Value(Dictionary::create({{key, list({"sideways", "up"})}})), 0},
        {"numbers outside 1 to 4 set no bit", false, Value(Dictionary::create({{key, list({5, 6, 0, 2})}})),
         4},
        {"an empty list is the default", false, Value(Dictionary::create({{key, list({})}})), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceProfile profile;
        profile.idiom = c.pad ? DeviceIdiom::Pad : DeviceIdiom::Phone;
        DeviceProfile::setCurrent(profile);
        // The plist is removed on every pass so one case's key cannot leak into the next.
        std::filesystem::remove(bundle->bundle() / "Info.plist");
        if (!c.info.isNil()) writeInfo(c.info);
        // Created after the plist is written, because the defaults are read from the bundle here.
        Ref<ZyRootViewController> controller = ZyRootViewController::create();
        EXPECT_EQ(controller->getDefaultOrientations(), c.flags);
        EXPECT_EQ(controller->allowedOrientations(), c.flags);
    }
}

// "portrait" gives bit 2 and 4 gives bit 16, so 18. A non-array is ignored silently and leaves the
// portrait default. In the junk list, "junk" and 7 each warn and 3 gives 8. A null entry is
// skipped without a warning. When nothing valid is left, the flags fall back to 2.
TEST_F(RootOrientation, ModesSetTheFlagsAndJunkIsLogged) {
    show();
    struct Case {
        const char* name;
        Value modes;
        int flags;
        size_t warnings;
    } cases[] = {
        {"name and number", list({"portrait", 4}), 18, 0},
        {"not an array", Value("portrait"), 2, 0},
        {"junk", list({"junk", 7, 3}), 8, 2},
        {"unreadable only", list({Value::null()}), 2, 0},
        {"face up counts as junk", list({5}), 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture logs;
        root->setOrientationModes(c.modes);
        EXPECT_EQ(root->allowedOrientations(), c.flags);
        EXPECT_EQ(logs.count("[WARN] An invalid orientation was requested. Ignoring."), c.warnings);
    }
}

TEST_F(RootOrientation, TheTopWindowWithModesDecidesAndClosingItTurnsBack) {
    show();
    Ref<TestWindow> plain = makeWindow("plain");
    // Modes 1 << 4 allow orientation 4 alone, so opening this window forces the root to turn to
    // it.
    Ref<TestWindow> sideways = makeWindow("sideways", 1 << 4);
    Ref<TestWindow> empty = makeWindow("empty");
    open(plain);
    EXPECT_EQ(root->allowedOrientations(), 2);
    EXPECT_EQ(plain->parent, root.get());

    open(sideways);
    EXPECT_EQ(root->allowedOrientations(), 16);
    EXPECT_EQ(root->lastOrientation(), 4) << "turned to the only one allowed";
    EXPECT_EQ(ui::StatusBar::shared().orientation(), 4);
    advance(1);
    EXPECT_EQ(root->view()->bounds().size, (Size{480, 300}));

    open(empty);
    // A window with no modes does not decide; the nearest window below that has modes still does.
    EXPECT_EQ(root->allowedOrientations(), 16) << "empty modes leave it to the windows below";
    close(empty);
    close(sideways);
    EXPECT_EQ(sideways->parent, nullptr);
    // Closing the deciding windows restores the root's own portrait-only flags, and the root turns
    // back to 1 and its 320 by 460 bounds.
    EXPECT_EQ(root->allowedOrientations(), 2);
    EXPECT_EQ(root->lastOrientation(), 1);
    advance(1);
    EXPECT_EQ(root->view()->bounds().size, (Size{320, 460}));
}

// Only 1 and 3 are allowed. Each case forces orientation 4 with a window and asks about some
// orientations. Closing then turns to the allowed orientation asked last. Asks outside 1 to 4 are
// dropped, so {3, 1, 5, 6, 7, -1} ends at 1. With no asks, it turns to the lowest allowed
// orientation, 1.
TEST_F(RootOrientation, ClosingTurnsToTheAllowedOrientationAskedLast) {
    writeInfo(Value(Dictionary::create({{"UISupportedInterfaceOrientations", list({1, 3})}})));
    struct Case {
        const char* name;
        std::vector<int> asked;
        int expected;
    } cases[] = {
        {"none asked: the lowest allowed", {}, 1},
        {"portrait asked last", {3, 1}, 1},
        {"landscape right asked last", {1, 3}, 3},
        {"asks outside 1 to 4 do not count", {3, 1, 5, 6, 7, -1}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        show();
        Ref<TestWindow> sideways = makeWindow("sideways", 1 << 4);
        open(sideways);
        ASSERT_EQ(root->lastOrientation(), 4);
        for (int o : c.asked) {
            advance(1);
            root->shouldAutorotateToInterfaceOrientation(o);
        }
        close(sideways);
        EXPECT_EQ(root->lastOrientation(), c.expected);
        advance(1);
        // Detaching the root lets the next case's show() start from a new portrait root.
        window->setRootViewController(nullptr);
    }
}

// The window allows 1 and 3, so the current portrait stays and closing has nothing to turn back
// from.
TEST_F(RootOrientation, AllowedCurrentOrientationStaysWhenTheTopWindowCloses) {
    show();
    Ref<TestWindow> both = makeWindow("both", 2 | 8);
    open(both);
    EXPECT_EQ(root->lastOrientation(), 1) << "portrait is allowed";
    close(both);
    EXPECT_EQ(root->lastOrientation(), 1);
}

// Each orientation maps to a rotation: 2 to pi, 3 to pi/2, 4 to -pi/2 and 1 to none. Landscape
// swaps the bounds to 480 by 300. The remaining loop checks that 0, 5, 6, 7 and -1 leave the root
// and the status bar at 1.
TEST_F(RootOrientation, TurningSetsTheTransformBoundsAndTellsTheWindows) {
    show();
    root->setOrientationModes(list({1, 2, 3, 4}));
    Ref<TestWindow> w = makeWindow("w");
    open(w);
    struct Case {
        int orientation;
        double angle;
        Size bounds;
    } cases[] = {
        {2, M_PI, {320, 460}}, {3, M_PI / 2, {480, 300}}, {4, -M_PI / 2, {480, 300}}, {1, 0, {320, 460}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orientation);
        root->manuallyRotateToOrientation(c.orientation, 0);
        AffineTransform t = root->view()->transform();
        AffineTransform want = AffineTransform::rotation(c.angle);
        EXPECT_NEAR(t.a, want.a, 1e-9);
        EXPECT_NEAR(t.b, want.b, 1e-9);
        EXPECT_EQ(root->view()->bounds().size, c.bounds);
        EXPECT_EQ(ui::StatusBar::shared().orientation(), c.orientation);
        EXPECT_EQ(root->lastOrientation(), c.orientation);
    }
    for (int ignored : {0, 5, 6, 7, -1}) {
        root->manuallyRotateToOrientation(ignored, 0);
        EXPECT_EQ(root->lastOrientation(), 1) << ignored;
        EXPECT_EQ(ui::StatusBar::shared().orientation(), 1) << ignored;
    }
}

// The root is already at 1 while only the status bar is at 3, so turning to 1 moves the status bar
// and leaves the transform and bounds untouched.
TEST_F(RootOrientation, TurningToTheCurrentOrientationMovesOnlyTheStatusBar) {
    show();
    ui::StatusBar::shared().setOrientation(3);
    Rect bounds = root->view()->bounds();
    root->manuallyRotateToOrientation(1, 0);
    EXPECT_EQ(ui::StatusBar::shared().orientation(), 1);
    EXPECT_TRUE(root->view()->transform().isIdentity());
    EXPECT_EQ(root->view()->bounds(), bounds);
}

// The first report turns to the device's orientation when the application allows it, else to
// the first one it allows.
TEST_F(RootOrientation, TheFirstReportTurnsWithoutAnimationAndFaceUpTakesTheStatusBars) {
    // Reading the cases: {2, {3, 4}, 3} turns to 3 because 2 is not allowed and 3 is the first
    // allowed. {5, {4}, 4} turns to 4. An empty mode list keeps portrait for every device value.
    struct Case {
        int device;
        std::initializer_list<Value> modes;
        int turned;
    } cases[] = {
        {5, {}, 1}, {6, {}, 1}, {3, {}, 1}, {1, {}, 1}, {3, {1, 3}, 3}, {2, {3, 4}, 3}, {5, {4}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.device << " allowing " << c.modes.size());
        ui::Device::current().reset();
        ui::StatusBar::shared().reset();
        show(false);
        root->setOrientationModes(list(c.modes));
        int firsts = 0;
        // The handler must run exactly once for the first report.
        root->setFirstOrientationHandler([&] { ++firsts; });
        ui::Device::current().setOrientation(c.device);
        ui::Device::current().announceOrientation();
        EXPECT_EQ(root->lastOrientation(), c.turned);
        // The window orientation stays at the status bar's 1 even when the interface turned.
        EXPECT_EQ(root->windowOrientation(), 1) << "the status bar's at the first report";
        EXPECT_EQ(firsts, 1);
        EXPECT_FALSE(ui::Animator::shared().isAnimating());
        window->setRootViewController(nullptr);
        // Resetting the device and letting time pass keeps one case's orientation out of the next.
        ui::Device::current().setOrientation(1);
        advance(1);
    }
}

TEST_F(RootOrientation, TheDeviceTurnsTheInterfaceOnlyToAllowedOrientations) {
    show();
    ui::Device::current().setOrientation(3);
    // Orientation 3 is not allowed yet, so the device report leaves the interface upright.
    EXPECT_EQ(root->lastOrientation(), 1) << "portrait only";
    root->setOrientationModes(list({1, 3}));
    ui::Device::current().setOrientation(1);
    ui::Device::current().setOrientation(3);
    EXPECT_EQ(root->lastOrientation(), 3);
    EXPECT_EQ(root->windowOrientation(), 3);
    advance(1);
    EXPECT_EQ(root->view()->bounds().size, (Size{480, 300}));
}

// Focus stack

TEST_F(RootOrientation, TheFocusStackBlursTheOldTopAndFocusesTheNewOne) {
    // Focusing b over a blurs a, and focusing the top again does nothing. Closing a window that is
    // not on top sends nothing. Refocusing a puts it on top, so closing it then focuses b. Closing
    // the last window leaves no focus. Null is accepted by both calls and changes nothing.
    show();
    Ref<TestWindow> a = makeWindow("a");
    Ref<TestWindow> b = makeWindow("b");
    root->windowFocused(a->controller().ptr());
    root->windowFocused(b->controller().ptr());
    EXPECT_EQ(*calls, std::vector<std::string>{"a blur"});
    calls->clear();
    root->windowFocused(b->controller().ptr());
    EXPECT_TRUE(calls->empty()) << "already on top";
    EXPECT_EQ(root->focusedViewController().get(), b->controller().ptr());

    root->windowClosed(a->controller().ptr());
    EXPECT_TRUE(calls->empty()) << "not the top";
    root->windowFocused(a->controller().ptr());
    calls->clear();
    root->windowClosed(a->controller().ptr());
    EXPECT_EQ(*calls, std::vector<std::string>{"b focus"});
    root->windowClosed(b->controller().ptr());
    EXPECT_FALSE(root->focusedViewController());
    root->windowFocused(nullptr);
    root->windowClosed(nullptr);
}

// Windows inside a tab and child windows never join the focus stack. A navigation controller is
// stored as its top view controller, and closing it removes that entry.
TEST_F(RootOrientation, TabAndChildWindowsStayOutAndANavigationControllerStandsForItsTop) {
    show();
    Ref<TestWindow> tabbed = makeWindow("tabbed");
    tabbed->inTab = true;
    root->windowFocused(tabbed->controller().ptr());
    EXPECT_FALSE(root->focusedViewController());
    Ref<TestWindow> parent = makeWindow("parent");
    Ref<TestWindow> child = makeWindow("child");
    parent->add(list({Value(child)}));
    root->windowFocused(child->controller().ptr());
    EXPECT_FALSE(root->focusedViewController());

    Ref<ui::NavigationController> nav = ui::NavigationController::create(parent->controller());
    root->windowFocused(nav.ptr());
    EXPECT_EQ(root->focusedViewController().get(), parent->controller().ptr());
    root->windowClosed(nav.ptr());
    EXPECT_FALSE(root->focusedViewController());
}

TEST_F(RootOrientation, TheAppearStackCarriesAppearCallsWhileVisible) {
    show();
    Ref<RecordingController> a = adoptRef(new RecordingController("a", calls));
    Ref<RecordingController> b = adoptRef(new RecordingController("b", calls));
    root->willShowViewController(*a, true);
    root->didShowViewController(*a, true);
    root->willShowViewController(*b, true);
    root->didShowViewController(*b, true);
    root->didShowViewController(*b, true);
    root->willHideViewController(*a, true);
    root->willHideViewController(*b, true);
    root->didHideViewController(*b, true);
    // Showing b over a makes a disappear around b's appearance. The repeated didShow of b adds
    // nothing, and hiding a while it is not on top sends nothing. Hiding b brings a back, with
    // calls interleaved as will-disappear, will-appear, did-disappear, did-appear.
    EXPECT_EQ(*calls,
              (std::vector<std::string>{"a will appear", "a did appear", "a will disappear", "b will appear",
                                        "a did disappear", "b did appear", "b will disappear",
                                        "a will appear", "b did disappear", "a did appear"}));
    calls->clear();
    // Hiding the window makes the controller on top disappear. While hidden, further show calls
    // are not forwarded.
    window->setHidden(true);
    EXPECT_EQ(*calls, (std::vector<std::string>{"a will disappear", "a did disappear"}));
    calls->clear();
    root->willShowViewController(*b, true);
    root->didShowViewController(*b, true);
    EXPECT_TRUE(calls->empty()) << "not visible";
}

} // namespace
} // namespace zy::test
