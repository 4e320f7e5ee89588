/*
 * Runs a first-in, first-out queue of waiting tasks and a list of running ones, both kept in a
 * shared Core and guarded by one mutex. Tasks are handed to an HttpTaskRunner while fewer than the
 * limit are running and the queue is not suspended. Each task's end function holds the Core: it
 * removes the task from the running list, posts the caller's handler to the run loop, and pumps
 * again, so each ending can start the next waiting task. Cancels reach the Core as the task's
 * owner: a task that is still waiting ends at once, and one already handed over only wakes the
 * runner. The public class forwards to the Core.
 */
#include "platform/net/HttpRequestQueue.h"

#include "platform/foundation/RunLoop.h"
#include "platform/net/HttpTransportCore.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <vector>

namespace zy::net {

// Must be owned by a shared_ptr, as both constructors make it, because add calls shared_from_this
// for each task's end function.
class HttpRequestQueue::Core final : public HttpTask::Owner, public std::enable_shared_from_this<Core> {
public:
    // A limit of 0 becomes 1, so pump can always start at least one task.
    Core(std::shared_ptr<HttpTaskRunner> transport, RunLoop& loop, size_t limit)
        : m_transport(std::move(transport)), m_loop(loop), m_limit(std::max<size_t>(1, limit)) {}

    Ref<HttpTask> add(HttpRequest request, HttpEndHandler handler);
    void taskCancelled(HttpTask& task) override;
    void ended(HttpTask& task, HttpResult result, HttpEndHandler& handler);
    void pump();
    void cancelAll();

