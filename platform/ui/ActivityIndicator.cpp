/*
 * Draws a twelve-spoke wheel and drives it from a repeating main run-loop timer. Starting,
 * stopping, hiding and window moves all end in updateTimer, which creates the timer only while the
 * wheel animates, shows and is in a window, and drops it otherwise. Each tick advances m_phase and
 * asks for a redraw. draw then fades each spoke by how far it trails the phase.
 */
#include "platform/ui/ActivityIndicator.h"

#include "platform/foundation/MainThread.h"
#include "platform/render/Painter.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cmath>

namespace zy::ui {

namespace {

// Numbers 0 to 2 cast straight to the enum, and anything else, such as 7 or -1, becomes White.
ActivityIndicatorStyle indicatorStyleFromNumber(int style) {
    return style >= 0 && style <= 2 ? static_cast<ActivityIndicatorStyle>(style)
                                    : ActivityIndicatorStyle::White;
}

} // namespace

Size ActivityIndicator::sizeForStyle(ActivityIndicatorStyle style) {
    return style == ActivityIndicatorStyle::WhiteLarge ? Size{37, 37} : Size{20, 20};
}

Ref<ActivityIndicator> ActivityIndicator::create(int style) {
    return adoptRef(new ActivityIndicator(indicatorStyleFromNumber(style)));
}

ActivityIndicator::ActivityIndicator(ActivityIndicatorStyle style)
    : View(Rect(Point(), sizeForStyle(style))), m_style(style) {
    setOpaque(false);
    setUserInteractionEnabled(false);
    // Calls the base setHidden so that construction does not run updateTimer through the override.
    View::setHidden(true);
}

// Invalidating stops the run loop from firing the tick again.
ActivityIndicator::~ActivityIndicator() {
    if (m_timer) m_timer->invalidate();
}

void ActivityIndicator::setStyle(int number) {
    ZY_ASSERT_MAIN_THREAD();
    ActivityIndicatorStyle style = indicatorStyleFromNumber(number);
    if (style == m_style) return;
    // Checked before the style changes: a 20×20 wheel switched to WhiteLarge becomes 37×37, while
    // a 50×50 one keeps its size.
    bool fitted = bounds().size == sizeForStyle(m_style);
    m_style = style;
    if (fitted) {
        Rect b = bounds();
        setBounds(Rect(b.origin, sizeForStyle(style)));
    }
    setNeedsDisplay();
}

void ActivityIndicator::startAnimating() {
    ZY_ASSERT_MAIN_THREAD();
    if (m_animating) return;
    m_animating = true;
    View::setHidden(false);
    updateTimer();
}

void ActivityIndicator::stopAnimating() {
    ZY_ASSERT_MAIN_THREAD();
    if (!m_animating) return;
    m_animating = false;
    if (m_hidesWhenStopped) View::setHidden(true);
    updateTimer();
    setNeedsDisplay();
}

void ActivityIndicator::setHidesWhenStopped(bool hides) {
    m_hidesWhenStopped = hides;
    // Goes through the override so that a running timer is stopped.
    if (hides && !m_animating) setHidden(true);
}

void ActivityIndicator::setHidden(bool hidden) {
    View::setHidden(hidden);
    updateTimer();
}

void ActivityIndicator::didMoveToWindow() {
    updateTimer();
}

void ActivityIndicator::updateTimer() {
    bool turn = m_animating && !isHidden() && window();
    // Nothing changes when the timer's presence already matches, so repeated calls neither
    // duplicate nor restart it.
    if (turn == static_cast<bool>(m_timer)) return;
    if (!turn) {
        m_timer->invalidate();
        m_timer = nullptr;
        return;
    }
    // The weak pointer keeps the timer from holding the wheel alive. A tick that finds the wheel
    // gone invalidates its own timer.
    WeakPtr<ActivityIndicator> weak(this);
    m_timer = RunLoop::main().scheduleTimer(kStepInterval, true, [weak](Timer& timer) {
        RefPtr<ActivityIndicator> self = weak.lock();
        if (!self) {
            timer.invalidate();
            return;
        }
        // The phase wraps from 11 back to 0.
        self->m_phase = (self->m_phase + 1) % kSpokes;
        self->setNeedsDisplay();
    });
}

Size ActivityIndicator::sizeThatFits(Size) const {
    return sizeForStyle(m_style);
}

void ActivityIndicator::draw(Painter& painter, const Rect&) {
    Rect r = bounds();
    Size size = sizeForStyle(m_style);
    // The radius comes from the style's size, not the bounds, so a larger frame draws a wheel of
    // that size at its middle.
    double radius = std::min(size.width, size.height) / 2;
    Point c{r.midX(), r.midY()};
    Ref<Color> ink =
        m_style == ActivityIndicatorStyle::Gray ? Color::create(0.5, 0.5, 0.5) : Color::whiteColor();
    double width = m_style == ActivityIndicatorStyle::WhiteLarge ? 4 : 2.2;
    for (int i = 0; i < kSpokes; ++i) {
        // The bright spoke leads; the ones behind it fade out.
        int behind = (m_phase - i + kSpokes) % kSpokes;
        // The leading spoke is opaque and the one 11 behind is at 0.2. A stopped wheel draws every
        // spoke at 0.35.
        double alpha = m_animating ? 1.0 - 0.8 * behind / (kSpokes - 1) : 0.35;
        // The -π/2 offset points spoke 0 straight up from the centre.
        double a = i * 2 * M_PI / kSpokes - M_PI / 2;
        // Spokes run from half the radius to the radius less half the line width, so the line
        // stays within the wheel. A small wheel goes from 5 to 8.9.
        Point inner{c.x + radius * 0.5 * std::cos(a), c.y + radius * 0.5 * std::sin(a)};
        Point outer{c.x + (radius - width / 2) * std::cos(a), c.y + (radius - width / 2) * std::sin(a)};
        painter.strokeLine(inner, outer, width, *ink->withAlpha(alpha));
    }
}

} // namespace zy::ui
