#pragma once

#include "platform/ui/View.h"

#include <functional>
#include <memory>
#include <vector>

namespace zy::ui {

// Numbered as the platform numbers them; a control sends a mask of them.
enum ControlEvent : unsigned {
    ControlEventTouchDown = 1,
    ControlEventTouchDownRepeat = 2,
    ControlEventTouchDragInside = 4,
    ControlEventTouchDragOutside = 8,
    ControlEventTouchDragEnter = 16,
    ControlEventTouchDragExit = 32,
    ControlEventTouchUpInside = 64,
    ControlEventTouchUpOutside = 128,
    ControlEventTouchCancel = 256,
    ControlEventValueChanged = 4096,
    ControlEventAllTouchEvents = 0xFFF,
    ControlEventAllEvents = 0xFFFFFFFF,
};

// A control's state flags, numbered as the platform numbers them; Normal is none.
enum ControlState : unsigned {
    ControlStateNormal = 0,
    ControlStateHighlighted = 1,
    ControlStateDisabled = 2,
    ControlStateSelected = 4,
};

// A view that turns its touches into control events and sends them to its targets. It keeps
// its touches: nothing it receives goes on along the responder chain. A finger counts as
// inside while it is within kDragMargin points of the bounds, so a finger that wanders a
// little still lifts inside. A disabled control is skipped by the hit test.
// Main thread only.
class Control : public View {
public:
    static constexpr double kDragMargin = 70;

    // Called with the control, the one event being sent and the touch behind it (null when
    // sent by code).
    using Action = std::function<void(Control&, ControlEvent, const Touch*)>;

    // Adds an action for every event in the mask. With a target, the action is dropped once
    // the target is gone and removeTarget finds it by that target.
    void addTarget(Object* target, unsigned events, Action action);
    // Removes the target's actions for the events in the mask; a null target removes every
    // action for them.
    void removeTarget(const Object* target, unsigned events = ControlEventAllEvents);
    // The events for which some action is registered.
    unsigned allControlEvents() const;
    // Sends each event of the mask, in increasing order, to the actions registered for it.
    void sendActionsForControlEvents(unsigned events, const Touch* touch = nullptr);

    bool isEnabled() const { return m_enabled; }
    virtual void setEnabled(bool enabled);
    bool isSelected() const { return m_selected; }
    virtual void setSelected(bool selected);
    bool isHighlighted() const { return m_highlighted; }
    virtual void setHighlighted(bool highlighted);
    unsigned state() const;

    // A finger is down on it / that finger is within the drag margin.
    bool isTracking() const { return m_tracking; }
    bool isTouchInside() const { return m_touchInside; }

    RefPtr<View> hitTest(Point point, const Event* event) override;
    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;

protected:
    explicit Control(const Rect& frame);
    // After any state flag changed: subclasses show the new state.
    virtual void stateDidChange() { setNeedsDisplay(); }

private:
    struct Registration {
        uint64_t id;
        bool hasTarget;
        WeakPtr<Object> target;
        const Object* targetKey;
        unsigned events;
        std::shared_ptr<Action> action;
    };
    bool isInside(const Touch& touch) const;
    // The touch it follows, when it is among these.
    RefPtr<Touch> trackedTouch(const TouchSet& touches) const;

    std::vector<Registration> m_actions;
    uint64_t m_nextId = 1;
    WeakPtr<Touch> m_touch;
    bool m_enabled = true;
    bool m_selected = false;
    bool m_highlighted = false;
    bool m_tracking = false;
    bool m_touchInside = false;
};

} // namespace zy::ui
