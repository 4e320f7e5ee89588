#pragma once

#include "Classes/script/QuorlCallback.h"
#include "Classes/script/QuorlContext.h"
#include "platform/base/Latch.h"

#include <JavaScriptCore/JavaScript.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>

namespace zy {

// One script timer (setTimeout, setInterval). Its own thread sleeps until the fire date, hands
// the call to its context's script thread and waits until that call has run or been dropped;
// a one-time timer then ends, a repeating one sleeps again from a fire date set before the
// call, so a call that outlasts the period is followed at once by the next and calls of one
// timer never overlap. The timer thread never calls into the engine.
//
// Cancelling (the clear functions, the context's stop) wakes the thread at once, whether it
// sleeps or waits for a handed-over call, and it ends. A call that has not begun when its timer
// is cancelled or its context stops is not made.
//
// Timers of one context that fall due together run in the order they fell due, and those due
// at the same moment in the order they were made, whatever order their threads wake in: the
// script thread, given one timer's call, makes every due call of the context's timers not made
// yet, by fire date, then id. A timer whose call was made that way hands nothing over for it;
// its thread goes on to its next fire date.
class QuorlTimer final : public QuorlTimerBase {
    ZY_OBJECT(QuorlTimer, QuorlTimerBase)
public:
    // On the context's script thread. The function and the this-object stay protected while
    // the timer lives. Throws NativeException when the function is not a script function.
    static Ref<QuorlTimer> create(QuorlContext& context, JSValueRef function, JSObjectRef jsThis,
                                  double duration, bool onetime, double timerId);

    // The next process-wide timer id: 1, 2, 3, ... across every context.
    static double nextTimerId();
    // Milliseconds as a timer takes them: not-a-number and negative give 0, and more than
    // kMaxDuration is cut to it (a later fire date would not fit the clock).
    static double normalizedDuration(double milliseconds);
    static constexpr double kMaxDuration = 1e12; // about 31 years

    // Starts the thread when the timer is stopped; throws std::system_error when the system
    // cannot start one.
    void start();
    // Stops the timer and wakes its thread; in every case unregisters it from its context.
    void cancel() override;

    double timerId() const { return m_timerId; }
    double duration() const { return m_duration; }
    bool onetime() const { return m_onetime; }
    bool stopped() const;
    std::string description() const override;

    // Process-wide counts, for tests and measurements: timers alive, timer threads running.
    static size_t liveTimers();
    static size_t runningThreads();

protected:
    ~QuorlTimer() override;

private:
    QuorlTimer(QuorlContext& context, Ref<QuorlCallback> function, double duration, bool onetime,
               double timerId);
    static void* threadEntry(void* argument);
    void run();
    // On the script thread: every due call of this context's timers not made yet, in order.
    void invokeWithCondition(QuorlContext& context);
    // On the script thread: this timer's call for its current fire date, unless it was made
    // already, is not due by now, or the timer or its context has stopped.
    void callIfDue(QuorlContext& context, std::chrono::steady_clock::time_point now);

    const Ref<QuorlContext> m_context;
    const Ref<QuorlCallback> m_function;
    const double m_duration;
    const bool m_onetime;
    const double m_timerId;

    mutable std::mutex m_mutex;
    std::condition_variable m_condition;
    bool m_stopped = true;
    bool m_started = false;
    std::chrono::steady_clock::time_point m_fireDate; // of the current call
    bool m_called = false;                            // the current call has been made
    RefPtr<Latch> m_handOver; // the call handed to the script thread, until it has run
};

// The script functions setTimeout, setInterval, clearTimeout and clearInterval (the last two
// share one callback).
class QuorlTimerFunctions {
public:
    QuorlTimerFunctions() = delete;
    static JSValueRef setTimeout(JSContextRef, JSObjectRef, JSObjectRef, size_t, const JSValueRef[],
                                 JSValueRef*);
    static JSValueRef setInterval(JSContextRef, JSObjectRef, JSObjectRef, size_t, const JSValueRef[],
                                  JSValueRef*);
    static JSValueRef clearTimer(JSContextRef, JSObjectRef, JSObjectRef, size_t, const JSValueRef[],
                                 JSValueRef*);
};

} // namespace zy
