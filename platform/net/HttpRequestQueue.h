#pragma once

#include "platform/net/HttpTransport.h"

#include <cstddef>
#include <memory>

namespace zy {
class RunLoop;
}

namespace zy::net {

class HttpTaskRunner;

// Runs requests on a transport at most `maxConcurrent` at a time, starting them in the order
// added, and hands each end to a run loop instead of the transport's thread. The run loop and
// the transport must outlive every end still to be handed over.
class HttpRequestQueue {
public:
    HttpRequestQueue(HttpTransport& transport, RunLoop& loop, size_t maxConcurrent = 4);
    // The same over another runner of tasks.
    HttpRequestQueue(std::shared_ptr<HttpTaskRunner> runner, RunLoop& loop, size_t maxConcurrent = 4);
    // Cancels everything still queued or running; their ends still reach the run loop.
    ~HttpRequestQueue();
    HttpRequestQueue(const HttpRequestQueue&) = delete;
    HttpRequestQueue& operator=(const HttpRequestQueue&) = delete;

    // From any thread. Cancelling the task while it waits ends it at once (on the run loop).
    Ref<HttpTask> add(HttpRequest request, HttpEndHandler handler);

    // At least 1; a larger limit starts waiting requests at once.
    void setMaxConcurrent(size_t limit);
    size_t maxConcurrent() const;
    // Stops starting requests; running ones go on.
    void suspend();
    // Starts waiting requests again, in order, up to the limit.
    void resume();
    bool isSuspended() const;
    // Every waiting and running request ends cancelled, in the order added.
    void cancelAll();
    // cancelAll, and the queue runs again if it was suspended.
    void reset();

    size_t waitingCount() const;
    size_t runningCount() const;

private:
    class Core;
    std::shared_ptr<Core> m_core;
};

} // namespace zy::net
