/*
 * Implements the application delegate that hosts the scripts. Launching records the start time,
 * installs the terminate handler, builds the window and root controller, restores the stored push
 * device id and boots the main bridge. Static initializers in the anonymous namespace hook the
 * image loader and the root view controller to the single instance. That instance is reached
 * through a mutex-guarded weak pointer set by setAsApplication. Fields that script threads read
 * sit behind m_mutex, while the splash, modal and error-screen state is used without the lock.
 * Errors that arrive before the window shows are queued until loadSplash shows it, and termination
 * shuts every bridge down and waits a bounded time.
 */
#include "Classes/app/ZyApp.h"

#include "Classes/app/ZyErrorController.h"

#include "Classes/runtime/QuorlBridge.h"
#include "Classes/runtime/ZyUtils.h"
#include "Classes/support/BuildInfo.h"
#include "Classes/support/Webcolor.h"
#include "Classes/view/ImageLoader.h"
#include "Classes/view/ZyLayoutQueue.h"
#include "Classes/view/ZyRootViewController.h"
#include "Classes/view/ZyUIWindowProxy.h"
#include "Classes/widgets/ImageLoaderHolds.h"
#include "platform/base/ClassRegistry.h"
#include "platform/base/Log.h"
#include "platform/base/ProcessExit.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Settings.h"
#include "platform/render/Color.h"
#include "platform/ui/Device.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Screen.h"
#include "platform/ui/StatusBar.h"
#include "platform/ui/UpdateCycle.h"
#include "platform/ui/Window.h"

#include <cstdlib>
#include <exception>
#include <execinfo.h>
#include <unistd.h>

