#include "Classes/view/ZyLayoutQueue.h"

#include "Classes/view/ZyViewProxy.h"
#include "platform/base/Log.h"
#include "platform/foundation/RunLoop.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

namespace zy {

namespace {

constexpr auto kInterval = std::chrono::milliseconds(50);

struct QueueState {
    std::mutex mutex;
    std::vector<Ref<ZyViewProxy>> pending;
    RefPtr<Timer> timer;
};

QueueState& state() {
    static QueueState* shared = new QueueState;
    return *shared;
}

std::atomic<uint64_t> s_ticks{0};
std::atomic<uint64_t> s_ticksWithWork{0};
std::atomic<uint64_t> s_laidOut{0};
std::atomic<uint64_t> s_relayouts{0};
std::atomic<uint64_t> s_repeated{0};
// Main thread only.
uint64_t s_currentTick = 0;

} // namespace

void ZyLayoutQueue::addViewProxy(ZyViewProxy& proxy) {
    QueueState& queue = state();
    std::lock_guard guard(queue.mutex);
    auto& pending = queue.pending;
    bool queued = false;
    RefPtr<ZyViewProxy> parent = proxy.parent();
    for (const Ref<ZyViewProxy>& item : pending) {
        if (item.ptr() == &proxy) return;
        queued = queued || (parent && item.ptr() == parent.get());
    }
    if (queued)
        pending.insert(pending.begin(), Ref<ZyViewProxy>(proxy));
    else
        pending.push_back(Ref<ZyViewProxy>(proxy));
    if (queue.timer) return;
    queue.timer = RunLoop::main().scheduleTimer(kInterval, true, [](Timer&) { layoutQueueTimerFired(); });
}

void ZyLayoutQueue::layoutQueueTimerFired() {
    std::vector<Ref<ZyViewProxy>> batch;
    {
        QueueState& queue = state();
        std::lock_guard guard(queue.mutex);
        batch.swap(queue.pending);
        if (batch.empty() && queue.timer) {
            queue.timer->invalidate();
            queue.timer = nullptr;
        }
    }
    ++s_ticks;
    if (batch.empty()) return;
    ++s_ticksWithWork;
    s_currentTick = s_ticks.load();
    for (const Ref<ZyViewProxy>& proxy : batch) {
        try {
            if (proxy->viewAttached())
                proxy->layoutChildrenIfNeeded();
            else
                proxy->refreshView(nullptr);
        } catch (const std::exception& e) {
            log("[ERROR] layout failed: %@", e.what());
        }
        ++s_laidOut;
    }
    s_currentTick = 0;
}

bool ZyLayoutQueue::timerRunning() {
    QueueState& queue = state();
    std::lock_guard guard(queue.mutex);
    return queue.timer != nullptr;
}

size_t ZyLayoutQueue::pendingCount() {
    QueueState& queue = state();
    std::lock_guard guard(queue.mutex);
    return queue.pending.size();
}

std::vector<Ref<ZyViewProxy>> ZyLayoutQueue::pendingProxies() {
    QueueState& queue = state();
    std::lock_guard guard(queue.mutex);
    return queue.pending;
}

ZyLayoutQueue::Statistics ZyLayoutQueue::statistics() {
    return {s_ticks.load(), s_ticksWithWork.load(), s_laidOut.load(), s_relayouts.load(), s_repeated.load()};
}

void ZyLayoutQueue::resetStatistics() {
    s_ticks = 0;
    s_ticksWithWork = 0;
    s_laidOut = 0;
    s_relayouts = 0;
    s_repeated = 0;
}

uint64_t ZyLayoutQueue::currentTick() {
    return s_currentTick;
}

void ZyLayoutQueue::countRelayout(bool repeated) {
    s_relayouts.fetch_add(1, std::memory_order_relaxed);
    if (repeated) s_repeated.fetch_add(1, std::memory_order_relaxed);
}

} // namespace zy
