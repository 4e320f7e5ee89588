/*
 * Registers the window proxy and its boot latch, and gives script windows their own script context
 * and their navigation-bar decorations. When the window's url is a local .js file, bootScript
 * makes a QuorlBridge and a latch. Whichever of the opener's waitForBoot and the script's booted
 * callback runs second decides who calls boot, and boot clears m_latch so a latch opens at most
 * once. Live contexts are also kept, weakly, in a global list guarded by g_runningMutex. Each
 * decoration setter records its value on the proxy with replaceValue and applies it on the main
 * thread, through onMain or a post; values set while no navigation controller exists are replayed
 * by setupWindowDecorations when the window gains focus. Closing shuts the context down after a
 * delay, destroy at once.
 */
#include "Classes/view/ZyUIWindowProxy.h"

#include "Classes/runtime/ClassKinds.h"
#include "Classes/runtime/QuorlBridge.h"
#include "Classes/runtime/ZyColor.h"
#include "Classes/runtime/ZyComplexValue.h"
#include "Classes/runtime/ZyHost.h"
#include "Classes/runtime/ZyUtils.h"
#include "Classes/support/ArgumentErrors.h"
#include "Classes/view/ImageLoader.h"
#include "Classes/view/ZyUIView.h"
#include "platform/base/ClassRegistry.h"
#include "platform/base/Log.h"
#include "platform/base/WeakPtr.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/URL.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"