namespace zy {

// Registers ZyApp with the class registry, using its default constructor as the factory.
ZY_REGISTER_CLASS(ZyApp, [](ClassBuilder<ZyApp>& c) { c.defaultFactory(); })

namespace {

// Settings key for the last device token text; it is read at launch and rewritten only when a
// registration brings a different token.
constexpr const char* kRemoteDeviceUUIDKey = "APNSRemoteDeviceUUID";
// Seconds from the Unix epoch to the platform's reference date, 2001-01-01 00:00:00 UTC.
constexpr double kReferenceDateOffset = 978307200.0;

// Guards g_instance; the pointer is weak, so app() returns null before setAsApplication runs and
// also once the instance is gone.
std::mutex g_instanceMutex;
WeakPtr<ZyApp> g_instance;

// Set while logUncaughtException builds its trace; re-entering while it is set exits at once with
// status 1 instead of recursing.
std::atomic<bool> g_handlingUncaughtException{false};

// Wall-clock seconds shifted to the reference date: a clock reading of 978307260 seconds since the
// epoch gives 60.
double secondsSinceReferenceDate() {
    std::chrono::duration<double> sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    return sinceEpoch.count() - kReferenceDateOffset;
}

// The runtime's product token, put together from pieces rather than stored whole.
std::string productToken() {
    static constexpr const char* pieces[] = {"Cor", "valen", " ", "Zy", "rax"};
    std::string token;
    for (const char* piece : pieces)
        token += piece;
    return token;
}

// The image loader sends the application's user agent and counts its transfers here.
const bool g_imageLoaderHost = [] {
    // Runs during static initialization; each callback looks the instance up at call time, so
    // before launch the user agent is empty and start/stop calls are dropped.
    ImageLoader::installApplicationHost({
        [] {
            RefPtr<ZyApp> app = ZyApp::app();
            return app ? app->userAgent() : std::string();
        },
        [] {
            if (RefPtr<ZyApp> app = ZyApp::app()) app->startNetwork();
        },
        [] {
            if (RefPtr<ZyApp> app = ZyApp::app()) app->stopNetwork();
        },
    });
    return true;
}();

// The view layer reaches the application's root controller here.
const bool g_rootControllerHook = [] {
    // Lets the view layer fetch the root controller; it yields null until initController has
    // stored one.
    ZyRootViewController::installAppControllerHook([] { return ZyApp::controller(); });
    return true;
}();

// The platform's description of the token bytes ("<0a1b2c3d 4e5f...>") without its brackets
// and blanks: the bytes as lower-case hexadecimal.
std::string deviceTokenText(const Data& token) {
    // Every other character is kept, so a description "<0a1b 2c3d>" becomes "0a1b2c3d"; an empty
    // token gives an empty string.
    std::string text;
    for (char c : token.description()) {
        if (c != '<' && c != '>' && c != ' ') text += c;
    }
    return text;
}

// Installed through std::set_terminate; it logs the stack and then aborts, so control never
// returns from an uncaught exception.
[[noreturn]] void onTerminate() {
    ZyApp::logUncaughtException();
    std::abort();
}

} // namespace

// The deploy type starts as the build constant; showModalError compares it with "production".
ZyApp::ZyApp() : m_deployType(build::kDeployType) {}

ZyApp::~ZyApp() = default;

// Locks the weak instance under the mutex and returns a strong reference, or null.
RefPtr<ZyApp> ZyApp::app() {
    std::lock_guard guard(g_instanceMutex);
    return g_instance.lock();
}

// Null when there is no instance or when its root controller is not made yet.
RefPtr<ZyRootViewController> ZyApp::controller() {
    RefPtr<ZyApp> instance = app();
    return instance ? instance->rootController() : nullptr;
}

void ZyApp::setAsApplication() {
    std::lock_guard guard(g_instanceMutex);
    // Stores only a weak reference, so ownership of the instance stays elsewhere; a repeated call
    // simply reassigns it.
    g_instance = WeakPtr<ZyApp>(this);
}

void ZyApp::postNotification(const char* name, Value userInfo) {
    // Posts with this application as the sender; userInfo defaults to an empty Value.
    NotificationCenter::defaultCenter().post(name, RefPtr<Object>(this), std::move(userInfo));
}

// Start-up

bool ZyApp::applicationDidFinishLaunching(ui::Application&, const Value& launchOptions) {
    // A wall-clock value for started() and a steady-clock point for the boot time in booted are
    // both taken first.
    m_started = secondsSinceReferenceDate();
    m_startedClock = std::chrono::steady_clock::now();
    // Installed before the other start-up steps, so an exception escaping any of them is logged
    // with its stack.
    installUncaughtExceptionHandler();
    // A touch or a key meets the views where the scripts last put them, not where the layout
    // queue's previous tick left them.
    ui::UpdateCycle::shared().setPendingLayoutHandler([] { ZyLayoutQueue::layoutPendingNow(); });
    // The window covers the main screen's bounds and is made before initController, so loadSplash,
    // which that may call, finds it.
    m_window = ui::Window::create(ui::Screen::main().bounds());
    initController();
    // A token saved by an earlier launch becomes remoteDeviceUUID until a registration replaces
    // it; a missing or non-string value leaves it empty.
    Value stored = Settings::standard().get(kRemoteDeviceUUIDKey);
    if (stored.isString()) {
        std::lock_guard guard(m_mutex);
        m_remoteDeviceUUID = stored.string();
    }
    // A launch started by a push stores that notification through generateNotification before the
    // scripts boot, so it is there when they start.
    if (launchOptions.isDictionary()) {
        Value notification =
            launchOptions.dictionary().get(ui::Application::LaunchOptionsRemoteNotificationKey);
        if (!notification.isNil()) generateNotification(notification);
    }
    boot();
    return true;
}

void ZyApp::initController() {
    // The instance becomes reachable through app() before the controller exists, so the
    // orientation handler below can find it.
    setAsApplication();
    Ref<ZyRootViewController> controller = ZyRootViewController::create();
    // On the first orientation report the splash and window are shown, unless the splash is
    // already attached.
    controller->setFirstOrientationHandler([] {
        RefPtr<ZyApp> app = ZyApp::app();
        if (app && !app->isSplashVisible()) app->loadSplash();
    });
    {
        std::lock_guard guard(m_mutex);
        // Published under the lock because scripts' threads read it through controller().
        m_controller = controller.ptr();
    }
    controller->view()->setBackgroundColor(Color::clearColor());
    // Before 3.2 no orientation report shows the window, so it is shown now.
    if (!ZyUtils::isiPhoneOS3_2OrGreater()) loadSplash();
}

void ZyApp::boot() {
    // Logs the application name and version with the runtime version and build hash.
    log("[INFO] %s/%s (%s.%s)", build::kApplicationName, build::kApplicationVersion, build::kVersion,
        build::kBuildHash);
    {
        std::lock_guard guard(m_mutex);
        // A fresh session id for each boot, cleared again at termination.
        m_sessionId = ZyUtils::createUUID();
    }
    // The bridge gets this application as its host object and is published under the lock before
    // booting, so mainBridge() already sees it while the script starts.
    Ref<QuorlBridge> bridge = QuorlBridge::create(RefPtr<Object>(this));
    {
        std::lock_guard guard(m_mutex);
        m_mainBridge = bridge.ptr();
    }
    // The completion holds only a weak reference, so a boot that finishes after the application is
    // gone does nothing.
    WeakPtr<ZyApp> weak(this);
    try {
        // Boot gets an empty string and null; a std::exception thrown while starting is logged and
        // start-up carries on.
        bridge->boot(
            [weak](Bridge& booted) {
                if (RefPtr<ZyApp> self = weak.lock()) self->booted(booted);
            },
            "", nullptr);
    } catch (const std::exception& e) {
        log("[ERROR] the main script could not start: %@", e.what());
    }
    // Remote control events are requested only on iOS 4 and later.
    if (ZyUtils::isIOS4OrGreater()) ui::Application::shared().beginReceivingRemoteControlEvents();
}

void ZyApp::booted(Bridge& bridge) {
    // Only a QuorlBridge is timed; any other bridge is ignored.
    if (!dynamic_cast<QuorlBridge*>(&bridge)) return;
    // Milliseconds since launching finished, on the steady clock so wall-clock changes do not skew
    // it.
    std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - m_startedClock;
    log("[DEBUG] application booted in %f ms", elapsed.count());
}

// Fields

std::string ZyApp::userAgent() const {
    // Built once under call_once, so concurrent callers all get the same value and later device
    // changes are not reflected.
    std::call_once(m_userAgentOnce, [this] {
        DeviceProfile device = DeviceProfile::current();
        std::string deviceText =
            format("%@/%@; %@; %@;", device.model, device.systemVersion, device.systemName, device.locale);
        m_userAgent = format("%@/%s (%@)", productToken(), build::kVersion, deviceText);
    });
    // m_userAgent is written only inside call_once and read after it, so no lock is needed.
    return m_userAgent;
}

std::string ZyApp::sessionId() const {
    // Each getter copies its field under m_mutex, so the caller keeps its own value or reference
    // after the lock is released.
    std::lock_guard guard(m_mutex);
    return m_sessionId;
}

std::string ZyApp::remoteDeviceUUID() const {
    std::lock_guard guard(m_mutex);
    return m_remoteDeviceUUID;
}

RefPtr<Dictionary> ZyApp::remoteNotification() const {
    std::lock_guard guard(m_mutex);
    return m_remoteNotification;
}

Value ZyApp::lastLocalNotification() const {
    std::lock_guard guard(m_mutex);
    return m_lastLocalNotification;
}

RefPtr<ZyRootViewController> ZyApp::rootController() const {
    std::lock_guard guard(m_mutex);
    return m_controller;
}

RefPtr<QuorlBridge> ZyApp::mainBridge() const {
    std::lock_guard guard(m_mutex);
    return m_mainBridge;
}

void ZyApp::setRemoteNotificationDelegate(ZyRemoteNotificationDelegate* delegate) {
    std::lock_guard guard(m_mutex);
    m_remoteDelegate = delegate;
    // The delegate pointer is raw; a weak pointer to its object tracks whether it is still alive,
    // and a null delegate clears both.
    m_remoteDelegateObject =
        delegate ? WeakPtr<Object>(&delegate->remoteNotificationObject()) : WeakPtr<Object>();
}

bool ZyApp::hasRemoteNotificationDelegate() const {
    std::lock_guard guard(m_mutex);
    // True only while a delegate is set and its object has not been destroyed.
    return m_remoteDelegate && !m_remoteDelegateObject.expired();
}

// Network activity

void ZyApp::startNetwork() {
    // runOrPost runs the block now on the main thread or posts it otherwise; the strong Ref keeps
    // the application alive until it runs, and the count changes only inside the block.
    RunLoop::main().runOrPost([self = Ref<ZyApp>(*this)] {
        // The indicator turns on only at the 0-to-1 step: 0 to 1 shows it, 1 to 2 changes nothing.
        if (self->m_networkActivityCount++ == 0)
            ui::Application::shared().setNetworkActivityIndicatorVisible(true);
    });
}

void ZyApp::stopNetwork() {
    RunLoop::main().runOrPost([self = Ref<ZyApp>(*this)] {
        // It turns off only when the count goes from 1 to 0; from 0 the count becomes -1 and the
        // indicator is left as it was.
        if (self->m_networkActivityCount-- == 1)
            ui::Application::shared().setNetworkActivityIndicatorVisible(false);
    });
}

// Splash

void ZyApp::loadSplash() {
    setAsApplication();
    // The splash is attached only until hideSplash has set m_loaded; after that a call just shows
    // the window.
    if (!m_loaded) attachSplash();
    RefPtr<ZyRootViewController> controller = rootController();
    // Without a window or a root controller nothing is shown, and queued errors stay queued.
    if (!m_window || !controller) return;
    m_window->setRootViewController(controller);
    m_window->makeKeyAndVisible();
    // Queued errors are flushed only on the first call; m_windowShown is set and std::exchange
    // empties the queue first, so presentError presents each one instead of queuing it again.
    if (m_windowShown) return;
    m_windowShown = true;
    for (const std::string& message : std::exchange(m_pendingErrors, {}))
        presentError(message);
}

Ref<ui::ImageView> ZyApp::attachSplash() {
    // Any previous splash view is removed first, so repeated calls leave a single splash.
    if (m_splash) m_splash->removeFromSuperview();
    m_splash = nullptr;
    // Requires the root controller to exist.
    Ref<ui::View> root = rootController()->view();
    Rect frame;
    // On an iPad the splash fills the root view; elsewhere it takes the screen's bounds in
    // root-view coordinates, moved up by the status bar's height: a 20-point bar turns an origin y
    // of 0 into -20.
    if (ZyUtils::isIPad()) {
        frame = root->bounds();
    } else {
        frame = root->convertRectFromView(ui::Screen::main().bounds(), nullptr);
        frame.origin.y -= ui::StatusBar::shared().frame().height();
    }
    Ref<ui::ImageView> splash = ui::ImageView::create(frame);
    splash->setContentMode(ui::ContentMode::ScaleAspectFill);
    std::string name;
    RefPtr<Image> image = loadAppropriateSplash(&name);
    // The file name is passed only when an image was found; a missing file gives an image view
    // with no image and an empty name.
    splash->setImage(image, image ? name : std::string());
    root->addSubview(splash);
    // m_splashAttached tells isSplashVisible and hideSplash that the view is on screen.
    m_splash = splash.ptr();
    m_splashAttached = true;
    return splash;
}

RefPtr<Image> ZyApp::loadAppropriateSplash(std::string* name) {
    // Loads a bundle resource by name; a missing resource or an undecodable file yields null and
    // leaves *name untouched.
    auto load = [name](const char* file) -> RefPtr<Image> {
        auto path = Bundle::main().resourceFile(file);
        RefPtr<Image> image = path ? Image::decodeFile(path->string()) : nullptr;
        if (image && name) *name = file;
        return image;
    };
    // On an iPad the orientation's own image is tried first, then the shared portrait or landscape
    // one; for landscape right that is Default-LandscapeRight.png, then Default-Landscape.png,
    // then Default.png. Other orientations, non-iPads and every failure end at Default.png.
    if (ZyUtils::isIPad()) {
        const char* own = nullptr;
        const char* fallback = nullptr;
        switch (ui::Device::current().orientation()) {
        case OrientationPortrait:
            own = "Default-Portrait.png", fallback = "Default-Portrait.png";
            break;
        case OrientationPortraitUpsideDown:
            own = "Default-PortraitUpsideDown.png", fallback = "Default-Portrait.png";
            break;
        case OrientationLandscapeLeft:
            own = "Default-LandscapeLeft.png", fallback = "Default-Landscape.png";
            break;
        case OrientationLandscapeRight:
            own = "Default-LandscapeRight.png", fallback = "Default-Landscape.png";
            break;
        default:
            break;
        }
        if (own) {
            if (RefPtr<Image> image = load(own)) return image;
            if (RefPtr<Image> image = load(fallback)) return image;
        }
    }
    return load("Default.png");
}

void ZyApp::hideSplash() {
    // Does nothing unless a splash is attached; afterwards m_loaded keeps loadSplash from
    // attaching it again.
    if (!m_splash || !m_splashAttached) return;
    m_splashAttached = false;
    m_loaded = true;
    m_splash->removeFromSuperview();
    m_splash = nullptr;
}

// Modal controllers

void ZyApp::showModalController(ui::ViewController& modal, bool animated) {
    // The root controller is never inside a navigation controller here, so the modal one goes
    // straight onto it (or onto what it already presents).
    if (RefPtr<ZyRootViewController> root = rootController()) attachModal(modal, *root, animated);
}

void ZyApp::attachModal(ui::ViewController& modal, ui::ViewController& controller, bool animated) {
    // Walks down the chain of presented controllers and presents on the last one, so a new modal
    // stacks over any already shown.
    RefPtr<ui::ViewController> presented = controller.modalViewController();
    // At each level of the chain the currently presented controller is compared, and presenting
    // the same one again is refused with a warning.
    if (presented.get() == &modal) {
        log("[WARN] Trying to present a modal window that already is a modal window.");
        return;
    }
    if (presented) {
        attachModal(modal, *presented, animated);
        return;
    }
    controller.presentModalViewController(Ref<ui::ViewController>(modal), animated);
}

void ZyApp::hideModalController(ui::ViewController& modal, bool animated) {
    RefPtr<ZyRootViewController> root = rootController();
    // The root controller is told the window closed before any dismissal.
    if (root) root->windowClosed(&modal);
    // Only a presented controller is dismissed: one never presented (a full-screen modal
    // window) must not take away another window's modal.
    if (RefPtr<ui::ViewController> parent = modal.parentViewController())
        parent->dismissModalViewController(animated);
}

void ZyApp::showModalError(const std::string& message) {
    log("[ERROR] application received error: %@", message);
    // Every error is logged; in a production deploy nothing further is shown.
    if (m_deployType == "production") return;
    // Off the main thread the error is posted there with a weak reference, so it is dropped if the
    // application is gone.
    if (!RunLoop::isMainThread()) {
        WeakPtr<ZyApp> weak(this);
        RunLoop::main().post([weak, message] {
            if (RefPtr<ZyApp> self = weak.lock()) self->presentError(message);
        });
        return;
    }
    presentError(message);
}

void ZyApp::presentError(const std::string& message) {
    // Until loadSplash has shown the window, errors are queued in arrival order.
    if (!m_windowShown) {
        m_pendingErrors.push_back(message);
        return;
    }
    WeakPtr<ZyApp> weak(this);
    // The screen's dismiss callback holds a weak reference and hides that same screen, animated.
    Ref<ZyErrorController> screen =
        ZyErrorController::initWithError(message, [weak](ZyErrorController& shown) {
            if (RefPtr<ZyApp> self = weak.lock()) self->hideModalController(shown, true);
        });
    showModalController(screen.get(), true);
}

// Lifecycle

void ZyApp::applicationWillResignActive(ui::Application&) {
    // Resigning active posts ZySuspend, suspends this host's image-loader holds and asks the main
    // bridge, if there is one, to collect garbage.
    postNotification("ZySuspend");
    ImageLoaderHolds::suspend(this);
    if (RefPtr<QuorlBridge> bridge = mainBridge()) bridge->gc();
}

void ZyApp::applicationDidBecomeActive(ui::Application&) {
    postNotification("ZyResumed");
    // Resumes the image-loader holds suspended when the application resigned active.
    ImageLoaderHolds::resume(this);
}

void ZyApp::applicationWillEnterForeground(ui::Application&) {
    // ZyResume is posted on entering the foreground, separate from ZyResumed on becoming active.
    postNotification("ZyResume");
    ZyUtils::queueAnalytics("zy.foreground", "zy.foreground", Value());
}

void ZyApp::applicationDidEnterBackground(ui::Application&) {
    ZyUtils::queueAnalytics("zy.background", "zy.background", Value());
}

void ZyApp::applicationDidReceiveMemoryWarning(ui::Application&) {
    // A memory warning only empties the web color cache.
    Webcolor::flushCache();
}

void ZyApp::applicationWillTerminate(ui::Application&) {
    postNotification("ZyWillShutdown");
    // The main script and the scripts of open script windows stop together, within the one
    // bound: no script thread runs on while the process exits.
    struct Stopping {
        Ref<QuorlBridge> bridge;
        RefPtr<QuorlContext> context;
        Ref<Latch> stopped;
    };
    std::vector<Stopping> stopping;
    // The main bridge goes first, then each running window context; each gets its own latch, and
    // its script context is kept so its end latch can be waited on too.
    std::vector<Ref<QuorlBridge>> bridges = ZyUIWindowProxy::runningContexts();
    if (RefPtr<QuorlBridge> main = mainBridge()) bridges.insert(bridges.begin(), Ref<QuorlBridge>(*main));
    for (Ref<QuorlBridge>& bridge : bridges) {
        RefPtr<QuorlContext> context = bridge->quorlContext();
        stopping.push_back({bridge, context, Latch::create()});
    }
    // A latch stays open, so a stop reported before the wait begins ends it at once.
    for (Stopping& each : stopping)
        each.bridge->shutdown(each.stopped.ptr());
    if (!stopping.empty()) {
        // The main thread keeps doing its work meanwhile: a script thread that waits on it
        // finishes instead of holding the shutdown up. The threads' own ends are waited for
        // within the same bound, so nothing of them runs on while the process winds down.
        bool ended = RunLoop::main().runUntil(
            [&] {
                for (const Stopping& each : stopping) {
                    if (!each.stopped->isOpen()) return false;
                    if (each.context && !each.context->endedLatch()->isOpen()) return false;
                }
                return true;
            },
            kShutdownWait);
        if (!ended) {
            // A script thread runs on, reaching into what the program's static destructors
            // would free: the program ends without them.
            log("[WARN] the main script did not stop within %d ms; ending without clean-up",
                static_cast<int>(kShutdownWait.count()));
            requestExitWithoutCleanUp();
        }
    }
    postNotification("ZyShutdown");
    // After ZyShutdown the bridge, the last push notification and the session id are dropped under
    // the lock.
    std::lock_guard guard(m_mutex);
    m_mainBridge = nullptr;
    m_remoteNotification = nullptr;
    m_sessionId.clear();
}

// Push notifications

void ZyApp::applicationDidRegisterForRemoteNotifications(ui::Application& application,
                                                         const Data& deviceToken) {
    // The token text replaces the in-memory id right away; the stored copy and the ZyDeviceUUID
    // notification change only when no token is stored or the stored one differs.
    std::string token = deviceTokenText(deviceToken);
    {
        std::lock_guard guard(m_mutex);
        m_remoteDeviceUUID = token;
    }
    Settings& settings = Settings::standard();
    Value stored = settings.get(kRemoteDeviceUUIDKey);
    if (!stored.isString() || stored.string() != token) {
        settings.set(kRemoteDeviceUUIDKey, token);
        // userInfo carries the token under "deviceid".
        postNotification("ZyDeviceUUID", Value(Dictionary::create({{"deviceid", token}})));
        log("[DEBUG] registered new device ready for remote push notifications: %@", token);
    }
    // keep holds the delegate's object alive for the call, so the raw delegate pointer stays
    // usable.
    RefPtr<Object> keep;
    if (auto* delegate = remoteDelegate(keep))
        delegate->didRegisterForRemoteNotifications(application, deviceToken);
}

ZyRemoteNotificationDelegate* ZyApp::remoteDelegate(RefPtr<Object>& keep) const {
    std::lock_guard guard(m_mutex);
    // The raw pointer is returned only when the weak pointer locks, which ties every use of the
    // delegate to its object's lifetime.
    keep = m_remoteDelegateObject.lock();
    return keep ? m_remoteDelegate : nullptr;
}

void ZyApp::applicationDidFailToRegisterForRemoteNotifications(ui::Application& application,
                                                               const Value& error) {
    RefPtr<Object> keep;
    if (auto* delegate = remoteDelegate(keep))
        delegate->didFailToRegisterForRemoteNotifications(application, error);
}

void ZyApp::applicationDidReceiveRemoteNotification(ui::Application& application, const Value& userInfo) {
    // A payload that is not a dictionary is logged and dropped before anything is stored.
    if (!userInfo.isDictionary()) {
        log("[WARN] Ignoring a push notification that is not a dictionary: %@", userInfo.typeName());
        return;
    }
    generateNotification(userInfo);
    RefPtr<Dictionary> notification;
    {
        std::lock_guard guard(m_mutex);
        // The stored copy is read back under the lock, so the delegate gets the version with the
        // aps entries at the top.
        notification = m_remoteNotification;
    }
    RefPtr<Object> keep;
    auto* delegate = remoteDelegate(keep);
    // The delegate is called only when one is alive and a notification was stored.
    if (delegate && notification)
        delegate->didReceiveRemoteNotification(application, Value(Ref<Dictionary>(*notification)));
}

void ZyApp::applicationDidReceiveLocalNotification(ui::Application&, const Value& notification) {
    {
        std::lock_guard guard(m_mutex);
        // Kept whatever its type; lastLocalNotification returns it.
        m_lastLocalNotification = notification;
    }
    RefPtr<Object> object;
    // The posted object is the notification itself when it is an object or a dictionary; any other
    // value posts a null object.
    if (notification.isObject())
        object = notification.object();
    else if (notification.isDictionary())
        object = RefPtr<Object>(&notification.dictionary());
    NotificationCenter::defaultCenter().post("ZyLocalNotification", object);
}

void ZyApp::generateNotification(const Value& notification) {
    if (!notification.isDictionary()) {
        log("[WARN] Ignoring a push notification that is not a dictionary: %@", notification.typeName());
        return;
    }
    // Only the copy changes. Example: {"aps": {"alert": "Hi", "badge": 1}, "badge": 3} becomes a
    // copy with "alert": "Hi" at the top that keeps "badge": 3, and a warning is logged for
    // "badge".
    Ref<Dictionary> copy = notification.dictionary().copy();
    Value aps = copy->get("aps");
    if (aps.isDictionary()) {
        for (const auto& [key, value] : aps.dictionary()) {
            if (copy->contains(key)) {
                log("[WARN] Conflicting keys in push APS dictionary and notification dictionary `%@`, not "
                    "copying to "
                    "toplevel from APS",
                    key);
            } else {
                copy->set(key, value);
            }
        }
    } else if (!aps.isNil()) {
        log("[WARN] Ignoring the push APS entry, which is not a dictionary: %@", aps.typeName());
    }
    // Logged for every dictionary notification, with or without aps.
    log("[WARN] Accessing APS keys from toplevel of notification is deprecated");
    std::lock_guard guard(m_mutex);
    m_remoteNotification = copy.ptr();
}

// Uncaught exceptions

void ZyApp::installUncaughtExceptionHandler() {
    // Replaces the process-wide terminate handler with onTerminate.
    std::set_terminate(onTerminate);
}

void ZyApp::logUncaughtException() {
    // exchange makes the check and the set one atomic step; a second entry, such as a failure
    // while logging, ends the process with _exit(1), skipping exit handlers.
    if (g_handlingUncaughtException.exchange(true)) _exit(1);
    void* addresses[128];
    // Up to 128 frames are captured; if backtrace_symbols returns null, only the header line is
    // logged.
    int count = backtrace(addresses, 128);
    char** symbols = backtrace_symbols(addresses, count);
    std::string text = "[ERROR] The application has crashed with an unhandled exception. Stack trace:\n\n";
    for (int i = 0; symbols && i < count && symbols[i]; ++i) {
        text += symbols[i];
        text += '\n';
    }
    text += '\n';
    // backtrace_symbols returns one malloc'd block, so it is released with std::free; a null
    // result makes this a no-op.
    std::free(symbols);
    logMessage(text);
    // Cleared after logging, so a later call logs again.
    g_handlingUncaughtException.store(false);
}

} // namespace zy
