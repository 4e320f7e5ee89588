/*
 * Tests how the application handles remote push notifications. Registering with the platform turns
 * the device token into a lower-case hex id, which is stored in settings and announced with
 * ZyDeviceUUID only when it differs from the kept one. A failed registration reaches only the
 * delegate. Arriving notifications get their aps entries copied to the top level and are passed to
 * a delegate the application does not keep alive. The ZyAppPush fixture registers tokens and
 * records what ZyDeviceUUID posts.
 */
#include "ZyAppTestSupport.h"

namespace zy {
namespace {

using namespace zy::test;

// The push delegate as the Network module is one: an object the application does not keep.
class RecordingPushDelegate : public Object, public ZyRemoteNotificationDelegate {
public:
    // Tests keep the returned reference and hand the application only ptr(); the last test checks
    // that the application stops having a delegate once that reference goes.
    static Ref<RecordingPushDelegate> create() { return adoptRef(new RecordingPushDelegate); }
    Object& remoteNotificationObject() override { return *this; }
    void didRegisterForRemoteNotifications(ui::Application&, const Data& token) override {
        // Each call is recorded as text, so a test can compare the whole sequence, repeats
        // included.
        calls.push_back("registered " + token.description());
    }
    void didFailToRegisterForRemoteNotifications(ui::Application&, const Value& error) override {
        calls.push_back("failed " + error.description());
    }
    void didReceiveRemoteNotification(ui::Application&, const Value& notification) override {
        calls.push_back("received " + notification.description());
    }
    std::vector<std::string> calls;
};

Ref<Data> bytes(std::vector<uint8_t> data) {
    return Data::create(std::move(data));
}

// Wraps the app's current remote notification as a Value, or a null Value when there is none, so
// that cases can compare with equals.
Value remoteNotificationOf(const ZyApp& app) {
    RefPtr<Dictionary> notification = app.remoteNotification();
    return notification ? Value(Ref<Dictionary>(*notification)) : Value();
}

class ZyAppPush : public ZyAppTest {
protected:
    // Registers through the platform with the push service's token (null: none) and lets the
    // answer arrive.
    void registerWith(RefPtr<Data> token) {
        ui::Application& application = ui::Application::shared();
        application.setRemoteNotificationDeviceToken(std::move(token));
        application.registerForRemoteNotificationTypes(1 | 2 | 4);
        // drain lets the registration's answer, delivered through the main loop, reach the
        // application before the test checks it.
        drain();
    }

    // "ZyDeviceUUID" as posted: the device id and whether the application was the sender.
    void observeDeviceUUID(ZyApp& app) {
        // The lambda holds this and a reference to app, so TearDown removes it before the fixture
        // ends.
        m_token = NotificationCenter::defaultCenter().addObserver("ZyDeviceUUID", [this, &app](
                                                                                      const Notification& n) {
            posted.push_back(n.userInfo.description() + (n.object.get() == &app ? "" : " (wrong sender)"));
        });
    }
    void TearDown() override {
        NotificationCenter::defaultCenter().removeObserver(m_token);
        ZyAppTest::TearDown();
    }

    std::vector<std::string> posted;

private:
    NotificationCenter::Token m_token = 0;
};

TEST_F(ZyAppPush, TheDeviceTokenIsKeptAsLowerCaseHexAndAnnouncedOnlyWhenItChanges) {
    Ref<ZyApp> app = launch();
    Ref<RecordingPushDelegate> delegate = RecordingPushDelegate::create();
    app->setRemoteNotificationDelegate(delegate.ptr());
    observeDeviceUUID(*app);
    Ref<Data> first = bytes({0x00, 0x0f, 0xab, 0xcd, 0xef, 0x10, 0x20, 0x9a, 0xff});
    Ref<Data> second = bytes({0xde, 0xad, 0xbe, 0xef});

    // Cleared so that only the debug line from this registration is compared.
    logs->clear();
    registerWith(first);
    // Each byte becomes two lower-case hex digits with leading zeros kept, so nine bytes give
    // eighteen characters.
    EXPECT_EQ(app->remoteDeviceUUID(), "000fabcdef10209aff");
    EXPECT_EQ(Settings::standard().get("APNSRemoteDeviceUUID").stringOr(), "000fabcdef10209aff");
    EXPECT_EQ(posted, std::vector<std::string>{
                          Value(Dictionary::create({{"deviceid", "000fabcdef10209aff"}})).description()});
    EXPECT_EQ(logs->lines(),
              std::vector<std::string>{
                  "[DEBUG] registered new device ready for remote push notifications: 000fabcdef10209aff"});

    registerWith(first); // the same token again: nothing new to say
    EXPECT_EQ(posted.size(), 1u);
    // A different token is announced again, while the delegate hears every registration, the
    // repeat included, as the calls list below shows.
    registerWith(second);
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_NE(posted[1].find("deadbeef"), std::string::npos) << posted[1];
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"registered " + first->description(),
                                                         "registered " + first->description(),
                                                         "registered " + second->description()}));
}

TEST_F(ZyAppPush, ATokenStoredByAnEarlierRunIsNotAnnouncedAgain) {
    // Stored before launch as though an earlier run had kept it, so a registration whose token
    // renders to this same id posts nothing and a different one posts once.
    Settings::standard().set("APNSRemoteDeviceUUID", "deadbeef");
    Ref<ZyApp> app = launch();
    EXPECT_EQ(app->remoteDeviceUUID(), "deadbeef");
    observeDeviceUUID(*app);
    registerWith(bytes({0xde, 0xad, 0xbe, 0xef}));
    EXPECT_TRUE(posted.empty());
    registerWith(bytes({0xbe, 0xef}));
    EXPECT_EQ(posted.size(), 1u);
}

