/*
 * Keeps the process-wide application state: the lifecycle state, visible windows and the key
 * window, the first responder, openable URL schemes, and remote-notification registration. Each
 * lifecycle change passes through Inactive and tells the delegate first, then posts a
 * notification; a call made from the wrong state returns with no effect. Windows report themselves
 * through windowVisibilityChanged. windows(), windowAt and the key-window fallback all rank
 * windows by level, with later entries winning ties. Orientation changes rotate the key window's
 * root view inside an Animator block, and reset puts every field back to its launch-time default.
 */
#include "platform/ui/Application.h"

#include "platform/foundation/DeviceProfile.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/URL.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Device.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Screen.h"
#include "platform/ui/StatusBar.h"
#include "platform/ui/UpdateCycle.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cctype>
#include <chrono>

namespace zy::ui {

namespace {

// Built once; the constructor and reset both copy it.
const std::vector<std::string>& defaultSchemes() {
    static const std::vector<std::string> schemes{"http", "https", "mailto", "tel", "sms"};
    return schemes;
}

// Schemes compare without case.
std::string lowered(std::string_view scheme) {
    std::string out(scheme);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

} // namespace

Application& Application::shared() {
    // Never deleted, so the reference stays valid for the life of the process.
    static Application* application = new Application;
    return *application;
}

Application::Application() : m_schemes(defaultSchemes()) {}

Application::~Application() = default;

// Held weakly, so a window or responder that is gone reads as null.
RefPtr<Window> Application::keyWindow() const {
    return m_keyWindow.lock();
}

RefPtr<Responder> Application::firstResponder() const {
    return m_firstResponder.lock();
}

void Application::post(const char* name) {
    NotificationCenter::defaultCenter().post(name);
}

void Application::launch(const Value& launchOptions) {
    ZY_ASSERT_MAIN_THREAD();
    // Only launches from NotRunning; a repeated launch does nothing.
    if (m_state != ApplicationState::NotRunning) return;
    m_state = ApplicationState::Inactive;
    m_terminating = false;
    Value options = launchOptions;
    // A remote notification that arrived before launch goes into a copy of the options under its
    // key. Options that are not a dictionary are replaced by one holding only that notification.
    if (!m_launchNotification.isNil()) {
        Ref<Dictionary> merged = options.isDictionary() ? options.dictionary().copy() : Dictionary::create();
        merged->set(LaunchOptionsRemoteNotificationKey, m_launchNotification);
        options = Value(merged);
        m_launchNotification = Value();
    }
    // The delegate sees the Inactive state while it finishes launching.
    if (m_delegate) m_delegate->applicationDidFinishLaunching(*this, options);
    post(DidFinishLaunchingNotification);
    m_state = ApplicationState::Active;
    if (m_delegate) m_delegate->applicationDidBecomeActive(*this);
    post(DidBecomeActiveNotification);
    // The device reports its orientation once it runs, as a real one does shortly after
    // launch; whoever asked for orientation notifications hears it then.
    RunLoop::main().post([] { Device::current().announceOrientation(); });
}

void Application::suspend() {
    ZY_ASSERT_MAIN_THREAD();
    // Only from Active. Touches are cancelled before the delegate hears of the resign.
    if (m_state != ApplicationState::Active) return;
    m_state = ApplicationState::Inactive;
    m_touchRouter.cancelAll();
    if (m_delegate) m_delegate->applicationWillResignActive(*this);
    post(WillResignActiveNotification);
    m_state = ApplicationState::Background;
    if (m_delegate) m_delegate->applicationDidEnterBackground(*this);
    post(DidEnterBackgroundNotification);
}

void Application::resume() {
    ZY_ASSERT_MAIN_THREAD();
    // Only from Background.
    if (m_state != ApplicationState::Background) return;
    m_state = ApplicationState::Inactive;
    if (m_delegate) m_delegate->applicationWillEnterForeground(*this);
    post(WillEnterForegroundNotification);
    m_state = ApplicationState::Active;
    if (m_delegate) m_delegate->applicationDidBecomeActive(*this);
    post(DidBecomeActiveNotification);
}

void Application::receiveMemoryWarning() {
    ZY_ASSERT_MAIN_THREAD();
    if (m_delegate) m_delegate->applicationDidReceiveMemoryWarning(*this);
    post(DidReceiveMemoryWarningNotification);
}

void Application::terminate() {
    ZY_ASSERT_MAIN_THREAD();
    // The delegate may turn the run loop while it terminates, which can bring another
    // request here; the first one finishes the job.
    if (m_state != ApplicationState::NotRunning && !m_terminating) {
        m_terminating = true;
        if (m_delegate) m_delegate->applicationWillTerminate(*this);
        post(WillTerminateNotification);
        m_state = ApplicationState::NotRunning;
        m_terminating = false;
    }
    RunLoop::main().stop();
}

void Application::registerForRemoteNotificationTypes(int types) {
    ZY_ASSERT_MAIN_THREAD();
    m_remoteNotificationTypes = types;
    // The token is taken now, so a later change to m_deviceToken does not alter the reply. The
    // reply is posted, and it is dropped if the application has stopped by then.
    RefPtr<Data> token = m_deviceToken;
    RunLoop::main().post([this, token] {
        if (!m_delegate || m_state == ApplicationState::NotRunning) return;
        if (token) {
            m_delegate->applicationDidRegisterForRemoteNotifications(*this, *token);
        } else {
            m_delegate->applicationDidFailToRegisterForRemoteNotifications(
                *this, Value(Exception{"NSCocoaErrorDomain", "no valid push service for this application"}));
        }
    });
}

void Application::unregisterForRemoteNotifications() {
    // Only clears the stored types; the delegate hears nothing.
    m_remoteNotificationTypes = 0;
}

void Application::receiveRemoteNotification(const Value& userInfo) {
    ZY_ASSERT_MAIN_THREAD();
    // Kept until launch merges it into the launch options; a later one before launch replaces it.
    if (m_state == ApplicationState::NotRunning) {
        m_launchNotification = userInfo;
        return;
    }
    if (m_delegate) m_delegate->applicationDidReceiveRemoteNotification(*this, userInfo);
}

void Application::receiveLocalNotification(const Value& notification) {
    ZY_ASSERT_MAIN_THREAD();
    // Local notifications received before launch are dropped.
    if (m_state != ApplicationState::NotRunning && m_delegate)
        m_delegate->applicationDidReceiveLocalNotification(*this, notification);
}

std::vector<Ref<Window>> Application::windows() const {
    std::vector<Ref<Window>> sorted = m_windows;
    // stable_sort keeps registration order within a level, so the last window of the highest level
    // ends up last.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Ref<Window>& a, const Ref<Window>& b) {
        return a->windowLevel() < b->windowLevel();
    });
    return sorted;
}

