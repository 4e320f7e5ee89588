/*
 * Top-level view that ties together visibility, the root controller's appearance calls and touch
 * delivery. setHidden tells the application and sends the root controller appear or disappear
 * calls. setRootViewController puts the controller's view in the window, sized to the application
 * frame. sendEvent first offers each touch to scroll views through m_scrollTouches, which holds
 * one entry per touch from Began until Ended or Cancelled, then sends the remaining touches
 * grouped by view. Once a scroll view owns a touch, it gets every later phase of that touch
 * instead of the view.
 */
#include "platform/ui/Window.h"

#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"

#include <algorithm>
#include <cmath>

namespace zy::ui {

Ref<Window> Window::create(const Rect& frame) {
    return adoptRef(new Window(frame));
}

Window::Window(const Rect& frame) : View(frame) {
    // Starts hidden; it shows only after setHidden(false) or makeKeyAndVisible.
    layer().setHidden(true);
}

Window::~Window() = default;

RefPtr<ViewController> Window::rootViewController() const {
    return m_rootViewController;
}

void Window::setHidden(bool hidden) {
    // An unchanged value is a no-op, so appearance calls are never sent twice in a row.
    if (hidden == isHidden()) return;
    // Keeps the window alive while the application and controller callbacks run, in case one of
    // them drops the last other reference.
    Ref<Window> keep(*this);
    View::setHidden(hidden);
    // The application is told before the controller, so the window is already listed, or unlisted,
    // when the controller's calls run.
    Application::shared().windowVisibilityChanged(*this, !hidden);
    if (m_rootViewController) {
        if (hidden) {
            m_rootViewController->viewWillDisappear(false);
            m_rootViewController->viewDidDisappear(false);
        } else {
            m_rootViewController->viewWillAppear(false);
            m_rootViewController->viewDidAppear(false);
        }
    }
}

void Window::makeKeyAndVisible() {
    makeKeyWindow();
    setHidden(false);
}

void Window::makeKeyWindow() {
    Application::shared().setKeyWindow(*this);
}

bool Window::isKeyWindow() const {
    return Application::shared().keyWindow().get() == this;
}

void Window::setRootViewController(RefPtr<ViewController> controller) {
    // Setting the same controller again does nothing, so its view is not re-added and gets no
    // second appearance.
    if (controller.get() == m_rootViewController.get()) return;
    // Only a loaded view is removed; asking view() of an unloaded controller would load it just to
    // remove it.
    if (m_rootViewController && m_rootViewController->isViewLoaded())
        m_rootViewController->view()->removeFromSuperview();
    m_rootViewController = std::move(controller);
    if (!m_rootViewController) return;
    Ref<View> view = m_rootViewController->view();
    // The application frame is converted into the window's coordinates from those of no view.
    view->setFrame(convertRectFromView(Screen::main().applicationFrame(), nullptr));
    addSubview(view);
    // A hidden window leaves the appearance calls to a later setHidden(false).
    if (!isHidden()) {
        m_rootViewController->viewWillAppear(false);
        m_rootViewController->viewDidAppear(false);
    }
}

Window::ScrollTouch* Window::findScrollTouch(const Touch& touch) {
    for (auto& s : m_scrollTouches)
        if (s.touch.ptr() == &touch) return &s;
    return nullptr;
}

bool Window::offerToScrollViews(TouchPhase phase, const Ref<Touch>& touch, const Event& event) {
    if (phase == TouchPhase::Began) {
        // A Began for a touch object that is already tracked replaces its old entry.
        std::erase_if(m_scrollTouches, [&](const ScrollTouch& s) { return s.touch.ptr() == touch.ptr(); });
        // down is the touch's location given with no view; later Moved phases measure the drag
        // distance against it.
        ScrollTouch entry{touch, touch->locationInView(nullptr), {}, nullptr, false};
        // Walks from the touched view outward, so candidates run innermost first; scroll views
        // with scrolling turned off are skipped.
        for (RefPtr<View> v = touch->view(); v; v = v->superview()) {
            auto* scroll = dynamic_cast<ScrollView*>(v.get());
            if (!scroll || !scroll->isScrollEnabled()) continue;
            entry.candidates.emplace_back(scroll);
            // A touch that stops a glide belongs to that scroll view from the start.
            if (!entry.owner && scroll->touchDown(touch.get())) {
                entry.owner = scroll;
                entry.decided = true;
            }
        }
        // With no scroll view above the touch, nothing is recorded and the touch goes to its view.
        if (entry.candidates.empty()) return false;
        bool kept = static_cast<bool>(entry.owner);
        m_scrollTouches.push_back(std::move(entry));
        return kept;
    }
    ScrollTouch* entry = findScrollTouch(touch.get());
    if (!entry) return false;
    if (phase == TouchPhase::Moved) {
        // An owner gets every move; the view sees none of them.
        if (RefPtr<ScrollView> owner = entry->owner) {
            owner->dragMoved(touch.get());
            return true;
        }
        // Decided without an owner means the touch was left to its view, and it stays there.
        if (entry->decided) return false;
        Point p = touch->locationInView(nullptr);
        // Moves within kDragThreshold of the start, measured as straight-line distance, stay with
        // the view; for example, a move of (3, 4) counts as 5 points.
        if (std::hypot(p.x - entry->down.x, p.y - entry->down.y) <= ScrollView::kDragThreshold) return false;
        // Past the threshold the choice is made once: the innermost that scrolls that way.
        entry->decided = true;
        // Works on a copy of the list, so calls into the scroll views do not iterate the entry's
        // own vector.
        std::vector<WeakPtr<ScrollView>> candidates = entry->candidates;
        RefPtr<ScrollView> taker;
        for (auto& weak : candidates) {
            RefPtr<ScrollView> scroll = weak.lock();
            if (scroll && scroll->wantsTouch(touch.get())) {
                taker = scroll;
                break;
            }
        }
        // Every candidate but the taker forgets the touch, or all of them do when none takes it.
        for (auto& weak : candidates)
            if (RefPtr<ScrollView> other = weak.lock(); other && other != taker)
                other->touchGone(touch.get());
        if (!taker) return false;
        entry->owner = taker;
        // The touched view gets touchesCancelled for this touch before the scroll view's first
        // drag step.
        if (RefPtr<View> view = touch->view()) view->touchesCancelled({touch}, event);
        taker->dragMoved(touch.get());
        return true;
    }
    // Ended or cancelled: the entry goes.
    RefPtr<ScrollView> owner = entry->owner;
    // Owner and candidates are copied out before the entry is erased, because erasing invalidates
    // entry.
    std::vector<WeakPtr<ScrollView>> candidates = entry->candidates;
    std::erase_if(m_scrollTouches, [&](const ScrollTouch& s) { return s.touch.ptr() == touch.ptr(); });
    for (auto& weak : candidates)
        if (RefPtr<ScrollView> scroll = weak.lock(); scroll && scroll != owner)
            scroll->touchGone(touch.get());
    // An owned touch ends or cancels as a drag; an unowned one goes on to its view.
    if (!owner) return false;
    if (phase == TouchPhase::Ended)
        owner->dragEnded(touch.get());
    else
        owner->dragCancelled(touch.get());
    return true;
}

void Window::sendEvent(TouchPhase phase, const TouchSet& all, const Event& event) {
    // Touches kept by a scroll view are dropped here; the rest keep their order.
    TouchSet touches;
    for (const auto& touch : all)
        if (!offerToScrollViews(phase, touch, event)) touches.push_back(touch);
    // One call per view, with that view's touches of this phase.
    std::vector<RefPtr<View>> views;
    // Views are collected in first-touch order with duplicates skipped, so each view gets one call
    // with all its touches of this phase. Touches with no view are dropped.
    for (const auto& touch : touches) {
        RefPtr<View> view = touch->view();
        if (view && std::find(views.begin(), views.end(), view) == views.end()) views.push_back(view);
    }
    for (auto& view : views) {
        TouchSet mine;
        for (const auto& touch : touches)
            if (touch->view() == view) mine.push_back(touch);
        switch (phase) {
        case TouchPhase::Began:
            view->touchesBegan(mine, event);
            break;
        case TouchPhase::Moved:
            view->touchesMoved(mine, event);
            break;
        case TouchPhase::Ended:
            view->touchesEnded(mine, event);
            break;
        case TouchPhase::Cancelled:
            view->touchesCancelled(mine, event);
            break;
        // Stationary touches are not delivered.
        case TouchPhase::Stationary:
            break;
        }
    }
}

Point Window::convertFromScreen(Point p) const {
    // The inverse of the layer's transform to its superlayer maps screen points into the window;
    // convertToScreen applies the same transform forward.
    return layer().model().toSuperlayer().inverted().apply(p);
}

Point Window::convertToScreen(Point p) const {
    return layer().model().toSuperlayer().apply(p);
}

} // namespace zy::ui
