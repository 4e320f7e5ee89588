/*
 * The root view controller keeps four lists: open window proxies, a focus stack of window
 * controllers, an appear stack that receives forwarded appearance callbacks, and per-orientation
 * request times. Allowed orientations come from the topmost window that sets any, or else from the
 * bundle's defaults, and a rotation turns the root view by a transform. Keyboard notifications and
 * focus changes only record frames and accessory views, then call scheduleKeyboardUpdate, which
 * folds them into a single main-run-loop call of handleNewKeyboardStatus that lays out and
 * animates the accessory views. Observers and posted blocks hold weak pointers, so they do nothing
 * once the controller is gone.
 */
#include "Classes/view/ZyRootViewController.h"

#include "Classes/runtime/ZyUtils.h"
#include "Classes/view/ZyUIView.h"
#include "Classes/view/ZyViewController.h"
#include "Classes/view/ZyViewProxy.h"
#include "platform/base/Log.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Device.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/StatusBar.h"

#include <algorithm>
#include <chrono>

namespace zy {

namespace {

// Guards the hook held by hookSlot; appController copies the hook under this lock and calls it
// only after releasing it.
std::mutex g_hookMutex;
// Made on first use: ZyApp installs the hook from a static initialiser of its own, which may
// run before this file's.
ZyRootViewController::AppControllerHook& hookSlot() {
    static ZyRootViewController::AppControllerHook hook;
    return hook;
}

constexpr const char* kOrientationsKey = "UISupportedInterfaceOrientations";
// On a phone the default is portrait alone.
constexpr int kPhoneDefaultOrientations = 1 << OrientationPortrait;
// Every interface orientation: bits 1 to 4.
constexpr int kPadDefaultOrientations = 0x1E;

// Interface orientations are the contiguous range from OrientationPortrait to
// OrientationLandscapeLeft; device-only values such as face up fall outside it.
bool isInterfaceOrientation(int orientation) {
    return orientation >= OrientationPortrait && orientation <= OrientationLandscapeLeft;
}

// The range test runs first, so the shift is never made with a negative or oversized count; any
// out-of-range orientation is refused whatever the flags.
bool allows(int flags, int orientation) {
    return isInterfaceOrientation(orientation) && (flags & (1 << orientation));
}

// A navigation controller stands for the controller it shows.
ui::ViewController* standIn(ui::ViewController* controller) {
    // Focus-stack entries therefore compare by the controller actually shown, not by its
    // navigation wrapper.
    if (auto* navigation = dynamic_cast<ui::NavigationController*>(controller))
        return &navigation->topViewController();
    return controller;
}

ZyRootWindowHooks* windowOf(ui::ViewController* controller) {
    // Null unless the controller is one of ours and its proxy answers ZyRootWindowHooks.
    auto* own = dynamic_cast<ZyViewController*>(controller);
    return own ? dynamic_cast<ZyRootWindowHooks*>(&own->proxy()) : nullptr;
}

std::string identity(const Object& object) {
    // The hex address tells apart two proxies whose descriptions are equal in the warnings below.
    return format("%@<%X>", object.description(),
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&object)));
}

std::string describe(const ui::View* view) {
    return view ? view->description() : std::string("(null)");
}

Rect rectIn(const Value& info, const char* key) {
    // A non-dictionary info or a missing key gives rectValue an empty Value.
    return ZyUtils::rectValue(info.isDictionary() ? info.dictionary().get(key) : Value());
}

// Enclosing scroll views of a view, outermost first.
std::vector<ZyUIScrollView*> enclosingScrollViews(ui::View& view) {
    std::vector<ZyUIScrollView*> found;
    // The walk runs innermost first; reversing puts the outermost scroll view at front(), which
    // the callers treat specially.
    for (RefPtr<ui::View> v = view.superview(); v; v = v->superview())
        if (auto* scroll = dynamic_cast<ZyUIScrollView*>(v.get())) found.push_back(scroll);
    std::reverse(found.begin(), found.end());
    return found;
}

} // namespace

Ref<ZyRootView> ZyRootView::create(const Rect& frame) {
    return adoptRef(new ZyRootView(frame));
}

void ZyRootView::motionEnded(ui::DeviceEvent& event) {
    // A shake is posted as ZyGestureShake and stops here; every other motion goes on to the base
    // view.
    if (event.type() == ui::EventType::Motion && event.subtype() == ui::EventSubtypeMotionShake) {
        NotificationCenter::defaultCenter().post("ZyGestureShake", RefPtr<Object>(&event));
        return;
    }
    ui::View::motionEnded(event);
}

RefPtr<ZyRootViewController> ZyRootViewController::appController() {
    // The copy lets the hook run without the mutex held, so it may itself call
    // installAppControllerHook without deadlocking.
    AppControllerHook hook;
    {
        std::lock_guard guard(g_hookMutex);
        hook = hookSlot();
    }
    return hook ? hook() : nullptr;
}

