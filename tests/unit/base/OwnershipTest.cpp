/*
 * Tests intrusive reference counting with Ref and RefPtr, WeakPtr expiry, and Latch. Tracked
 * counts destructions and willDestroy calls in two globals that each test resets first. Its
 * willDestroy briefly takes a fresh strong reference, to check that this causes no second
 * destruction. The latch tests cover timed and untimed waits and a LatchOpener that opens its
 * latch when destroyed unrun.
 */
#include "platform/base/Latch.h"
#include "platform/base/WeakPtr.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace zy {
namespace {

std::atomic<int> g_destroyed{0};
std::atomic<int> g_hooks{0};

class Tracked : public Object {
public:
    static Ref<Tracked> create() { return adoptRef(new Tracked); }
    ~Tracked() override { ++g_destroyed; }

protected:
    void willDestroy() override {
        ++g_hooks;
        // A tear-down that briefly takes a reference must not destroy the object twice.
        RefPtr<Tracked> again(this);
    }
};

TEST(Ownership, RefAndRefPtrCountOwners) {
    g_destroyed = 0;
    g_hooks = 0;
    {
        Ref<Tracked> a = Tracked::create();
        EXPECT_EQ(a->refCount(), 1);
        RefPtr<Tracked> b = a;
        EXPECT_EQ(a->refCount(), 2);
        RefPtr<Tracked> c = std::move(b);
        // Moving hands the reference over, so the count stays 2 and b becomes empty.
        EXPECT_EQ(a->refCount(), 2);
        EXPECT_FALSE(b);
    }
    // One destruction and one hook call show the re-reference in willDestroy did not destroy
    // again.
    EXPECT_EQ(g_destroyed, 1);
    EXPECT_EQ(g_hooks, 1);
}

TEST(Ownership, WeakPtrOutlivesItsObject) {
    g_destroyed = 0;
    WeakPtr<Tracked> weak;
    {
        Ref<Tracked> strong = Tracked::create();
        weak = WeakPtr<Tracked>(strong);
        WeakPtr<Tracked> copy = weak;
        ASSERT_TRUE(copy.lock());
        EXPECT_EQ(copy.lock().get(), strong.ptr());
    }
    EXPECT_EQ(g_destroyed, 1);
    // With the last strong owner gone, lock gives null, and a copy of an expired WeakPtr is
    // expired too.
    EXPECT_FALSE(weak.lock());
    EXPECT_TRUE(weak.expired());
    WeakPtr<Tracked> copied = weak;
    EXPECT_FALSE(copied.lock());
}

TEST(Ownership, WeakLockRacingTheLastReleaseNeverResurrects) {
    // Each round drops the only strong reference while another thread keeps calling lock; any lock
    // that succeeds must see a live count, and exactly one destruction must follow. 200 rounds
    // give the race many chances to land.
    for (int round = 0; round < 200; ++round) {
        g_destroyed = 0;
        RefPtr<Tracked> strong = Tracked::create();
        WeakPtr<Tracked> weak(strong);
        std::atomic<bool> go{false};
        std::thread locker([&] {
            // Spins so the locking loop starts as close as possible to the release.
            while (!go) {
            }
            for (int i = 0; i < 100; ++i) {
                if (auto p = weak.lock()) {
                    EXPECT_GT(p->refCount(), 0);
                }
            }
        });
        go = true;
        strong = nullptr;
        locker.join();
        EXPECT_EQ(g_destroyed, 1);
        EXPECT_FALSE(weak.lock());
    }
}

TEST(Latch, WaitsUntilOpenedOrTheDeadline) {
    auto latch = Latch::create();
    // Unopened, a timed wait returns false at its deadline; once open, even a zero wait returns
    // true.
    EXPECT_FALSE(latch->waitFor(std::chrono::milliseconds(20)));
    std::thread opener([&] { latch->open(); });
    latch->wait();
    opener.join();
    EXPECT_TRUE(latch->isOpen());
    EXPECT_TRUE(latch->waitFor(std::chrono::milliseconds(0)));
}

TEST(Latch, ADiscardedWorkItemOpensItsLatch) {
    auto latch = Latch::create();
    {
        struct WorkItem {
            LatchOpener done;
        };
        // The item owns an opener and is destroyed without running; dropping it must open the
        // latch.
        auto item = std::make_unique<WorkItem>(WorkItem{LatchOpener(latch)});
        EXPECT_FALSE(latch->isOpen());
    } // dropped without running
    EXPECT_TRUE(latch->waitFor(std::chrono::seconds(1)));
}

} // namespace
} // namespace zy
