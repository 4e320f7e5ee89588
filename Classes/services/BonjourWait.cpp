/*
 * Runs work on the main thread and blocks the caller on a caller-owned mutex and condition
 * variable until the caller's predicate holds, a deadline passes or the page's script context
 * shuts down. The posted task, the shutdown observer and the waiter share a WaitState, whose flags
 * are read and written only under that mutex.
 */
#include "Classes/services/BonjourWait.h"

#include "Classes/runtime/ZyProxy.h"
#include "Classes/script/QuorlContext.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"

#include <memory>

namespace zy {

namespace {

struct WaitState {
    // The waiter sets abandoned when it gives up, so a posted task that has not started returns
    // without running work.
    bool abandoned = false;
    bool returned = false;
    bool contextEnded = false;
};

bool contextRunning(ZyProxy& proxy) {
    EvaluatorRef context = proxy.pageContext();
    if (!context) return false;
    RefPtr<QuorlContext> thread = context->quorlContext();
    return thread && thread->running();
}

} // namespace

BonjourWaitEnd runOnMainAndWait(ZyProxy& proxy, std::mutex& mutex, std::condition_variable& condition,
                                Duration limit, std::function<void()> work,
                                const std::function<bool(bool workReturned)>& done) {
    // hold is copied into the task and the observer so the proxy outlives this call if they run
    // after it returns.
    Ref<ZyProxy> hold(proxy);
    if (RunLoop::main().isCurrent()) {
        // Never block the main thread: what it would wait for runs on it.
        work();
        std::lock_guard guard(mutex);
        return done(true) ? BonjourWaitEnd::Done : BonjourWaitEnd::TimedOut;
    }
    auto state = std::make_shared<WaitState>();
    NotificationCenter::Token observer = 0;
    if (EvaluatorRef context = proxy.pageContext())
        observer = NotificationCenter::defaultCenter().addObserver(
            "ZyContextShutdown",
            [hold, state, &mutex, &condition](const Notification&) {
                {
                    std::lock_guard guard(mutex);
                    state->contextEnded = true;
                }
                condition.notify_all();
            },
            &context->evaluatorObject());

    RunLoop::main().post([hold, state, &mutex, &condition, work = std::move(work)] {
        {
            std::lock_guard guard(mutex);
            if (state->abandoned) return;
        }
        work();
        {
            std::lock_guard guard(mutex);
            state->returned = true;
        }
        condition.notify_all();
    });

    // Looked at after the observer is in place, so a shutdown is never missed between the two.
    bool running = contextRunning(proxy);
    BonjourWaitEnd end = BonjourWaitEnd::Done;
    {
        std::unique_lock lock(mutex);
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done(state->returned)) {
            // A context not running when checked ends the wait at once as ContextEnded, unless
            // done already holds.
            if (state->contextEnded || !running) {
                end = BonjourWaitEnd::ContextEnded;
                break;
            }
            // wait_until can wake spuriously or time out just as the answer arrives; done is
            // checked again, so a late answer still counts as Done.
            if (condition.wait_until(lock, deadline) == std::cv_status::timeout && !done(state->returned)) {
                end = BonjourWaitEnd::TimedOut;
                break;
            }
        }
        if (end != BonjourWaitEnd::Done) state->abandoned = true;
    }
    if (observer) NotificationCenter::defaultCenter().removeObserver(observer);
    return end;
}

std::string bonjourWaitError(BonjourWaitEnd end) {
    // Both ContextEnded and Done give "Cancelled".
    return end == BonjourWaitEnd::TimedOut ? "TimeoutError" : "Cancelled";
}

} // namespace zy
