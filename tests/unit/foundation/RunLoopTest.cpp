/*
 * Exercises RunLoop, a queue of closures, timers and file-descriptor watches that only does work
 * while a thread drives it with run, runOnce or runUntil. Most tests build a fresh RunLoop that
 * nothing drives, so the test decides exactly when queued work runs by calling runOnce or runUntil
 * itself. The two ordering tests share RunLoop::main() and drive it from the test thread, which is
 * the main thread. Other threads only post, wait, advance a clock or stop.
 */
#include "platform/foundation/RunLoop.h"

#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <unistd.h>

namespace zy {
namespace {

using namespace std::chrono_literals;

// The lambda writes through a reference; join makes that write visible before the check.
TEST(RunLoop, MainLoopBelongsToTheThreadThatStartedTheProgram) {
    EXPECT_TRUE(RunLoop::isMainThread());
    bool other = true;
    std::thread([&] { other = RunLoop::isMainThread(); }).join();
    EXPECT_FALSE(other);
}

// The post only queues item 1. performAndWait called on the loop's own thread runs item 2 at once
// instead of queuing behind item 1, which would block forever. So order is {2} before the loop is
// driven and {2, 1} after runUntil drains it.
TEST(RunLoop, PerformAndWaitRunsInlineOnItsOwnThreadAheadOfQueuedWork) {
    RunLoop& loop = RunLoop::main();
    std::vector<int> order;
    loop.post([&] { order.push_back(1); });
    EXPECT_TRUE(loop.performAndWait([&] { order.push_back(2); }));
    EXPECT_EQ(order, std::vector<int>{2});
    loop.runUntil([&] { return order.size() == 2; }, 2s);
    EXPECT_EQ(order, (std::vector<int>{2, 1}));
}

// Four threads each send items 0..49: every third one (0, 3, 6, ...) by performAndWait, the rest
// by post. Each thread's items must still arrive in order, so a performAndWait must not overtake
// that thread's earlier posts.
TEST(RunLoop, ThreadsMixingPerformAndPerformAndWaitKeepEachThreadsOrder) {
    RunLoop& loop = RunLoop::main();
    constexpr int kThreads = 4;
    constexpr int kItems = 50;
    std::mutex mutex;
    std::map<int, std::vector<int>> seen;
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kItems; ++i) {
                auto record = [&, t, i] {
                    EXPECT_TRUE(RunLoop::isMainThread());
                    std::lock_guard guard(mutex);
                    seen[t].push_back(i);
                };
                // Blocks this worker until the main thread runs the item, which only happens
                // because the main thread is inside runUntil below.
                if (i % 3 == 0)
                    EXPECT_TRUE(loop.performAndWait(record));
                else
                    loop.post(record);
            }
            ++finished;
        });
    }
    // Done once every worker has finished sending and 4 * 50 = 200 items were recorded. The 10s
    // bound turns a hang into a failure.
    EXPECT_TRUE(loop.runUntil(
        [&] {
            std::lock_guard guard(mutex);
            size_t n = 0;
            for (auto& [t, items] : seen)
                n += items.size();
            return finished == kThreads && n == kThreads * kItems;
        },
        10s));
    // Joined only after runUntil, because workers blocked in performAndWait need the loop to be
    // driven.
    for (auto& th : threads)
        th.join();
    std::vector<int> expected(kItems);
    for (int i = 0; i < kItems; ++i)
        expected[i] = i;
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(seen[t], expected) << "thread " << t;
}

// Nothing drives this loop, so the 30ms wait from another thread gives up and returns false. The
// later runOnce shows the expired item was withdrawn, not left queued.
TEST(RunLoop, PerformAndWaitWithATimeoutNeverRunsLate) {
    RunLoop loop; // nobody runs it yet
    std::atomic<bool> ran{false};
    bool result = true;
    std::thread waiter([&] { result = loop.performAndWait([&] { ran = true; }, 30ms); });
    waiter.join();
    EXPECT_FALSE(result);
    loop.runOnce();
    EXPECT_FALSE(ran) << "a timed-out item must not run afterwards";
}

TEST(RunLoop, DiscardedItemsReleaseTheirWaiters) {
    auto loop = std::make_unique<RunLoop>();
    std::atomic<bool> waiting{false};
    bool result = true;
    std::thread waiter([&] {
        waiting = true;
        result = loop->performAndWait([] {});
    });
    // Spins until the waiter's item is actually queued, so discardPending has something to drop.
    // The waiter must then be woken with false, or join would hang.
    while (!waiting || loop->pendingCount() == 0)
        std::this_thread::yield();
    loop->discardPending();
    waiter.join();
    EXPECT_FALSE(result);
}

// The first item throws; runOnce must catch it and still run the second item in the same pass.
TEST(RunLoop, AThrowingItemIsLoggedAndTheNextStillRuns) {
    RunLoop loop;
    bool second = false;
    loop.post([] { throw std::runtime_error("boom"); });
    loop.post([&] { second = true; });
    loop.runOnce();
    EXPECT_TRUE(second);
}

