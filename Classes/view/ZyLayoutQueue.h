#pragma once

#include "platform/base/Ref.h"

#include <cstdint>
#include <vector>

namespace zy {

class ZyViewProxy;

// The proxies waiting for layout, drained by a repeating 0.05 s timer on the main run loop
// that runs only while requests keep arriving. Class-level state; any thread may add.
class ZyLayoutQueue {
public:
    ZyLayoutQueue() = delete;

    // Skips a proxy already queued; puts one whose parent is queued in front.
    static void addViewProxy(ZyViewProxy& proxy);
    // The timer's work (main thread): takes the batch and lays it out; stops the timer at
    // the first tick that finds nothing.
    static void layoutQueueTimerFired();
    // Lays out what waits now instead of at the next tick, again while that marks more
    // (main thread): a touch or a key meets what the scripts have set.
    static void layoutPendingNow();

    static bool timerRunning();
    static size_t pendingCount();
    // The waiting proxies in the order the next tick lays them out.
    static std::vector<Ref<ZyViewProxy>> pendingProxies();

    // What the queue did, for measurements.
    struct Statistics {
        uint64_t ticks = 0;
        uint64_t ticksWithWork = 0;
        uint64_t proxiesLaidOut = 0;
        uint64_t relayouts = 0;
        // Relayouts of a proxy already relaid in the same tick.
        uint64_t repeatedRelayouts = 0;
    };
    static Statistics statistics();
    static void resetStatistics();
    // The number of the tick in progress (0 outside one), and the count of a relayout.
    static uint64_t currentTick();
    static void countRelayout(bool repeated);

private:
    // Takes the waiting proxies and lays them out; false when there were none.
    static bool layOutBatch(bool stopTimerWhenIdle);
};

} // namespace zy
