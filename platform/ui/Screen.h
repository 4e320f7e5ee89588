#pragma once

#include "platform/render/Geometry.h"

namespace zy::ui {

// The device's screen, in points, portrait side up, from the current device profile.
class Screen {
public:
    static Screen& main();

    Rect bounds() const;
    double scale() const;
    // The bounds less the status bar, in screen coordinates.
    Rect applicationFrame() const;

private:
    Screen() = default;
};

} // namespace zy::ui
