/*
 * Drives animations on view proxies the way scripts do and checks the results on a manual clock.
 * The checks cover the timing from duration, delay and transition, the delegate's stages, targets
 * that are not views, calls made off the main thread, what autoreverse restores, one animation
 * shared by two views, how arguments yield an animation, property conversion at creation compared
 * with later, look values, transitions that swap views in a container, runs that start where the
 * view shows, and a fade that waits for its view to join a window. The fixture adds children to a
 * 320 x 480 root before opening it, records delegate stages, and reads the on-screen rectangle
 * from the presentation layer.
 */
#include "Classes/runtime/ClassKinds.h"
#include "Classes/runtime/ZyColor.h"
#include "Classes/runtime/ZyPoint.h"
#include "Classes/view/Zy2DMatrix.h"
#include "Classes/view/ZyAnimation.h"
#include "ValueBuilders.h"
#include "ViewTestSupport.h"
#include "platform/base/ClassRegistry.h"
#include "platform/base/Log.h"

#include <gtest/gtest.h>

#include <thread>

namespace zy::test {
namespace {

// Records the stages a delegate hears, and answers the transition question as told.
class StageRecorder final : public Object, public ZyAnimationDelegate {
public:
    // The recorder is its own delegate object.
    Object& animationDelegateObject() override { return *this; }
    void animationWillStart(ZyAnimation&) override { stages.push_back("willStart"); }
    void animationDidStart(ZyAnimation&) override { stages.push_back("didStart"); }
    // Logs the question and answers with allowTransition, which is true unless a test changes it.
    bool animationShouldTransition(ZyAnimation&) override {
        stages.push_back("shouldTransition");
        return allowTransition;
    }
    void animationWillComplete(ZyAnimation&) override { stages.push_back("willComplete"); }
    void animationDidComplete(ZyAnimation&) override { stages.push_back("didComplete"); }
    // Counts how often one stage was heard, for tests that run several animations at once.
    size_t count(const std::string& stage) const { return std::count(stages.begin(), stages.end(), stage); }

    std::vector<std::string> stages;
    bool allowTransition = true;
};

using Entries = std::vector<std::pair<std::string, Value>>;

// Views under a 320 x 480 root opened in a window, animated as scripts animate them, on the
// manual clock.
class Animation : public ViewTest {
protected:
    // The root is closed only if a test opened it.
    void TearDown() override {
        if (m_window) {
            m_root->windowWillClose();
            m_root->windowDidClose();
        }
        ViewTest::TearDown();
    }
    // Children are added before the window opens, so the opening lays them out.
    Ref<ZyUIViewProxy> child(Entries properties) {
        Ref<ZyUIViewProxy> made = view(std::move(properties));
        m_root->add(Value(made));
        return made;
    }
    void open() { m_window = openInWindow(m_root.get(), Rect(0, 0, 320, 480)); }

    Ref<ZyAnimation> animation(const Value& properties) {
        // Made without a callback, so the recorder's stages are the only signal of progress.
        Ref<ZyAnimation> made = ZyAnimation::create(properties, nullptr);
        made->setDelegate(m_stages.ptr());
        return made;
    }
    // What a script's view.animate(animation) does.
    static void run(ZyViewProxy& proxy, ZyAnimation& animation) {
        // The animation is wrapped in an array, as a script's arguments arrive.
        proxy.animate(Value(Array::create({Value(RefPtr<Object>(&animation))})));
    }
    static Rect shown(ZyViewProxy& proxy) { return placed(proxy.view().layer().presentation()); }
    // The rectangle of the bounds around the position, untouched by the transform.
    static Rect placed(const ui::LayerState& state) {
        // For example, position (60, 40), size 100 x 50 and anchor (0.5, 0.5) give (10, 15, 100,
        // 50), which matches the frame of a view with no transform.
        Size size = state.bounds.size;
        return Rect(state.position.x - size.width * state.anchorPoint.x,
                    state.position.y - size.height * state.anchorPoint.y, size.width, size.height);
    }
    // Until every running block has stopped.
    void finish() {
        // Advances at most 50 steps of 0.1 s, which is 5 s, and stops as soon as no run is left.
        for (int i = 0; i < 50 && ui::Animator::shared().isAnimating(); ++i)
            advance(0.1);
    }