TEST_F(ZyAppPush, AFailedRegistrationReachesTheDelegateOnly) {
    Ref<ZyApp> app = launch();
    Ref<RecordingPushDelegate> delegate = RecordingPushDelegate::create();
    app->setRemoteNotificationDelegate(delegate.ptr());
    observeDeviceUUID(*app);
    // A null token makes the platform's registration fail; the failure is passed to the delegate
    // and leaves the id empty and unannounced.
    registerWith(nullptr);
    ASSERT_EQ(delegate->calls.size(), 1u);
    EXPECT_TRUE(delegate->calls[0].starts_with("failed ")) << delegate->calls[0];
    EXPECT_TRUE(posted.empty());
    EXPECT_EQ(app->remoteDeviceUUID(), "");
}

// Each case feeds generateNotification and compares the stored notification and the logged lines.
// A dictionary aps entry has its keys copied to the top level, except keys already there: custom
// keeps 1, not 2, and the conflict is warned about. An aps of another type is left alone with a
// warning naming its type. The deprecation warning comes every time.
TEST_F(ZyAppPush, NotificationsGetTheirApsEntriesAtTheTopWithoutOverwriting) {
    Ref<ZyApp> app = makeApp();
    const std::string deprecated = "[WARN] Accessing APS keys from toplevel of notification is deprecated";
    auto aps = [](Value v) { return Value(Dictionary::create({{"aps", v}, {"custom", 1}})); };
    auto dict = [](std::initializer_list<Dictionary::Entry> entries) {
        return Value(Dictionary::create(entries));
    };
    Value apsDictionary = dict({{"alert", "hello"}, {"badge", 3}});
    Value clashing = dict({{"badge", 3}, {"custom", 2}});
    struct Case {
        const char* name;
        Value notification;
        Value expected;
        std::vector<std::string> lines;
    } cases[] = {
        {"aps copied",
         aps(apsDictionary),
         dict({{"aps", apsDictionary}, {"custom", 1}, {"alert", "hello"}, {"badge", 3}}),
         {deprecated}},
        {"clashing key kept",
         aps(clashing),
         dict({{"aps", clashing}, {"custom", 1}, {"badge", 3}}),
         {"[WARN] Conflicting keys in push APS dictionary and notification dictionary `custom`, not copying "
          "to "
          "toplevel from APS",
          deprecated}},
        {"no aps", dict({{"custom", 1}}), dict({{"custom", 1}}), {deprecated}},
        {"aps text",
         aps("oops"),
         aps("oops"),
         {"[WARN] Ignoring the push APS entry, which is not a dictionary: String", deprecated}},
        {"aps list",
         aps(Value(Array::create({1, 2}))),
         aps(Value(Array::create({1, 2}))),
         {"[WARN] Ignoring the push APS entry, which is not a dictionary: Array", deprecated}},
        {"aps number",
         aps(5),
         aps(5),
         {"[WARN] Ignoring the push APS entry, which is not a dictionary: Number", deprecated}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        logs->clear();
        app->generateNotification(c.notification);
        EXPECT_TRUE(remoteNotificationOf(*app).equals(c.expected))
            << remoteNotificationOf(*app).description();
        EXPECT_EQ(logs->lines(), c.lines);
    }
}

TEST_F(ZyAppPush, ArrivingNotificationsReachTheDelegateWhileItLives) {
    Value notification(Dictionary::create({{"aps", Value(Dictionary::create({{"alert", "hi"}}))}}));
    ui::Application& application = ui::Application::shared();
    // One that arrives before launch is the launch option, kept from the start.
    application.receiveRemoteNotification(notification);
    Ref<ZyApp> app = launch();
    ASSERT_TRUE(app->remoteNotification());
    EXPECT_EQ(app->remoteNotification()->get("alert").stringOr(), "hi");

    RefPtr<RecordingPushDelegate> delegate = RecordingPushDelegate::create();
    app->setRemoteNotificationDelegate(delegate.get());
    Value second(Dictionary::create({{"aps", Value(Dictionary::create({{"badge", 7}}))}}));
    application.receiveRemoteNotification(second);
    // The delegate hears the notification as the app stored it, so its description must match
    // remoteNotification after the top-level copy.
    ASSERT_EQ(delegate->calls.size(), 1u);
    EXPECT_EQ(delegate->calls[0], "received " + remoteNotificationOf(*app).description());
    EXPECT_EQ(app->remoteNotification()->get("badge").toInt(), 7);

    logs->clear();
    // Not passed to the delegate: its calls stay at one, and only a warning is logged.
    application.receiveRemoteNotification("not a dictionary");
    EXPECT_EQ(delegate->calls.size(), 1u);
    EXPECT_TRUE(logs->contains("[WARN] Ignoring a push notification that is not a dictionary"))
        << logs->text();
    EXPECT_EQ(app->remoteNotification()->get("badge").toInt(), 7) << "the last good one stays";

    // Not kept alive by the application: once gone, it is told nothing.
    delegate = nullptr;
    EXPECT_FALSE(app->hasRemoteNotificationDelegate());
    // Nothing is checked after this call; it only has to not reach the released delegate.
    application.receiveRemoteNotification(second);
}

} // namespace
} // namespace zy
