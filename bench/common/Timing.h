#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace zybench {

// The middle of a set of samples (the mean of the two middle ones for an even count); 0 for none.
inline double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// Runs fn once; ok receives its result, the return value the wall time in milliseconds.
template <class Fn> double timedMs(Fn&& fn, bool& ok) {
    auto begun = std::chrono::steady_clock::now();
    ok = fn();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begun).count();
}

// Times one measured round per iteration (manual time) and, paused, one bare round in the same
// iteration, so the reported ratio compares the two under the same conditions. ok is the
// warm-up's result.
template <class Measured, class Bare>
void timeAgainstBare(benchmark::State& state, int requests, bool ok, const char* failure, Measured&& measured,
                     Bare&& bare) {
    double measuredMs = 0;
    double bareMs = 0;
    for (auto _ : state) {
        double ms = timedMs(measured, ok);
        if (!ok) state.SkipWithError(failure);
        state.SetIterationTime(ms / 1000);
        measuredMs += ms;
        state.PauseTiming();
        bareMs += timedMs(bare, ok);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * requests);
    state.counters["bare_ms_per_100"] = bareMs / state.iterations();
    state.counters["ratio_to_bare_curl"] = bareMs > 0 ? measuredMs / bareMs : 0;
}

} // namespace zybench
