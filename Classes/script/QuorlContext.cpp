#include "Classes/script/QuorlContext.h"

#include "Classes/script/ApplicationException.h"
#include "Classes/script/EngineHeap.h"
#include "Classes/script/ScriptError.h"
#include "Classes/script/ScriptString.h"
#include "platform/base/ClassRegistry.h"
#include "platform/base/Log.h"
#include "platform/base/WeakPtr.h"
#include "platform/foundation/NotificationCenter.h"

#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <utility>
#include <vector>

namespace zy {

ZY_REGISTER_CLASS(QuorlContext, [](ClassBuilder<QuorlContext>&) {})

namespace {

constexpr unsigned kCollectEveryPasses = 5;

thread_local QuorlContext* t_currentContext = nullptr;

// The contexts whose script threads run, oldest first.
struct RunningContext {
    const QuorlContext* id;
    WeakPtr<QuorlContext> link;
};
Guarded<std::vector<RunningContext>>& runningContexts() {
    static auto* running = new Guarded<std::vector<RunningContext>>;
    return *running;
}

// Runs the task when it is run, or else when it is dropped unrun.
class RunOnce {
public:
    explicit RunOnce(Task task) : m_task(std::move(task)) {}
    RunOnce(RunOnce&& other) noexcept : m_task(std::exchange(other.m_task, nullptr)) {}
    RunOnce& operator=(RunOnce&&) = delete;
    ~RunOnce() { run(); }
    void run() {
        if (Task task = std::exchange(m_task, nullptr)) task();
    }

private:
    Task m_task;
};

// The private data of the global "Quorl" object. It names its context weakly: the object may
// be finalised on any thread after the context has gone.
struct ContextRecord final : PrivateData {
    static constexpr PrivateKind kPrivateKind = PrivateKind::Context;
    explicit ContextRecord(QuorlContext& context) : PrivateData(kPrivateKind), context(&context) {}
    WeakPtr<QuorlContext> context;
};

void finalizeQuorlObject(JSObjectRef object) {
    delete PrivateData::as<ContextRecord>(object);
}

JSClassRef quorlObjectClass() {
    static JSClassRef cls = [] {
        JSClassDefinition definition = kJSClassDefinitionEmpty;
        definition.className = "Quorl";
        definition.finalize = finalizeQuorlObject;
        return JSClassCreate(&definition);
    }();
    return cls;
}

std::string nextContextId() {
    static std::atomic<uint16_t> counter{0};
    uint16_t id = static_cast<uint16_t>(counter.fetch_add(1) + 1);
    return "quorl$" + std::to_string(id);
}

// Runs one piece of work so that nothing it throws leaves the script thread.
template <class Fn> void guarded(Fn&& fn) {
    catchApplicationException(std::forward<Fn>(fn));
}

// A native call as a task: the method, then the condition and notify. The condition's opener
// lives in the task, so a task dropped unrun, or a method that throws, still opens it.
Task invocation(QuorlContext& context, QuorlContext::Method method, RefPtr<Latch> condition, Task notify) {
    std::optional<LatchOpener> opener;
    if (condition) opener.emplace(Ref<Latch>(*condition));
    return [&context, method = std::move(method), opener = std::move(opener),
            notify = std::move(notify)]() mutable {
        if (method) method(context);
        if (opener) opener->open();
        if (notify) notify();
    };
}

Value primitiveToNative(JSContextRef ctx, JSValueRef value) {
    switch (JSValueGetType(ctx, value)) {
    case kJSTypeUndefined:
        return Value::undefined();
    case kJSTypeNull:
        return Value::null();
    case kJSTypeBoolean:
        return Value(JSValueToBoolean(ctx, value));
    case kJSTypeNumber:
        return Value(JSValueToNumber(ctx, value, nullptr));
    case kJSTypeString:
        return Value(ScriptString::valueToUTF8(ctx, value));
    default:
        return Value();
    }
}

Value toNative(QuorlContext& context, JSValueRef value) {
    if (auto convert = QuorlContext::hooks().toNative) return convert(context, value);
    return primitiveToNative(context.context(), value);
}

// Evaluates UTF-8 source in the global context; a script error is logged and returned.
std::optional<ScriptError> evaluate(QuorlContext& context, const std::string& code, JSValueRef* result) {
    JSGlobalContextRef ctx = context.context();
    if (!ctx) return ScriptError{"", "the script context has ended", "", 0};
    JSValueRef exception = nullptr;
    JSValueRef value = JSEvaluateScript(ctx, ScriptString(code), nullptr, nullptr, 1, &exception);
    if (exception) {
        log("[ERROR] Script Error = %@", ScriptError::describe(context, ctx, exception));
        return ScriptError::read(ctx, exception);
    }
    if (result) *result = value;
    return std::nullopt;
}

} // namespace

// Work items

QuorlEvent::QuorlEvent(Ref<QuorlCallable> callback, RefPtr<Array> args, Value thisObject)
    : m_callback(std::move(callback)), m_args(std::move(args)), m_thisObject(std::move(thisObject)) {}

Ref<QuorlEvent> QuorlEvent::create(Ref<QuorlCallable> callback, RefPtr<Array> args, Value thisObject) {
    return adoptRef(new QuorlEvent(std::move(callback), std::move(args), std::move(thisObject)));
}

void QuorlEvent::invoke(QuorlContext&) {
    m_callback->call(m_args, m_thisObject);
}

Ref<QuorlEval> QuorlEval::create(std::string code) {
    return adoptRef(new QuorlEval(std::move(code)));
}

void QuorlEval::invoke(QuorlContext& context) {
    evaluate(context, m_code, nullptr);
}

Value QuorlEval::invokeWithResult(QuorlContext& context) {
    JSValueRef result = nullptr;
    if (auto error = evaluate(context, m_code, &result)) throw ScriptException(std::move(*error));
    return toNative(context, result);
}

// The context

QuorlContext::QuorlContext() : m_contextId(nextContextId()) {}

Ref<QuorlContext> QuorlContext::create() {
    Ref<QuorlContext> context = adoptRef(new QuorlContext);
    WeakPtr<QuorlContext> weak(context);
    auto& center = NotificationCenter::defaultCenter();
    context->m_suspendToken = center.addObserver("ZySuspend", [weak](const Notification&) {
        if (auto self = weak.lock()) self->suspend();
    });
    context->m_resumeToken = center.addObserver("ZyResume", [weak](const Notification&) {
        if (auto self = weak.lock()) self->resume();
    });
    return context;
}

QuorlContext::~QuorlContext() = default;

void QuorlContext::willDestroy() {
    auto& center = NotificationCenter::defaultCenter();
    center.removeObserver(m_suspendToken);
    center.removeObserver(m_resumeToken);
    m_destroyed = true;
    destroy();
}

JSContextGroupRef QuorlContext::contextGroup() {
    static JSContextGroupRef group = JSContextGroupCreate();
    return group;
}

QuorlHooks& QuorlContext::hooks() {
    static QuorlHooks hooks;
    return hooks;
}

QuorlContext* QuorlContext::current() {
    return t_currentContext;
}

RefPtr<QuorlContext> QuorlContext::fromScript(JSContextRef ctx) {
    if (!ctx) return nullptr;
    JSObjectRef global = JSContextGetGlobalObject(ctx);
    JSValueRef exception = nullptr;
    JSValueRef value = JSObjectGetProperty(ctx, global, ScriptString("Quorl"), &exception);
    if (exception || !value || !JSValueIsObject(ctx, value)) return nullptr;
    auto* record = PrivateData::as<ContextRecord>(JSValueToObject(ctx, value, nullptr));
    return record ? record->context.lock() : nullptr;
}

std::string QuorlContext::threadName() const {
    return "QuorlContext<" + m_contextId + ">";
}

void QuorlContext::start() {
    if (m_started.exchange(true)) throw NativeException(kQuorlExceptionName, "already started");
    m_stopped = false;
    try {
        std::thread(threadMain, Ref<QuorlContext>(*this)).detach();
    } catch (...) {
        m_stopped = true;
        m_endedLatch->open();
        throw;
    }
}

void QuorlContext::setAndSignal(std::atomic<bool>& flag, bool value) {
    m_queue.withLocked([&](QueueState&) { flag = value; });
    m_wakeup.signal();
}

void QuorlContext::stop() {
    if (m_stopped) return;
    setAndSignal(m_stopped, true);
}

void QuorlContext::suspend() {
    m_queue.withLocked([&](QueueState&) { m_suspended = true; });
}

void QuorlContext::resume() {
    setAndSignal(m_suspended, false);
}

void QuorlContext::gc() {
    setAndSignal(m_gcRequest, true);
}

void QuorlContext::collectThen(Task done) {
    // Locked outside the list's lock: a last reference may go with it.
    std::vector<RunningContext> running = runningContexts().withLocked([](const auto& list) { return list; });
    RefPtr<QuorlContext> context;
    for (const RunningContext& entry : running) {
        context = entry.link.lock();
        if (context && context->running()) break;
        context = nullptr;
    }
    auto once = std::make_shared<RunOnce>(std::move(done));
    if (!context) return once->run();
    context->post([once] {
        QuorlContext* self = current();
        if (self) self->collectGarbage();
        // Behind the releases that finalizers handed to this thread's queue.
        if (self) self->post([once] { once->run(); });
    });
}

void QuorlContext::reportExtraMemory(size_t bytes) {
    if (bytes == 0) return;
    auto report = [bytes] {
        QuorlContext* self = current();
        if (JSGlobalContextRef ctx = self ? self->context() : nullptr) JSReportExtraMemoryCost(ctx, bytes);
    };
    if (isScriptThread())
        report();
    else
        post(report);
}

void QuorlContext::post(Task task) {
    // A refused task is released when this function returns, after the lock: its release may
    // open a latch that another thread waits on.
    bool queued = m_queue.withLocked([&](QueueState& state) {
        if (state.threadEnded) return false;
        state.tasks.push_back(std::move(task));
        return true;
    });
    if (queued && !isScriptThread()) m_wakeup.signal();
}

void QuorlContext::enqueue(Ref<QuorlWorkItem> item) {
    post([this, item = std::move(item)] { item->invoke(*this); });
}

void QuorlContext::invoke(QuorlWorkItem& item) {
    item.invoke(*this);
}

void QuorlContext::invokeEvent(Ref<QuorlCallable> callback, RefPtr<Array> args, Value thisObject) {
    enqueue(QuorlEvent::create(std::move(callback), std::move(args), std::move(thisObject)));
}

void QuorlContext::invokeOnThread(Method method, RefPtr<Latch> condition) {
    runOrPost(invocation(*this, std::move(method), std::move(condition), nullptr));
}

void QuorlContext::invokeOnThread(Method method, Task notify) {
    runOrPost(invocation(*this, std::move(method), nullptr, std::move(notify)));
}

void QuorlContext::evalJS(std::string code) {
    Ref<QuorlEval> eval = QuorlEval::create(std::move(code));
    if (isScriptThread())
        invoke(eval.get());
    else
        enqueue(std::move(eval));
}

Value QuorlContext::evalJSAndWait(const std::string& code) {
    if (!isScriptThread()) {
        log("[ERROR] attempted to evaluate JS and not on correct Thread! Aborting!");
        throw NativeException(kQuorlExceptionName, "Invalid Thread Access");
    }
    return QuorlEval::create(code)->invokeWithResult(*this);
}

bool QuorlContext::bindCallback(const std::string& name, JSObjectCallAsFunctionCallback callback) {
    JSGlobalContextRef ctx = context();
    if (!ctx || !callback) return false;
    ScriptString scriptName(name);
    JSObjectRef function = JSObjectMakeFunctionWithCallback(ctx, scriptName, callback);
    if (!function) return false;
    JSObjectSetProperty(ctx, JSContextGetGlobalObject(ctx), scriptName, function,
                        kJSPropertyAttributeReadOnly | kJSPropertyAttributeDontDelete, nullptr);
    return true;
}

std::string QuorlContext::timerKey(double timerId) {
    char text[32];
    std::snprintf(text, sizeof text, "%.15g", timerId);
    return text;
}

void QuorlContext::registerTimer(Ref<QuorlTimerBase> timer, double timerId) {
    RefPtr<QuorlTimerBase> replaced; // released after the lock
    m_timers.withLocked([&](auto& timers) {
        auto [it, inserted] = timers.try_emplace(timerKey(timerId), timer);
        if (!inserted) {
            replaced = it->second.ptr();
            it->second = std::move(timer);
        }
    });
}

std::vector<Ref<QuorlTimerBase>> QuorlContext::timers() {
    std::vector<Ref<QuorlTimerBase>> out;
    m_timers.withLocked([&](const auto& timers) {
        out.reserve(timers.size());
        for (const auto& [key, timer] : timers)
            out.push_back(timer);
    });
    return out;
}

void QuorlContext::unregisterTimer(double timerId) {
    // Taken out under the lock and cancelled after it: cancelling unregisters again (and finds
    // nothing), and a cancel may wait on a thread that unregisters too.
    RefPtr<QuorlTimerBase> timer = m_timers.withLocked([&](auto& timers) -> RefPtr<QuorlTimerBase> {
        auto node = timers.extract(timerKey(timerId));
        return node ? RefPtr<QuorlTimerBase>(node.mapped().ptr()) : nullptr;
    });
    if (timer) timer->cancel();
}

void QuorlContext::cancelTimers() {
    std::map<std::string, Ref<QuorlTimerBase>> timers;
    m_timers.withLocked([&](auto& registered) { timers.swap(registered); });
    for (auto& entry : timers)
        guarded([&] { entry.second->cancel(); });
}

bool QuorlContext::queueEmpty() {
    return m_queue.withLocked([](const QueueState& state) { return state.tasks.empty(); });
}

void QuorlContext::destroy() {
    stop();
    // While the script thread runs, it alone removes queued items; it tears down itself.
    if (m_started && !m_endedLatch->isOpen() && !isScriptThread()) return;
    std::deque<Task> dropped;
    std::map<std::string, Ref<QuorlTimerBase>> timers;
    m_queue.withLocked([&](QueueState& state) {
        state.threadEnded = true;
        dropped.swap(state.tasks);
    });
    m_timers.withLocked([&](auto& registered) { timers.swap(registered); });
    // Dropped here, without locks: a dropped invocation opens whatever latch it carries.
}

void QuorlContext::collectGarbage() {
    // A full collection, swept before the pass goes on: the engine's plain request only marks
    // the heap for a later collection, which may never come. Finalizers that run inside it
    // hand their releases to the queue, which this pass or the next drains.
    auto started = std::chrono::steady_clock::now();
    m_wrappersMade.store(0, std::memory_order_relaxed);
    if (JSGlobalContextRef ctx = context()) JSSynchronousGarbageCollectForDebugging(ctx);
    m_lastCollection = std::chrono::steady_clock::now();
    m_lastCollectionTook = m_lastCollection - started;
    ++m_collections;
}

// The script thread

void QuorlContext::threadMain(Ref<QuorlContext> self) {
    t_currentContext = self.ptr();
    // Linux allows 15 bytes; the context id ("quorl$65535" at most) fits.
    pthread_setname_np(pthread_self(), self->m_contextId.c_str());

    self->m_context = JSGlobalContextCreateInGroup(contextGroup(), nullptr);
    self->setUpGlobalObject();
    runningContexts().withLocked([&](auto& running) {
        running.push_back({self.ptr(), WeakPtr<QuorlContext>(self)});
    });

    if (QuorlDelegate* delegate = self->delegate()) {
        guarded([&] { delegate->willStartNewContext(self.get()); });
    }
    if (QuorlDelegate* delegate = self->delegate()) {
        guarded([&] { delegate->didStartNewContext(self.get()); });
    }
    self->runLoop();
    runningContexts().withLocked([&](auto& running) {
        std::erase_if(running, [&](const RunningContext& entry) { return entry.id == self.ptr(); });
    });
    self->exitSequence();

    t_currentContext = nullptr;
    self->m_endedLatch->open();
}

void QuorlContext::setUpGlobalObject() {
    JSGlobalContextRef ctx = context();
    JSObjectRef global = JSContextGetGlobalObject(ctx);

    // The "Quorl" object carries the context; the bound functions find it through it, so a
    // script may neither replace nor delete it.
    JSObjectRef quorl =
        JSObjectMake(ctx, quorlObjectClass(), static_cast<PrivateData*>(new ContextRecord(*this)));
    JSObjectSetProperty(ctx, global, ScriptString("Quorl"), quorl,
                        kJSPropertyAttributeReadOnly | kJSPropertyAttributeDontDelete, nullptr);

    const QuorlHooks& h = hooks();
    bindCallback("setTimeout", h.setTimeout);
    bindCallback("setInterval", h.setInterval);
    bindCallback("clearTimeout", h.clearTimer);
    bindCallback("clearInterval", h.clearTimer);
    bindCallback("require", h.require);
    bindCallback("L", h.localize);

    JSValueRef stringValue = JSObjectGetProperty(ctx, global, ScriptString("String"), nullptr);
    JSObjectRef string = stringValue ? JSValueToObject(ctx, stringValue, nullptr) : nullptr;
    if (!string) return;
    const std::pair<const char*, JSObjectCallAsFunctionCallback> formatters[] = {
        {"format", h.format},
        {"formatDate", h.formatDate},
        {"formatTime", h.formatTime},
        {"formatDecimal", h.formatDecimal},
        {"formatCurrency", h.formatCurrency},
    };
    for (const auto& [name, callback] : formatters) {
        if (!callback) continue;
        ScriptString scriptName(name);
        if (JSObjectRef function = JSObjectMakeFunctionWithCallback(ctx, scriptName, callback)) {
            JSObjectSetProperty(ctx, string, scriptName, function,
                                kJSPropertyAttributeReadOnly | kJSPropertyAttributeDontDelete, nullptr);
        }
    }
}

void QuorlContext::runLoop() {
    unsigned counter = 0;
    m_lastCollection = std::chrono::steady_clock::now();
    bool lastPass = false;
    for (;;) {
        if (m_suspended) {
            m_wakeup.sleepUnless([&] { return !m_suspended || m_stopped || m_gcRequest || !queueEmpty(); },
                                 std::chrono::nanoseconds(-1));
        }
        if (m_stopped) {
            if (queueEmpty()) break;
            lastPass = true;
        }
        ++m_passes;
        if (m_gcRequest.exchange(false)) {
            collectGarbage();
            counter = 0;
        } else {
            ++counter;
        }
        drainQueue();
        if (counter == kCollectEveryPasses) {
            // A full collection costs far more than a busy pass: a context fed one event at a
            // time would collect every fifth event. An idle context's fifth pass always comes
            // after five idle waits; a busy one collects at most once an idle wait, and between
            // them the engine's own collections and those after many wrappers (drainQueue).
            if (std::chrono::steady_clock::now() - m_lastCollection >=
                std::chrono::nanoseconds(m_idleWaitNs.load()))
                collectGarbage();
            counter = 0;
        }
        if (lastPass) break;

        // A stop or a gc() made while the queue drained has already signalled: look before
        // sleeping, or the thread would only notice at the end of the idle wait.
        m_wakeup.sleepUnless([&] { return !queueEmpty() || m_stopped || m_gcRequest; },
                             std::chrono::nanoseconds(m_idleWaitNs.load()));
    }
}

void QuorlContext::drainQueue() {
    for (;;) {
        Task task;
        {
            auto state = m_queue.lock();
            if (state->tasks.empty()) return;
            task = std::move(state->tasks.front());
            state->tasks.pop_front();
        }
        guarded(task);
        // The task and what it holds go before a collection, outside the lock.
        task = nullptr;
        if (m_wrappersMade.load(std::memory_order_relaxed) >= kCollectAfterWrappers &&
            std::chrono::steady_clock::now() - m_lastCollection >= kCollectionSpacing * m_lastCollectionTook)
            collectGarbage();
    }
}

void QuorlContext::exitSequence() {
    if (QuorlDelegate* delegate = this->delegate()) guarded([&] { delegate->willStopNewContext(*this); });
    cancelTimers();
    if (auto shutdownContext = hooks().shutdownContext) guarded([&] { shutdownContext(*this); });
    if (QuorlDelegate* delegate = this->delegate()) guarded([&] { delegate->didStopNewContext(*this); });
    destroy();
    // Releasing the global context makes the engine collect it.
    if (JSGlobalContextRef ctx = m_context.exchange(nullptr)) JSGlobalContextRelease(ctx);
}

} // namespace zy
