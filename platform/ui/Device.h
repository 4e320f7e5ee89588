#pragma once

#include "platform/foundation/RunLoop.h"

#include <atomic>
#include <string>
#include <utility>

namespace zy::ui {

// Numbered as the platform numbers them.
enum class BatteryState { Unknown = 0, Unplugged = 1, Charging = 2, Full = 3 };

// The device's physical orientation (0 unknown, 1 to 4 as interface orientations, 5 face up,
// 6 face down). A change posts DeviceOrientationDidChangeNotification while some party has
// asked for orientation notifications. Main thread only, but for the battery readings, which
// any thread may read.
//
// The battery: while monitoring is on, the host's battery (the first power supply of type
// "Battery" under /sys/class/power_supply) is read at once and every 60 s, and a change of
// state or level posts its notification; off, or without a battery, the state is unknown and
// the level -1.0.
class Device {
public:
    static Device& current();
    static constexpr const char* OrientationDidChangeNotification = "DeviceOrientationDidChange";
    static constexpr const char* BatteryStateDidChangeNotification = "DeviceBatteryStateDidChange";
    static constexpr const char* BatteryLevelDidChangeNotification = "DeviceBatteryLevelDidChange";
    static constexpr double kBatteryReadInterval = 60.0;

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

    bool isBatteryMonitoringEnabled() const { return m_batteryMonitoring.load(); }
    // Main thread only.
    void setBatteryMonitoringEnabled(bool enabled);
    BatteryState batteryState() const { return m_batteryState.load(); }
    // 0.0 to 1.0, or -1.0 when not known.
    float batteryLevel() const { return m_batteryLevel.load(); }
    // Where the power supplies are read (tests give a folder of their own).
    void setPowerSupplyFolder(std::string folder) { m_powerSupplyFolder = std::move(folder); }
    // Reads the battery now when monitoring is on (what the 60 s timer does).
    void refreshBattery();

    // The battery of a power-supply folder: unknown and -1.0 without one.
    static std::pair<BatteryState, float> readBattery(const std::string& folder);

    void reset();

private:
    Device();
    void updateBattery(BatteryState state, float level);

    int m_orientation = 0;
    int m_generating = 0;
    std::atomic<bool> m_batteryMonitoring{false};
    std::atomic<BatteryState> m_batteryState{BatteryState::Unknown};
    std::atomic<float> m_batteryLevel{-1.0f};
    std::string m_powerSupplyFolder;
    RefPtr<Timer> m_batteryTimer;
};

} // namespace zy::ui
