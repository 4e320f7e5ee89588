/*
 * Cancels and ends a task. end runs at most once and turns any result into a cancelled error when
 * a cancel came first. It drops the end function and the owner, then opens the latch that hasEnded
 * and wait observe.
 */
#include "platform/net/HttpTask.h"

#include "platform/base/Log.h"

#include <exception>

namespace zy::net {

HttpError cancelledError() {
    return {HttpErrorKind::Cancelled, "The request was cancelled"};
}

void HttpTask::setOwner(std::weak_ptr<Owner> owner) {
    std::lock_guard guard(m_mutex);
    m_owner = std::move(owner);
}

void HttpTask::cancel() {
    if (hasEnded()) return;
    markCancelled();
    std::shared_ptr<Owner> owner;
    {
        std::lock_guard guard(m_mutex);
        owner = m_owner.lock();
    }
    // Called outside m_mutex, since the owner may end the task, and end locks m_mutex.
    if (owner) owner->taskCancelled(*this);
}

void HttpTask::end(HttpResult result) {
    // Only the first caller delivers; a cancel racing a completed transfer yields to whichever
    // call got here first.
    if (m_ending.exchange(true, std::memory_order_acq_rel)) return;
    if (isCancelled() && !result.isError(HttpErrorKind::Cancelled)) result = cancelledError();
    EndFunction end;
    {
        std::lock_guard guard(m_mutex);
        end = std::move(m_end);
        m_end = nullptr;
        m_owner.reset();
    }
    // The end function may drop the last outside reference to the task; this keeps it alive until
    // the latch is opened.
    Ref<HttpTask> protect(*this);
    try {
        if (end) end(*this, std::move(result));
    } catch (const std::exception& e) {
        log("[ERROR] An HTTP end handler threw: %@", std::string(e.what()));
    } catch (...) {
        log("[ERROR] An HTTP end handler threw");
    }
    // Destroyed before the latch opens, so a caller of wait finds whatever the handler captured
    // already released.
    end = nullptr;
    m_latch->open();
}

} // namespace zy::net
