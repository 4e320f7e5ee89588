#pragma once

#include "Classes/view/ZyAnimation.h"
#include "Classes/view/ZyOrientationController.h"
#include "Classes/view/ZyRootController.h"
#include "Classes/view/ZyViewController.h"
#include "Classes/view/ZyViewProxy.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace zy {

class ZyRootViewController;
class ZyWindowProxy;
namespace ui {
class ImageView;
class View;
class ViewController;
class Window;
} // namespace ui

// A view proxy that holds windows (a tab of a tab group). No tab container is
// built; the window keeps the hooks so that one can hold windows.
class ZyTab {
public:
    virtual ~ZyTab() = default;
    virtual Value tabGroup() = 0;
    virtual RefPtr<ui::ViewController> controller() = 0;
    virtual void open(const Value& args) = 0;
    virtual void close(const Value& args) = 0;
    virtual void windowClosing(ZyWindowProxy& window, bool animated) = 0;
};

// The base of every top-level window: its open and close lifecycle (attached to
// the root view, presented modally or full screen, with transitions against the
// splash image or the other windows), the "open", "close", "focus" and "blur"
// events, the focus hooks the root controller or a tab calls, and the window's
// allowed orientations.
//
// Threads: open, close and everything that touches views or controllers run on
// the main thread (called elsewhere they send themselves there without
// waiting). Scripts read `opened` from their thread by asking the main thread;
// the other flags are atomic.
//
// Every opening gets a generation. The timers and animation ends that an open
// or close sets going carry it and do nothing once the window has been opened
// again since.
class ZyWindowProxy : public ZyViewProxy,
                      public ZyOrientationController,
                      public ZyUIViewController,
                      public ZyRootWindowHooks,
                      public ZyAnimationDelegate {
    ZY_OBJECT(ZyWindowProxy, ZyViewProxy)
public:
    ZyWindowProxy();

    // What windows need of the application object (a higher layer, which installs
    // these).
    struct Application {
        std::function<RefPtr<ui::Window>()> window;
        std::function<bool()> isSplashVisible;
        std::function<RefPtr<ui::ImageView>()> splash;
        std::function<void()> hideSplash;
        std::function<void()> attachSplash;
        std::function<void(ui::ViewController&, bool)> showModalController;
        std::function<void(ui::ViewController&, bool)> hideModalController;
    };
    static void installApplication(Application application);

    // Seconds: the deferred modal close and temporary-controller removal, and the
    // latest a closing animation may take before the window is closed anyway.
    static constexpr double kModalCloseDelay = 0.3;
    static constexpr double kAnimatedCloseDelay = 0.8;

    // Script-facing.
    void open(const Value& args);
    void close(const Value& args);
    // Asked of the main thread; elsewhere the caller waits for the answer.
    bool opened() const;
    bool focused() const { return m_focused.load(); }
    bool closing() const { return m_closing.load(); }
    Value tab() const;
    Value tabGroup() const;
    // Stores the modes (with notification) and turns an array of orientations
    // into the bit set; anything else gives 0. A change is told to the parent on
    // the main thread.
    void setOrientationModes(const Value& modes);

    // Overridable (ZyUIWindowProxy overrides some).
    virtual bool _handleOpen(const Value& args);
    virtual bool _handleClose(const Value& args);
    virtual bool handleFocusEvents() { return true; }
    virtual void setupWindowDecorations() {}
    virtual void _tabAttached() {}
    virtual void _tabDetached() {}
    virtual void _tabBeforeFocus() {}
    virtual void _tabBeforeBlur() {}
    virtual void _tabFocus();
    virtual void _tabBlur();

    void _associateTab(RefPtr<ZyViewController> controller, RefPtr<ui::ViewController> navController,
                       RefPtr<ZyViewProxy> tab);
    // Shown inside a navigation controller that another party supplied.
    void prepareForNavView(Ref<ui::ViewController> navController);
    void windowReady();
    void attachViewToTopLevelWindow();
    void windowClosed();
    void fireFocus(bool focused);
    void replaceController();
    bool isRootViewAttached() const;
    bool argOrWindowProperty(const std::string& key, const Value& args);
    bool isFullscreen(const Value& args) { return argOrWindowProperty("fullscreen", args); }
    bool isModal(const Value& args) { return argOrWindowProperty("modal", args); }
    static RefPtr<ui::Window> _window();
    void removeTempController();
    bool _isChildOfTab() const;

    // Flags, for the root controller and tests.
    bool isOpening() const { return m_opening; }
    bool isAttached() const { return m_attached; }
    bool isModalWindow() const { return m_modalFlag; }
    bool isFullscreenWindow() const { return m_fullscreenFlag; }
    bool isNavWindow() const { return m_navWindow; }
    uint64_t generation() const { return m_generation; }
    bool hasController() const { return static_cast<bool>(m_controller); }
    RefPtr<ui::ViewController> tempController() const { return m_tempController; }

    // ZyViewProxy.
    RefPtr<ZyUIView> newView() override;
    void windowWillClose() override;
    void windowDidOpen() override;
    void destroy() override;
    // An open window may have no holder but the context, which keeps it until it is destroyed.
    bool keptByContext() const override { return true; }
    void configure() override;

    // ZyOrientationController.
    void childOrientationControllerChangedFlags(ZyOrientationController* child) override;
    int orientationFlags() const override { return m_orientationFlags.load(); }
    ZyOrientationController* parentOrientationController() const override {
        return m_parentOrientationController;
    }
    void setParentOrientationController(ZyOrientationController* parent) override {
        m_parentOrientationController = parent;
    }

    // ZyUIViewController.
    RefPtr<ui::ViewController> childViewController() override { return nullptr; }
    void viewDidAppear(bool animated) override;
    void willAnimateRotationToInterfaceOrientation(int orientation, double duration) override;

    // ZyRootWindowHooks.
    void tabFocus() override { _tabFocus(); }
    void tabBlur() override { _tabBlur(); }
    bool isChildOfTab() const override { return _isChildOfTab(); }
    RefPtr<ui::ViewController> navController() const override { return m_navController; }
    Ref<ZyViewController> controller() override;

    // ZyAnimationDelegate: the window's open and close animations.
    Object& animationDelegateObject() override { return *this; }
    void animationWillStart(ZyAnimation& animation) override;
    bool animationShouldTransition(ZyAnimation& animation) override;
    void animationDidComplete(ZyAnimation& animation) override;

protected:
    ~ZyWindowProxy() override;

    // Main thread: the open itself, for the script's call or for the second pass of an open
    // that waited for the window's script.
    void openNow(const Value& args);

private:
    // One run of an open or close animation, and the opening it belongs to.
    struct AnimationRun {
        RefPtr<ZyAnimation> animation;
        uint64_t generation = 0;
        bool opening = false;
    };
    enum class RunPhase { None, Opening, Closing };

    void openModal(const Value& args, bool rootWasAttached);
    void runPendingClose();
    void close(const Value& args, uint64_t generation);
    void windowClosed(uint64_t generation);
    void startAnimation(ZyAnimation& animation, bool opening);
    RunPhase phaseOf(const ZyAnimation& animation) const;
    void takeOtherWindowsOffRoot();
    void putOtherWindowsBehind();
    void releaseMainThreadState();
    void restoreFullscreen();
    void releaseControllers();
    static bool animatedOption(const Value& args);

    std::atomic<bool> m_opened{false};
    std::atomic<bool> m_focused{false};
    bool m_fullscreenFlag = false;
    bool m_modalFlag = false;
    bool m_restoreFullscreen = false;
    bool m_navWindow = false;
    mutable std::mutex m_tabMutex;
    RefPtr<ZyViewProxy> m_tab; // written on the main thread, read by scripts
    RefPtr<ZyViewController> m_controller;
    RefPtr<ui::ViewController> m_navController;
    bool m_opening = false;
    bool m_attached = false;
    std::atomic<bool> m_closing{false};
    bool m_splashTransitionAnimation = false;
    int32_t m_transitionAnimation = 0;
    std::vector<Ref<ui::View>> m_reattachWindows;
    RefPtr<ui::View> m_closeView;
    RefPtr<ui::ViewController> m_tempController;
    ZyOrientationController* m_parentOrientationController = nullptr;
    std::atomic<int32_t> m_orientationFlags{0};

    uint64_t m_generation = 0;
    std::vector<AnimationRun> m_runs;
    // A close asked for while the opening had not shown the window yet (its script still
    // booting): carried out once that opening has fired "open", and then the open asked for
    // after it, if any.
    struct PendingClose {
        uint64_t generation = 0;
        Value args;
        std::optional<Value> reopen;
    };
    std::optional<PendingClose> m_pendingClose;
    // A close that has begun (it fired "close", or waits for its modal to go) and not ended: a
    // further close is the same one, and an open is carried out once it has ended, unless a
    // close asked for after it drops it again.
    bool m_closeUnderWay = false;
    std::optional<Value> m_reopen;
};

} // namespace zy
