/*
 * Runs scripts on a real bridge to check the script side of animations. The checks cover how
 * createAnimation reads its arguments, which events a callback and listeners receive on each run,
 * that no callback reaches a context that has shut down, and that animatedCenter reads the
 * on-screen rather than the model position. Each script boots with a holder view as
 * Zy.UI.currentWindow; tests open it in a window when animations must run, and tear-down closes it
 * and waits for layout and animation to go idle.
 */
#include "Classes/view/ZyAnimation.h"
#include "Classes/view/ZyUIViewProxy.h"
#include "ViewTestSupport.h"
#include "tests/unit/runtime/ZyTestSupport.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace zy::test {
namespace {

// A delegate that only counts completions, so a test can wait for a run to end without any script
// callback; animationDelegateObject hands back the recorder itself.
class DoneRecorder final : public Object, public ZyAnimationDelegate {
public:
    Object& animationDelegateObject() override { return *this; }
    void animationDidComplete(ZyAnimation&) override { ++completed; }
    int completed = 0;
};

// Scripts on a real bridge make animations with Zy.UI.createAnimation and run them on views
// they hand to a holder view (preloaded as Zy.UI.currentWindow), which the test opens.
class AnimationScripts : public ScriptedBridgeTest {
protected:
    // The bridge is torn down first, then the holder is closed and destroyed. The main loop turns
    // for up to 5 s so that no layout timer or running animation outlives the test.
    void TearDown() override {
        ScriptedBridgeTest::TearDown();
        m_holder->windowWillClose();
        m_holder->windowDidClose();
        m_holder->destroy();
        RunLoop::main().runUntil(
            [] { return !ZyLayoutQueue::timerRunning() && !ui::Animator::shared().isAnimating(); },
            std::chrono::seconds(5));
    }

    Ref<QuorlBridge> run(RefPtr<ZyHost> host, const std::string& source) {
        // The holder is passed into the script's UI namespace under the key currentWindow.
        Ref<Dictionary> ui = Dictionary::create({{"currentWindow", Value(m_holder)}});
        return boot(std::move(host), "animations.js", source, Dictionary::create({{"UI", Value(ui)}}));
    }

    // Turns the main run loop until the script's expression reads as expected.
    static bool waitFor(QuorlBridge& bridge, const std::string& expression, const std::string& expected) {
        // Returns false if the expression has not reached the expected text within 10 s.
        return RunLoop::main().runUntil([&] { return eval(bridge, expression) == expected; },
                                        std::chrono::seconds(10));
    }

    // Made when the fixture is constructed, before any script boots, so run() can hand it over.
    Ref<ZyUIViewProxy> m_holder = makeView();
};

TEST_F(AnimationScripts, CreateAnimationTakesADictionaryAndAnOptionalCallback) {
    auto host = RecordingHost::create();
    // The second argument null stands for no callback and is accepted.
    QuorlBridge& bridge = *run(host, "var a = Zy.UI.createAnimation({left: 5, center: {x: 1, y: 2}}, null);");
    struct Case {
        const char* expression;
        const char* expected;
    };
    // Scripts can read created properties back: no argument or a number gives an animation without
    // that key, and a later assignment to top is kept as the text '25%'.
    const Case cases[] = {
        {"typeof Zy.UI.createAnimation().left", "undefined"},
        {"typeof Zy.UI.createAnimation(7).duration", "undefined"},
        {"a.left", "5"},
        {"a.center.x + ',' + a.center.y", "1,2"},
        {"String(a).indexOf('[object ZyAnimation<')", "0"},
        {"a.top = '25%', a.top", "25%"},
        {"a.center = {x: 3, y: 4}, a.center.x", "3"},
        {"(function () { var c = Zy.UI.createAnimation({backgroundColor: 'Red'}).backgroundColor; "
         "return typeof c + ' ' + c; })()",
         "string Red"},
        {"(function () { try { Zy.UI.createAnimation({left: 1}, 3); return 'no error'; } catch (e) { return "
         "e.message; } })()",
         "Invalid type passed to function. expected: QuorlCallback or nil, was: "},
    };
    for (const Case& c : cases) {
        std::string got = eval(bridge, c.expression);
        // rfind(..., 0) == 0 means the result starts with the expected text, so anything after it,
        // such as the type named in the error, is allowed.
        EXPECT_EQ(got.rfind(c.expected, 0), 0u) << c.expression << " gave " << got;
    }
}

TEST_F(AnimationScripts, ACallbackHearsAnimatedAndListenersStartAndCompleteOncePerRun) {
    auto host = RecordingHost::create();
    QuorlBridge& bridge = *run(host, R"(
        var got = [];
        var a = Zy.UI.createAnimation({opacity: 0.5, duration: 20}, function (e) {
            got.push(e.type + ':' + (String(e.source) === String(a)) + ':' + Object.keys(e).sort().join('+'));
        });
        a.addEventListener('start', function () { got.push('start'); });
        a.addEventListener('complete', function () { got.push('complete'); });
        var v = Zy.UI.createView({width: 10, height: 10});
        Zy.UI.currentWindow.add(v);
    )");
    // The view needs an open window for its runs to start, so the holder is opened after the
    // script has added v.
    auto window = openInWindow(m_holder.get(), Rect(0, 0, 320, 480));
    // One run gives the start and complete listener events before the callback's animated event,
    // whose keys are only source and type, with source being the animation itself.
    const std::string oneRun = "start,complete,animated:true:source+type";
    eval(bridge, "v.animate(a)");
    EXPECT_TRUE(waitFor(bridge, "got.join(',')", oneRun)) << eval(bridge, "got.join(',')");
    eval(bridge, "v.animate(a)");
    // The second run repeats the same sequence, so listeners and the callback fire on every run
    // rather than once.
    EXPECT_TRUE(waitFor(bridge, "got.join(',')", oneRun + "," + oneRun)) << eval(bridge, "got.join(',')");

    // A dictionary and a callback given to animate make an animation of their own.
    eval(bridge, "got = []; v.animate({left: 3, duration: 10}, function (e) { got.push(e.type); })");
    EXPECT_TRUE(waitFor(bridge, "got.join(',')", "animated")) << eval(bridge, "got.join(',')");
    // The run leaves the model value in the view's layout properties as 3 pixels.
    EXPECT_EQ(m_holder->childrenSnapshot().at(0)->layoutProperties().left, ZyDimension::pixels(3));
}

TEST_F(AnimationScripts, NoCallbackOnceItsContextHasEnded) {
    auto host = RecordingHost::create();
    QuorlBridge& bridge = *run(host, R"(
        Zy.UI.currentWindow.saved = Zy.UI.createAnimation({opacity: 0.5, duration: 10}, function () {});
    )");
    auto window = openInWindow(m_holder.get(), Rect(0, 0, 320, 480));
    Ref<ZyUIViewProxy> target = makeView({{"width", Value(10)}, {"height", Value(10)}});
    m_holder->add(Value(target));
    // The target is animated only after its view exists.
    RunLoop::main().runUntil([&] { return target->viewReady(); }, std::chrono::seconds(5));
    RefPtr<ZyAnimation> saved(m_holder->valueForKey("saved").objectAs<ZyAnimation>());
    ASSERT_TRUE(saved);
    Ref<DoneRecorder> done = adoptRef(new DoneRecorder);
    saved->setDelegate(done.ptr());
    auto animatedEvents = [&] {
        size_t n = 0;
        for (const Value& event : host->events())
            n += event.isDictionary() && event.dictionary().get("type").stringOr() == "animated";
        return n;
    };

    saved->animate(Value(target));
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return done->completed == 1; }, std::chrono::seconds(5)));
    EXPECT_EQ(animatedEvents(), 1u) << "while the context lives, the callback hears the run";

    shutDown(bridge);
    // After shutdown, the run still completes for the delegate (count 2), but no animated event
    // reaches the host.
    saved->animate(Value(target));
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return done->completed == 2; }, std::chrono::seconds(5)));
    EXPECT_EQ(animatedEvents(), 1u) << "nothing is handed to a context that has ended";
    target->destroy();
}

