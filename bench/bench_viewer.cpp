// The viewer's first screen: from spawning headless zyrax against a canvas server in this
// process until the loading indicator is hidden and every thumbnail on screen holds its decoded
// picture (the moment its 0.5 s fade begins), polled through the driver's dump. Reported: the
// median over the runs, for 30, 300, 3,000 and 20,000 canvases, with the program's peak
// resident memory (its high-water mark once the first screen showed) and the median time for 30
// canvases measured in the same run, as the bare figure the larger lists compare with.
#include "CanvasServer.h"
#include "ProcStatus.h"
#include "Timing.h"
#include "ViewerSession.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {

using e2e::Json;

bool firstScreenShown(const Json& dump) {
    for (const e2e::Found& label : e2e::viewsShowingText(dump, "loading canvas datas...")) {
        e2e::Found indicator{{label.chain.begin(), label.chain.end() - 1}};
        if (indicator.visible()) return false;
    }
    auto shown = e2e::thumbnails(dump);
    // Rows of 160 points in a 420-point table: three rows are on screen at first.
    if (shown.size() < 9) return false;
    return std::all_of(shown.begin(), shown.end(),
                       [](const e2e::Found& f) { return !e2e::imageOf(f).empty(); });
}

// The peak resident set of a process in MiB (VmHWM), 0 when unreadable.
double peakResidentMiB(int pid) {
    return zybench::statusKiB("VmHWM:", std::to_string(pid)) / 1024.0;
}

struct FirstScreen {
    double seconds = 0;
    double peakMiB = 0;
    bool shown = false;
};

FirstScreen firstScreen(zycanvas::CanvasServer& server, int count) {
    server.setReply({.count = count, .lines = {}});
    FirstScreen result;
    auto begun = std::chrono::steady_clock::now();
    e2e::ViewerSession session({"--canvas-server", server.rootURL()});
    result.shown = session.waitForDump(firstScreenShown, std::chrono::seconds(60)).has_value();
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    result.peakMiB = peakResidentMiB(session.pid());
    session.quit();
    return result;
}

// Each iteration also times the first screen of 30 canvases, untimed for the benchmark.
void BM_ViewerFirstScreen(benchmark::State& state) {
    zycanvas::CanvasServer server;
    if (!server.start()) {
        state.SkipWithError("no canvas server");
        return;
    }
    const int count = static_cast<int>(state.range(0));
    std::vector<double> bare, peaks;
    double measuredSeconds = 0;
    for (auto _ : state) {
        FirstScreen measured = firstScreen(server, count);
        // After an error the timer may no longer be paused or resumed.
        if (!measured.shown) {
            state.SkipWithError("the first screen never showed");
            break;
        }
        state.SetIterationTime(measured.seconds);
        peaks.push_back(measured.peakMiB);
        measuredSeconds += measured.seconds;
        state.PauseTiming();
        FirstScreen small = firstScreen(server, 30);
        state.ResumeTiming();
        if (!small.shown) {
            state.SkipWithError("the first screen of 30 canvases never showed");
            break;
        }
        bare.push_back(small.seconds);
    }
    state.counters["peak_resident_mib"] = peaks.empty() ? 0 : *std::max_element(peaks.begin(), peaks.end());
    double bareSeconds = zybench::median(bare);
    state.counters["bare_30_ms"] = bareSeconds * 1e3;
    double runs = static_cast<double>(state.iterations());
    state.counters["ratio_to_bare_30"] = bareSeconds > 0 ? measuredSeconds / runs / bareSeconds : 0;
}

BENCHMARK(BM_ViewerFirstScreen)
    ->Arg(30)
    ->Arg(300)
    ->Arg(3000)
    ->Arg(20000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

} // namespace