    Ref<ZyUIViewProxy> m_root = view();
    RefPtr<ui::Window> m_window;
    // Shared by every animation made through animation(), so a test clears it before each case it
    // checks.
    Ref<StageRecorder> m_stages = adoptRef(new StageRecorder);
};

TEST_F(Animation, DurationDelayAndTransitionTimeTheRun) {
    struct Case {
        const char* name;
        Value properties;
        double start;    // seconds before the view begins to move
        double duration; // seconds of the move
    };
    const Case cases[] = {
        {"left 50 over 500 ms", dict({{"left", Value(50)}, {"duration", Value(500)}}), 0, 0.5},
        {"no duration: 0.2 s", dict({{"left", Value(50)}}), 0, 0.2},
        {"a transition: 1.0 s", dict({{"left", Value(50)}, {"transition", Value(1)}}), 0, 1.0},
        {"delay 300 ms", dict({{"left", Value(50)}, {"duration", Value(500)}, {"delay", Value(300)}}), 0.3,
         0.5},
    };
    std::vector<Ref<ZyUIViewProxy>> views;
    for (size_t i = 0; i < std::size(cases); ++i)
        views.push_back(child(
            {{"left", Value(0)}, {"top", Value(60 * i)}, {"width", Value(100)}, {"height", Value(50)}}));
    open();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // Each case animates its own child, so earlier runs cannot affect later ones.
        ZyUIViewProxy& v = views[i].get();
        m_stages->stages.clear();
        Ref<ZyAnimation> a = animation(c.properties);
        run(v, a.get());
        drain();
        // The model frame takes the end value as soon as the queued run is drained, while the
        // presentation layer still shows the move.
        EXPECT_EQ(v.view().frame().x(), 50) << c.name << ": the model takes the value at once";
        EXPECT_EQ(v.view().frame().width(), 100) << c.name;
        if (c.start > 0) {
            advance(c.start / 2);
            EXPECT_EQ(shown(v).x(), 0) << c.name << ": waits for its delay";
        }
        // This step finishes any delay and adds half the move. For the delayed case, 0.15 + 0.15 +
        // 0.25 puts the clock 0.25 s into the 0.5 s move.
        advance(c.start - c.start / 2 + c.duration / 2);
        EXPECT_NEAR(shown(v).x(), 25, 0.5) << c.name << ": halfway";
        // This stops 0.03 s short of the end, and the next 0.05 s passes it by 0.02 s, so the end
        // is checked on both sides of its due time.
        advance(c.duration / 2 - 0.03);
        EXPECT_EQ(m_stages->count("didComplete"), 0u) << c.name << ": still running";
        advance(0.05);
        EXPECT_EQ(shown(v).x(), 50) << c.name;
        EXPECT_EQ(m_stages->count("didComplete"), 1u) << c.name << ": ended on time";
        EXPECT_FALSE(v.view().animating()) << c.name << ": the view heard of the end";
    }
}

TEST_F(Animation, EachRunTellsEveryStageOnceInOrderAndLetsGo) {
    Ref<ZyUIViewProxy> v = child({{"width", Value(100)}, {"height", Value(50)}});
    open();
    Ref<ZyAnimation> a = animation(dict({{"opacity", Value(0.5)}}));
    const std::vector<std::string> once{"willStart", "didStart", "willComplete", "didComplete"};
    for (int round = 0; round < 2; ++round) {
        m_stages->stages.clear();
        run(v.get(), a.get());
        drain();
        // Only willStart is heard inside the drain; didStart and the later stages come as the
        // clock advances.
        EXPECT_EQ(m_stages->stages, std::vector<std::string>{"willStart"})
            << "the start call comes from the run loop";
        EXPECT_EQ(a->animatedView().objectAs<ZyUIView>(), &v->view());
        // While its run is going, the animation names the view as its target and counts one run.
        EXPECT_EQ(a->runningCount(), 1);
        finish();
        EXPECT_EQ(m_stages->stages, once) << "round " << round;
        EXPECT_TRUE(a->animatedView().isNil());
        EXPECT_EQ(a->runningCount(), 0);
    }
    // The same animation ran twice, and no finished run still holds it.
    EXPECT_EQ(a->refCount(), 2) << "the test's and the view's (its last animation); no run holds it";
}

TEST_F(Animation, ATargetThatIsNoViewStillCompletesAndABadArrayRunsNothing) {
    open();
    // A nil, a number and a string are not views, yet each still goes through all four stages and
    // leaves no run behind.
    for (const Value& target : {Value(), Value(5), Value("view")}) {
        m_stages->stages.clear();
        Ref<ZyAnimation> a = animation(dict({{"left", Value(10)}}));
        a->animate(target);
        finish();
        EXPECT_EQ(m_stages->stages,
                  (std::vector<std::string>{"willStart", "didStart", "willComplete", "didComplete"}))
            << target.description();
        EXPECT_EQ(a->runningCount(), 0);
    }
    LogCapture log;
    m_stages->stages.clear();
    Ref<ZyAnimation> a = animation(dict({{"left", Value(10)}}));
    // An array whose first item is not a view proxy starts no run at all; it only logs the type
    // error.
    a->animate(Value(Array::create({Value(3)})));
    finish();
    EXPECT_TRUE(m_stages->stages.empty());
    EXPECT_TRUE(log.contains("[ERROR] Invalid type passed to function. expected: ZyViewProxy, was: "))
        << log.text();
}

TEST_F(Animation, AnimateOffTheMainThreadReturnsAtOnceAndRunsThere) {
    Ref<ZyUIViewProxy> v = child({{"width", Value(100)}, {"height", Value(50)}});
    open();
    Ref<ZyAnimation> direct = animation(dict({{"left", Value(20)}}));
    Ref<ZyAnimation> viaView = animation(dict({{"top", Value(30)}}));
    std::thread script([&] {
        // Both the direct call and the call through the view return on the script thread before
        // anything runs.
        direct->animate(Value(v));
        run(v.get(), viaView.get());
    });
    script.join();
    EXPECT_TRUE(m_stages->stages.empty()) << "nothing ran on the calling thread";
    drain();
    EXPECT_EQ(m_stages->count("willStart"), 2u);
    // Both queued runs apply their model values once the main thread drains them: left 20 and top
    // 30.
    EXPECT_EQ(v->view().frame().origin, (Point{20, 30}));
    finish();
    EXPECT_EQ(m_stages->count("didComplete"), 2u);
}

TEST_F(Animation, AutoreversePutsBackOnlyWhatTheRunReplaced) {
    Ref<Zy2DMatrix> turned = Zy2DMatrix::create(Matrix2D().rotated(30));
    struct Case {
        const char* name;
        Entries view;
        Value animation;
        // midway is the shown rectangle at the far end of the forward half, and end is the model
        // rectangle after the run. An empty rectangle skips that check.
        Rect midway; // at the far end of the forward half
        Rect end;
        bool turnedBefore;
        AffineTransform transformAfter;
        double alphaAfter;
    };
    AffineTransform identity;
    const Case cases[] = {
        {"top 20 -> 100 -> 20",
         {{"top", Value(20)}, {"left", Value(0)}, {"width", Value(100)}, {"height", Value(50)}},
         dict({{"top", Value(100)}, {"autoreverse", Value(true)}}),
         {0, 100, 100, 50},
         {0, 20, 100, 50},
         false,
         identity,
         1},
        {"an undefined top keeps the animated one",
         {{"left", Value(0)}, {"width", Value(100)}, {"height", Value(50)}},
         dict({{"top", Value(100)}, {"autoreverse", Value(true)}}),
         {0, 100, 100, 50},
         {0, 100, 100, 50},
         false,
         identity,
         1},
        {"the centre comes back",
         {{"center", dict({{"x", Value(50)}, {"y", Value(60)}})},
          {"width", Value(20)},
          {"height", Value(20)}},
         dict({{"center", dict({{"x", Value(110)}, {"y", Value(220)}})}, {"autoreverse", Value(true)}}),
         {100, 210, 20, 20},
         {40, 50, 20, 20},
         false,
         identity,
         1},
        {"a fade keeps the view's rotation",
         {{"left", Value(0)}, {"top", Value(0)}, {"width", Value(100)}, {"height", Value(50)}},
         dict({{"opacity", Value(0)}, {"autoreverse", Value(true)}}),
         {},
         {},
         true,
         Matrix2D().rotated(30).affine(),
         0},
        {"a turn with autoreverse ends at identity",
         {{"left", Value(0)}, {"top", Value(0)}, {"width", Value(100)}, {"height", Value(50)}},
         dict({{"transform", Value(Zy2DMatrix::create(Matrix2D().rotated(90)))},
               {"autoreverse", Value(true)}}),
         {},
         {},
         false,
         identity,
         1},
        {"no autoreverse: left stays 100, the rotation untouched",
         {{"left", Value(0)}, {"top", Value(0)}, {"width", Value(100)}, {"height", Value(50)}},
         dict({{"left", Value(100)}, {"autoreverse", Value(false)}}),
         {100, 0, 100, 50},
         {100, 0, 100, 50},
         true,
         Matrix2D().rotated(30).affine(),
         1},
    };
    std::vector<Ref<ZyUIViewProxy>> views;
    for (const Case& c : cases)
        views.push_back(child(c.view));
    open();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        ZyUIViewProxy& v = views[i].get();
        // The 30-degree rotation is set before the run, so the cases can show whether autoreverse
        // leaves it alone.
        if (c.turnedBefore) v.setValueForKey(Value(turned), "transform");
        Ref<ZyAnimation> a = animation(c.animation);
        // Every case runs for 500 ms, so the 0.5 s step below reaches the far end of the forward
        // half.
        a->replaceValue(Value(500), "duration", false);
        run(v, a.get());
        drain();
        advance(0.5);
        if (!c.midway.isEmpty()) {
            EXPECT_EQ(shown(v), c.midway) << c.name;
        }
        finish();
        if (!c.end.isEmpty()) {
            // Autoreverse puts back only the properties the view had defined. With no top of its
            // own, the view keeps the animated top of 100, while a defined top of 20 returns.
            EXPECT_EQ(placed(v.view().layer().model()), c.end) << c.name;
        }
        AffineTransform after = v.view().transform();
        // Only the linear part a, b, c, d is compared, within 1e-5, because the rotated matrices
        // are built with floating point.
        for (double got : {after.a - c.transformAfter.a, after.b - c.transformAfter.b,
                           after.c - c.transformAfter.c, after.d - c.transformAfter.d})
            EXPECT_NEAR(got, 0, 1e-5) << c.name;
        // Opacity is not put back: the fade case ends at alpha 0 even with autoreverse.
        EXPECT_EQ(v.view().alpha(), c.alphaAfter) << c.name << ": opacity keeps the run's value";
        if (c.turnedBefore) {
            // The view still holds the very matrix object it was given, not a copy rebuilt after
            // the run.
            EXPECT_TRUE(v.view().transformMatrix().same(Value(turned))) << c.name;
        }
    }
}

