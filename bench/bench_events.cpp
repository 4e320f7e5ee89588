// Event delivery from native code to a script listener: the latency from fireEvent on a native
// thread until the listener runs on the script thread, and how many events one listener takes
// per second.

#include "JscBaseline.h"

#include "Classes/runtime/ClassKinds.h"
#include "Classes/runtime/QuorlBridge.h"
#include "Classes/runtime/ZyHost.h"
#include "Classes/runtime/ZyProxy.h"
#include "Classes/script/QuorlConversion.h"
#include "Classes/script/QuorlObject.h"
#include "platform/base/ClassRegistry.h"

#include "BenchScript.h"
#include "KnobProxy.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace zy {

namespace {

using Clock = std::chrono::steady_clock;

// One script context with a knob bound as a global and one listener on it.
class EventFixture {
public:
    EventFixture() : m_script("zyrax-bench-events") {
        m_script.boot();
        knob =
            zybench::addKnob(m_script, "knob.addEventListener('tick', function(e) { knob.hit(); });").ptr();
    }

    void run(QuorlContext::Method method) { m_script.run(std::move(method)); }

    RefPtr<ZyBenchKnobProxy> knob;

private:
    zybench::BenchScript m_script;
};

void waitForHits(ZyBenchKnobProxy& knob, int64_t count) {
    auto deadline = Clock::now() + std::chrono::seconds(30);
    while (knob.hits.load(std::memory_order_acquire) < count) {
        if (Clock::now() > deadline) std::abort();
        std::this_thread::yield();
    }
}

// One event at a time: the time from fireEvent until the listener has run, as the iteration
// time, with the median and the 99th percentile over the run.
void BM_FireEventLatency(benchmark::State& state) {
    EventFixture fixture;
    ZyBenchKnobProxy& knob = *fixture.knob;
    std::vector<double> latencies;
    latencies.reserve(100000);
    Ref<Dictionary> payload = Dictionary::create({{"x", 1}});
    for (auto _ : state) {
        int64_t expected = knob.hits.load() + 1;
        auto start = Clock::now();
        knob.fireEvent("tick", Value(payload));
        waitForHits(knob, expected);
        auto ran = Clock::time_point(Clock::duration(knob.lastHit.load(std::memory_order_acquire)));
        double seconds = std::chrono::duration<double>(ran - start).count();
        latencies.push_back(seconds * 1e6);
        state.SetIterationTime(seconds);
    }
    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty()) {
        state.counters["median_us"] = latencies[latencies.size() / 2];
        state.counters["p99_us"] = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
    }
}
BENCHMARK(BM_FireEventLatency)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(5000);

// Events fired back to back to one listener; the rate counts events the listener has run.
void BM_FireEventThroughput(benchmark::State& state) {
    EventFixture fixture;
    ZyBenchKnobProxy& knob = *fixture.knob;
    const int64_t batch = state.range(0);
    Ref<Dictionary> payload = Dictionary::create({{"x", 1}});
    int64_t delivered = 0;
    double seconds = 0;
    for (auto _ : state) {
        int64_t expected = knob.hits.load() + batch;
        auto start = Clock::now();
        for (int64_t i = 0; i < batch; ++i)
            knob.fireEvent("tick", Value(payload));
        waitForHits(knob, expected);
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        delivered += batch;
    }
    state.counters["events_per_second"] =
        benchmark::Counter(static_cast<double>(delivered), benchmark::Counter::kIsRate);
    if (delivered) zybench::reportRatio(state, seconds * 1e9 / static_cast<double>(delivered));
}
BENCHMARK(BM_FireEventThroughput)->Arg(1000)->UseRealTime()->Unit(benchmark::kMillisecond);

// Adding and removing a listener of an event that already has N: the time per change should
// not grow with N. Each iteration removes the oldest listener and adds it back at the end.
void BM_ListenerChurn(benchmark::State& state) {
    EventFixture fixture;
    std::string count = std::to_string(state.range(0));
    fixture.run([count](QuorlContext& context) {
        context.evalJSAndWait("var fs = [], k = 0; for (var i = 0; i < " + count +
                              "; i++) { fs.push(function () {}); knob.addEventListener('many', fs[i]); }");
    });
    for (auto _ : state) {
        fixture.run([](QuorlContext& context) {
            context.evalJSAndWait("for (var j = 0; j < 100; j++) { knob.removeEventListener('many', fs[k]);"
                                  " knob.addEventListener('many', fs[k]); k = (k + 1) % fs.length; }");
        });
    }
    state.SetItemsProcessed(state.iterations() * 200);
}
BENCHMARK(BM_ListenerChurn)->Arg(100)->Arg(20000)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
} // namespace zy
