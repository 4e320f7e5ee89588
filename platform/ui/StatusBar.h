#pragma once

#include "platform/foundation/Clock.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/foundation/RunLoop.h"
#include "platform/render/Geometry.h"

#include <atomic>

namespace zy {
class Painter;
}

namespace zy::ui {

// Numbered as the platform numbers them.
enum class StatusBarAnimation { None = 0, Fade = 1, Slide = 2 };

// Numbered as the platform numbers them.
enum class StatusBarStyle { Default = 0, BlackOpaque = 1, BlackTranslucent = 2 };

// The status bar along the top edge of the interface: shown or hidden (at once, fading or
// sliding up), in one of three styles, turned with the interface orientation, with the
// network activity indicator. Main thread only, but for reading the orientation.
class StatusBar {
public:
    static StatusBar& shared();
    static constexpr double kHeight = 20;
    // Seconds the platform takes to turn the bar.
    static constexpr double kRotationDuration = 0.3;
    // Seconds a fade or a slide takes.
    static constexpr double kHideDuration = 0.3;
    // Posted before the bar turns, with the new orientation under OrientationUserInfoKey.
    static constexpr const char* WillChangeOrientationNotification =
        "ApplicationWillChangeStatusBarOrientation";
    static constexpr const char* OrientationUserInfoKey = "orientation";

    // How the bar shows at a moment: while it fades or slides it still shows, fading or
    // moved up by the offset.
    struct Presentation {
        bool visible = true;
        double alpha = 1;
        double offset = 0;
    };
    Presentation presentation(TimePoint now) const;
    // Draws the bar as it shows at that moment, in screen coordinates.
    void draw(Painter& painter, TimePoint now) const;

    bool isHidden() const { return m_hidden; }
    void setHidden(bool hidden, StatusBarAnimation animation = StatusBarAnimation::None);
    int style() const { return m_style; }
    // A number outside 0 to 2 is the default style.
    void setStyle(int style);
    // An interface orientation (1 to 4); any thread may read it.
    int orientation() const { return m_orientation.load(); }
    void setOrientation(int orientation, bool animated = false);
    bool isNetworkActivityIndicatorVisible() const { return m_networkActivity; }
    void setNetworkActivityIndicatorVisible(bool visible);

    // Height of the bar as shown: 0 while hidden.
    double height() const { return m_hidden ? 0 : kHeight; }
    // The bar's rectangle in screen coordinates; empty while hidden.
    Rect frame() const;

    // Back to a fresh start (shown, portrait or the device profile's orientation).
    void reset();

private:
    StatusBar();
    void startTransition(StatusBarAnimation animation);

    bool m_hidden = false;
    StatusBarAnimation m_transition = StatusBarAnimation::None;
    TimePoint m_transitionStart{};
    RefPtr<Timer> m_redrawTimer;
    int m_style = 0;
    std::atomic<int> m_orientation{OrientationPortrait};
    bool m_networkActivity = false;
};

} // namespace zy::ui
