/*
 * Runs a thread's event loop: tasks queued from any thread, timers ordered by due time and
 * sequence, and file-descriptor watches, all kept under one mutex and woken through an eventfd.
 * Each runOnce pass takes the whole queue, fires due timers, then polls the wake descriptor and
 * the watches, sleeping only when nothing ran and no stop is pending. Callbacks are copied out
 * under the lock and run outside it, each inside runGuarded. performAndWait pairs a queued item
 * with a shared Wait whose state lets the waiter, the loop and the item's destructor agree on
 * whether the task ran.
 */
#include "platform/foundation/RunLoop.h"

#include "platform/base/Log.h"

#include <condition_variable>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace zy {

namespace {

// Repeating timers never spin the loop faster than this.
constexpr Duration kMinimumRepeat = std::chrono::microseconds(100);

// Logs any exception fn throws under the label what, so one failing callback cannot unwind the
// loop.
template <class F> void runGuarded(const char* what, F&& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        log("[ERROR] %s raised an exception: %s", what, e.what());
    } catch (...) {
        log("[ERROR] %s raised an unknown exception", what);
    }
}

// Converts a wait into poll()'s milliseconds: 0 for none, -1 (block) from 24 hours up, including
// Duration::max(); otherwise rounded up, so a 1.2 ms wait polls 2 ms and the loop does not wake
// just before a timer is due.
int pollTimeout(Duration wait) {
    if (wait <= Duration::zero()) return 0;
    if (wait >= std::chrono::hours(24)) return -1;
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
    return static_cast<int>(ms);
}

} // namespace

// The wake-up descriptor, shared with clocks that may outlive the loop.
struct RunLoop::WakeHandle {
    std::mutex mutex;
    // Nonblocking, so drain can read until the counter is empty; a failed eventfd leaves fd
    // negative, which wake checks.
    int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    void wake() {
        std::lock_guard guard(mutex);
        if (fd < 0) return;
        uint64_t one = 1;
        // Wakes made before the loop polls all add to one counter and cost a single wake-up.
        [[maybe_unused]] auto n = write(fd, &one, sizeof one);
    }
    void drain() {
        uint64_t count;
        // A read resets the counter; the next read fails with EAGAIN and ends the loop.
        while (read(fd, &count, sizeof count) > 0) {
        }
    }
    // Closing under the mutex means a clock calling wake from another thread never writes to a
    // closed descriptor.
    ~WakeHandle() {
        std::lock_guard guard(mutex);
        if (fd >= 0) close(fd);
        fd = -1;
    }
};

struct RunLoop::Item {
    // Cancelled is set only by a timed-out waiter, Discarded only by the destructor of an item
    // that never started.
    enum class State { Pending, Running, Done, Discarded, Cancelled };
    struct Wait {
        std::mutex mutex;
        std::condition_variable changed;
        State state = State::Pending;
    };

    Task fn;
    std::shared_ptr<Wait> wait;

    // An item destroyed unrun (discardPending or the loop's destructor) releases its waiter with
    // Discarded; Done and Cancelled stay as they are.
    ~Item() {
        if (!wait) return;
        std::lock_guard guard(wait->mutex);
        if (wait->state == State::Pending) {
            wait->state = State::Discarded;
            wait->changed.notify_all();
        }
    }

    // Checking Cancelled and setting Running under one lock settles the race with a timing-out
    // waiter: it either cancels first and fn is skipped, or sees Running and waits it out.
    void run() {
        if (wait) {
            std::lock_guard guard(wait->mutex);
            if (wait->state == State::Cancelled) return;
            wait->state = State::Running;
        }
        runGuarded("run loop item", fn);
        // fn is released before Done is announced, so the waiter does not return while the loop
        // still holds its captures.
        fn = nullptr;
        if (wait) {
            std::lock_guard guard(wait->mutex);
            wait->state = State::Done;
            wait->changed.notify_all();
        }
    }
};

