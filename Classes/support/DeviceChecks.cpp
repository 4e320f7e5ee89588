/*
 * Answers device and screen questions from the current device profile: system version, pad or
 * phone, display scale, orientation and frames derived from the screen. The scale and the phone
 * check are worked out on first use and kept in a shared record that is never freed, behind one
 * mutex, until forgetDeviceFacts clears them. Orientation and the rects read the profile again on
 * every call.
 */
#include "Classes/support/DeviceChecks.h"

#include "Classes/support/TextReading.h"
#include "platform/foundation/DeviceProfile.h"

#include <mutex>

namespace zy {

namespace {

// ---- device facts, each worked out once under its own lock ----

struct DeviceFacts {
    std::mutex mutex;
    float scale = 0; // 0 while not known
    bool iPhone4Known = false;
    bool iPhone4 = false;
};

DeviceFacts& deviceFacts() {
    static auto* facts = new DeviceFacts;
    return *facts;
}

// The status bar of the platform's application object; shown, 20 points high, until the
// application object answers for it.
constexpr float kStatusBarHeight = 20;
bool statusBarShown() {
    return true;
}

} // namespace

// ---- device and screen ----

bool DeviceChecks::isiPhoneOS3_2OrGreater() {
    return DeviceProfile::current().compareSystemVersion("3.2") >= 0;
}

bool DeviceChecks::isIOS4OrGreater() {
    return DeviceProfile::current().compareSystemVersion("4.0") >= 0;
}

bool DeviceChecks::isIOS4_2OrGreater() {
    return DeviceProfile::current().compareSystemVersion("4.2") >= 0;
}

bool DeviceChecks::isIPad() {
    // Below 3.2 the pad flag is never consulted, so such a device is never taken for a pad here.
    return isiPhoneOS3_2OrGreater() && DeviceProfile::current().isPad();
}

bool DeviceChecks::isRetinaDisplay() {
    DeviceFacts& facts = deviceFacts();
    std::lock_guard guard(facts.mutex);
    // A phone application on a pad caches 1 and returns false; a 4.0 device with scale 2 caches 2,
    // and later calls return true without asking the profile. Below 4.0, or with no scale, nothing
    // is cached, so each call probes again and answers false.
    if (facts.scale == 0) {
        DeviceProfile device = DeviceProfile::current();
        // The interface idiom is answered from 3.2 on, the screen scale from 4.0 on.
        bool answersIdiom = device.compareSystemVersion("3.2") >= 0;
        if ((!answersIdiom || !device.isPad()) && device.model.find("iPad") != std::string::npos) {
            facts.scale = 1.0f; // a phone application running on a pad
            return false;
        }
        if (device.compareSystemVersion("4.0") >= 0 && device.scale > 0)
            facts.scale = text::narrowToFloat(device.scale);
    }
    return facts.scale > 1.0f;
}

bool DeviceChecks::isIPhone4() {
    DeviceFacts& facts = deviceFacts();
    std::lock_guard guard(facts.mutex);
    if (!facts.iPhone4Known) {
        DeviceProfile device = DeviceProfile::current();
        bool answer = false;
        // The played device's machine name, never the host's.
        if (device.compareSystemVersion("3.2") < 0 || !device.isPad())
            answer = device.machineName() == "iPhone3,1";
        facts.iPhone4 = answer;
        facts.iPhone4Known = true;
    }
    return facts.iPhone4;
}

void DeviceChecks::forgetDeviceFacts() {
    DeviceFacts& facts = deviceFacts();
    std::lock_guard guard(facts.mutex);
    facts.scale = 0;
    facts.iPhone4Known = false;
    facts.iPhone4 = false;
}

int DeviceChecks::orientation() {
    int o = DeviceProfile::current().orientation;
    // An unknown orientation counts as portrait in both checks below.
    return o == OrientationUnknown ? OrientationPortrait : o;
}

bool DeviceChecks::isOrientationLandscape() {
    int o = orientation();
    return o == OrientationLandscapeRight || o == OrientationLandscapeLeft;
}

bool DeviceChecks::isOrientationPortait() {
    int o = orientation();
    return o == OrientationPortrait || o == OrientationPortraitUpsideDown;
}

Rect DeviceChecks::screenRect() {
    DeviceProfile device = DeviceProfile::current();
    return Rect(0, 0, device.screenWidth, device.screenHeight);
}

Rect DeviceChecks::navBarRect() {
    Rect r = screenRect();
    r.size.height = 44;
    return r;
}

Rect DeviceChecks::navBarTitleViewRect() {
    Rect r = screenRect();
    // 44 points high and 20 points narrower than the screen, so a 320-wide screen gives 300, with
    // the origin left at the screen's.
    r.size.width -= 20;
    r.size.height = 44;
    return r;
}

Size DeviceChecks::navBarTitleViewSize() {
    return {screenRect().width() - 20, 44};
}

Rect DeviceChecks::contentFrame(bool underStatusBar) {
    Rect screen = screenRect();
    bool shown = statusBarShown();
    // With the bar shown on a 320 by 480 screen the frame is 320 by 460; its y is 20 only when
    // underStatusBar asks for it, otherwise 0.
    Rect frame(0, shown ? kStatusBarHeight : 0, screen.width(),
               screen.height() - (shown ? kStatusBarHeight : 0));
    frame.origin.y = underStatusBar && shown ? kStatusBarHeight : 0;
    return frame;
}

Point DeviceChecks::centerSize(Size size, const Rect& rect) {
    // A size 100 wide in a rect 300 wide at x 10 starts at x 110; a size larger than the rect
    // gives an offset before the rect's origin.
    return {rect.x() + (rect.width() - size.width) / 2, rect.y() + (rect.height() - size.height) / 2};
}

Rect DeviceChecks::centerRect(const Rect& inner, const Rect& outer) {
    return Rect(centerSize(inner.size, outer), inner.size);
}

} // namespace zy
