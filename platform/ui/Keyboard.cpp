/*
 * Simulates the on-screen keyboard. The first responder decides between show and hide. move takes
 * the begin and end frames for the orientation, fills a user-info dictionary and posts the will
 * notification. It then slides a window of drawn keys, turned to match the interface, between the
 * off-screen and on-screen positions. A one-shot timer of the same duration posts the did
 * notification. The window, the timer, the visibility flag and the orientation are shared state
 * that reset clears.
 */
#include "platform/ui/Keyboard.h"

#include "platform/base/Value.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/render/Color.h"
#include "platform/render/Painter.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Responder.h"
#include "platform/ui/Screen.h"
#include "platform/ui/StatusBar.h"
#include "platform/ui/Window.h"

#include <chrono>

namespace zy::ui {

namespace {

bool sideways(int orientation) {
    return orientation == OrientationLandscapeLeft || orientation == OrientationLandscapeRight;
}

// The keyboard's rectangle along the bottom of the interface, pushed down by `down` points,
// in screen coordinates: the interface is the screen turned for the orientation.
Rect onScreen(int orientation, double down) {
    Rect screen = Screen::main().bounds();
    // On a 320×480 phone in portrait, k is 216, so down 0 gives (0, 264, 320, 216) and down 216
    // gives (0, 480, 320, 216), just below the screen.
    double w = screen.width(), h = screen.height(), k = Keyboard::height(orientation);
    switch (orientation) {
    case OrientationPortraitUpsideDown:
        return Rect(0, -down, w, k);
    case OrientationLandscapeRight: // the interface's bottom is the screen's left edge
        return Rect(-down, 0, k, h);
    case OrientationLandscapeLeft:
        // The interface's bottom is the screen's right edge here.
        return Rect(w - k + down, 0, k, h);
    default:
        return Rect(0, h - k + down, w, k);
    }
}

Value pointValue(Point p) {
    return Value(Dictionary::create({{"x", Value(p.x)}, {"y", Value(p.y)}}));
}

Value rectValue(const Rect& r) {
    return Value(Dictionary::create({{"x", Value(r.x())},
                                     {"y", Value(r.y())},
                                     {"width", Value(r.width())},
                                     {"height", Value(r.height())}}));
}

Point centre(const Rect& r) {
    return {r.midX(), r.midY()};
}

// The keys, drawn as the panel's picture.
class KeyboardPanel : public View {
public:
    static Ref<KeyboardPanel> create(const Rect& frame) { return adoptRef(new KeyboardPanel(frame)); }
    void draw(Painter& painter, const Rect&) override {
        Rect b = bounds();
        // Keys per row. Each key is a tenth of the width and each row is centred, so the 7-key row
        // is inset 1.5 key widths on each side.
        static const int rows[] = {10, 9, 7, 4};
        double rowHeight = b.height() / 4;
        for (int row = 0; row < 4; ++row) {
            double keyWidth = b.width() / 10;
            double inset = (b.width() - rows[row] * keyWidth) / 2;
            for (int key = 0; key < rows[row]; ++key) {
                // Leaves a 3-point gap at each side and a 6-point gap above and below each key.
                Rect r(inset + key * keyWidth + 3, row * rowHeight + 6, keyWidth - 6, rowHeight - 12);
                painter.fillRoundedRect(r, 5, *Color::create(0.98, 0.98, 0.99, 1));
            }
        }
    }

private:
    explicit KeyboardPanel(const Rect& frame) : View(frame) {}
};

} // namespace

Keyboard& Keyboard::shared() {
    static Keyboard* keyboard = new Keyboard;
    return *keyboard;
}

double Keyboard::height(int orientation) {
    bool pad = DeviceProfile::current().isPad();
    // Phone 216 upright and 162 sideways; pad 264 upright and 352 sideways.
    if (sideways(orientation)) return pad ? 352 : 162;
    return pad ? 264 : 216;
}

Rect Keyboard::frameOnScreen(int orientation) {
    return onScreen(orientation, 0);
}

Rect Keyboard::frameOffScreen(int orientation) {
    // Pushed down by its own height, so it sits just past the interface's bottom edge.
    return onScreen(orientation, height(orientation));
}

void Keyboard::firstResponderChanged(Responder* responder) {
    // A null responder or one that takes no text hides the keyboard.
    if (responder && responder->takesText())
        show();
    else
        hide();
}

void Keyboard::show() {
    // No-op when already shown, so moving focus between text fields does not animate again.
    if (!m_visible) move(true);
}

void Keyboard::hide() {
    if (m_visible) move(false);
}

void Keyboard::move(bool show) {
    ZY_ASSERT_MAIN_THREAD();
    m_visible = show;
    // The orientation is read only on show; hide reuses it, so the keyboard leaves the way it
    // came.
    if (show) m_orientation = StatusBar::shared().orientation();
    int orientation = m_orientation;
    Rect shown = frameOnScreen(orientation);
    Rect away = frameOffScreen(orientation);
    Rect begin = show ? away : shown;
    Rect end = show ? shown : away;

    Ref<Dictionary> info = Dictionary::create();
    info->set(AnimationCurveUserInfoKey, Value(kCurve));
    info->set(AnimationDurationUserInfoKey, Value(kDuration));
    info->set(CenterBeginUserInfoKey, pointValue(centre(begin)));
    info->set(CenterEndUserInfoKey, pointValue(centre(end)));
    // The bounds are the keyboard's own, upright for the interface.
    double k = height(orientation);
    // The keyboard's long side: the screen width upright, the screen height sideways.
    double across = sideways(orientation) ? shown.height() : shown.width();
    info->set(BoundsUserInfoKey, rectValue(Rect(0, 0, across, k)));
    // The frame keys are added only for system version 3.2 or later; the centre and bounds keys
    // are always present.
    if (DeviceProfile::current().compareSystemVersion("3.2") >= 0) {
        info->set(FrameBeginUserInfoKey, rectValue(begin));
        info->set(FrameEndUserInfoKey, rectValue(end));
    }

    // Made once and reused for every move.
    if (!m_window) {
        m_window = Window::create(Rect());
        m_window->setWindowLevel(Window::LevelStatusBar - 1);
        m_window->setBackgroundColor(Color::create(0.82, 0.84, 0.87, 1));
    }
    // The window is turned with the interface, so the keys read upright.
    Ref<Window> window(*m_window);
    // Iterates over a copy because removing a view changes the subview list; a fresh panel is
    // added each time to fit the current size.
    for (const Ref<View>& sub : std::vector<Ref<View>>(window->subviews()))
        sub->removeFromSuperview();
    window->setTransform(AffineTransform::rotation(rotationForOrientation(orientation)));
    window->setBounds(Rect(0, 0, across, k));
    window->setCenter(centre(begin));
    window->addSubview(KeyboardPanel::create(Rect(0, 0, across, k)));
    // On hide the window stays visible until the timer fires, after the slide out.
    if (show) window->setHidden(false);

    NotificationCenter::defaultCenter().post(show ? WillShowNotification : WillHideNotification, nullptr,
                                             Value(info));
    Animator::Options options;
    options.duration = kDuration;
    options.curve = static_cast<AnimationCurve>(kCurve);
    Animator::animate(options, [&] { window->setCenter(centre(end)); });

    // Cancels the previous move's timer, so only the latest move posts its did notification.
    if (m_didTimer) m_didTimer->invalidate();
    m_didTimer =
        RunLoop::main().scheduleTimer(durationFromSeconds(kDuration), false, [this, show, info](Timer&) {
            m_didTimer = nullptr;
            if (!show && m_window) m_window->setHidden(true);
            NotificationCenter::defaultCenter().post(show ? DidShowNotification : DidHideNotification,
                                                     nullptr, Value(info));
        });
}

// Clears everything without posting any notification.
void Keyboard::reset() {
    if (m_didTimer) m_didTimer->invalidate();
    m_didTimer = nullptr;
    if (m_window) m_window->setHidden(true);
    m_window = nullptr;
    m_visible = false;
    m_orientation = 0;
}

} // namespace zy::ui
