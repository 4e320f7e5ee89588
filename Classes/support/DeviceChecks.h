#pragma once

#include "platform/render/Geometry.h"

namespace zy {

// The device and screen questions the runtime asks of the device profile. Stateless but for
// three device facts worked out on first use; safe on any thread.
class DeviceChecks {
public:
    DeviceChecks() = delete;

    static bool isiPhoneOS3_2OrGreater();
    static bool isIOS4OrGreater();
    static bool isIOS4_2OrGreater();
    static bool isIPad();
    static bool isRetinaDisplay();
    static bool isIPhone4();
    static int orientation();
    static bool isOrientationLandscape();
    static bool isOrientationPortait();
    static Rect screenRect();
    static Rect navBarRect();
    static Rect navBarTitleViewRect();
    static Size navBarTitleViewSize();
    static Rect contentFrame(bool underStatusBar);
    // The screen scale and the iPhone 4 answer are worked out again on next use; for a
    // device profile that was replaced.
    static void forgetDeviceFacts();

    static Point centerSize(Size size, const Rect& rect);
    static Rect centerRect(const Rect& inner, const Rect& outer);
};

} // namespace zy
