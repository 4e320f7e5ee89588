/*
 * Script proxy reporting the screen as the user currently sees it. Width and height swap the
 * screen bounds whenever the interface is not portrait, with the orientation fetched synchronously
 * from the main thread on every read. dpi and density follow from whether the device is a pad and
 * whether it has a retina display.
 */
#include "Classes/services/PlatformModuleDisplayCapsProxy.h"

#include "Classes/runtime/ClassKinds.h"
#include "Classes/runtime/ZyUtils.h"
#include "platform/base/ClassRegistry.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Screen.h"
#include "platform/ui/StatusBar.h"

namespace zy {

ZY_REGISTER_CLASS(PlatformModuleDisplayCapsProxy, [](ClassBuilder<PlatformModuleDisplayCapsProxy>& c) {
    c.kind(KindProxy)
        .defaultFactory()
        .property("platformWidth", &PlatformModuleDisplayCapsProxy::platformWidth)
        .property("platformHeight", &PlatformModuleDisplayCapsProxy::platformHeight)
        .property("dpi", &PlatformModuleDisplayCapsProxy::dpi)
        .property("density", &PlatformModuleDisplayCapsProxy::density);
})

bool PlatformModuleDisplayCapsProxy::isUIPortrait() {
    int orientation = OrientationPortrait;
    // performAndWait blocks the reading thread until the main thread answers, so each width or
    // height read costs a round trip to the main thread.
    RunLoop::main().performAndWait([&orientation] { orientation = ui::StatusBar::shared().orientation(); });
    return orientation == OrientationPortrait || orientation == OrientationPortraitUpsideDown;
}

// The screen's bounds do not turn with the interface; the size as the user sees it does.
float PlatformModuleDisplayCapsProxy::platformWidth() const {
    Rect screen = ui::Screen::main().bounds();
    // Example: bounds of 320 by 480 read in landscape give a width of 480 and a height of 320.
    return static_cast<float>(isUIPortrait() ? screen.width() : screen.height());
}

float PlatformModuleDisplayCapsProxy::platformHeight() const {
    Rect screen = ui::Screen::main().bounds();
    return static_cast<float>(isUIPortrait() ? screen.height() : screen.width());
}

int PlatformModuleDisplayCapsProxy::dpi() const {
    // Pads report 130 whatever the display; otherwise a retina display doubles 160 to 320.
    if (ZyUtils::isIPad()) return 130;
    return ZyUtils::isRetinaDisplay() ? 320 : 160;
}

std::string PlatformModuleDisplayCapsProxy::density() const {
    // Only a retina device that is not a pad reports "high"; a retina pad stays "medium".
    return ZyUtils::isRetinaDisplay() && !ZyUtils::isIPad() ? "high" : "medium";
}

} // namespace zy
