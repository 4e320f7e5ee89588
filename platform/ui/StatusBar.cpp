/*
 * Keeps the one status bar's state (hidden flag, style, orientation, network indicator) and paints
 * it whenever the screen redraws. Each setter stores its value and asks the shared update cycle
 * for a redraw. Hiding or showing with Fade or Slide also records a start time and runs a
 * repeating frame timer, so redraws keep coming for kHideDuration seconds. presentation() turns
 * the time since that start into an alpha or an upward offset, and draw() applies it after turning
 * the painter to the stored orientation. frame() and height() follow only the hidden flag, not the
 * transition.
 */
#include "platform/ui/StatusBar.h"

#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/render/Painter.h"
#include "platform/render/TextMeasurer.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UpdateCycle.h"

#include <algorithm>
#include <cmath>

namespace zy::ui {

StatusBar& StatusBar::shared() {
    // Allocated on the first call and held by a function-local static pointer, so later calls
    // return the same bar and the first construction happens only once.
    static StatusBar* bar = new StatusBar;
    return *bar;
}

StatusBar::StatusBar() {
    // The constructor goes through reset(), so a new bar and a reset one start from the same
    // state.
    reset();
}

void StatusBar::reset() {
    m_hidden = false;
    m_transition = StatusBarAnimation::None;
    // A running fade or slide timer is stopped first; otherwise its callback would keep asking for
    // redraws and would later write m_transition.
    if (m_redrawTimer) m_redrawTimer->invalidate();
    m_redrawTimer = nullptr;
    m_style = 0;
    m_networkActivity = false;
    // The device profile's orientation is used only if it lies between Portrait and LandscapeLeft;
    // any other value falls back to portrait.
    int o = DeviceProfile::current().orientation;
    m_orientation = o >= OrientationPortrait && o <= OrientationLandscapeLeft ? o : OrientationPortrait;
}

void StatusBar::setHidden(bool hidden, StatusBarAnimation animation) {
    ZY_ASSERT_MAIN_THREAD();
    // Setting the state it already has does nothing, and in particular does not restart a
    // transition that is running.
    if (hidden == m_hidden) return;
    m_hidden = hidden;
    // m_hidden is written before the transition starts, so presentation() can read the direction
    // from it: true means the bar is leaving.
    startTransition(animation);
    UpdateCycle::shared().setNeedsRedraw();
}

// The bar is drawn by the screen, not as a layer: a timer asks for frames while it moves.
void StatusBar::startTransition(StatusBarAnimation animation) {
    // Any earlier timer is cancelled so that only one callback drives m_transition; a new hide or
    // show starts again from zero rather than from the old position.
    if (m_redrawTimer) m_redrawTimer->invalidate();
    m_redrawTimer = nullptr;
    bool animates = animation == StatusBarAnimation::Fade || animation == StatusBarAnimation::Slide;
    // None, or any other value, shows the new state at once on the next redraw.
    m_transition = animates ? animation : StatusBarAnimation::None;
    if (!animates) return;
    m_transitionStart = Animator::shared().now();
    // Fires on every animation frame; the lambda captures this, which relies on the shared bar
    // living as long as the timer.
    m_redrawTimer = RunLoop::main().scheduleTimer(Animator::kFrameInterval, true, [this](Timer& timer) {
        UpdateCycle::shared().setNeedsRedraw();
        double elapsed = std::chrono::duration<double>(Animator::shared().now() - m_transitionStart).count();
        // Keeps ticking until the whole duration has passed; the redraw requested above this check
        // draws the settled state on the last tick.
        if (elapsed < kHideDuration) return;
        m_transition = StatusBarAnimation::None;
        timer.invalidate();
        m_redrawTimer = nullptr;
    });
}

StatusBar::Presentation StatusBar::presentation(TimePoint now) const {
    Presentation p;
    // A negative elapsed time (now before the start) and anything past the duration both fall back
    // to the plain shown or hidden state.
    double elapsed = std::chrono::duration<double>(now - m_transitionStart).count();
    if (m_transition == StatusBarAnimation::None || elapsed >= kHideDuration || elapsed < 0) {
        p.visible = !m_hidden;
        return p;
    }
    // Shown fraction: falls from 1 while hiding, rises to 1 while showing.
    double t = applyCurve(AnimationCurve::EaseInOut, elapsed / kHideDuration);
    double shown = m_hidden ? 1 - t : t;
    if (m_transition == StatusBarAnimation::Fade)
        p.alpha = shown;
    else
        p.offset = (1 - shown) * kHeight;
    return p;
}

void StatusBar::setStyle(int style) {
    ZY_ASSERT_MAIN_THREAD();
    // Values outside 0 to 2 become the default style, so draw() can cast m_style to StatusBarStyle
    // without checking it.
    m_style = style >= 0 && style <= 2 ? style : 0;
    UpdateCycle::shared().setNeedsRedraw();
}

void StatusBar::setOrientation(int orientation, bool) {
    ZY_ASSERT_MAIN_THREAD();
    // Out-of-range or unchanged orientations return before anything is posted, so observers hear
    // only about real changes.
    if (orientation < OrientationPortrait || orientation > OrientationLandscapeLeft ||
        orientation == m_orientation)
        return;
    Ref<Dictionary> info = Dictionary::create();
    info->set(OrientationUserInfoKey, Value(orientation));
    // Posted before m_orientation is written, so an observer calling orientation() during the
    // notification still gets the old value and finds the new one in the user info.
    NotificationCenter::defaultCenter().post(WillChangeOrientationNotification, nullptr, Value(info));
    m_orientation = orientation;
    UpdateCycle::shared().setNeedsRedraw();
}

void StatusBar::setNetworkActivityIndicatorVisible(bool visible) {
    if (visible == m_networkActivity) return;
    m_networkActivity = visible;
    UpdateCycle::shared().setNeedsRedraw();
}

Rect StatusBar::frame() const {
    // Hidden gives an empty rectangle at once, even while a slide-out is still being drawn.
    if (m_hidden) return Rect();
    Rect screen = Screen::main().bounds();
    // Each orientation puts the bar along a different screen edge, kHeight thick. On a 320×480
    // screen, LandscapeRight gives x 300, width 20 and the full height.
    switch (m_orientation) {
    case OrientationPortraitUpsideDown:
        return Rect(0, screen.height() - kHeight, screen.width(), kHeight);
    case OrientationLandscapeRight:
        return Rect(screen.width() - kHeight, 0, kHeight, screen.height());
    case OrientationLandscapeLeft:
        return Rect(0, 0, kHeight, screen.height());
    default:
        return Rect(0, 0, screen.width(), kHeight);
    }
}

void StatusBar::draw(Painter& painter, TimePoint now) const {
    Presentation shown = presentation(now);
    // Nothing is painted when the bar is settled hidden or when a fade has reached zero alpha.
    if (!shown.visible || shown.alpha <= 0) return;
    Rect screen = Screen::main().bounds();
    double length = screen.width();
    painter.save();
    // The painter is turned so the bar can be drawn in its own upright coordinates along a strip
    // of the given length: the screen width in portrait, the screen height in landscape.
    switch (m_orientation) {
    case OrientationLandscapeRight:
        painter.translate(screen.width(), 0);
        painter.concat(AffineTransform::rotation(M_PI / 2));
        length = screen.height();
        break;
    case OrientationLandscapeLeft:
        painter.translate(0, screen.height());
        painter.concat(AffineTransform::rotation(-M_PI / 2));
        length = screen.height();
        break;
    case OrientationPortraitUpsideDown:
        painter.translate(screen.width(), screen.height());
        painter.concat(AffineTransform::rotation(M_PI));
        break;
    default:
        break;
    }
    // Sliding moves the bar up out of the interface.
    painter.translate(0, -shown.offset);
    // A partial fade draws everything into one transparency layer, so overlapping shapes fade as a
    // whole instead of each getting its own alpha.
    bool faded = shown.alpha < 1;
    if (faded) painter.beginTransparencyLayer();
    Rect local(0, 0, length, kHeight);
    auto style = static_cast<StatusBarStyle>(m_style);
    // The default style is a grey bar with a lighter translucent upper half and black ink; the two
    // black styles differ only in fill alpha and use white ink.
    if (style == StatusBarStyle::Default) {
        painter.fillRect(local, *Color::create(0.62, 0.65, 0.68));
        painter.fillRect(Rect(0, 0, length, kHeight / 2), *Color::create(1, 1, 1, 0.2));
    } else {
        painter.fillRect(local, *Color::create(0, 0, 0, style == StatusBarStyle::BlackTranslucent ? 0.5 : 1));
    }
    Ref<Color> ink = style == StatusBarStyle::Default ? Color::blackColor() : Color::whiteColor();
    Ref<Font> font = Font::create("Helvetica", "Helvetica-Bold", 12, true);
    TextStyle centred;
    centred.alignment = TextAlignment::Center;
    TextMeasurer& text = TextMeasurer::shared();
    text.draw(painter, "9:41 AM", *font, Rect(0, 3, length, 15), *ink, centred);
    text.draw(painter, "Zyrax", *font, Rect(6, 3, 60, 15), *ink, TextStyle{});
    // Eight spokes at 45-degree steps around (60, 10), running from radius 3 to 6, with alpha
    // rising from 0.3 to 1.0 spoke by spoke.
    if (m_networkActivity) {
        // A small spinner after the carrier name.
        Point c{60, 10};
        for (int i = 0; i < 8; ++i) {
            double a = i * M_PI / 4;
            Ref<Color> spoke = ink->withAlpha(0.3 + 0.7 * i / 7.0);
            painter.strokeLine({c.x + 3 * std::cos(a), c.y + 3 * std::sin(a)},
                               {c.x + 6 * std::cos(a), c.y + 6 * std::sin(a)}, 1.5, *spoke);
        }
    }
    // The battery.
    painter.strokeRoundedRect(Rect(length - 30, 6, 22, 9), 1, 1, *ink);
    painter.fillRect(Rect(length - 28, 8, 18, 5), *ink);
    painter.fillRect(Rect(length - 8, 8.5, 2, 4), *ink);
    // The layer is composited at the current alpha before restore() undoes the rotation and the
    // slide offset.
    if (faded) painter.endTransparencyLayer(shown.alpha);
    painter.restore();
}

} // namespace zy::ui
