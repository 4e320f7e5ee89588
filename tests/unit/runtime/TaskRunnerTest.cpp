/*
 * Checks that each of three TaskRunner kinds runs posted tasks on its own thread: a run loop on a
 * dedicated thread, a script context's thread, and an operation queue. It also checks that
 * runOrPost, called from that thread, runs at once instead of queueing. Each Runner wrapper starts
 * its runner in the constructor and stops it in the destructor. The runner is therefore torn down
 * at the end of each loop pass, before the next kind is made.
 */
#include "Classes/runtime/OperationQueue.h"
#include "Classes/script/QuorlContext.h"
#include "ScriptTestSupport.h"
#include "platform/base/Guarded.h"
#include "platform/foundation/RunLoop.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace zy {
namespace {

using namespace zy::test;

// Each kind of runner, started and stopped the way its owner does it.
struct Runner {
    virtual ~Runner() = default;
    virtual TaskRunner& runner() = 0;
};

struct LoopThread final : Runner {
    RunLoop loop;
    // Declared after loop, so the thread starts only once the loop exists. The destructor stops
    // the loop before joining.
    std::thread thread{[this] { loop.run(); }};
    LoopThread() {
        // The loop binds to its thread on its first pass.
        auto bound = Latch::create();
        loop.post([bound] { bound->open(); });
        // Waiting for this first task makes sure the loop is running on its own thread before the
        // test asks runsTasksOnCurrentThread.
        EXPECT_TRUE(bound->waitFor(kPatience));
    }
    ~LoopThread() override {
        loop.stop();
        thread.join();
    }
    TaskRunner& runner() override { return loop; }
};

struct ScriptThread final : Runner {
    Ref<QuorlContext> context = QuorlContext::create();
    ScriptThread() { context->start(); }
    ~ScriptThread() override {
        context->stop();
        EXPECT_TRUE(context->endedLatch()->waitFor(kPatience));
    }
    TaskRunner& runner() override { return context.get(); }
};

struct Operations final : Runner {
    Ref<OperationQueue> queue = OperationQueue::create();
    TaskRunner& runner() override { return queue.get(); }
};

TEST(TaskRunner, EveryRunnerRunsPostedTasksOnItsThreadAndRunsAtOnceFromThere) {
    std::vector<std::pair<const char*, std::function<std::unique_ptr<Runner>()>>> kinds = {
        {"run loop", [] { return std::make_unique<LoopThread>(); }},
        {"script context", [] { return std::make_unique<ScriptThread>(); }},
        {"operation queue", [] { return std::make_unique<Operations>(); }},
    };
    for (auto& [name, make] : kinds) {
        std::unique_ptr<Runner> made = make();
        TaskRunner& runner = made->runner();
        EXPECT_FALSE(runner.runsTasksOnCurrentThread()) << name;
        Guarded<std::vector<std::string>> seen;
        auto done = Latch::create();
        // The move-only capture checks that post accepts a callable that cannot be copied.
        runner.post([&, done, owned = std::make_unique<int>(1)] {
            EXPECT_TRUE(runner.runsTasksOnCurrentThread()) << name;
            // From the runner's own thread runOrPost does not queue: it runs before this task ends.
            runner.runOrPost([&] { seen.withLocked([](auto& v) { v.push_back("inner"); }); });
            seen.withLocked([&](auto& v) { v.push_back("outer " + std::to_string(*owned)); });
            done->open();
        });
        ASSERT_TRUE(done->waitFor(kPatience)) << name;
        seen.withLocked([&](auto& v) {
            // "inner" first shows that runOrPost ran synchronously inside the outer task.
            EXPECT_EQ(v, (std::vector<std::string>{"inner", "outer 1"})) << name;
        });
    }
}

} // namespace
} // namespace zy
