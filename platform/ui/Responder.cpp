/*
 * Implements touches, their events and the base responder behaviour. A Touch keeps its locations
 * in window coordinates and converts them into a view's on request; the router moves it with
 * moveTo. Each default handler passes its touch or device event to nextResponder(), so an
 * unhandled event climbs the chain until a responder overrides the handler or the chain ends.
 * First-responder status lives in the shared Application: a responder asks it to take the role and
 * compares against it to tell whether it holds the role.
 */
#include "platform/ui/Responder.h"

#include "platform/ui/Application.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace zy::ui {

Ref<Touch> Touch::create(RefPtr<View> view, RefPtr<Window> window, Point windowLocation, int tapCount,
                         double timestamp) {
    Ref<Touch> touch = adoptRef(new Touch);
    touch->m_view = std::move(view);
    touch->m_window = std::move(window);
    // A new touch has not moved, so its previous location starts equal to its current one, and
    // previousLocationInView gives the touch-down point until the first moveTo.
    touch->m_location = touch->m_previous = windowLocation;
    touch->m_tapCount = tapCount;
    touch->m_timestamp = timestamp;
    return touch;
}

Touch::~Touch() = default;

RefPtr<View> Touch::view() const {
    return m_view;
}

RefPtr<Window> Touch::window() const {
    return m_window;
}

Point Touch::locationInView(const View* view) const {
    // With no view, or no window to convert from, the raw window location is returned.
    if (!view || !m_window) return m_location;
    return view->convertPointFromView(m_location, m_window.get());
}

Point Touch::previousLocationInView(const View* view) const {
    if (!view || !m_window) return m_previous;
    return view->convertPointFromView(m_previous, m_window.get());
}

void Touch::moveTo(Point windowLocation, double timestamp) {
    // The old current location becomes the previous one, so each call keeps exactly one step of
    // history.
    m_previous = m_location;
    m_location = windowLocation;
    m_timestamp = timestamp;
}

TouchSet Event::touchesForView(const View* view) const {
    TouchSet out;
    for (const auto& t : m_all)
        if (t->viewPointer() == view) out.push_back(t);
    return out;
}

bool Responder::becomeFirstResponder() {
    if (!canBecomeFirstResponder()) return false;
    return Application::shared().setFirstResponder(this);
}

bool Responder::resignFirstResponder() {
    // Not holding the role counts as success, so a caller may resign without checking first.
    if (!isFirstResponder()) return true;
    if (!canResignFirstResponder()) return false;
    Application::shared().setFirstResponder(nullptr);
    return true;
}

void Responder::motionBegan(DeviceEvent& event) {
    if (RefPtr<Responder> next = nextResponder()) next->motionBegan(event);
}

void Responder::motionEnded(DeviceEvent& event) {
    if (RefPtr<Responder> next = nextResponder()) next->motionEnded(event);
}

void Responder::remoteControlReceivedWithEvent(DeviceEvent& event) {
    if (RefPtr<Responder> next = nextResponder()) next->remoteControlReceivedWithEvent(event);
}

bool Responder::isFirstResponder() const {
    return Application::shared().firstResponder().get() == this;
}

void Responder::touchesBegan(const TouchSet& touches, const Event& event) {
    if (auto next = nextResponder()) next->touchesBegan(touches, event);
}
void Responder::touchesMoved(const TouchSet& touches, const Event& event) {
    if (auto next = nextResponder()) next->touchesMoved(touches, event);
}
void Responder::touchesEnded(const TouchSet& touches, const Event& event) {
    if (auto next = nextResponder()) next->touchesEnded(touches, event);
}
void Responder::touchesCancelled(const TouchSet& touches, const Event& event) {
    if (auto next = nextResponder()) next->touchesCancelled(touches, event);
}

bool Responder::insertText(const std::string&) {
    return false;
}
bool Responder::deleteBackward() {
    return false;
}

} // namespace zy::ui
