#pragma once

#include <string>

namespace zy::ui {

// The device's physical orientation (0 unknown, 1 to 4 as interface orientations, 5 face up,
// 6 face down). A change posts DeviceOrientationDidChangeNotification while some party has
// asked for orientation notifications. Main thread only.
class Device {
public:
    static Device& current();
    static constexpr const char* OrientationDidChangeNotification = "DeviceOrientationDidChange";

    int orientation() const { return m_orientation; }
    void setOrientation(int orientation);
    // Posts the orientation notification for the orientation it has, as the device does once
    // its sensors report after launch (when notifications are on).
    void announceOrientation();

    void beginGeneratingOrientationNotifications() { ++m_generating; }
    void endGeneratingOrientationNotifications() {
        if (m_generating > 0) --m_generating;
    }
    bool isGeneratingOrientationNotifications() const { return m_generating > 0; }

    void reset();

private:
    Device();
    int m_orientation = 0;
    int m_generating = 0;
};

} // namespace zy::ui
