// The layout pass: a main-thread pass over an open window of 1,000 views after its width
// changes (nested auto-height groups, and a flat list that shows any per-sibling cost of the
// z-order), and a script thread's property writes over 1,000 views on the real bridge, settled
// by the 50 ms queue.

#include "Classes/runtime/QuorlBridge.h"
#include "Classes/runtime/ZyHost.h"
#include "Classes/view/ZyLayoutQueue.h"
#include "Classes/view/ZyUIView.h"
#include "Classes/view/ZyUIViewProxy.h"
#include "platform/base/Latch.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Window.h"

#include "WindowOpen.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace zy {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Builds a proxy from nullptr, then applies each key/value pair in the order given.
Ref<ZyUIViewProxy> makeView(std::initializer_list<std::pair<const char*, Value>> properties) {
    Ref<ZyUIViewProxy> proxy = ZyProxy::make<ZyUIViewProxy>(nullptr);
    for (const auto& [key, value] : properties)
        proxy->setValueForKey(value, key);
    return proxy;
}

// As a window proxy opens its window.
Ref<ui::Window> open(ZyViewProxy& root, double width, double height) {
    // The window is sized to the root's bounds. The returned Ref keeps the window alive, so
    // callers hold it until they call windowDidClose on the root.
    Ref<ui::Window> window = ui::Window::create(Rect(0, 0, width, height));
    zybench::openRootInWindow(root, *window);
    return window;
}

// Fires the tick by hand until nothing is pending and no timer runs. Work left from setup or an
// earlier benchmark is then not measured.
void drainQueue() {
    while (ZyLayoutQueue::pendingCount() > 0 || ZyLayoutQueue::timerRunning())
        ZyLayoutQueue::layoutQueueTimerFired();
}

