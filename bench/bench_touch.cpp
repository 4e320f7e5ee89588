// A driver tap on a script's view until the view's "click" listener runs on the script thread,
// against the same listener reached by a plain native fireEvent, in the same run.

#include "Classes/runtime/ClassKinds.h"
#include "Classes/runtime/QuorlBridge.h"
#include "Classes/runtime/ZyHost.h"
#include "Classes/script/QuorlConversion.h"
#include "Classes/script/QuorlObject.h"
#include "Classes/view/ZyUIViewProxy.h"
#include "platform/base/ClassRegistry.h"
#include "platform/display/HeadlessFrontEnd.h"
#include "platform/display/TouchDriver.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

#include "BenchScript.h"
#include "KnobProxy.h"
#include "WindowOpen.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <vector>

namespace zy {

namespace {

using Clock = std::chrono::steady_clock;

// A script's view with a "click" listener, open in a shown window below the status bar.
class TouchFixture {
public:
    TouchFixture()
        : m_script("zyrax-bench-touch", R"(
            var root = Zy.UI.createView({});
            var v = Zy.UI.createView({left: 0, top: 0, width: 320, height: 400});
            root.add(v);
            Zy.UI.currentWindow.add(root);
        )") {
        m_holder = ZyProxy::make<ZyUIViewProxy>(nullptr).ptr();
        Ref<Dictionary> ui = Dictionary::create({{"currentWindow", Value(m_holder)}});
        m_script.boot(Dictionary::create({{"UI", Value(ui)}}));
        knob = zybench::addKnob(m_script, "v.addEventListener('click', function(e) { knob.hit(); });").ptr();
        auto* root = m_holder->children().array().get(0).objectAs<ZyViewProxy>();
        if (!root) std::abort();
        m_proxy = root;
        m_window = ui::Window::create(Rect(0, 20, 320, 460)).ptr();
        zybench::openRootInWindow(*root, *m_window);
        m_window->makeKeyAndVisible();
        view = root->childrenSnapshot().at(0).ptr();
        m_session = display::DriverSession::create(m_frontEnd, [](const std::string&) {});
    }
    ~TouchFixture() {
        m_session->close();
        m_proxy->windowWillClose();
        m_proxy->windowDidClose();
        m_script.shutdown();
        m_holder->destroy();
        while (RunLoop::main().runOnce()) {
        }
        ui::Application::shared().reset();
    }

    void feed(const std::string& line) { m_session->feed(line); }

    // Keeps the main loop turning until the listener has run that many times.
    void waitForHits(int64_t count) {
        auto deadline = Clock::now() + std::chrono::seconds(30);
        while (knob->hits.load(std::memory_order_acquire) < count) {
            if (Clock::now() > deadline) std::abort();
            RunLoop::main().runOnce();
        }
    }
    double secondsSince(Clock::time_point start) const {
        auto ran = Clock::time_point(Clock::duration(knob->lastHit.load(std::memory_order_acquire)));
        return std::chrono::duration<double>(ran - start).count();
    }

    RefPtr<ZyBenchKnobProxy> knob;
    RefPtr<ZyViewProxy> view;

private:
    zybench::BenchScript m_script;
    RefPtr<ZyUIViewProxy> m_holder;
    RefPtr<ZyViewProxy> m_proxy;
    RefPtr<ui::Window> m_window;
    display::HeadlessFrontEnd m_frontEnd;
    RefPtr<display::DriverSession> m_session;
};

void report(benchmark::State& state, const char* name, std::vector<double>& micros) {
    if (micros.empty()) return;
    std::sort(micros.begin(), micros.end());
    state.counters[std::string(name) + "_median_us"] = micros[micros.size() / 2];
    state.counters[std::string(name) + "_p99_us"] =
        micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}

// Each iteration: a driver tap (the iteration time) and a native "click" on the same view, in
// turns first, each after the same pause, so neither finds the script thread fresher. Taps
// alternate between two points far apart, so none counts as a double tap.
void BM_DriverTapToListener(benchmark::State& state) {
    TouchFixture fixture;
    std::vector<double> taps, natives, feeds;
    taps.reserve(5000);
    natives.reserve(5000);
    bool left = true;
    bool tapFirst = true;
    auto pause = [] {
        // The finger lifts on the next pass; then the script thread has time to idle.
        for (int i = 0; i < 3; ++i)
            RunLoop::main().runOnce();
        auto until = Clock::now() + std::chrono::microseconds(200);
        while (Clock::now() < until) {
        }
    };
    auto tap = [&] {
        int64_t expected = fixture.knob->hits.load() + 1;
        auto start = Clock::now();
        fixture.feed(left ? "tap 50 80\n" : "tap 250 80\n");
        feeds.push_back(std::chrono::duration<double>(Clock::now() - start).count() * 1e6);
        left = !left;
        fixture.waitForHits(expected);
        double seconds = fixture.secondsSince(start);
        taps.push_back(seconds * 1e6);
        return seconds;
    };
    auto native = [&] {
        int64_t expected = fixture.knob->hits.load() + 1;
        auto start = Clock::now();
        // The event a tap gives, made as the view makes it: the point and the window's point.
        Ref<Dictionary> event = Dictionary::create({{"x", 50}, {"y", 60}});
        event->set("globalPoint", Value(Dictionary::create({{"x", 50}, {"y", 80}})));
        fixture.view->fireEvent("click", Value(event), true);
        fixture.waitForHits(expected);
        natives.push_back(fixture.secondsSince(start) * 1e6);
    };
    for (auto _ : state) {
        double seconds = 0;
        pause();
        if (tapFirst) {
            seconds = tap();
            pause();
            native();
        } else {
            native();
            pause();
            seconds = tap();
        }
        tapFirst = !tapFirst;
        state.SetIterationTime(seconds);
    }
    report(state, "tap", taps);
    report(state, "native", natives);
    report(state, "feed", feeds);
    if (!taps.empty() && natives[natives.size() / 2] > 0)
        state.counters["tap_over_native"] = taps[taps.size() / 2] / natives[natives.size() / 2];
}
BENCHMARK(BM_DriverTapToListener)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(3000);

} // namespace
} // namespace zy