TEST_F(Animation, OneAnimationOnTwoViewsPutsBothBack) {
    Ref<ZyUIViewProxy> first =
        child({{"left", Value(10)}, {"top", Value(0)}, {"width", Value(50)}, {"height", Value(50)}});
    Ref<ZyUIViewProxy> second =
        child({{"left", Value(30)}, {"top", Value(100)}, {"width", Value(50)}, {"height", Value(50)}});
    open();
    Ref<ZyAnimation> a =
        animation(dict({{"left", Value(200)}, {"autoreverse", Value(true)}, {"duration", Value(400)}}));
    run(first.get(), a.get());
    drain();
    // The second view starts 0.2 s into the first run, so the two runs of one animation overlap.
    advance(0.2);
    run(second.get(), a.get());
    drain();
    EXPECT_EQ(a->runningCount(), 2);
    EXPECT_EQ(a->animatedView().objectAs<ZyUIView>(), &second->view()) << "the newest run's target";
    finish();
    // Each view returns to its own starting left (10 and 30), both in its frame and in its layout
    // properties, even though they share one animation.
    EXPECT_EQ(first->view().frame().x(), 10);
    EXPECT_EQ(second->view().frame().x(), 30);
    EXPECT_EQ(first->layoutProperties().left, ZyDimension::pixels(10));
    EXPECT_EQ(second->layoutProperties().left, ZyDimension::pixels(30));
    EXPECT_EQ(m_stages->count("didComplete"), 2u);
    EXPECT_EQ(a->runningCount(), 0);
    EXPECT_FALSE(first->view().animating());
    EXPECT_FALSE(second->view().animating());
}

