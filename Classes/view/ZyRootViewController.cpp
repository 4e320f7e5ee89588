#include "Classes/view/ZyRootViewController.h"

#include "Classes/view/ZyViewController.h"
#include "Classes/view/ZyViewProxy.h"
#include "platform/base/Log.h"
#include "platform/ui/Device.h"
#include "platform/ui/Screen.h"
#include "platform/ui/StatusBar.h"

#include <algorithm>

namespace zy {

namespace {

std::mutex g_hookMutex;
// Made on first use: ZyApp installs the hook from a static initialiser of its own, which may
// run before this file's.
ZyRootViewController::AppControllerHook& hookSlot() {
    static ZyRootViewController::AppControllerHook hook;
    return hook;
}

} // namespace

Ref<ZyRootView> ZyRootView::create(const Rect& frame) {
    return adoptRef(new ZyRootView(frame));
}

RefPtr<ZyRootViewController> ZyRootViewController::appController() {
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
    setOrientationModes(Value());
}

ZyRootViewController::~ZyRootViewController() {
    if (m_orientationObserver) NotificationCenter::defaultCenter().removeObserver(m_orientationObserver);
    for (const Ref<ZyViewProxy>& window : m_windowProxies)
        if (auto* orientation = dynamic_cast<ZyOrientationController*>(window.ptr()))
            orientation->setParentOrientationController(nullptr);
}

void ZyRootViewController::loadView() {
    ui::Device& device = ui::Device::current();
    device.beginGeneratingOrientationNotifications();
    WeakPtr<ViewController> weak(this);
    m_orientationObserver = NotificationCenter::defaultCenter().addObserver(
        ui::Device::OrientationDidChangeNotification, [weak](const Notification&) {
            if (RefPtr<ViewController> self = weak.lock())
                static_cast<ZyRootViewController&>(*self).didOrientNotify();
        });
    Ref<ZyRootView> view = ZyRootView::create(ui::Screen::main().applicationFrame());
    view->setBackgroundColor(Color::create(0, 0, 0, 1));
    setView(view);
    resizeView();
}

Rect ZyRootViewController::resizeView() {
    Ref<ui::View> root = view();
    root->setFrame(ui::Screen::main().applicationFrame());
    return root->bounds();
}

void ZyRootViewController::repositionSubviews() {
    for (const Ref<ZyViewProxy>& window : windowProxies())
        window->reposition();
}

void ZyRootViewController::didOrientNotify() {
    int orientation = ui::Device::current().orientation();
    if (m_lastOrientation != 0) return; // later turns: the platform asks shouldAutorotate
    m_lastOrientation = orientation;
    if (m_firstOrientation) m_firstOrientation();
}

// Window list

void ZyRootViewController::openWindow(ZyViewProxy& window, const Value&) {
    if (!m_windowProxies.empty() && m_windowProxies.back().ptr() == &window) return;
    Ref<ZyViewProxy> keep(window);
    std::erase_if(m_windowProxies, [&](const Ref<ZyViewProxy>& w) { return w.ptr() == &window; });
    if (auto* orientation = dynamic_cast<ZyOrientationController*>(&window))
        orientation->setParentOrientationController(this);
    m_windowProxies.push_back(keep);
    window.parentWillShow();
    childOrientationControllerChangedFlags(nullptr);
}

void ZyRootViewController::closeWindow(ZyViewProxy& window, const Value&) {
    auto found = std::find_if(m_windowProxies.begin(), m_windowProxies.end(),
                              [&](const Ref<ZyViewProxy>& w) { return w.ptr() == &window; });
    if (found == m_windowProxies.end()) return;
    bool wasTop = found + 1 == m_windowProxies.end();
    Ref<ZyViewProxy> keep(window);
    if (auto* orientation = dynamic_cast<ZyOrientationController*>(&window))
        orientation->setParentOrientationController(nullptr);
    window.parentWillHide();
    m_windowProxies.erase(found);
    if (wasTop) childOrientationControllerChangedFlags(nullptr);
}

// Focus stack

void ZyRootViewController::windowFocused(ui::ViewController*) {}

void ZyRootViewController::windowClosed(ui::ViewController*) {}

RefPtr<ui::ViewController> ZyRootViewController::focusedViewController() const {
    return m_windowViewControllers.empty() ? nullptr
                                           : RefPtr<ui::ViewController>(m_windowViewControllers.back());
}

// Appear stack

void ZyRootViewController::willShowViewController(ui::ViewController&, bool) {}
void ZyRootViewController::didShowViewController(ui::ViewController&, bool) {}
void ZyRootViewController::willHideViewController(ui::ViewController&, bool) {}
void ZyRootViewController::didHideViewController(ui::ViewController&, bool) {}

void ZyRootViewController::viewWillAppear(bool) {}
void ZyRootViewController::viewDidAppear(bool) {}
void ZyRootViewController::viewWillDisappear(bool) {}
void ZyRootViewController::viewDidDisappear(bool) {}

// Orientation

int ZyRootViewController::orientationFlags() const {
    return getDefaultOrientations();
}

int ZyRootViewController::getDefaultOrientations() const {
    return 1 << 1;
}

void ZyRootViewController::setOrientationModes(const Value&) {
    m_allowedOrientations = getDefaultOrientations();
}

void ZyRootViewController::childOrientationControllerChangedFlags(ZyOrientationController*) {
    m_allowedOrientations = orientationFlags();
}

int ZyRootViewController::mostRecentlyAllowedOrientation() const {
    return ui::StatusBar::shared().orientation();
}

bool ZyRootViewController::shouldAutorotateToInterfaceOrientation(int orientation) {
    return ui::ViewController::shouldAutorotateToInterfaceOrientation(orientation);
}

void ZyRootViewController::willAnimateRotationToInterfaceOrientation(int orientation, double duration) {
    ui::ViewController::willAnimateRotationToInterfaceOrientation(orientation, duration);
}

void ZyRootViewController::manuallyRotateToOrientation(int orientation) {
    manuallyRotateToOrientation(orientation, ui::StatusBar::kRotationDuration);
}

void ZyRootViewController::manuallyRotateToOrientation(int, double) {}

// Background

void ZyRootViewController::setBackgroundColor(RefPtr<Color> color) {
    std::lock_guard guard(m_backgroundMutex);
    m_backgroundColor = std::move(color);
}

void ZyRootViewController::setBackgroundImage(RefPtr<Image> image) {
    std::lock_guard guard(m_backgroundMutex);
    m_backgroundImage = std::move(image);
}

RefPtr<Color> ZyRootViewController::backgroundColor() const {
    std::lock_guard guard(m_backgroundMutex);
    return m_backgroundColor;
}

RefPtr<Image> ZyRootViewController::backgroundImage() const {
    std::lock_guard guard(m_backgroundMutex);
    return m_backgroundImage;
}

void ZyRootViewController::updateBackground() {}

// Keyboard

void ZyRootViewController::keyboardWillShow(const Notification&) {}
void ZyRootViewController::keyboardWillHide(const Notification&) {}
void ZyRootViewController::keyboardDidShow(const Notification&) {}
void ZyRootViewController::keyboardDidHide(const Notification&) {}
void ZyRootViewController::didKeyboardFocusOnProxy(ZyViewProxy&) {}
void ZyRootViewController::didKeyboardBlurOnProxy(ZyViewProxy&) {}

} // namespace zy
