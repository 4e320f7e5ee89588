// 1,000 live script timers in one context: the memory they take and the delay from each
// timer's due time to the start of its call on the script thread (median, 99th percentile,
// maximum). "Spread" timers fall due one millisecond apart; "Burst" timers all fall due at the
// same instant, so the later ones wait for the script thread to run the earlier ones.
#include "Classes/script/QuorlContext.h"
#include "Classes/script/QuorlTimer.h"
#include "Classes/script/ScriptString.h"
#include "platform/base/Latch.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace zy;
using Clock = std::chrono::steady_clock;

// Sizes the two stamp vectors and the script's loop; stamp drops any index outside 0 to kTimers -
// 1, so a call outside that range never writes.
constexpr int kTimers = 1000;
constexpr int kFirstDueMs = 1000; // time enough to make every timer before the first falls due

// When each timer was made and when its call began; only the script thread writes them.
std::vector<Clock::time_point> g_made(kTimers);
std::vector<Clock::time_point> g_called(kTimers);
// Atomic because the script thread increments it while the main thread polls it in the wait loop
// below.
std::atomic<int> g_calls{0};

// Reads the clock before converting the argument, so the conversion is not counted in the stamp; a
// call with any argument count other than one records nothing.
JSValueRef stamp(std::vector<Clock::time_point>& into, JSContextRef ctx, size_t argc,
                 const JSValueRef argv[]) {
    auto now = Clock::now();
    if (argc == 1) {
        int i = static_cast<int>(JSValueToNumber(ctx, argv[0], nullptr));
        if (i >= 0 && i < kTimers) into[i] = now;
    }
    return JSValueMakeUndefined(ctx);
}

JSValueRef made(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc, const JSValueRef argv[],
                JSValueRef*) {
    return stamp(g_made, ctx, argc, argv);
}

JSValueRef called(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc, const JSValueRef argv[],
                  JSValueRef*) {
    // Counted before the index check, so a call with a dropped index still counts toward the
    // kTimers the main thread waits for.
    ++g_calls;
    return stamp(g_called, ctx, argc, argv);
}

class NoModules final : public QuorlDelegate {
public:
    // Every require fails, so the script can use only the globals bound here.
    Value require(QuorlContext&, const std::string& path) override {
        throw NativeException("org.vuvudidizerid.quorl", "Couldn't find module: " + path);
    }
};

struct Memory {
    long virtualKb = 0;
    long residentKb = 0;
};

// The first two fields of statm are total program size and resident set, both in pages. With
// 4096-byte pages, page is 4, so 250 pages become 1000 KiB. An unreadable file leaves both at 0.
Memory memory() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    long page = sysconf(_SC_PAGESIZE) / 1024;
    return {size * page, resident * page};
}

// Blocks the caller until fn has run on the script thread, for up to 30 s; returns false if the
// latch was not released in time.
bool onScriptThread(QuorlContext& context, const std::function<void(QuorlContext&)>& fn) {
    Ref<Latch> done = Latch::create();
    context.invokeOnThread([&fn](QuorlContext& c) { fn(c); }, RefPtr<Latch>(done.ptr()));
    return done->waitFor(std::chrono::seconds(30));
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    size_t index = static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

void runTimers(benchmark::State& state, bool spread) {
    NoModules delegate;
    for (auto _ : state) {
        g_calls = 0;
        Ref<QuorlContext> context = QuorlContext::create();
        context->setDelegate(&delegate);
        context->start();
        // Each timer's closure keeps its own i through the inner function. made(i) runs just
        // before setTimeout, so the delay counts from that stamp. When spread, timer 3 is set for
        // 1003 ms; in a burst every timer is set for 1000 ms.
        std::string script = "for (var i = 0; i < " + std::to_string(kTimers) +
                             "; i++) (function (i) { made(i); setTimeout(function () { called(i); }, " +
                             std::to_string(kFirstDueMs) + (spread ? " + i" : "") + "); })(i);";
        Memory before;
        bool ok = onScriptThread(context.get(), [&](QuorlContext& c) {
            JSGlobalContextRef ctx = c.context();
            JSObjectRef global = JSContextGetGlobalObject(ctx);
            JSObjectSetProperty(ctx, global, ScriptString("made"),
                                JSObjectMakeFunctionWithCallback(ctx, nullptr, made),
                                kJSPropertyAttributeNone, nullptr);
            JSObjectSetProperty(ctx, global, ScriptString("called"),
                                JSObjectMakeFunctionWithCallback(ctx, nullptr, called),
                                kJSPropertyAttributeNone, nullptr);
            // Sampled after both functions are bound and just before the script runs, so the
            // difference covers what the script and its timers allocate.
            before = memory();
            c.evalJSAndWait(script);
        });
        // Every timer thread is asleep by now; none has fallen due.
        std::this_thread::sleep_for(std::chrono::milliseconds(kFirstDueMs / 2));
        // Read at 500 ms, half of kFirstDueMs, while all timers are still pending.
        Memory live = memory();
        size_t threads = QuorlTimer::runningThreads();

        // Polls every 5 ms for up to 30 s, then stops the context whatever the count, so it ends
        // even when timers are missing.
        auto deadline = Clock::now() + std::chrono::seconds(30);
        while (g_calls < kTimers && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        context->stop();
        context->endedLatch()->waitFor(std::chrono::seconds(30));

        // Checked only after the context has ended, so a failed iteration still leaves no script
        // thread running.
        if (!ok || g_calls != kTimers) {
            state.SkipWithError("not every timer was called");
            break;
        }
        std::vector<double> delays;
        delays.reserve(kTimers);
        for (int i = 0; i < kTimers; ++i) {
            // For a spread timer i the due time is its made stamp plus 1000 + i ms; in a burst it
            // is plus 1000 ms for all of them. A negative delay means the call began before that
            // time.
            auto due = g_made[i] + std::chrono::milliseconds(kFirstDueMs + (spread ? i : 0));
            delays.push_back(std::chrono::duration<double, std::micro>(g_called[i] - due).count());
        }
        state.counters["delay_median_us"] = percentile(delays, 0.5);
        state.counters["delay_p99_us"] = percentile(delays, 0.99);
        state.counters["delay_max_us"] = percentile(delays, 1.0);
        // The growth between the two samples is divided evenly over the 1000 timers.
        state.counters["rss_per_timer_kb"] =
            static_cast<double>(live.residentKb - before.residentKb) / kTimers;
        state.counters["vm_per_timer_kb"] = static_cast<double>(live.virtualKb - before.virtualKb) / kTimers;
        state.counters["timer_threads"] = static_cast<double>(threads);
    }
}

void BM_Timers1000_Spread(benchmark::State& state) {
    runTimers(state, true);
}
void BM_Timers1000_Burst(benchmark::State& state) {
    runTimers(state, false);
}

// Runs one iteration per repetition, three times, in wall-clock time, because the iteration mostly
// waits on other threads.
BENCHMARK(BM_Timers1000_Spread)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Timers1000_Burst)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
