#pragma once

#include <benchmark/benchmark.h>

#include <JavaScriptCore/JavaScript.h>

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

} // namespace zybench
