/*
 * Tests how scripts open and close windows made by Zy.UI.createWindow, using the WindowScriptTest
 * fixture. start runs a start script, track names a window so that its open, close, focus and blur
 * events are recorded, and events() returns the recorded events as space-separated "name:event"
 * text. A bare events() call is used to drop what came before. eval runs script text, window()
 * returns a tracked window's proxy, and advance moves time forward so animations and timers fire.
 * The tests cover focus order, modal presentation and its styles, full-screen modals, animated and
 * transitioned opens and closes, timers left over from an earlier opening, a temporary presenting
 * controller and orientation flags.
 */
#include "WindowTestSupport.h"

#include "platform/ui/NavigationController.h"
#include "platform/ui/StatusBar.h"
#include "platform/ui/Window.h"

namespace zy {
namespace {

using namespace zy::test;

class WindowScripts : public WindowScriptTest {};

TEST_F(WindowScripts, OpenAndCloseFireBlurOpenFocusAndFocusCloseBlur) {
    Ref<ZyApp> app = start(R"(
        var a = track(Zy.UI.createWindow({backgroundColor: '#fff'}), 'a');
        var b = track(Zy.UI.createWindow(), 'b');
    )");
    ASSERT_TRUE(app->isSplashVisible());
    // The open is sent to the main thread; reading opened waits for it.
    EXPECT_EQ(eval("a.open(); String(a.opened)"), "true");
    EXPECT_EQ(events(), "a:open a:focus");
    EXPECT_FALSE(app->isSplashVisible()) << "the first window takes the splash away";
    Ref<ZyWindowProxy> a = window("a");
    // An opened window's view is added straight to the root controller's view.
    EXPECT_EQ(a->view().superview().get(), root()->view().ptr());
    EXPECT_EQ(eval("a.focused + ' ' + a.closing"), "true false");

    eval("b.open()");
    EXPECT_EQ(events(), "a:blur b:open b:focus");
    Ref<ZyWindowProxy> b = window("b");
    // The last subview is drawn on top, so b now covers a.
    EXPECT_EQ(root()->view()->subviews().back().ptr(), static_cast<ui::View*>(&b->view())) << "on top";
    // b.open() on an open window adds nothing, and reopening a puts it above b, so b blurs and a
    // takes the focus.
    EXPECT_EQ(eval("b.open(); a.close(); a.open(); ''"), "");
    EXPECT_EQ(events(), "a:close a:blur b:blur a:open a:focus")
        << "a window below the top one closes without moving the focus";

    eval("a.close()");
    // Closing the top window first hands the focus to b, and only then are a's close and blur
    // reported.
    EXPECT_EQ(events(), "b:focus a:close a:blur");
    EXPECT_EQ(eval("String(a.opened)"), "false");
    EXPECT_FALSE(a->existingView()) << "the closed window let its view go";
    // Closing a closed window, or opening an open one, does nothing.
    eval("a.close(); b.open()");
    EXPECT_EQ(events(), "");
    // Only b is left among the root's window proxies, because a closed window is dropped from
    // them.
    EXPECT_EQ(root()->windowProxies().size(), 1u);
}

TEST_F(WindowScripts, AModalCloseWaitsForTheModalToGoUnlessNotAnimated) {
    Ref<ZyApp> app = start(R"(
        var a = track(Zy.UI.createWindow(), 'a');
        var m = track(Zy.UI.createWindow({title: 'Modal'}), 'm');
        a.open();
    )");
    events();
    eval("m.open({modal: true})");
    // Opening a modal blurs the window below it, just as a plain open does.
    EXPECT_EQ(events(), "a:blur m:open m:focus");
    Ref<ZyWindowProxy> m = window("m");
    RefPtr<ui::ViewController> presented = root()->modalViewController();
    // By default the modal's own controller becomes the root of a navigation controller, and that
    // navigation controller is what gets presented.
    auto* nav = dynamic_cast<ui::NavigationController*>(presented.get());
    ASSERT_TRUE(nav) << "presented inside a navigation controller";
    EXPECT_EQ(&nav->rootViewController(), m->controller().ptr());
    // Half a second lets the presentation animation finish, after which m's view sits in the
    // application window.
    advance(0.5);
    EXPECT_EQ(m->view().window().get(), app->window().get());

    eval("m.close()");
    EXPECT_EQ(events(), "a:focus") << "the close itself waits for the modal to go";
    // The close events come between 0.29 s and 0.31 s, which is when the dismiss animation ends.
    advance(0.29);
    EXPECT_EQ(events(), "");
    advance(0.02);
    EXPECT_EQ(events(), "m:close m:blur");
    EXPECT_FALSE(root()->modalViewController());
    EXPECT_EQ(eval("String(m.opened)"), "false");

    // Reopened without a navigation bar and closed without animation: all at once.
    eval("m.open({modal: true, navBarHidden: true})");
    // With navBarHidden, m's controller is presented as it is, with no navigation controller
    // around it.
    EXPECT_EQ(root()->modalViewController().get(), m->controller().ptr());
    events();
    eval("m.close({animated: false})");
    // Without animation the focus change, close and blur are all reported at once.
    EXPECT_EQ(events(), "a:focus m:close m:blur");
    EXPECT_FALSE(root()->modalViewController());
}

TEST_F(WindowScripts, TheModalStylesGoToTheControllerAndItsNavigationController) {
    start("var m = Zy.UI.createWindow();");
    struct Case {
        const char* options;
        const char* system;
        bool navigation;
        ui::ModalTransitionStyle transition;
        ui::ModalPresentationStyle presentation;
    } cases[] = {
        {"{}", "4.2", true, ui::ModalTransitionStyle::CoverVertical, ui::ModalPresentationStyle::FullScreen},
        {"{modalTransitionStyle: 2, modalStyle: 2}", "4.2", true, ui::ModalTransitionStyle::CrossDissolve,
         ui::ModalPresentationStyle::FormSheet},
        // Before 3.2 a navigation controller takes no presentation style.
        {"{modalStyle: 1}", "3.1.3", true, ui::ModalTransitionStyle::CoverVertical,
         ui::ModalPresentationStyle::FullScreen},
        // Nor does a page curl, nor a window without a navigation bar.
        {"{modalTransitionStyle: 3, modalStyle: 1}", "4.2", true, ui::ModalTransitionStyle::PartialCurl,
         ui::ModalPresentationStyle::FullScreen},
        {"{navBarHidden: true, modalStyle: 1}", "4.2", false, ui::ModalTransitionStyle::CoverVertical,
         ui::ModalPresentationStyle::FullScreen},
        {"{modalTransitionStyle: 9, modalStyle: -5}", "4.2", true, ui::ModalTransitionStyle::CoverVertical,
         ui::ModalPresentationStyle::FullScreen},
    };
    // Each case sets only the system version, opens m modally with the case's options and checks
    // the styles on both controllers. It then closes without animation and advances time, so the
    // next case starts with no modal shown.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        DeviceProfile profile;
        profile.systemVersion = c.system;
        // The profile is set before the open because the case expects the version in force at the
        // open to decide the presentation style.
        DeviceProfile::setCurrent(profile);
        eval(std::string("var o = ") + c.options + "; o.modal = true; m.open(o)");
        Ref<ZyWindowProxy> m = window("m");
        RefPtr<ui::ViewController> presented = root()->modalViewController();
        ASSERT_TRUE(presented);
        // The presented controller differs from m's own exactly when a navigation controller wraps
        // it.
        EXPECT_EQ(presented.get() != m->controller().ptr(), c.navigation);
        EXPECT_EQ(presented->modalTransitionStyle(), c.transition);
        EXPECT_EQ(m->controller()->modalTransitionStyle(), c.transition);
        EXPECT_EQ(presented->modalPresentationStyle(), c.presentation);
        eval("m.close({animated: false})");
        advance(1.0);
        EXPECT_FALSE(root()->modalViewController());
    }
}

TEST_F(WindowScripts, AFullScreenModalHidesTheStatusBarAndLeavesOtherModalsAlone) {
    start(R"(
        var a = track(Zy.UI.createWindow(), 'a');
        var m = track(Zy.UI.createWindow(), 'm');
        var f = track(Zy.UI.createWindow(), 'f');
        a.open();
        m.open({modal: true});
    )");
    advance(0.5);
    RefPtr<ui::ViewController> presented = root()->modalViewController();
    ASSERT_TRUE(presented);
    events();

    // A full-screen modal is added to the root view at the root's bounds and hides the status bar,
    // while m's presented modal stays where it is.
    eval("f.open({fullscreen: true, modal: true})");
    // m blurs because it held the focus, as the top modal, before f opened.
    EXPECT_EQ(events(), "m:blur f:open f:focus");
    Ref<ZyWindowProxy> f = window("f");
    EXPECT_TRUE(ui::StatusBar::shared().isHidden());
    EXPECT_EQ(f->view().superview().get(), root()->view().ptr()) << "attached, never presented";
    EXPECT_EQ(f->view().frame(), root()->view()->bounds());
    EXPECT_EQ(root()->modalViewController(), presented);

    eval("f.close()");
    // By 0.3 s the close has finished, the status bar is shown again and m's modal is visible once
    // more.
    advance(0.3);
    EXPECT_EQ(events(), "m:focus f:close f:blur");
    EXPECT_FALSE(ui::StatusBar::shared().isHidden());
    EXPECT_EQ(root()->modalViewController(), presented) << "the other window's modal stays";
    EXPECT_FALSE(presented->view()->isHidden());
}

TEST_F(WindowScripts, AnAnimatedOpenFiresOpenAtTheEndAndAnAnimatedCloseClosesByItsEnd) {
    start(R"(
        var a = track(Zy.UI.createWindow(), 'a');
        var b = track(Zy.UI.createWindow({opacity: 0}), 'b');
        a.open();
    )");
    events();
    eval("b.open({opacity: 1, duration: 500})");
    EXPECT_EQ(events(), "a:blur") << "focus moves at once; open waits for the animation";
    // The open and focus events come between 0.49 s and 0.51 s, which is when the 500 ms animation
    // ends.
    advance(0.49);
    EXPECT_EQ(events(), "");
    advance(0.02);
    EXPECT_EQ(events(), "b:open b:focus");

    eval("b.close({opacity: 0, duration: 500})");
    // A closing window reports its events at once but stays opened and closing until its animation
    // ends.
    EXPECT_EQ(events(), "a:focus b:close b:blur");
    Ref<ZyWindowProxy> b = window("b");
    EXPECT_EQ(eval("b.opened + ' ' + b.closing"), "true true");
    advance(0.51);
    EXPECT_EQ(eval("b.opened + ' ' + b.closing"), "false false");
    EXPECT_FALSE(b->existingView());
    advance(0.5); // the 0.8 s timer finds nothing left to do
    EXPECT_EQ(events(), "");
    EXPECT_EQ(root()->windowProxies().size(), 1u);
}

TEST_F(WindowScripts, TimersAndAnimationEndsOfAnEarlierOpeningLeaveAReopenedWindowAlone) {
    start(R"(
        var a = track(Zy.UI.createWindow(), 'a');
        var b = track(Zy.UI.createWindow(), 'b');
        a.open();
        b.open();
    )");
    Ref<ZyWindowProxy> b = window("b");
    // Checks the script's opened flag, that the view is still attached and that b is still the
    // last, and so top, window proxy.
    auto stillOpen = [&](const char* when) {
        EXPECT_EQ(eval("String(b.opened)"), "true") << when;
        EXPECT_TRUE(b->existingView() && b->view().superview()) << when;
        EXPECT_EQ(root()->windowProxies().back().ptr(), static_cast<ZyViewProxy*>(b.ptr())) << when;
    };
    // The 0.8 s timer closes the window before its 2 s animation ends; reopened meanwhile,
    // the animation's end leaves it open.
    eval("b.close({opacity: 0, duration: 2000})");
    // 0.81 s passes the close's 0.8 s timer, but not the end of its 2 s animation.
    advance(0.81);
    EXPECT_EQ(eval("String(b.opened)"), "false");
    eval("b.open()");
    // By now 2.31 s have passed since the close, so the old animation has ended while b is open
    // again.
    advance(1.5);
    stillOpen("after the closing animation's end");

    // The animation ends first; the timer of that close comes after the reopen.
    eval("b.close({opacity: 0, duration: 300})");
    // 0.31 s passes the end of the 300 ms animation; the 0.8 s timer is still pending.
    advance(0.31);
    EXPECT_EQ(eval("String(b.opened)"), "false");
    eval("b.open()");
    // At 0.91 s after the close, the old close's 0.8 s timer has fired against the reopened
    // window.
    advance(0.6);
    stillOpen("after the closing timer");

    // Closed during its opening animation and opened again with a longer one: the first
    // animation's end does not open the window early.
    eval("b.close(); b.open({opacity: 0.5, duration: 1000})");
    // Drops the events of the first close and reopen, so only the second pair's events are
    // checked.
    events();
    advance(0.3);
    eval("b.close(); b.open({opacity: 0.2, duration: 2000})");
    // The second close reports a:focus, b:close and b:blur, and the reopen blurs a again; b:open
    // waits for its 2 s animation.
    EXPECT_EQ(events(), "a:focus b:close b:blur a:blur");
    advance(1.0);
    EXPECT_EQ(events(), "") << "the first opening's animation has ended";
    // 2.1 s after the second open, its 2000 ms animation has ended.
    advance(1.1);
    EXPECT_EQ(events(), "b:open b:focus");
    stillOpen("after the first opening animation's end");
}

TEST_F(WindowScripts, TransitionsSwapTheSplashAndTheOtherWindows) {
    Ref<ZyApp> app = start(R"(
        var a = track(Zy.UI.createWindow(), 'a');
        var b = track(Zy.UI.createWindow(), 'b');
    )");
    ASSERT_TRUE(app->isSplashVisible());
    // Animation style 1 puts the window in place of the splash at once, but its open and focus
    // events only come about a second later.
    eval("a.open({animated: true, animationStyle: 1})");
    Ref<ZyWindowProxy> a = window("a");
    EXPECT_FALSE(app->isSplashVisible());
    EXPECT_EQ(root()->view()->subviews().size(), 1u) << "the window instead of the splash";
    EXPECT_EQ(events(), "");
    advance(1.01);
    EXPECT_EQ(events(), "a:open a:focus");

    // A transition that swaps a view in plays on the root view instead: it takes the other
    // windows off while it plays and puts them back behind afterwards.
    eval("var swap = function(style) {"
         "  return Zy.UI.createAnimation({transition: style, duration: 400, view: Zy.UI.createView()});"
         "}; b.open(swap(2))");
    Ref<ZyWindowProxy> b = window("b");
    // While the transition plays, only one view stays under the root view.
    EXPECT_EQ(root()->view()->subviews().size(), 1u);
    EXPECT_EQ(events(), "a:blur");
    advance(0.41);
    EXPECT_EQ(events(), "b:open b:focus");
    // Afterwards both windows are back, with a behind b.
    ASSERT_EQ(root()->view()->subviews().size(), 2u);
    EXPECT_EQ(root()->view()->subviews()[0].ptr(), static_cast<ui::View*>(&a->view()));
    EXPECT_EQ(root()->view()->subviews()[1].ptr(), static_cast<ui::View*>(&b->view()));
    eval("b.close(swap(1))");
    // While the closing transition plays, only a remains under the root view.
    EXPECT_EQ(root()->view()->subviews().size(), 1u);
    EXPECT_EQ(root()->view()->subviews()[0].ptr(), static_cast<ui::View*>(&a->view()));
    advance(0.41);
    EXPECT_FALSE(b->existingView());
    events();

    // Closing the last window with a transition brings the splash back.
    eval("a.close({animated: true, animationStyle: 2})");
    // The splash comes back as soon as the closing transition starts, not when it ends.
    EXPECT_TRUE(app->isSplashVisible());
    ASSERT_TRUE(app->splash());
    EXPECT_EQ(app->splash()->superview().get(), root()->view().ptr());
    EXPECT_FALSE(a->existingView()) << "the window's view leaves as the transition starts";
    EXPECT_EQ(events(), "a:close a:blur");
    advance(1.01);
    EXPECT_EQ(eval("String(a.opened)"), "false");
    EXPECT_TRUE(app->isSplashVisible());
}

TEST_F(WindowScripts, AModalOpenedBeforeTheRootViewIsShownIsPresentedFromATemporaryController) {
    Ref<ZyApp> app = start("var m = track(Zy.UI.createWindow(), 'm');");
    // Detaching the root controller's view makes the modal open happen as if the root view were
    // not shown yet.
    root()->view()->removeFromSuperview();
    eval("m.open({modal: true})");
    Ref<ZyWindowProxy> m = window("m");
    RefPtr<ui::ViewController> temp = m->tempController();
    ASSERT_TRUE(temp);
    // The temporary controller's view is placed on the application window so that it has something
    // to present from.
    EXPECT_EQ(temp->view()->superview().get(), app->window().get());
    EXPECT_EQ(temp->modalViewController().get(), m->controller().ptr()) << "without a navigation controller";
    EXPECT_EQ(events(), "m:open m:focus");
    advance(0.5);

    eval("m.close()");
    // The temporary controller dismisses the modal at once, but keeps its own view until the
    // dismiss animation is over.
    EXPECT_FALSE(temp->modalViewController());
    EXPECT_TRUE(temp->view()->superview()) << "removed once the modal has gone";
    advance(0.31);
    EXPECT_FALSE(temp->view()->superview());
    EXPECT_FALSE(m->tempController());
}

// Each valid mode n, from 1 to 4, sets bit 1<<n. For example, [1, 2, 3, 4] gives 2+4+8+16 = 30 and
// ['portrait', 4] gives 2+16 = 18, so 'portrait' counts as 1. Unknown values add nothing, and
// anything that is not an array gives 0.
TEST_F(WindowScripts, OrientationModesBecomeTheWindowsBitSet) {
    start("var w = Zy.UI.createWindow();");
    struct Case {
        const char* modes;
        const char* flags;
    } cases[] = {
        {"['portrait', 4]", "18"},
        {"[1, 2, 3, 4]", "30"},
        {"[0, 5, 6, -1, 'sideways']", "0"},
        {"'portrait'", "0"},
        {"[]", "0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(eval(std::string("w.orientationModes = ") + c.modes + "; String(w.orientationFlags)"),
                  c.flags)
            << c.modes;
    }
    // The modes read back as they were set, separate from the flags made from them.
    EXPECT_EQ(eval("w.orientationModes = [3]; JSON.stringify(w.orientationModes)"), "[3]");
}

} // namespace
} // namespace zy
