/*
 * Drives ScrollView with made-up fingers sent through the TouchRouter and with the test clock. It
 * checks flings, slow drags, the rubber-band bounce, how nested scroll views take touches,
 * animated offsets and the status-bar tap that scrolls to the top. RecordingScrollDelegate turns
 * each callback into a word, folding runs of the same scroll word into one so that whole sequences
 * can be compared. TouchLog records what the content underneath receives. Each test starts with a
 * 320 x 460 scroll view at y = 20 in a key window, holding 2000 points of content.
 */
#include "UiTestSupport.h"

#include "platform/ui/ScrollView.h"
#include "platform/ui/Window.h"

#include <cmath>

namespace zy::ui {
namespace {

// Writes every delegate call as a word; scrolls note whether a finger drags.
struct RecordingScrollDelegate : ScrollViewDelegate {
    void scrollViewDidScroll(ScrollView& s) override {
        // The word reflects the state at the moment of the call, and dragging is checked before
        // deceleration.
        std::string word = s.isDragging()       ? "scroll(dragging)"
                           : s.isDecelerating() ? "scroll(gliding)"
                                                : "scroll";
        // Only a change of word is logged, but `scrolls` counts every call.
        if (calls.empty() || calls.back() != word) calls.push_back(word);
        ++scrolls;
    }
    void scrollViewWillBeginDragging(ScrollView&) override { calls.push_back("willBeginDragging"); }
    void scrollViewDidEndDragging(ScrollView&, bool decelerate) override {
        calls.push_back(decelerate ? "didEndDragging(decelerate)" : "didEndDragging");
    }
    void scrollViewWillBeginDecelerating(ScrollView&) override { calls.push_back("willBeginDecelerating"); }
    void scrollViewDidEndDecelerating(ScrollView&) override { calls.push_back("didEndDecelerating"); }
    void scrollViewDidEndScrollingAnimation(ScrollView&) override {
        calls.push_back("didEndScrollingAnimation");
    }
    bool scrollViewShouldScrollToTop(ScrollView&) override {
        calls.push_back("shouldScrollToTop");
        // Tests set allowTop to false to refuse the scroll to the top.
        return allowTop;
    }
    void scrollViewDidScrollToTop(ScrollView&) override { calls.push_back("didScrollToTop"); }

    std::vector<std::string> calls;
    int scrolls = 0;
    bool allowTop = true;
};

// Keeps what touches it gets.
struct TouchLog : View {
    TouchLog() : View(Rect(0, 0, 320, 100)) {}
    void touchesBegan(const TouchSet&, const Event&) override { log.push_back("began"); }
    void touchesMoved(const TouchSet&, const Event&) override { log.push_back("moved"); }
    void touchesEnded(const TouchSet&, const Event&) override { log.push_back("ended"); }
    void touchesCancelled(const TouchSet&, const Event&) override { log.push_back("cancelled"); }
    std::vector<std::string> log;
};

class ScrollViewTest : public test::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        window = Window::create(Rect(0, 0, 320, 480));
        window->makeKeyAndVisible();
        scroll = ScrollView::create(Rect(0, 20, 320, 460));
        scroll->setContentSize({320, 2000});
        scroll->setDelegate(&delegate);
        window->addSubview(Ref<View>(*scroll));
    }
    void TearDown() override {
        // The delegate member is destroyed with the fixture, while the scroll view stays alive in
        // the window. Unhooking it here keeps later callbacks away from a dead object.
        scroll->setDelegate(nullptr);
        UiTest::TearDown();
    }