void ZyRootViewController::installAppControllerHook(AppControllerHook hook) {
    std::lock_guard guard(g_hookMutex);
    hookSlot() = std::move(hook);
}

Ref<ZyRootViewController> ZyRootViewController::create() {
    return adoptRef(new ZyRootViewController);
}

ZyRootViewController::ZyRootViewController() {
    WeakPtr<ViewController> weak(this);
    // Each observer keeps a weak pointer and a member-function pointer; the tokens are kept so the
    // destructor can remove them.
    auto observe = [&](const char* name, void (ZyRootViewController::*handler)(const Notification&)) {
        m_keyboardObservers.push_back(
            NotificationCenter::defaultCenter().addObserver(name, [weak, handler](const Notification& n) {
                if (RefPtr<ViewController> self = weak.lock())
                    (static_cast<ZyRootViewController&>(*self).*handler)(n);
            }));
    };
    observe(ui::Keyboard::DidHideNotification, &ZyRootViewController::keyboardDidHide);
    observe(ui::Keyboard::DidShowNotification, &ZyRootViewController::keyboardDidShow);
    observe(ui::Keyboard::WillHideNotification, &ZyRootViewController::keyboardWillHide);
    observe(ui::Keyboard::WillShowNotification, &ZyRootViewController::keyboardWillShow);
    // A non-array Value yields no flags, so this fills m_allowedOrientations with the bundle
    // defaults.
    setOrientationModes(Value());
}

ZyRootViewController::~ZyRootViewController() {
    NotificationCenter& center = NotificationCenter::defaultCenter();
    if (m_orientationObserver) center.removeObserver(m_orientationObserver);
    for (NotificationCenter::Token token : m_keyboardObservers)
        center.removeObserver(token);
    // Windows still listed are detached so none keeps pointing at this controller as its
    // orientation parent.
    for (const Ref<ZyViewProxy>& window : m_windowProxies)
        if (auto* orientation = dynamic_cast<ZyOrientationController*>(window.ptr()))
            orientation->setParentOrientationController(nullptr);
}

void ZyRootViewController::loadView() {
    ui::Device& device = ui::Device::current();
    // The first orientation notification after this drives the initial rotation in
    // didOrientNotify.
    device.beginGeneratingOrientationNotifications();
    WeakPtr<ViewController> weak(this);
    m_orientationObserver = NotificationCenter::defaultCenter().addObserver(
        ui::Device::OrientationDidChangeNotification, [weak](const Notification&) {
            if (RefPtr<ViewController> self = weak.lock())
                static_cast<ZyRootViewController&>(*self).didOrientNotify();
        });
    Ref<ZyRootView> view = ZyRootView::create(ui::Screen::main().applicationFrame());
    setView(view);
    // The background is applied here because setters called before the view existed left
    // updateBackground returning early.
    updateBackground();
    resizeView();
    // Windows opened before the view loaded are attached only now.
    for (const Ref<ZyViewProxy>& window : windowProxies()) {
        view->addSubview(Ref<ui::View>(window->view()));
        window->reposition();
    }
}

void ZyRootViewController::remoteControlReceivedWithEvent(ui::DeviceEvent& event) {
    // The event is wrapped under the "event" key and posted with this controller as the sender.
    Ref<Dictionary> info = Dictionary::create({{"event", Value(RefPtr<Object>(&event))}});
    NotificationCenter::defaultCenter().post("ZyRemoteControl", RefPtr<Object>(this), Value(info));
}

// Layout and background

Rect ZyRootViewController::resizeView() {
    Ref<ui::View> root = view();
    // Callers lay out against the returned bounds.
    root->setFrame(ui::Screen::main().applicationFrame());
    return root->bounds();
}

void ZyRootViewController::repositionSubviews() {
    for (const Ref<ZyViewProxy>& window : windowProxies())
        window->reposition();
    // While the keyboard is hidden and no update is pending, its resting frame is parked just
    // below the root view at its last height: bounds (0,0,320,460) with a 216-high end frame give
    // (0,460,320,216).
    if (m_keyboardVisible || m_updatingAccessoryView) return;
    Rect bounds = view()->bounds();
    m_endFrame = Rect(bounds.x(), bounds.y() + bounds.height(), bounds.width(), m_endFrame.height());
    scheduleKeyboardUpdate();
}

void ZyRootViewController::setBackgroundColor(RefPtr<Color> color) {
    {
        std::lock_guard guard(m_backgroundMutex);
        // A repeated or equal colour posts nothing; the lock is released before posting.
        if (color.get() == m_backgroundColor.get()) return;
        if (color && m_backgroundColor && color->isEqual(*m_backgroundColor)) return;
        m_backgroundColor = std::move(color);
    }
    // The posted block holds a strong reference, and updateBackground rereads the values, so the
    // latest setter wins even when several posts are queued.
    RunLoop::main().post([self = Ref<ZyRootViewController>(*this)] { self->updateBackground(); });
}

