/*
 * Keeps one record per finger, each holding the touch made when the finger went down, and turns
 * screen positions into phases of those touches. A new finger is hit-tested to a view through its
 * window. A finger on the status bar is held aside and never becomes a touch. deliver sends the
 * changed touches to their windows with an event listing every active touch. Tap counts carry from
 * a lifted, unmoved finger to the next finger that comes down nearby.
 */
#include "platform/ui/TouchRouter.h"

#include "platform/ui/Animator.h"
#include "platform/ui/Application.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/StatusBar.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cmath>

namespace zy::ui {

double TouchRouter::now() const {
    // Seconds on the animator's clock, so touch times and animations share one time base.
    return std::chrono::duration<double>(Animator::shared().now().time_since_epoch()).count();
}

TouchRouter::Finger* TouchRouter::find(int id) {
    for (auto& f : m_active)
        if (f.id == id) return &f;
    return nullptr;
}

RefPtr<View> TouchRouter::viewAt(Point screenPoint) const {
    if (StatusBar::shared().frame().contains(screenPoint)) return nullptr;
    RefPtr<Window> window = Application::shared().windowAt(screenPoint);
    if (!window) return nullptr;
    return window->hitTest(window->convertFromScreen(screenPoint), nullptr);
}

bool TouchRouter::touchDown(int finger, Point screenPoint) {
    return touchesDown({{finger, screenPoint}});
}

bool TouchRouter::touchesDown(const std::vector<FingerPoint>& fingers) {
    bool taken = false;
    TouchSet began;
    for (const auto& [finger, screenPoint] : fingers) {
        // A finger id that is still down is first ended at the new point, so one id never has two
        // touches.
        if (find(finger)) touchUp(finger, screenPoint);
        if (StatusBar::shared().frame().contains(screenPoint)) {
            // Only one status bar finger is remembered; a later one replaces it.
            m_statusBarFinger = finger;
            taken = true;
            continue;
        }
        if (RefPtr<Touch> touch = addFinger(finger, screenPoint)) began.push_back(Ref<Touch>(*touch));
    }
    if (!began.empty()) deliver(TouchPhase::Began, began);
    return taken || !began.empty();
}

RefPtr<Touch> TouchRouter::addFinger(int finger, Point screenPoint) {
    RefPtr<View> view = viewAt(screenPoint);
    if (!view) return nullptr;
    // A view that takes one touch at a time refuses a finger while an active touch is already on
    // it.
    if (!view->isMultipleTouchEnabled()) {
        for (auto& f : m_active)
            if (f.touch->view() == view) return nullptr;
    }
    RefPtr<Window> window = view->window();
    if (!window) return nullptr;
    double t = now();
    bool again =
        t - m_lastTapTime <= kMultiTapInterval &&
        std::hypot(screenPoint.x - m_lastTapPoint.x, screenPoint.y - m_lastTapPoint.y) <= kMultiTapDistance;
    // Example: the last tap ended with a count of 1 at t = 10.0, and this finger comes down at
    // 10.2, 5 points away. Both tests pass, so the count is 2. After 0.4 s or at 13 points away,
    // it starts again at 1.
    int tapCount = again ? m_lastTapCount + 1 : 1;
    Ref<Touch> touch = Touch::create(view, window, window->convertFromScreen(screenPoint), tapCount, t);
    m_active.push_back({finger, touch, screenPoint});
    return RefPtr<Touch>(touch.ptr());
}

void TouchRouter::touchMove(int finger, Point screenPoint) {
    Finger* f = find(finger);
    if (!f) return;
    RefPtr<Window> window = f->touch->window();
    Point local = window ? window->convertFromScreen(screenPoint) : screenPoint;
    // A move that leaves the window position unchanged delivers nothing.
    if (local == f->touch->locationInView(nullptr)) return;
    // Once the finger drifts more than 12 points from where it went down, lifting it no longer
    // counts as a tap.
    if (std::hypot(screenPoint.x - f->start.x, screenPoint.y - f->start.y) > kMultiTapDistance)
        f->moved = true;
    f->touch->moveTo(local, now());
    Ref<Touch> touch = f->touch;
    deliver(TouchPhase::Moved, {touch});
}

void TouchRouter::touchUp(int finger, Point screenPoint) {
    touchesUp({{finger, screenPoint}});
}

void TouchRouter::touchesUp(const std::vector<FingerPoint>& fingers) {
    TouchSet ended;
    for (const auto& [finger, screenPoint] : fingers) {
        if (finger == m_statusBarFinger) {
            m_statusBarFinger = -1;
            // The id is cleared either way; scrolling to the top happens only when the finger
            // lifts over the bar.
            if (StatusBar::shared().frame().contains(screenPoint)) ScrollView::statusBarTapped();
            continue;
        }
        Finger* f = find(finger);
        if (!f) continue;
        RefPtr<Window> window = f->touch->window();
        Point local = window ? window->convertFromScreen(screenPoint) : screenPoint;
        // The last position is applied first, so the touch ends where the finger left.
        if (local != f->touch->locationInView(nullptr)) f->touch->moveTo(local, now());
        // A tap followed by another close by soon after counts up.
        if (f->moved) {
            // The very old time makes the interval test fail, so the next finger starts at a count
            // of 1.
            m_lastTapCount = 0;
            m_lastTapTime = -1e9;
        } else {
            m_lastTapCount = f->touch->tapCount();
            m_lastTapTime = now();
            m_lastTapPoint = screenPoint;
        }
        ended.push_back(f->touch);
    }
    if (ended.empty()) return;
    // The ended touches are still among the event's touches while they are delivered.
    deliver(TouchPhase::Ended, ended);
    std::erase_if(m_active, [&](const Finger& a) {
        return std::any_of(ended.begin(), ended.end(),
                           [&](const Ref<Touch>& t) { return t.ptr() == a.touch.ptr(); });
    });
}

void TouchRouter::cancelAll() {
    m_statusBarFinger = -1;
    if (m_active.empty()) return;
    TouchSet all;
    for (auto& f : m_active)
        all.push_back(f.touch);
    // Cancelled touches are in the event too, because m_active is cleared only after delivery.
    deliver(TouchPhase::Cancelled, all);
    m_active.clear();
}

void TouchRouter::deliver(TouchPhase phase, const TouchSet& changed) {
    for (const auto& touch : changed)
        touch->setPhase(phase);
    TouchSet all;
    for (auto& f : m_active)
        all.push_back(f.touch);
    Event event(all, now());
    std::vector<RefPtr<Window>> windows;
    // Windows are taken in the order their first touch appears. A touch without a window still has
    // its phase set but is not sent.
    for (const auto& touch : changed) {
        RefPtr<Window> window = touch->window();
        if (window && std::find(windows.begin(), windows.end(), window) == windows.end())
            windows.push_back(window);
    }
    for (auto& window : windows) {
        TouchSet mine;
        for (const auto& touch : changed)
            if (touch->window() == window) mine.push_back(touch);
        // Each window gets only its own changed touches, but the same event listing all active
        // touches.
        window->sendEvent(phase, mine, event);
    }
}

void TouchRouter::reset() {
    // Drops every touch without delivering any phase.
    m_active.clear();
    m_statusBarFinger = -1;
    m_lastTapTime = -1e9;
    m_lastTapCount = 0;
}

} // namespace zy::ui
