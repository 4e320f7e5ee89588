#pragma once

#include "platform/foundation/RunLoop.h"
#include "platform/render/Geometry.h"

namespace zy::ui {

class Responder;
class Window;

// The on-screen keyboard: shown while a responder that takes text is first responder, drawn
// as a panel along the interface's bottom edge (in its own window over the application's),
// sliding in and out over kDuration. Each move posts will show or will hide at once and did
// show or did hide when it ends, with the curve, the duration, the centre and bounds, and from
// system 3.2 on the begin and end frames, in screen coordinates as the platform gives them.
// Main thread only.
class Keyboard {
public:
    static Keyboard& shared();

    static constexpr const char* WillShowNotification = "KeyboardWillShowNotification";
    static constexpr const char* DidShowNotification = "KeyboardDidShowNotification";
    static constexpr const char* WillHideNotification = "KeyboardWillHideNotification";
    static constexpr const char* DidHideNotification = "KeyboardDidHideNotification";
    static constexpr const char* AnimationCurveUserInfoKey = "UIKeyboardAnimationCurveUserInfoKey";
    static constexpr const char* AnimationDurationUserInfoKey = "UIKeyboardAnimationDurationUserInfoKey";
    static constexpr const char* CenterBeginUserInfoKey = "UIKeyboardCenterBeginUserInfoKey";
    static constexpr const char* CenterEndUserInfoKey = "UIKeyboardCenterEndUserInfoKey";
    static constexpr const char* BoundsUserInfoKey = "UIKeyboardBoundsUserInfoKey";
    static constexpr const char* FrameBeginUserInfoKey = "UIKeyboardFrameBeginUserInfoKey";
    static constexpr const char* FrameEndUserInfoKey = "UIKeyboardFrameEndUserInfoKey";

    static constexpr double kDuration = 0.3;
    static constexpr int kCurve = 0; // ease in and out

    // Points tall: 216 upright and 162 sideways on a phone, 264 and 352 on a pad.
    static double height(int orientation);
    // Where the keyboard rests on screen for the interface orientation (1 to 4), and where
    // it waits off screen, one height further down the interface.
    static Rect frameOnScreen(int orientation);
    static Rect frameOffScreen(int orientation);

    bool isVisible() const { return m_visible; }
    // The first responder changed: a responder that takes text shows the keyboard, anything
    // else hides it.
    void firstResponderChanged(Responder* responder);
    void show();
    void hide();

    // Hidden, without notifications (for tests).
    void reset();

private:
    Keyboard() = default;
    void move(bool show);

    bool m_visible = false;
    int m_orientation = 0;
    RefPtr<Window> m_window;
    RefPtr<Timer> m_didTimer;
};

} // namespace zy::ui
