/*
 * Tests for the move-only callables Task and UniqueFunction, and for Guarded. The task tests put a
 * LatchOpener in the capture to see when the captured state is destroyed. They also check that
 * several ways of making an empty task all give a falsy task that throws std::bad_function_call.
 * The Guarded test appends from four threads through withLocked and reads the result back through
 * the const overload.
 */
#include "platform/base/Task.h"
#include "platform/base/Guarded.h"
#include "platform/base/Latch.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace zy {
namespace {

TEST(Task, OwnsWhatItCapturedAndReleasesItWhereItGoes) {
    // Run, then dropped: the capture goes with the task, not with the call.
    auto ran = Latch::create();
    auto released = Latch::create();
    // The capture holds a unique_ptr, so Task must take move-only callables; released opens only
    // when the capture is destroyed.
    Task task = [opener = LatchOpener(released), value = std::make_unique<int>(7), ran]() mutable {
        EXPECT_EQ(*value, 7);
        ran->open();
    };
    Task moved = std::move(task);
    EXPECT_FALSE(task);
    moved();
    EXPECT_TRUE(ran->isOpen());
    // Calling does not consume the task: the capture lives until the task is set to null.
    EXPECT_FALSE(released->isOpen());
    moved = nullptr;
    EXPECT_TRUE(released->isOpen());

    // Dropped unrun: whoever waits on what it carries is released all the same.
    auto waiter = Latch::create();
    {
        Task unrun = [opener = LatchOpener(waiter)] {};
    }
    EXPECT_TRUE(waiter->isOpen());
}

TEST(Task, AnEmptyCallableMakesAnEmptyTaskThatThrowsWhenCalled) {
    struct Case {
        const char* what;
        Task task;
    };
    Case cases[] = {{"default", Task()},
                    {"null", Task(nullptr)},
                    {"empty std::function", Task(std::function<void()>())},
                    {"null function pointer", Task(static_cast<void (*)()>(nullptr))}};
    for (Case& c : cases) {
        EXPECT_FALSE(c.task) << c.what;
        EXPECT_THROW(c.task(), std::bad_function_call) << c.what;
    }
    UniqueFunction<int(int)> twice = [](int n) { return 2 * n; };
    EXPECT_EQ(twice(21), 42);
}

TEST(Guarded, EveryThreadReachesTheValueOnlyUnderItsLock) {
    Guarded<std::vector<int>> values;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i)
                values.withLocked([](std::vector<int>& v) { v.push_back(static_cast<int>(v.size())); });
        });
    }
    for (auto& thread : threads)
        thread.join();
    const auto& constValues = values;
    constValues.withLocked([](const std::vector<int>& v) {
        ASSERT_EQ(v.size(), 4000u);
        for (size_t i = 0; i < v.size(); ++i)
            EXPECT_EQ(v[i], static_cast<int>(i));
    });
}

} // namespace
} // namespace zy
