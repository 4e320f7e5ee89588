#pragma once

#include "platform/base/Task.h"
#include "platform/foundation/Clock.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

namespace zy {

class ZyProxy;

enum class BonjourWaitEnd { Done, TimedOut, ContextEnded };

// How long a Bonjour call waits for the platform, resolution aside; the platform's own
// deadlines come first, so this only ends a wait on a main thread that does not answer.
inline constexpr Duration kBonjourWaitLimit = std::chrono::seconds(11);

// Runs `work` on the main thread and blocks the calling (script) thread until `done` holds,
// the limit passes or the proxy's script context shuts down. `done` is checked under `mutex`
// before every wait and is told whether `work` has returned; the delegate callbacks change
// the state under the same mutex and signal `condition`. Work that has not started when the
// wait ends never runs.
BonjourWaitEnd runOnMainAndWait(ZyProxy& proxy, std::mutex& mutex, std::condition_variable& condition,
                                Duration limit, std::function<void()> work,
                                const std::function<bool(bool workReturned)>& done);

// Changes what such a wait looks at, under its mutex, then wakes the waiters (the delegate
// callbacks' half).
template <class Change>
void changeAndWake(std::mutex& mutex, std::condition_variable& condition, Change&& change) {
    {
        std::lock_guard guard(mutex);
        change();
    }
    condition.notify_all();
}

// The error name of a wait that ended without an answer ("TimeoutError" or "Cancelled").
std::string bonjourWaitError(BonjourWaitEnd end);

} // namespace zy
