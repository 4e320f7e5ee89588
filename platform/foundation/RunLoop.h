#pragma once

#include "platform/base/Latch.h"
#include "platform/base/Object.h"
#include "platform/base/Task.h"
#include "platform/foundation/Clock.h"

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace zy {

class RunLoop;

// A one-shot or repeating timer on a run loop. Invalidating it (from any thread, also from
// inside its own callback) stops it for good and drops its callback.
class Timer : public Object {
public:
    void invalidate();
    bool isValid() const;
    Duration interval() const { return m_interval; }
    bool repeats() const { return m_repeats; }

private:
    friend class RunLoop;
    Timer(Duration interval, bool repeats, std::function<void(Timer&)> fn)
        : m_interval(interval), m_repeats(repeats),
          m_fn(std::make_shared<std::function<void(Timer&)>>(std::move(fn))) {}
    std::shared_ptr<std::function<void(Timer&)>> callback() const;

    const Duration m_interval;
    const bool m_repeats;
    mutable std::mutex m_mutex;
    std::shared_ptr<std::function<void(Timer&)>> m_fn;
    bool m_valid = true;
};

// Watches one file descriptor for poll() events until cancelled.
class FdWatch : public Object {
public:
    void cancel();
    bool isActive() const;
    int fd() const { return m_fd; }
    // What is watched from the loop's next poll on (call it on the loop's thread). No events
    // pause the watch: the descriptor is left out of the poll, so not even a hang-up is reported.
    void setEvents(short events) { m_events.store(events, std::memory_order_relaxed); }
    short events() const { return m_events.load(std::memory_order_relaxed); }

private:
    friend class RunLoop;
    FdWatch(int fd, short events, std::function<void(short)> fn)
        : m_fd(fd), m_events(events), m_fn(std::make_shared<std::function<void(short)>>(std::move(fn))) {}
    std::shared_ptr<std::function<void(short)>> callback() const;

    const int m_fd;
    std::atomic<short> m_events;
    mutable std::mutex m_mutex;
    std::shared_ptr<std::function<void(short)>> m_fn;
};

// A thread's loop of queued work, timers and file-descriptor watches. post() and
// performAndWait() share one first-in first-out queue; performAndWait() runs inline when
// called on the loop's own thread.
class RunLoop final : public TaskRunner {
public:
    // The main thread's loop: the thread that starts the program.
    static RunLoop& main();
    static bool isMainThread();

    RunLoop();
    ~RunLoop();
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    bool isCurrent() const;

    void post(Task task) override;
    bool runsTasksOnCurrentThread() const override { return isCurrent(); }
    // True when the task ran; false when it was discarded unrun.
    bool performAndWait(Task task);
    // Also false when the timeout passed first; the task then never runs.
    bool performAndWait(Task task, Duration timeout);

    Ref<Timer> scheduleTimer(Duration interval, bool repeats, std::function<void(Timer&)> fn);
    Ref<FdWatch> watchFd(int fd, short events, std::function<void(short revents)> fn);

    void setClock(std::shared_ptr<Clock> clock);
    Clock& clock() const;

    // One pass: the items queued so far, the timers that are due, then ready descriptors,
    // waiting up to maxWait for something to do. True when anything ran.
    bool runOnce(Duration maxWait = Duration::zero());
    // Runs passes until predicate() holds (true) or the timeout passes (false).
    bool runUntil(const std::function<bool()>& predicate, Duration timeout);
    // Runs until stop(); a stop() made before run() is not lost.
    void run();
    void stop();
    void wakeUp();

    // Drops every queued item unrun (their waiters are released).
    void discardPending();
    size_t pendingCount() const;
    size_t timerCount() const;

private:
    struct Item;
    struct ScheduledTimer {
        TimePoint due;
        uint64_t sequence;
        bool operator<(const ScheduledTimer& o) const {
            return due < o.due || (due == o.due && sequence < o.sequence);
        }
    };

    bool runQueuedItems();
    bool fireDueTimers();
    bool pollDescriptors(Duration wait);
    Duration timeUntilNextTimer() const;

    struct WakeHandle;
    std::atomic<std::thread::id> m_thread;
    std::shared_ptr<WakeHandle> m_wake;
    mutable std::mutex m_mutex;
    std::deque<std::unique_ptr<Item>> m_queue;
    std::map<ScheduledTimer, Ref<Timer>> m_timers;
    std::vector<Ref<FdWatch>> m_watches;
    uint64_t m_timerSequence = 0;
    std::shared_ptr<Clock> m_clock;
    bool m_stopRequested = false;
    bool m_manualClock = false;
};

} // namespace zy