void Timer::invalidate() {
    // dropped is declared before the guard, so the callback is destroyed after the lock is
    // released and its captures' destructors can call back into the timer.
    std::shared_ptr<std::function<void(Timer&)>> dropped;
    std::lock_guard guard(m_mutex);
    m_valid = false;
    dropped = std::move(m_fn);
}

bool Timer::isValid() const {
    std::lock_guard guard(m_mutex);
    return m_valid;
}

// The loop runs the returned copy unlocked; it stays alive even if invalidate runs meanwhile.
std::shared_ptr<std::function<void(Timer&)>> Timer::callback() const {
    std::lock_guard guard(m_mutex);
    return m_valid ? m_fn : nullptr;
}

void FdWatch::cancel() {
    std::shared_ptr<std::function<void(short)>> dropped;
    std::lock_guard guard(m_mutex);
    dropped = std::move(m_fn);
}

bool FdWatch::isActive() const {
    std::lock_guard guard(m_mutex);
    return static_cast<bool>(m_fn);
}

std::shared_ptr<std::function<void(short)>> FdWatch::callback() const {
    std::lock_guard guard(m_mutex);
    return m_fn;
}

RunLoop& RunLoop::main() {
    // Never deleted, so it stays usable during static destruction.
    static RunLoop* loop = new RunLoop;
    return *loop;
}

// Binds the main loop to the thread that starts the program.
[[maybe_unused]] static RunLoop& g_mainLoop = RunLoop::main();

bool RunLoop::isMainThread() {
    return main().isCurrent();
}

// The constructing thread owns the loop until runOnce rebinds a non-main loop to the thread
// running it.
RunLoop::RunLoop()
    : m_thread(std::this_thread::get_id()), m_wake(std::make_shared<WakeHandle>()),
      m_clock(std::make_shared<SystemClock>()) {}

// Queued items go first so their waiters are released with Discarded.
RunLoop::~RunLoop() {
    discardPending();
    std::lock_guard guard(m_mutex);
    m_timers.clear();
    m_watches.clear();
}

bool RunLoop::isCurrent() const {
    return std::this_thread::get_id() == m_thread.load(std::memory_order_relaxed);
}

void RunLoop::post(Task fn) {
    auto item = std::make_unique<Item>();
    item->fn = std::move(fn);
    {
        std::lock_guard guard(m_mutex);
        m_queue.push_back(std::move(item));
    }
    wakeUp();
}

bool RunLoop::performAndWait(Task fn) {
    return performAndWait(std::move(fn), Duration::max());
}

bool RunLoop::performAndWait(Task fn, Duration timeout) {
    // On its own thread the loop could not run a queued item while this caller blocks, so the task
    // runs inline.
    if (isCurrent()) {
        runGuarded("run loop item", fn);
        return true;
    }
    auto item = std::make_unique<Item>();
    item->fn = std::move(fn);
    auto wait = std::make_shared<Item::Wait>();
    item->wait = wait;
    {
        std::lock_guard guard(m_mutex);
        m_queue.push_back(std::move(item));
    }
    wakeUp();

    std::unique_lock lock(wait->mutex);
    // Running does not count as finished: a waiter whose timeout passes during the run keeps
    // waiting.
    auto finished = [&] { return wait->state == Item::State::Done || wait->state == Item::State::Discarded; };
    if (timeout == Duration::max()) {
        wait->changed.wait(lock, finished);
    } else if (!wait->changed.wait_for(lock, timeout, finished)) {
        // Still Pending: Cancelled makes run skip fn when the loop reaches the item, which stays
        // queued until then.
        if (wait->state == Item::State::Pending) {
            wait->state = Item::State::Cancelled;
            return false;
        }
        // Already running: fn may use the caller's stack, so see it through.
        wait->changed.wait(lock, finished);
    }
    return wait->state == Item::State::Done;
}

