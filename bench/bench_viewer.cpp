// The viewer's first screen: from spawning headless zyrax against a canvas server in this
// process until the loading indicator is hidden and every thumbnail on screen holds its decoded
// picture (the moment its 0.5 s fade begins), polled through the driver's dump. Reported: the
// median over the runs, for 30 canvases and for 300.
#include "CanvasServer.h"
#include "ViewerSession.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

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

void BM_ViewerFirstScreen(benchmark::State& state) {
    zycanvas::CanvasServer server;
    if (!server.start()) {
        state.SkipWithError("no canvas server");
        return;
    }
    server.setReply({.count = static_cast<int>(state.range(0)), .lines = {}});
    for (auto _ : state) {
        auto begun = std::chrono::steady_clock::now();
        e2e::ViewerSession session({"--canvas-server", server.rootURL()});
        bool shown = session.waitForDump(firstScreenShown, std::chrono::seconds(30)).has_value();
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
        if (!shown) state.SkipWithError("the first screen never showed");
        state.SetIterationTime(seconds);
        state.PauseTiming();
        session.quit();
        state.ResumeTiming();
    }
}

BENCHMARK(BM_ViewerFirstScreen)
    ->Arg(30)
    ->Arg(300)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

} // namespace