void ZyRootViewController::setBackgroundImage(RefPtr<Image> image) {
    {
        std::lock_guard guard(m_backgroundMutex);
        if (image.get() == m_backgroundImage.get()) return;
        if (image && m_backgroundImage && image->isEqual(*m_backgroundImage)) return;
        m_backgroundImage = std::move(image);
    }
    RunLoop::main().post([self = Ref<ZyRootViewController>(*this)] { self->updateBackground(); });
}

RefPtr<Color> ZyRootViewController::backgroundColor() const {
    std::lock_guard guard(m_backgroundMutex);
    return m_backgroundColor;
}

RefPtr<Image> ZyRootViewController::backgroundImage() const {
    std::lock_guard guard(m_backgroundMutex);
    return m_backgroundImage;
}

// Nothing happens before the view loads; loadView calls this once it has. A null colour shows
// black, the root's superview gets the same colour, and a null image clears the layer contents.
void ZyRootViewController::updateBackground() {
    if (!isViewLoaded()) return;
    RefPtr<Color> color = backgroundColor();
    RefPtr<Image> image = backgroundImage();
    if (!color) color = Color::blackColor();
    Ref<ui::View> root = view();
    root->setBackgroundColor(color);
    if (RefPtr<ui::View> window = root->superview()) window->setBackgroundColor(color);
    root->layer().setContents(image);
}

// Window list

void ZyRootViewController::openWindow(ZyViewProxy& window, const Value&) {
    // Reopening the top window does nothing; reopening any other one moves it to the top.
    if (!m_windowProxies.empty() && m_windowProxies.back().ptr() == &window) return;
    // Holds the window alive while it is erased from the list and pushed back.
    Ref<ZyViewProxy> keep(window);
    std::erase_if(m_windowProxies, [&](const Ref<ZyViewProxy>& w) { return w.ptr() == &window; });
    if (auto* orientation = dynamic_cast<ZyOrientationController*>(&window))
        orientation->setParentOrientationController(this);
    m_windowProxies.push_back(keep);
    window.parentWillShow();
    // The new top window may set different allowed orientations.
    childOrientationControllerChangedFlags(nullptr);
}

void ZyRootViewController::closeWindow(ZyViewProxy& window, const Value&) {
    auto found = std::find_if(m_windowProxies.begin(), m_windowProxies.end(),
                              [&](const Ref<ZyViewProxy>& w) { return w.ptr() == &window; });
    // Unknown windows are ignored.
    if (found == m_windowProxies.end()) return;
    bool wasTop = found + 1 == m_windowProxies.end();
    Ref<ZyViewProxy> keep(window);
    if (auto* orientation = dynamic_cast<ZyOrientationController*>(&window))
        orientation->setParentOrientationController(nullptr);
    window.parentWillHide();
    m_windowProxies.erase(found);
    // Allowed orientations are recomputed only when the top window closes.
    if (wasTop) childOrientationControllerChangedFlags(nullptr);
}

// Focus stack

void ZyRootViewController::windowFocused(ui::ViewController* given) {
    ui::ViewController* controller = standIn(given);
    // The previous top is read before erasing, so a controller refocused while already on top is
    // not told to blur.
    RefPtr<ui::ViewController> previous = focusedViewController();
    RefPtr<ui::ViewController> keep(controller);
    std::erase_if(m_windowViewControllers,
                  [&](const Ref<ui::ViewController>& c) { return c.ptr() == controller; });
    if (!controller) return;
    if (auto* own = dynamic_cast<ZyViewController*>(controller)) {
        auto* window = dynamic_cast<ZyRootWindowHooks*>(&own->proxy());
        // Tab children and proxies that have a parent stay out of the stack, having been removed
        // from it above.
        if ((window && window->isChildOfTab()) || own->proxy().parent()) return;
    }
    m_windowViewControllers.push_back(Ref<ui::ViewController>(*controller));
    if (previous && previous.get() != controller)
        if (ZyRootWindowHooks* window = windowOf(previous.get())) window->tabBlur();
}

void ZyRootViewController::windowClosed(ui::ViewController* given) {
    ui::ViewController* controller = standIn(given);
    if (!controller) return;
    // Only closing the top controller hands the focus on: the one beneath then gets tabFocus.
    RefPtr<ui::ViewController> top = focusedViewController();
    RefPtr<ui::ViewController> keep(controller);
    std::erase_if(m_windowViewControllers,
                  [&](const Ref<ui::ViewController>& c) { return c.ptr() == controller; });
    if (top.get() != controller) return;
    if (RefPtr<ui::ViewController> now = focusedViewController())
        if (ZyRootWindowHooks* window = windowOf(now.get())) window->tabFocus();
}

