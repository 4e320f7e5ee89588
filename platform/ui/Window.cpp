#include "platform/ui/Window.h"

#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"

#include <algorithm>

namespace zy::ui {

Ref<Window> Window::create(const Rect& frame) {
    return adoptRef(new Window(frame));
}

Window::Window(const Rect& frame) : View(frame) {
    layer().setHidden(true);
}

Window::~Window() = default;

RefPtr<ViewController> Window::rootViewController() const {
    return m_rootViewController;
}

void Window::setHidden(bool hidden) {
    if (hidden == isHidden()) return;
    Ref<Window> keep(*this);
    View::setHidden(hidden);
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
    if (controller.get() == m_rootViewController.get()) return;
    if (m_rootViewController && m_rootViewController->isViewLoaded())
        m_rootViewController->view()->removeFromSuperview();
    m_rootViewController = std::move(controller);
    if (!m_rootViewController) return;
    Ref<View> view = m_rootViewController->view();
    view->setFrame(convertRectFromView(Screen::main().applicationFrame(), nullptr));
    addSubview(view);
    if (!isHidden()) {
        m_rootViewController->viewWillAppear(false);
        m_rootViewController->viewDidAppear(false);
    }
}

void Window::sendEvent(TouchPhase phase, const TouchSet& touches, const Event& event) {
    // One call per view, with that view's touches of this phase.
    std::vector<RefPtr<View>> views;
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
        case TouchPhase::Stationary:
            break;
        }
    }
}

Point Window::convertFromScreen(Point p) const {
    return layer().model().toSuperlayer().inverted().apply(p);
}

Point Window::convertToScreen(Point p) const {
    return layer().model().toSuperlayer().apply(p);
}

} // namespace zy::ui
