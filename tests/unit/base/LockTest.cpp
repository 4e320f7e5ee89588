/*
 * Stress and timing tests for Lock, RecursiveLock and ReadWriteLock, driven through the standard
 * lock_guard, shared_lock and try_lock interfaces. The hammer helper has threads bump two counters
 * under the exclusive lock, so a broken exclusion shows as unequal or lost counts. The other tests
 * check try_lock across threads, recursive depth counting, readers sharing while writers are kept
 * out, a reader re-entering while a writer waits, and a writer's release waking every blocked
 * reader. Some steps rely on short sleeps to let another thread block first.
 */
#include "platform/base/Lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

namespace zy {
namespace {

using namespace std::chrono_literals;

// Threads that add to plain counters under the lock, with the lock contended throughout:
// a lost wake-up hangs, a missed exclusion loses counts or shows a torn pair.
struct Pair {
    long first = 0;
    long second = 0;
};

// Each round checks the counters are equal on entry and yields between the two increments, so an
// intruding thread would see them apart; after the joins first must equal threads times rounds, 4
// × 2000 = 8000 below.
template <class L> void hammer(L& lock, int threads, int rounds, Pair& pair) {
    long& first = pair.first;
    long& second = pair.second;
    std::atomic<bool> torn{false};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            for (int i = 0; i < rounds; ++i) {
                std::lock_guard guard(lock);
                if (first != second) torn = true;
                ++first;
                std::this_thread::yield();
                ++second;
            }
        });
    }
    for (auto& worker : workers)
        worker.join();
    EXPECT_FALSE(torn.load());
    EXPECT_EQ(first, static_cast<long>(threads) * rounds);
    EXPECT_EQ(second, first);
}

template <class L> void hammer(L& lock, int threads, int rounds) {
    Pair pair;
    hammer(lock, threads, rounds, pair);
}

TEST(Lock, ExcludesUnderContentionAndWakesEverySleeper) {
    Lock plain;
    hammer(plain, 4, 2000);
    RecursiveLock recursive;
    hammer(recursive, 4, 2000);
    ReadWriteLock readWrite;
    hammer(readWrite, 4, 2000);
}

TEST(Lock, ReadersNeverSeeAWriterHalfway) {
    ReadWriteLock lock;
    Pair pair;
    std::atomic<bool> done{false}, torn{false};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            while (!done.load()) {
                {
                    std::shared_lock guard(lock);
                    if (pair.first != pair.second) torn = true;
                }
                std::this_thread::yield();
            }
        });
    }
    // Two writers hammer the pair while three readers check it under shared locks; a reader
    // getting in between a writer's two increments sets torn.
    hammer(lock, 2, 500, pair);
    done = true;
    for (auto& reader : readers)
        reader.join();
    EXPECT_FALSE(torn.load());
}

TEST(Lock, TryLockFailsOnlyWhileAnotherThreadHolds) {
    Lock plain;
    plain.lock();
    bool taken = true;
    // The attempt runs on another thread so it tests exclusion of other threads, not re-locking by
    // the holder.
    std::thread([&] { taken = plain.try_lock(); }).join();
    EXPECT_FALSE(taken);
    plain.unlock();
    std::thread([&] {
        taken = plain.try_lock();
        if (taken) plain.unlock();
    }).join();
    EXPECT_TRUE(taken);
}

TEST(Lock, RecursiveLockIsFreedOnlyByTheLastRelease) {
    RecursiveLock lock;
    lock.lock();
    // Depth reaches three (lock, try_lock, lock); after two unlocks another thread still cannot
    // take it, and only the third frees it.
    ASSERT_TRUE(lock.try_lock());
    lock.lock();
    auto elsewhere = [&] {
        bool taken = false;
        std::thread([&] {
            taken = lock.try_lock();
            if (taken) lock.unlock();
        }).join();
        return taken;
    };
    lock.unlock();
    lock.unlock();
    EXPECT_FALSE(elsewhere());
    lock.unlock();
    EXPECT_TRUE(elsewhere());
}

TEST(Lock, ReadersShareAndKeepWritersOut) {
    ReadWriteLock lock;
    std::shared_lock first(lock);
    // A second reader comes in while the first holds it (else the join would hang); a
    // writer does not.
    bool writerIn = true;
    std::thread([&] {
        std::shared_lock second(lock);
        // Writing is refused while both this reader and the outer one hold it shared.
        writerIn = lock.try_lock();
    }).join();
    EXPECT_FALSE(writerIn);
    first.unlock();
    EXPECT_TRUE(lock.try_lock());
    lock.unlock();
}

TEST(Lock, AReaderTakesItAgainWhileAWriterWaits) {
    ReadWriteLock lock;
    lock.lock_shared();
    std::atomic<bool> written{false};
    std::thread writer([&] {
        std::lock_guard guard(lock);
        written = true;
    });
    // Give the writer time to go to sleep on the lock.
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(written.load());
    // The writer is already blocked, yet taking it shared again must succeed; if it queued behind
    // the writer this thread would deadlock, since the writer waits for the first shared hold to
    // end.
    lock.lock_shared();
    lock.unlock_shared();
    EXPECT_FALSE(written.load());
    lock.unlock_shared();
    writer.join();
    EXPECT_TRUE(written.load());
}

TEST(Lock, WriterWakesTheReadersWaitingForIt) {
    ReadWriteLock lock;
    lock.lock();
    std::atomic<int> readers{0};
    std::vector<std::thread> waiting;
    for (int i = 0; i < 3; ++i) {
        waiting.emplace_back([&] {
            std::shared_lock guard(lock);
            ++readers;
        });
    }
    std::this_thread::sleep_for(20ms);
    // Readers stay blocked while the writer holds it; after unlock all three must get in, so the
    // joins return and the count reaches 3.
    EXPECT_EQ(readers.load(), 0);
    lock.unlock();
    for (auto& thread : waiting)
        thread.join();
    EXPECT_EQ(readers.load(), 3);
}

} // namespace
} // namespace zy
