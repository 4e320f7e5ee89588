/*
 * Opens and closes a top-level script window on the main thread; calls from script threads are
 * posted there. Opening makes the native view and attaches it under the app's root view
 * controller, or presents it modally or fullscreen. Closing detaches it, sometimes through an
 * animation whose delegate callbacks finish the job. A generation counter, raised on each fresh
 * opening, ties pending closes, timers and animation runs to one opening, so late callbacks from
 * an earlier one do nothing. An open asked for during a close waits in m_reopen, and a close asked
 * for during an opening waits in m_pendingClose; each runs from a later main-loop pass. The host's
 * hooks (window, splash, modal presentation) come from an installed Application record that is
 * read under a mutex.
 */
#include "Classes/view/ZyWindowProxy.h"

#include "Classes/runtime/ZyUtils.h"
#include "Classes/view/ZyRootViewController.h"
#include "Classes/view/ZyUIWindow.h"
#include "platform/base/ClassRegistry.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Animator.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/StatusBar.h"
#include "platform/ui/Window.h"

#include <mutex>
#include <utility>

namespace zy {

// The cast picks the one-argument close, since close also has an overload that takes a generation.
ZY_REGISTER_CLASS(ZyWindowProxy, [](ClassBuilder<ZyWindowProxy>& c) {
    c.method("open:", &ZyWindowProxy::open)
        .method("close:", static_cast<void (ZyWindowProxy::*)(const Value&)>(&ZyWindowProxy::close))
        .method("setOrientationModes:", &ZyWindowProxy::setOrientationModes)
        .property("opened", &ZyWindowProxy::opened)
        .property("focused", &ZyWindowProxy::focused)
        .property("closing", &ZyWindowProxy::closing)
        .property("orientationFlags", &ZyWindowProxy::orientationFlags)
        .property("tab", &ZyWindowProxy::tab)
        .property("tabGroup", &ZyWindowProxy::tabGroup);
})

namespace {

// Guards the Application record; the function-local static is built on first use.
std::mutex g_applicationMutex;
ZyWindowProxy::Application& applicationSlot() {
    static ZyWindowProxy::Application application;
    return application;
}

// Returns a copy taken under the lock, so callers run its hooks without holding the mutex.
ZyWindowProxy::Application application() {
    std::lock_guard guard(g_applicationMutex);
    return applicationSlot();
}

// The open or close options: the argument list's first element when it is a
// dictionary.
Value firstOptions(const Value& args) {
    // A dictionary passed directly also counts as the options; for example [{animated: false}]
    // gives the dictionary, while [] or [5] give an empty Value.
    if (args.isDictionary()) return args;
    if (!args.isArray() || args.array().empty()) return Value();
    Value first = args.array().get(0);
    return first.isDictionary() ? first : Value();
}

int transitionOf(const ZyAnimation& animation) {
    return ZyUtils::intValue(animation.field("transition"));
}

// Accepts any value between the two enumerators, inclusive; the -1 that callers use as a default
// when the key is missing falls outside.
bool isModalTransitionStyle(int style) {
    return style >= static_cast<int>(ui::ModalTransitionStyle::CoverVertical) &&
           style <= static_cast<int>(ui::ModalTransitionStyle::PartialCurl);
}

bool isModalPresentationStyle(int style) {
    return style >= static_cast<int>(ui::ModalPresentationStyle::FullScreen) &&
           style <= static_cast<int>(ui::ModalPresentationStyle::CurrentContext);
}

} // namespace

// Replaces the whole record under the same mutex that readers take, so a reader sees either the
// old hooks or the new ones.
void ZyWindowProxy::installApplication(Application installed) {
    std::lock_guard guard(g_applicationMutex);
    applicationSlot() = std::move(installed);
}

ZyWindowProxy::ZyWindowProxy() = default;

ZyWindowProxy::~ZyWindowProxy() = default;

// Null when the host installed no window hook.
RefPtr<ui::Window> ZyWindowProxy::_window() {
    Application app = application();
    return app.window ? app.window() : nullptr;
}

// Script-facing

bool ZyWindowProxy::opened() const {
    if (RunLoop::isMainThread()) return m_opened.load();
    // After an open the script sent to the main thread, so that `w.open();
    // w.opened` is true.
    bool answer = m_opened.load();
    // The strong reference keeps the proxy alive for the block, and answer can be captured by
    // reference because performAndWait returns only after the block has run.
    Ref<const ZyWindowProxy> self(*this);
    RunLoop::main().performAndWait([self, &answer] { answer = self->m_opened.load(); });
    return answer;
}

Value ZyWindowProxy::tab() const {
    // m_tab is written on the main thread by _associateTab while scripts read it here, hence the
    // lock.
    std::lock_guard guard(m_tabMutex);
    return m_tab ? Value(RefPtr<Object>(m_tab)) : Value::null();
}

Value ZyWindowProxy::tabGroup() const {
    RefPtr<ZyViewProxy> tab;
    {
        // The tab is copied under the lock, and the lock is released before the holder is called.
        // A tab that is not a ZyTab gives null.
        std::lock_guard guard(m_tabMutex);
        tab = m_tab;
    }
    auto* holder = dynamic_cast<ZyTab*>(tab.get());
    return holder ? holder->tabGroup() : Value::null();
}

bool ZyWindowProxy::_isChildOfTab() const {
    std::lock_guard guard(m_tabMutex);
    return static_cast<bool>(m_tab);
}

void ZyWindowProxy::setOrientationModes(const Value& modes) {
    // The raw value is stored with notification. Only the entries that map to orientations 1
    // through 4 set bit 1 << orientation; for example entries mapping to 1 and 3 give 0b1010 = 10.
    // Unknown entries map to -1 and are skipped, and a non-array gives 0.
    replaceValue(modes, "orientationModes", true);
    int32_t flags = 0;
    if (modes.isArray()) {
        for (const Value& entry : modes.array()) {
            int orientation = ZyUtils::orientationValue(entry, -1);
            if (orientation >= 1 && orientation <= 4) flags |= 1 << orientation;
        }
    }
    // exchange returns the old mask, so the parent is told on the main thread only when the mask
    // actually changed.
    if (m_orientationFlags.exchange(flags) == flags) return;
    Ref<ZyWindowProxy> self(*this);
    RunLoop::main().post([self] {
        if (ZyOrientationController* parent = self->parentOrientationController())
            parent->childOrientationControllerChangedFlags(self.ptr());
    });
}

void ZyWindowProxy::childOrientationControllerChangedFlags(ZyOrientationController*) {
    // The child pointer is ignored: this window reports itself to its own parent instead.
    if (m_parentOrientationController)
        m_parentOrientationController->childOrientationControllerChangedFlags(this);
}

void ZyWindowProxy::configure() {
    deleteKey("orientationModes");
    ZyViewProxy::configure();
}

// Overridable

bool ZyWindowProxy::_handleOpen(const Value&) {
    // The default accepts. A subclass that returns false stops openNow before the view is made,
    // with m_opening left set.
    return true;
}

bool ZyWindowProxy::_handleClose(const Value&) {
    // Returning false ends a close after the "close" event has been fired and the root controller
    // has been told.
    return true;
}

void ZyWindowProxy::_tabFocus() {
    // Focus is stored before willShow runs. Windows inside a navigation controller do not report
    // focus to the root controller.
    m_focused.store(true);
    willShow();
    if (m_navWindow) return;
    if (RefPtr<ZyRootViewController> root = ZyRootViewController::appController())
        root->windowFocused(controller().ptr());
}

void ZyWindowProxy::_tabBlur() {
    // The view is marked hidden before focus is cleared, the reverse order of _tabFocus.
    willHide();
    m_focused.store(false);
}

void ZyWindowProxy::viewDidAppear(bool) {
    // Re-reports this window's flags to the parent whenever the window appears.
    if (m_parentOrientationController)
        m_parentOrientationController->childOrientationControllerChangedFlags(this);
}

void ZyWindowProxy::willAnimateRotationToInterfaceOrientation(int orientation, double duration) {
    // The snapshot means the children lock is not held while each child that is a
    // ZyUIViewController handles the rotation.
    for (const Ref<ZyViewProxy>& child : childrenSnapshot()) {
        if (auto* rotating = dynamic_cast<ZyUIViewController*>(child.ptr()))
            rotating->willAnimateRotationToInterfaceOrientation(orientation, duration);
    }
}

void ZyWindowProxy::_associateTab(RefPtr<ZyViewController> controller,
                                  RefPtr<ui::ViewController> navController, RefPtr<ZyViewProxy> tab) {
    // A null tab clears the tab and both controllers. Otherwise all three are stored before
    // _tabAttached runs, so the hook sees the new links.
    bool hasTab = static_cast<bool>(tab);
    {
        std::lock_guard guard(m_tabMutex);
        m_tab = hasTab ? std::move(tab) : nullptr;
    }
    m_controller = hasTab ? std::move(controller) : nullptr;
    m_navController = hasTab ? std::move(navController) : nullptr;
    if (hasTab)
        _tabAttached();
    else
        _tabDetached();
}

// Controllers and views

Ref<ZyViewController> ZyWindowProxy::controller() {
    // Made lazily. After releaseControllers or replaceController, the next call gives a new
    // controller.
    if (!m_controller) m_controller = ZyViewController::create(Ref<ZyViewProxy>(*this)).ptr();
    return Ref<ZyViewController>(*m_controller);
}

void ZyWindowProxy::replaceController() {
    m_controller = ZyViewController::create(Ref<ZyViewProxy>(*this)).ptr();
}

RefPtr<ZyUIView> ZyWindowProxy::newView() {
    // Uses the navigation controller's view frame only if that view is already loaded, so loading
    // is never forced here; otherwise the app frame is used.
    Rect frame =
        m_navController && m_navController->isViewLoaded() ? m_navController->view()->frame() : appFrame();
    return adoptRef(new ZyUIWindow(frame));
}

bool ZyWindowProxy::isRootViewAttached() const {
    RefPtr<ZyRootViewController> root = ZyRootViewController::appController();
    // The root counts as attached when its view has a superview.
    return root && root->view()->superview();
}

bool ZyWindowProxy::argOrWindowProperty(const std::string& key, const Value& args) {
    // A true window property wins. Otherwise the first options dictionary decides, defaulting to
    // false; for example a window with no navBarHidden but args [{navBarHidden: true}] gives true.
    if (ZyUtils::boolValue(valueForUndefinedKey(key))) return true;
    Value options = firstOptions(args);
    return options.isDictionary() && ZyUtils::boolValue(key, options, false);
}

bool ZyWindowProxy::animatedOption(const Value& args) {
    // True when "animated" is absent or when there are no options.
    return ZyUtils::boolValue("animated", firstOptions(args), true);
}

void ZyWindowProxy::removeTempController() {
    // The field is emptied before the views are removed. The root view is also taken out of its
    // superview, undoing the arrangement attachViewToTopLevelWindow made when it put the root view
    // in the window for now.
    RefPtr<ui::ViewController> temp = std::move(m_tempController);
    if (temp && temp->isViewLoaded()) temp->view()->removeFromSuperview();
    if (RefPtr<ZyRootViewController> root = ZyRootViewController::appController())
        root->view()->removeFromSuperview();
}

// Open

void ZyWindowProxy::open(const Value& args) {
    if (!RunLoop::isMainThread()) {
        Ref<ZyWindowProxy> self(*this);
        // Every open runs on the main thread, and the retained self keeps the proxy alive until
        // the posted call runs.
        RunLoop::main().post([self, args] { self->open(args); });
        return;
    }
    if (m_pendingClose && m_pendingClose->generation == m_generation) {
        // Asked after a close that waits for this opening: the window opens again once that
        // close has run, so that the last call wins.
        if (!m_pendingClose->reopen) m_pendingClose->reopen = args;
        return;
    }
    if (m_closeUnderWay) {
        // The window opens again once this close has ended.
        if (!m_reopen) m_reopen = args;
        return;
    }
    openNow(args);
}

void ZyWindowProxy::openNow(const Value& args) {
    // A window that is already open ignores the call.
    if (m_opened.load()) return;
    if (!m_opening) {
        // A repeated attempt (the window waited for its script) keeps the first
        // one's flags.
        m_modalFlag = isModal(args);
        m_fullscreenFlag = isFullscreen(args);
        m_opening = true;
        // A new generation makes the timers, pending closes and animation runs of the previous
        // opening inert.
        ++m_generation;
        m_closeUnderWay = false;
        m_reopen.reset();
    }
    // An open here is never a navigation-controller opening, so windowReady will attach the view.
    m_navWindow = false;
    // Read before windowReady, which may put the root view into the application window.
    bool rootWasAttached = isRootViewAttached();
    if (!_handleOpen(args)) return;
    // The view is made before windowWillOpen, so the subtree has a view to open into.
    view();
    windowWillOpen();
    windowReady();

    RefPtr<ZyAnimation> animation;
    // Modal windows take no open animation; their presentation supplies the motion instead.
    if (!m_modalFlag) {
        EvaluatorRef context = pageContext();
        animation = ZyAnimation::animationFromArg(args, context.get(), false);
    }
    if (animation) {
        if (rootWasAttached) {
            if (RefPtr<ZyRootViewController> root = ZyRootViewController::appController()) {
                Ref<ZyViewController> own = controller();
                root->willShowViewController(own.get(), true);
                attachViewToTopLevelWindow();
                root->didShowViewController(own.get(), true);
            }
        }
        // The transition code and whether the splash shows now are read later by
        // animationWillStart and animationShouldTransition.
        if (animation->isTransitionAnimation()) {
            m_transitionAnimation = transitionOf(*animation);
            Application app = application();
            m_splashTransitionAnimation = app.isSplashVisible && app.isSplashVisible();
        }
        // With an animation, windowDidOpen comes later from animationDidComplete rather than from
        // this method.
        startAnimation(*animation, true);
    }

    // Fullscreen takes precedence: a window that is both fullscreen and modal skips openModal. The
    // status bar's earlier state is kept for restoreFullscreen.
    if (m_fullscreenFlag) {
        ui::StatusBar& bar = ui::StatusBar::shared();
        m_restoreFullscreen = bar.isHidden();
        bar.setHidden(true);
        if (RefPtr<ZyRootViewController> root = ZyRootViewController::appController())
            view().setFrame(root->resizeView());
    } else if (m_modalFlag) {
        openModal(args, rootWasAttached);
    }
    if (!animation) windowDidOpen();
}

void ZyWindowProxy::openModal(const Value& args, bool rootWasAttached) {
    m_modalFlag = true;
    m_attached = true;
    Ref<ZyViewController> own = controller();
    RefPtr<ui::NavigationController> nav;
    // The window's own controller is wrapped in a navigation controller unless navBarHidden is
    // set.
    if (!argOrWindowProperty("navBarHidden", args)) nav = ui::NavigationController::create(own).ptr();

    Value options = firstOptions(args);
    int transitionStyle = ZyUtils::intValue("modalTransitionStyle", options, -1);
    if (isModalTransitionStyle(transitionStyle)) {
        auto style = static_cast<ui::ModalTransitionStyle>(transitionStyle);
        own->setModalTransitionStyle(style);
        if (nav) nav->setModalTransitionStyle(style);
    }
    bool hasModalStyle = false;
    // hasModalStyle is set only when the key is present, so the -1 default is never applied. A
    // presentation style also needs a navigation controller.
    int modalStyle = ZyUtils::intValue("modalStyle", options, -1, &hasModalStyle);
    // A page curl only curls over the full screen, so it takes no presentation
    // style.
    if (hasModalStyle && isModalPresentationStyle(modalStyle) && nav &&
        ui::NavigationController::answersModalPresentationStyle() &&
        own->modalTransitionStyle() != ui::ModalTransitionStyle::PartialCurl) {
        auto style = static_cast<ui::ModalPresentationStyle>(modalStyle);
        own->setModalPresentationStyle(style);
        nav->setModalPresentationStyle(style);
    }

    // Close later uses this field to choose what to hide: the navigation controller when one was
    // made, otherwise the window's own controller.
    m_navController = nav;
    bool animated = animatedOption(args);
    setupWindowDecorations();

    if (!rootWasAttached) {
        // No root view to present from yet: a plain controller in the application
        // window does.
        m_tempController = nullptr;
        Ref<ui::ViewController> temp = ui::ViewController::create();
        if (RefPtr<ui::Window> window = _window()) window->addSubview(temp->view());
        // The temporary controller always presents the window's own controller, animated, even
        // when a navigation controller was made above.
        temp->presentModalViewController(own, true);
        m_tempController = temp.ptr();
        m_attached = true;
        return;
    }
    Application app = application();
    // Without the host hook, nothing is presented.
    if (!app.showModalController) return;
    if (nav)
        app.showModalController(*nav, animated);
    else
        app.showModalController(own.get(), animated);
}

void ZyWindowProxy::prepareForNavView(Ref<ui::ViewController> navController) {
    // Opens the window as a page of a navigation controller, with no flags, no animation and no
    // attaching: windowReady skips attaching when m_navWindow is set.
    if (!RunLoop::isMainThread()) {
        Ref<ZyWindowProxy> self(*this);
        RunLoop::main().post([self, navController] { self->prepareForNavView(navController); });
        return;
    }
    if (m_opened.load()) return;
    if (!m_opening) {
        m_opening = true;
        ++m_generation;
    }
    m_navController = navController.ptr();
    m_navWindow = true;
    view();
    // The hook gets empty arguments, since there is no open call for it to read.
    if (_handleOpen(Value())) windowReady();
}

void ZyWindowProxy::windowReady() {
    // m_opened makes this run once per opening.
    if (m_opened.load()) return;
    m_opened.store(true);
    if (!m_navWindow) attachViewToTopLevelWindow();
}

void ZyWindowProxy::attachViewToTopLevelWindow() {
    // m_attached makes the later calls from animationWillStart and animationShouldTransition do
    // nothing once the view is in place.
    if (m_attached) return;
    m_attached = true;
    RefPtr<ZyRootViewController> root = ZyRootViewController::appController();
    // A tab's window is not put under the root view, but it is still laid out and, if a root
    // exists, brought to front.
    if (!_isChildOfTab() && root) {
        Ref<ui::View> rootView = root->view();
        if (!rootView->superview() && !m_tempController) {
            // The root view is not in the application window yet: put it there for
            // now. (The root view keeps its own controller; this one only marks the
            // arrangement.)
            m_tempController = ui::ViewController::create().ptr();
            if (RefPtr<ui::Window> window = _window()) window->addSubview(rootView);
        }
        rootView->addSubview(Ref<ui::View>(view()));
        Ref<ZyViewController> own = controller();
        root->openWindow(*this);
        root->windowFocused(own.ptr());
    }
    layoutChildren(true);
    if (root) root->view()->bringSubviewToFront(view());
    Application app = application();
    // The host's splash is hidden after each first attach.
    if (app.hideSplash) app.hideSplash();
}

void ZyWindowProxy::windowDidOpen() {
    // m_opening is cleared after the base runs, so from now on phaseOf reports None for this
    // opening's animation runs.
    ZyViewProxy::windowDidOpen();
    m_opening = false;
    if (hasListeners("open")) fireEvent("open", Value());
    if (!m_focused.load() && handleFocusEvents()) fireFocus(true);
    // Windows taken off the root for an open transition go back behind this one.
    putOtherWindowsBehind();
    if (m_pendingClose && m_pendingClose->generation == m_generation) {
        // From the next pass, outside the open (or its animation's end) that got here. Calls
        // made until then still change what it does.
        Ref<ZyWindowProxy> self(*this);
        RunLoop::main().post([self] { self->runPendingClose(); });
    }
}

void ZyWindowProxy::runPendingClose() {
    // The pending close is cleared before it runs, so calls made during it see none. It is dropped
    // if the window has opened again since. If that close is animated, the open that follows lands
    // in m_reopen; if not, it opens at once.
    std::optional<PendingClose> pending = std::exchange(m_pendingClose, std::nullopt);
    if (!pending || pending->generation != m_generation) return;
    close(pending->args, pending->generation);
    if (pending->reopen) open(*pending->reopen);
}

void ZyWindowProxy::fireFocus(bool focused) {
    // The event does not propagate to ancestors; the flag is stored after the event fires.
    fireEvent(focused ? "focus" : "blur", Value(), false);
    m_focused.store(focused);
}

// Close

void ZyWindowProxy::close(const Value& args) {
    if (!RunLoop::isMainThread()) {
        Ref<ZyWindowProxy> self(*this);
        // Closes are posted to the main thread, just as opens are.
        RunLoop::main().post([self, args] { self->close(args); });
        return;
    }
    if (m_closeUnderWay || m_reopen) {
        // One close per window: the close that runs (or has just run) is this one, and an open
        // asked for since it began is not carried out.
        m_reopen.reset();
        return;
    }
    close(args, m_generation);
}

void ZyWindowProxy::close(const Value& args, uint64_t generation) {
    // Timers and deferred calls from an earlier opening stop here.
    if (generation != m_generation) return;
    if (!m_opened.load()) {
        // The window is on its way (its script still runs): it closes once it has opened,
        // so that the script that asked sees "close" after "open".
        // A later close replaces an earlier one and any open asked for between them.
        if (m_opening && !m_navWindow) m_pendingClose = PendingClose{generation, args, std::nullopt};
        return;
    }
    // Closed now: a close or open still waiting for the opening's end is past.
    m_pendingClose.reset();
    RefPtr<ZyViewProxy> tab;
    {
        std::lock_guard guard(m_tabMutex);
        tab = m_tab;
    }
    // For a tab's window, args [] or a first element with closeByTab true close here directly.
    // Otherwise the tab holder gets [window, first element?]; for example [{}] goes to the holder.
    // Arguments that are not an array always go to the holder.
    if (auto* holder = dynamic_cast<ZyTab*>(tab.get())) {
        bool byTab = args.isArray() &&
                     (args.array().empty() || ZyUtils::boolValue("closeByTab", args.array().get(0), false));
        if (!byTab) {
            Ref<Array> list = Array::create({Value(RefPtr<Object>(this))});
            if (args.isArray() && !args.array().empty()) list->append(args.array().get(0));
            holder->close(Value(list));
            return;
        }
    }
    // Runs before every branch below; m_closing keeps it to once per close.
    windowWillClose();

    // The window was presented from a temporary controller. Dismissing it ends this close, and
    // windowClosed is not called here.
    if (m_tempController) {
        Ref<ui::ViewController> temp(*m_tempController);
        bool animated = animatedOption(args);
        temp->dismissModalViewController(animated);
        if (animated) {
            // Removes only the controller of this close, never a later opening's.
            Ref<ZyWindowProxy> self(*this);
            RunLoop::main().scheduleTimer(durationFromSeconds(kModalCloseDelay), false, [self, temp](Timer&) {
                // The timer compares against the temporary controller that this close dismissed.
                if (self->m_tempController.get() == temp.ptr()) self->removeTempController();
            });
        } else {
            if (temp->isViewLoaded()) temp->view()->removeFromSuperview();
            m_tempController = nullptr;
        }
        return;
    }

    // From here on, an open waits in m_reopen and a second close returns early.
    m_closeUnderWay = true;
    RefPtr<ZyRootViewController> root = ZyRootViewController::appController();
    Ref<ZyViewController> own = controller();
    if (root) root->windowClosed(own.ptr());

    if (m_modalFlag) {
        bool animated = animatedOption(args);
        Application app = application();
        if (app.hideModalController) {
            if (m_navController)
                app.hideModalController(*m_navController, animated);
            else
                app.hideModalController(own.get(), animated);
        }
        if (animated) {
            // The close goes on once the modal has gone, and only for this opening.
            m_modalFlag = false;
            Ref<ZyWindowProxy> self(*this);
            RunLoop::main().scheduleTimer(durationFromSeconds(kModalCloseDelay), false,
                                          [self, generation](Timer&) { self->close(Value(), generation); });
            return;
        }
    }

    m_opening = false;
    // The window and its view stay alive until the current pass of the main loop
    // ends.
    {
        Ref<ZyWindowProxy> self(*this);
        // The posted empty block holds self and the view, releasing them on the main thread after
        // this pass.
        RefPtr<ZyUIView> shown = existingView();
        RunLoop::main().post([self, shown] {});
    }
    // The "close" event fires before _handleClose can stop the close.
    if (hasListeners("close")) fireEvent("close", Value());
    if (root) root->willHideViewController(own.get(), true);
    if (!_handleClose(args)) return;

    RefPtr<ZyAnimation> animation;
    // A tab's window takes no close animation.
    if (!_isChildOfTab()) {
        EvaluatorRef context = pageContext();
        animation = ZyAnimation::animationFromArg(args, context.get(), false);
    }
    if (animation) {
        if (animation->isTransitionAnimation()) {
            m_transitionAnimation = transitionOf(*animation);
            // For example, when the root's only subview is this window, the splash goes back in;
            // otherwise the other windows are taken off and return in animationShouldTransition.
            m_splashTransitionAnimation = root && root->view()->subviews().size() <= 1 && !m_modalFlag;
            if (m_splashTransitionAnimation) {
                Application app = application();
                if (app.attachSplash) app.attachSplash();
            } else {
                takeOtherWindowsOffRoot();
            }
        }
        RefPtr<ZyUIView> shown = existingView();
        // Keeps the view alive while the animation runs; animationDidComplete drops it.
        m_closeView = shown;
        startAnimation(*animation, false);
    }
    // The status bar is restored before the window counts as closed.
    if (m_fullscreenFlag) restoreFullscreen();
    if (!animation) {
        windowClosed(generation);
        return;
    }
    // The animation may never report its end; the window closes by then anyway.
    Ref<ZyWindowProxy> self(*this);
    // If the animation has already closed the window, the timer's call finds m_opened false and
    // returns after telling the root controller.
    RunLoop::main().scheduleTimer(durationFromSeconds(kAnimatedCloseDelay), false,
                                  [self, generation](Timer&) { self->windowClosed(generation); });
}

void ZyWindowProxy::restoreFullscreen() {
    // Puts the status bar back to the state recorded at open and resizes the existing view to the
    // root's new frame.
    ui::StatusBar::shared().setHidden(m_restoreFullscreen);
    if (RefPtr<ZyRootViewController> root = ZyRootViewController::appController()) {
        Rect frame = root->resizeView();
        if (RefPtr<ZyUIView> shown = existingView()) shown->setFrame(frame);
    }
}

void ZyWindowProxy::windowWillClose() {
    // Reset by windowClosed, so the base hook runs once per close.
    if (m_closing.exchange(true)) return;
    ZyViewProxy::windowWillClose();
}

void ZyWindowProxy::windowClosed() {
    // Public entry from any thread. It closes the current generation on the main thread.
    if (!RunLoop::isMainThread()) {
        Ref<ZyWindowProxy> self(*this);
        RunLoop::main().post([self] { self->windowClosed(); });
        return;
    }
    windowClosed(m_generation);
}

void ZyWindowProxy::windowClosed(uint64_t generation) {
    if (generation != m_generation) return;
    RefPtr<ZyRootViewController> root = ZyRootViewController::appController();
    // The root controller is told even when the window never opened.
    if (root) root->closeWindow(*this);
    if (!m_opened.load()) return;
    if (root) root->didHideViewController(controller().get(), true);
    m_opened.store(false);
    m_attached = false;
    m_opening = false;
    m_closing.store(false);
    // The view is detached before windowDidClose, and the controllers are released after it, so
    // the next controller() call makes a new one.
    detachView();
    m_closeUnderWay = false;
    windowDidClose();
    releaseControllers();
    if (m_reopen) {
        // From the next pass, outside the timer or animation end that got here. A close asked
        // for until then still drops it.
        Ref<ZyWindowProxy> self(*this);
        // The stored arguments are taken with exchange, so a close made before this block runs
        // finds m_reopen empty and cancels the reopen.
        RunLoop::main().post([self] {
            if (std::optional<Value> reopen = std::exchange(self->m_reopen, std::nullopt))
                self->open(*reopen);
        });
    }
}

void ZyWindowProxy::releaseControllers() {
    m_navController = nullptr;
    m_controller = nullptr;
}

// Animations

void ZyWindowProxy::startAnimation(ZyAnimation& animation, bool opening) {
    // Recorded first: the run tells the window that it starts before animate returns.
    m_runs.push_back({RefPtr<ZyAnimation>(&animation), m_generation, opening});
    // m_runs may hold several entries for one animation object: phaseOf reads the newest, and
    // animationDidComplete removes the oldest.
    animation.setDelegate(this);
    animation.animate(Value(RefPtr<Object>(this)));
}

ZyWindowProxy::RunPhase ZyWindowProxy::phaseOf(const ZyAnimation& animation) const {
    // A run from an older generation counts as None. An opening run counts only while m_opening is
    // set, and a closing run only while m_closing is set; for example, an open animation that ends
    // after windowDidOpen reports None.
    for (auto run = m_runs.rbegin(); run != m_runs.rend(); ++run) {
        if (run->animation.get() != &animation) continue;
        if (run->generation != m_generation) return RunPhase::None;
        if (run->opening) return m_opening ? RunPhase::Opening : RunPhase::None;
        return m_closing.load() ? RunPhase::Closing : RunPhase::None;
    }
    return RunPhase::None;
}

void ZyWindowProxy::animationWillStart(ZyAnimation& animation) {
    switch (phaseOf(animation)) {
    case RunPhase::Opening: {
        // In a splash transition, animationShouldTransition attaches the view instead. Otherwise a
        // visible splash image is made transparent and the view is attached now.
        if (m_splashTransitionAnimation) return;
        Application app = application();
        if (app.isSplashVisible && app.isSplashVisible() && app.splash) {
            if (RefPtr<ui::ImageView> splash = app.splash()) splash->setAlpha(0);
        }
        attachViewToTopLevelWindow();
        return;
    }
    case RunPhase::Closing:
        // In a splash close, the view leaves as the animation starts.
        if (m_splashTransitionAnimation) detachView();
        return;
    case RunPhase::None:
        return;
    }
}

// Always answers false: any subview swapping happens in this method, not in the animation.
bool ZyWindowProxy::animationShouldTransition(ZyAnimation& animation) {
    RunPhase phase = phaseOf(animation);
    RefPtr<ZyRootViewController> root = ZyRootViewController::appController();
    if (phase == RunPhase::None || !root) return false;
    Ref<ui::View> rootView = root->view();
    // Only the platform's transitions play; another number swaps the views without one.
    if (m_transitionAnimation >= static_cast<int>(ui::AnimationTransition::FlipFromLeft) &&
        m_transitionAnimation <= static_cast<int>(ui::AnimationTransition::CurlDown))
        ui::Animator::shared().setTransition(static_cast<ui::AnimationTransition>(m_transitionAnimation),
                                             rootView->layer());
    if (phase == RunPhase::Opening) {
        // When opening over the splash, the splash image is removed; otherwise the other windows
        // come off the root, and this window is attached either way.
        if (m_splashTransitionAnimation) {
            m_splashTransitionAnimation = false;
            Application app = application();
            if (RefPtr<ui::ImageView> splash = app.splash ? app.splash() : nullptr)
                splash->removeFromSuperview();
        } else {
            takeOtherWindowsOffRoot();
        }
        attachViewToTopLevelWindow();
        return false;
    }
    // When closing, the removed windows go back under the root and this view is detached. If none
    // were removed, nothing changes.
    if (m_reattachWindows.empty()) return false;
    for (const Ref<ui::View>& other : m_reattachWindows)
        rootView->addSubview(other);
    m_reattachWindows.clear();
    detachView();
    return false;
}

void ZyWindowProxy::animationDidComplete(ZyAnimation& animation) {
    // Only the first run recorded for this animation is consumed.
    auto run = m_runs.begin();
    while (run != m_runs.end() && run->animation.get() != &animation)
        ++run;
    if (run == m_runs.end()) return;
    AnimationRun ended = *run;
    m_runs.erase(run);
    if (ended.generation != m_generation) return; // the window opened again since
    if (ended.opening) {
        if (m_opening) windowDidOpen();
        return;
    }
    // The close-animation view is let go even when the window was no longer closing.
    if (m_closing.load()) windowClosed(ended.generation);
    m_closeView = nullptr;
}

void ZyWindowProxy::takeOtherWindowsOffRoot() {
    m_reattachWindows.clear();
    RefPtr<ZyRootViewController> root = ZyRootViewController::appController();
    if (!root) return;
    Ref<ui::View> rootView = root->view();
    RefPtr<ZyUIView> own = existingView();
    // A copy of the subviews is taken because removing views changes the root's list. Every window
    // but this one is kept for putting back later.
    std::vector<Ref<ui::View>> subviews = rootView->subviews();
    for (const Ref<ui::View>& subview : subviews) {
        if (subview.ptr() == own.get()) continue;
        m_reattachWindows.push_back(subview);
        subview->removeFromSuperview();
    }
}

void ZyWindowProxy::putOtherWindowsBehind() {
    if (m_reattachWindows.empty()) return;
    std::vector<Ref<ui::View>> others = std::move(m_reattachWindows);
    // The moved-from vector is cleared so the field is left in a defined empty state.
    m_reattachWindows.clear();
    RefPtr<ZyRootViewController> root = ZyRootViewController::appController();
    if (!root) return;
    Ref<ui::View> rootView = root->view();
    for (const Ref<ui::View>& other : others) {
        rootView->addSubview(other);
        // Each window is added to the root and then sent to the back, below this window.
        rootView->sendSubviewToBack(other.get());
    }
}

// Teardown

void ZyWindowProxy::destroy() {
    // Runs once. The tab link is cleared under its lock from any thread.
    if (destroyed()) return;
    {
        std::lock_guard guard(m_tabMutex);
        m_tab = nullptr;
    }
    if (RunLoop::isMainThread()) {
        releaseMainThreadState();
    } else if (!inFinalRelease()) {
        Ref<ZyWindowProxy> self(*this);
        RunLoop::main().post([self] { self->releaseMainThreadState(); });
    } else {
        // The last release: nothing else can reach the fields (a controller would
        // have held the window), so they are taken here and let go on the main
        // thread.
        auto held = std::make_shared<std::vector<RefPtr<Object>>>();
        // In the final release self cannot be retained, so the fields move into a shared list that
        // the posted block holds until it runs on the main thread.
        held->push_back(std::move(m_tempController));
        held->push_back(std::move(m_closeView));
        for (Ref<ui::View>& other : m_reattachWindows)
            held->push_back(RefPtr<Object>(other.ptr()));
        m_reattachWindows.clear();
        RunLoop::main().post([held] {});
    }
    // The base teardown runs last, after the window's own state is released or handed off.
    ZyViewProxy::destroy();
}

void ZyWindowProxy::releaseMainThreadState() {
    // With the pending close and reopen cleared, the already-posted runPendingClose and reopen
    // blocks find nothing to do.
    m_pendingClose.reset();
    m_reopen.reset();
    m_controller = nullptr;
    m_navController = nullptr;
    m_reattachWindows.clear();
    m_closeView = nullptr;
    m_runs.clear();
}

} // namespace zy