TEST_F(Animation, ArgumentsGiveTheirAnimation) {
    Ref<ZyAnimation> made = ZyAnimation::create(dict({{"left", Value(5)}}), nullptr);
    LogCapture log;
    struct Case {
        const char* name;
        Value args;
        bool create;
        // A new animation is shown as "duration/transition", with "-" for a field it does not
        // have.
        const char* expect; // "same", "nil", or the duration/transition of a new one
    };
    const Case cases[] = {
        {"an animation", Value(made), false, "same"},
        {"an array led by an animation", Value(Array::create({Value(made), Value(4)})), false, "same"},
        {"animated: defaults",
         dict({{"animated", Value(true)}, {"duration", Value(5)}, {"transition", Value(2)}}), false,
         "1000/0"},
        {"animated: duration and style",
         dict({{"animated", Value(true)}, {"animationDuration", Value(300)}, {"animationStyle", Value(4)}}),
         false, "300/4"},
        {"not animated: the dictionary's own", dict({{"duration", Value(5)}}), false, "5/-"},
        {"a number without create", Value(3), false, "nil"},
        {"a number with create", Value(3), true, "-/-"},
        {"a bad callback is dropped", Value(Array::create({dict({{"duration", Value(7)}}), Value(4)})), false,
         "7/-"},
    };
    for (const Case& c : cases) {
        // Only numbers depend on the create flag: without it a number gives nothing, and with it a
        // number gives an empty animation.
        RefPtr<ZyAnimation> got = ZyAnimation::animationFromArg(c.args, nullptr, c.create);
        std::string what = "nil";
        if (got.get() == made.ptr()) {
            what = "same";
        } else if (got) {
            auto text = [](const Value& v) { return v.isNil() ? std::string("-") : v.description(); };
            what = text(got->field("duration")) + "/" + text(got->field("transition"));
        }
        EXPECT_EQ(what, c.expect) << c.name;
    }
    // Exactly one error is logged over all cases, from the dictionary whose second item is not a
    // callback. The array led by an animation logs nothing.
    EXPECT_EQ(log.count("[ERROR] Invalid type passed to function. expected: QuorlCallback, was: "), 1u)
        << log.text();
}