// One pass: the root's width changes, then the tick lays out what that marked.
void runPasses(benchmark::State& state, ZyViewProxy& root, int views) {
    // Drains before resetting the statistics, so the layout from opening the window does not count
    // toward the pass figures.
    drainQueue();
    ZyLayoutQueue::resetStatistics();
    double width = 320;
    for (auto _ : state) {
        // Alternates between 300 and 320, so every write differs from the one before. The first
        // iteration writes 300, because width starts at 320.
        width = width == 320 ? 300 : 320;
        root.setWidth(Value(width));
        // Fires the tick directly instead of waiting for the 50 ms timer, so each iteration times
        // only the layout work.
        ZyLayoutQueue::layoutQueueTimerFired();
    }
    ZyLayoutQueue::Statistics stats = ZyLayoutQueue::statistics();
    auto passes = static_cast<double>(state.iterations());
    // kIsRate with kInvert reports seconds per view: 5 iterations over 1000 views give elapsed
    // time divided by 5000.
    state.counters["per_view"] =
        benchmark::Counter(passes * views, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // For example, 2000 relayouts over 2 passes of 1000 views give 1.0.
    state.counters["relayouts_per_view"] = static_cast<double>(stats.relayouts) / passes / views;
    state.counters["repeated_per_pass"] = static_cast<double>(stats.repeatedRelayouts) / passes;
    // Leaves the queue empty for the benchmark that runs next.
    drainQueue();
}

// 100 auto-height vertical groups of 9 leaves 10 high, in a vertical root: 1,000 views.
void BM_PassOverGroups(benchmark::State& state) {
    // The 9000 height fits exactly 100 groups of 9 leaves at 10 each. The 100 groups plus 900
    // leaves make the 1000 views passed below.
    Ref<ZyUIViewProxy> root =
        makeView({{"layout", Value("vertical")}, {"width", Value(320)}, {"height", Value(9000)}});
    for (int g = 0; g < 100; ++g) {
        Ref<ZyUIViewProxy> group = makeView({{"layout", Value("vertical")}, {"height", Value("auto")}});
        for (int i = 0; i < 9; ++i)
            group->add(Value(makeView({{"height", Value(10)}})));
        root->add(Value(group));
    }
    Ref<ui::Window> window = open(*root, 320, 9000);
    runPasses(state, *root, 1000);
    root->windowDidClose();
    root->destroy();
}
BENCHMARK(BM_PassOverGroups)->Unit(benchmark::kMillisecond);

// 1,000 leaves in one vertical root.
void BM_PassOverFlatList(benchmark::State& state) {
    Ref<ZyUIViewProxy> root =
        makeView({{"layout", Value("vertical")}, {"width", Value(320)}, {"height", Value(10000)}});
    // The leaves cycle through zIndex 0, 1 and 2, so neighbouring siblings sit on different z
    // levels.
    for (int i = 0; i < 1000; ++i)
        root->add(Value(makeView({{"height", Value(10)}, {"zIndex", Value(i % 3)}})));
    Ref<ui::Window> window = open(*root, 320, 10000);
    runPasses(state, *root, 1000);
    root->windowDidClose();
    root->destroy();
}
BENCHMARK(BM_PassOverFlatList)->Unit(benchmark::kMillisecond);

// 10,000 writes of left, top, width and height from a script over 1,000 open views, while
// the main run loop runs the queue on its 50 ms timer.
void BM_ScriptWritesSettle(benchmark::State& state) {
    // mkdtemp replaces the XXXXXX in place, so the pattern must be a writable array. The run
    // aborts if no directory could be made.
    char pattern[] = "/tmp/zyrax-bench-layout-XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    fs::path dir = pattern;
    Bundle::main().setResourcePath(dir);
    // write() makes 10 rounds over 1000 views, which is 10,000 writes. Each view's key rotates
    // with r + i, so neighbouring views get different properties in the same round.
    std::ofstream(dir / "views.js") << R"(
        var root = Zy.UI.createView({width: 320, height: 480});
        var views = [];
        for (var i = 0; i < 1000; i++) {
            views.push(Zy.UI.createView({left: 0, top: 0, width: 10, height: 10}));
            root.add(views[i]);
        }
        Zy.UI.currentWindow.add(root);
        function write() {
            var keys = ['left', 'top', 'width', 'height'];
            for (var r = 0; r < 10; r++)
                for (var i = 0; i < views.length; i++) views[i][keys[(r + i) % 4]] = r + 1;
        }
    )";
    // The script's Zy.UI.currentWindow is this holder. currentWindow.add(root) therefore makes the
    // script's root the holder's first child, which is read back below.
    Ref<ZyUIViewProxy> holder = makeView({});
    RefPtr<QuorlBridge> bridge = QuorlBridge::create(ZyHost::create()).ptr();
    auto booted = Latch::create();
    Ref<Dictionary> ui = Dictionary::create({{"currentWindow", Value(holder)}});
    bridge->boot([booted](Bridge&) { booted->open(); }, (dir / "views.js").string(),
                 Dictionary::create({{"UI", Value(ui)}}));
    // The boot callback opens the latch. A boot that takes longer than 30 s aborts the run.
    if (!booted->waitFor(std::chrono::seconds(30))) std::abort();
    auto* root = holder->children().array().get(0).objectAs<ZyViewProxy>();
    if (!root) std::abort();
    Ref<ui::Window> window = open(*root, 320, 480);
    // Waits for the timer from the initial layout to stop, so the first timed run starts with an
    // idle queue.
    RunLoop::main().runUntil([] { return !ZyLayoutQueue::timerRunning(); }, std::chrono::seconds(10));

    double settleSeconds = 0;
    uint64_t ticksWithWork = 0, ticksAfterLast = 0, relayouts = 0, repeated = 0;
    for (auto _ : state) {
        ZyLayoutQueue::resetStatistics();
        std::atomic<bool> written{false};
        auto start = Clock::now();
        // write() runs on the script thread. The main thread keeps turning its run loop below, so
        // the queue's 50 ms timer fires while the writes are still arriving.
        bridge->quorlContext()->invokeOnThread([&written](QuorlContext& context) {
            context.evalJSAndWait("write()");
            written.store(true);
        });
        RunLoop::main().runUntil([&] { return written.load(); }, std::chrono::seconds(60));
        // The tick count when the writes finish. Subtracting it from the final count gives the
        // ticks needed after the last write.
        uint64_t ticksAtLastWrite = ZyLayoutQueue::statistics().ticksWithWork;
        RunLoop::main().runUntil([] { return ZyLayoutQueue::pendingCount() == 0; }, std::chrono::seconds(10));
        // Settle time runs from the post until the queue has nothing pending. It excludes the
        // later wait for the timer to stop.
        settleSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        ZyLayoutQueue::Statistics stats = ZyLayoutQueue::statistics();
        ticksWithWork += stats.ticksWithWork;
        ticksAfterLast += stats.ticksWithWork - ticksAtLastWrite;
        relayouts += stats.relayouts;
        repeated += stats.repeatedRelayouts;
        // Lets the timer stop before the next iteration, so every run begins from the same idle
        // state.
        RunLoop::main().runUntil([] { return !ZyLayoutQueue::timerRunning(); }, std::chrono::seconds(10));
    }
    auto runs = static_cast<double>(state.iterations());
    state.counters["settle_ms"] = settleSeconds * 1e3 / runs;
    state.counters["ticks_with_work"] = static_cast<double>(ticksWithWork) / runs;
    state.counters["ticks_after_last_write"] = static_cast<double>(ticksAfterLast) / runs;
    state.counters["relayouts"] = static_cast<double>(relayouts) / runs;
    state.counters["repeated_relayouts"] = static_cast<double>(repeated) / runs;

    root->windowDidClose();
    auto stopped = Latch::create();
    // The bridge is shut down before the holder is destroyed. The error_code overload of
    // remove_all does not throw.
    bridge->shutdown(stopped);
    stopped->waitFor(std::chrono::seconds(10));
    holder->destroy();
    std::error_code ec;
    fs::remove_all(dir, ec);
}
// Real time with a fixed 5 iterations is used because the work happens on the script thread and on
// the main run loop's timer.
BENCHMARK(BM_ScriptWritesSettle)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

} // namespace
} // namespace zy
