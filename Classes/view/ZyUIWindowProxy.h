#pragma once

#include "Classes/runtime/QuorlBridge.h"
#include "Classes/view/ZyWindowProxy.h"
#include "platform/foundation/URL.h"
#include "platform/ui/ImageView.h"

#include <functional>
#include <mutex>
#include <vector>

namespace zy {

class ZyUIWindowProxy;
namespace ui {
class NavigationController;
} // namespace ui

// Connects a window with the script context it boots: the opener asks once whether the
// script has run; when it has not, the context's boot callback finishes the open. Exactly
// one of the two sees the other's flag, because both decide under the one lock.
class ZyUIWindowProxyLatch final : public Object {
    ZY_OBJECT(ZyUIWindowProxyLatch, Object)
public:
    static Ref<ZyUIWindowProxyLatch> create(Ref<ZyUIWindowProxy> window, Value args);

    // True when the script has already run; otherwise the opener stops waiting for good.
    bool waitForBoot();
    // The script thread: the script has run. When the opener stopped waiting, the window's
    // open is finished on the main thread.
    void booted(Object& context);

private:
    ZyUIWindowProxyLatch(Ref<ZyUIWindowProxy> window, Value args);

    std::mutex m_lock;
    std::condition_variable m_signal;
    Ref<ZyUIWindowProxy> m_window;
    Value m_args;
    bool m_completed = false;
    bool m_timeout = false;
};

// The window that scripts make with Zy.UI.createWindow. A window whose "url" names a local
// ".js" file runs that script in a script context of its own before it shows: the first open
// boots the context and returns, the script's end opens the window (two passes through
// ZyWindowProxy::openNow). The context is shut down 1.0 s after the window closed, so events
// already queued for it still run.
//
// Threads: open, close, the boot's end and every field below run on the main thread; the
// context and latch links are also locked for a teardown that comes on another thread.
class ZyUIWindowProxy : public ZyWindowProxy {
    ZY_OBJECT(ZyUIWindowProxy, ZyWindowProxy)
public:
    ZyUIWindowProxy() = default;

    // How long a closed window's script context lives on for what was queued for it.
    static constexpr double kContextShutdownDelay = 1.0;

    // The script contexts of script windows that have not stopped yet (open, booting, or
    // waiting for their delayed shutdown); termination waits for them.
    static std::vector<Ref<QuorlBridge>> runningContexts();

    // The window's own script context, while it has one.
    RefPtr<QuorlBridge> scriptContext() const;
    bool contextReady() const { return m_contextReady; }

    // Main thread: the script has run (flag YES: the opener had stopped waiting, so the open
    // is finished now with the kept arguments). Only the latch still held takes effect.
    void boot(bool reopen, const Value& args, ZyUIWindowProxyLatch* latch);

    // Decorations, shown while the window sits in a navigation controller. Each stores its
    // property at once and changes the bars on the main thread (sent there without waiting).
    void setTitle(const Value& value);
    void setTitlePrompt(const Value& value);
    void setTitleImage(const Value& value);
    void setTitleControl(const Value& value);
    void setBackButtonTitle(const Value& value);
    void setBackButtonTitleImage(const Value& value);
    void setBarColor(const Value& value);
    void setBarImage(const Value& value);
    void setTranslucent(const Value& value);
    void setTabBarHidden(const Value& value);
    void showTabBar(const Value& args);
    void hideTabBar(const Value& args);
    void showNavBar(const Value& args);
    void hideNavBar(const Value& args);
    void setLeftNavButton(const Value& button, const Value& options);
    void setRightNavButton(const Value& button, const Value& options);
    void setToolbar(const Value& items, const Value& options);
    // Main thread.
    void updateTitleView();
    void updateBarImage();
    void _refreshBackButton();
    RefPtr<Dictionary> langConversionTable() const override;

    // ZyWindowProxy.
    void setupWindowDecorations() override;
    void viewDidAttach() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    bool _handleOpen(const Value& args) override;
    // Fires "blur" (a tab is told instead), puts the base URL back and answers YES.
    bool _handleClose(const Value& args) override;
    void windowDidClose() override;
    // When not focused: "focus", then the base.
    void _tabFocus() override;
    // When focused: "blur", then the base.
    void _tabBlur() override;
    void _tabBeforeFocus() override;
    void destroy() override;

private:
    // The navigation controller the window sits in, if any (main thread).
    ui::NavigationController* navigation() const;
    void setNavButton(bool left, const Value& button, const Value& options);
    void applyToolbar(const Value& items, const Value& options);
    void applyBarColor();
    void setNavBarHidden(bool hidden, const Value& args);
    // Runs the change on the main thread: at once there, else posted.
    void onMain(std::function<void(ZyUIWindowProxy&)> change);

    // Starts the script at url; answers whether the open goes on now.
    bool bootScript(const Value& args, Ref<URL> url);
    Ref<Dictionary> preloadValues();

    mutable std::mutex m_scriptMutex; // the two links below, for a teardown off the main thread
    RefPtr<QuorlBridge> m_context;
    RefPtr<ZyUIWindowProxyLatch> m_latch;
    bool m_contextReady = false;
    RefPtr<URL> m_oldBaseURL;
    bool m_hasToolbar = false;
    bool m_animating = false;
    RefPtr<ui::ImageView> m_barImageView;
    RefPtr<ZyViewProxy> m_titleControlShown;
};

} // namespace zy