TEST_F(Animation, CreationConvertsItsKeysWhileLaterPropertiesKeepTheirMeaning) {
    Ref<ZyAnimation> a = ZyAnimation::create(dict({{"left", Value("50%")},
                                                   {"width", Value("auto")},
                                                   {"curve", Value("2")},
                                                   {"visible", Value(0)},
                                                   {"center", dict({{"x", Value(10)}, {"y", Value(20)}})},
                                                   {"backgroundColor", Value("nosuchcolour")},
                                                   {"color", Value("red")},
                                                   {"opacity", Value::null()},
                                                   {"view", Value("kept")}}),
                                             nullptr);
    // At creation, "50%" is stored as the number 50 and "auto" as 0. The string "2" for curve
    // reads back as 2, a visible of 0 becomes a boolean, and the centre dictionary becomes a
    // point.
    EXPECT_EQ(a->field("left").description(), "50");
    EXPECT_EQ(a->field("width").description(), "0");
    EXPECT_EQ(a->field("curve").description(), "2");
    EXPECT_TRUE(a->field("visible").isBoolean());
    EXPECT_EQ(a->field("center").objectAs<ZyPoint>()->point(), (Point{10, 20}));
    // A colour name that is known becomes a colour object, and a null opacity is not stored.
    EXPECT_TRUE(a->field("backgroundColor").isNil()) << "text that names no colour leaves it unset";
    EXPECT_TRUE(a->field("color").objectAs<ZyColor>());
    EXPECT_TRUE(a->field("opacity").isNil());
    EXPECT_EQ(a->field("view").stringOr(), "kept");
    EXPECT_EQ(a->description().rfind("[object ZyAnimation<", 0), 0u);

    // As a script writes them: stored as given; only the centre converts.
    a->setValueForKey(Value("25%"), "top");
    EXPECT_EQ(a->field("top").stringOr(), "25%");
    Value centre = a->field("center");
    // Setting the same centre object again keeps that object.
    a->setValueForKey(centre, "center");
    EXPECT_TRUE(a->field("center").same(centre)) << "the same centre again changes nothing";
    a->setValueForKey(dict({{"x", Value(1)}, {"y", Value(2)}}), "center");
    EXPECT_EQ(a->field("center").objectAs<ZyPoint>()->point(), (Point{1, 2}));
    // Setting nil clears the key.
    a->setValueForKey(Value(), "top");
    EXPECT_TRUE(a->field("top").isNil());

    // Made by name, as a module's factory makes proxies: the same creation rules.
    RefPtr<ZyAnimation> byName = ClassRegistry::shared().make<ZyAnimation>("ZyAnimation", KindProxy);
    ASSERT_TRUE(byName);
    // The dictionary arrives wrapped in an array, as page-context arguments do, and gets the same
    // conversions as create().
    byName->initWithPageContext(
        nullptr, Value(Array::create({dict({{"left", Value("50%")}, {"visible", Value(1)}})})));
    EXPECT_EQ(byName->field("left").description(), "50");
    EXPECT_TRUE(byName->field("visible").isBoolean());
}

