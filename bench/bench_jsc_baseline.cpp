// The raw cost of a native function called from a script loop through the engine's C API.
// Bridge benchmarks report themselves as a ratio to this.
#include "JscBaseline.h"

static void BM_RawNativeCallFromScriptLoop(benchmark::State& state) {
    const int calls = 10000;
    zybench::RawCallbackLoop loop(calls);
    loop.run();
    zybench::timeCalls(state, loop, calls);
}
BENCHMARK(BM_RawNativeCallFromScriptLoop)->Unit(benchmark::kMicrosecond);