// animatedCenter waits for the main thread, so the script is evaluated on another thread while
// this one turns the main loop.
TEST_F(AnimationScripts, AnimatedCenterIsWhereTheViewIsOnScreenWhileItsWindowIsOpen) {
    auto host = RecordingHost::create();
    QuorlBridge& bridge = *run(host, R"(
        var v = Zy.UI.createView({left: 10, top: 20, width: 100, height: 50});
        Zy.UI.currentWindow.add(v);
        function at(p) { return p ? p.x + ',' + p.y : String(p); }
    )");
    // The expression is evaluated on a separate thread while this thread turns the main loop,
    // which the read waits for. The thread is joined before its result is used.
    auto evalTurning = [&](const std::string& expression) {
        std::string read;
        std::atomic<bool> done = false;
        std::thread reader([&] {
            read = eval(bridge, expression);
            done = true;
        });
        RunLoop::main().runUntil([&] { return done.load(); }, std::chrono::seconds(10));
        reader.join();
        return read;
    };
    EXPECT_EQ(evalTurning("at(v.animatedCenter)"), "null") << "no view in an open window yet";
    // The layout structures are the view's own: declared, they are not what the store was given.
    EXPECT_EQ(evalTurning("v.sandboxBounds = 1; [v.sandboxBounds, v.layoutProperties].join()"), ",");
    auto window = openInWindow(m_holder.get(), Rect(0, 0, 320, 480));
    // Once v is in the open window, its centre is (10 + 100 / 2, 20 + 50 / 2) = (60, 45).
    EXPECT_EQ(evalTurning("at(v.animatedCenter)"), "60,45");

    // Far from its end, the view is still near where it started, while the model is at the end.
    eval(bridge, "v.animate({left: 210, top: 420, duration: 100000})");
    ASSERT_TRUE(RunLoop::main().runUntil([] { return ui::Animator::shared().isAnimating(); },
                                         std::chrono::seconds(5)));
    // The model centre moves to the end at once: (210 + 50, 420 + 25).
    EXPECT_EQ(evalTurning("at(v.center)"), "260,445");
    std::string onScreen = evalTurning("at(v.animatedCenter)");
    double x = std::stod(onScreen), y = std::stod(onScreen.substr(onScreen.find(',') + 1));
    // 160 and 245 are halfway between the start (60, 45) and the end (260, 445), so the view on
    // screen has not reached the middle.
    EXPECT_LT(x, 160) << onScreen;
    EXPECT_LT(y, 245) << onScreen;
    // Removing the long run lets the animator go idle, which tear-down waits for.
    m_holder->childrenSnapshot().at(0)->view().layer().removeAllAnimations();
}

} // namespace
} // namespace zy::test