// Times in the comments below are manual-clock time since setClock. The 40ms repeater fires at 40,
// 80 and 120, then invalidates itself. The one-shot fires at 100 and becomes invalid. The 10ms
// timer was cancelled before any runOnce, so it never fires. The final 100ms advance adds nothing,
// and no timers remain.
TEST(RunLoop, TimersOnAManualClock) {
    RunLoop loop;
    auto clock = std::make_shared<ManualClock>();
    loop.setClock(clock);
    std::vector<std::string> fired;
    auto once = loop.scheduleTimer(100ms, false, [&](Timer&) { fired.push_back("once"); });
    int repeats = 0;
    auto repeating = loop.scheduleTimer(40ms, true, [&](Timer& t) {
        fired.push_back("repeat");
        if (++repeats == 3) t.invalidate(); // cancelled inside its own callback
    });
    auto cancelled = loop.scheduleTimer(10ms, false, [&](Timer&) { fired.push_back("cancelled"); });
    cancelled->invalidate();

    loop.runOnce();
    EXPECT_TRUE(fired.empty());
    clock->advance(39ms);
    loop.runOnce();
    EXPECT_TRUE(fired.empty());
    clock->advance(1ms); // 40
    loop.runOnce();
    EXPECT_EQ(fired, std::vector<std::string>{"repeat"});
    clock->advance(40ms); // 80
    loop.runOnce();
    clock->advance(20ms); // 100
    loop.runOnce();
    EXPECT_EQ(fired, (std::vector<std::string>{"repeat", "repeat", "once"}));
    EXPECT_FALSE(once->isValid());
    clock->advance(20ms); // 120
    loop.runOnce();
    clock->advance(100ms);
    loop.runOnce();
    EXPECT_EQ(fired, (std::vector<std::string>{"repeat", "repeat", "once", "repeat"}));
    EXPECT_FALSE(repeating->isValid());
    EXPECT_EQ(loop.timerCount(), 0u);
}

// advance on the manual clock from another thread must wake a loop that is waiting for a 1s timer.
// Finishing well under the 5s limit shows the wake came from the advance.
TEST(RunLoop, ManualClockWakesAWaitingLoop) {
    RunLoop loop;
    auto clock = std::make_shared<ManualClock>();
    loop.setClock(clock);
    bool fired = false;
    loop.scheduleTimer(1s, false, [&](Timer&) { fired = true; });
    std::thread mover([&] {
        std::this_thread::sleep_for(20ms);
        clock->advance(1s);
    });
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(loop.runUntil([&] { return fired; }, 5s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
    mover.join();
}

// With no clock set, the 5ms repeating timer runs on real time and must fire three times within
// 5s.
TEST(RunLoop, RealTimersFire) {
    RunLoop loop;
    int count = 0;
    auto timer = loop.scheduleTimer(5ms, true, [&](Timer&) { ++count; });
    EXPECT_TRUE(loop.runUntil([&] { return count >= 3; }, 5s));
    timer->invalidate();
}

// After cancel, the pipe is readable again but the callback must not run, so received stays "hi"
// after a 20ms runOnce.
TEST(RunLoop, WatchesFileDescriptors) {
    RunLoop loop;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::string received;
    auto watch = loop.watchFd(fds[0], POLLIN, [&](short revents) {
        if (revents & POLLIN) {
            char buffer[16];
            ssize_t n = read(fds[0], buffer, sizeof buffer);
            if (n > 0) received.append(buffer, static_cast<size_t>(n));
        }
    });
    ASSERT_EQ(write(fds[1], "hi", 2), 2);
    EXPECT_TRUE(loop.runUntil([&] { return received == "hi"; }, 5s));
    watch->cancel();
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    loop.runOnce(20ms);
    EXPECT_EQ(received, "hi");
    close(fds[0]);
    close(fds[1]);
}

TEST(RunLoop, AWatchWithoutEventsIsPausedEvenThroughAHangUp) {
    RunLoop loop;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    int calls = 0;
    auto watch = loop.watchFd(fds[0], POLLIN, [&](short) { ++calls; });
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    close(fds[1]); // readable and hung up: reported on every poll while watched
    // setEvents(0) pauses the watch. poll reports a hang-up even when no events are requested, yet
    // the callback must not run, and runOnce returns false because nothing was handled.
    watch->setEvents(0);
    EXPECT_FALSE(loop.runOnce());
    EXPECT_EQ(calls, 0);
    // Restoring POLLIN delivers exactly one callback for this single runOnce.
    watch->setEvents(POLLIN);
    EXPECT_TRUE(loop.runOnce());
    EXPECT_EQ(calls, 1);
    watch->cancel();
    close(fds[0]);
}

// A stop issued before run is remembered, so run returns at once.
TEST(RunLoop, AStopRequestedBeforeRunIsNotLost) {
    RunLoop loop;
    loop.stop();
    std::thread runner([&] { loop.run(); });
    runner.join(); // would hang if the stop were lost
    SUCCEED();
}

TEST(RunLoop, StopFromAnotherThreadEndsRun) {
    RunLoop loop;
    std::atomic<bool> ran{false};
    std::thread runner([&] { loop.run(); });
    // A post from another thread must wake the running loop. stop is sent only after the item ran,
    // which proves run had already started.
    loop.post([&] { ran = true; });
    while (!ran)
        std::this_thread::yield();
    loop.stop();
    runner.join();
    EXPECT_TRUE(ran);
}

} // namespace
} // namespace zy
