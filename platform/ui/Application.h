#pragma once

#include "platform/base/Value.h"
#include "platform/base/WeakPtr.h"
#include "platform/ui/Responder.h"
#include "platform/ui/TouchRouter.h"

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace zy::ui {

class Application;
class Window;

// What the application tells its delegate about its life. Every call has a default that does
// nothing.
class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    virtual bool applicationDidFinishLaunching(Application&, const Value& /*launchOptions*/) { return true; }
    virtual void applicationWillResignActive(Application&) {}
    virtual void applicationDidBecomeActive(Application&) {}
    virtual void applicationWillEnterForeground(Application&) {}
    virtual void applicationDidEnterBackground(Application&) {}
    virtual void applicationDidReceiveMemoryWarning(Application&) {}
    virtual void applicationWillTerminate(Application&) {}
    // Push notifications: the answer to registerForRemoteNotificationTypes (the device token,
    // or the reason there is none), and each notification that arrives while running.
    virtual void applicationDidRegisterForRemoteNotifications(Application&, const Data& /*deviceToken*/) {}
    virtual void applicationDidFailToRegisterForRemoteNotifications(Application&, const Value& /*error*/) {}
    virtual void applicationDidReceiveRemoteNotification(Application&, const Value& /*userInfo*/) {}
    virtual void applicationDidReceiveLocalNotification(Application&, const Value& /*notification*/) {}
};

enum class ApplicationState { NotRunning, Active, Inactive, Background };

// The application object: its lifecycle (told to the delegate and posted as notifications),
// its windows and first responder, touches, opening URLs against the installed URL schemes,
// and the badge. Main thread only.
class Application {
public:
    static Application& shared();

    static constexpr const char* DidFinishLaunchingNotification = "ApplicationDidFinishLaunching";
    static constexpr const char* WillResignActiveNotification = "ApplicationWillResignActive";
    static constexpr const char* DidBecomeActiveNotification = "ApplicationDidBecomeActive";
    static constexpr const char* WillEnterForegroundNotification = "ApplicationWillEnterForeground";
    static constexpr const char* DidEnterBackgroundNotification = "ApplicationDidEnterBackground";
    static constexpr const char* DidReceiveMemoryWarningNotification = "ApplicationDidReceiveMemoryWarning";
    static constexpr const char* WillTerminateNotification = "ApplicationWillTerminate";
    // The launch option that holds the push notification the application was launched for.
    static constexpr const char* LaunchOptionsRemoteNotificationKey =
        "UIApplicationLaunchOptionsRemoteNotificationKey";

    // The delegate is borrowed; it lives as long as the application runs.
    void setDelegate(ApplicationDelegate* delegate) { m_delegate = delegate; }
    ApplicationDelegate* delegate() const { return m_delegate; }

    // Lifecycle. Each step happens only from the state it belongs to.
    void launch(const Value& launchOptions = Value());
    void suspend();
    void resume();
    void receiveMemoryWarning();
    // Tells the delegate once, then stops the main run loop. A call made while the delegate
    // is still terminating (a second signal, a driver "quit") only asks the loop to stop.
    void terminate();
    ApplicationState state() const { return m_state; }

    // Shown windows, bottom to top.
    std::vector<Ref<Window>> windows() const;
    RefPtr<Window> keyWindow() const;
    void setKeyWindow(Window& window);
    void windowVisibilityChanged(Window& window, bool visible);
    // The shown window on top at a screen point; null when none is.
    RefPtr<Window> windowAt(Point screenPoint) const;

    RefPtr<Responder> firstResponder() const;
    // False when the current first responder refuses to resign.
    bool setFirstResponder(Responder* responder);
    // Typed text for the first responder; false when nothing takes it.
    bool insertText(const std::string& text);
    bool deleteBackward();
    // A shake: motion began and ended, to the first responder.
    void shake();
    // To the first responder while remote-control events are received; false otherwise.
    bool sendRemoteControlEvent(int subtype);

    TouchRouter& touchRouter() { return m_touchRouter; }

    // Opens the URL when an installed application handles its scheme. Every request is
    // recorded, opened or not. An opened URL that is not a file URL also goes to the
    // launcher, when a front end installed one.
    bool openURL(const std::string& url);
    bool canOpenURL(const std::string& url) const;
    struct OpenedURL {
        std::string url;
        bool opened = false;
    };
    const std::vector<OpenedURL>& openedURLs() const { return m_openedURLs; }
    const std::vector<std::string>& installedURLSchemes() const { return m_schemes; }
    void setInstalledURLSchemes(std::vector<std::string> schemes);
    // Hands opened URLs to the desktop; it must not block the main thread. Empty: none.
    using URLLauncher = std::function<void(const std::string& url)>;
    void setURLLauncher(URLLauncher launcher) { m_urlLauncher = std::move(launcher); }

    bool isNetworkActivityIndicatorVisible() const;
    void setNetworkActivityIndicatorVisible(bool visible);
    int applicationIconBadgeNumber() const { return m_badge; }
    void setApplicationIconBadgeNumber(int badge) { m_badge = badge; }
    bool applicationSupportsShakeToEdit() const { return m_shakeToEdit; }
    void setApplicationSupportsShakeToEdit(bool on) { m_shakeToEdit = on; }
    void beginReceivingRemoteControlEvents() { m_remoteControl = true; }
    void endReceivingRemoteControlEvents() { m_remoteControl = false; }
    bool isReceivingRemoteControlEvents() const { return m_remoteControl; }

    // Push notifications. Registering records the types and answers the delegate on the main
    // run loop: with the device token of the push service when there is one, else with an
    // error. A notification received while running goes to the delegate; one received before
    // launch becomes the launch option under LaunchOptionsRemoteNotificationKey.
    void registerForRemoteNotificationTypes(int types);
    // No more push notifications: the enabled types become none.
    void unregisterForRemoteNotifications();
    int enabledRemoteNotificationTypes() const { return m_remoteNotificationTypes; }
    // The token the stand-in push service gives this device; null: registration fails.
    void setRemoteNotificationDeviceToken(RefPtr<Data> token) { m_deviceToken = std::move(token); }
    void receiveRemoteNotification(const Value& userInfo);
    void receiveLocalNotification(const Value& notification);

    // The device turned: the key window's root controller may rotate the interface.
    void deviceOrientationChanged(int orientation);

    // Back to a fresh process: no windows, not running, nothing opened (for tests).
    void reset();

private:
    Application();
    ~Application();
    void post(const char* name);

    ApplicationDelegate* m_delegate = nullptr;
    ApplicationState m_state = ApplicationState::NotRunning;
    std::vector<Ref<Window>> m_windows;
    WeakPtr<Window> m_keyWindow;
    WeakPtr<Responder> m_firstResponder;
    TouchRouter m_touchRouter;
    std::vector<OpenedURL> m_openedURLs;
    std::vector<std::string> m_schemes;
    URLLauncher m_urlLauncher;
    int m_badge = 0;
    bool m_shakeToEdit = true;
    bool m_remoteControl = false;
    bool m_terminating = false;
    std::atomic<int> m_remoteNotificationTypes{0};
    RefPtr<Data> m_deviceToken;
    Value m_launchNotification;
};

} // namespace zy::ui
