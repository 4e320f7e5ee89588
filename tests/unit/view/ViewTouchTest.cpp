/*
 * Runs scripts on a real bridge that build views with listeners and hand them to a holder
 * preloaded as Zy.UI.currentWindow, then drives the screen through the application's touch router
 * on the manual clock. The fixture writes each script into a temporary bundle, boots a bridge on
 * it and keeps the bridge for teardown. openHanded opens the first handed view in a shown window
 * 20 points down the screen. Tests touch at screen points, wait with settle for what the script
 * thread posts, and read the host's recorded events through takeEvents as one formatted line per
 * event.
 */
#include "Classes/view/ZyUIView.h"
#include "Classes/view/ZyUIViewProxy.h"
#include "ViewTestSupport.h"
#include "platform/base/Format.h"
#include "platform/ui/TouchRouter.h"
#include "tests/unit/runtime/ZyTestSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

namespace zy::test {
namespace {

// Scripts on a real bridge make views with listeners and hand them to a holder preloaded as
// Zy.UI.currentWindow; the test opens them in a shown window below the status bar and
// touches the screen through the router on the manual clock. The host records each event as
// it is handed to a listener, on the main thread.
class ViewTouches : public ViewTest {
protected:
    // Screen y of the window's top; a touch at screen y = kWindowTop + 60 is window y 60.
    static constexpr double kWindowTop = 20;

    void SetUp() override {
        ViewTest::SetUp();
        m_bundle.emplace("zyrax-touch");
        unsetenv("ZY_STARTPAGE");
    }
    // Order matters: script threads are shut down first, then the opened root closes, then
    // ViewTest's teardown settles the layout queue and destroys its views, and the temporary
    // bundle is removed last.
    void TearDown() override {
        for (auto& bridge : m_bridges)
            shutDownBridge(bridge.get());
        m_bridges.clear();
        if (m_root) {
            m_root->windowWillClose();
            m_root->windowDidClose();
        }
        ViewTest::TearDown();
        m_holder->destroy();
        m_bundle.reset();
    }

    // Each call boots a separate bridge on the same file name, blocking until its boot callback
    // opens the latch or kPatience runs out.
    Ref<QuorlBridge> run(const std::string& source) {
        std::filesystem::path path = m_bundle->bundle() / "touches.js";
        std::ofstream(path) << source;
        Ref<Dictionary> ui = Dictionary::create({{"currentWindow", Value(m_holder)}});
        Ref<QuorlBridge> bridge = QuorlBridge::create(m_host);
        auto booted = Latch::create();
        bridge->boot([booted](Bridge&) { booted->open(); }, path.string(),
                     Dictionary::create({{"UI", Value(ui)}}));
        EXPECT_TRUE(booted->waitFor(kPatience));
        m_bridges.push_back(bridge);
        return bridge;
    }

    // Opens the first view the script handed over in a shown window at (0, 20, 320, 460).
    void openHanded() {
        Value list = m_holder->children();
        auto* root = list.array().get(0).objectAs<ZyViewProxy>();
        ASSERT_TRUE(root);
        m_root = Ref<ZyViewProxy>(*root);
        m_window = openInWindow(*root, Rect(0, kWindowTop, 320, 460));
        m_window->makeKeyAndVisible();
        drain();
    }

    // The proxy of that id among the open views.
    ZyViewProxy& find(const std::string& id) {
        // Depth-first over the current child snapshots, matching the "id" property's description;
        // the first match in tree order wins.
        std::function<ZyViewProxy*(ZyViewProxy&)> search = [&](ZyViewProxy& p) -> ZyViewProxy* {
            if (p.valueForUndefinedKey("id").description() == id) return &p;
            for (const Ref<ZyViewProxy>& child : p.childrenSnapshot()) {
                if (ZyViewProxy* found = search(child.get())) return found;
            }
            return nullptr;
        };
        ZyViewProxy* found = m_root ? search(*m_root) : nullptr;
        // Throws rather than returning null, so a wrong id fails the test instead of crashing it.
        if (!found) throw std::runtime_error("no view " + id);
        return *found;
    }
    ZyUIView& viewOf(const std::string& id) { return find(id).view(); }

