/*
 * Keeps one process-wide device record: the orientation, a count of requests for orientation
 * notifications, and battery monitoring. Turning monitoring on reads the power-supply folder at
 * once and schedules a repeating main run loop timer that calls refreshBattery. Each reading goes
 * through updateBattery, which swaps the atomics and posts one notification for each value that
 * changed. reset restores the starting state and is what the constructor runs.
 */
#include "platform/ui/Device.h"

#include "platform/foundation/DeviceProfile.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace zy::ui {

namespace {

constexpr const char* kPowerSupplyFolder = "/sys/class/power_supply";

// A missing or unreadable file gives an empty string; trailing carriage returns and spaces are
// trimmed.
std::string firstLine(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    return line;
}

} // namespace

Device& Device::current() {
    // Never deleted, so the reference stays valid until the process ends.
    static Device* device = new Device;
    return *device;
}

Device::Device() {
    reset();
}

void Device::reset() {
    m_orientation = DeviceProfile::current().orientation;
    m_generating = 0;
    // The old timer is invalidated, not just dropped, so it stops calling refreshBattery. reset
    // posts no notifications.
    if (m_batteryTimer) m_batteryTimer->invalidate();
    m_batteryTimer = nullptr;
    m_batteryMonitoring.store(false);
    m_batteryState.store(BatteryState::Unknown);
    m_batteryLevel.store(-1.0f);
    m_powerSupplyFolder = kPowerSupplyFolder;
}

void Device::setOrientation(int orientation) {
    // Values outside 0–6 and repeats are ignored. The application hears of every change, whether
    // or not notifications are being generated.
    if (orientation < 0 || orientation > 6 || orientation == m_orientation) return;
    m_orientation = orientation;
    if (isGeneratingOrientationNotifications())
        NotificationCenter::defaultCenter().post(OrientationDidChangeNotification);
    Application::shared().deviceOrientationChanged(orientation);
}

void Device::announceOrientation() {
    if (isGeneratingOrientationNotifications())
        NotificationCenter::defaultCenter().post(OrientationDidChangeNotification);
}

void Device::setBatteryMonitoringEnabled(bool enabled) {
    ZY_ASSERT_MAIN_THREAD();
    // Enabling twice is a no-op, so a second timer is never scheduled.
    if (enabled == m_batteryMonitoring.load()) return;
    m_batteryMonitoring.store(enabled);
    if (m_batteryTimer) m_batteryTimer->invalidate();
    m_batteryTimer = nullptr;
    if (!enabled) {
        // Turning monitoring off reports Unknown and -1, posting only for values that differ from
        // the last reading.
        updateBattery(BatteryState::Unknown, -1.0f);
        return;
    }
    refreshBattery();
    m_batteryTimer = RunLoop::main().scheduleTimer(durationFromSeconds(kBatteryReadInterval), true,
                                                   [](Timer&) { Device::current().refreshBattery(); });
}

void Device::refreshBattery() {
    ZY_ASSERT_MAIN_THREAD();
    if (!m_batteryMonitoring.load()) return;
    auto [state, level] = readBattery(m_powerSupplyFolder);
    updateBattery(state, level);
}

void Device::updateBattery(BatteryState state, float level) {
    // Both values are swapped before anything is posted, so an observer of the state notification
    // already sees the new level. Levels compare exactly, so reading 0.5 twice posts nothing.
    bool stateChanged = m_batteryState.exchange(state) != state;
    bool levelChanged = m_batteryLevel.exchange(level) != level;
    if (stateChanged) NotificationCenter::defaultCenter().post(BatteryStateDidChangeNotification);
    if (levelChanged) NotificationCenter::defaultCenter().post(BatteryLevelDidChangeNotification);
}

std::pair<BatteryState, float> Device::readBattery(const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    std::vector<fs::path> supplies;
    // An error stops the listing; a missing folder gives no supplies and so Unknown and -1.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        supplies.push_back(it->path());
    // The same battery each time, whatever order the folder lists them in.
    std::sort(supplies.begin(), supplies.end());
    for (const fs::path& supply : supplies) {
        if (firstLine(supply / "type") != "Battery") continue;
        // Only a present file reading "0" rules a battery out; a missing present file reads "" and
        // counts as present.
        if (firstLine(supply / "present") == "0") continue;
        std::string status = firstLine(supply / "status");
        BatteryState state = BatteryState::Unknown;
        // Any other status, such as an empty one, leaves the state Unknown, but the level is still
        // read.
        if (status == "Charging")
            state = BatteryState::Charging;
        else if (status == "Discharging")
            state = BatteryState::Unplugged;
        else if (status == "Full" || status == "Not charging")
            state = BatteryState::Full; // plugged in and taking no more
        float level = -1.0f;
        std::string capacity = firstLine(supply / "capacity");
        char* end = nullptr;
        long percent = std::strtol(capacity.c_str(), &end, 10);
        // The whole string must parse as 0–100: "85" gives 0.85, while "85%", "" or "120" leave
        // -1.
        if (!capacity.empty() && *end == '\0' && percent >= 0 && percent <= 100)
            level = static_cast<float>(percent) / 100.0f;
        // The first battery in sorted path order wins.
        return {state, level};
    }
    return {BatteryState::Unknown, -1.0f};
}

} // namespace zy::ui
