#pragma once

#include "Classes/view/ZyKeyboardFocusableView.h"
#include "Classes/view/ZyOrientationController.h"
#include "Classes/view/ZyRootController.h"
#include "Classes/view/ZyViewProxy.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/render/Color.h"
#include "platform/render/Image.h"
#include "platform/ui/ViewController.h"

#include <array>
#include <functional>
#include <mutex>
#include <vector>

namespace zy {

// The root view: it takes first responder so that shakes and remote-control events reach the
// application.
class ZyRootView : public ui::View {
public:
    static Ref<ZyRootView> create(const Rect& frame);
    bool canBecomeFirstResponder() const override { return true; }
    // A shake posts "ZyGestureShake" with the event as its object.
    void motionEnded(ui::DeviceEvent& event) override;

protected:
    explicit ZyRootView(const Rect& frame) : ui::View(frame) {}
};

// The controller of the root view, under which every window shows: the list of open windows,
// the focus stack, the appear stack, the allowed orientations and the rotation, the background
// of the UI module, and the keyboard's accessory views. ZyApp makes one at launch; the view
// layer reaches it through appController(). Main thread only, but for the background setters.
class ZyRootViewController : public ui::ViewController,
                             public ZyRootController,
                             public ZyOrientationController {
public:
    static Ref<ZyRootViewController> create();
    ~ZyRootViewController() override;

    // The application's root controller: what the hook gives (ZyApp installs one that answers
    // its controller; tests install their own). Null without a hook. Any thread.
    static RefPtr<ZyRootViewController> appController();
    using AppControllerHook = std::function<RefPtr<ZyRootViewController>()>;
    static void installAppControllerHook(AppControllerHook hook);

    // Runs at the device's first orientation report, after the first turn (the application
    // shows its window and the splash image then); set by whoever makes the controller.
    void setFirstOrientationHandler(std::function<void()> handler) {
        m_firstOrientation = std::move(handler);
    }

    // ZyRootController.
    void manuallyRotateToOrientation(int orientation) override;
    void windowFocused(ui::ViewController* controller) override;
    void windowClosed(ui::ViewController* controller) override;
    Rect resizeView() override;
    void repositionSubviews() override;
    void setBackgroundColor(RefPtr<Color> color) override;
    void setBackgroundImage(RefPtr<Image> image) override;
    void willHideViewController(ui::ViewController& controller, bool animated) override;
    void didHideViewController(ui::ViewController& controller, bool animated) override;
    void willShowViewController(ui::ViewController& controller, bool animated) override;
    void didShowViewController(ui::ViewController& controller, bool animated) override;
    void didKeyboardFocusOnProxy(ZyViewProxy& proxy) override;
    void didKeyboardBlurOnProxy(ZyViewProxy& proxy) override;

    // ZyOrientationController: the root has no parent.
    void childOrientationControllerChangedFlags(ZyOrientationController* child) override;
    int orientationFlags() const override;
    ZyOrientationController* parentOrientationController() const override { return nullptr; }
    void setParentOrientationController(ZyOrientationController*) override {}

    // The window list (window proxies that answer ZyOrientationController and
    // ZyRootWindowHooks). The object is ignored.
    void openWindow(ZyViewProxy& window, const Value& object = {});
    void closeWindow(ZyViewProxy& window, const Value& object = {});
    // Bottom to top.
    std::vector<Ref<ZyViewProxy>> windowProxies() const { return m_windowProxies; }
    // The top of the focus stack; null when empty.
    RefPtr<ui::ViewController> focusedViewController() const;

    // Orientation.
    // Reads the modes (an array of orientation names or numbers; anything else is none) into
    // the allowed orientations; none valid gives the defaults.
    void setOrientationModes(const Value& modes);
    // The bundle's "UISupportedInterfaceOrientations" ("~ipad" on an iPad), else portrait
    // (every orientation on an iPad).
    int getDefaultOrientations() const;
    int allowedOrientations() const { return m_allowedOrientations; }
    int mostRecentlyAllowedOrientation() const;
    void manuallyRotateToOrientation(int orientation, double duration);
    bool shouldAutorotateToInterfaceOrientation(int orientation) override;
    void willAnimateRotationToInterfaceOrientation(int orientation, double duration) override;
    // The orientation the root view was last turned to; 0 until the first report.
    int lastOrientation() const { return m_lastOrientation; }
    int windowOrientation() const { return m_windowOrientation; }

    // Background (any thread).
    RefPtr<Color> backgroundColor() const;
    RefPtr<Image> backgroundImage() const;

    // Keyboard.
    void keyboardWillShow(const Notification& notification);
    void keyboardWillHide(const Notification& notification);
    void keyboardDidShow(const Notification& notification);
    void keyboardDidHide(const Notification& notification);
    bool isKeyboardVisible() const { return m_keyboardVisible; }
    RefPtr<ZyViewProxy> keyboardFocusedProxy() const { return m_keyboardFocusedProxy; }
    RefPtr<ui::View> accessoryView() const { return m_accessoryView; }
    RefPtr<ui::View> enteringAccessoryView() const { return m_enteringAccessoryView; }
    RefPtr<ui::View> leavingAccessoryView() const { return m_leavingAccessoryView; }
    // In root-view coordinates.
    Rect keyboardStartFrame() const { return m_startFrame; }
    Rect keyboardEndFrame() const { return m_endFrame; }

    // The focused proxy's accessory view, and in *outView the proxy's view (null when the
    // proxy sits inside an accessory view, whose view is then the answer, or has no view yet).
    RefPtr<ui::View> keyboardAccessoryViewForProxy(ZyViewProxy& proxy, RefPtr<ui::View>* outView);
    void handleNewKeyboardStatus();
    // Keeps the view's size; its origin goes to the rectangle's, lifted by its height when asked.
    static void placeView(ui::View& view, const Rect& rect, bool aboveTop);
    // The begin and end rectangles of a keyboard notification's information, in root-view
    // coordinates, into the start and end frames.
    void extractKeyboardInfo(const Value& userInfo);
    void animationDidStop(bool finished, ui::View* context);

    // Platform callbacks.
    // Posts "ZyRemoteControl" with {"event": event}.
    void remoteControlReceivedWithEvent(ui::DeviceEvent& event) override;
    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;

protected:
    ZyRootViewController();

private:
    void didOrientNotify();
    void updateBackground();
    void scheduleKeyboardUpdate();
    void keyboardWillMove(const Notification& notification, bool show);
    void animateAccessory(const char* name, ui::View& view, bool entering, const Rect& rect, bool aboveTop);
    void recordRequest(int orientation);

    std::function<void()> m_firstOrientation;
    NotificationCenter::Token m_orientationObserver = 0;
    std::vector<NotificationCenter::Token> m_keyboardObservers;

    std::vector<Ref<ui::ViewController>> m_windowViewControllers;
    mutable std::mutex m_backgroundMutex; // the background: the UI module sets it from scripts
    RefPtr<Color> m_backgroundColor;
    RefPtr<Image> m_backgroundImage;
    int m_allowedOrientations = 0;
    std::array<double, 7> m_orientationRequestTimes{};
    int m_lastOrientation = 0;
    int m_windowOrientation = 0;
    std::vector<Ref<ui::ViewController>> m_viewControllerStack;
    bool m_isCurrentlyVisible = false;
    std::vector<Ref<ZyViewProxy>> m_windowProxies;
    bool m_updatingAccessoryView = false;
    RefPtr<ui::View> m_enteringAccessoryView;
    RefPtr<ui::View> m_accessoryView;
    RefPtr<ui::View> m_leavingAccessoryView;
    RefPtr<ZyViewProxy> m_keyboardFocusedProxy;
    Rect m_startFrame;
    Rect m_targetedFrame;
    Rect m_endFrame;
    bool m_keyboardVisible = false;
    int m_enterCurve = 1;
    float m_enterDuration = 0.3f;
    int m_leaveCurve = 1;
    float m_leaveDuration = 0.3f;
};

} // namespace zy
