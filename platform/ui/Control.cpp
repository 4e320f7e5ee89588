/*
 * Turns touches into control events and sends them to registered actions. touchesBegan takes the
 * first touch, keeps it only weakly and highlights the control. The moved, ended and cancelled
 * handlers act only on that same touch, and each reports what happened through
 * sendActionsForControlEvents. That method sends the mask one bit at a time over a copy of
 * m_actions, taken again for each bit. The enabled, selected and highlighted setters call
 * stateDidChange only on a real change, and state() combines the three into a flag mask.
 */
#include "platform/ui/Control.h"

#include "platform/foundation/MainThread.h"

#include <algorithm>

namespace zy::ui {

Control::Control(const Rect& frame) : View(frame) {}

void Control::addTarget(Object* target, unsigned events, Action action) {
    ZY_ASSERT_MAIN_THREAD();
    // An empty mask or an empty function registers nothing, so every stored registration has at
    // least one event bit.
    if (!events || !action) return;
    // hasTarget stays false for a null target, so such an action is never dropped as expired.
    // targetKey keeps the raw pointer, so removeTarget can still match after the weak reference
    // dies. The id lets a dispatch tell whether this registration was removed while it was
    // sending.
    m_actions.push_back({m_nextId++, target != nullptr, WeakPtr<Object>(target), target, events,
                         std::make_shared<Action>(std::move(action))});
}

void Control::removeTarget(const Object* target, unsigned events) {
    ZY_ASSERT_MAIN_THREAD();
    // Only bits are cleared, so a registration keeps its other events: events 1|64 with 64 removed
    // leaves 1.
    for (auto& r : m_actions)
        if (!target || r.targetKey == target) r.events &= ~events;
    // A registration left with no events at all is removed.
    std::erase_if(m_actions, [](const Registration& r) { return r.events == 0; });
}

unsigned Control::allControlEvents() const {
    unsigned all = 0;
    for (const auto& r : m_actions)
        all |= r.events;
    return all;
}

void Control::sendActionsForControlEvents(unsigned events, const Touch* touch) {
    ZY_ASSERT_MAIN_THREAD();
    // Holds the control so an action that drops the last outside reference cannot free it in the
    // middle of the loop.
    Ref<Control> keep(*this);
    // Bits go lowest first; `bit &&` ends the loop when the shift overflows to zero, which a full
    // mask like ControlEventAllEvents needs. With events 5, TouchDown (1) is sent, then DragInside
    // (4), and the loop stops at 8.
    for (unsigned bit = 1; bit && bit <= events; bit <<= 1) {
        if (!(events & bit)) continue;
        // An action may add or remove actions: call a copy of those registered now.
        std::vector<Registration> now = m_actions;
        for (auto& r : now) {
            if (!(r.events & bit)) continue;
            // Actions whose target has been freed are skipped, not called.
            if (r.hasTarget && !r.target.lock()) continue;
            // An earlier action may have removed this registration or this bit. Checking by id
            // against the live list skips it; an action added meanwhile joins only at a later bit.
            bool stillThere = std::any_of(m_actions.begin(), m_actions.end(), [&](const Registration& a) {
                return a.id == r.id && (a.events & bit);
            });
            if (stillThere) (*r.action)(*this, static_cast<ControlEvent>(bit), touch);
        }
    }
    // After sending, registrations whose target has died are pruned.
    std::erase_if(m_actions, [](const Registration& r) { return r.hasTarget && !r.target.lock(); });
}

void Control::setEnabled(bool enabled) {
    ZY_ASSERT_MAIN_THREAD();
    if (enabled == m_enabled) return;
    m_enabled = enabled;
    stateDidChange();
}

void Control::setSelected(bool selected) {
    ZY_ASSERT_MAIN_THREAD();
    if (selected == m_selected) return;
    m_selected = selected;
    stateDidChange();
}

void Control::setHighlighted(bool highlighted) {
    ZY_ASSERT_MAIN_THREAD();
    if (highlighted == m_highlighted) return;
    m_highlighted = highlighted;
    stateDidChange();
}

unsigned Control::state() const {
    // Normal is 0, so a disabled, selected control gives 2|4 = 6.
    unsigned s = ControlStateNormal;
    if (m_highlighted) s |= ControlStateHighlighted;
    if (!m_enabled) s |= ControlStateDisabled;
    if (m_selected) s |= ControlStateSelected;
    return s;
}

RefPtr<View> Control::hitTest(Point point, const Event* event) {
    // A disabled control is never returned by the hit test, and neither is any of its subviews.
    if (!m_enabled) return nullptr;
    return View::hitTest(point, event);
}

bool Control::isInside(const Touch& touch) const {
    Rect area = bounds();
    // Bounds (0, 0, 100, 44) with a margin of 70 grow to (-70, -70, 240, 184).
    Rect grown(area.x() - kDragMargin, area.y() - kDragMargin, area.width() + 2 * kDragMargin,
               area.height() + 2 * kDragMargin);
    return grown.contains(touch.locationInView(this));
}

RefPtr<Touch> Control::trackedTouch(const TouchSet& touches) const {
    RefPtr<Touch> mine = m_touch.lock();
    if (!m_tracking || !mine) return nullptr;
    bool there =
        std::any_of(touches.begin(), touches.end(), [&](const Ref<Touch>& t) { return t.ptr() == mine; });
    return there ? mine : nullptr;
}

void Control::touchesBegan(const TouchSet& touches, const Event&) {
    // Only one touch is tracked at a time; other fingers, and touches on a disabled control, are
    // ignored.
    if (m_tracking || touches.empty() || !m_enabled) return;
    const Touch& touch = touches.front().get();
    m_touch = WeakPtr<Touch>(&touch);
    m_tracking = true;
    m_touchInside = true;
    setHighlighted(true);
    unsigned events = ControlEventTouchDown;
    // Both bits go in one send, so TouchDown actions run before DownRepeat actions.
    if (touch.tapCount() > 1) events |= ControlEventTouchDownRepeat;
    sendActionsForControlEvents(events, &touch);
}

void Control::touchesMoved(const TouchSet& touches, const Event&) {
    RefPtr<Touch> touch = trackedTouch(touches);
    if (!touch) return;
    bool inside = isInside(*touch);
    unsigned events = inside ? ControlEventTouchDragInside : ControlEventTouchDragOutside;
    // Enter or Exit is added only when the finger crosses the margin, and the highlight follows
    // it.
    if (inside != m_touchInside) {
        m_touchInside = inside;
        setHighlighted(inside);
        events |= inside ? ControlEventTouchDragEnter : ControlEventTouchDragExit;
    }
    sendActionsForControlEvents(events, touch.get());
}

void Control::touchesEnded(const TouchSet& touches, const Event&) {
    RefPtr<Touch> touch = trackedTouch(touches);
    if (!touch) return;
    bool inside = isInside(*touch);
    // Tracking ends before sending, so actions see the control neither tracking nor highlighted.
    m_tracking = false;
    m_touchInside = inside;
    m_touch = nullptr;
    setHighlighted(false);
    sendActionsForControlEvents(inside ? ControlEventTouchUpInside : ControlEventTouchUpOutside, touch.get());
}

void Control::touchesCancelled(const TouchSet& touches, const Event&) {
    RefPtr<Touch> touch = trackedTouch(touches);
    if (!touch) return;
    m_tracking = false;
    m_touchInside = false;
    m_touch = nullptr;
    setHighlighted(false);
    sendActionsForControlEvents(ControlEventTouchCancel, touch.get());
}

} // namespace zy::ui