Ref<Timer> RunLoop::scheduleTimer(Duration interval, bool repeats, std::function<void(Timer&)> fn) {
    // A negative interval becomes zero; a repeating 10 µs timer becomes 100 µs.
    if (interval < Duration::zero()) interval = Duration::zero();
    if (repeats && interval < kMinimumRepeat) interval = kMinimumRepeat;
    Ref<Timer> timer = adoptRef(new Timer(interval, repeats, std::move(fn)));
    {
        std::lock_guard guard(m_mutex);
        // The sequence breaks ties, so timers due at one instant fire in scheduling order and keys
        // never collide.
        m_timers.emplace(ScheduledTimer{m_clock->now() + interval, m_timerSequence++}, timer);
    }
    wakeUp();
    return timer;
}

Ref<FdWatch> RunLoop::watchFd(int fd, short events, std::function<void(short)> fn) {
    Ref<FdWatch> watch = adoptRef(new FdWatch(fd, events, std::move(fn)));
    {
        std::lock_guard guard(m_mutex);
        m_watches.push_back(watch);
    }
    wakeUp();
    return watch;
}

void RunLoop::setClock(std::shared_ptr<Clock> clock) {
    // Advancing a ManualClock wakes the loop, so timers due at the new time fire.
    if (auto* manual = dynamic_cast<ManualClock*>(clock.get())) {
        // The clock may outlive the loop; the handle then has nothing left to wake.
        std::weak_ptr<WakeHandle> handle = m_wake;
        manual->onChange([handle] {
            if (auto h = handle.lock()) h->wake();
        });
    }
    std::lock_guard guard(m_mutex);
    // Set under the same lock as the clock, so timeUntilNextTimer never sees a mismatched pair.
    m_manualClock = dynamic_cast<ManualClock*>(clock.get()) != nullptr;
    m_clock = std::move(clock);
}

Clock& RunLoop::clock() const {
    std::lock_guard guard(m_mutex);
    return *m_clock;
}

void RunLoop::wakeUp() {
    m_wake->wake();
}

void RunLoop::stop() {
    {
        std::lock_guard guard(m_mutex);
        m_stopRequested = true;
    }
    wakeUp();
}

void RunLoop::discardPending() {
    std::deque<std::unique_ptr<Item>> dropped;
    std::lock_guard guard(m_mutex);
    // Items are destroyed after the lock is released, so their destructors can take m_mutex again.
    dropped.swap(m_queue);
}

size_t RunLoop::pendingCount() const {
    std::lock_guard guard(m_mutex);
    return m_queue.size();
}

size_t RunLoop::timerCount() const {
    std::lock_guard guard(m_mutex);
    size_t n = 0;
    for (const auto& [when, timer] : m_timers)
        n += timer->isValid();
    return n;
}

bool RunLoop::runQueuedItems() {
    std::deque<std::unique_ptr<Item>> batch;
    {
        std::lock_guard guard(m_mutex);
        // Taking the whole queue leaves items posted by these items for the next pass, so a task
        // that reposts itself cannot starve timers and descriptors.
        batch.swap(m_queue);
    }
    for (auto& item : batch)
        item->run();
    return !batch.empty();
}

bool RunLoop::fireDueTimers() {
    std::vector<Ref<Timer>> due;
    {
        std::lock_guard guard(m_mutex);
        TimePoint now = m_clock->now();
        while (!m_timers.empty() && m_timers.begin()->first.due <= now) {
            auto node = m_timers.extract(m_timers.begin());
            Ref<Timer> timer = node.mapped();
            if (!timer->isValid()) continue;
            if (timer->repeats()) {
                // Next due counts from the previous due, not now: a 10 ms timer due at 100 and
                // fired at 103 is next due at 110. If the loop fell past that, it restarts from
                // now instead of firing a burst.
                TimePoint next = node.key().due + timer->interval();
                if (next <= now) next = now + timer->interval();
                m_timers.emplace(ScheduledTimer{next, m_timerSequence++}, timer);
            }
            due.push_back(std::move(timer));
        }
    }
    for (auto& timer : due) {
        auto fn = timer->callback();
        // A one-shot timer is invalidated first, so isValid is already false inside its callback.
        if (!timer->repeats()) timer->invalidate();
        if (fn) runGuarded("timer", [&] { (*fn)(*timer); });
    }
    return !due.empty();
}

