#pragma once

#include "Classes/core/PrivateData.h"
#include "platform/base/Latch.h"
#include "platform/base/Object.h"
#include "platform/base/Value.h"

#include <JavaScriptCore/JavaScript.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace zy {

class QuorlContext;

// What a script context asks of its owner, the bridge. Every call comes on the script thread.
class QuorlDelegate {
public:
    virtual ~QuorlDelegate() = default;
    // The module object for a require() path; throws NativeException when there is none.
    virtual Value require(QuorlContext& context, const std::string& path) = 0;
    virtual void willStartNewContext(QuorlContext&) {}
    virtual void didStartNewContext(QuorlContext&) {}
    virtual void willStopNewContext(QuorlContext&) {}
    virtual void didStopNewContext(QuorlContext&) {}
};

// One unit of work that runs on a context's script thread.
class QuorlWorkItem : public Object {
public:
    virtual void invoke(QuorlContext& context) = 0;
};

// A native handle on a script function, called by a queued event delivery on the script
// thread (QuorlCallback is one). The result is the function's native result, or Nil.
class QuorlCallable : public Object {
public:
    virtual Value call(RefPtr<Array> args, const Value& thisObject) = 0;
};

// What a context keeps of a running timer: it cancels every one when its thread ends.
class QuorlTimerBase : public Object {
public:
    virtual void cancel() = 0;
};

// An event delivery: calls the callback with the arguments and the this-object.
class QuorlEvent final : public QuorlWorkItem {
public:
    static Ref<QuorlEvent> create(Ref<QuorlCallable> callback, RefPtr<Array> args, Value thisObject);
    void invoke(QuorlContext& context) override;

private:
    QuorlEvent(Ref<QuorlCallable> callback, RefPtr<Array> args, Value thisObject);
    Ref<QuorlCallable> m_callback;
    RefPtr<Array> m_args;
    Value m_thisObject;
};

// An evaluation of source text in the context's global context.
class QuorlEval final : public QuorlWorkItem {
public:
    static Ref<QuorlEval> create(std::string code);
    // Logs a script error and goes on.
    void invoke(QuorlContext& context) override;
    // The native value of the result; a script error is logged and thrown as ScriptException.
    Value invokeWithResult(QuorlContext& context);
    const std::string& code() const { return m_code; }

private:
    explicit QuorlEval(std::string code) : m_code(std::move(code)) {}
    std::string m_code;
};

// A native call on the script thread: runs the method with the context, then opens the
// condition and calls notify. An invocation dropped unrun still opens its condition.
class QuorlInvocation final : public QuorlWorkItem {
public:
    using Method = std::function<void(QuorlContext&)>;
    static Ref<QuorlInvocation> create(Method method, RefPtr<Latch> condition = nullptr,
                                       std::function<void()> notify = nullptr);
    void invoke(QuorlContext& context) override;

private:
    QuorlInvocation(Method method, RefPtr<Latch> condition, std::function<void()> notify);
    Method m_method;
    std::optional<LatchOpener> m_condition;
    std::function<void()> m_notify;
};

// Native code that other layers plug into every script context. They fill these in while the
// program starts (static initialisers), before any context starts; a null entry is skipped.
struct QuorlHooks {
    // The global functions bound on every global object, read-only and not deletable.
    JSObjectCallAsFunctionCallback setTimeout = nullptr;
    JSObjectCallAsFunctionCallback setInterval = nullptr;
    JSObjectCallAsFunctionCallback clearTimer = nullptr; // clearTimeout and clearInterval
    JSObjectCallAsFunctionCallback require = nullptr;
    JSObjectCallAsFunctionCallback localize = nullptr; // L
    // The formatting functions set on String.
    JSObjectCallAsFunctionCallback format = nullptr;
    JSObjectCallAsFunctionCallback formatDate = nullptr;
    JSObjectCallAsFunctionCallback formatTime = nullptr;
    JSObjectCallAsFunctionCallback formatDecimal = nullptr;
    JSObjectCallAsFunctionCallback formatCurrency = nullptr;

    // Runs in the exit sequence on the script thread, after the timers are cancelled and
    // before the delegate hears didStopNewContext: QuorlCallback::shutdownContext goes here.
    void (*shutdownContext)(QuorlContext& context) = nullptr;
    // Script value to native value (the value conversion layer sets it). Without it, strings,
    // numbers, booleans, null and undefined convert and anything else gives Nil.
    Value (*toNative)(QuorlContext& context, JSValueRef value) = nullptr;
    // A value's integer reading (the text "3" reads as 3), which the z-index write hands its
    // setter. Without it, numbers read as their integer part and anything else as 0.
    int (*intReading)(const Value& value) = nullptr;
    // How a thrown value's native form reads in a log line (ScriptError::describe). Without
    // it, the value's description.
    Value (*exceptionMessage)(const Value& value) = nullptr;
};