void Application::setKeyWindow(Window& window) {
    ZY_ASSERT_MAIN_THREAD();
    m_keyWindow = WeakPtr<Window>(&window);
}

void Application::windowVisibilityChanged(Window& window, bool visible) {
    ZY_ASSERT_MAIN_THREAD();
    auto it = std::find_if(m_windows.begin(), m_windows.end(),
                           [&](const Ref<Window>& w) { return w.ptr() == &window; });
    if (visible) {
        // Repeated visible reports add nothing.
        if (it == m_windows.end()) m_windows.push_back(Ref<Window>(window));
    } else if (it != m_windows.end()) {
        m_windows.erase(it);
        // When the key window hides, the key passes to the last window in level order, if any
        // remain.
        if (keyWindow().get() == &window) {
            m_keyWindow.reset();
            std::vector<Ref<Window>> remaining = windows();
            if (!remaining.empty()) m_keyWindow = WeakPtr<Window>(remaining.back().ptr());
        }
    }
}

RefPtr<Window> Application::windowAt(Point screenPoint) const {
    // The highest level wins, and within a level the later window: windows() order, read
    // backwards, without sorting a copy on every touch.
    Window* found = nullptr;
    for (const Ref<Window>& ref : m_windows) {
        Window& window = ref.get();
        if (window.isHidden() || !window.isUserInteractionEnabled()) continue;
        // The strict compare lets a later window of the same level replace an earlier hit.
        if (found && window.windowLevel() < found->windowLevel()) continue;
        if (window.bounds().contains(window.convertFromScreen(screenPoint))) found = &window;
    }
    return RefPtr<Window>(found);
}

bool Application::setFirstResponder(Responder* responder) {
    ZY_ASSERT_MAIN_THREAD();
    RefPtr<Responder> current = firstResponder();
    // The same responder, including null for null, counts as success with no calls made.
    if (current.get() == responder) return true;
    if (current) {
        // If the current responder refuses to resign, nothing changes and the call fails.
        if (!current->canResignFirstResponder()) return false;
        // Cleared before the new one is stored. The keyboard hears of the change before the old
        // responder's didResign, so by then the old responder is no longer first.
        m_firstResponder.reset();
    }
    m_firstResponder = WeakPtr<Responder>(responder);
    Keyboard::shared().firstResponderChanged(responder);
    if (current) current->didResignFirstResponder();
    return true;
}

void Application::shake() {
    ZY_ASSERT_MAIN_THREAD();
    RefPtr<Responder> responder = firstResponder();
    if (!responder) return;
    // Seconds since the run loop clock's epoch, used as the event timestamp.
    double now = std::chrono::duration<double>(RunLoop::main().clock().now().time_since_epoch()).count();
    responder->motionBegan(*DeviceEvent::create(EventType::Motion, EventSubtypeMotionShake, now));
    responder->motionEnded(*DeviceEvent::create(EventType::Motion, EventSubtypeMotionShake, now));
}

