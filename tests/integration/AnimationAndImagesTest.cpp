// Views animated by a script under the root view, drawn halfway and at the end; then a hundred
// images fetched from a local server through the shared loader's road, and served again from
// its cache.
#include "Classes/view/ImageLoader.h"
#include "Classes/view/ZyLayoutQueue.h"
#include "Classes/view/ZyRootViewController.h"
#include "Classes/view/ZyUIViewProxy.h"
#include "LocalHttpServer.h"
#include "UiTestSupport.h"
#include "platform/net/HttpTransport.h"
#include "platform/ui/LayerRenderer.h"
#include "platform/ui/Window.h"
#include "tests/unit/runtime/ZyTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace zy::test {
namespace {

using namespace std::chrono_literals;

// Records each loader callback: counts of successes and failures, the pixel width of each image
// delivered, and the last error's text for the failure message.
class Outcomes final : public Object, public ImageLoaderDelegate {
public:
    Object& imageLoaderDelegateObject() override { return *this; }
    void imageLoadSuccess(ImageLoaderRequest&, Image& image) override {
        ++successes;
        widths.push_back(image.pixelWidth());
    }
    void imageLoadFailed(ImageLoaderRequest&, const ImageLoadError& error) override {
        ++failures;
        lastError = error.localizedDescription;
    }
    int successes = 0;
    int failures = 0;
    std::vector<int> widths;
    std::string lastError;
};

// The script's views: a red box that moves 200 points right and a blue box that fades out,
// both over a second at an even pace, on a white panel that fills the root view.
const char* kScript = R"(
    var done = [];
    var panel = Zy.UI.createView({backgroundColor: 'white'});
    var mover = Zy.UI.createView({left: 0, top: 100, width: 40, height: 40, backgroundColor: '#f00'});
    var fader = Zy.UI.createView({left: 100, top: 300, width: 40, height: 40, backgroundColor: '#00f'});
    panel.add(mover);
    panel.add(fader);
    Zy.UI.currentWindow.add(panel);
    function go() {
        mover.animate(Zy.UI.createAnimation({left: 200, duration: 1000, curve: 3},
                                            function (e) { done.push('moved'); }));
        var fade = Zy.UI.createAnimation({opacity: 0, duration: 1000, curve: 3});
        fade.addEventListener('complete', function () { done.push('faded'); });
        fader.animate(fade);
    }
)";

// The fixture swaps the main run loop's clock for a ManualClock, so animations and timers move
// only when advance() is called, and resets the shared application before and after.
class AnimationAndImages : public ScriptedBridgeTest {
protected:
    void SetUp() override {
        ScriptedBridgeTest::SetUp();
        ui::Application::shared().reset();
        m_clock = std::make_shared<ManualClock>();
        m_clock->advance(1h);
        RunLoop::main().setClock(m_clock);
    }
    void TearDown() override {
        // Steps at most 100 times by 0.1 s, ten seconds in all, while the animator or the layout
        // timer is still running, so neither outlives the test before the system clock returns.
        for (int i = 0; i < 100 && (ui::Animator::shared().isTicking() || ZyLayoutQueue::timerRunning()); ++i)
            advance(0.1);
        RunLoop::main().setClock(std::make_shared<SystemClock>());
        ScriptedBridgeTest::TearDown();
        ui::Application::shared().reset();
        while (RunLoop::main().runOnce()) {
        }
    }
    // Moves the clock, then runs every ready task until none is left, so each timer due by the new
    // time has fired.
    void advance(double seconds) {
        m_clock->advance(durationFromSeconds(seconds));
        while (RunLoop::main().runOnce()) {
        }
    }
    std::shared_ptr<ManualClock> m_clock;
};

// What the root view shows at a point, as channels.
Rgba shownAt(ui::View& root, int x, int y) {
    // A fresh snapshot of the whole layer tree on each call, so every check sees the current
    // frame.
    RefPtr<Image> picture = ui::LayerRenderer::snapshot(root.layer());
    return Rgba::of(picture->pixelAt(x, y));
}

