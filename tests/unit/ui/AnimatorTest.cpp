/*
 * Tests the shared animator, which gathers the property changes made between begin and commit into
 * animation blocks. A view's model value changes at once, while its layer's presentation state
 * follows the clock as advance is called. Each block reports one start and one stop, and the stop
 * is marked interrupted if any of the block's animations was cut. Most cases move a 10 by 10
 * view's centre x from 5 to 105 on a linear curve, so the shown x at fraction f is 5 + 100 f.
 */
#include "UiTestSupport.h"

#include "platform/ui/Animator.h"
#include "platform/ui/View.h"

namespace zy::ui {
namespace {

using test::UiTest;

class AnimatorTest : public UiTest {
protected:
    // A block that records its calls in the log under a name.
    void beginBlock(const std::string& name, double duration) {
        Animator& a = Animator::shared();
        a.begin(name);
        a.setDuration(duration);
        a.setCurve(AnimationCurve::Linear);
        a.setWillStart([this, name] { calls.push_back(name + " start"); });
        a.setDidStop([this, name](bool finished) {
            calls.push_back(name + (finished ? " stop" : " stop interrupted"));
        });
    }
    // The x the layer shows right now, as opposed to the model centre.
    double shownX(const Ref<View>& v) { return v->layer().presentation().position.x; }

    std::vector<std::string> calls;
};

TEST_F(AnimatorTest, ModelChangesAtOncePresentationFollowsTheClock) {
    Ref<View> view = View::create(Rect(0, 0, 10, 10)); // centre (5, 5)
    beginBlock("move", 1.0);
    view->setCenter({105, 5});
    view->setAlpha(0.5);
    Animator::shared().commit();
    EXPECT_EQ(view->center().x, 105) << "the model holds the new value at once";
    EXPECT_TRUE(calls.empty()) << "no call comes from inside commit";
    EXPECT_TRUE(Animator::shared().isTicking());
    advance(0.25);
    // A quarter through, x is 5 + 100 x 0.25 = 30. Opacity goes from 1 to 0.5, so it reads 1 - 0.5
    // x 0.25 = 0.875.
    EXPECT_NEAR(shownX(view), 30, 1e-6);
    EXPECT_NEAR(view->layer().presentation().opacity, 0.875, 1e-6);
    advance(0.5);
    // At 0.75 s the shown x is 5 + 75 = 80.
    EXPECT_NEAR(shownX(view), 80, 1e-6);
    advance(0.3);
    // At 1.05 s the animation has ended and the model value 105 shows exactly.
    EXPECT_EQ(shownX(view), 105);
    advance(0.1);
    EXPECT_EQ(calls, (std::vector<std::string>{"move start", "move stop"}));
    EXPECT_FALSE(Animator::shared().isTicking()) << "the timer runs only while something animates";
}

TEST_F(AnimatorTest, CurvesShapeTheProgress) {
    struct Case {
        // Each case gives a curve, a progress fraction and the open range the curved value must
        // fall in; ease-in-out must also map 0 and 1 exactly to themselves.
        AnimationCurve curve;
        double at, below, above;
    } cases[] = {
        {AnimationCurve::Linear, 0.25, 0.2499, 0.2501},
        {AnimationCurve::EaseIn, 0.25, 0.05, 0.15},       // slow start
        {AnimationCurve::EaseOut, 0.25, 0.35, 0.5},       // fast start
        {AnimationCurve::EaseInOut, 0.5, 0.4999, 0.5001}, // symmetric
        {AnimationCurve::EaseInOut, 0.25, 0.1, 0.2},
    };
    for (const Case& c : cases) {
        double p = applyCurve(c.curve, c.at);
        EXPECT_GT(p, c.below) << static_cast<int>(c.curve) << " at " << c.at;
        EXPECT_LT(p, c.above) << static_cast<int>(c.curve) << " at " << c.at;
    }
    EXPECT_EQ(applyCurve(AnimationCurve::EaseInOut, 0), 0);
    EXPECT_EQ(applyCurve(AnimationCurve::EaseInOut, 1), 1);
}

TEST_F(AnimatorTest, ReplacingAnAnimationInterruptsItsBlockOnce) {
    Ref<View> view = View::create(Rect(0, 0, 10, 10));
    Ref<View> other = View::create(Rect(0, 0, 10, 10));
    beginBlock("first", 1.0);
    view->setCenter({105, 5});
    other->setAlpha(0);
    Animator::shared().commit();
    // The first block moves the view and fades other; at 0.5 s the view's x is 55.
    advance(0.5); // halfway: x shows 55
    beginBlock("second", 1.0);
    view->setCenter({5, 5});
    // This replaces only the view's centre animation. It runs from the shown 55 to 5 over 1 s, so
    // half-way through it reads 55 - 50 x 0.5 = 30.
    Animator::shared().commit();
    // The new animation starts from what was on screen.
    advance(0.5);
    EXPECT_NEAR(shownX(view), 30, 1e-6);
    // The first block still runs its other animation, and stops once, interrupted, at its end.
    EXPECT_EQ(calls, (std::vector<std::string>{"first start", "first stop interrupted", "second start"}));
    // The second block began at 0.5 s and ends at 1.5 s, so by 1.6 s it has stopped normally.
    advance(0.6);
    EXPECT_EQ(calls.back(), "second stop");
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "first stop interrupted"), 1);

