#pragma once

#include "Classes/runtime/ZyHost.h"
#include "Classes/runtime/ZyRemoteNotificationDelegate.h"
#include "platform/base/Value.h"
#include "platform/base/WeakPtr.h"
#include "platform/foundation/Clock.h"
#include "platform/render/Image.h"
#include "platform/ui/Application.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Window.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>

namespace zy {

class Bridge;
class QuorlBridge;
class ZyRootViewController;

namespace ui {
class ViewController;
} // namespace ui

// The application delegate and the host of every script context. It starts the main script
// when launching has finished, turns the platform's lifecycle into the runtime's notifications,
// keeps the network activity count, the user agent, the session id and the push state, shows
// the splash image until the first window opens, and shuts the main script down in order at
// termination. One per process, reachable through app().
class ZyApp : public ZyHost, public ui::ApplicationDelegate {
    ZY_OBJECT(ZyApp, ZyHost)
public:
    // The start script is "ZY_STARTPAGE" or "app.js"; the stylesheet is read.
    ZyApp();

    // How long termination waits for the main script to stop.
    static constexpr std::chrono::milliseconds kShutdownWait{3000};

    // The instance, once it has made its root controller; null before.
    static RefPtr<ZyApp> app();
    // The instance's root controller (main thread).
    static RefPtr<ZyRootViewController> controller();

    // Start-up: records the start, installs the handler for uncaught exceptions, makes the
    // window and the root controller, reads the push state and boots.
    bool applicationDidFinishLaunching(ui::Application& application, const Value& launchOptions) override;
    // Logs the start line, makes the session id and boots the main bridge.
    void boot();
    // The main bridge's script has run.
    void booted(Bridge& bridge);
    void initController();

    // "Corvalen Zyrax/<version> (<model>/<system version>; <system name>; <locale>;)", made
    // once, by whichever thread asks first.
    std::string userAgent() const override;
    std::string sessionId() const override;
    std::string remoteDeviceUUID() const override;
    // The last push notification, its "aps" entries copied to the top; null when none came.
    RefPtr<Dictionary> remoteNotification() const override;
    Value lastLocalNotification() const;
    RefPtr<ui::Window> window() const { return m_window; }
    RefPtr<ZyRootViewController> rootController() const;
    RefPtr<ui::ImageView> splash() const { return m_splash; }
    bool isSplashVisible() const { return m_splashAttached; }
    RefPtr<QuorlBridge> mainBridge() const;
    // Seconds since the platform's reference date (2001-01-01 UTC) when launching finished.
    double started() const { return m_started; }

    void setRemoteNotificationDelegate(ZyRemoteNotificationDelegate* delegate) override;
    bool hasRemoteNotificationDelegate() const;

    // One more and one fewer outstanding network operation; the status bar's indicator shows
    // while the count is above 0. The count is not clamped: a stop without a start takes it
    // below 0. From any thread; the work is sent to the main thread without waiting.
    void startNetwork() override;
    void stopNetwork() override;
    int networkActivityCount() const override { return m_networkActivityCount; }

    // The splash image (main thread).
    void loadSplash();
    Ref<ui::ImageView> attachSplash();
    // "Default.png", or on an iPad the image for the device's orientation, from the bundle.
    // The file name read goes to *name when asked.
    static RefPtr<Image> loadAppropriateSplash(std::string* name = nullptr);
    void hideSplash();

    // Modal controllers over the root controller (main thread).
    void showModalController(ui::ViewController& modal, bool animated);
    void attachModal(ui::ViewController& modal, ui::ViewController& controller, bool animated);
    void hideModalController(ui::ViewController& modal, bool animated);
    // A script's load or evaluation error: logged; unless the deploy type is "production",
    // also shown on an error screen over everything, once the window shows.
    void showModalError(const std::string& message) override;
    // The build's deploy type unless a test sets another (main thread, before errors come).
    const std::string& deployType() const { return m_deployType; }
    void setDeployType(std::string type) { m_deployType = std::move(type); }

    void applicationWillResignActive(ui::Application&) override;
    void applicationDidBecomeActive(ui::Application&) override;
    void applicationWillEnterForeground(ui::Application&) override;
    void applicationDidEnterBackground(ui::Application&) override;
    void applicationDidReceiveMemoryWarning(ui::Application&) override;
    // "ZyWillShutdown"; the main bridge shut down, waiting up to kShutdownWait while the
    // main thread keeps running its work; "ZyShutdown".
    void applicationWillTerminate(ui::Application&) override;
    void applicationDidRegisterForRemoteNotifications(ui::Application&, const Data& deviceToken) override;
    void applicationDidFailToRegisterForRemoteNotifications(ui::Application&, const Value& error) override;
    void applicationDidReceiveRemoteNotification(ui::Application&, const Value& userInfo) override;
    void applicationDidReceiveLocalNotification(ui::Application&, const Value& notification) override;

    // remoteNotification becomes a copy of the notification with its "aps" entries copied to
    // the top where they do not clash.
    void generateNotification(const Value& notification);

    // The handler for uncaught exceptions: logs the stack trace. A second one raised while it
    // logs ends the process with status 1.
    static void logUncaughtException();
    static void installUncaughtExceptionHandler();

protected:
    ~ZyApp() override;

private:
    void setAsApplication();
    void postNotification(const char* name, Value userInfo = {});

    void presentError(const std::string& message);

    RefPtr<ui::Window> m_window;
    std::string m_deployType;
    // Errors that came before the window showed, shown when it does.
    bool m_windowShown = false;
    std::vector<std::string> m_pendingErrors;
    RefPtr<ui::ImageView> m_splash;
    bool m_splashAttached = false;
    // The push delegate while its object lives; keep holds that object for the call.
    ZyRemoteNotificationDelegate* remoteDelegate(RefPtr<Object>& keep) const;

    bool m_loaded = false;

    mutable std::mutex m_mutex; // guards the fields below it that scripts' threads read
    RefPtr<QuorlBridge> m_mainBridge;
    RefPtr<ZyRootViewController> m_controller;
    std::string m_remoteDeviceUUID;
    RefPtr<Dictionary> m_remoteNotification;
    std::string m_sessionId;
    Value m_lastLocalNotification;
    WeakPtr<Object> m_remoteDelegateObject;
    ZyRemoteNotificationDelegate* m_remoteDelegate = nullptr;

    double m_started = 0;
    std::chrono::steady_clock::time_point m_startedClock;
    int m_networkActivityCount = 0; // main thread

    mutable std::once_flag m_userAgentOnce;
    mutable std::string m_userAgent;
};

} // namespace zy