TEST_F(AnimationAndImages, ViewsMoveAndFadeUnderTheRootViewThenAHundredImagesComeFourAtATimeAndFromTheCache) {
    // The root view in the key window, and a holder view (the script's window) filling it.
    Ref<ui::Window> window = ui::Window::create(Rect(0, 0, 320, 480));
    Ref<ZyRootViewController> controller = ZyRootViewController::create();
    window->setRootViewController(controller);
    window->makeKeyAndVisible();
    Ref<ui::View> root = controller->view();
    // In a 320 by 480 window the controller's view is 320 by 460.
    ASSERT_EQ(root->bounds().size, (Size{320, 460}));

    // The holder is handed to the script as UI.currentWindow; the calls below open it inside the
    // root view in window order.
    Ref<ZyUIViewProxy> holder = ZyProxy::make<ZyUIViewProxy>(nullptr);
    QuorlBridge& bridge =
        *boot(RecordingHost::create(), "animate.js", kScript,
              Dictionary::create({{"UI", Value(Dictionary::create({{"currentWindow", Value(holder)}}))}}));
    holder->setParentVisible(true);
    holder->windowWillOpen();
    holder->setSandboxBounds(root->bounds());
    holder->insertIntoView(root.get(), root->bounds());
    holder->layoutChildren(false);
    holder->windowDidOpen();
    advance(0.1);

    const Rgba red{255, 0, 0, 255}, blue{0, 0, 255, 255}, white{255, 255, 255, 255};
    // The red box covers x 0 to 40 and y 100 to 140, the blue one x 100 to 140 and y 300 to 340,
    // so both points fall inside.
    EXPECT_TRUE(shownAt(root.get(), 20, 120).near(red));
    EXPECT_TRUE(shownAt(root.get(), 120, 320).near(blue));

    eval(bridge, "go()");
    while (RunLoop::main().runOnce()) {
    }
    advance(0.5);
    // Halfway: the box has gone 100 points, the other is half transparent over white.
    EXPECT_TRUE(shownAt(root.get(), 20, 120).near(white)) << shownAt(root.get(), 20, 120);
    // Half of 200 points puts the box at x 100 to 140; blue at opacity 0.5 over white gives 127.5,
    // 127.5, 255, checked within 4.
    EXPECT_TRUE(shownAt(root.get(), 120, 120).near(red)) << shownAt(root.get(), 120, 120);
    EXPECT_TRUE(shownAt(root.get(), 120, 320).near({127, 127, 255, 255}, 4)) << shownAt(root.get(), 120, 320);
    // 1.1 s in all: past the 1000 ms end, the box sits at x 200 to 240 and the fader is fully
    // transparent.
    advance(0.6);
    EXPECT_TRUE(shownAt(root.get(), 120, 120).near(white)) << shownAt(root.get(), 120, 120);
    EXPECT_TRUE(shownAt(root.get(), 220, 120).near(red)) << shownAt(root.get(), 220, 120);
    EXPECT_TRUE(shownAt(root.get(), 120, 320).near(white)) << shownAt(root.get(), 120, 320);
    // Both completion callbacks ran in the script; sorting lets them come in either order.
    EXPECT_TRUE(
        RunLoop::main().runUntil([&] { return eval(bridge, "done.sort().join(',')") == "faded,moved"; }, 10s))
        << eval(bridge, "done.join(',')");

    // A hundred images. Each reply waits (up to a deadline) until four are in flight, or all
    // that are left, so the queue's limit is reached and a fifth would show.
    std::mutex mutex;
    std::condition_variable changed;
    int inFlight = 0, maxInFlight = 0, requests = 0, answered = 0;
    zytest::LocalHttpServer server;
    server.server().Get("/thumb", [&](const httplib::Request& req, httplib::Response& res) {
        {
            std::unique_lock lock(mutex);
            ++requests;
            maxInFlight = std::max(maxInFlight, ++inFlight);
            changed.notify_all();
            // The last requests wait only for as many as remain: with 98 answered, two in flight
            // release them. A loader allowing five would push maxInFlight to 5.
            changed.wait_for(lock, 2s, [&] { return inFlight >= std::min(4, 100 - answered); });
        }
        // Width 1 plus i modulo 16 gives widths 1 to 16; i 17 gives 2.
        int size = 1 + std::stoi(req.get_param_value("i")) % 16;
        res.set_content(Image::create(size, size)->encodePng(), "image/png");
        std::lock_guard guard(mutex);
        --inFlight;
        ++answered;
        changed.notify_all();
    });
    auto counts = [&] {
        std::lock_guard guard(mutex);
        return std::pair{requests, maxInFlight};
    };
    server.start();
    net::HttpTransport transport;
    ImageLoader::Config config;
    config.transport = &transport;
    config.host = ImageLoader::Host{};
    Ref<ImageLoader> loader = ImageLoader::create(std::move(config));
    auto url = [&](int i) {
        return URL::create(server.url("/thumb?i=" + std::to_string(i))).releaseNonNull();
    };

    Ref<Outcomes> fetched = adoptRef(new Outcomes);
    // All hundred are queued at once, so only the loader's own limit keeps the in-flight count
    // down.
    for (int i = 0; i < 100; ++i)
        loader->loadImage(url(i), fetched.ptr());
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return fetched->successes + fetched->failures == 100; }, 30s));
    EXPECT_EQ(fetched->failures, 0) << fetched->lastError;
    // Exactly 100 requests, each URL fetched once, and never more than four at a time.
    EXPECT_EQ(counts(), (std::pair{100, 4})) << "requests, and at most four at a time";

    Ref<Outcomes> cached = adoptRef(new Outcomes);
    for (int i = 0; i < 100; ++i)
        loader->loadImage(url(i), cached.ptr());
    EXPECT_EQ(cached->successes, 0) << "a hit is delivered after the call, never inside it";
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return cached->successes == 100; }, 10s));
    EXPECT_EQ(counts().first, 100) << "served from the cache";
    EXPECT_EQ(cached->failures, 0);
    // Sorted because callbacks may arrive in a different order the second time.
    std::vector<int> first = fetched->widths, again = cached->widths;
    std::sort(first.begin(), first.end());
    std::sort(again.begin(), again.end());
    EXPECT_EQ(first, again);

    // The holder is closed and destroyed, the transport shut down and the loop drained before the
    // fixture's TearDown.
    holder->windowWillClose();
    holder->windowDidClose();
    holder->destroy();
    transport.shutdown();
    while (RunLoop::main().runOnce()) {
    }
}

} // namespace
} // namespace zy::test
