#include "Classes/view/ZyLayoutQueue.h"

#include "Classes/view/ZyUIView.h"
#include "Classes/view/ZyViewProxy.h"
#include "platform/base/Log.h"
#include "platform/foundation/RunLoop.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <unordered_set>
#include <vector>

namespace zy {

namespace {

constexpr auto kInterval = std::chrono::milliseconds(50);

struct QueueState {
    std::mutex mutex;
    std::deque<Ref<ZyViewProxy>> pending;
    // The same proxies, for the membership tests that every request makes.
    std::unordered_set<const ZyViewProxy*> members;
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
// Main thread only; never reset, so a tick's number stays its own.
uint64_t s_tickSerial = 0;
uint64_t s_currentTick = 0;

// Whether an ancestor in the batch lays the proxy out anyway: its pass arranges every
// descendant again (relayout, z-order and mask included), so the proxy's own turn would only
// repeat that. Only a visible, attached proxy is left to its ancestor.
bool coveredByAncestor(ZyViewProxy& proxy, const std::unordered_set<const ZyViewProxy*>& batch) {
    if (!proxy.parentVisible() || proxy.hidden() || !proxy.viewAttached()) return false;
    RefPtr<ZyUIView> view = proxy.existingView();
    if (!view || view->isHidden() || view->animating()) return false;
    for (RefPtr<ZyViewProxy> up = proxy.parent(); up; up = up->parent()) {
        if (!batch.count(up.get())) continue;
        RefPtr<ZyUIView> upView = up->existingView();
        if (up->viewAttached() && upView && !upView->isHidden() && up->parentVisible() && !up->hidden())
            return true;
    }
    return false;
}

} // namespace

void ZyLayoutQueue::addViewProxy(ZyViewProxy& proxy) {
    RefPtr<ZyViewProxy> parent = proxy.parent();
    QueueState& queue = state();
    std::lock_guard guard(queue.mutex);
    if (!queue.members.insert(&proxy).second) return;
    if (parent && queue.members.count(parent.get()))
        queue.pending.push_front(Ref<ZyViewProxy>(proxy));
    else
        queue.pending.push_back(Ref<ZyViewProxy>(proxy));
    if (queue.timer) return;
    queue.timer = RunLoop::main().scheduleTimer(kInterval, true, [](Timer&) { layoutQueueTimerFired(); });
}

void ZyLayoutQueue::layoutQueueTimerFired() {
    ++s_ticks;
    if (layOutBatch(true)) ++s_ticksWithWork;
}

void ZyLayoutQueue::layoutPendingNow() {
    // A pass can mark more (a child that grew relays its parent): those go in the next pass
    // here, as they would at the next tick. A tree that marks itself again each pass still ends.
    constexpr int kMaxPasses = 8;
    for (int pass = 0; pass < kMaxPasses && layOutBatch(false); ++pass) {
    }
}

bool ZyLayoutQueue::layOutBatch(bool stopTimerWhenIdle) {
    std::deque<Ref<ZyViewProxy>> batch;
    std::unordered_set<const ZyViewProxy*> members;
    {
        QueueState& queue = state();
        std::lock_guard guard(queue.mutex);
        batch.swap(queue.pending);
        members.swap(queue.members);
        if (stopTimerWhenIdle && batch.empty() && queue.timer) {
            queue.timer->invalidate();
            queue.timer = nullptr;
        }
    }
    if (batch.empty()) return false;
    s_currentTick = ++s_tickSerial;
    // Flags first: what the passes below mark again goes to the next tick.
    std::vector<bool> covered(batch.size());
    for (size_t i = 0; i < batch.size(); ++i) {
        covered[i] = coveredByAncestor(batch[i].get(), members);
        if (covered[i]) batch[i]->clearLayoutFlags();
    }
    for (size_t i = 0; i < batch.size(); ++i) {
        if (covered[i]) continue;
        const Ref<ZyViewProxy>& proxy = batch[i];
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
    return true;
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
    return std::vector<Ref<ZyViewProxy>>(queue.pending.begin(), queue.pending.end());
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