RefPtr<ui::ViewController> ZyRootViewController::focusedViewController() const {
    return m_windowViewControllers.empty() ? nullptr
                                           : RefPtr<ui::ViewController>(m_windowViewControllers.back());
}

// Appear stack

void ZyRootViewController::willShowViewController(ui::ViewController& controller, bool animated) {
    // Stack changes happen only while the root is visible; a controller already in the stack is
    // ignored. The current top is told it will disappear before the newcomer is told it will
    // appear.
    if (!m_isCurrentlyVisible) return;
    for (const Ref<ui::ViewController>& c : m_viewControllerStack)
        if (c.ptr() == &controller) return;
    if (!m_viewControllerStack.empty()) m_viewControllerStack.back()->viewWillDisappear(animated);
    controller.viewWillAppear(animated);
}

void ZyRootViewController::didShowViewController(ui::ViewController& controller, bool animated) {
    if (!m_isCurrentlyVisible) return;
    for (const Ref<ui::ViewController>& c : m_viewControllerStack)
        if (c.ptr() == &controller) return;
    if (!m_viewControllerStack.empty()) m_viewControllerStack.back()->viewDidDisappear(animated);
    // The newcomer is pushed only at the did stage, so between will and did the old top is still
    // the top.
    m_viewControllerStack.push_back(Ref<ui::ViewController>(controller));
    controller.viewDidAppear(animated);
}

void ZyRootViewController::willHideViewController(ui::ViewController& controller, bool animated) {
    // Only the top controller can be hidden; the one beneath it is told it will appear again.
    if (!m_isCurrentlyVisible || m_viewControllerStack.empty() ||
        m_viewControllerStack.back().ptr() != &controller)
        return;
    controller.viewWillDisappear(animated);
    if (m_viewControllerStack.size() >= 2)
        m_viewControllerStack[m_viewControllerStack.size() - 2]->viewWillAppear(animated);
}

void ZyRootViewController::didHideViewController(ui::ViewController& controller, bool animated) {
    if (!m_isCurrentlyVisible || m_viewControllerStack.empty() ||
        m_viewControllerStack.back().ptr() != &controller)
        return;
    // Keeps the controller alive through the pop, which may drop the stack's last reference.
    Ref<ui::ViewController> keep(controller);
    controller.viewDidDisappear(animated);
    m_viewControllerStack.pop_back();
    if (!m_viewControllerStack.empty()) m_viewControllerStack.back()->viewDidAppear(animated);
}

void ZyRootViewController::viewWillAppear(bool animated) {
    // This flag gates every appear-stack change; the root's own appearance callbacks are forwarded
    // to the top of the stack.
    m_isCurrentlyVisible = true;
    if (!m_viewControllerStack.empty()) m_viewControllerStack.back()->viewWillAppear(animated);
}

void ZyRootViewController::viewWillDisappear(bool animated) {
    if (!m_viewControllerStack.empty()) m_viewControllerStack.back()->viewWillDisappear(animated);
}

void ZyRootViewController::viewDidAppear(bool animated) {
    view()->becomeFirstResponder();
    ui::ViewController::viewDidAppear(animated);
    if (!m_viewControllerStack.empty()) m_viewControllerStack.back()->viewDidAppear(animated);
}

void ZyRootViewController::viewDidDisappear(bool animated) {
    m_isCurrentlyVisible = false;
    view()->resignFirstResponder();
    ui::ViewController::viewDidDisappear(animated);
    if (!m_viewControllerStack.empty()) m_viewControllerStack.back()->viewDidDisappear(animated);
}

// Allowed orientations

int ZyRootViewController::orientationFlags() const {
    // The topmost window that is a ZyOrientationController with nonzero flags decides; with none,
    // the bundle defaults apply.
    for (auto it = m_windowProxies.rbegin(); it != m_windowProxies.rend(); ++it)
        if (auto* window = dynamic_cast<const ZyOrientationController*>(it->ptr()))
            if (int flags = window->orientationFlags()) return flags;
    return getDefaultOrientations();
}

int ZyRootViewController::getDefaultOrientations() const {
    bool pad = ZyUtils::isIPad();
    int defaults = pad ? kPadDefaultOrientations : kPhoneDefaultOrientations;
    std::string key = kOrientationsKey;
    // A pad reads the key with the "~ipad" suffix.
    if (pad) key += "~ipad";
    Value entries = Bundle::main().objectForInfoDictionaryKey(key);
    // A missing or empty list gives the built-in defaults; a list holding only unknown entries
    // yields 0.
    if (!entries.isArray() || entries.array().size() == 0) return defaults;
    int flags = 0;
    for (const Value& entry : entries.array()) {
        int orientation = ZyUtils::orientationValue(entry, -1);
        if (isInterfaceOrientation(orientation)) flags |= 1 << orientation;
    }
    return flags;
}

