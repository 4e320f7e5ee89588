#pragma once

#include "Classes/script/QuorlContext.h"
#include "platform/base/Latch.h"
#include "platform/base/Sanitizers.h"
#include "platform/foundation/RunLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zy::test {

using namespace std::chrono_literals;

// A generous bound for waits that normally end at once; reaching it means the test failed.
// ThreadSanitizer makes the heaviest steps (32 MiB through a socket, say) take most of 20 s.
#if ZY_THREAD_SANITIZER
inline constexpr auto kPatience = 60s;
#else
inline constexpr auto kPatience = 20s;
#endif

inline bool eventually(const std::function<bool()>& predicate) {
    auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// An ordered record that several threads append to.
class Trace {
public:
    void add(std::string entry) {
        std::lock_guard guard(m_mutex);
        m_entries.push_back(std::move(entry));
    }
    std::vector<std::string> entries() const {
        std::lock_guard guard(m_mutex);
        return m_entries;
    }
    size_t size() const {
        std::lock_guard guard(m_mutex);
        return m_entries.size();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_entries;
};

// A delegate that records the lifecycle calls it gets.
class RecordingDelegate : public QuorlDelegate {
public:
    explicit RecordingDelegate(Trace& trace) : m_trace(trace) {}
    Value require(QuorlContext&, const std::string& path) override { return Value(path); }
    void willStartNewContext(QuorlContext& c) override {
        m_trace.add("willStart:" + std::to_string(c.isScriptThread()));
    }
    void didStartNewContext(QuorlContext& c) override {
        m_trace.add("didStart:" + std::to_string(c.isScriptThread()));
    }
    void willStopNewContext(QuorlContext&) override { m_trace.add("willStop"); }
    void didStopNewContext(QuorlContext&) override { m_trace.add("didStop"); }

private:
    Trace& m_trace;
};

// A script callback stand-in: records its calls.
class RecordingCallable : public QuorlCallable {
public:
    RecordingCallable(Trace& trace, std::string name) : m_trace(trace), m_name(std::move(name)) {}
    Value call(RefPtr<Array> args, const Value& thisObject) override {
        std::string entry = m_name;
        if (args) {
            entry += "(";
            for (size_t i = 0; i < args->size(); ++i)
                entry += (i ? "," : "") + args->at(i).description();
            entry += ")";
        }
        if (!thisObject.isNil()) entry += " this=" + thisObject.description();
        if (QuorlContext* context = QuorlContext::current())
            entry += context->isScriptThread() ? "" : " (wrong thread)";
        else
            entry += " (off the script thread)";
        m_trace.add(entry);
        return {};
    }

private:
    Trace& m_trace;
    std::string m_name;
};

// Runs fn on the context's script thread and waits for it.
inline bool runOnScriptThread(QuorlContext& context, std::function<void(QuorlContext&)> fn) {
    auto done = Latch::create();
    bool ran = false;
    context.invokeOnThread(
        [&ran, fn = std::move(fn)](QuorlContext& c) {
            ran = true;
            fn(c);
        },
        RefPtr<Latch>(done.ptr()));
    if (done->waitFor(kPatience)) return ran;
    // The job can still run, and it writes through references into this frame and the caller's:
    // the test fails now, and it returns only once the job has ended.
    ADD_FAILURE() << "a job on the script thread did not end within " << kPatience.count() << " s";
    if (!done->waitFor(5 * kPatience)) {
        std::fputs("a job on the script thread never ended; stopping\n", stderr);
        std::abort();
    }
    return false;
}

// Evaluates on the script thread and hands back the result as text (or the error's reason).
inline std::string evalOnScriptThread(QuorlContext& context, const std::string& code) {
    std::string result;
    runOnScriptThread(context, [&](QuorlContext& c) {
        try {
            result = c.evalJSAndWait(code).description();
        } catch (const NativeException& e) {
            result = std::string("threw: ") + e.reason();
        }
    });
    return result;
}

// An expression evaluated on the script thread: its value as text, or "threw: " and the message
// of what it throws, once `done` opens.
struct EvalInFlight {
    std::shared_ptr<std::string> result = std::make_shared<std::string>();
    Ref<Latch> done = Latch::create();
};

// Starts the evaluation; the main loop is woken as it ends.
inline EvalInFlight startEval(QuorlContext& context, const std::string& expression) {
    EvalInFlight call;
    std::string code = "(function () { try { return String((" + expression +
                       ")); } catch (e) { return 'threw: ' + e.message; } })()";
    context.invokeOnThread(
        [result = call.result, code](QuorlContext& c) {
            try {
                *result = c.evalJSAndWait(code).description();
            } catch (const NativeException& e) {
                *result = std::string("threw: ") + e.reason();
            }
            RunLoop::main().wakeUp();
        },
        RefPtr<Latch>(call.done.ptr()));
    return call;
}

// Its text, turning the main loop until it comes; `eachTurn` runs on every turn (to move a
// clock, say).
inline std::string finishEval(const EvalInFlight& call, const std::function<void()>& eachTurn = {}) {
    bool ended = RunLoop::main().runUntil(
        [&] {
            if (eachTurn) eachTurn();
            return call.done->isOpen();
        },
        kPatience);
    EXPECT_TRUE(ended) << "an evaluation on the script thread did not end within " << kPatience.count()
                       << " s";
    // A job still running writes the result: it is read only once the job has ended.
    return ended ? *call.result : std::string();
}

} // namespace zy::test
