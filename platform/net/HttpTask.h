#pragma once

#include "platform/base/Latch.h"
#include "platform/base/Object.h"
#include "platform/net/HttpRequest.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace zy::net {

// One request on its way: made by HttpTransport::start or HttpRequestQueue::add. Its end
// handler is called exactly once, then dropped, so whatever it holds is let go at the end.
class HttpTask : public Object {
public:
    const HttpRequest& request() const { return m_request; }

    // From any thread, any number of times. A task whose end is not being delivered yet ends
    // as cancelled, even when its transfer has just completed; one that has ended is unchanged.
    void cancel();
    bool isCancelled() const { return m_cancelled.load(std::memory_order_acquire); }
    bool hasEnded() const { return m_latch->isOpen(); }
    // Blocks until the end handler has returned (for a queued task: until its end has been
    // handed to the queue's run loop). Never call it on the transport's own thread.
    void wait() const { m_latch->wait(); }

    // Whoever holds the task before it ends learns of a cancel through this.
    class Owner {
    public:
        virtual ~Owner() = default;
        virtual void taskCancelled(HttpTask& task) = 0;
    };

private:
    friend class HttpTransport;
    friend class HttpRequestQueue;
    friend class HttpTaskRunner;
    using EndFunction = std::function<void(HttpTask&, HttpResult)>;

    HttpTask(HttpRequest request, EndFunction end)
        : m_request(std::move(request)), m_end(std::move(end)), m_latch(Latch::create()) {}
    static Ref<HttpTask> create(HttpRequest request, EndFunction end) {
        return adoptRef(new HttpTask(std::move(request), std::move(end)));
    }

    void setOwner(std::weak_ptr<Owner> owner);
    void markCancelled() { m_cancelled.store(true, std::memory_order_release); }
    // Delivers the end unless one was delivered already; a cancel that came first wins.
    void end(HttpResult result);

    const HttpRequest m_request;
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_ending{false};
    std::mutex m_mutex;
    std::weak_ptr<Owner> m_owner;
    EndFunction m_end;
    Ref<Latch> m_latch;
};

HttpError cancelledError();

} // namespace zy::net
