/*
 * Runs plain tasks and selector operations on a small pool of detached worker threads. post
 * appends a task to the shared deque under the mutex, then either wakes an idle worker or starts a
 * new thread while fewer than maxThreads exist. Each worker takes the front task and runs it
 * outside the lock, and it exits once it has waited kIdleThreadLifetime with nothing to do. The
 * queue and every worker each hold the State through a shared_ptr, so pending tasks and counts
 * outlive the queue object. OperationQueueOp turns a selector call plus an optional after-call
 * into one task.
 */
#include "Classes/runtime/OperationQueue.h"

#include "Classes/runtime/ZyAction.h"
#include "platform/base/ClassRegistry.h"
#include "platform/base/Log.h"
#include "platform/foundation/RunLoop.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace zy {

ZY_REGISTER_CLASS(OperationQueueOp, [](auto&) {})
ZY_REGISTER_CLASS(OperationQueue, [](auto&) {})

namespace {

// A worker whose wait times out with the deque still empty ends, so the thread count falls back to
// zero when the queue is quiet.
constexpr auto kIdleThreadLifetime = std::chrono::seconds(5);

// The queue whose task the calling thread runs.
thread_local const void* t_servedQueue = nullptr;

void logOperationException(const std::string& description) {
    log("[ERROR] unhandled exception raised in OperationQueue. Exception was %@", description);
}

// Runs fn, logging whatever it throws.
template <class Fn> void guarded(Fn&& fn) {
    try {
        fn();
    } catch (const NativeException& e) {
        logOperationException(e.reason());
    } catch (const std::exception& e) {
        logOperationException(e.what());
    } catch (...) {
        logOperationException("unknown exception");
    }
}

} // namespace

Ref<OperationQueueOp> OperationQueueOp::create(std::string selector, Ref<Object> target, Value arg,
                                               std::string after, RefPtr<Object> afterTarget, bool ui) {
    return adoptRef(new OperationQueueOp(std::move(selector), std::move(target), std::move(arg),
                                         std::move(after), std::move(afterTarget), ui));
}

void OperationQueueOp::main() {
    guarded([this] { run(); });
}

// A set argument sent to a method taking none throws before anything is invoked.
void OperationQueueOp::run() {
    const MethodInfo& method = ZyAction::methodFor(*m_target, m_selector);
    const bool hasArg = !m_arg.isNil();
    if (hasArg && method.argCount == 0) {
        throw NativeException("org.vuvudidizerid", format("%@ of %@ takes no argument, but one was given",
                                                          m_selector, m_target->className()));
    }
    Value result = method.invoke(*m_target, hasArg ? &m_arg : nullptr, hasArg ? 1 : 0);
    // Only an object result is handed on; numbers and nothing give nil.
    if (method.returnType != '@') result = Value();

    // The after-call needs both a selector and a target; with either missing the operation ends
    // after the first call.
    if (m_after.empty() || !m_afterTarget) return;
    const MethodInfo& afterMethod = ZyAction::methodFor(*m_afterTarget, m_after);
    const bool takesResult = afterMethod.argCount > 0;
    Ref<Object> afterTarget = *m_afterTarget;
    auto afterCall = [afterTarget, &afterMethod, takesResult, result] {
        afterMethod.invoke(*afterTarget, takesResult ? &result : nullptr, takesResult ? 1 : 0);
    };
    // Without ui the after-call runs on this worker, under main's guarded. With ui, a
    // result-taking method makes the worker wait on the main thread; otherwise the call is posted
    // and the worker goes on. Each main-thread call has its own guarded because it runs outside
    // main's handler.
    if (!m_ui) {
        afterCall();
    } else if (takesResult) {
        RunLoop::main().performAndWait([afterCall] { guarded(afterCall); });
    } else {
        RunLoop::main().post([afterCall] { guarded(afterCall); });
    }
}

struct OperationQueue::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Task> pending;
    size_t running = 0;
    size_t threads = 0;
    size_t idle = 0;
    size_t maxThreads = 2;
    bool closing = false;
};

OperationQueue& OperationQueue::sharedQueue() {
    // Made once even when several threads ask first; never destroyed, since operations may
    // still run while the program ends.
    static OperationQueue* shared = create().leakRef();
    return *shared;
}

Ref<OperationQueue> OperationQueue::create() {
    return adoptRef(new OperationQueue);
}

OperationQueue::OperationQueue() : m_state(std::make_shared<State>()) {
    // hardware_concurrency may return 0 when unknown, which still gives 2; eight cores give 8.
    m_state->maxThreads = std::max(2u, std::thread::hardware_concurrency());
}

// Only sets closing and wakes the workers. Workers keep their own State, and each drains pending
// before it exits.
OperationQueue::~OperationQueue() {
    std::lock_guard guard(m_state->mutex);
    m_state->closing = true;
    m_state->wake.notify_all();
}

void OperationQueue::queue(std::string selector, Ref<Object> target, Value arg, std::string after,
                           RefPtr<Object> afterTarget, bool ui) {
    addOperation(OperationQueueOp::create(std::move(selector), std::move(target), std::move(arg),
                                          std::move(after), std::move(afterTarget), ui));
}

void OperationQueue::addOperation(Ref<OperationQueueOp> operation) {
    post([operation = std::move(operation)] { operation->main(); });
}

bool OperationQueue::runsTasksOnCurrentThread() const {
    return t_servedQueue == m_state.get();
}

void OperationQueue::post(Task task) {
    std::lock_guard guard(m_state->mutex);
    m_state->pending.push_back(std::move(task));
    // An idle worker is preferred to a new thread. With maxThreads 2 and both workers busy, the
    // task waits in pending until one of them loops back.
    if (m_state->idle > 0) {
        m_state->wake.notify_one();
        return;
    }
    if (m_state->threads >= m_state->maxThreads) return;
    try {
        std::thread(work, m_state).detach();
        // Counted only once the thread has started, so a thrown system_error leaves the count
        // unchanged.
        ++m_state->threads;
    } catch (const std::system_error& e) {
        // The operation waits for a thread that is still there, or for the next one made.
        log("[ERROR] the operation queue could not start a thread: %@", std::string(e.what()));
    }
}

void OperationQueue::work(std::shared_ptr<State> state) {
    pthread_setname_np(pthread_self(), "zy-operation");
    t_servedQueue = state.get();
    std::unique_lock lock(state->mutex);
    while (true) {
        ++state->idle;
        bool hasWork = state->wake.wait_for(lock, kIdleThreadLifetime,
                                            [&] { return !state->pending.empty() || state->closing; });
        --state->idle;
        // Stops on a timeout with nothing queued, or on closing once pending is empty.
        if (!hasWork || state->pending.empty()) break;
        Task task = std::move(state->pending.front());
        state->pending.pop_front();
        // Counts the task while it is out of the deque, so operationCount still includes it.
        ++state->running;
        lock.unlock();
        guarded(task);
        // Released before the lock is taken again: what it holds may do anything as it goes.
        task = nullptr;
        lock.lock();
        --state->running;
    }
    // The lock is still held here, so threadCount sees the decrement consistently.
    --state->threads;
}

size_t OperationQueue::operationCount() const {
    std::lock_guard guard(m_state->mutex);
    return m_state->pending.size() + m_state->running;
}

size_t OperationQueue::threadCount() const {
    std::lock_guard guard(m_state->mutex);
    return m_state->threads;
}

// Read without the lock because maxThreads never changes after construction.
size_t OperationQueue::maxConcurrentOperations() const {
    return m_state->maxThreads;
}

} // namespace zy
