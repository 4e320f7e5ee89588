/*
 * Tests the modal alert over a main window whose full-screen backdrop button counts the taps that
 * reach it in behind. SetUp builds an alert with OK at index 0 as the cancel entry and Retry at 1,
 * wired to a delegate that logs each callback as text. Tests compare that log with expected
 * sequences. Showing the alert puts it in its own alert-level window. Dismissal animates for
 * Dialog::kAnimationDuration, and the tests advance just past that before checking the final
 * calls.
 */
#include "DialogTestSupport.h"
#include "UiTestSupport.h"

#include "platform/ui/AlertView.h"
#include "platform/ui/LayerRenderer.h"

namespace zy::ui {
namespace {

using Log = std::vector<std::string>;

class AlertViewTest : public test::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        main = Window::create(Rect(0, 0, 320, 480));
        backdrop = Button::create(0, Rect(0, 0, 320, 480));
        // A null target with a lambda action: every touch-up inside the backdrop bumps behind.
        backdrop->addTarget(nullptr, ControlEventTouchUpInside,
                            [this](Control&, ControlEvent, const Touch*) { ++behind; });
        main->addSubview(Ref<View>(*backdrop));
        main->makeKeyAndVisible();
        alert = AlertView::create("Error", "The canvas could not be loaded.");
        alert->setDelegate(&delegate);
        alert->addButtonWithTitle("OK");
        alert->addButtonWithTitle("Retry");
        alert->setCancelButtonIndex(0);
    }
    RefPtr<Window> main;
    RefPtr<Button> backdrop;
    RefPtr<AlertView> alert;
    test::RecordingDialogDelegate delegate;
    int behind = 0;
};

TEST_F(AlertViewTest, ATapCallsClickedThenDismissesAndTheWindowTakesEveryTouch) {
    alert->show();
    ASSERT_TRUE(alert->isVisible());
    RefPtr<Window> window = alert->dialogWindow();
    EXPECT_EQ(window->windowLevel(), Window::LevelAlert);
    EXPECT_EQ(Application::shared().windows().back().ptr(), window.get());
    EXPECT_EQ(alert->numberOfButtons(), 2);
    EXPECT_EQ(alert->buttonTitleAtIndex(1), "Retry");
    // An index past the last button gives an empty title rather than failing.
    EXPECT_EQ(alert->buttonTitleAtIndex(2), "");

    // A tap beside the box goes nowhere: the window takes it.
    Application::shared().touchRouter().touchDown(1, {5, 470});
    Application::shared().touchRouter().touchUp(1, {5, 470});
    EXPECT_EQ(behind, 0);
    EXPECT_TRUE(delegate.log.empty());

    test::tapView(*alert->buttonAtIndex(1));
    // clicked and willDismiss come at once on the tap; didDismiss waits until the dismissal
    // animation has run.
    EXPECT_EQ(delegate.log, (Log{"clicked 1", "willDismiss 1"}));
    advance(Dialog::kAnimationDuration + 0.05);
    EXPECT_EQ(delegate.log, (Log{"clicked 1", "willDismiss 1", "didDismiss 1"}));
    EXPECT_FALSE(alert->isVisible());
    // The alert's window has left the application's list, and key status has returned to main.
    EXPECT_EQ(Application::shared().windows().size(), 1u);
    EXPECT_EQ(Application::shared().keyWindow().get(), main.get());
    // Gone: the view behind takes taps again.
    Application::shared().touchRouter().touchDown(1, {5, 470});
    Application::shared().touchRouter().touchUp(1, {5, 470});
    EXPECT_EQ(behind, 1);
}

TEST_F(AlertViewTest, DismissalByCodeCallsOnlyDidDismissOnce) {
    alert->show(false);
    // A dismissal by code calls no clicked. The second request arrives after the alert is gone and
    // adds nothing to the log.
    alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex(), false);
    alert->dismissWithClickedButtonIndex(1, false);
    EXPECT_EQ(delegate.log, (Log{"willDismiss 0", "didDismiss 0"}));
    // Shown again, dismissed while it goes: the second request is ignored.
    delegate.log.clear();
    alert->show();
    alert->dismissWithClickedButtonIndex(0, true);
    // This tap lands while the first dismissal animates; the expected log shows no clicked call
    // and no second dismissal.
    test::tapView(*alert->buttonAtIndex(1));
    advance(Dialog::kAnimationDuration + 0.05);
    EXPECT_EQ(delegate.log, (Log{"willDismiss 0", "didDismiss 0"}));
}

TEST_F(AlertViewTest, AnIndexOutsideTheEntriesMarksNone) {
    // The out-of-range index is stored and read back unchanged, even though no button carries it.
    alert->setCancelButtonIndex(5);
    EXPECT_EQ(alert->cancelButtonIndex(), 5);
    // Both entries look alike: none is the cancel entry.
    EXPECT_TRUE(
        alert->buttonAtIndex(0)->backgroundColor()->isEqual(*alert->buttonAtIndex(1)->backgroundColor()));
    alert->setCancelButtonIndex(1);
    EXPECT_FALSE(
        alert->buttonAtIndex(0)->backgroundColor()->isEqual(*alert->buttonAtIndex(1)->backgroundColor()));
}

TEST_F(AlertViewTest, TheBoxDrawsOverADimmedScreenWithItsTexts) {
    main->setBackgroundColor(Color::whiteColor());
    alert->show(false);
    Window& window = *alert->dialogWindow();
    window.layoutIfNeeded();
    // The centre of the 320 by 480 screen.
    EXPECT_EQ(alert->center(), (Point{160, 240}));
    EXPECT_EQ(alert->bounds().width(), AlertView::kWidth);
    RefPtr<Image> shot = LayerRenderer::snapshot(window.layer());
    ASSERT_TRUE(shot);
    // Dimmed black at 0.4 over the screen; the box's dark blue in it.
    EXPECT_TRUE(test::Rgba::of(shot->pixelAt(5, 5)).near({0, 0, 0, 102}));
    Rect box = alert->frame();
    // Sampled 5 points in from the box's left edge, at its vertical middle.
    test::Rgba inBox =
        test::Rgba::of(shot->pixelAt(static_cast<int>(box.x() + 5), static_cast<int>(box.midY())));
    EXPECT_TRUE(inBox.near({21, 37, 82, 243})) << inBox;
}

} // namespace
} // namespace zy::ui
