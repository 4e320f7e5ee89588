// The raw cost of a native function called from a script loop through the engine's C API.
// Bridge benchmarks report themselves as a ratio to this.
#include "JscBaseline.h"

#include <chrono>

static void BM_RawNativeCallFromScriptLoop(benchmark::State& state) {
    const int calls = 10000;
    zybench::RawCallbackLoop loop(calls);
    loop.run();
    double totalNs = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (!loop.run()) state.SkipWithError("script failed");
        totalNs += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    }
    state.SetItemsProcessed(state.iterations() * calls);
    zybench::reportRatio(state, totalNs / (static_cast<double>(state.iterations()) * calls));
}
BENCHMARK(BM_RawNativeCallFromScriptLoop)->Unit(benchmark::kMicrosecond);
