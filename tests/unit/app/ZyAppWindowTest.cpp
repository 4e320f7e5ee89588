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
    EXPECT_EQ(a->view().superview().get(), root()->view().ptr());
    EXPECT_EQ(eval("a.focused + ' ' + a.closing"), "true false");

    eval("b.open()");
    EXPECT_EQ(events(), "a:blur b:open b:focus");
    Ref<ZyWindowProxy> b = window("b");
    EXPECT_EQ(root()->view()->subviews().back().ptr(), static_cast<ui::View*>(&b->view())) << "on top";
    EXPECT_EQ(eval("b.open(); a.close(); a.open(); ''"), "");
    EXPECT_EQ(events(), "a:close a:blur b:blur a:open a:focus")
        << "a window below the top one closes without moving the focus";

    eval("a.close()");
    EXPECT_EQ(events(), "b:focus a:close a:blur");
    EXPECT_EQ(eval("String(a.opened)"), "false");
    EXPECT_FALSE(a->existingView()) << "the closed window let its view go";
    // Closing a closed window, or opening an open one, does nothing.
    eval("a.close(); b.open()");
    EXPECT_EQ(events(), "");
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
    EXPECT_EQ(events(), "a:blur m:open m:focus");
    Ref<ZyWindowProxy> m = window("m");
    RefPtr<ui::ViewController> presented = root()->modalViewController();
    auto* nav = dynamic_cast<ui::NavigationController*>(presented.get());
    ASSERT_TRUE(nav) << "presented inside a navigation controller";
    EXPECT_EQ(&nav->rootViewController(), m->controller().ptr());
    advance(0.5);
    EXPECT_EQ(m->view().window().get(), app->window().get());

    eval("m.close()");
    EXPECT_EQ(events(), "a:focus") << "the close itself waits for the modal to go";
    advance(0.29);
    EXPECT_EQ(events(), "");
    advance(0.02);
    EXPECT_EQ(events(), "m:close m:blur");
    EXPECT_FALSE(root()->modalViewController());
    EXPECT_EQ(eval("String(m.opened)"), "false");

    // Reopened without a navigation bar and closed without animation: all at once.
    eval("m.open({modal: true, navBarHidden: true})");
    EXPECT_EQ(root()->modalViewController().get(), m->controller().ptr());
    events();
    eval("m.close({animated: false})");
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
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        DeviceProfile profile;
        profile.systemVersion = c.system;
        DeviceProfile::setCurrent(profile);
        eval(std::string("var o = ") + c.options + "; o.modal = true; m.open(o)");
        Ref<ZyWindowProxy> m = window("m");
        RefPtr<ui::ViewController> presented = root()->modalViewController();
        ASSERT_TRUE(presented);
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

    eval("f.open({fullscreen: true, modal: true})");
    EXPECT_EQ(events(), "m:blur f:open f:focus");
    Ref<ZyWindowProxy> f = window("f");
    EXPECT_TRUE(ui::StatusBar::shared().isHidden());
    EXPECT_EQ(f->view().superview().get(), root()->view().ptr()) << "attached, never presented";
    EXPECT_EQ(f->view().frame(), root()->view()->bounds());
    EXPECT_EQ(root()->modalViewController(), presented);

    eval("f.close()");
    advance(0.3);
    EXPECT_EQ(events(), "m:focus f:close f:blur");
    EXPECT_FALSE(ui::StatusBar::shared().isHidden());
    EXPECT_EQ(root()->modalViewController(), presented) << "the other window's modal stays";
    EXPECT_FALSE(presented->view()->isHidden());
}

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
    EXPECT_EQ(eval("w.orientationModes = [3]; JSON.stringify(w.orientationModes)"), "[3]");
}

} // namespace
} // namespace zy
