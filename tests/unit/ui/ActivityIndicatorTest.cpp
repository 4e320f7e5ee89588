/*
 * Tests the activity wheel against a visible 320 by 480 key window that SetUp builds fresh for
 * each test. It checks the numbered styles and their sizes, when the wheel's step timer runs, and
 * what its spokes draw. Time is moved only through advance, in whole multiples of kStepInterval,
 * so phases and pixels are checked after an exact number of steps.
 */
#include "UiTestSupport.h"

#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/LayerRenderer.h"
#include "platform/ui/Window.h"

namespace zy::ui {
namespace {

class ActivityIndicatorTest : public test::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        window = Window::create(Rect(0, 0, 320, 480));
        window->makeKeyAndVisible();
    }
    RefPtr<Window> window;
};

TEST_F(ActivityIndicatorTest, StylesHaveThePlatformSizes) {
    // Each case pairs a raw style number with the style and size it must give; 7 is outside the
    // listed numbers and is expected to fall back to White at 20 by 20.
    struct Case {
        int style;
        ActivityIndicatorStyle expected;
        Size size;
    } cases[] = {{0, ActivityIndicatorStyle::WhiteLarge, {37, 37}},
                 {1, ActivityIndicatorStyle::White, {20, 20}},
                 {2, ActivityIndicatorStyle::Gray, {20, 20}},
                 {7, ActivityIndicatorStyle::White, {20, 20}}};
    for (const auto& c : cases) {
        Ref<ActivityIndicator> wheel = ActivityIndicator::create(c.style);
        EXPECT_EQ(wheel->style(), c.expected);
        EXPECT_EQ(wheel->frame().size, c.size);
        EXPECT_EQ(wheel->sizeThatFits(Size()), c.size);
        EXPECT_TRUE(wheel->isHidden()) << "stopped wheels hide";
    }
    // A wheel at its style's size follows a new style, keeping its centre.
    Ref<ActivityIndicator> wheel = ActivityIndicator::create(1);
    // The wheel starts 20 by 20, centred at (100, 100). Under style 0 it grows to 37 by 37 about
    // the same centre, so its origin is 100 - 37 / 2 = 81.5 on both axes.
    wheel->setCenter({100, 100});
    wheel->setStyle(0);
    EXPECT_EQ(wheel->frame(), Rect(81.5, 81.5, 37, 37));
}

TEST_F(ActivityIndicatorTest, TheTimerRunsOnlyWhileItSpinsAndShows) {
    Ref<ActivityIndicator> wheel = ActivityIndicator::create(1);
    // This is the baseline timer count on the main run loop, so the test can check that the wheel
    // adds exactly one timer while it turns and none once it stops.
    size_t timers = RunLoop::main().timerCount();
    wheel->startAnimating();
    EXPECT_FALSE(wheel->isTurning()) << "not in a window";
    window->addSubview(wheel);
    EXPECT_TRUE(wheel->isTurning());
    EXPECT_EQ(RunLoop::main().timerCount(), timers + 1);
    // kStepInterval in seconds; three such advances must move the phase by exactly three.
    double step = std::chrono::duration<double>(ActivityIndicator::kStepInterval).count();
    for (int i = 0; i < 3; ++i)
        advance(step);
    EXPECT_EQ(wheel->phase(), 3);

    // Hiding pauses the wheel: a whole second passes and the phase still reads 3.
    wheel->setHidden(true);
    EXPECT_FALSE(wheel->isTurning());
    advance(1);
    EXPECT_EQ(wheel->phase(), 3);
    wheel->setHidden(false);
    EXPECT_TRUE(wheel->isTurning());

    wheel->removeFromSuperview();
    EXPECT_FALSE(wheel->isTurning());
    window->addSubview(wheel);
    // Stopping while in the window hides the wheel, since hidesWhenStopped starts on, and the
    // timer count drops back to the baseline.
    wheel->stopAnimating();
    EXPECT_FALSE(wheel->isTurning());
    EXPECT_TRUE(wheel->isHidden());
    EXPECT_EQ(RunLoop::main().timerCount(), timers);

    // Turning needs animating, a window and being shown all at once; here only animating is
    // missing.
    wheel->setHidesWhenStopped(false);
    wheel->setHidden(false);
    EXPECT_FALSE(wheel->isTurning()) << "shown but stopped";
}

TEST_F(ActivityIndicatorTest, ASpinningWheelDrawsItsSpokes) {
    window->setBackgroundColor(Color::blackColor());
    Ref<ActivityIndicator> wheel = ActivityIndicator::create(0);
    wheel->setCenter({50, 50});
    window->addSubview(wheel);
    wheel->startAnimating();
    RefPtr<Image> shot = LayerRenderer::snapshot(window->layer());
    ASSERT_TRUE(shot);
    // The leading spoke points up, in full white; the centre stays empty.
    EXPECT_TRUE(test::Rgba::of(shot->pixelAt(50, 50 - 13)).near({255, 255, 255, 255}, 10));
    EXPECT_TRUE(test::Rgba::of(shot->pixelAt(50, 50)).near({0, 0, 0, 255}));
    // After one step the brightest spoke has left the top position.
    advance(std::chrono::duration<double>(ActivityIndicator::kStepInterval).count());
    RefPtr<Image> later = LayerRenderer::snapshot(window->layer());
    EXPECT_FALSE(test::Rgba::of(later->pixelAt(50, 50 - 13)).near({255, 255, 255, 255}, 10))
        << "the bright spoke moved on";
}

} // namespace
} // namespace zy::ui
