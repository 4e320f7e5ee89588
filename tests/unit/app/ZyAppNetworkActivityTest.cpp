/*
 * Checks the application's network activity count. Each start adds one and each stop takes one
 * away, and the platform's indicator shows only while the count is above zero. Calls from other
 * threads are applied later, on the main thread.
 */
#include "ZyAppTestSupport.h"

#include <thread>

namespace zy {
namespace {

using namespace zy::test;

bool indicatorShown() {
    return ui::Application::shared().isNetworkActivityIndicatorVisible();
}

TEST_F(ZyAppTest, NetworkActivityCountsAndShowsTheIndicatorOnlyAboveZero) {
    // '+' is startNetwork, '-' stopNetwork; after each step the count and the indicator.
    struct Case {
        const char* steps;
        std::vector<int> counts;
        std::vector<bool> shown;
    } cases[] = {
        {"+-", {1, 0}, {true, false}},
        {"++--", {1, 2, 1, 0}, {true, true, true, false}},
        // Not clamped: a stop without a start goes below 0, and the next start only returns
        // to 0, without showing the indicator.
        {"-+", {-1, 0}, {false, false}},
        {"-++-", {-1, 0, 1, 0}, {false, false, true, false}},
        {"+--++", {1, 0, -1, 0, 1}, {true, false, false, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steps);
        // Each case starts from a fresh platform application and app, so the count and the
        // indicator begin at zero.
        ui::Application::shared().reset();
        Ref<ZyApp> app = makeApp();
        std::vector<int> counts;
        std::vector<bool> shown;
        for (const char* step = c.steps; *step; ++step) {
            if (*step == '+')
                app->startNetwork();
            else
                app->stopNetwork();
            counts.push_back(app->networkActivityCount());
            shown.push_back(indicatorShown());
        }
        EXPECT_EQ(counts, c.counts);
        EXPECT_EQ(shown, c.shown);
    }
}

TEST_F(ZyAppTest, NetworkActivityFromOtherThreadsIsCountedOnTheMainThread) {
    Ref<ZyApp> app = makeApp();
    app->startNetwork();
    std::thread([&] { app->stopNetwork(); }).join();
    // The stop from the other thread has not been applied yet; drain runs it on the main thread.
    EXPECT_EQ(app->networkActivityCount(), 1) << "sent to the main thread without waiting";
    EXPECT_TRUE(indicatorShown());
    drain();
    EXPECT_EQ(app->networkActivityCount(), 0);
    EXPECT_FALSE(indicatorShown());

    // Four threads each make 100 starts and then 100 stops; after drain the count must be exactly
    // 0 again, so no call was lost.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 100; ++i)
                app->startNetwork();
            for (int i = 0; i < 100; ++i)
                app->stopNetwork();
        });
    }
    for (auto& thread : threads)
        thread.join();
    drain();
    EXPECT_EQ(app->networkActivityCount(), 0);
    EXPECT_FALSE(indicatorShown());
}

} // namespace
} // namespace zy
