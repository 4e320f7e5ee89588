/*
 * Gives the main screen's size and scale from the current device profile. The application frame
 * cuts the status bar's height from the side the bar sits on for its orientation.
 */
#include "platform/ui/Screen.h"

#include "platform/foundation/DeviceProfile.h"
#include "platform/ui/StatusBar.h"

namespace zy::ui {

Screen& Screen::main() {
    static Screen screen;
    return screen;
}

Rect Screen::bounds() const {
    double width = 0, height = 0;
    DeviceProfile::currentScreenSize(width, height);
    return Rect(0, 0, width, height);
}

double Screen::scale() const {
    return DeviceProfile::current().scale;
}

Rect Screen::applicationFrame() const {
    Rect screen = bounds();
    StatusBar& bar = StatusBar::shared();
    if (bar.isHidden()) return screen;
    double h = StatusBar::kHeight;
    switch (bar.orientation()) {
    case OrientationPortraitUpsideDown:
        return Rect(0, 0, screen.width(), screen.height() - h);
    case OrientationLandscapeRight:
        return Rect(0, 0, screen.width() - h, screen.height());
    case OrientationLandscapeLeft:
        return Rect(h, 0, screen.width() - h, screen.height());
    default:
        // Portrait and every other orientation: the bar is at the top. With a 320×480 screen and a
        // bar height of 20 this gives (0, 20, 320, 460).
        return Rect(0, h, screen.width(), screen.height() - h);
    }
}

} // namespace zy::ui
