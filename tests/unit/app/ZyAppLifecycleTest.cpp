/*
 * Launches the application and drives the shared platform application through suspend and resume,
 * a memory warning and a local notification. Each step is checked by what it posts on the default
 * notification center and what it changes in the application.
 */
#include "ZyAppTestSupport.h"

#include "Classes/support/Webcolor.h"

namespace zy {
namespace {

using namespace zy::test;

TEST_F(ZyAppTest, LifecycleChangesArePostedAndQueuedAsAnalyticsEvents) {
    Ref<ZyApp> app = launch();
    Trace trace;
    // The empty name observes every notification. Only analytics and suspend/resume ones are
    // traced, and a suspend or resume from any sender but the app is marked, so the expected list
    // no longer matches.
    auto token = NotificationCenter::defaultCenter().addObserver("", [&](const Notification& n) {
        if (n.name == "ZyAnalytics")
            trace.add("ZyAnalytics " + n.userInfo.description());
        else if (n.name.starts_with("ZySuspend") || n.name.starts_with("ZyResume"))
            trace.add(n.name + (n.object.get() == app.ptr() ? "" : " (wrong sender)"));
    });
    // Builds the trace line that an analytics event of this type must produce: type and name both
    // set to the given name, and null data.
    auto event = [](const char* name) {
        return "ZyAnalytics " +
               Value(Dictionary::create({{"type", name}, {"name", name}, {"data", Value::null()}}))
                   .description();
    };
    ui::Application& application = ui::Application::shared();
    RefPtr<QuorlContext> context = app->mainBridge()->quorlContext();
    // Taken before suspending, so the check below needs a collection that came after the suspend.
    uint64_t collections = context->collectionCount();

    application.suspend();
    EXPECT_EQ(trace.entries(), (std::vector<std::string>{"ZySuspend", event("zy.background")}));
    EXPECT_TRUE(eventually([&] { return context->collectionCount() > collections; }))
        << "the main script collects";

    application.resume();
    EXPECT_EQ(trace.entries(), (std::vector<std::string>{"ZySuspend", event("zy.background"), "ZyResume",
                                                         event("zy.foreground"), "ZyResumed"}));
    NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(ZyAppTest, AMemoryWarningEmptiesTheColourCache) {
    Ref<ZyApp> app = launch();
    ASSERT_TRUE(Webcolor::webColorNamed("#123456"));
    ASSERT_GT(Webcolor::cachedColorCount(), 0u);
    ui::Application::shared().receiveMemoryWarning();
    EXPECT_EQ(Webcolor::cachedColorCount(), 0u);
}

TEST_F(ZyAppTest, LocalNotificationsAreKeptAndPosted) {
    Ref<ZyApp> app = launch();
    Value notification(Dictionary::create({{"alertBody", "wake up"}}));
    RefPtr<Object> posted;
    auto token = NotificationCenter::defaultCenter().addObserver(
        "ZyLocalNotification", [&](const Notification& n) { posted = n.object; });
    ui::Application::shared().receiveLocalNotification(notification);
    EXPECT_TRUE(app->lastLocalNotification().equals(notification));
    EXPECT_EQ(posted.get(), &notification.dictionary());
    NotificationCenter::defaultCenter().removeObserver(token);
}

} // namespace
} // namespace zy