    // A plain change outside a block stops the running animation at once.
    calls.clear();
    beginBlock("third", 1.0);
    view->setCenter({200, 5});
    Animator::shared().commit();
    // At 0.1 s into the block, the plain change below makes the shown x jump straight to 50.
    advance(0.1);
    view->setCenter({50, 5});
    EXPECT_EQ(shownX(view), 50);
    advance(0.02);
    // The interrupted stop is checked after a short advance rather than at once.
    EXPECT_EQ(calls, (std::vector<std::string>{"third start", "third stop interrupted"}));

    // Removing a layer's animations interrupts too.
    calls.clear();
    beginBlock("fourth", 1.0);
    view->setAlpha(0.2);
    Animator::shared().commit();
    view->layer().removeAllAnimations();
    advance(0.02);
    EXPECT_EQ(calls, (std::vector<std::string>{"fourth start", "fourth stop interrupted"}));
}

TEST_F(AnimatorTest, AutoreverseAndRepeatPlayTheirCyclesThenShowTheModel) {
    Ref<View> view = View::create(Rect(0, 0, 10, 10));
    beginBlock("bounce", 1.0);
    Animator::shared().setRepeatAutoreverses(true);
    // With a repeat count of 2 and autoreverse on, each cycle runs out in 1 s and back in 1 s, so
    // the whole run lasts 4 s.
    Animator::shared().setRepeatCount(2);
    view->setCenter({105, 5});
    Animator::shared().commit();
    struct Sample {
        double at;
        double x;
    } samples[] = {{0.5, 55}, {1.0, 105}, {1.5, 55}, {2.25, 30}, {3.75, 30}};
    double now = 0;
    for (const Sample& s : samples) {
        advance(s.at - now);
        now = s.at;
        EXPECT_NEAR(shownX(view), s.x, 1e-6) << "at " << s.at;
    }
    EXPECT_EQ(calls, std::vector<std::string>{"bounce start"});
    advance(0.3);
    // At 4.05 s the run is over, and the model's 105 shows rather than the reversed start of 5.
    EXPECT_EQ(shownX(view), 105) << "after the last cycle the model value shows";
    EXPECT_EQ(calls, (std::vector<std::string>{"bounce start", "bounce stop"}));

    // A plain repeat of 1.5 cycles ends at the 1.5 s mark.
    calls.clear();
    // A plain change outside a block, so the next animation starts from x 5.
    view->setCenter({5, 5});
    beginBlock("repeat", 1.0);
    Animator::shared().setRepeatCount(1.5);
    view->setCenter({105, 5});
    Animator::shared().commit();
    // 1.25 s is a quarter into the second cycle: 5 + 25 = 30.
    advance(1.25);
    EXPECT_NEAR(shownX(view), 30, 1e-6);
    advance(0.2);
    // At 1.45 s the half cycle has not yet ended; by 1.55 s it has.
    EXPECT_EQ(calls.size(), 1u);
    advance(0.1);
    EXPECT_EQ(calls.back(), "repeat stop");
}

TEST_F(AnimatorTest, DelayPostponesTheStartAndEmptyBlocksStillCallBoth) {
    Ref<View> view = View::create(Rect(0, 0, 10, 10));
    beginBlock("late", 0.5);
    // The delay is 1.0 s and the duration 0.5 s. At 1.25 s the move is half done, 5 + 50 = 55, and
    // start is called only once the delay has passed.
    Animator::shared().setDelay(1.0);
    view->setCenter({105, 5});
    Animator::shared().commit();
    advance(0.5);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(shownX(view), 5) << "the start value shows during the delay";
    advance(0.75);
    EXPECT_EQ(calls, std::vector<std::string>{"late start"});
    EXPECT_NEAR(shownX(view), 55, 1e-6);
    advance(0.3);
    EXPECT_EQ(calls.back(), "late stop");

    calls.clear();
    // A block with no changes still reports a start and an uninterrupted stop.
    beginBlock("empty", 0.3);
    Animator::shared().commit();
    advance(0.02);
    EXPECT_EQ(calls, (std::vector<std::string>{"empty start", "empty stop"}));
}