    // Waits (with a deadline) for what the script thread sends to the main thread.
    bool settle(const std::function<bool()>& predicate) {
        // The deadline is on the real steady clock, not the test's manual clock, since the script
        // thread runs in real time.
        auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (true) {
            // Draining each pass runs whatever the script thread has posted to the main thread
            // before the predicate is checked.
            drain();
            if (predicate()) return true;
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    ui::TouchRouter& router() { return ui::Application::shared().touchRouter(); }
    // One finger (id 1) down and up at the same point, then a drain so main-thread work the touch
    // queued is run.
    void tap(Point p) {
        EXPECT_TRUE(router().touchDown(1, p));
        router().touchUp(1, p);
        drain();
    }

    // Each event handed to a listener since the last call: "type source x,y (gx,gy) direction".
    std::vector<std::string> takeEvents() {
        std::vector<Value> all = m_host->events();
        std::vector<std::string> out;
        // m_seen remembers how many host events earlier calls returned, so each call yields only
        // the new ones.
        for (size_t i = m_seen; i < all.size(); ++i) {
            const Dictionary& e = all[i].dictionary();
            auto* source = e.get("source").objectAs<ZyProxy>();
            // A source that isn't a proxy prints as "?"; %g prints 40 rather than 40.000000, so
            // expected strings stay short.
            std::string text = e.get("type").string() + " " +
                               (source ? source->valueForUndefinedKey("id").description() : "?") + " " +
                               format("%g,%g", e.get("x").toDouble(), e.get("y").toDouble());
            Value global = e.get("globalPoint");
            // The global point is printed in parentheses only when the event carries one, and the
            // direction only when it is a string.
            if (global.isDictionary())
                text += format(" (%g,%g)", global.dictionary().get("x").toDouble(),
                               global.dictionary().get("y").toDouble());
            if (e.get("direction").isString()) text += " " + e.get("direction").string();
            out.push_back(text);
        }
        m_seen = all.size();
        return out;
    }

    using Events = std::vector<std::string>;

    std::optional<TempBundle> m_bundle;
    Ref<RecordingHost> m_host = RecordingHost::create();
    std::vector<Ref<QuorlBridge>> m_bridges;
    Ref<ZyUIViewProxy> m_holder = makeView();
    RefPtr<ZyViewProxy> m_root;
    RefPtr<ui::Window> m_window;
    size_t m_seen = 0;
};

// The script-side record keeps type, source id and local x,y only, so the strings read back from
// got have no global point.
constexpr const char* kHelpers = R"(
    function view(id, props) { props = props || {}; props.id = id; return Zy.UI.createView(props); }
    var got = [];
    function record(e) { got.push(e.type + ' ' + e.source.id + ' ' + e.x + ',' + e.y); }
)";

// The listener sits on p but the touch lands in its child c: the event names c as source, with
// c-local coordinates.
TEST_F(ViewTouches, ClickFiresOnTouchDownAndBubblesFromAPlainChildWithItAsSource) {
    Ref<QuorlBridge> bridge = run(std::string(kHelpers) + R"(
        var root = view('root');
        var p = view('p', {left: 0, top: 0, width: 200, height: 200});
        var q = view('q', {left: 0, top: 200, width: 200, height: 200});
        p.addEventListener('click', record);
        p.add(view('c', {left: 10, top: 10, width: 100, height: 100}));
        q.add(view('d', {left: 10, top: 10, width: 100, height: 100}));
        root.add(p);
        root.add(q);
        Zy.UI.currentWindow.add(root);
    )");
    openHanded();

    // The parent's listener was there before the child's view.
    ASSERT_TRUE(router().touchDown(1, {50, kWindowTop + 60}));
    drain();
    // Worked example: screen (50, 80) is window (50, 60); c sits at (10, 10) inside p at (0, 0),
    // so c-local is (40, 50).
    EXPECT_EQ(takeEvents(), Events{"click c 40,50 (50,60)"}) << "on touch-down, before the finger lifts";
    router().touchUp(1, {50, kWindowTop + 60});
    // The host saw the event once on touch-down; lifting the finger must not add a second click on
    // the script side.
    EXPECT_TRUE(settle([&] { return evalOnBridge(*bridge, "got.join('|')") == "click c 40,50"; }))
        << evalOnBridge(*bridge, "got.join('|')");

    // Added after the child's view exists: the child starts tracking touches.
    EXPECT_FALSE(viewOf("d").handlesTouches());
    evalOnBridge(*bridge, "q.addEventListener('click', record)");
    // The listener is added on the script thread, so the child's touch tracking turns on only
    // after the main thread catches up.
    ASSERT_TRUE(settle([&] { return viewOf("d").handlesTouches(); }));
    clock->advance(std::chrono::seconds(1));
    // Screen (50, 280) is window (50, 260), inside d at q (0, 200) plus (10, 10), so d-local is
    // (40, 50).
    tap({50, kWindowTop + 260});
    EXPECT_EQ(takeEvents(), Events{"click d 40,50 (50,260)"});
    EXPECT_TRUE(settle([&] {
        return evalOnBridge(*bridge, "got.join('|')") == "click c 40,50|click d 40,50";
    })) << evalOnBridge(*bridge, "got.join('|')");
}

TEST_F(ViewTouches, TapsCountClickDoubleClickSingleTapAndDoubleTap) {
    run(std::string(kHelpers) + R"(
        var root = view('root');
        var clicks = view('clicks', {left: 0, top: 0, width: 100, height: 100});
        var taps = view('taps', {left: 0, top: 200, width: 100, height: 100});
        clicks.addEventListener('click', record);
        clicks.addEventListener('dblclick', record);
        taps.addEventListener('singletap', record);
        taps.addEventListener('doubletap', record);
        root.add(clicks);
        root.add(taps);
        Zy.UI.currentWindow.add(root);
    )");
    openHanded();

    // Two taps 0.1 s apart on a view with click and dblclick listeners give one of each; the
    // second tap yields only a dblclick.
    tap({50, kWindowTop + 50});
    advance(0.1);
    tap({50, kWindowTop + 50});
    EXPECT_EQ(takeEvents(), (Events{"click clicks 50,50 (50,50)", "dblclick clicks 50,50 (50,50)"}));
    advance(1);

    // A single tap waits 0.35 s for a second one.
    tap({30, kWindowTop + 240});
    // The single tap is still pending at 0.34 s and fires by 0.36 s.
    advance(0.34);
    EXPECT_EQ(takeEvents(), Events{});
    advance(0.02);
    EXPECT_EQ(takeEvents(), Events{"singletap taps 30,40 (30,240)"});
    advance(1);

    // A second tap within that time cancels it and is a double tap.
    tap({30, kWindowTop + 240});
    advance(0.2);
    // The second tap may land a couple of points off the first; the double tap reports the second
    // tap's position (32, 42).
    tap({32, kWindowTop + 242});
    EXPECT_EQ(takeEvents(), Events{"doubletap taps 32,42 (32,242)"});
    advance(1);
    EXPECT_EQ(takeEvents(), Events{});
}

TEST_F(ViewTouches, TwoFingerTapFiresAtTheMidpointTogetherOrOneByOne) {
    run(std::string(kHelpers) + R"(
        var root = view('root');
        var v = view('v', {left: 20, top: 20, width: 280, height: 400});
        v.addEventListener('twofingertap', record);
        v.addEventListener('singletap', record);
        root.add(v);
        Zy.UI.currentWindow.add(root);
    )");
    openHanded();
    // Checked before any touch: a fresh view has not yet ruled a two-finger tap out.
    EXPECT_TRUE(viewOf("v").twoFingerTapIsPossible()) << "a view's first two-finger tap counts";
    EXPECT_TRUE(viewOf("v").isMultipleTouchEnabled());

    std::vector<ui::TouchRouter::FingerPoint> pair{{1, {60, kWindowTop + 60}}, {2, {100, kWindowTop + 100}}};
    ASSERT_TRUE(router().touchesDown(pair));
    router().touchesUp(pair);
    drain();
    // Worked midpoint: window points (60, 60) and (100, 100) meet at (80, 80); minus v's origin
    // (20, 20) gives local (60, 60).
    EXPECT_EQ(takeEvents(), Events{"twofingertap v 60,60 (80,80)"});
    advance(1);
    EXPECT_EQ(takeEvents(), Events{}) << "no single tap after a two-finger tap";

    ASSERT_TRUE(router().touchesDown({{1, {140, kWindowTop + 200}}, {2, {180, kWindowTop + 260}}}));
    router().touchUp(1, {140, kWindowTop + 200});
    drain();
    // Lifting one of two fingers fires nothing yet; the two-finger tap waits for the second
    // finger.
    EXPECT_EQ(takeEvents(), Events{});
    router().touchUp(2, {180, kWindowTop + 260});
    drain();
    // Midpoint of window points (140, 200) and (180, 260) is (160, 230), local (140, 210): the
    // down points are used, not any later state.
    EXPECT_EQ(takeEvents(), Events{"twofingertap v 140,210 (160,230)"});
    advance(1);
    EXPECT_EQ(takeEvents(), Events{});

    // One finger alone is a single tap again.
    tap({100, kWindowTop + 100});
    // After the two-finger taps, a lone finger is again a single tap once the 0.35 s wait passes.
    advance(0.4);
    EXPECT_EQ(takeEvents(), Events{"singletap v 80,80 (100,100)"});
}

TEST_F(ViewTouches, AMostlySidewaysMoveIsASwipeFromItsStart) {
    run(std::string(kHelpers) + R"(
        var root = view('root');
        var v = view('v', {left: 10, top: 0, width: 300, height: 300});
        v.addEventListener('swipe', function(e) { got.push(e.direction); });
        root.add(v);
        Zy.UI.currentWindow.add(root);
    )");
    openHanded();
    struct Case {
        Point from, to;
        Events expected;
    };
    // Every move starts at screen (100, 120), window (100, 100), v-local (90, 100), which is where
    // the swipe reports. 20 across with 2 or 1 down is a swipe; 20 across with 5 down is not, nor
    // is 11 across with no drift.
    const Case cases[] = {
        {{100, 120}, {120, 122}, {"swipe v 90,100 (100,100) right"}},
        {{100, 120}, {80, 121}, {"swipe v 90,100 (100,100) left"}},
        {{100, 120}, {120, 125}, {}},
        {{100, 120}, {111, 120}, {}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(router().touchDown(1, c.from));
        router().touchMove(1, c.to);
        router().touchUp(1, c.to);
        drain();
        EXPECT_EQ(takeEvents(), c.expected) << c.to.x << "," << c.to.y;
        // A second on the manual clock between cases keeps one case's touch from bearing on the
        // next.
        advance(1);
    }
}

TEST_F(ViewTouches, ALabelWithATouchDelegateLeavesASiblingsTapAlone) {
    run(std::string(kHelpers) + R"(
        var root = view('root');
        var row = view('row', {left: 0, top: 0, width: 320, height: 100});
        var button = view('button', {left: 0, top: 0, width: 100, height: 100});
        button.addEventListener('click', record);
        row.add(button);
        row.add(view('label', {left: 150, top: 0, width: 100, height: 100}));
        root.add(row);
        Zy.UI.currentWindow.add(root);
    )");
    openHanded();
    // Set on the main thread after opening; the delegate is the label's parent row, not the
    // button.
    viewOf("label").setTouchDelegate(&viewOf("row"));

    tap({50, kWindowTop + 50});
    EXPECT_EQ(takeEvents(), Events{"click button 50,50 (50,50)"});
    // Inside the label its delegate takes the touch.
    EXPECT_EQ(router().viewAt({200, kWindowTop + 50}).get(), &viewOf("row"));
}

// Touch, swipe and tap handling on the platform view follow listeners added and removed on the
// script side; the script's touchEnabled false is never overridden.
TEST_F(ViewTouches, ListenerBookkeepingFollowsTheListenersButNeverATouchEnabledSetting) {
    Ref<QuorlBridge> bridge = run(std::string(kHelpers) + R"(
        var root = view('root');
        var v = view('v', {left: 0, top: 0, width: 100, height: 100});
        var fixed = view('fixed', {left: 0, top: 100, width: 100, height: 100, touchEnabled: false});
        var p = view('p', {left: 0, top: 200, width: 200, height: 200});
        p.add(view('c', {width: 50, height: 50}));
        function click() {}
        function swipe() {}
        function single() {}
        v.addEventListener('click', click);
        v.addEventListener('swipe', swipe);
        root.add(v);
        root.add(fixed);
        root.add(p);
        Zy.UI.currentWindow.add(root);
    )");
    openHanded();
    ZyUIView& v = viewOf("v");
    EXPECT_TRUE(v.handlesTouches());
    EXPECT_TRUE(v.handlesSwipes());

    evalOnBridge(*bridge, "v.removeEventListener('click', click)");
    ASSERT_TRUE(settle([&] { return !v.handlesTouches(); }));
    EXPECT_TRUE(v.handlesSwipes());
    // Interaction stays on while any listener still needs it, here the swipe listener.
    EXPECT_TRUE(v.interactionEnabled()) << "a swipe listener remains";

    evalOnBridge(*bridge, "v.removeEventListener('swipe', swipe)");
    ASSERT_TRUE(settle([&] { return !v.handlesSwipes(); }));
    // With no listeners left, interaction returns to the view's default rather than being switched
    // off.
    EXPECT_EQ(v.interactionEnabled(), v.interactionDefault()) << "back to the default, not off";

    ZyUIView& fixed = viewOf("fixed");
    EXPECT_FALSE(fixed.interactionEnabled());
    evalOnBridge(*bridge, "fixed.addEventListener('click', click)");
    ASSERT_TRUE(settle([&] { return fixed.handlesTouches(); }));
    // A click listener turns touch tracking on, but an explicit touchEnabled false keeps
    // interaction off.
    EXPECT_FALSE(fixed.interactionEnabled()) << "the script's touchEnabled stays";

    // A listener on an ancestor, added and removed after the views exist.
    ZyUIView& c = viewOf("c");
    EXPECT_FALSE(c.handlesTaps());
    evalOnBridge(*bridge, "p.addEventListener('singletap', single)");
    // A tap listener on an ancestor reaches existing descendants too, turning on taps and multiple
    // touch for c.
    ASSERT_TRUE(settle([&] { return c.handlesTaps(); }));
    EXPECT_TRUE(c.isMultipleTouchEnabled());
    evalOnBridge(*bridge, "p.removeEventListener('singletap', single)");
    ASSERT_TRUE(settle([&] { return !c.handlesTaps(); }));
    EXPECT_FALSE(c.isMultipleTouchEnabled());
    // Removing it clears both again while c's interaction stays on.
    EXPECT_TRUE(c.interactionEnabled());
}

} // namespace
} // namespace zy::test
