// Resident memory held by snapshots that a script takes of a 1000 x 1000 view and drops: 600
// one after another with no memory warning (the peak), and 60 held together, then dropped
// at once and followed by a memory warning (how far and how fast it falls).
#include "BenchScript.h"
#include "ProcStatus.h"

#include "Classes/view/ZyUIViewProxy.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

namespace {

using namespace zy;

double residentMB() {
    return static_cast<double>(zybench::statusKiB("VmRSS:")) / 1024.0;
}

// A script with a 1000 x 1000 view on a window and a function that takes `n` snapshots of it,
// dropping each at once, as a script does that only wants each picture for a moment.
class SnapshotScript {
public:
    SnapshotScript()
        : m_script("zyrax-bench-snapshots", R"(
        var v = Zy.UI.createView({width: 1000, height: 1000, backgroundColor: '#c00'});
        Zy.UI.currentWindow.add(v);
        function shoot(n) {
            var width = 0;
            for (var i = 0; i < n; ++i) width = v.toImage().width;
            return width;
        }
        var kept = null;
        function keep(n) {
            kept = [];
            for (var i = 0; i < n; ++i) kept.push(v.toImage());
            return kept.length;
        }
        function drop() { kept = null; return 0; }
    )") {
        Ref<Dictionary> ui = Dictionary::create({{"currentWindow", Value(m_holder)}});
        m_script.boot(Dictionary::create({{"UI", Value(ui)}}));
    }
    ~SnapshotScript() {
        m_holder->destroy();
        m_script.shutdown();
    }
    // The width of the last picture, or what went wrong.
    std::string shoot(int n) { return m_script.evalTurningMainLoop("shoot(" + std::to_string(n) + ")"); }
    // Takes n snapshots and holds them all; drop() lets them go.
    std::string keep(int n) { return m_script.evalTurningMainLoop("keep(" + std::to_string(n) + ")"); }
    std::string drop() { return m_script.evalTurningMainLoop("drop()"); }

private:
    Ref<ZyUIViewProxy> m_holder = ZyProxy::make<ZyUIViewProxy>(nullptr);
    zybench::BenchScript m_script;
};

void BM_SnapshotsDroppedWithoutWarning(benchmark::State& state) {
    constexpr int kSnapshots = 600;
    SnapshotScript script;
    if (std::string width = script.shoot(1); width != "1000") {
        state.SkipWithError(("no snapshot of the view: " + width).c_str());
        return;
    }
    double before = residentMB();
    for (auto _ : state) {
        zybench::resetPeak();
        benchmark::DoNotOptimize(script.shoot(kSnapshots));
    }
    double peak = static_cast<double>(zybench::statusKiB("VmHWM:")) / 1024.0;
    state.counters["snapshots"] = kSnapshots;
    state.counters["rss_before_MB"] = before;
    state.counters["peak_rss_MB"] = peak;
    state.counters["rss_after_MB"] = residentMB();
}
BENCHMARK(BM_SnapshotsDroppedWithoutWarning)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_MemoryWarningAfterDroppedSnapshots(benchmark::State& state) {
    constexpr int kSnapshots = 60;
    constexpr double kWithinMB = 50;
    SnapshotScript script;
    if (std::string width = script.shoot(1); width != "1000") {
        state.SkipWithError(("no snapshot of the view: " + width).c_str());
        return;
    }
    double before = residentMB(), held = 0, dropped = 0, after = 0, fallMs = -1;
    for (auto _ : state) {
        script.keep(kSnapshots);
        held = residentMB();
        script.drop();
        dropped = residentMB();
        auto warned = std::chrono::steady_clock::now();
        ui::Application::shared().receiveMemoryWarning();
        // The collection runs on the script thread; the main loop turns meanwhile, as it would.
        RunLoop::main().runUntil([&] { return residentMB() <= before + kWithinMB; },
                                 std::chrono::seconds(10));
        after = residentMB();
        if (after <= before + kWithinMB)
            fallMs =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - warned).count();
    }
    state.counters["snapshots"] = kSnapshots;
    state.counters["rss_before_MB"] = before;
    state.counters["rss_held_MB"] = held;
    state.counters["rss_dropped_MB"] = dropped;
    state.counters["rss_after_warning_MB"] = after;
    state.counters["fall_ms"] = fallMs; // -1: not within 50 MB of the start in 10 s
}
BENCHMARK(BM_MemoryWarningAfterDroppedSnapshots)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
