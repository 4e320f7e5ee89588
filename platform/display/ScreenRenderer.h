#pragma once

#include "platform/foundation/Clock.h"
#include "platform/render/Canvas.h"

#include <string>

namespace zy::display {

// Draws what the screen shows: black, the shown windows bottom to top, then the status bar.
class ScreenRenderer {
public:
    // Lays out what needs it, then draws into the canvas (the screen's size and scale).
    static void render(Canvas& canvas);
    static void render(Canvas& canvas, TimePoint now);
    // A fresh canvas of the screen.
    static RefPtr<Canvas> renderScreen();
    // Writes the screen to a PNG file; false (logged) when it cannot.
    static bool writeSnapshot(const std::string& path);
};

} // namespace zy::display
