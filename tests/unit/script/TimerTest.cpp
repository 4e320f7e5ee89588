/*
 * Tests the script timer functions setTimeout, setInterval, clearTimeout and clearInterval as
 * script on a ScriptThread sees them, along with the process-wide counts QuorlTimer keeps of
 * running timer threads and live timers. Each test evaluates script, lets the timers fire, and
 * then waits with timersGone until every timer thread has ended and every timer is released. Ids
 * and thread counts are shared by the whole process, so tests that count them first wait for
 * earlier tests' threads to end. TimerProbe lets a script queue a function on its own context, so
 * a test can see what was already queued while an interval was running. The cases cover argument
 * checks, id numbering, duration normalization, call order, clearing from inside a call, error
 * logging and cancellation when a context stops.
 */
#include "Classes/script/QuorlTimer.h"

#include "QuorlTestSupport.h"
#include "ScriptTestSupport.h"
#include "platform/base/Log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

namespace zy {

// Queues a script function on the calling context's script thread behind whatever is queued
// already: it shows what the queue holds at the moment of the call.
class TimerProbe final : public Object {
    ZY_OBJECT(TimerProbe, Object)
public:
    // The object is adopted straight into a Ref, so the returned reference is its only owner.
    static Ref<TimerProbe> create() { return adoptRef(new TimerProbe); }
    // The script arguments arrive as one array Value; only its first element is used, and only if
    // it is a QuorlCallable.
    void queue(const Value& args) {
        QuorlContext* context = QuorlContext::current();
        // With no current context, no array, or an empty array, nothing is queued and no error is
        // raised.
        if (!context || !args.isArray() || args.array().empty()) return;
        // An argument that is not a callable is ignored in the same silent way.
        if (auto* callback = args.array().at(0).objectAs<QuorlCallable>()) {
            context->invokeEvent(Ref<QuorlCallable>(*callback), nullptr, Value());
        }
    }
};

// Registering the selector "queue:" is what makes probe.queue(fn) callable from script once a test
// binds a TimerProbe.
ZY_REGISTER_CLASS(TimerProbe, [](auto& c) { c.method("queue:", &TimerProbe::queue); })

namespace {

using namespace zy::test;

// The message of what the expression throws, or "no error".
std::string thrown(ScriptThread& thread, const std::string& expression) {
    // The expression runs inside a function with try/catch, so a throw comes back as its message
    // string instead of failing the eval. A clean run returns the literal 'no error'.
    return thread
        .eval("(function () { try { " + expression +
              "; return 'no error'; } catch (e) { return e.message; } })()")
        .stringOr();
}

// Waits until every timer thread of the process has ended and every timer has gone.
bool timersGone() {
    // Both counters are process-wide, so a timer left behind by any context keeps this false.
    return eventually([] { return QuorlTimer::runningThreads() == 0 && QuorlTimer::liveTimers() == 0; });
}

TEST(Timer, ArgumentErrors) {
    ScriptThread thread;
    LogCapture capture;
    struct Case {
        const char* expression;
        const char* message;
    } cases[] = {
        {"setTimeout(function () {})", "invalid number of arguments"},
        {"setTimeout()", "invalid number of arguments"},
        {"setTimeout(function () {}, 1, 2)", "invalid number of arguments"},
        {"setInterval(function () {})", "invalid number of arguments"},
        {"clearTimeout()", "invalid number of arguments"},
        {"clearInterval(1, 2)", "invalid number of arguments"},
        {"setTimeout('ran = true', 1)", "Invalid type passed to function. expected: Function, was: String"},
        {"setInterval(null, 1)", "Invalid type passed to function. expected: Function, was: null"},
        {"setInterval({}, 1)", "Invalid type passed to function. expected: Function, was: Dictionary"},
        {"clearInterval(123456789)", "no error"},
        {"clearTimeout('not a number')", "no error"},
        {"clearTimeout(undefined)", "no error"},
    };
    // Each expression runs on the same thread. The streamed message calls thrown a second time,
    // and gtest builds that message only when the check fails.
    for (const Case& c : cases) {
        EXPECT_TRUE(thrown(thread, c.expression).starts_with(c.message))
            << c.expression << " gave " << thrown(thread, c.expression);
    }
    // The wrong-type refusal for a string is also written to the log at error level, not only
    // thrown.
    EXPECT_TRUE(capture.contains("[ERROR] Invalid type passed to function. expected: Function, was: String"))
        << capture.text();
    thread.stop();
    // None of the refused or no-op calls may leave a timer or thread behind once the thread stops.
    EXPECT_TRUE(timersGone()) << "a refused timer was made";
}

TEST(Timer, IdsCountUpAcrossContexts) {
    // Ids and thread counts are process-wide, so this test needs a quiet process before it starts
    // counting.
    ASSERT_TRUE(timersGone()) << "an earlier test's timer threads still end";
    ScriptThread first;
    ScriptThread second;
    // A delay of 1e9 ms keeps all three timers alive for the rest of the test. One counter serves
    // every context: a whole number of at least 1, then a+1 from the second context and a+2 back
    // in the first.
    double a = first.eval("setTimeout(function () {}, 1e9)").toDouble();
    double b = second.eval("setInterval(function () {}, 1e9)").toDouble();
    double c = first.eval("setInterval(function () {}, 1e9)").toDouble();
    EXPECT_GE(a, 1);
    EXPECT_EQ(std::floor(a), a);
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(c, a + 2);
    // Clearing one context's id in the other context touches nothing.
    second.eval("clearInterval(" + std::to_string(static_cast<long>(a)) + ")");
    // Each timer has its own thread, so three live timers mean exactly three threads.
    EXPECT_EQ(QuorlTimer::runningThreads(), 3u);
    first.stop();
    second.stop();
    EXPECT_TRUE(timersGone());
}

TEST(Timer, AOneTimeTimerCallsOnceAndThenLeavesItsContext) {
    ScriptThread thread;
    // The function clears its own id during its only call; the test checks this leaves exactly one
    // call and no timer or thread.
    thread.eval("var calls = 0, self = null;"
                "var id = setTimeout(function () { calls++; self = this; clearTimeout(id); }, 0);");
    ASSERT_TRUE(eventually([&] { return thread.eval("calls").toDouble() == 1; }));
    ASSERT_TRUE(timersGone()) << "the timer is still registered or its thread still runs";
    EXPECT_EQ(thread.eval("calls").toDouble(), 1);
    // The function stored its this in self, and this must be the global object of the context.
    EXPECT_TRUE(thread.eval("self === this").toBool()) << "a plain call's this is the global object";
}

TEST(Timer, DurationsThatAreNoNumberOrNegativeMeanNow) {
    struct Case {
        double given;
        double taken;
    } cases[] = {
        {std::nan(""), 0},
        {-5, 0},
        {-std::numeric_limits<double>::infinity(), 0},
        {0, 0},
        {12.5, 12.5},
        {std::numeric_limits<double>::infinity(), QuorlTimer::kMaxDuration},
        {1e300, QuorlTimer::kMaxDuration},
    };
    // NaN, negative values and minus infinity become 0, and 0 stays 0. A finite positive value is
    // kept unrounded: 12.5 stays 12.5. Plus infinity and 1e300 are clamped to kMaxDuration.
    for (const Case& c : cases)
        EXPECT_EQ(QuorlTimer::normalizedDuration(c.given), c.taken) << c.given;

    ScriptThread thread;
    LogCapture capture;
    // From script, NaN, a negative delay, the text 'soon', undefined and an object whose valueOf
    // throws all fire at once. Only the throwing conversion is logged, and it is logged once.
    thread.eval("var fired = [];"
                "setTimeout(function () { fired.push('nan'); }, NaN);"
                "setTimeout(function () { fired.push('negative'); }, -1000);"
                "setTimeout(function () { fired.push('text'); }, 'soon');"
                "setTimeout(function () { fired.push('undefined'); }, undefined);"
                "setTimeout(function () { fired.push('throws'); }, { valueOf: function () { throw 1; } });");
    ASSERT_TRUE(eventually([&] { return thread.eval("fired.length").toDouble() == 5; }))
        << thread.eval("fired.join()").stringOr();
    EXPECT_EQ(capture.count("[ERROR] timer duration conversion failed"), 1u) << capture.text();
}

TEST(Timer, AnIntervalThatOutlastsItsPeriodRunsBackToBackOneCallAtATime) {
    ScriptThread thread;
    // The probe is bound as a global so the interval function can call probe.queue.
    thread.bind("probe", TimerProbe::create());
    // The first call takes ten periods. Had the timer handed over a call at every period,
    // calls would wait in the queue before the marker that the second call queues.
    thread.eval("var trace = [], calls = 0;"
                "var id = setInterval(function () {"
                "  calls++; trace.push('call' + calls);"
                "  if (calls == 1) { var until = Date.now() + 100; while (Date.now() < until) {} }"
                "  if (calls == 2) probe.queue(function () { trace.push('marker'); });"
                "  if (calls == 3) clearInterval(id);"
                "}, 10);");
    // The interval clears itself in its third call, so waiting for its thread to end also waits
    // for the three calls.
    ASSERT_TRUE(timersGone());
    // The marker queued during call2 runs before call3. This shows that at most one call was
    // waiting in the queue, despite the first call lasting about ten periods.
    EXPECT_EQ(thread.eval("trace.join()").stringOr(), "call1,call2,marker,call3");
}

TEST(Timer, TimersFallingDueTogetherRunInTheOrderTheyWereMade) {
    ScriptThread thread;
    // Whichever timer thread wakes first; a timer cleared by an earlier call is not called.
    thread.eval("var order = [], ids = [];"
                "for (var i = 0; i < 200; i++) (function (n) {"
                "  ids[n] = setTimeout(function () {"
                "    order.push(n); if (n % 20 == 5) clearTimeout(ids[n + 1]); }, 0);"
                "})(i);");
    // All 200 timers are due at once; waiting for every thread to end means every one has either
    // been called or been cleared.
    ASSERT_TRUE(timersGone());
    // Every n with n % 20 == 5 clears n + 1, so 6, 26, … 186 are left out: ten gaps, 190 numbers
    // in order.
    std::string expected;
    for (int n = 0; n < 200; ++n) {
        if (n % 20 != 6) expected += (expected.empty() ? "" : ",") + std::to_string(n);
    }
    EXPECT_EQ(thread.eval("order.join()").stringOr(), expected);
}

TEST(Timer, ClearingATimerInsideItsOwnCall) {
    ScriptThread thread;
    // Each timer clears itself on its first call, so each must run exactly once and then leave no
    // thread.
    thread.eval("var intervalCalls = 0, timeoutCalls = 0;"
                "var interval = setInterval(function () { intervalCalls++; clearInterval(interval); }, 1);"
                "var timeout = setTimeout(function () { timeoutCalls++; clearTimeout(timeout); }, 1);");
    ASSERT_TRUE(timersGone());
    EXPECT_EQ(thread.eval("intervalCalls + ',' + timeoutCalls").stringOr(), "1,1");
}

TEST(Timer, ClearingWakesASleepingTimerAtOnce) {
    ASSERT_TRUE(timersGone()) << "an earlier test's timer threads still end";
    ScriptThread thread;
    // Far longer than the test waits: only the clear can end these threads in time.
    thread.eval("var a = setInterval(function () {}, 1e8), b = setTimeout(function () {}, 1e8);");
    // One thread per timer, each asleep for 1e8 ms.
    EXPECT_EQ(QuorlTimer::runningThreads(), 2u);
    // Only the clear calls can end these threads within the test's wait; a sleeping thread must
    // wake and exit when its timer is cleared.
    thread.eval("clearInterval(a); clearTimeout(b);");
    EXPECT_TRUE(timersGone());
}

TEST(Timer, ErrorsInTheFunctionAreLoggedAndTheIntervalGoesOn) {
    ScriptThread thread;
    LogCapture capture;
    // The call with n == 3 clears the interval before it throws. Every call throws, so three calls
    // give three logged errors, and the throws do not stop the interval.
    thread.eval("var n = 0;"
                "var id = setInterval(function () { n++; if (n == 3) clearInterval(id); throw new "
                "Error('boom ' + n); }, 1);");
    ASSERT_TRUE(timersGone());
    EXPECT_EQ(thread.eval("n").toDouble(), 3);
    EXPECT_EQ(capture.count("[ERROR] While executing Timer, received script error. 'boom "), 3u)
        << capture.text();

    // A thrown value that is no Error is logged as its native value.
    thread.eval("setTimeout(function () { throw {a: 1, b: 'x'}; }, 1);");
    ASSERT_TRUE(timersGone());
    // The thrown dictionary is logged in the native value's own multi-line format, not as an Error
    // message.
    EXPECT_TRUE(capture.contains(
        "[ERROR] While executing Timer, received script error. '{\n    a = 1;\n    b = x;\n}'"))
        << capture.text();
}

TEST(Timer, NoCallIsMadeOnceCancelledOrOnceTheContextStops) {
    // The keeper counts how often script calls keeper.mark().
    auto keeper = QuorlTestKeeper::create();
    ScriptThread thread;
    thread.bind("keeper", keeper);
    // The script thread stays busy long past the due time, so the call is handed over and
    // waits in the queue while the timer is cleared.
    thread.eval("var id = setTimeout(function () { keeper.mark(); }, 0);"
                "var until = Date.now() + 50; while (Date.now() < until) {}"
                "clearTimeout(id);");
    // The clear came after the call had been handed to the script thread's queue; the thread must
    // still end.
    ASSERT_TRUE(timersGone());
    // One more evaluation gives any call still waiting in the queue a chance to run before the
    // mark count is read.
    thread.eval("1");
    EXPECT_EQ(keeper->marks(), 0) << "a cleared timer's queued call ran";

    // The same with the context stopping instead: its last drain does not call the timer.
    thread.run([](QuorlContext& context) {
        context.evalJSAndWait("setInterval(function () { keeper.mark(); }, 0);"
                              "var until = Date.now() + 50; while (Date.now() < until) {}");
        context.stop();
    });
    // Stopping the ScriptThread after the context has already stopped must still end every timer
    // thread.
    thread.stop();
    EXPECT_TRUE(timersGone());
    EXPECT_EQ(keeper->marks(), 0) << "a timer called into a stopped context";
}

TEST(Timer, NoTimerThreadOutlivesItsContext) {
    {
        ScriptThread thread;
        // A mix of timers that fire often, one whose calls keep the thread busy, and two that
        // sleep for 1e8 ms, so stopping meets each state.
        thread.eval("setInterval(function () {}, 1);"
                    "setInterval(function () { var u = Date.now() + 5; while (Date.now() < u) {} }, 0);"
                    "setInterval(function () {}, 1e8);"
                    "setTimeout(function () {}, 1e8);");
        // At least three threads are running at this point; the busy zero-period interval may
        // still be mid-call.
        EXPECT_GE(QuorlTimer::runningThreads(), 3u);
        // Stopping the thread has to end every timer thread, including the ones asleep for 1e8 ms,
        // before the scope closes.
        thread.stop();
    }
    EXPECT_TRUE(timersGone());
}

} // namespace
} // namespace zy