TEST_F(Animation, HalfAtCreationIsFiftyPixelsButAsAPropertyHalfTheParent) {
    Ref<ZyUIViewProxy> atCreation =
        child({{"left", Value(0)}, {"top", Value(0)}, {"width", Value(10)}, {"height", Value(10)}});
    Ref<ZyUIViewProxy> later =
        child({{"left", Value(0)}, {"top", Value(20)}, {"width", Value(10)}, {"height", Value(10)}});
    open();
    Ref<ZyAnimation> created = animation(dict({{"left", Value("50%")}}));
    Ref<ZyAnimation> set = animation(Value());
    set->setValueForKey(Value("50%"), "left");
    run(atCreation.get(), created.get());
    run(later.get(), set.get());
    finish();
    // Converted at creation, "50%" is a plain 50 pixels.
    EXPECT_EQ(atCreation->view().frame().x(), 50);
    // Set later, "50%" keeps its meaning of half the parent: half of the 320-wide root is 160.
    EXPECT_EQ(later->view().frame().x(), 160);
}

TEST_F(Animation, LookValuesReachTheView) {
    struct Case {
        const char* name;
        Value animation;
        std::function<bool(ZyUIView&)> check;
    };
    auto red = [](ZyUIView& v) {
        Color* c = v.backgroundColor();
        return c && c->red() == 1 && c->green() == 0;
    };
    const Case cases[] = {
        {"hidden", dict({{"visible", Value(false)}}), [](ZyUIView& v) { return v.isHidden(); }},
        {"shown", dict({{"visible", Value(true)}}), [](ZyUIView& v) { return !v.isHidden(); }},
        {"no such colour leaves the background", dict({{"backgroundColor", Value("nosuchcolour")}}), red},
        {"a named colour", dict({{"backgroundColor", Value("blue")}}),
         [](ZyUIView& v) { return v.backgroundColor() && v.backgroundColor()->blue() == 1; }},
        {"opacity", dict({{"opacity", Value(0.25)}}), [](ZyUIView& v) { return v.alpha() == 0.25; }},
        {"opaque", dict({{"opaque", Value(true)}}), [](ZyUIView& v) { return v.isOpaque(); }},
    };
    std::vector<Ref<ZyUIViewProxy>> views;
    for (size_t i = 0; i < std::size(cases); ++i)
        views.push_back(
            child({{"width", Value(10)}, {"height", Value(10)}, {"backgroundColor", Value("red")}}));
    // The second view starts hidden, so the visible-true case has something to change.
    views[1]->setValueForKey(Value(false), "visible");
    open();
    for (size_t i = 0; i < std::size(cases); ++i) {
        Ref<ZyAnimation> a = animation(cases[i].animation);
        run(views[i].get(), a.get());
    }
    finish();
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_TRUE(cases[i].check(views[i]->view())) << cases[i].name;

    Ref<ZyUIViewProxy> stacked = views[0];
    Ref<ZyAnimation> raise = animation(dict({{"zIndex", Value(7)}}));
    run(stacked.get(), raise.get());
    finish();
    // zIndex reaches the proxy, not only the view.
    EXPECT_EQ(stacked->zIndex(), 7);
}

