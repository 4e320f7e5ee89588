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

    virtual void touchesBegan(const TouchSet& touches, const Event& event);
    virtual void touchesMoved(const TouchSet& touches, const Event& event);
    virtual void touchesEnded(const TouchSet& touches, const Event& event);
    virtual void touchesCancelled(const TouchSet& touches, const Event& event);

    // Typed text for the first responder; false when it takes no text.
    virtual bool insertText(const std::string& text);
    virtual bool deleteBackward();
};

} // namespace zy::ui
