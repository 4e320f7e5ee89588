#include "Classes/script/QuorlTimer.h"

#include "Classes/script/ApplicationException.h"
#include "Classes/script/ScriptCall.h"
#include "Classes/script/ScriptError.h"
#include "platform/base/ClassRegistry.h"
#include "platform/base/Format.h"
#include "platform/base/Log.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits.h>
#include <system_error>
#include <vector>

namespace zy {

ZY_REGISTER_CLASS(QuorlTimer, [](auto&) {})

namespace {

// A timer thread only sleeps, queues and waits; it never runs script code, so a small stack
// does (the default would reserve megabytes for each of possibly thousands of timers).
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kTimerStackSize = 1024 * 1024;
#else
constexpr size_t kTimerStackSize = 256 * 1024;
#endif

std::mutex s_idLock;
double s_lastTimerId = 0;

std::atomic<size_t> s_liveTimers{0};
std::atomic<size_t> s_runningThreads{0};

std::chrono::steady_clock::duration toClock(double milliseconds) {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double, std::milli>(milliseconds));
}

} // namespace

QuorlTimer::QuorlTimer(QuorlContext& context, Ref<QuorlCallback> function, double duration, bool onetime,
                       double timerId)
    : m_context(context), m_function(std::move(function)), m_duration(normalizedDuration(duration)),
      m_onetime(onetime), m_timerId(timerId) {
    ++s_liveTimers;
}

QuorlTimer::~QuorlTimer() {
    --s_liveTimers;
}

Ref<QuorlTimer> QuorlTimer::create(QuorlContext& context, JSValueRef function, JSObjectRef jsThis,
                                   double duration, bool onetime, double timerId) {
    Ref<QuorlCallback> callback = QuorlCallback::create(function, jsThis, context);
    return adoptRef(new QuorlTimer(context, std::move(callback), duration, onetime, timerId));
}

double QuorlTimer::nextTimerId() {
    std::lock_guard guard(s_idLock);
    s_lastTimerId += 1;
    return s_lastTimerId;
}

double QuorlTimer::normalizedDuration(double milliseconds) {
    if (std::isnan(milliseconds) || milliseconds < 0) return 0;
    return std::min(milliseconds, kMaxDuration);
}

bool QuorlTimer::stopped() const {
    std::lock_guard guard(m_mutex);
    return m_stopped;
}

size_t QuorlTimer::liveTimers() {
    return s_liveTimers.load();
}
size_t QuorlTimer::runningThreads() {
    return s_runningThreads.load();
}

std::string QuorlTimer::description() const {
    return format("QuorlTimer<%@>", m_timerId);
}

void QuorlTimer::start() {
    {
        std::lock_guard guard(m_mutex);
        // A timer runs at most once: a cancelled one stays cancelled.
        if (!m_stopped || m_started) return;
        m_stopped = false;
        m_started = true;
        // From the making, on the making thread: timers made one after another with one delay
        // fall due in that order.
        m_fireDate = std::chrono::steady_clock::now() + toClock(m_duration);
    }
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attributes, std::max<size_t>(kTimerStackSize, PTHREAD_STACK_MIN));
    auto* self = new Ref<QuorlTimer>(*this);
    ++s_runningThreads;
    pthread_t thread;
    int error = pthread_create(&thread, &attributes, &QuorlTimer::threadEntry, self);
    pthread_attr_destroy(&attributes);
    if (error) {
        --s_runningThreads;
        delete self;
        {
            std::lock_guard guard(m_mutex);
            m_stopped = true;
        }
        throw std::system_error(error, std::generic_category(), "the timer's thread could not be started");
    }
}

void* QuorlTimer::threadEntry(void* argument) {
    {
        std::unique_ptr<Ref<QuorlTimer>> self(static_cast<Ref<QuorlTimer>*>(argument));
        pthread_setname_np(pthread_self(), "QuorlTimer");
        if (!catchApplicationException([&] { (*self)->run(); })) (*self)->cancel();
    }
    // Counted out only once the timer and everything it held have been let go.
    --s_runningThreads;
    return nullptr;
}

void QuorlTimer::run() {
    const auto period = toClock(m_duration);
    std::chrono::steady_clock::time_point fireDate;
    {
        std::lock_guard guard(m_mutex);
        fireDate = m_fireDate;
    }
    for (;;) {
        Ref<Latch> handOver = Latch::create();
        {
            std::unique_lock guard(m_mutex);
            m_condition.wait_until(guard, fireDate, [&] { return m_stopped; });
            // A stopping context makes no more calls; it cancels its timers once its queue
            // has run dry, which a timer that kept handing over calls would put off.
            if (m_stopped || !m_context->running()) break;
            if (m_called) {
                // Made already, ahead of a timer that fell due after this one. A one-time
                // timer stays marked as called, so nothing calls it again before it ends.
                if (m_onetime) break;
                m_called = false;
                m_fireDate = fireDate = std::chrono::steady_clock::now() + period;
                continue;
            }
            m_handOver = handOver.ptr();
        }
        // Measured from this wake-up, before the call: a call that outlasts the period is
        // followed at once by the next.
        fireDate = std::chrono::steady_clock::now() + period;

        // The latch opens when the call has run, when the item is dropped unrun (its context
        // has ended), or when the timer is cancelled; this thread waits for nothing else.
        Ref<QuorlTimer> self(*this);
        m_context->post(
            [self, opened = LatchOpener(handOver)] { self->invokeWithCondition(self->m_context.get()); });
        handOver->wait();
        {
            std::lock_guard guard(m_mutex);
            m_handOver = nullptr;
            if (!m_onetime) {
                m_called = false;
                m_fireDate = fireDate;
            }
        }
        if (m_onetime) break;
    }
    cancel();
}

