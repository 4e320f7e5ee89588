#include "platform/ui/StatusBar.h"

#include "platform/ui/Screen.h"
#include "platform/ui/UpdateCycle.h"

namespace zy::ui {

StatusBar& StatusBar::shared() {
    static StatusBar* bar = new StatusBar;
    return *bar;
}

StatusBar::StatusBar() {
    reset();
}

void StatusBar::reset() {
    m_hidden = false;
    m_style = 0;
    m_networkActivity = false;
    int o = DeviceProfile::current().orientation;
    m_orientation = o >= OrientationPortrait && o <= OrientationLandscapeLeft ? o : OrientationPortrait;
}

void StatusBar::setHidden(bool hidden, StatusBarAnimation) {
    if (hidden == m_hidden) return;
    m_hidden = hidden;
    UpdateCycle::shared().setNeedsRedraw();
}

void StatusBar::setStyle(int style) {
    m_style = style;
    UpdateCycle::shared().setNeedsRedraw();
}

void StatusBar::setOrientation(int orientation, bool) {
    if (orientation < OrientationPortrait || orientation > OrientationLandscapeLeft ||
        orientation == m_orientation)
        return;
    m_orientation = orientation;
    UpdateCycle::shared().setNeedsRedraw();
}

void StatusBar::setNetworkActivityIndicatorVisible(bool visible) {
    if (visible == m_networkActivity) return;
    m_networkActivity = visible;
    UpdateCycle::shared().setNeedsRedraw();
}

Rect StatusBar::frame() const {
    if (m_hidden) return Rect();
    Rect screen = Screen::main().bounds();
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

} // namespace zy::ui