// The argument is ignored, since flags are recomputed from the whole window list. When the current
// orientation is no longer allowed, the view turns to the most recently requested allowed one.
void ZyRootViewController::childOrientationControllerChangedFlags(ZyOrientationController*) {
    int flags = orientationFlags();
    if (flags == m_allowedOrientations) return;
    m_allowedOrientations = flags;
    // Before the first report the view has not turned at all; that report turns it.
    if (m_lastOrientation == 0) return;
    if (!allows(flags, m_lastOrientation)) manuallyRotateToOrientation(mostRecentlyAllowedOrientation());
}

void ZyRootViewController::setOrientationModes(const Value& modes) {
    m_allowedOrientations = 0;
    if (modes.isArray()) {
        for (const Value& entry : modes.array()) {
            // -1 is the fallback for unreadable entries, which are skipped silently; only readable
            // numbers outside the range raise the warning.
            int orientation = ZyUtils::orientationValue(entry, -1);
            if (isInterfaceOrientation(orientation))
                m_allowedOrientations |= 1 << orientation;
            else if (orientation != -1)
                log("[WARN] An invalid orientation was requested. Ignoring.");
        }
    }
    if (m_allowedOrientations == 0) m_allowedOrientations = getDefaultOrientations();
}

int ZyRootViewController::mostRecentlyAllowedOrientation() const {
    // Threshold 0 lets an allowed status-bar orientation be replaced only by one actually
    // requested, since request times are above 0. Threshold -1 lets any allowed orientation win,
    // even one never requested. For example, with Portrait and LandscapeLeft allowed, the bar in
    // an unallowed orientation, and LandscapeLeft requested at time 5, the answer is
    // LandscapeLeft.
    int answer = ui::StatusBar::shared().orientation();
    double threshold = allows(m_allowedOrientations, answer) ? 0.0 : -1.0;
    for (int n = OrientationPortrait; n <= OrientationLandscapeLeft; ++n) {
        // Strict comparison: on equal times the lower-numbered orientation stays.
        if (allows(m_allowedOrientations, n) && m_orientationRequestTimes[n] > threshold) {
            answer = n;
            threshold = m_orientationRequestTimes[n];
        }
    }
    return answer;
}

void ZyRootViewController::recordRequest(int orientation) {
    // Indexes outside the times array are dropped.
    if (orientation < 0 || orientation >= static_cast<int>(m_orientationRequestTimes.size())) return;
    double now = std::chrono::duration<double>(RunLoop::main().clock().now().time_since_epoch()).count();
    // 0 means never asked, so a clock still at its start counts as just after it.
    m_orientationRequestTimes[orientation] = now > 0 ? now : std::nextafter(0.0, 1.0);
}

bool ZyRootViewController::shouldAutorotateToInterfaceOrientation(int orientation) {
    // Every asked orientation is timed, allowed or not; mostRecentlyAllowedOrientation filters by
    // the allowed flags later.
    recordRequest(orientation);
    return allows(m_allowedOrientations, orientation);
}

// Rotation

void ZyRootViewController::didOrientNotify() {
    int orientation = ui::Device::current().orientation();
    // The first report turns the view at once (duration 0) and then runs the m_firstOrientation
    // callback.
    if (m_lastOrientation == 0) {
        int bar = ui::StatusBar::shared().orientation();
        m_windowOrientation = bar;
        // Face up, face down or unknown say nothing about the interface: keep the bar's.
        if (!isInterfaceOrientation(orientation)) orientation = bar;
        // Nor does the interface turn to what the application does not allow: the first allowed
        // orientation stands in until the device turns to one.
        if (!allows(m_allowedOrientations, orientation)) {
            // With nothing allowed, orientation is left as it was.
            for (int n = OrientationPortrait; n <= OrientationLandscapeLeft; ++n) {
                if (!allows(m_allowedOrientations, n)) continue;
                orientation = n;
                break;
            }
        }
        manuallyRotateToOrientation(orientation, 0);
        if (m_firstOrientation) m_firstOrientation();
        return;
    }
    // Short-circuiting means the request is timed only when the first two tests pass.
    if (orientation == m_windowOrientation && orientation != m_lastOrientation &&
        shouldAutorotateToInterfaceOrientation(orientation))
        willAnimateRotationToInterfaceOrientation(orientation, ui::StatusBar::kRotationDuration);
}

void ZyRootViewController::willAnimateRotationToInterfaceOrientation(int orientation, double duration) {
    // Recorded before rotating, so later device reports compare against it.
    m_windowOrientation = orientation;
    manuallyRotateToOrientation(orientation, duration);
    ui::ViewController::willAnimateRotationToInterfaceOrientation(orientation, duration);
}

void ZyRootViewController::manuallyRotateToOrientation(int orientation) {
    manuallyRotateToOrientation(orientation, ui::StatusBar::kRotationDuration);
}

