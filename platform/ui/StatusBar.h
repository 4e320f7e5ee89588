#pragma once

#include "platform/foundation/DeviceProfile.h"
#include "platform/render/Geometry.h"

namespace zy::ui {

// Numbered as the platform numbers them.
enum class StatusBarAnimation { None = 0, Fade = 1, Slide = 2 };

// The status bar along the top edge of the interface: shown or hidden, turned with the
// interface orientation, with the network activity indicator. Main thread only.
class StatusBar {
public:
    static StatusBar& shared();
    static constexpr double kHeight = 20;
    // Seconds the platform takes to turn the bar.
    static constexpr double kRotationDuration = 0.3;

    bool isHidden() const { return m_hidden; }
    void setHidden(bool hidden, StatusBarAnimation animation = StatusBarAnimation::None);
    int style() const { return m_style; }
    void setStyle(int style);
    // An interface orientation (1 to 4).
    int orientation() const { return m_orientation; }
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
    bool m_hidden = false;
    int m_style = 0;
    int m_orientation = OrientationPortrait;
    bool m_networkActivity = false;
};

} // namespace zy::ui
