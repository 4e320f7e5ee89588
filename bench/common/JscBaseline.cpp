/*
 * Builds a JavaScriptCore context with one global native function that returns its first argument,
 * and a script that calls it callsPerRun times in a loop. rawCallbackNanoseconds times that loop
 * once per process, and reportRatio divides another benchmark's per-operation cost by the result.
 */
#include "JscBaseline.h"

#include <chrono>
#include <string>

namespace zybench {

namespace {
JSValueRef echo(JSContextRef, JSObjectRef, JSObjectRef, size_t argc, const JSValueRef argv[], JSValueRef*) {
    return argc > 0 ? argv[0] : nullptr;
}
} // namespace

RawCallbackLoop::RawCallbackLoop(int callsPerRun)
    : m_context(JSGlobalContextCreate(nullptr)), m_calls(callsPerRun) {
    JSStringRef name = JSStringCreateWithUTF8CString("nativeEcho");
    JSObjectRef fn = JSObjectMakeFunctionWithCallback(m_context, name, echo);
    JSObjectSetProperty(m_context, JSContextGetGlobalObject(m_context), name, fn, kJSPropertyAttributeNone,
                        nullptr);
    JSStringRelease(name);
    // The count is written into the source once, here, so each run evaluates the same script text.
    std::string source = "(function(){ var s = 0; for (var i = 0; i < " + std::to_string(callsPerRun) +
                         "; i++) s += nativeEcho(i); return s; })()";
    m_script = JSStringCreateWithUTF8CString(source.c_str());
}

RawCallbackLoop::~RawCallbackLoop() {
    JSStringRelease(m_script);
    JSGlobalContextRelease(m_context);
}

bool RawCallbackLoop::run() {
    JSValueRef exception = nullptr;
    JSEvaluateScript(m_context, m_script, nullptr, nullptr, 1, &exception);
    return exception == nullptr;
}

double rawCallbackNanoseconds() {
    // A function-local static set by a lambda, so the measuring runs happen on the first call
    // only, and C++ makes that first initialisation thread-safe.
    static const double ns = [] {
        RawCallbackLoop loop(100000);
        loop.run(); // warm up the engine's tiers
        loop.run();
        // Keeps the fastest of five rounds, per call: a 2 ms round of 100000 calls gives 20 ns.
        double best = 1e300;
        for (int round = 0; round < 5; ++round) {
            auto start = std::chrono::steady_clock::now();
            loop.run();
            std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
            best = std::min(best, took.count() / loop.callsPerRun());
        }
        return best;
    }();
    return ns;
}

void reportRatio(benchmark::State& state, double nsPerOperation) {
    double baseline = rawCallbackNanoseconds();
    state.counters["ns_per_op"] = nsPerOperation;
    state.counters["raw_callback_ns"] = baseline;
    state.counters["ratio_to_raw_callback"] = baseline > 0 ? nsPerOperation / baseline : 0;
}

} // namespace zybench
