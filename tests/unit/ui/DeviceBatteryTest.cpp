/*
 * Checks how Device reads battery state and level from a power-supply folder that has one
 * subfolder per supply, each holding small type, status, capacity and, optionally, present files.
 * The fixture points Device::current at a temporary folder before each test and resets it after.
 * Its write helper creates any missing subfolders. One test calls the static readBattery on the
 * folder directly. The other turns monitoring on, moves time forward with advance, and watches the
 * state and level notifications.
 */
#include "TempBundle.h"
#include "UiTestSupport.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Device.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace zy::ui {
namespace {

using namespace zy::test;
namespace fs = std::filesystem;

class DeviceBatteryTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        Device::current().setPowerSupplyFolder(m_folder.string());
    }
    void TearDown() override {
        // Resets the shared device so later tests do not inherit this test's folder or monitoring.
        Device::current().reset();
        UiTest::TearDown();
    }
    void write(const std::string& relative, const std::string& text) {
        fs::path path = m_folder / relative;
        fs::create_directories(path.parent_path());
        // The unnamed stream is destroyed at the end of the statement, which closes the file and
        // finishes writing it before the device reads it.
        std::ofstream(path) << text;
    }
    TempFolder m_folder{"zyrax-power"};
};

TEST_F(DeviceBatteryTest, TheFirstBatteryOfTheFolderIsRead) {
    struct Case {
        const char* status;
        const char* capacity;
        BatteryState state;
        float level;
    } cases[] = {
        {"Discharging", "42", BatteryState::Unplugged, 0.42f},
        {"Charging", "100", BatteryState::Charging, 1.0f},
        {"Full", "100", BatteryState::Full, 1.0f},
        {"Not charging", "80", BatteryState::Full, 0.8f},
        {"Unknown", "", BatteryState::Unknown, -1.0f},
        {"Discharging", "250", BatteryState::Unplugged, -1.0f},
    };
    // The AC supply has type Mains, so it is passed over and BAT1, the folder's battery, is read.
    write("AC/type", "Mains\n");
    write("AC/online", "1\n");
    write("BAT1/type", "Battery\n");
    for (const Case& c : cases) {
        write("BAT1/status", std::string(c.status) + "\n");
        write("BAT1/capacity", std::string(c.capacity) + "\n");
        auto [state, level] = Device::readBattery(m_folder.string());
        EXPECT_EQ(state, c.state) << c.status;
        EXPECT_FLOAT_EQ(level, c.level) << c.status << " " << c.capacity;
    }
    write("BAT1/present", "0\n");
    // Once present is 0, the state reads Unknown even with status and capacity files in place.
    EXPECT_EQ(Device::readBattery(m_folder.string()).first, BatteryState::Unknown) << "a battery not present";
    // A folder that does not exist gives a level of -1.
    EXPECT_EQ(Device::readBattery((m_folder / "none").string()).second, -1.0f);
}

TEST_F(DeviceBatteryTest, WhileMonitoringTheBatteryIsReadEveryMinute) {
    write("BAT0/type", "Battery\n");
    write("BAT0/status", "Discharging\n");
    write("BAT0/capacity", "50\n");
    Device& device = Device::current();
    std::vector<std::string> posted;
    auto& center = NotificationCenter::defaultCenter();
    auto onState = center.addObserver(Device::BatteryStateDidChangeNotification,
                                      [&](const Notification&) { posted.push_back("state"); });
    auto onLevel = center.addObserver(Device::BatteryLevelDidChangeNotification,
                                      [&](const Notification&) { posted.push_back("level"); });

    // Before monitoring is on, the state is Unknown even though the files exist.
    EXPECT_EQ(device.batteryState(), BatteryState::Unknown) << "off: not read";
    device.setBatteryMonitoringEnabled(true);
    // Turning monitoring on reads at once and posts the state change before the level change.
    EXPECT_EQ(device.batteryState(), BatteryState::Unplugged);
    EXPECT_FLOAT_EQ(device.batteryLevel(), 0.5f);
    EXPECT_EQ(posted, (std::vector<std::string>{"state", "level"}));

    write("BAT0/capacity", "49\n");
    // At 59 seconds the cached 0.5 stands; the reread comes at the full minute.
    advance(59);
    EXPECT_FLOAT_EQ(device.batteryLevel(), 0.5f);
    advance(1);
    EXPECT_FLOAT_EQ(device.batteryLevel(), 0.49f);
    advance(60);
    EXPECT_EQ(posted, (std::vector<std::string>{"state", "level", "level"}))
        << "nothing changed: nothing posted";

    device.setBatteryMonitoringEnabled(false);
    // Turning monitoring off reports Unknown and -1 again, whatever the files hold.
    EXPECT_EQ(device.batteryState(), BatteryState::Unknown);
    EXPECT_FLOAT_EQ(device.batteryLevel(), -1.0f);
    write("BAT0/capacity", "10\n");
    posted.clear();
    advance(120);
    EXPECT_TRUE(posted.empty()) << "off: no more reading";
    center.removeObserver(onState);
    center.removeObserver(onLevel);
}

} // namespace
} // namespace zy::ui
