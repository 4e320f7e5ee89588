/*
 * Owns one view, made lazily the first time view() is asked, and runs modal presentation over it.
 * presentModalViewController links presenter and modal through the strong m_modal and the weak
 * m_parent, places the modal view in a window and sends the four appearance calls around an
 * optional animation. dismissModalViewController undoes the link and removes the view. A
 * completion lambda holds both controllers strongly, and on dismissal the view too, so the
 * did-appear and did-disappear calls still reach them when an animation ends. Each controller
 * listens for the application's memory warning from construction to destruction.
 */
#include "platform/ui/ViewController.h"

#include "platform/base/Log.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/StatusBar.h"
#include "platform/ui/Window.h"

namespace zy::ui {

Ref<ViewController> ViewController::create() {
    return adoptRef(new ViewController);
}

ViewController::ViewController() {
    // The observer holds only a weak pointer, so the registration does not keep the controller
    // alive; the warning is passed on only while lock() still yields it.
    WeakPtr<ViewController> weak(this);
    m_memoryObserver = NotificationCenter::defaultCenter().addObserver(
        Application::DidReceiveMemoryWarningNotification, [weak](const Notification&) {
            if (RefPtr<ViewController> self = weak.lock()) self->didReceiveMemoryWarning();
        });
}

ViewController::~ViewController() {
    NotificationCenter::defaultCenter().removeObserver(m_memoryObserver);
    // Clears the view's back pointer so a view that outlives its controller no longer refers to
    // it.
    if (m_view) m_view->setViewController(nullptr);
}

Ref<View> ViewController::view() {
    // Lazy load: loadView runs once, then viewDidLoad. A subclass loadView that sets no view still
    // gets a plain one of the application frame's size, so the returned Ref is never built from
    // null.
    if (!m_view) {
        loadView();
        if (!m_view) setView(View::create(Rect(Point(), Screen::main().applicationFrame().size)));
        viewDidLoad();
    }
    return Ref<View>(*m_view);
}

void ViewController::setView(RefPtr<View> view) {
    // Detaches the old view before the swap and attaches the new one, keeping view and controller
    // pointing at each other; passing null just unloads.
    if (m_view) m_view->setViewController(nullptr);
    m_view = std::move(view);
    if (m_view) m_view->setViewController(this);
}

void ViewController::loadView() {
    setView(View::create(Rect(Point(), Screen::main().applicationFrame().size)));
}

bool ViewController::shouldAutorotateToInterfaceOrientation(int orientation) {
    return orientation == OrientationPortrait;
}

int ViewController::interfaceOrientation() const {
    return StatusBar::shared().orientation();
}

RefPtr<Responder> ViewController::nextResponder() const {
    // The responder chain goes from the controller to its view's superview; with no loaded view
    // the chain ends here.
    return m_view ? m_view->superview() : nullptr;
}

void ViewController::presentModalViewController(Ref<ViewController> modal, bool animated) {
    // A second modal, presenting itself, or a controller that already has a live parent is
    // refused; each case only logs and leaves all state as it was.
    if (m_modal) {
        log("[WARN] %@ already presents a modal view controller", description());
        return;
    }
    if (modal.ptr() == this || modal->parentViewController()) {
        log("[WARN] a view controller cannot be presented twice");
        return;
    }
    // Prefers the window holding this controller's view and falls back to the key window.
    // isViewLoaded is tested first so this lookup does not load the view.
    RefPtr<Window> window = isViewLoaded() ? m_view->window() : nullptr;
    if (!window) window = Application::shared().keyWindow();
    if (!window) {
        log("[WARN] cannot present a modal view controller: no window");
        return;
    }
    // The link is set before modal->view(), so the modal's viewDidLoad already sees its parent.
    m_modal = modal;
    modal->m_parent = WeakPtr<ViewController>(this);
    Ref<View> modalView = modal->view();
    Rect screenFrame = Screen::main().applicationFrame();
    // Keeps the application frame's size and moves its origin from screen into window coordinates.
    Rect target(window->convertFromScreen(screenFrame.origin), screenFrame.size);
    // The will calls come before any frame change or animation and the did calls only from done,
    // so subclasses see the pair bracket the transition.
    modal->viewWillAppear(animated);
    viewWillDisappear(animated);
    // done holds self and modal strongly, keeping both alive until an animated transition
    // finishes.
    Ref<ViewController> self(*this);
    auto done = [self, modal, animated](bool) {
        modal->viewDidAppear(animated);
        self->viewDidDisappear(animated);
    };
    // Without animation the view is placed at its target and done runs at once, before this
    // returns.
    if (!animated) {
        modalView->setFrame(target);
        window->addSubview(modalView);
        done(true);
        return;
    }
    animatePresentation(modalView.get(), *window, target, modal->modalTransitionStyle(), done);
}

void ViewController::animatePresentation(View& modalView, Window& window, const Rect& target,
                                         ModalTransitionStyle style, std::function<void(bool)> done) {
    Ref<View> view(modalView);
    Animator& animator = Animator::shared();
    // FlipHorizontal uses a named animator block with a layer transition on the whole window.
    // CrossDissolve fades in from alpha 0. Every other style, CoverVertical included, starts one
    // screen height below the target and slides up.
    switch (style) {
    case ModalTransitionStyle::FlipHorizontal:
        animator.begin("modal");
        animator.setDuration(kModalTransitionDuration);
        animator.setTransition(AnimationTransition::FlipFromRight, window.layer());
        // done becomes the block's stop callback, so it runs when the flip ends.
        animator.setDidStop(std::move(done));
        view->setFrame(target);
        window.addSubview(view);
        animator.commit();
        return;
    case ModalTransitionStyle::CrossDissolve:
        view->setFrame(target);
        view->setAlpha(0);
        window.addSubview(view);
        Animator::animate(
            {kModalTransitionDuration}, [&] { view->setAlpha(1); }, std::move(done));
        return;
    default:
        // For example, a 480-high screen and a target at y 20 start the view at y 500, below the
        // screen.
        view->setFrame(target.offset(0, Screen::main().bounds().height()));
        window.addSubview(view);
        Animator::animate(
            {kModalTransitionDuration}, [&] { view->setFrame(target); }, std::move(done));
        return;
    }
}

void ViewController::dismissModalViewController(bool animated) {
    // With nothing presented the call goes to the parent, so a modal can dismiss itself; with
    // neither, nothing happens.
    if (!m_modal) {
        if (RefPtr<ViewController> parent = parentViewController())
            parent->dismissModalViewController(animated);
        return;
    }
    // releaseNonNull empties m_modal first, so a reentrant dismiss from the callbacks below finds
    // nothing left to take away.
    Ref<ViewController> modal = m_modal.releaseNonNull();
    // A modal that presents one of its own has that one taken away first, unanimated, so nested
    // modals go top-down.
    if (modal->m_modal) modal->dismissModalViewController(false);
    modal->m_parent.reset();
    modal->viewWillDisappear(animated);
    viewWillAppear(animated);
    Ref<ViewController> self(*this);
    // done captures the view strongly so it can still be removed after the animation.
    Ref<View> modalView = modal->view();
    auto done = [self, modal, modalView, animated](bool) {
        modalView->removeFromSuperview();
        // Unhides the view, since the flip dismissal hides it; a later presentation of the same
        // controller would otherwise show nothing.
        modalView->setHidden(false);
        modal->viewDidDisappear(animated);
        self->viewDidAppear(animated);
    };
    // With no animation, or with the view in no window, done runs at once; animateDismissal needs
    // the view's window for its layer.
    if (!animated || !modalView->window()) {
        done(true);
        return;
    }
    animateDismissal(modalView.get(), modal->modalTransitionStyle(), done);
}

void ViewController::animateDismissal(View& modalView, ModalTransitionStyle style,
                                      std::function<void(bool)> done) {
    Ref<View> view(modalView);
    RefPtr<Window> window = view->window();
    Animator& animator = Animator::shared();
    switch (style) {
    case ModalTransitionStyle::FlipHorizontal:
        animator.begin("modal");
        animator.setDuration(kModalTransitionDuration);
        // FlipFromLeft mirrors the presentation's FlipFromRight; hiding the view inside the block
        // lets the flip reveal the window without it.
        animator.setTransition(AnimationTransition::FlipFromLeft, window->layer());
        animator.setDidStop(std::move(done));
        view->setHidden(true);
        animator.commit();
        return;
    case ModalTransitionStyle::CrossDissolve:
        Animator::animate(
            {kModalTransitionDuration}, [&] { view->setAlpha(0); }, std::move(done));
        return;
    default: {
        // Slides the view down one screen height from its current center; for example, center y
        // 250 on a 480-high screen ends at 730.
        Point c = view->center();
        double drop = Screen::main().bounds().height();
        Animator::animate(
            {kModalTransitionDuration},
            [&] {
                view->setCenter({c.x, c.y + drop});
            },
            std::move(done));
        return;
    }
    }
}

} // namespace zy::ui
