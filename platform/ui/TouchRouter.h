#pragma once

#include "platform/ui/Responder.h"

#include <utility>
#include <vector>

namespace zy::ui {

// Turns finger positions on the screen into touches: finds the window and view under a new
// finger with the hit test, counts taps, and delivers each phase through the window.
class TouchRouter {
public:
    // A second tap counts as a double tap when it starts this soon and this close.
    static constexpr double kMultiTapInterval = 0.35;
    static constexpr double kMultiTapDistance = 12;

    // False when nothing took the touch (no window, no view, a view that is busy with
    // another finger). The status bar takes a finger itself: lifted on the bar, it scrolls
    // the shown content to the top.
    bool touchDown(int finger, Point screenPoint);
    void touchMove(int finger, Point screenPoint);
    void touchUp(int finger, Point screenPoint);
    // Several fingers down, or up, in one event (a view sees them in one call).
    using FingerPoint = std::pair<int, Point>;
    bool touchesDown(const std::vector<FingerPoint>& fingers);
    void touchesUp(const std::vector<FingerPoint>& fingers);
    void cancelAll();

    // The view a touch at that point would go to.
    RefPtr<View> viewAt(Point screenPoint) const;
    size_t activeTouchCount() const { return m_active.size(); }
    void reset();

private:
    struct Finger {
        int id;
        Ref<Touch> touch;
        Point start;
        bool moved = false;
    };
    Finger* find(int id);
    // A new finger's touch, not yet delivered; null when no view takes it.
    RefPtr<Touch> addFinger(int finger, Point screenPoint);
    void deliver(TouchPhase phase, const TouchSet& changed);
    double now() const;

    std::vector<Finger> m_active;
    int m_statusBarFinger = -1;
    Point m_lastTapPoint;
    double m_lastTapTime = -1e9;
    int m_lastTapCount = 0;
};

} // namespace zy::ui
