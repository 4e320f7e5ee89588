#include "platform/foundation/MainThread.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Application.h"
#include "platform/ui/Layer.h"
#include "platform/ui/View.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace zy::ui