void ZyRootViewController::manuallyRotateToOrientation(int orientation, double duration) {
    // Non-interface orientations are ignored.
    if (!isInterfaceOrientation(orientation)) return;
    ui::StatusBar& bar = ui::StatusBar::shared();
    // The status bar is synced even when the view already faces that way, because the early return
    // comes afterwards.
    if (bar.orientation() != orientation) {
        // The keyboard turns with the bar: the focused view gives it up and takes it again.
        RefPtr<ZyViewProxy> focused = m_keyboardFocusedProxy;
        auto* focusable = dynamic_cast<ZyKeyboardFocusableView*>(focused.get());
        if (focusable) focusable->blur(Value());
        // The bar animates only for a positive duration.
        bar.setOrientation(orientation, duration > 0);
        if (focusable) focusable->focus(Value());
    }
    if (orientation == m_lastOrientation) return;
    // One transform is computed for all windows and for the root view.
    AffineTransform transform = AffineTransform::rotation(rotationForOrientation(orientation));
    for (const Ref<ZyViewProxy>& window : windowProxies()) {
        auto* hooks = dynamic_cast<ZyRootWindowHooks*>(window.ptr());
        if (!hooks) continue;
        RefPtr<ui::ViewController> target = hooks->navController();
        // A window's own controller stands in when no navigation controller shows it; rotation
        // goes to one or the other.
        if (!target) target = RefPtr<ui::ViewController>(hooks->controller().ptr());
        target->willAnimateRotationToInterfaceOrientation(orientation, duration);
    }
    // Within an animation block these steps animate together; the frame and subviews follow the
    // new transform.
    auto turn = [&] {
        view()->setTransform(transform);
        m_lastOrientation = orientation;
        resizeView();
        repositionSubviews();
    };
    if (duration > 0) {
        ui::Animator& animator = ui::Animator::shared();
        animator.begin("orientation");
        animator.setDuration(duration);
        turn();
        animator.commit();
    } else {
        turn();
    }
}

// Keyboard and accessory views

void ZyRootViewController::scheduleKeyboardUpdate() {
    // The flag folds every request made before the posted block runs into one
    // handleNewKeyboardStatus call, which clears it first.
    if (m_updatingAccessoryView) return;
    m_updatingAccessoryView = true;
    WeakPtr<ViewController> weak(this);
    RunLoop::main().post([weak] {
        if (RefPtr<ViewController> self = weak.lock())
            static_cast<ZyRootViewController&>(*self).handleNewKeyboardStatus();
    });
}

void ZyRootViewController::keyboardWillMove(const Notification& notification, bool show) {
    const Value& info = notification.userInfo;
    // Missing values become 0; show and hide keep separate timing, which animateAccessory picks by
    // direction.
    int curve = 0;
    float duration = 0;
    if (info.isDictionary()) {
        curve = ZyUtils::intValue(info.dictionary().get(ui::Keyboard::AnimationCurveUserInfoKey), 0);
        duration = ZyUtils::floatValue(info.dictionary().get(ui::Keyboard::AnimationDurationUserInfoKey), 0);
    }
    (show ? m_enterCurve : m_leaveCurve) = curve;
    (show ? m_enterDuration : m_leaveDuration) = duration;
    // Frames are taken before visibility changes, and the pending update uses both.
    extractKeyboardInfo(info);
    m_keyboardVisible = show;
    scheduleKeyboardUpdate();
}

void ZyRootViewController::keyboardWillShow(const Notification& notification) {
    keyboardWillMove(notification, true);
}

void ZyRootViewController::keyboardWillHide(const Notification& notification) {
    keyboardWillMove(notification, false);
}

void ZyRootViewController::keyboardDidShow(const Notification&) {
    // Once the keyboard settles, the next movement starts from where it now rests.
    m_startFrame = m_endFrame;
}

void ZyRootViewController::keyboardDidHide(const Notification&) {
    m_startFrame = m_endFrame;
}

void ZyRootViewController::extractKeyboardInfo(const Value& info) {
    if (!info.isDictionary()) return;
    const Dictionary& d = info.dictionary();
    Ref<ui::View> root = view();
    // Explicit frames are used only when this test passes and the key is present; otherwise the
    // rectangle is rebuilt from centre and bounds.
    bool frames = ZyUtils::isiPhoneOS3_2OrGreater();
    Size size = rectIn(info, ui::Keyboard::BoundsUserInfoKey).size;
    // Without frames, the rectangle is the keyboard's own size around its centre. The size is
    // upright for the interface, so the centre is brought into root-view coordinates first.
    auto rectFor = [&](const char* frameKey, const char* centreKey) {
        // A null view means the frame is converted from window coordinates.
        if (frames && d.contains(frameKey)) return root->convertRectFromView(rectIn(info, frameKey), nullptr);
        Point centre = root->convertPointFromView(ZyUtils::pointValue(d.get(centreKey)), nullptr);
        // For example, centre (160,372) and size 320x216 give the rectangle (0,264,320,216).
        return Rect(centre.x - size.width / 2, centre.y - size.height / 2, size.width, size.height);
    };
    m_startFrame = rectFor(ui::Keyboard::FrameBeginUserInfoKey, ui::Keyboard::CenterBeginUserInfoKey);
    m_endFrame = rectFor(ui::Keyboard::FrameEndUserInfoKey, ui::Keyboard::CenterEndUserInfoKey);
}