Duration RunLoop::timeUntilNextTimer() const {
    std::lock_guard guard(m_mutex);
    // The map is ordered by due time, so the first valid entry is the earliest.
    for (const auto& [when, timer] : m_timers) {
        if (!timer->isValid()) continue;
        TimePoint now = m_clock->now();
        if (when.due <= now) return Duration::zero();
        // Real time does not advance a manual clock, so the loop blocks until onChange wakes it.
        return m_manualClock ? Duration::max() : std::chrono::duration_cast<Duration>(when.due - now);
    }
    return Duration::max();
}

bool RunLoop::pollDescriptors(Duration wait) {
    std::vector<Ref<FdWatch>> watches;
    {
        std::lock_guard guard(m_mutex);
        // Cancelled watches are pruned, and the snapshot lets callbacks add or cancel watches
        // while the loop iterates.
        std::erase_if(m_watches, [](const Ref<FdWatch>& w) { return !w->isActive(); });
        watches = m_watches;
    }
    std::vector<pollfd> fds;
    // Slot 0 is the wake descriptor, so watches[i - 1] matches fds[i].
    fds.push_back({m_wake->fd, POLLIN, 0});
    for (const auto& w : watches) {
        short events = w->events();
        // poll() skips a negative descriptor; a paused watch then reports nothing.
        fds.push_back({events ? w->fd() : -1, events, 0});
    }
    int ready = poll(fds.data(), fds.size(), pollTimeout(wait));
    if (ready <= 0) return false;
    if (fds[0].revents & POLLIN) m_wake->drain();
    bool fired = false;
    for (size_t i = 1; i < fds.size(); ++i) {
        if (!fds[i].revents) continue;
        // Re-checked per watch, so one cancelled by an earlier callback in this pass is skipped.
        if (auto fn = watches[i - 1]->callback()) {
            fired = true;
            short revents = fds[i].revents;
            runGuarded("descriptor watch", [&] { (*fn)(revents); });
        }
    }
    return fired;
}

bool RunLoop::runOnce(Duration maxWait) {
    // The main loop stays bound to the starting thread; any other loop follows whichever thread
    // calls runOnce.
    if (this != &main()) m_thread.store(std::this_thread::get_id(), std::memory_order_relaxed);
    bool did = runQueuedItems();
    did |= fireDueTimers();
    Duration wait = Duration::zero();
    if (!did) {
        std::lock_guard guard(m_mutex);
        // Waits only when nothing ran, the queue is empty and no stop is pending: with maxWait 1 s
        // and a timer due in 30 ms, it polls for 30 ms.
        if (m_queue.empty() && !m_stopRequested) wait = maxWait;
    }
    if (wait > Duration::zero()) wait = std::min(wait, timeUntilNextTimer());
    did |= pollDescriptors(wait);
    // After a real wait, items and timers that became ready during it run in the same pass.
    if (wait > Duration::zero()) {
        did |= runQueuedItems();
        did |= fireDueTimers();
    }
    return did;
}

bool RunLoop::runUntil(const std::function<bool()>& predicate, Duration timeout) {
    // The deadline uses steady_clock, not the loop's clock, so a manual clock cannot stall the
    // timeout.
    TimePoint deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        if (predicate()) return true;
        TimePoint now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        // Short steps, since the predicate may watch state that changes without waking us.
        runOnce(std::min<Duration>(deadline - now, std::chrono::milliseconds(10)));
    }
}

void RunLoop::run() {
    while (true) {
        {
            std::lock_guard guard(m_mutex);
            // Clearing the flag keeps a later run() from stopping at once, while a stop() made
            // before run() is still honoured here.
            if (m_stopRequested) {
                m_stopRequested = false;
                return;
            }
        }
        runOnce(std::chrono::seconds(1));
    }
}

} // namespace zy