bool Application::sendRemoteControlEvent(int subtype) {
    ZY_ASSERT_MAIN_THREAD();
    RefPtr<Responder> responder = firstResponder();
    // Needs remote control turned on and a first responder to deliver to.
    if (!m_remoteControl || !responder) return false;
    double now = std::chrono::duration<double>(RunLoop::main().clock().now().time_since_epoch()).count();
    responder->remoteControlReceivedWithEvent(*DeviceEvent::create(EventType::RemoteControl, subtype, now));
    return true;
}

bool Application::insertText(const std::string& text) {
    RefPtr<Responder> responder = firstResponder();
    return responder && responder->insertText(text);
}

bool Application::deleteBackward() {
    RefPtr<Responder> responder = firstResponder();
    return responder && responder->deleteBackward();
}

bool Application::canOpenURL(const std::string& url) const {
    std::string scheme = lowered(URL::schemeOf(url));
    return !scheme.empty() && std::find(m_schemes.begin(), m_schemes.end(), scheme) != m_schemes.end();
}

bool Application::openURL(const std::string& url) {
    ZY_ASSERT_MAIN_THREAD();
    bool opened = canOpenURL(url);
    // Every attempt is recorded along with its result.
    m_openedURLs.push_back({url, opened});
    // An installed "file" scheme still counts as opened, but the launcher is not called for it.
    if (opened && m_urlLauncher && lowered(URL::schemeOf(url)) != "file") m_urlLauncher(url);
    return opened;
}

void Application::setInstalledURLSchemes(std::vector<std::string> schemes) {
    // Stored lowered so canOpenURL's lowered lookup matches.
    for (auto& scheme : schemes)
        scheme = lowered(scheme);
    m_schemes = std::move(schemes);
}

bool Application::isNetworkActivityIndicatorVisible() const {
    return StatusBar::shared().isNetworkActivityIndicatorVisible();
}

void Application::setNetworkActivityIndicatorVisible(bool visible) {
    ZY_ASSERT_MAIN_THREAD();
    StatusBar::shared().setNetworkActivityIndicatorVisible(visible);
}

void Application::deviceOrientationChanged(int orientation) {
    ZY_ASSERT_MAIN_THREAD();
    // Values outside the enum's range are ignored.
    if (orientation < OrientationPortrait || orientation > OrientationLandscapeLeft) return;
    RefPtr<Window> window = keyWindow();
    RefPtr<ViewController> controller = window ? window->rootViewController() : nullptr;
    StatusBar& bar = StatusBar::shared();
    // Needs the key window's root controller; a change to the orientation already shown does
    // nothing.
    if (!controller || orientation == bar.orientation()) return;
    if (!controller->shouldAutorotateToInterfaceOrientation(orientation)) return;
    int old = bar.orientation();
    double duration = StatusBar::kRotationDuration;
    controller->willRotateToInterfaceOrientation(orientation, duration);
    bar.setOrientation(orientation, true);
    Ref<View> view = controller->view();
    Rect frame = Screen::main().applicationFrame();
    // Sideways orientations swap the bounds' width and height. Example: a 320 by 460 frame gives
    // bounds of 460 by 320.
    bool sideways = orientation == OrientationLandscapeLeft || orientation == OrientationLandscapeRight;
    Animator& animator = Animator::shared();
    animator.begin("rotation");
    animator.setDuration(duration);
    // The controller and old orientation are captured, so didRotate runs from the block's stop
    // call when the rotation ends.
    animator.setDidStop([controller, old](bool) { controller->didRotateFromInterfaceOrientation(old); });
    view->setTransform(AffineTransform::rotation(rotationForOrientation(orientation)));
    view->setBounds(
        Rect(0, 0, sideways ? frame.height() : frame.width(), sideways ? frame.width() : frame.height()));
    // Centres the view on the middle of the application frame, taken into window coordinates.
    view->setCenter(window->convertFromScreen({frame.midX(), frame.midY()}));
    // Called inside the open block, so any changes the controller makes here animate along with
    // the rotation.
    controller->willAnimateRotationToInterfaceOrientation(orientation, duration);
    animator.commit();
}

void Application::reset() {
    m_touchRouter.reset();
    std::vector<Ref<Window>> windows = m_windows;
    m_windows.clear();
    m_keyWindow.reset();
    m_firstResponder.reset();
    m_openedURLs.clear();
    m_schemes = defaultSchemes();
    m_state = ApplicationState::NotRunning;
    m_badge = 0;
    m_shakeToEdit = true;
    m_remoteControl = false;
    m_terminating = false;
    m_remoteNotificationTypes = 0;
    m_deviceToken = nullptr;
    m_launchNotification = Value();
    // The delegate is cleared, so later lifecycle calls reach no one until it is set again.
    m_delegate = nullptr;
    StatusBar::shared().reset();
    Keyboard::shared().reset();
    // Clears the layout handler so no pending layout reaches the earlier setup.
    UpdateCycle::shared().setPendingLayoutHandler(nullptr);
}

} // namespace zy::ui