// One script context: an engine global context and the one script thread that runs it, fed
// by a first-in first-out work queue. Any thread may queue work; only the script thread calls
// into the engine for this context. Every context shares one engine context group.
class QuorlContext final : public Object {
    ZY_OBJECT(QuorlContext, Object)
public:
    static Ref<QuorlContext> create();

    static JSContextGroupRef contextGroup();
    static QuorlHooks& hooks();
    // The context whose script thread is the calling thread, or null.
    static QuorlContext* current();
    // The context that a global context belongs to, found through its "Quorl" object.
    static RefPtr<QuorlContext> fromScript(JSContextRef ctx);

    // Starts the script thread; throws NativeException "org.vuvudidizerid.quorl" ("already
    // started") on the second call. A context runs at most once.
    void start();
    void stop();
    // The application resigned active / came back to the foreground ("ZySuspend", "ZyResume").
    void suspend();
    void resume();
    // A garbage collection at the start of the next pass.
    void gc();

    bool running() const { return !m_stopped.load(); }
    bool isScriptThread() const { return current() == this; }
    // The engine's global context; null before the thread made it and after it released it.
    JSGlobalContextRef context() const { return m_context.load(); }
    // Not owned. Read it on the script thread: the bridge keeps itself alive while it runs.
    QuorlDelegate* delegate() const { return m_delegate.load(); }
    void setDelegate(QuorlDelegate* delegate) { m_delegate.store(delegate); }
    const std::string& contextId() const { return m_contextId; }
    std::string threadName() const;

    // Queues the item (also on the script thread). Dropped once the script thread has ended.
    void enqueue(Ref<QuorlWorkItem> item);
    // Runs the item now, on the calling thread.
    void invoke(QuorlWorkItem& item);
    // Always queued, also on the script thread.
    void invokeEvent(Ref<QuorlCallable> callback, RefPtr<Array> args, Value thisObject);
    // On the script thread runs at once; elsewhere queued. Neither waits.
    void invokeOnThread(QuorlInvocation::Method method, RefPtr<Latch> condition = nullptr);
    void invokeOnThread(QuorlInvocation::Method method, std::function<void()> notify);
    void evalJS(std::string code);
    // Script thread only: elsewhere logs and throws NativeException "Invalid Thread Access".
    Value evalJSAndWait(const std::string& code);

    // Sets a script function of that name on the global object, read-only and not deletable.
    bool bindCallback(const std::string& name, JSObjectCallAsFunctionCallback callback);

    void registerTimer(Ref<QuorlTimerBase> timer, double timerId);
    void unregisterTimer(double timerId);
    static std::string timerKey(double timerId);

    // Empties the queue and the timers; items handed over afterwards are dropped. Safe to run
    // more than once and while other threads still queue work.
    void destroy();

    // Opens once the script thread has ended (the global context is released by then).
    Ref<Latch> endedLatch() const { return m_endedLatch; }
    // How long an idle pass waits for work (10 s); tests shorten it.
    void setIdleWait(std::chrono::nanoseconds wait) { m_idleWaitNs.store(wait.count()); }
    // Passes run and garbage collections made by the loop so far.
    uint64_t passCount() const { return m_passes.load(); }
    uint64_t collectionCount() const { return m_collections.load(); }

protected:
    ~QuorlContext() override;
    void willDestroy() override;

private:
    QuorlContext();
    static void threadMain(Ref<QuorlContext> self);
    void setUpGlobalObject();
    void runLoop();
    void drainQueue();
    void exitSequence();
    void collectGarbage();
    void cancelTimers();
    bool queueEmpty();

    const std::string m_contextId;
    std::atomic<QuorlDelegate*> m_delegate{nullptr};

    // Lock order: m_conditionMutex before m_lock.
    std::mutex m_conditionMutex;
    std::condition_variable m_condition;
    std::recursive_mutex m_lock;
    std::deque<Ref<QuorlWorkItem>> m_queue;
    bool m_threadEnded = false; // under m_conditionMutex and m_lock: the thread is gone, drop new work

    std::atomic<bool> m_stopped{true};
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_gcRequest{false};
    std::atomic<bool> m_suspended{false};
    std::atomic<bool> m_destroyed{false};
    std::atomic<JSGlobalContextRef> m_context{nullptr};

    std::recursive_mutex m_timerLock;
    std::map<std::string, Ref<QuorlTimerBase>> m_timers;

    Ref<Latch> m_endedLatch = Latch::create();
    std::atomic<int64_t> m_idleWaitNs{10'000'000'000};
    std::atomic<uint64_t> m_passes{0};
    std::atomic<uint64_t> m_collections{0};
    uint64_t m_suspendToken = 0;
    uint64_t m_resumeToken = 0;
};

} // namespace zy
