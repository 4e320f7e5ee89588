#include "platform/foundation/MainThread.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Application.h"
#include "platform/ui/Layer.h"
#include "platform/ui/View.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace zy::ui {
namespace {

#if ZY_THREAD_CHECKS
// The checks are compiled in for this build: a main-thread-only entry point called from another
// thread stops the program and names itself.
TEST(MainThreadCheckDeathTest, ViewsLayersTheAnimatorAndTheApplicationRefuseOtherThreads) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Ref<View> view = View::create(Rect(0, 0, 10, 10));
    struct Case {
        const char* function;
        std::function<void()> call;
    } cases[] = {
        {"View::applyFrame", [view] { view->setFrame(Rect(0, 0, 20, 20)); }},
        {"Layer::create", [] { Layer::create(); }},
        {"Animator::begin", [] { Animator::shared().begin(); }},
        {"Application::setNetworkActivityIndicatorVisible",
         [] { Application::shared().setNetworkActivityIndicatorVisible(true); }},
    };
    for (const Case& c : cases) {
        EXPECT_DEATH(std::thread(c.call).join(),
                     std::string(c.function) + "\\(.*\\) \\(.*\\) runs on the main thread only")
            << c.function;
    }
}
#endif

TEST(MainThreadCheck, TheMainThreadPasses) {
    ZY_ASSERT_MAIN_THREAD();
    Ref<View> view = View::create(Rect(0, 0, 10, 10));
    view->addSubview(View::create(Rect(1, 1, 2, 2)));
    EXPECT_EQ(view->subviews().size(), 1u);
}

// A view whose last hold ends on another thread (a script thread's look at a proxy's view while
// the main thread lets go of it) is torn down on the main thread, subviews and all.
TEST(MainThreadCheck, AViewLetGoLastOnAnotherThreadEndsOnTheMainThread) {
    struct Probe : View {
        explicit Probe(std::atomic<int>& ended) : View(Rect(0, 0, 10, 10)), m_ended(ended) {}
        ~Probe() override { m_ended.store(RunLoop::isMainThread() ? 1 : 2); }
        std::atomic<int>& m_ended;
    };
    std::atomic<int> outer{0}, inner{0};
    RefPtr<View> view = adoptRef(new Probe(outer));
    view->addSubview(adoptRef(new Probe(inner)));
    std::thread([held = std::move(view)]() mutable { held = nullptr; }).join();
    EXPECT_EQ(outer.load(), 0);
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return outer.load() != 0 && inner.load() != 0; },
                                         std::chrono::seconds(5)));
    EXPECT_EQ(outer.load(), 1);
    EXPECT_EQ(inner.load(), 1);
}

} // namespace
} // namespace zy::ui