RefPtr<ui::View> ZyRootViewController::keyboardAccessoryViewForProxy(ZyViewProxy& proxy,
                                                                     RefPtr<ui::View>* outView) {
    // Non-focusable proxies have no accessory; for a proxy whose view is not yet made, the
    // focusable's accessory is returned and outView stays null.
    auto* focusable = dynamic_cast<ZyKeyboardFocusableView*>(&proxy);
    RefPtr<ui::View> none;
    if (outView) *outView = nullptr;
    if (!focusable) return none;
    if (!proxy.viewInitialized()) return focusable->keyboardAccessoryView();
    RefPtr<ui::View> own(&proxy.view());
    for (RefPtr<ui::View> v = own; v; v = v->superview()) {
        // A proxy that sits inside a current accessory view has that accessory stand for it, and
        // no outView is given, so no scroll view is adjusted for it.
        if (v == m_enteringAccessoryView || v == m_accessoryView || v == m_leavingAccessoryView) return v;
    }
    if (outView) *outView = own;
    return focusable->keyboardAccessoryView();
}

void ZyRootViewController::didKeyboardFocusOnProxy(ZyViewProxy& proxy) {
    // Only focusable proxies count; refocusing the current one only warns, and a different current
    // one is blurred first.
    if (!dynamic_cast<ZyKeyboardFocusableView*>(&proxy)) return;
    if (m_keyboardFocusedProxy.get() == &proxy) {
        log("[WARN] Focused for %@, despite it already being the focus.", identity(proxy));
        return;
    }
    if (RefPtr<ZyViewProxy> other = m_keyboardFocusedProxy) {
        log("[WARN] Focused for %@, despite %@ already being the focus.", identity(proxy), identity(*other));
        didKeyboardBlurOnProxy(*other);
    }
    m_keyboardFocusedProxy = RefPtr<ZyViewProxy>(&proxy);
    RefPtr<ui::View> accessory = keyboardAccessoryViewForProxy(proxy, nullptr);
    // An accessory already entering or shown is left alone. Otherwise the new one replaces any
    // queued entrant, and it stops being the leaving view so animationDidStop will not remove it.
    // A null accessory clears the queue.
    if (accessory != m_enteringAccessoryView && accessory != m_accessoryView) {
        if (m_enteringAccessoryView) {
            log("[WARN] Moving in view %@, despite %@ already in line to move in.", describe(accessory.get()),
                describe(m_enteringAccessoryView.get()));
            m_enteringAccessoryView = nullptr;
        }
        if (accessory && accessory == m_leavingAccessoryView) m_leavingAccessoryView = nullptr;
        m_enteringAccessoryView = accessory;
    }
    scheduleKeyboardUpdate();
}

void ZyRootViewController::didKeyboardBlurOnProxy(ZyViewProxy& proxy) {
    // Blur from any proxy other than the current focus is ignored.
    if (m_keyboardFocusedProxy.get() != &proxy) {
        log("[WARN] Blurred for %@, despite %@ being the focus.", identity(proxy),
            m_keyboardFocusedProxy ? identity(*m_keyboardFocusedProxy) : std::string("(null)"));
        return;
    }
    // Keeps the proxy alive after the focus reference is dropped.
    Ref<ZyViewProxy> keep(proxy);
    m_keyboardFocusedProxy = nullptr;
    RefPtr<ui::View> outView;
    RefPtr<ui::View> accessory = keyboardAccessoryViewForProxy(proxy, &outView);
    // The focus is already cleared when this mismatch stops the rest.
    if (accessory != m_accessoryView) {
        log("[WARN] Trying to blur out %@, but %@ is the one with focus.", describe(accessory.get()),
            describe(m_accessoryView.get()));
        return;
    }
    if (outView) {
        std::vector<ZyUIScrollView*> scrolls = enclosingScrollViews(*outView);
        // The outermost scroll view is told of the keyboard's top edge from the recorded end
        // frame.
        if (!scrolls.empty()) scrolls.front()->keyboardDidShowAtHeight(m_endFrame.y());
    }
    // No accessory, or one already leaving, needs no exit.
    if (!accessory || accessory == m_leavingAccessoryView) return;
    if (m_leavingAccessoryView) {
        log("[WARN] Trying to blur out %@, but %@ is already leaving focus.", describe(accessory.get()),
            describe(m_leavingAccessoryView.get()));
        // Its exit animation is cut short; it goes now, not never.
        m_leavingAccessoryView->removeFromSuperview();
    }
    // Queued to slide out by the next update; no view is shown meanwhile.
    m_leavingAccessoryView = accessory;
    m_accessoryView = nullptr;
    scheduleKeyboardUpdate();
}