namespace zy {

// The latch is registered with nothing added: no kind, factory or methods.
ZY_REGISTER_CLASS(ZyUIWindowProxyLatch, [](ClassBuilder<ZyUIWindowProxyLatch>&) {})
ZY_REGISTER_CLASS(ZyUIWindowProxy, [](ClassBuilder<ZyUIWindowProxy>& c) {
    // Each selector maps to a member; the two-part ":withObject:" selectors pass the button or
    // items first and the options second.
    c.kind(KindProxy)
        .defaultFactory()
        .method("setTitle:", &ZyUIWindowProxy::setTitle)
        .method("setTitlePrompt:", &ZyUIWindowProxy::setTitlePrompt)
        .method("setTitleImage:", &ZyUIWindowProxy::setTitleImage)
        .method("setTitleControl:", &ZyUIWindowProxy::setTitleControl)
        .method("setBackButtonTitle:", &ZyUIWindowProxy::setBackButtonTitle)
        .method("setBackButtonTitleImage:", &ZyUIWindowProxy::setBackButtonTitleImage)
        .method("setBarColor:", &ZyUIWindowProxy::setBarColor)
        .method("setBarImage:", &ZyUIWindowProxy::setBarImage)
        .method("setTranslucent:", &ZyUIWindowProxy::setTranslucent)
        .method("setTabBarHidden:", &ZyUIWindowProxy::setTabBarHidden)
        .method("showTabBar:", &ZyUIWindowProxy::showTabBar)
        .method("hideTabBar:", &ZyUIWindowProxy::hideTabBar)
        .method("showNavBar:", &ZyUIWindowProxy::showNavBar)
        .method("hideNavBar:", &ZyUIWindowProxy::hideNavBar)
        .method("setLeftNavButton:withObject:", &ZyUIWindowProxy::setLeftNavButton)
        .method("setRightNavButton:withObject:", &ZyUIWindowProxy::setRightNavButton)
        .method("setToolbar:withObject:", &ZyUIWindowProxy::setToolbar);
})

namespace {

// Every context a script window started; weak, so a stopped context simply drops out.
std::mutex g_runningMutex;
// A function-local static, so the list exists on first use; callers must hold g_runningMutex while
// touching it.
std::vector<WeakPtr<QuorlBridge>>& runningSlot() {
    static std::vector<WeakPtr<QuorlBridge>> running;
    return running;
}

void addRunning(QuorlBridge& context) {
    std::lock_guard guard(g_runningMutex);
    auto& running = runningSlot();
    // Dead entries are pruned on every add, so the list does not keep growing with stopped
    // contexts.
    std::erase_if(running, [](const WeakPtr<QuorlBridge>& weak) { return !weak.lock(); });
    running.emplace_back(&context);
}

// Accepts either an array whose first element is the options or the options themselves; anything
// not a dictionary gives an empty Value. Example: [{animated:false}] gives {animated:false}, while
// "x" gives an empty Value.
Value optionsOf(const Value& args) {
    Value first = args.isArray() ? args.array().get(0) : args;
    return first.isDictionary() ? first : Value();
}

Value noneIfNull(const Value& value) {
    return value.isNothing() ? Value() : value;
}

bool isScriptURL(const URL& url) {
    return url.isFileURL() && URL::lastPathComponentOf(url.absoluteString()).ends_with(".js");
}

} // namespace

// ZyUIWindowProxyLatch

ZyUIWindowProxyLatch::ZyUIWindowProxyLatch(Ref<ZyUIWindowProxy> window, Value args)
    : m_window(std::move(window)), m_args(std::move(args)) {}

// adoptRef takes the reference the new object starts with.
Ref<ZyUIWindowProxyLatch> ZyUIWindowProxyLatch::create(Ref<ZyUIWindowProxy> window, Value args) {
    return adoptRef(new ZyUIWindowProxyLatch(std::move(window), std::move(args)));
}

// True only when booted already ran inside the context's boot call; otherwise the timeout flag
// tells the later booted call to open the window itself.
bool ZyUIWindowProxyLatch::waitForBoot() {
    // The opener never waits for a script: it looks once, and otherwise leaves the open to
    // booted().
    std::lock_guard guard(m_lock);
    if (m_completed) return true;
    m_timeout = true;
    return false;
}

void ZyUIWindowProxyLatch::booted(Object&) {
    bool reopen;
    {
        std::lock_guard guard(m_lock);
        m_completed = true;
        // Both flags are read and written under m_lock, so whichever of waitForBoot and booted
        // comes second sees the other's flag, and only one of them goes on to call boot.
        reopen = m_timeout;
    }
    if (!reopen) return;
    // Decided under the lock, done after it; the window's flags belong to the main thread.
    Ref<ZyUIWindowProxyLatch> self(*this);
    RunLoop::main().post([self] { self->m_window->boot(true, self->m_args, self.ptr()); });
}

// ZyUIWindowProxy

std::vector<Ref<QuorlBridge>> ZyUIWindowProxy::runningContexts() {
    // Strong references are taken under the mutex; entries whose bridge is gone or has no
    // quorlContext are skipped.
    std::vector<Ref<QuorlBridge>> contexts;
    std::lock_guard guard(g_runningMutex);
    for (const WeakPtr<QuorlBridge>& weak : runningSlot()) {
        RefPtr<QuorlBridge> context = weak.lock();
        if (context && context->quorlContext()) contexts.emplace_back(*context);
    }
    return contexts;
}

// m_context is swapped by bootScript, windowDidClose and destroy, so it is read under the same
// mutex.
RefPtr<QuorlBridge> ZyUIWindowProxy::scriptContext() const {
    std::lock_guard guard(m_scriptMutex);
    return m_context;
}

// Returns true to let the open go on now, false when the open is left to the latch. A ready
// context only refocuses; a missing or non-script url opens without a script.
bool ZyUIWindowProxy::_handleOpen(const Value& args) {
    RefPtr<QuorlBridge> context = scriptContext();
    if (m_contextReady && context) {
        fireFocus(true);
        return true;
    }
    RefPtr<URL> base = baseURL();
    // The "url" property is resolved against the current base URL; an unresolvable value gives
    // null and the window opens with no script.
    RefPtr<URL> url = ZyUtils::toURL(valueForUndefinedKey("url"), base.get());
    if (!url) return true;
    if (!isScriptURL(*url)) {
        log("[ERROR] url not supported in a window. %@", url->absoluteString());
        return true;
    }
    // Still booting: the script's end opens the window, once.
    if (context) return false;
    // False here means the script has not finished booting, so booted() will post boot(true) and
    // open the window later.
    if (!bootScript(args, Ref<URL>(*url))) return false;
    // The script had already run: "focus" comes first here too, as on the second pass.
    fireFocus(true);
    return true;
}

bool ZyUIWindowProxy::bootScript(const Value& args, Ref<URL> url) {
    // Relative paths of the window and of its script resolve against the script.
    m_oldBaseURL = baseURL();
    setBaseURL(url.ptr());
    // Stays false until boot() runs, so a second open meanwhile sees a context that is not ready
    // and returns false.
    m_contextReady = false;

    Ref<QuorlBridge> context = QuorlBridge::create(host());
    Ref<ZyUIWindowProxyLatch> latch = ZyUIWindowProxyLatch::create(Ref<ZyUIWindowProxy>(*this), args);
    {
        std::lock_guard guard(m_scriptMutex);
        m_context = context.ptr();
        // Recording the latch lets boot() recognise it; a newer bootScript replaces it, which
        // makes any older latch's boot call do nothing.
        m_latch = latch.ptr();
    }
    addRunning(context.get());
    try {
        // The callback holds the latch by reference count, so the latch outlives this method while
        // the script is still booting.
        context->boot([latch](Bridge& booted) { latch->booted(booted); }, url->absoluteString(),
                      preloadValues().ptr());
    } catch (const std::exception& e) {
        // On failure both pointers are cleared and true is returned, so the window still opens,
        // without a script.
        log("[ERROR] could not start the window's script %@: %@", url->absoluteString(), e.what());
        std::lock_guard guard(m_scriptMutex);
        m_context = nullptr;
        m_latch = nullptr;
        return true;
    }
    // booted already ran, so boot(false) runs here; it does not call openNow, because returning
    // true lets the caller open the window.
    if (!latch->waitForBoot()) return false;
    boot(false, args, latch.ptr());
    return true;
}

// The result has the shape {"UI": {currentWindow, currentTabGroup, currentTab}}, with the tab
// group and tab entries only when present.
Ref<Dictionary> ZyUIWindowProxy::preloadValues() {
    // The list ends at the first absent value: a window without a tab preloads only itself.
    Ref<Dictionary> ui = Dictionary::create();
    ui->set("currentWindow", Value(RefPtr<Object>(this)));
    Value group = tabGroup();
    Value holder = tab();
    if (!group.isNothing() && !group.isNull()) {
        ui->set("currentTabGroup", group);
        if (!holder.isNothing() && !holder.isNull()) ui->set("currentTab", holder);
    }
    Ref<Dictionary> preload = Dictionary::create();
    preload->set("UI", Value(ui));
    return preload;
}

// Runs from bootScript when the boot finished at once, or from booted's posted task when it did
// not; reopen is true only in the second case.
void ZyUIWindowProxy::boot(bool reopen, const Value& args, ZyUIWindowProxyLatch* latch) {
    {
        std::lock_guard guard(m_scriptMutex);
        // A latch the window let go (torn down, or a newer boot) opens nothing.
        if (!latch || m_latch.get() != latch) return;
        // Clearing the latch under the lock means a repeated call with the same latch returns at
        // the check above.
        m_latch = nullptr;
    }
    // From here _handleOpen treats the context as ready and only refocuses.
    m_contextReady = true;
    if (isNavWindow()) {
        if (RefPtr<ui::ViewController> nav = navController())
            prepareForNavView(Ref<ui::ViewController>(*nav));
    } else if (reopen) {
        // The open that waited, not a new call: a close asked for meanwhile still follows it.
        openNow(args);
    }
}

// A window held by a tab lets the tab handle its closing; any other window just fires blur.
bool ZyUIWindowProxy::_handleClose(const Value& args) {
    Value held = tab();
    if (auto* holder = dynamic_cast<ZyTab*>(held.object())) {
        // Options are read only from the first element of an array; a bare dictionary gives none,
        // so animated falls back to true.
        Value options = args.isArray() ? args.array().get(0) : Value();
        holder->windowClosing(*this, ZyUtils::boolValue("animated", options, true));
    } else {
        fireFocus(false);
    }
    // Moving the pointer out leaves it empty, so a second close does not restore it again.
    if (m_oldBaseURL) setBaseURL(std::move(m_oldBaseURL));
    return true;
}

// The context is taken out under the lock, so later reads of scriptContext see none.
void ZyUIWindowProxy::windowDidClose() {
    RefPtr<QuorlBridge> context;
    {
        std::lock_guard guard(m_scriptMutex);
        context = std::move(m_context);
    }
    if (context) {
        // Events already queued for the script (the "close" and "blur" just fired) run first.
        RunLoop::main().scheduleTimer(durationFromSeconds(kContextShutdownDelay), false,
                                      [context](Timer&) { context->shutdown(nullptr); });
    }
    ZyWindowProxy::windowDidClose();
}

// Focus fires and decorations are applied only when the window was not already focused, so a
// repeated tab focus fires no second focus event.
void ZyUIWindowProxy::_tabFocus() {
    if (!focused()) {
        fireFocus(true);
        setupWindowDecorations();
    }
    ZyWindowProxy::_tabFocus();
}

// Blur fires only for a focused window, matching the focus check in _tabFocus.
void ZyUIWindowProxy::_tabBlur() {
    if (focused()) fireFocus(false);
    ZyWindowProxy::_tabBlur();
}

// Decorations are applied before the tab shows the window, and only if it is not already focused.
void ZyUIWindowProxy::_tabBeforeFocus() {
    if (!focused()) setupWindowDecorations();
    ZyWindowProxy::_tabBeforeFocus();
}

// Both the context and the latch are taken out, so a booted callback that arrives later finds no
// matching latch and opens nothing.
void ZyUIWindowProxy::destroy() {
    if (destroyed()) return;
    // The context stops now, not a second after the close below.
    RefPtr<QuorlBridge> context;
    RefPtr<ZyUIWindowProxyLatch> latch;
    {
        std::lock_guard guard(m_scriptMutex);
        context = std::move(m_context);
        latch = std::move(m_latch);
    }
    if (context) context->shutdown(nullptr);
    // A window torn down while shown closes (the last release cannot: nothing shows a window
    // that nobody holds).
    if (!closing() && !inFinalRelease()) {
        if (RunLoop::isMainThread()) {
            close(Value());
        } else {
            Ref<ZyUIWindowProxy> self(*this);
            RunLoop::main().post([self] { self->close(Value()); });
        }
    }
    ZyWindowProxy::destroy();
}

} // namespace zy