    // Guards m_limit, m_suspended, m_waiting and m_running; m_transport and m_loop are set once
    // and not changed.
    mutable std::mutex m_mutex;
    std::shared_ptr<HttpTaskRunner> m_transport;
    RunLoop& m_loop;
    size_t m_limit;
    bool m_suspended = false;
    std::deque<Ref<HttpTask>> m_waiting;
    std::vector<Ref<HttpTask>> m_running;
};

Ref<HttpTask> HttpRequestQueue::Core::add(HttpRequest request, HttpEndHandler handler) {
    // The task holds the queue until it ends: its end frees a slot and starts the next.
    Ref<HttpTask> task = HttpTask::create(
        std::move(request),
        [self = shared_from_this(), handler = std::move(handler)](HttpTask& task, HttpResult result) mutable {
            self->ended(task, std::move(result), handler);
        });
    // Runners may make themselves the owner on enqueue (the transport's runner does), after which
    // later cancels go to them instead of here.
    task->setOwner(weak_from_this());
    {
        std::lock_guard guard(m_mutex);
        m_waiting.push_back(task);
    }
    // Called outside the lock because pump takes it, and any task it refuses ends through ended,
    // which takes it too.
    pump();
    return task;
}

void HttpRequestQueue::Core::ended(HttpTask& task, HttpResult result, HttpEndHandler& handler) {
    {
        std::lock_guard guard(m_mutex);
        // No match for a task pump refused, or for one ended while waiting; neither was ever
        // pushed to m_running.
        auto it = std::find_if(m_running.begin(), m_running.end(), [&](auto& t) { return t.ptr() == &task; });
        if (it != m_running.end()) m_running.erase(it);
    }
    // The handler is moved out of the end function, so what it captures is released on the run
    // loop after it has run.
    m_loop.post([handler = std::move(handler), result = std::move(result)]() mutable {
        if (handler) handler(std::move(result));
    });
    // The slot freed above lets the next waiting task start, for example the fifth of five when
    // the limit is 4.
    pump();
}

void HttpRequestQueue::Core::taskCancelled(HttpTask& task) {
    // Held as a strong reference so the task can be ended after the lock is released; ending it
    // calls ended, which locks m_mutex again.
    RefPtr<HttpTask> parked;
    {
        std::lock_guard guard(m_mutex);
        auto it = std::find_if(m_waiting.begin(), m_waiting.end(), [&](auto& t) { return t.ptr() == &task; });
        if (it != m_waiting.end()) {
            parked = *it;
            m_waiting.erase(it);
        }
    }
    // A task not found while waiting was already handed to the runner, which is only woken so it
    // notices isCancelled.
    if (parked)
        parked->end(cancelledError());
    else
        m_transport->wake();
}

void HttpRequestQueue::Core::pump() {
    std::vector<Ref<HttpTask>> refused;
    {
        // Handed over under the lock, so that two threads pumping at once keep the order.
        std::lock_guard guard(m_mutex);
        // With a limit of 4, 3 running and 5 waiting, exactly one task starts and 4 keep waiting.
        while (!m_suspended && m_running.size() < m_limit && !m_waiting.empty()) {
            Ref<HttpTask> task = std::move(m_waiting.front());
            m_waiting.pop_front();
            if (m_transport->enqueue(task))
                m_running.push_back(std::move(task));
            else
                refused.push_back(std::move(task));
        }
    }
    // A transport that has shut down takes nothing more; those end here.
    for (auto& task : refused)
        task->end(cancelledError());
}

void HttpRequestQueue::Core::cancelAll() {
    std::deque<Ref<HttpTask>> waiting;
    std::vector<Ref<HttpTask>> running;
    {
        std::lock_guard guard(m_mutex);
        // Swapped out so a pump triggered by one of these ends cannot start the others. Running
        // tasks are only copied, because their own ends erase them from m_running.
        waiting.swap(m_waiting);
        running = m_running;
    }
    for (auto& task : running)
        task->cancel();
    for (auto& task : waiting) {
        // Marked first so isCancelled is already true when the end is delivered.
        task->markCancelled();
        task->end(cancelledError());
    }
}

HttpRequestQueue::HttpRequestQueue(HttpTransport& transport, RunLoop& loop, size_t maxConcurrent)
    : m_core(std::make_shared<Core>(transport.m_core, loop, maxConcurrent)) {}

HttpRequestQueue::HttpRequestQueue(std::shared_ptr<HttpTaskRunner> runner, RunLoop& loop,
                                   size_t maxConcurrent)
    : m_core(std::make_shared<Core>(std::move(runner), loop, maxConcurrent)) {}

HttpRequestQueue::~HttpRequestQueue() {
    // The Core outlives the queue through the end functions that hold it, until every end has been
    // posted.
    m_core->cancelAll();
}

Ref<HttpTask> HttpRequestQueue::add(HttpRequest request, HttpEndHandler handler) {
    return m_core->add(std::move(request), std::move(handler));
}

void HttpRequestQueue::setMaxConcurrent(size_t limit) {
    {
        std::lock_guard guard(m_core->m_mutex);
        // Lowering the limit stops nothing that is running; new starts wait until the running
        // count drops below it.
        m_core->m_limit = std::max<size_t>(1, limit);
    }
    m_core->pump();
}

size_t HttpRequestQueue::maxConcurrent() const {
    std::lock_guard guard(m_core->m_mutex);
    return m_core->m_limit;
}

void HttpRequestQueue::suspend() {
    std::lock_guard guard(m_core->m_mutex);
    // Does not pump; later ends free slots without starting waiting tasks.
    m_core->m_suspended = true;
}

void HttpRequestQueue::resume() {
    {
        std::lock_guard guard(m_core->m_mutex);
        m_core->m_suspended = false;
    }
    m_core->pump();
}

bool HttpRequestQueue::isSuspended() const {
    std::lock_guard guard(m_core->m_mutex);
    return m_core->m_suspended;
}

void HttpRequestQueue::cancelAll() {
    m_core->cancelAll();
}

void HttpRequestQueue::reset() {
    m_core->cancelAll();
    // Tasks added between the cancel and the resume start normally.
    resume();
}

size_t HttpRequestQueue::waitingCount() const {
    std::lock_guard guard(m_core->m_mutex);
    return m_core->m_waiting.size();
}

size_t HttpRequestQueue::runningCount() const {
    std::lock_guard guard(m_core->m_mutex);
    return m_core->m_running.size();
}

} // namespace zy::net
