#pragma once

#include "Classes/script/PrivateData.h"
#include "Classes/script/QuorlHooks.h"
#include "Classes/script/QuorlWorkItem.h"
#include "platform/base/Guarded.h"
#include "platform/base/Latch.h"
#include "platform/base/Object.h"
#include "platform/base/Task.h"
#include "platform/base/Value.h"
#include "platform/base/Wakeup.h"

#include <JavaScriptCore/JavaScript.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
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
    // The reference-counted object that is this delegate, or null. Asked on every native
    // call that hands the bridge on, so a delegate that knows it says so without a cast.
    virtual Object* delegateObject() { return dynamic_cast<Object*>(this); }
};

// One script context: an engine global context and the one script thread that runs it, fed
// by a first-in first-out queue of tasks. Any thread may queue work; only the script thread calls
// into the engine for this context. Every context shares one engine context group.
class QuorlContext final : public Object, public TaskRunner {
    ZY_OBJECT(QuorlContext, Object)
public:
    // A native call on the script thread, given this context.
    using Method = UniqueFunction<void(QuorlContext&)>;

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
    // A full collection on a running script thread (one collects the objects of every context:
    // they share one heap), then done on that thread after what the collection's finalizers
    // queued there. With no script thread running, done runs at once on the calling thread; a
    // thread that ends first runs it where the work is dropped. Never waits.
    static void collectThen(Task done);
    // On this context's script thread, a full collection now; elsewhere nothing.
    void collectNow() {
        if (isScriptThread()) collectGarbage();
    }
    // Bytes outside the engine's heap that script objects keep alive (a finished HTTP reply):
    // counted towards the engine's next collection, which sees nothing of them otherwise. At
    // once on the script thread, else queued.
    void reportExtraMemory(size_t bytes);
    // A script object was made for a native one (any thread). The engine sees a small object
    // and nothing of the native one it keeps alive: a stream of events, each handing the script
    // a new one, would pile them up between the engine's own collections. After
    // kCollectAfterWrappers of them the thread collects once the current item ends.
    void noteWrapperMade() { m_wrappersMade.fetch_add(1, std::memory_order_relaxed); }
    static constexpr uint64_t kCollectAfterWrappers = 1000;
    // Those collections take at most this share of the thread's time: the next waits this many
    // times as long as the last one took.
    static constexpr int kCollectionSpacing = 20;

    bool running() const { return !m_stopped.load(); }
    bool isScriptThread() const { return current() == this; }
    // The engine's global context; null before the thread made it and after it released it.
    JSGlobalContextRef context() const { return m_context.load(); }
    // Not owned. Read it on the script thread: the bridge keeps itself alive while it runs.
    QuorlDelegate* delegate() const { return m_delegate.load(); }
    void setDelegate(QuorlDelegate* delegate) { m_delegate.store(delegate); }
    const std::string& contextId() const { return m_contextId; }
    std::string threadName() const;

    // Queues the task (also on the script thread). Dropped unrun once the script thread has
    // ended; what it holds is then released on the calling thread.
    void post(Task task) override;
    bool runsTasksOnCurrentThread() const override { return isScriptThread(); }
    // Queues the item's invoke as a task.
    void enqueue(Ref<QuorlWorkItem> item);
    // Runs the item now, on the calling thread.
    void invoke(QuorlWorkItem& item);
    // Always queued, also on the script thread.
    void invokeEvent(Ref<QuorlCallable> callback, RefPtr<Array> args, Value thisObject);
    // On the script thread runs at once; elsewhere queued. Neither waits. The condition opens
    // after the method, also when it threw or the call was dropped unrun; notify runs after a
    // method that returned.
    void invokeOnThread(Method method, RefPtr<Latch> condition = nullptr);
    void invokeOnThread(Method method, Task notify);
    void evalJS(std::string code);
    // Script thread only: elsewhere logs and throws NativeException "Invalid Thread Access".
    Value evalJSAndWait(const std::string& code);

    // Sets a script function of that name on the global object, read-only and not deletable.
    bool bindCallback(const std::string& name, JSObjectCallAsFunctionCallback callback);

    void registerTimer(Ref<QuorlTimerBase> timer, double timerId);
    void unregisterTimer(double timerId);
    // The timers registered now.
    std::vector<Ref<QuorlTimerBase>> timers();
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
    // Sets a flag the script thread waits on, under the queue's lock so that no wake-up is lost.
    void setAndSignal(std::atomic<bool>& flag, bool value);

    const std::string m_contextId;
    std::atomic<QuorlDelegate*> m_delegate{nullptr};

    struct QueueState {
        std::deque<Task> tasks;
        bool threadEnded = false; // the thread is gone: new work is dropped
    };
    // The flags below change under this lock too; the script thread sleeps on m_wakeup.
    Guarded<QueueState> m_queue;
    Wakeup m_wakeup;

    std::atomic<bool> m_stopped{true};
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_gcRequest{false};
    std::atomic<bool> m_suspended{false};
    std::atomic<bool> m_destroyed{false};
    std::atomic<JSGlobalContextRef> m_context{nullptr};

    Guarded<std::map<std::string, Ref<QuorlTimerBase>>> m_timers;

    Ref<Latch> m_endedLatch = Latch::create();
    std::atomic<int64_t> m_idleWaitNs{10'000'000'000};
    std::atomic<uint64_t> m_passes{0};
    std::atomic<uint64_t> m_collections{0};
    // When the last collection ended (script thread only); a busy thread's fifth pass waits an
    // idle wait after it.
    std::chrono::steady_clock::time_point m_lastCollection;
    std::chrono::steady_clock::duration m_lastCollectionTook{};
    std::atomic<uint64_t> m_wrappersMade{0};
    uint64_t m_suspendToken = 0;
    uint64_t m_resumeToken = 0;
};

} // namespace zy
