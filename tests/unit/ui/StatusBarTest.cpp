/*
 * Checks the shared status bar's drawing for each style, its fade and slide hide animations run on
 * the test clock, and the notification it posts when its orientation changes. The pixel helper
 * paints the bar over a solid blue canvas at the animator's current time, so a pixel that stays
 * blue shows where the bar does not reach. step moves the clock forward and returns the seconds it
 * moved.
 */
#include "UiTestSupport.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/render/Painter.h"
#include "platform/ui/StatusBar.h"

namespace zy::ui {
namespace {

class StatusBarTest : public test::UiTest {
protected:
    // The bar alone over blue, as the screen shows it now.
    test::Rgba pixel(int x, int y) {
        RefPtr<Canvas> canvas = Canvas::create(Size{320, 40}, 1);
        Painter painter(*canvas);
        painter.fillRect(Rect(0, 0, 320, 40), *Color::create(0, 0, 1));
        // The bar is drawn for the animator's current time, so a running hide animation shows its
        // in-between state rather than the model state.
        StatusBar::shared().draw(painter, Animator::shared().now());
        return test::Rgba::of(canvas->toImage()->pixelAt(x, y));
    }
    double step(double seconds) {
        advance(seconds);
        return seconds;
    }
};

TEST_F(StatusBarTest, ItsThreeStylesDraw) {
    struct Case {
        int style;
        test::Rgba top;
    } cases[] = {
        {0, {177, 184, 190, 255}}, {1, {0, 0, 0, 255}}, {2, {0, 0, 128, 255}}, {9, {177, 184, 190, 255}}};
    for (const auto& c : cases) {
        StatusBar::shared().setStyle(c.style);
        test::Rgba got = pixel(200, 2);
        EXPECT_TRUE(got.near(c.top, 4)) << "style " << c.style << ": " << got;
        EXPECT_TRUE(pixel(200, 30).near({0, 0, 255, 255})) << "the bar is 20 points high";
    }
}

TEST_F(StatusBarTest, FadeAndSlideHideOverTimeAndThenStopAskingForFrames) {
    StatusBar& bar = StatusBar::shared();
    // The count is taken first, so the test can see the animation add exactly one timer and remove
    // it once the animation ends.
    size_t timers = RunLoop::main().timerCount();
    bar.setHidden(true, StatusBarAnimation::Fade);
    EXPECT_EQ(bar.height(), 0) << "the model hides at once";
    EXPECT_TRUE(bar.frame().isEmpty());
    EXPECT_EQ(RunLoop::main().timerCount(), timers + 1);
    // Halfway through a fade the bar is still visible at about half alpha and has not moved,
    // because a fade changes only opacity.
    step(StatusBar::kHideDuration / 2);
    StatusBar::Presentation half = bar.presentation(Animator::shared().now());
    EXPECT_TRUE(half.visible);
    EXPECT_NEAR(half.alpha, 0.5, 0.01);
    EXPECT_EQ(half.offset, 0);
    // These 30 steps of 0.02 s add 0.6 s, which must be enough to finish the fade and drop its
    // timer.
    for (int i = 0; i < 30; ++i)
        step(0.02);
    EXPECT_FALSE(bar.presentation(Animator::shared().now()).visible);
    EXPECT_EQ(RunLoop::main().timerCount(), timers);

    // A slide keeps alpha at 1 and moves the bar instead, so halfway in its offset is about half
    // of kHeight.
    bar.setHidden(false, StatusBarAnimation::Slide);
    step(StatusBar::kHideDuration / 2);
    half = bar.presentation(Animator::shared().now());
    EXPECT_EQ(half.alpha, 1);
    EXPECT_NEAR(half.offset, StatusBar::kHeight / 2, 0.2);
    // Half the bar shows at the top: its lower half, then what is under it.
    EXPECT_FALSE(pixel(200, 5).near({0, 0, 255, 255}));
    EXPECT_TRUE(pixel(200, 15).near({0, 0, 255, 255}));

    // Without an animation: at once.
    bar.setHidden(true);
    EXPECT_FALSE(bar.presentation(Animator::shared().now()).visible);
}

TEST_F(StatusBarTest, WillChangeOrientationIsPostedBeforeItTurns) {
    std::vector<std::pair<int, int>> heard;
    // The observer records the orientation that is still current when the notification arrives,
    // next to the one carried in userInfo. The token lets the observer be removed before the
    // asserts run.
    auto token = NotificationCenter::defaultCenter().addObserver(
        StatusBar::WillChangeOrientationNotification, [&](const Notification& n) {
            heard.emplace_back(
                StatusBar::shared().orientation(),
                static_cast<int>(n.userInfo.dictionary().get(StatusBar::OrientationUserInfoKey).toDouble()));
        });
    StatusBar::shared().setOrientation(OrientationLandscapeLeft);
    StatusBar::shared().setOrientation(OrientationLandscapeLeft);
    // Repeating the current orientation and passing 7 must both post nothing, so only the first
    // call is heard.
    StatusBar::shared().setOrientation(7);
    NotificationCenter::defaultCenter().removeObserver(token);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0], std::make_pair(int(OrientationPortrait), int(OrientationLandscapeLeft)));
}

} // namespace
} // namespace zy::ui