TEST_F(Animation, ATransitionSwapsTheViewIntoItsContainerUnlessTheDelegateSaysNo) {
    Ref<ZyUIViewProxy> container =
        child({{"left", Value(10)}, {"top", Value(20)}, {"width", Value(200)}, {"height", Value(100)}});
    Ref<ZyUIViewProxy> shownFirst = view({{"width", Value(50)}, {"height", Value(50)}});
    container->add(Value(shownFirst));
    open();
    ASSERT_EQ(container->view().subviews().size(), 1u);

    for (bool allow : {false, true}) {
        m_stages->stages.clear();
        m_stages->allowTransition = allow;
        Ref<ZyUIViewProxy> incoming = view();
        // The view key names the incoming view, and the transition asks the delegate before any
        // swap.
        Ref<ZyAnimation> a = animation(dict({{"transition", Value(3)}, {"view", Value(incoming)}}));
        run(container.get(), a.get());
        drain();
        EXPECT_EQ(m_stages->stages, (std::vector<std::string>{"willStart", "shouldTransition"}));
        const auto& subviews = container->view().subviews();
        if (allow) {
            ASSERT_EQ(subviews.size(), 1u);
            EXPECT_EQ(subviews[0].ptr(), &incoming->view()) << "the other views leave";
            // The incoming view is laid out to fill the container, at (0, 0) and 200 x 100.
            EXPECT_EQ(incoming->view().frame(), Rect(0, 0, 200, 100)) << "laid out in the container";
            EXPECT_TRUE(container->view().layer().transition());
        } else {
            // The refused swap leaves shownFirst in place. That is why shownFirst is still in the
            // container on the allowed pass, and it is the view removed there.
            ASSERT_EQ(subviews.size(), 1u);
            EXPECT_EQ(subviews[0].ptr(), &shownFirst->view());
        }
        advance(0.5);
        // Without the swap the block has nothing to animate and ends at once.
        EXPECT_EQ(m_stages->count("didComplete"), allow ? 0u : 1u) << "a transition takes 1.0 s";
        finish();
        EXPECT_EQ(m_stages->count("didComplete"), 1u);
    }

    // The container's own transition leaves it where it is, in its parent's space.
    m_stages->stages.clear();
    // Without a view key the delegate is not asked, and the container keeps its frame (10, 20,
    // 200, 100) in the root.
    Ref<ZyAnimation> own = animation(dict({{"transition", Value(1)}}));
    run(container.get(), own.get());
    finish();
    EXPECT_EQ(container->view().frame(), Rect(10, 20, 200, 100));
    EXPECT_EQ(m_stages->count("shouldTransition"), 0u);
    EXPECT_EQ(m_stages->count("didComplete"), 1u);
}

TEST_F(Animation, ARunStartsWhereTheViewShows) {
    Ref<ZyUIViewProxy> v =
        child({{"left", Value(0)}, {"top", Value(0)}, {"width", Value(10)}, {"height", Value(10)}});
    open();
    Ref<ZyAnimation> slide =
        animation(dict({{"left", Value(100)}, {"duration", Value(1000)}, {"curve", Value(3)}}));
    // A slide of 0 to 100 over 1000 ms; with this curve, the check at 0.5 s expects 50.
    run(v.get(), slide.get());
    drain();
    advance(0.5);
    EXPECT_NEAR(shown(v.get()).x(), 50, 1e-6);
    Ref<ZyAnimation> fade = animation(dict({{"opacity", Value(0.5)}}));
    run(v.get(), fade.get());
    drain();
    // Starting the fade stops the slide where it was shown, so the model left becomes 50 and not
    // 100.
    EXPECT_NEAR(v->view().frame().x(), 50, 1e-6) << "the slide stops where it was shown";
    finish();
    EXPECT_NEAR(shown(v.get()).x(), 50, 1e-6);
    // Both the interrupted slide and the fade report completion.
    EXPECT_EQ(m_stages->count("didComplete"), 2u) << "the stopped run still completes";
}

TEST_F(Animation, APanelGivenItsFadeBeforeItJoinsTheWindowFadesInOnceItDoes) {
    open();
    Ref<ZyUIViewProxy> panel = view({{"width", Value(100)}, {"height", Value(50)}, {"opacity", Value(0)}});
    Ref<ZyAnimation> fadeIn = animation(dict({{"opacity", Value(1)}, {"duration", Value(700)}}));
    // The panel belongs to no window yet, so its run waits instead of starting.
    run(panel.get(), fadeIn.get());
    advance(0.1);
    EXPECT_TRUE(m_stages->stages.empty()) << "not started while the panel is in no window";
    m_root->add(Value(panel));
    // After the panel joins the root, 0.01 s is enough for the run to start.
    advance(0.01); // the next retry
    EXPECT_EQ(m_stages->count("willStart"), 1u);
    advance(0.35);
    // 0.35 s of a 0.7 s fade from 0 to 1 puts the shown opacity near 0.5.
    EXPECT_NEAR(panel->view().layer().presentation().opacity, 0.5, 0.01);
    finish();
    EXPECT_EQ(panel->view().alpha(), 1);
    EXPECT_EQ(m_stages->count("didComplete"), 1u);
}

} // namespace
} // namespace zy::test