    TouchRouter& router() { return Application::shared().touchRouter(); }
    // A finger from one point to another in steps 16 ms apart, as the driver moves it;
    // then it rests `rest` seconds and lifts.
    void drag(Point from, Point to, int steps, double rest = 0) {
        ASSERT_TRUE(router().touchDown(0, from));
        for (int i = 1; i <= steps; ++i) {
            advance(0.016);
            // f runs from 1/steps to 1, so the last move lands exactly on `to` and the finger
            // lifts where it stopped.
            double f = static_cast<double>(i) / steps;
            router().touchMove(0, {from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f});
        }
        if (rest > 0) advance(rest);
        router().touchUp(0, to);
    }
    int count(const std::string& word) const {
        return static_cast<int>(std::count(delegate.calls.begin(), delegate.calls.end(), word));
    }

    RefPtr<Window> window;
    RefPtr<ScrollView> scroll;
    RecordingScrollDelegate delegate;
};

TEST_F(ScrollViewTest, AFlingGlidesOnAndEndsWithOneDidEndDecelerating) {
    // The finger rises, so the content offset grows.
    drag({160, 400}, {160, 100}, 10); // 30 pt every 16 ms: 1875 points a second
    EXPECT_NEAR(scroll->lastReleaseVelocity().y, 1875, 1);
    // 300 points of travel minus the first 30-point step, the one that crossed the threshold,
    // leaves 270.
    EXPECT_EQ(scroll->contentOffset().y, 270) << "the content follows from the move that took the touch";
    EXPECT_TRUE(scroll->isDecelerating());
    // The loop is capped at 400 frames so that a glide that never ends fails the test instead of
    // hanging it.
    for (int i = 0; i < 400 && scroll->isDecelerating(); ++i)
        advance(0.016);
    EXPECT_FALSE(scroll->isDecelerating());
    std::vector<std::string> expected{
        "willBeginDragging",     "scroll(dragging)", "didEndDragging(decelerate)",
        "willBeginDecelerating", "scroll(gliding)",  "didEndDecelerating"};
    EXPECT_EQ(delegate.calls, expected);
    // Decaying by 0.998 a millisecond from 1875 to 10 points a second covers (1875 - 10) / 2.002 points.
    EXPECT_NEAR(scroll->contentOffset().y, 270 + (1875 - 10) / (-std::log(0.998) * 1000), 2);
    // The timer count is taken once the glide has stopped. Another second at rest must not add a
    // timer.
    size_t timers = RunLoop::main().timerCount();
    advance(1);
    EXPECT_EQ(count("didEndDecelerating"), 1);
    EXPECT_EQ(RunLoop::main().timerCount(), timers) << "no timer runs at rest";
}

TEST_F(ScrollViewTest, ASlowDragDoesNotGlideAndAnEdgeStopsAGlide) {
    // The 0.2 s rest before lifting brings the release speed to nothing, so the drag ends without
    // a glide.
    drag({160, 400}, {160, 300}, 10, 0.2); // the finger rests before it lifts
    EXPECT_FALSE(scroll->isDecelerating());
    EXPECT_EQ(delegate.calls.back(), "didEndDragging");
    // The first 10-point step does not pass the threshold and the second does, so the offset is
    // 100 - 20 = 80.
    EXPECT_EQ(scroll->contentOffset().y, 80) << "taken at the second 10 pt step";

    delegate.calls.clear();
    // Three 100-point steps at 16 ms make the release speed 6250 points a second. The glide would
    // carry far beyond maximumContentOffset, so it must stop exactly there and still end with a
    // single didEndDecelerating.
    drag({160, 400}, {160, 100}, 3); // 100 pt every 16 ms: far past the end of the content
    for (int i = 0; i < 400 && scroll->isDecelerating(); ++i)
        advance(0.016);
    EXPECT_EQ(scroll->contentOffset().y, scroll->maximumContentOffset().y);
    EXPECT_EQ(count("didEndDecelerating"), 1);
}

