#pragma once

#include "platform/base/WeakPtr.h"
#include "platform/render/Geometry.h"

#include <string>
#include <vector>

namespace zy::ui {

class View;
class Window;

enum class TouchPhase { Began, Moved, Stationary, Ended, Cancelled };

// One finger on the screen, from touch-down to lift-off. Its view is the one the hit test
// found when it went down; it keeps that view while it moves.
class Touch : public Object {
public:
    static Ref<Touch> create(RefPtr<View> view, RefPtr<Window> window, Point windowLocation, int tapCount,
                             double timestamp);

    TouchPhase phase() const { return m_phase; }
    int tapCount() const { return m_tapCount; }
    double timestamp() const { return m_timestamp; }
    RefPtr<View> view() const;
    RefPtr<Window> window() const;
    View* viewPointer() const { return m_view.get(); }
    // The location in a view's coordinates; in the window's when view is null.
    Point locationInView(const View* view) const;
    Point previousLocationInView(const View* view) const;

    // The router's side.
    void moveTo(Point windowLocation, double timestamp);
    void setPhase(TouchPhase phase) { m_phase = phase; }

private:
    Touch() = default;
    ~Touch() override;
    RefPtr<View> m_view;
    RefPtr<Window> m_window;
    Point m_location;
    Point m_previous;
    int m_tapCount = 1;
    double m_timestamp = 0;
    TouchPhase m_phase = TouchPhase::Began;
};

using TouchSet = std::vector<Ref<Touch>>;

// The touches of one moment: all fingers down, some of which changed.
class Event {
public:
    Event(TouchSet all, double timestamp) : m_all(std::move(all)), m_timestamp(timestamp) {}
    const TouchSet& allTouches() const { return m_all; }
    TouchSet touchesForView(const View* view) const;
    double timestamp() const { return m_timestamp; }

private:
    TouchSet m_all;
    double m_timestamp;
};

// Numbered as the platform numbers them.
enum class EventType { Touches = 0, Motion = 1, RemoteControl = 2 };
enum EventSubtype : int {
    EventSubtypeNone = 0,
    EventSubtypeMotionShake = 1,
    EventSubtypeRemoteControlPlay = 100,
    EventSubtypeRemoteControlPause = 101,
    EventSubtypeRemoteControlStop = 102,
    EventSubtypeRemoteControlTogglePlayPause = 103,
    EventSubtypeRemoteControlNextTrack = 104,
    EventSubtypeRemoteControlPreviousTrack = 105,
};

// A motion (shake) or remote-control event, handed to the first responder.
class DeviceEvent : public Object {
public:
    static Ref<DeviceEvent> create(EventType type, int subtype, double timestamp) {
        return adoptRef(new DeviceEvent(type, subtype, timestamp));
    }
    EventType type() const { return m_type; }
    int subtype() const { return m_subtype; }
    double timestamp() const { return m_timestamp; }

private:
    DeviceEvent(EventType type, int subtype, double timestamp)
        : m_type(type), m_subtype(subtype), m_timestamp(timestamp) {}
    EventType m_type;
    int m_subtype;
    double m_timestamp;
};

// Receives touches and text, and hands on what it does not handle along the responder
// chain (view, its controller, the superview, ... the window).
class Responder : public Object {
public:
    virtual RefPtr<Responder> nextResponder() const { return nullptr; }

    virtual bool canBecomeFirstResponder() const { return false; }
    virtual bool becomeFirstResponder();
    virtual bool canResignFirstResponder() const { return true; }
    virtual bool resignFirstResponder();
    bool isFirstResponder() const;
    // Told after another responder (or none) took its place as first responder.
    virtual void didResignFirstResponder() {}

    virtual void touchesBegan(const TouchSet& touches, const Event& event);
    virtual void touchesMoved(const TouchSet& touches, const Event& event);
    virtual void touchesEnded(const TouchSet& touches, const Event& event);
    virtual void touchesCancelled(const TouchSet& touches, const Event& event);

    // Motion and remote-control events go up the responder chain until one handles them;
    // the defaults hand them on.
    virtual void motionBegan(DeviceEvent& event);
    virtual void motionEnded(DeviceEvent& event);
    virtual void remoteControlReceivedWithEvent(DeviceEvent& event);

    // Whether the keyboard shows while this is first responder.
    virtual bool takesText() const { return false; }
    // Typed text for the first responder; false when it takes no text.
    virtual bool insertText(const std::string& text);
    virtual bool deleteBackward();
};

} // namespace zy::ui