namespace zy {

// Decorations

void ZyUIWindowProxy::onMain(std::function<void(ZyUIWindowProxy&)> change) {
    if (RunLoop::isMainThread()) {
        change(*this);
        return;
    }
    Ref<ZyUIWindowProxy> self(*this);
    RunLoop::main().post([self, change = std::move(change)] { change(self.get()); });
}

// Null when there is no navigation controller or when it is not a ui::NavigationController, which
// makes the decoration code skip the bar.
ui::NavigationController* ZyUIWindowProxy::navigation() const {
    return dynamic_cast<ui::NavigationController*>(navController().get());
}

RefPtr<Dictionary> ZyUIWindowProxy::langConversionTable() const {
    return Dictionary::create({{"titleid", Value("title")}, {"titlepromptid", Value("titlePrompt")}});
}

// The text is computed on the calling thread and captured by value. A value for which isNothing
// holds is stored as an empty Value, while the bar gets an empty title.
void ZyUIWindowProxy::setTitle(const Value& value) {
    std::string text = ZyUtils::stringValue(value).value_or("");
    replaceValue(value.isNothing() ? Value() : Value(text), "title", false);
    onMain([text](ZyUIWindowProxy& self) {
        if (ui::NavigationController* nav = self.navigation()) nav->navigationItem().setTitle(text);
    });
}

void ZyUIWindowProxy::setTitlePrompt(const Value& value) {
    std::string text = ZyUtils::stringValue(value).value_or("");
    replaceValue(value.isNothing() ? Value() : Value(text), "titlePrompt", false);
    onMain([text](ZyUIWindowProxy& self) {
        if (ui::NavigationController* nav = self.navigation()) nav->navigationItem().setPrompt(text);
    });
}

// The stored value is the absolute URL string, so updateTitleView can parse it later without the
// base URL.
void ZyUIWindowProxy::setTitleImage(const Value& value) {
    RefPtr<URL> base = baseURL();
    RefPtr<URL> url = ZyUtils::toURL(value, base.get());
    replaceValue(url ? Value(url->absoluteString()) : Value(), "titleImage", false);
    onMain([](ZyUIWindowProxy& self) { self.updateTitleView(); });
}

void ZyUIWindowProxy::setTitleControl(const Value& value) {
    replaceValue(noneIfNull(value), "titleControl", false);
    onMain([](ZyUIWindowProxy& self) { self.updateTitleView(); });
}

void ZyUIWindowProxy::setBackButtonTitle(const Value& value) {
    replaceValue(noneIfNull(value), "backButtonTitle", false);
    onMain([](ZyUIWindowProxy& self) { self._refreshBackButton(); });
}

void ZyUIWindowProxy::setBackButtonTitleImage(const Value& value) {
    replaceValue(noneIfNull(value), "backButtonTitleImage", false);
    onMain([](ZyUIWindowProxy& self) { self._refreshBackButton(); });
}

void ZyUIWindowProxy::setBarColor(const Value& value) {
    replaceValue(noneIfNull(value), "barColor", false);
    onMain([](ZyUIWindowProxy& self) { self.applyBarColor(); });
}

// The window's own barColor wins; without one, the tab group's barColor is used. No color gives a
// null tint for both the bar and the toolbar.
void ZyUIWindowProxy::applyBarColor() {
    ui::NavigationController* nav = navigation();
    if (!nav) return;
    RefPtr<ZyColor> color = ZyUtils::colorValue(valueForUndefinedKey("barColor"));
    if (!color) {
        Value group = tabGroup();
        if (auto* groupProxy = group.objectAs<ZyProxy>())
            color = ZyUtils::colorValue(groupProxy->valueForUndefinedKey("barColor"));
    }
    RefPtr<Color> tint = color ? RefPtr<Color>(color->color()) : nullptr;
    nav->navigationBar().setTintColor(tint);
    nav->toolbar().setTintColor(tint);
    Ref<ZyUIWindowProxy> self(*this);
    // Posted even when already on the main thread, so the back button refreshes after the current
    // task ends.
    RunLoop::main().post([self] { self->_refreshBackButton(); });
}

// The update is always posted, even from the main thread, so it runs after the current task.
void ZyUIWindowProxy::setBarImage(const Value& value) {
    replaceValue(sanitizeURL(value), "barImage", false);
    Ref<ZyUIWindowProxy> self(*this);
    RunLoop::main().post([self] { self->updateBarImage(); });
}

// The image is requested at the bar's size; with no image, the bar image view is removed and
// forgotten.
void ZyUIWindowProxy::updateBarImage() {
    ui::NavigationController* nav = navigation();
    if (!nav) return;
    ui::NavigationBar& bar = nav->navigationBar();
    RefPtr<URL> base = baseURL();
    RefPtr<Image> image = ZyUtils::toImage(valueForUndefinedKey("barImage"), base.get(), bar.bounds().size);
    if (!image) {
        if (m_barImageView) m_barImageView->removeFromSuperview();
        m_barImageView = nullptr;
        return;
    }
    // A single image view is reused across calls.
    if (!m_barImageView) m_barImageView = ui::ImageView::create().ptr();
    m_barImageView->setImage(image);
    m_barImageView->setFrame(bar.bounds());
    // Beneath the bar's content.
    const auto& subviews = bar.subviews();
    // It is inserted only when it is not already the bar's first subview, so repeated updates do
    // not move or re-add it.
    if (subviews.empty() || subviews.front().ptr() != m_barImageView.get())
        bar.insertSubview(Ref<ui::View>(*m_barImageView), 0);
}

void ZyUIWindowProxy::setTranslucent(const Value& value) {
    replaceValue(noneIfNull(value), "translucent", false);
    // The flag is read on the calling thread; the bar is changed only when a navigation controller
    // exists.
    bool translucent = ZyUtils::boolValue(value);
    onMain([translucent](ZyUIWindowProxy& self) {
        if (ui::NavigationController* nav = self.navigation())
            nav->navigationBar().setTranslucent(translucent);
    });
}

void ZyUIWindowProxy::setTabBarHidden(const Value& value) {
    replaceValue(noneIfNull(value), "tabBarHidden", false);
    bool hidden = ZyUtils::boolValue(value);
    onMain([hidden](ZyUIWindowProxy& self) {
        // Only a window that already has a controller is changed; the stored value is replayed by
        // setupWindowDecorations.
        if (self.hasController()) self.controller()->setHidesBottomBarWhenPushed(hidden);
    });
}

// The arguments are ignored; both show and hide go through setTabBarHidden with a fixed flag.
void ZyUIWindowProxy::showTabBar(const Value&) {
    setTabBarHidden(Value(false));
}

void ZyUIWindowProxy::hideTabBar(const Value&) {
    setTabBarHidden(Value(true));
}

void ZyUIWindowProxy::showNavBar(const Value& args) {
    setNavBarHidden(false, args);
}

void ZyUIWindowProxy::hideNavBar(const Value& args) {
    setNavBarHidden(true, args);
}

// animated defaults to true. Example: hideNavBar([{animated:false}]) stores navBarHidden true and
// hides the bar without animation.
void ZyUIWindowProxy::setNavBarHidden(bool hidden, const Value& args) {
    replaceValue(Value(hidden), "navBarHidden", false);
    bool animated = ZyUtils::boolValue("animated", optionsOf(args), true);
    onMain([hidden, animated](ZyUIWindowProxy& self) {
        if (ui::NavigationController* nav = self.navigation()) nav->setNavigationBarHidden(hidden, animated);
    });
}

void ZyUIWindowProxy::setLeftNavButton(const Value& button, const Value& options) {
    setNavButton(true, button, options);
}

void ZyUIWindowProxy::setRightNavButton(const Value& button, const Value& options) {
    setNavButton(false, button, options);
}

// Off the main thread, the call reposts itself with copies of its arguments.
void ZyUIWindowProxy::setNavButton(bool left, const Value& button, const Value& options) {
    if (!RunLoop::isMainThread()) {
        Ref<ZyUIWindowProxy> self(*this);
        RunLoop::main().post([self, left, button, options] { self->setNavButton(left, button, options); });
        return;
    }
    const char* key = left ? "leftNavButton" : "rightNavButton";
    const char* settingsKey = left ? "leftNavSettings" : "rightNavSettings";
    Value settings = options;
    // Given options are stored under the side's settings key; without options, the settings stored
    // earlier are used.
    if (!options.isNothing())
        replaceValue(options, settingsKey, false);
    else
        settings = valueForUndefinedKey(settingsKey);
    ui::NavigationController* nav = navigation();
    // The button and a copy of the settings are kept together as a ZyComplexValue, which
    // setupWindowDecorations unpacks later.
    if (!nav) {
        // Applied when the window sets its decorations up in a navigation controller.
        RefPtr<Dictionary> properties =
            settings.isDictionary() ? settings.dictionary().copy().ptr() : nullptr;
        replaceValue(Value(ZyComplexValue::create(noneIfNull(button), properties)), key, false);
        return;
    }
    auto* proxy = button.objectAs<ZyViewProxy>();
    // A button that is nothing clears the stored key; anything other than a view proxy is reported
    // as the wrong type.
    if (button.isNothing()) {
        replaceValue(Value(), key, false);
    } else if (!proxy) {
        throwException(kInvalidTypeReason, typeDetail("ZyViewProxy", button.typeName(), true));
        return;
    } else {
        replaceValue(button, key, false);
        if (!proxy->supportsNavBarPositioning()) {
            throwException(kInvalidTypeReason,
                           format("%@ doesn't support positioning on the nav bar", proxy->className()));
            return;
        }
    }
    ui::NavigationItem& item = nav->navigationItem();
    // The item is cleared first, so clearing the button, where proxy is null, ends with no item on
    // that side.
    if (left)
        item.setLeftBarButtonItem(nullptr);
    else
        item.setRightBarButtonItem(nullptr);
    if (!proxy) return;
    RefPtr<ui::BarButtonItem> barItem = proxy->barButtonItem();
    if (left)
        item.setLeftBarButtonItem(barItem);
    else
        item.setRightBarButtonItem(barItem);
    // The bar image is updated after the bar's items change.
    updateBarImage();
}

// Off the main thread, the call posts applyToolbar directly, since the thread check is already
// done.
void ZyUIWindowProxy::setToolbar(const Value& items, const Value& options) {
    if (!RunLoop::isMainThread()) {
        Ref<ZyUIWindowProxy> self(*this);
        RunLoop::main().post([self, items, options] { self->applyToolbar(items, options); });
        return;
    }
    applyToolbar(items, options);
}

// Runs on the main thread. Without a navigation controller, it stores the items and the settings
// as a ZyComplexValue, as setNavButton does.
void ZyUIWindowProxy::applyToolbar(const Value& items, const Value& options) {
    Value settings = options;
    if (!options.isNothing())
        replaceValue(options, "toolbarSettings", false);
    else
        settings = valueForUndefinedKey("toolbarSettings");
    ui::NavigationController* nav = navigation();
    if (!nav) {
        RefPtr<Dictionary> properties =
            settings.isDictionary() ? settings.dictionary().copy().ptr() : nullptr;
        replaceValue(Value(ZyComplexValue::create(noneIfNull(items), properties)), "toolbar", false);
        return;
    }
    Value list = noneIfNull(items);
    // Anything that is neither nothing nor an array is reported; nothing and an empty array both
    // hide the toolbar below.
    if (!list.isNothing() && !list.isArray()) {
        throwException(kInvalidTypeReason, typeDetail("Array", items.typeName(), true));
        return;
    }
    replaceValue(list, "toolbar", false);
    bool translucent = ZyUtils::boolValue("translucent", settings, false);
    if (list.isArray() && !list.array().empty()) {
        std::vector<Ref<ui::BarButtonItem>> barItems;
        for (const Value& entry : list.array()) {
            auto* proxy = entry.objectAs<ZyViewProxy>();
            // Entries that are not positioning-capable view proxies are reported and skipped; the
            // rest still make up the toolbar.
            if (!proxy || !proxy->supportsNavBarPositioning()) {
                std::string name = proxy ? proxy->className() : entry.typeName();
                throwException(kInvalidTypeReason,
                               format("%@ doesn't support positioning on the nav bar", name));
                continue;
            }
            if (RefPtr<ui::BarButtonItem> barItem = proxy->barButtonItem()) barItems.emplace_back(*barItem);
        }
        // Showing defaults to animated, hiding (below) to not animated.
        bool animated = ZyUtils::boolValue("animated", settings, true);
        nav->setToolbarItems(std::move(barItems), animated);
        nav->setToolbarHidden(false, animated);
        nav->toolbar().setTranslucent(translucent);
        // Remembered so that setupWindowDecorations shows or hides the toolbar when the window
        // next gains focus.
        m_hasToolbar = true;
    } else {
        bool animated = ZyUtils::boolValue("animated", settings, false);
        nav->setToolbarItems({}, animated);
        nav->setToolbarHidden(true, animated);
        nav->toolbar().setTranslucent(translucent);
        m_hasToolbar = false;
    }
}

void ZyUIWindowProxy::updateTitleView() {
    ui::NavigationController* nav = navigation();
    // Nothing changes while an appear or disappear transition runs; viewDidAppear and
    // viewDidDisappear call this again afterwards.
    if (m_animating || !nav) return;
    ui::NavigationItem& item = nav->navigationItem();
    RefPtr<ZyViewProxy> control(valueForUndefinedKey("titleControl").objectAs<ZyViewProxy>());
    // The same control already shown in a title view is left alone, so repeated calls do not
    // rebuild it.
    if (control && control == m_titleControlShown && item.titleView()) return;
    // The control shown before gives its view back.
    if (RefPtr<ZyViewProxy> previous = std::move(m_titleControlShown); previous && previous != control)
        previous->removeBarButtonView();
    RefPtr<ui::View> titleView;
    // A title control wins over titleImage; with neither, the null title view clears the bar's
    // title view.
    if (control) {
        // The control laid out at the title's size, in a holder the bar places.
        Size size = ZyUtils::navBarTitleViewSize();
        Ref<ui::View> holder = ui::View::create(Rect(Point(), size));
        control->insertIntoView(holder.get(), holder->bounds());
        control->layoutChildren(false);
        titleView = holder.ptr();
        m_titleControlShown = control;
    } else if (auto text = ZyUtils::stringValue(valueForUndefinedKey("titleImage"))) {
        RefPtr<URL> url = URL::create(*text);
        // The string stored by setTitleImage is parsed and loaded at once; the image view takes
        // the image's own size.
        if (RefPtr<Image> image =
                url ? ImageLoader::sharedLoader()->loadImmediateImage(url.get()) : nullptr) {
            Ref<ui::ImageView> view = ui::ImageView::create(image);
            view->setFrame(Rect(Point(), image->size()));
            titleView = view.ptr();
        }
    }
    item.setTitleView(titleView);
}

void ZyUIWindowProxy::_refreshBackButton() {
    // The back item belongs to the level below this window's. The stand-in's navigation
    // controller keeps only its root level, so no window sits above it and none is made.
}

// Re-applies the stored values through their setters, so values set before a navigation controller
// existed reach the current bar.
void ZyUIWindowProxy::setupWindowDecorations() {
    ui::NavigationController* nav = navigation();
    if (nav) nav->setToolbarHidden(!m_hasToolbar, true);
    // Reads the key into value; a nil value is stored as an empty Value and reports false, so its
    // setter is skipped.
    auto present = [&](const char* key, Value& value) {
        value = valueForUndefinedKey(key);
        if (!value.isNil()) return true;
        replaceValue(Value(), key, false);
        return false;
    };
    Value value;
    if (present("title", value)) setTitle(noneIfNull(value));
    if (present("titlePrompt", value)) setTitlePrompt(noneIfNull(value));
    updateTitleView();
    if (present("barColor", value)) setBarColor(noneIfNull(value));
    if (present("translucent", value)) setTranslucent(noneIfNull(value));
    if (present("tabBarHidden", value)) setTabBarHidden(noneIfNull(value));
    // Unpacks a ZyComplexValue stored while no navigation controller existed into the item and its
    // settings; a plain stored value has no settings.
    auto withProperties = [](const Value& stored, Value& item, Value& properties) {
        if (auto* complex = stored.objectAs<ZyComplexValue>()) {
            item = noneIfNull(complex->value());
            RefPtr<Dictionary> given = complex->properties();
            properties = given ? Value(given) : Value();
        } else {
            item = noneIfNull(stored);
            properties = Value();
        }
    };
    Value item, properties;
    if (present("leftNavButton", value)) {
        withProperties(value, item, properties);
        setNavButton(true, item, properties);
    }
    if (present("rightNavButton", value)) {
        withProperties(value, item, properties);
        setNavButton(false, item, properties);
    }
    if (present("toolbar", value)) {
        withProperties(value, item, properties);
        applyToolbar(item, properties);
    }
    if (present("barImage", value)) setBarImage(noneIfNull(value));
    _refreshBackButton();
    Value hidden = valueForUndefinedKey("navBarHidden");
    if (!hidden.isNil()) {
        // Wrapped as an array of one options dictionary, the shape optionsOf reads, so the replay
        // is not animated.
        Value options = Value(Array::create({Value(Dictionary::create({{"animated", Value(false)}}))}));
        setNavBarHidden(ZyUtils::boolValue(hidden), options);
    }
}

// The bar color, bar image and title view are applied directly, without posting.
void ZyUIWindowProxy::viewDidAttach() {
    applyBarColor();
    updateBarImage();
    updateTitleView();
    ZyWindowProxy::viewDidAttach();
}

// Marks a transition so that updateTitleView waits until it ends.
void ZyUIWindowProxy::viewWillAppear(bool) {
    m_animating = true;
}

void ZyUIWindowProxy::viewWillDisappear(bool) {
    m_animating = true;
}

// The transition is over, so the title view, held back while it ran, is updated now.
void ZyUIWindowProxy::viewDidAppear(bool animated) {
    m_animating = false;
    updateTitleView();
    // The root controller still hears of the window's orientations.
    ZyWindowProxy::viewDidAppear(animated);
}

// Unlike viewDidAppear, this does not call the base class.
void ZyUIWindowProxy::viewDidDisappear(bool) {
    m_animating = false;
    updateTitleView();
}

} // namespace zy