void QuorlTimer::invokeWithCondition(QuorlContext& context) {
    if (stopped() || !context.running()) return;
    {
        std::lock_guard guard(m_mutex);
        if (m_called) return; // made in an earlier timer's turn
    }
    auto now = std::chrono::steady_clock::now();
    struct Due {
        std::chrono::steady_clock::time_point fireDate;
        double timerId;
        Ref<QuorlTimer> timer;
    };
    // Every due call of the context's timers not made yet, this one among them: their threads
    // may not have handed theirs over yet, or may have handed them over behind this one.
    std::vector<Due> due;
    for (const Ref<QuorlTimerBase>& registered : context.timers()) {
        auto* timer = dynamic_cast<QuorlTimer*>(registered.ptr());
        if (!timer) continue;
        std::lock_guard guard(timer->m_mutex);
        if (!timer->m_stopped && !timer->m_called && timer->m_fireDate <= now)
            due.push_back({timer->m_fireDate, timer->m_timerId, Ref<QuorlTimer>(*timer)});
    }
    std::sort(due.begin(), due.end(), [](const Due& a, const Due& b) {
        return a.fireDate < b.fireDate || (a.fireDate == b.fireDate && a.timerId < b.timerId);
    });
    for (const Due& next : due)
        next.timer->callIfDue(context, now);
    // Cleared meanwhile, or not registered (as in a context that is stopping): its own call.
    callIfDue(context, now);
}

void QuorlTimer::callIfDue(QuorlContext& context, std::chrono::steady_clock::time_point now) {
    {
        std::lock_guard guard(m_mutex);
        if (m_stopped || m_called || m_fireDate > now) return;
        m_called = true;
    }
    if (!context.running()) return;
    JSGlobalContextRef ctx = context.context();
    JSObjectRef function = m_function->function();
    if (!ctx || !function) return;
    JSObjectRef jsThis = m_function->thisObject();
    JSValueRef exception = nullptr;
    JSObjectCallAsFunction(ctx, function, jsThis, 0, nullptr, &exception);
    if (exception) {
        log("[ERROR] While executing Timer, received script error. '%@'",
            ScriptError::describe(context, ctx, exception));
    }
}

void QuorlTimer::cancel() {
    RefPtr<Latch> handOver;
    bool wasRunning;
    {
        std::lock_guard guard(m_mutex);
        wasRunning = !m_stopped;
        m_stopped = true;
        handOver = m_handOver;
    }
    if (wasRunning) m_condition.notify_all();
    if (handOver) handOver->open();
    m_context->unregisterTimer(m_timerId);
}

// The script functions

namespace {

JSValueRef makeTimer(bool onetime, const char* name, JSContextRef ctx, JSObjectRef thisObject, size_t argc,
                     const JSValueRef argv[], JSValueRef* exception) {
    return script::call(ctx, exception, [&](QuorlContext& context) -> JSValueRef {
        if (argc != 2) throw script::invalidArgumentCount();
        JSObjectRef function =
            JSValueIsObject(ctx, argv[0]) ? JSValueToObject(ctx, argv[0], nullptr) : nullptr;
        if (!function || !JSObjectIsFunction(ctx, function)) {
            throw script::typeError("Function", script::typeName(ctx, argv[0]), name, __FILE__, __LINE__);
        }
        double timerId = QuorlTimer::nextTimerId();
        JSValueRef failure = nullptr;
        double duration = JSValueToNumber(ctx, argv[1], &failure);
        if (failure) log("[ERROR] timer duration conversion failed");
        JSObjectRef jsThis = thisObject ? thisObject : JSContextGetGlobalObject(ctx);
        Ref<QuorlTimer> timer = QuorlTimer::create(context, function, jsThis, duration, onetime, timerId);
        // A context that is stopping makes no more calls; its timers stay unstarted.
        if (context.running()) {
            context.registerTimer(timer, timerId);
            try {
                timer->start();
            } catch (...) {
                context.unregisterTimer(timerId);
                throw;
            }
        }
        return JSValueMakeNumber(ctx, timerId);
    });
}

} // namespace

JSValueRef QuorlTimerFunctions::setTimeout(JSContextRef ctx, JSObjectRef, JSObjectRef thisObject, size_t argc,
                                           const JSValueRef argv[], JSValueRef* exception) {
    return makeTimer(true, "setTimeout", ctx, thisObject, argc, argv, exception);
}

JSValueRef QuorlTimerFunctions::setInterval(JSContextRef ctx, JSObjectRef, JSObjectRef thisObject,
                                            size_t argc, const JSValueRef argv[], JSValueRef* exception) {
    return makeTimer(false, "setInterval", ctx, thisObject, argc, argv, exception);
}

JSValueRef QuorlTimerFunctions::clearTimer(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc,
                                           const JSValueRef argv[], JSValueRef* exception) {
    return script::call(ctx, exception, [&](QuorlContext& context) {
        if (argc != 1) throw script::invalidArgumentCount();
        // Text that is no number gives not-a-number, the key of no timer.
        double timerId = JSValueToNumber(ctx, argv[0], nullptr);
        context.unregisterTimer(timerId);
        return JSValueMakeUndefined(ctx);
    });
}

[[maybe_unused]] static const bool s_timerFunctionsInstalled = [] {
    QuorlHooks& hooks = QuorlContext::hooks();
    hooks.setTimeout = &QuorlTimerFunctions::setTimeout;
    hooks.setInterval = &QuorlTimerFunctions::setInterval;
    hooks.clearTimer = &QuorlTimerFunctions::clearTimer;
    return true;
}();

} // namespace zy
