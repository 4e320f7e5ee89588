#pragma once

#include <benchmark/benchmark.h>

#include <JavaScriptCore/JavaScript.h>

#include <chrono>

namespace zybench {

// The yardstick for every bridge benchmark: a script loop calling a bare native function made
// with the engine's C API, which takes one number and returns it.
class RawCallbackLoop {
public:
    explicit RawCallbackLoop(int callsPerRun);
    ~RawCallbackLoop();
    RawCallbackLoop(const RawCallbackLoop&) = delete;
    RawCallbackLoop& operator=(const RawCallbackLoop&) = delete;

    // Runs the loop once; false when the script failed.
    bool run();
    int callsPerRun() const { return m_calls; }

private:
    JSGlobalContextRef m_context;
    JSStringRef m_script;
    int m_calls;
};

// Nanoseconds per raw callback, measured once per process and then reused, so that ratios in
// one run share a baseline.
double rawCallbackNanoseconds();

// Adds "ns_per_op" and "ratio_to_raw_callback" counters for an operation that took
// nsPerOperation.
void reportRatio(benchmark::State& state, double nsPerOperation);

// Times loop.run() once per benchmark iteration, each run making `calls` calls, and reports
// the cost of one call with its ratio to the raw callback. The loop has run once already.
template <class Loop> void timeCalls(benchmark::State& state, Loop& loop, int calls) {
    double totalNs = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (!loop.run()) state.SkipWithError("script failed");
        totalNs += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    }
    state.SetItemsProcessed(state.iterations() * calls);
    reportRatio(state, totalNs / (static_cast<double>(state.iterations()) * calls));
}

} // namespace zybench