void ZyRootViewController::placeView(ui::View& view, const Rect& rect, bool aboveTop) {
    Rect frame = view.frame();
    // The size is kept and only the origin moves. aboveTop puts the view's bottom edge on the
    // rectangle's top: height 44 against y 264 gives y 220.
    view.setFrame(Rect(rect.x(), rect.y() - (aboveTop ? frame.height() : 0), frame.width(), frame.height()));
}

void ZyRootViewController::animateAccessory(const char* name, ui::View& view, bool entering, const Rect& rect,
                                            bool aboveTop) {
    ui::Animator& animator = ui::Animator::shared();
    animator.begin(name);
    animator.setDuration(entering ? m_enterDuration : m_leaveDuration);
    // The stored curve is clamped to 0..3 before it is cast to an animation curve.
    animator.setCurve(
        static_cast<ui::AnimationCurve>(std::clamp(entering ? m_enterCurve : m_leaveCurve, 0, 3)));
    WeakPtr<ViewController> weak(this);
    RefPtr<ui::View> context(&view);
    // The block keeps the view alive but not the controller.
    animator.setDidStop([weak, context](bool finished) {
        if (RefPtr<ViewController> self = weak.lock())
            static_cast<ZyRootViewController&>(*self).animationDidStop(finished, context.get());
    });
    placeView(view, rect, aboveTop);
    animator.commit();
}

void ZyRootViewController::handleNewKeyboardStatus() {
    // Cleared first, so changes made during this pass schedule another one.
    m_updatingAccessoryView = false;
    RefPtr<ZyViewProxy> proxy = m_keyboardFocusedProxy;
    RefPtr<ui::View> outView;
    RefPtr<ui::View> accessory = proxy ? keyboardAccessoryViewForProxy(*proxy, &outView) : nullptr;
    auto* focusable = dynamic_cast<ZyKeyboardFocusableView*>(proxy.get());
    double accessoryHeight = focusable ? focusable->keyboardAccessoryHeight() : 0;
    // The accessory spans the keyboard's width at the focusable's chosen height.
    if (accessory) accessory->setBounds(Rect(0, 0, m_endFrame.width(), accessoryHeight));

    if (outView) {
        // With an accessory, the usable top rises by its height: an end frame at y 264 and an
        // accessory 44 high give 220.
        double keyboardTop = m_endFrame.y() - (accessory ? accessoryHeight : 0);
        std::vector<ZyUIScrollView*> scrolls = enclosingScrollViews(*outView);
        if (!scrolls.empty()) scrolls.front()->keyboardDidShowAtHeight(keyboardTop);
        for (ZyUIScrollView* scroll : scrolls)
            scroll->scrollToShowView(*outView, keyboardTop);
    }
    // The shown accessory moves only when the target changed, and uses enter timing while the
    // keyboard is visible, leave timing otherwise.
    if (m_accessoryView && m_targetedFrame != m_endFrame) {
        m_targetedFrame = m_endFrame;
        animateAccessory("update", *m_accessoryView, m_keyboardVisible, m_endFrame, true);
    }
    if (RefPtr<ui::View> entering = m_enteringAccessoryView) {
        Ref<ui::View> root = view();
        // A newcomer not yet in the root view starts with its top at the keyboard's start frame,
        // then animates to sit above the end frame.
        if (entering->superview().get() != root.ptr()) {
            placeView(*entering, m_startFrame, false);
            root->addSubview(Ref<ui::View>(*entering));
        }
        // Recording the target stops the next pass from re-animating the same move.
        m_targetedFrame = m_endFrame;
        animateAccessory("enter", *entering, true, m_endFrame, true);
        m_accessoryView = entering;
        m_enteringAccessoryView = nullptr;
    }
    // The leaving view is placed with its top on the keyboard's end top and is removed when the
    // animation stops.
    if (RefPtr<ui::View> leaving = m_leavingAccessoryView)
        animateAccessory("exit", *leaving, false, m_endFrame, false);
}

void ZyRootViewController::animationDidStop(bool, ui::View* context) {
    // Finished or cut short, a view still leaving goes; one focused again is no longer leaving.
    if (!context || context != m_leavingAccessoryView.get()) return;
    // Moved out first, so the member is null before removal.
    RefPtr<ui::View> leaving = std::move(m_leavingAccessoryView);
    leaving->removeFromSuperview();
}

} // namespace zy
