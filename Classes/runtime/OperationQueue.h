#pragma once

#include "platform/base/Object.h"
#include "platform/base/Task.h"
#include "platform/base/Value.h"

#include <memory>
#include <string>

namespace zy {

// One background call and its after-call.
class OperationQueueOp : public Object {
    ZY_OBJECT(OperationQueueOp, Object)
public:
    static Ref<OperationQueueOp> create(std::string selector, Ref<Object> target, Value arg,
                                        std::string after, RefPtr<Object> afterTarget, bool ui);

    // Calls selector on target (with arg when it is set), then, when both after and
    // afterTarget are set, the after-call: with ui, on the main thread (waiting for it when
    // it takes the result, which it receives); otherwise on this thread. Any exception is
    // logged in one line and ends the operation.
    void main();

    const std::string& selector() const { return m_selector; }
    const std::string& after() const { return m_after; }
    bool ui() const { return m_ui; }

private:
    OperationQueueOp(std::string selector, Ref<Object> target, Value arg, std::string after,
                     RefPtr<Object> afterTarget, bool ui)
        : m_selector(std::move(selector)), m_target(std::move(target)), m_arg(std::move(arg)),
          m_after(std::move(after)), m_afterTarget(std::move(afterTarget)), m_ui(ui) {}

    void run();

    const std::string m_selector;
    const Ref<Object> m_target;
    const Value m_arg;
    const std::string m_after;
    const RefPtr<Object> m_afterTarget;
    const bool m_ui;
};

// Runs tasks on threads of its own, as many at once as the machine has cores, in the order they
// were posted (so they start in that order; they may end in any). Threads start when work
// arrives and end after a while without any. A task is kept until it has run, even when the
// queue itself goes away first.
class OperationQueue : public Object, public TaskRunner {
    ZY_OBJECT(OperationQueue, Object)
public:
    // The one queue that the runtime shares, made on first use.
    static OperationQueue& sharedQueue();
    static Ref<OperationQueue> create();
    ~OperationQueue() override;

    void post(Task task) override;
    // True on any of this queue's threads.
    bool runsTasksOnCurrentThread() const override;

    // The selector form, for callers that name methods: an operation posted as a task.
    void queue(std::string selector, Ref<Object> target, Value arg, std::string after,
               RefPtr<Object> afterTarget, bool ui);
    void addOperation(Ref<OperationQueueOp> operation);

    // Tasks waiting or running.
    size_t operationCount() const;
    // Threads the queue has now.
    size_t threadCount() const;
    size_t maxConcurrentOperations() const;

private:
    OperationQueue();
    struct State;
    static void work(std::shared_ptr<State> state);
    const std::shared_ptr<State> m_state;
};

} // namespace zy