TEST_F(ScrollViewTest, ABounceFollowsTheFingerAtHalfSpeedAndReturns) {
    // A top inset of 30 makes -30 the resting top.
    scroll->setContentInset({30, 0, 0, 0});
    scroll->setContentOffset({0, -30});
    delegate.calls.clear();
    drag({160, 100}, {160, 300}, 10, 0.2);
    // The drag moves 200 points down in 20-point steps. After the first step takes the touch, 180
    // points past the edge remain, and at half speed they show as 90.
    EXPECT_EQ(scroll->contentOffset().y, -30 - 90) << "180 pt past the edge show as 90";
    EXPECT_TRUE(scroll->isDecelerating()) << "out of range it goes back";
    EXPECT_EQ(delegate.calls.back(), "willBeginDecelerating");
    advance(0.1);
    // A tenth of a second into the return, the offset lies between the stretched position and the
    // edge.
    EXPECT_LT(scroll->contentOffset().y, -30);
    EXPECT_GT(scroll->contentOffset().y, -120);
    for (int i = 0; i < 100 && scroll->isDecelerating(); ++i)
        advance(0.016);
    EXPECT_EQ(scroll->contentOffset().y, -30) << "back at the edge the inset sets";
    EXPECT_EQ(count("didEndDecelerating"), 1);

    // Without bouncing the finger stops at the edge.
    scroll->setBounces(false);
    drag({160, 100}, {160, 300}, 10, 0.2);
    EXPECT_EQ(scroll->contentOffset().y, -30);
    EXPECT_FALSE(scroll->isDecelerating());
}

TEST_F(ScrollViewTest, ATouchDownStopsAGlideAndIsKeptFromTheViewBelow) {
    Ref<TouchLog> content = adoptRef(new TouchLog);
    content->setFrame(Rect(0, 0, 320, 2000));
    scroll->addSubview(content);
    drag({160, 400}, {160, 100}, 10);
    advance(0.2);
    // 0.2 s after a fling the glide is still running, which gives the next touch something to
    // stop.
    ASSERT_TRUE(scroll->isDecelerating());
    double stoppedAt = scroll->contentOffset().y;
    content->log.clear();
    // A second finger id is used, and the router takes the touch, which stops the glide at once
    // with its one didEndDecelerating.
    ASSERT_TRUE(router().touchDown(1, {160, 200}));
    EXPECT_FALSE(scroll->isDecelerating());
    EXPECT_EQ(count("didEndDecelerating"), 1);
    advance(0.5);
    EXPECT_EQ(scroll->contentOffset().y, stoppedAt);
    router().touchUp(1, {160, 200});
    // The content saw nothing from that touch, neither its start nor its lift.
    EXPECT_TRUE(content->log.empty()) << "the touch that stopped the glide is the scroll view's";
}

TEST_F(ScrollViewTest, PastTenPointsTheInnermostScrollViewThatScrollsThatWayTakesTheTouch) {
    // Only the 1000-point width exceeds the view, so the inner view can move sideways but not up
    // and down.
    Ref<ScrollView> inner = ScrollView::create(Rect(0, 0, 320, 200)); // scrolls sideways only
    inner->setContentSize({1000, 200});
    scroll->addSubview(inner);
    Ref<TouchLog> content = adoptRef(new TouchLog);
    inner->addSubview(content);

    // Under the threshold the view keeps the touch.
    ASSERT_TRUE(router().touchDown(0, {100, 70}));
    // An 8-point move stays under the threshold, so the content keeps the whole touch and nothing
    // scrolls.
    router().touchMove(0, {100, 78});
    router().touchUp(0, {100, 78});
    EXPECT_EQ(content->log, (std::vector<std::string>{"began", "moved", "ended"}));
    EXPECT_EQ(scroll->contentOffset(), Point());

    // Sideways: the inner one; the view hears that its touch is gone.
    content->log.clear();
    // Five 20-point steps to the left: the first step passes the threshold and the inner view
    // takes the touch. The move that took it is not delivered; the content gets cancelled instead.
    // 100 - 20 = 80.
    drag({200, 70}, {100, 70}, 5, 0.2);
    EXPECT_EQ(content->log, (std::vector<std::string>{"began", "cancelled"}));
    EXPECT_EQ(inner->contentOffset().x, 80) << "measured from where it was taken, 20 pt in";
    EXPECT_EQ(scroll->contentOffset().y, 0);

    // Up and down: the outer one, which the inner one cannot serve.
    content->log.clear();
    // The same 80 arises vertically. The inner view is left as it was, at 80.
    drag({100, 110}, {100, 10}, 5, 0.2);
    EXPECT_EQ(content->log, (std::vector<std::string>{"began", "cancelled"}));
    EXPECT_EQ(scroll->contentOffset().y, 80);
    EXPECT_EQ(inner->contentOffset().x, 80);
}