TEST_F(AnimatorTest, NestedBlocksKeepTheirOwnSettingsAndCalls) {
    Ref<View> a = View::create(Rect(0, 0, 10, 10));
    Ref<View> b = View::create(Rect(0, 0, 10, 10));
    beginBlock("outer", 1.0);
    a->setCenter({105, 5});
    beginBlock("inner", 0.5);
    b->setCenter({105, 5});
    // The first commit closes inner and the second closes outer; inner's start is logged before
    // outer's.
    Animator::shared().commit();
    Animator::shared().commit();
    advance(0.25);
    // a follows the outer 1 s block, giving 30 at 0.25 s. b follows the inner 0.5 s block and is
    // half done at 55.
    EXPECT_NEAR(shownX(a), 30, 1e-6);
    EXPECT_NEAR(shownX(b), 55, 1e-6);
    advance(0.3);
    // At 0.55 s only the 0.5 s inner block has stopped; the outer block stops by 1.05 s.
    EXPECT_EQ(calls, (std::vector<std::string>{"inner start", "outer start", "inner stop"}));
    advance(0.5);
    EXPECT_EQ(calls.back(), "outer stop");
    // Sizes, transforms and colours animate; a rotation turns rather than shrinks.
    calls.clear();
    beginBlock("turn", 1.0);
    // Half-way to a rotation of pi/2, the shown transform is a rotation by pi/4, so a = cos(pi/4)
    // and b = sin(pi/4).
    a->setTransform(AffineTransform::rotation(M_PI / 2));
    a->setBackgroundColor(Color::create(1, 0, 0));
    Animator::shared().commit();
    advance(0.5);
    LayerState shown = a->layer().presentation();
    AffineTransform t = shown.transform.toAffine();
    EXPECT_NEAR(t.a, std::cos(M_PI / 4), 1e-6);
    EXPECT_NEAR(t.b, std::sin(M_PI / 4), 1e-6);
    ASSERT_TRUE(shown.backgroundColor);
    EXPECT_NEAR(shown.backgroundColor->alpha(), 0.5, 1e-6) << "from no colour it fades in";
    EXPECT_NEAR(shown.backgroundColor->red(), 1, 1e-6);
}

TEST_F(AnimatorTest, CallsMayStartNewBlocks) {
    Ref<View> view = View::create(Rect(0, 0, 10, 10));
    // The completion of this 0.2 s animation starts a second 0.2 s animation from inside the first
    // one's stop call.
    Animator::animate(
        {0.2},
        [&] {
            view->setCenter({105, 5});
        },
        [&](bool finished) {
            calls.push_back(finished ? "first done" : "first cut");
            Animator::animate(
                {0.2},
                [&] {
                    view->setCenter({5, 5});
                },
                [&](bool f) { calls.push_back(f ? "second done" : "second cut"); });
        });
    advance(0.25);
    advance(0.25);
    // The first ends by 0.25 s and the second, 0.2 s long, by 0.5 s, both finished.
    EXPECT_EQ(calls, (std::vector<std::string>{"first done", "second done"}));
    EXPECT_EQ(shownX(view), 5);
}

TEST_F(AnimatorTest, SettlingALayerKeepsWhatIsShownAndStopsOnlyItsAnimations) {
    Ref<View> view = View::create(Rect(0, 0, 10, 10)); // centre (5, 5)
    Ref<View> other = View::create(Rect(0, 0, 10, 10));
    beginBlock("move", 1.0);
    view->setCenter({105, 5});
    view->setAlpha(0);
    // Width goes from 10 to 30.
    view->setBounds(Rect(0, 0, 30, 10));
    other->setAlpha(0);
    Animator::shared().commit();
    advance(0.5);
    // At 0.5 s the shown values are centre x 55, alpha 0.5 and width 20. Settling copies them into
    // the model and removes only this layer's animations.
    Animator::shared().settleAnimations(view->layer());
    EXPECT_NEAR(view->center().x, 55, 1e-6) << "the model takes the value on screen";
    EXPECT_NEAR(view->alpha(), 0.5, 1e-6);
    EXPECT_NEAR(view->bounds().width(), 20, 1e-6);
    EXPECT_FALSE(view->layer().hasAnimations());
    EXPECT_TRUE(view->layer().needsLayout()) << "a new size lays the layer out again";
    advance(0.2);
    EXPECT_NEAR(shownX(view), 55, 1e-6) << "and stays there";
    // other fades from 1 to 0 over 1 s and reads 0.3 at 0.7 s.
    EXPECT_NEAR(other->layer().presentation().opacity, 0.3, 1e-6) << "other layers play on";
    EXPECT_EQ(calls, (std::vector<std::string>{"move start"}));
    // The block's stop comes as interrupted at the block's own end, not at the moment of settling.
    advance(0.4);
    EXPECT_EQ(calls, (std::vector<std::string>{"move start", "move stop interrupted"}));

    // A layer with nothing running is left alone.
    view->setCenter({7, 7});
    Animator::shared().settleAnimations(view->layer());
    EXPECT_EQ(view->center(), (Point{7, 7}));
}

} // namespace
} // namespace zy::ui