TEST_F(ScrollViewTest, AnimatedOffsetsGoThroughTheAnimator) {
    // Passing true animates the change: the model jumps to 400 at once and reports one scroll,
    // while the layer's presentation moves over time.
    scroll->setContentOffset({0, 400}, true);
    EXPECT_EQ(scroll->contentOffset().y, 400) << "the model holds the end at once";
    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"scroll"}));
    advance(0.15);
    double shown = scroll->layer().presentation().bounds.y();
    EXPECT_GT(shown, 0);
    EXPECT_LT(shown, 400);
    // Partway through, the visible rect stretches from the start at 0 to the end at 400 + 460 =
    // 860, so content at both ends is drawn.
    EXPECT_EQ(scroll->visibleContentRect(), Rect(0, 0, 320, 860)) << "both ends are drawn meanwhile";
    // By 0.35 s in total the animation has finished and didEndScrollingAnimation has been sent.
    advance(0.2);
    EXPECT_EQ(scroll->layer().presentation().bounds.y(), 400);
    EXPECT_EQ(delegate.calls.back(), "didEndScrollingAnimation");
    EXPECT_EQ(scroll->visibleContentRect(), scroll->bounds());
}

TEST_F(ScrollViewTest, AStatusBarTapScrollsTheOneScrollViewToTheTop) {
    scroll->setContentInset({10, 0, 0, 0});
    scroll->setContentOffset({0, 700});
    delegate.calls.clear();
    // The scroll view starts at y = 20, so y = 10 falls on the status bar strip above it.
    ASSERT_TRUE(router().touchDown(0, {160, 10})) << "the status bar takes the finger";
    router().touchUp(0, {160, 10});
    // The model offset moves at once to -10, the top that the inset sets. The delegate hears
    // didScrollToTop after the animation, 0.4 s later.
    EXPECT_EQ(scroll->contentOffset().y, -10);
    advance(0.4);
    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"shouldScrollToTop", "scroll", "didScrollToTop"}));

    // Already at the top: the scroll still ends, so whoever waits for it hears.
    delegate.calls.clear();
    router().touchDown(0, {160, 10});
    router().touchUp(0, {160, 10});
    advance(0.4);
    EXPECT_EQ(count("didScrollToTop"), 1);

    // Refused, or a second candidate: nothing moves.
    scroll->setContentOffset({0, 500});
    // With the delegate refusing, the offset stays at 500.
    delegate.allowTop = false;
    router().touchDown(0, {160, 10});
    router().touchUp(0, {160, 10});
    EXPECT_EQ(scroll->contentOffset().y, 500);
    delegate.allowTop = true;
    Ref<ScrollView> second = ScrollView::create(Rect(0, 0, 100, 100));
    scroll->addSubview(second);
    // A nested scroll view that also scrolls to the top makes two candidates, so the tap does
    // nothing and reports false. Turning the second one off leaves one candidate again.
    EXPECT_FALSE(ScrollView::statusBarTapped());
    second->setScrollsToTop(false);
    EXPECT_TRUE(ScrollView::statusBarTapped());
    // The time lets the scroll started by the last tap finish inside this test.
    advance(0.4);
}

} // namespace
} // namespace zy::ui
