/*
 * Tests the Zy.Platform module by booting QuorlBridge instances, each on a fresh ZyHost, from a
 * start.js written into a temporary bundle, and by reading script expressions back as text. Around
 * the scripts, the test sets global state: the DeviceProfile, the AppleLanguages setting, the
 * shared Application, Device and StatusBar, the network interface source and the meminfo path. The
 * fixture saves the profile and restores it afterwards, and it forgets cached device facts
 * whenever the profile changes. TearDown shuts down every bridge while the main loop turns, lets
 * animation and queued work finish, and only then resets the shared objects.
 */
#include "Classes/services/PlatformModule.h"

#include "BridgeTestSupport.h"
#include "Classes/runtime/QuorlBridge.h"
#include "Classes/runtime/ZyHost.h"
#include "Classes/support/DeviceChecks.h"
#include "TempBundle.h"
#include "platform/base/Log.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Settings.h"
#include "platform/net/NetworkInterfaces.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/StatusBar.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>

namespace zy {
namespace {

using namespace zy::test;
namespace fs = std::filesystem;

// Scripts on real bridges reading Zy.Platform. Evaluations turn the main run loop while they
// wait, since the module asks the main thread for what the interface knows.
class PlatformModuleTest : public ::testing::Test {
protected:
    // Starts each test from a default profile with no cached device facts and no AppleLanguages,
    // so the locale falls back to the profile.
    void SetUp() override {
        m_temp.emplace("zyrax-platform");
        m_savedProfile = DeviceProfile::current();
        DeviceProfile::setCurrent(DeviceProfile());
        DeviceChecks::forgetDeviceFacts();
        resetInterface();
        Settings::standard().remove("AppleLanguages");
    }
    // Bridges go down first, each waited on through the main loop. Pending animation and queued
    // main loop work then run out before the shared objects, the interface source, the meminfo
    // path and the saved profile are put back.
    void TearDown() override {
        for (auto& bridge : m_bridges)
            shutDown(bridge.get());
        m_bridges.clear();
        RunLoop::main().runUntil([] { return !ui::Animator::shared().isTicking(); }, kPatience);
        drain();
        resetInterface();
        Settings::standard().remove("AppleLanguages");
        net::NetworkInterfaces::setSource(nullptr);
        PlatformModule::setMeminfoPath({});
        DeviceProfile::setCurrent(m_savedProfile);
        DeviceChecks::forgetDeviceFacts();
        m_temp.reset();
    }

    static void resetInterface() {
        ui::Application::shared().reset();
        ui::Device::current().reset();
        ui::StatusBar::shared().reset();
    }
    // Turns the main loop until runOnce reports that nothing was left to run.
    static void drain() {
        while (RunLoop::main().runOnce()) {
        }
    }

    // Shuts a bridge down while the main loop turns (a script may be waiting on it).
    static void shutDown(QuorlBridge& bridge) {
        // The context is taken before shutdown so that its ended latch can still be waited on
        // afterwards.
        RefPtr<QuorlContext> context = bridge.quorlContext();
        auto stopped = Latch::create();
        bridge.shutdown(stopped);
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return stopped->isOpen(); }, kPatience));
        if (context) {
            RefPtr<Latch> ended = context->endedLatch();
            EXPECT_TRUE(RunLoop::main().runUntil([&] { return ended->isOpen(); }, kPatience));
        }
    }

    // The bridge is kept in m_bridges so that TearDown shuts it down. The returned reference stays
    // valid until then, or until the caller removes it with pop_back.
    QuorlBridge& boot(const std::string& source = "var P = Zy.Platform;\n") {
        fs::path path = m_temp->bundle() / "start.js";
        std::ofstream(path, std::ios::binary) << source;
        // A host of its own: the module is made, and reads the device, once for its host.
        Ref<QuorlBridge> bridge = QuorlBridge::create(ZyHost::create());
        auto booted = Latch::create();
        bridge->boot([booted](Bridge&) { booted->open(); }, path.string(), Dictionary::create());
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return booted->isOpen(); }, kPatience));
        m_bridges.push_back(bridge);
        return bridge.get();
    }

    // The expression's value as text, or "threw: " and the message of what it throws.
    static std::string attempt(QuorlBridge& bridge, const std::string& expression) {
        RefPtr<QuorlContext> context = bridge.quorlContext();
        // A bridge without a context yields this text instead of an evaluation.
        if (!context) return "no context";
        return finishEval(startEval(*context, expression));
    }

    struct Case {
        std::string expression;
        std::string expected;
    };
    static void expectOutcomes(QuorlBridge& bridge, const std::vector<Case>& cases) {
        for (const Case& c : cases)
            EXPECT_EQ(attempt(bridge, c.expression), c.expected) << c.expression;
    }

    // Starts from a default profile, so only the fields that change sets differ from the defaults.
    // Cached facts and the status bar are then reset, so later reads come from the new profile.
    static void useProfile(const std::function<void(DeviceProfile&)>& change) {
        DeviceProfile profile;
        change(profile);
        DeviceProfile::setCurrent(profile);
        DeviceChecks::forgetDeviceFacts();
        ui::StatusBar::shared().reset();
    }

    // Creates missing parent folders and writes in binary so the text is stored as given; returns
    // the full path.
    fs::path write(const std::string& relative, const std::string& text) {
        fs::path path = m_temp->root() / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    std::optional<TempBundle> m_temp;
    DeviceProfile m_savedProfile;
    std::vector<Ref<QuorlBridge>> m_bridges;
};

TEST_F(PlatformModuleTest, TheFactsAreThoseOfThePlayedDevice) {
    struct MachineCase {
        std::string machine;
        std::string model;
        std::string architecture;
    } machines[] = {
        {"", "iPhone 3GS", "arm"}, // the default machine, iPhone2,1
        {"iPhone2,1", "iPhone 3GS", "arm"}, {"iPhone3,1", "iPhone 4", "arm"},
        {"i386", "Simulator", "i386"},      {"x86_64", "iPhone", "arm"}, // unlisted: the model text as it is
    };
    for (const MachineCase& c : machines) {
        useProfile([&](DeviceProfile& p) { p.machine = c.machine; });
        // A new bridge for each machine, since the module reads the device once for its host.
        QuorlBridge& bridge = boot();
        expectOutcomes(bridge, {{"P.model", c.model}, {"P.architecture", c.architecture}});
        shutDown(bridge);
        // Removed after its own shutdown, so TearDown does not shut it down a second time.
        m_bridges.pop_back();
    }

    useProfile([](DeviceProfile& p) {
        p.systemName = "iPhone OS";
        p.systemVersion = "4.1";
        p.name = "Hanako's phone";
    });
    QuorlBridge& bridge = boot();
    expectOutcomes(
        bridge, {
                    {"P.name", "iPhone OS"},
                    {"P.version", "4.1"},
                    {"P.username", "Hanako's phone"},
                    {"P.ostype", "32bit"},
                    {"P.osname", "iphone"},
                    {"P.processorCount", "1"},
                    {"P.BATTERY_STATE_UNKNOWN + P.BATTERY_STATE_UNPLUGGED + P.BATTERY_STATE_CHARGING + "
                     "P.BATTERY_STATE_FULL",
                     "6"},
                    {"P.id === P.macaddress", "true"},
                    {"/^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i.test(P.createUUID())"
                     " && P.createUUID() != P.createUUID()",
                     "true"},
                });
    // The identifier is made once and kept: the next process (here a fresh module) has it too.
    std::string id = attempt(bridge, "P.id");
    // The identifier is 40 lowercase hex characters.
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{40}"))) << id;
    EXPECT_EQ(Settings::standard().get(PlatformModule::kIdentifierKey).stringOr(), id);
    // A bridge on a new host reads the same identifier back from the settings.
    EXPECT_EQ(attempt(boot(), "P.macaddress"), id);

    useProfile([](DeviceProfile& p) { p.idiom = DeviceIdiom::Pad; });
    // With a pad idiom, osname becomes "ipad", and the name falls back to the default profile's
    // "iPhone".
    expectOutcomes(boot(), {{"P.osname", "ipad"}, {"P.username", "iPhone"}});
}

// The locale is read again at each evaluation, with no reboot. The first AppleLanguages entry
// wins. An empty AppleLanguages array gives "en" even though the profile lists "ja", and with
// neither source the result is also "en".
TEST_F(PlatformModuleTest, TheLocaleComesFromTheSettingsElseTheProfile) {
    useProfile([](DeviceProfile& p) { p.preferredLanguages = {"ja", "en"}; });
    QuorlBridge& bridge = boot();
    EXPECT_EQ(attempt(bridge, "P.locale"), "ja") << "no AppleLanguages: the profile's languages";
    Settings::standard().set("AppleLanguages", Value(Array::create({Value("fr"), Value("en")})));
    EXPECT_EQ(attempt(bridge, "P.locale"), "fr");
    Settings::standard().set("AppleLanguages", Value(Array::create()));
    EXPECT_EQ(attempt(bridge, "P.locale"), "en");
    Settings::standard().remove("AppleLanguages");
    useProfile([](DeviceProfile& p) { p.preferredLanguages = {}; });
    EXPECT_EQ(attempt(bridge, "P.locale"), "en");
}

// A controller that turns with the device.
class TurningController final : public ui::ViewController {
public:
    static Ref<TurningController> create() { return adoptRef(new TurningController); }
    // Accepting every orientation lets a device turn carry through to the status bar.
    bool shouldAutorotateToInterfaceOrientation(int) override { return true; }
};

TEST_F(PlatformModuleTest, DisplayCapsTurnWithTheInterface) {
    QuorlBridge& bridge = boot("var P = Zy.Platform;\nvar caps = P.displayCaps;\n");
    const std::string size =
        "caps.platformWidth + 'x' + caps.platformHeight + ' ' + caps.dpi + ' ' + caps.density";
    // The default profile reads as 320x480 at 160 dpi, with medium density.
    EXPECT_EQ(attempt(bridge, size), "320x480 160 medium");

    Ref<ui::Window> window = ui::Window::create(Rect(0, 0, 320, 480));
    window->setRootViewController(TurningController::create());
    window->makeKeyAndVisible();
    // With a key, visible window whose controller turns, the device orientation reaches the status
    // bar, and width and height swap.
    ui::Device::current().setOrientation(OrientationLandscapeRight);
    ASSERT_EQ(ui::StatusBar::shared().orientation(), OrientationLandscapeRight);
    // The caps object was read before the turn, yet it reports the new size, so its properties are
    // computed when they are read.
    EXPECT_EQ(attempt(bridge, size), "480x320 160 medium") << "an object read before the turn turns too";
    EXPECT_EQ(attempt(bridge, "P.displayCaps.platformWidth"), "480");
    EXPECT_EQ(attempt(bridge, "P.displayCaps !== P.displayCaps"), "true") << "a new object at each read";

    struct DeviceCase {
        const char* what;
        DeviceIdiom idiom;
        double width, height, scale;
        const char* expected;
    } devices[] = {
        {"a pad at scale 2", DeviceIdiom::Pad, 768, 1024, 2, "768x1024 130 medium"},
        {"a pad", DeviceIdiom::Pad, 768, 1024, 1, "768x1024 130 medium"},
        {"a retina phone", DeviceIdiom::Phone, 320, 480, 2, "320x480 320 high"},
    };
    for (const DeviceCase& c : devices) {
        useProfile([&](DeviceProfile& p) {
            p.idiom = c.idiom;
            p.screenWidth = c.width;
            p.screenHeight = c.height;
            p.scale = c.scale;
        });
        EXPECT_EQ(attempt(bridge, size), c.expected) << c.what;
    }
}

// A power supply folder with one battery.
class PlatformBatteryTest : public PlatformModuleTest {
protected:
    // Each battery test starts with mains and one battery, BAT0, discharging at 50, in a power
    // folder the Device is told to read.
    void SetUp() override {
        PlatformModuleTest::SetUp();
        setBattery("Discharging", "50");
        ui::Device::current().setPowerSupplyFolder((m_temp->root() / "power").string());
    }
    // Rewrites the files that the Device reads, so a later refresh sees the new state.
    void setBattery(const std::string& status, const std::string& capacity) {
        write("power/AC/type", "Mains\n");
        write("power/BAT0/type", "Battery\n");
        write("power/BAT0/status", status + "\n");
        write("power/BAT0/capacity", capacity + "\n");
    }
};

TEST_F(PlatformBatteryTest, TheFirstListenerTurnsMonitoringOnAndTheLastOff) {
    QuorlBridge& bridge = boot("var P = Zy.Platform, got = [];\n"
                               "function onBattery(e) { got.push(e.state + ':' + e.level); }\n");
    ui::Device& device = ui::Device::current();
    // With monitoring off, the state reads 0 and the level reads -1, even though the battery files
    // are present.
    EXPECT_EQ(attempt(bridge, "P.batteryState + ' ' + P.batteryLevel + ' ' + P.batteryMonitoring"),
              "0 -1 false");

    // Two rounds show that adding a listener after the last one was removed turns monitoring back
    // on.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        attempt(bridge, "P.addEventListener('battery', onBattery)");
        drain();
        ASSERT_TRUE(device.isBatteryMonitoringEnabled());
        // Discharging at 50 reads as state 1 and level 0.5.
        EXPECT_EQ(attempt(bridge, "P.batteryState + ' ' + P.batteryLevel + ' ' + P.batteryMonitoring"),
                  "1 0.5 true");

        setBattery("Charging", "75");
        // Both the state and the level change here, so two events fire, and each carries the
        // current values 2 and 0.75.
        device.refreshBattery();
        EXPECT_TRUE(
            RunLoop::main().runUntil([&] { return attempt(bridge, "got.length") == "2"; }, kPatience));
        EXPECT_EQ(attempt(bridge, "got.join(' ')"), "2:0.75 2:0.75") << "state and level each fire";

        // Removes the listener and empties the list in one evaluation.
        attempt(bridge, "(P.removeEventListener('battery', onBattery), got = [])");
        drain();
        EXPECT_FALSE(device.isBatteryMonitoringEnabled());
        EXPECT_EQ(attempt(bridge, "P.batteryState + ' ' + P.batteryLevel"), "0 -1");
        // Restores the battery for the next round's "1 0.5".
        setBattery("Discharging", "50");
    }
}

// Monitoring that the script turned on before any listener stays on after the last listener is
// removed; assigning 0 turns it off.
TEST_F(PlatformBatteryTest, MonitoringThatWasOnStaysOn) {
    QuorlBridge& bridge = boot("var P = Zy.Platform;\nfunction onBattery(e) {}\n");
    EXPECT_EQ(attempt(bridge, "(P.batteryMonitoring = true, P.batteryMonitoring)"), "true");
    attempt(bridge, "P.addEventListener('battery', onBattery)");
    drain();
    attempt(bridge, "P.removeEventListener('battery', onBattery)");
    drain();
    EXPECT_TRUE(ui::Device::current().isBatteryMonitoringEnabled());
    EXPECT_EQ(attempt(bridge, "(P.batteryMonitoring = 0, P.batteryMonitoring)"), "false");
}

TEST_F(PlatformBatteryTest, WithoutABatteryTheStateIsUnknown) {
    // With only mains left, the state stays 0 and the level -1, even with monitoring on.
    fs::remove_all(m_temp->root() / "power/BAT0");
    QuorlBridge& bridge = boot();
    EXPECT_EQ(attempt(bridge, "(P.batteryMonitoring = true, P.batteryState + ' ' + P.batteryLevel)"), "0 -1");
}

TEST_F(PlatformModuleTest, OpeningURLsAsksTheInstalledSchemes) {
    QuorlBridge& bridge = boot();
    const std::string velmora = "velmora://vuag@73377327674279477";
    const std::string tweet = "tweetie:///post?message=%20http://127.0.0.1/canvas/7%20";
    ui::Application& app = ui::Application::shared();

    // Before any scheme is installed, canOpenURL and openURL both return false.
    expectOutcomes(bridge, {
                               {"P.canOpenURL('" + velmora + "')", "false"},
                               {"P.canOpenURL('" + tweet + "')", "false"},
                               {"P.openURL('" + velmora + "')", "false"},
                           });
    app.setInstalledURLSchemes({"http", "https", "velmora", "tweetie"});
    expectOutcomes(bridge, {
                               {"P.canOpenURL('" + velmora + "')", "true"},
                               {"P.canOpenURL('" + tweet + "', 'ignored')", "true"},
                               {"P.openURL('" + velmora + "')", "true"},
                               {"P.openURL('" + tweet + "')", "true"},
                               {"P.openURL('mailto:someone@example.com')", "false"},
                               // No URL can be made of these: nothing is asked.
                               {"P.openURL(5)", "false"},
                               {"P.openURL('javascript:alert(1)')", "false"},
                           });
    // The application's record holds velmora refused before the schemes were installed, velmora
    // and tweet opened after, and mailto refused. canOpenURL and the two calls that make no URL
    // add nothing.
    std::vector<std::pair<std::string, bool>> recorded;
    for (const auto& opened : app.openedURLs())
        recorded.emplace_back(opened.url, opened.opened);
    std::vector<std::pair<std::string, bool>> expected{
        {velmora, false}, {velmora, true}, {tweet, true}, {"mailto:someone@example.com", false}};
    EXPECT_EQ(recorded, expected) << "canOpenURL records nothing; openURL records every request";

    // LogCapture collects log output while it is alive. The thrown message names canOpenURL and
    // its source file, and the same error is logged.
    LogCapture capture;
    EXPECT_TRUE(attempt(bridge, "P.canOpenURL(5)")
                    .starts_with("threw: Invalid type passed to function. expected: String, was: Number  in "
                                 "canOpenURL (PlatformModule.cpp:"))
        << attempt(bridge, "P.canOpenURL(5)");
    EXPECT_TRUE(capture.contains("[ERROR] Invalid type passed to function. expected: String, was: Number"))
        << capture.text();
}

// openURL returns true for an installed file URL but does not pass it to the launcher. The tel
// scheme is not installed, so it returns false.
TEST_F(PlatformModuleTest, OpenedURLsGoToTheLauncherButFileURLsDoNot) {
    std::vector<std::string> launched;
    ui::Application& app = ui::Application::shared();
    app.setURLLauncher([&](const std::string& url) { launched.push_back(url); });
    app.setInstalledURLSchemes({"velmora", "file"});
    EXPECT_TRUE(app.openURL("velmora://x"));
    EXPECT_TRUE(app.openURL("file:///etc/passwd"));
    EXPECT_FALSE(app.openURL("tel:123"));
    app.setURLLauncher(nullptr);
    EXPECT_EQ(launched, std::vector<std::string>{"velmora://x"});
}

TEST_F(PlatformModuleTest, FreeMemoryIsMemAvailableInMegabytes) {
    struct MemCase {
        const char* what;
        const char* meminfo;
        const char* expected;
    } cases[] = {
        {"6 GiB, beyond 32 bits of bytes",
         "MemTotal:       16318412 kB\nMemFree:          812000 kB\nMemAvailable:    6291456 kB\n", "6144"},
        {"a fraction", "MemAvailable:       1536 kB\n", "1.5"},
        {"no MemAvailable line", "MemTotal:       16318412 kB\n", "-1"},
        {"garbled", "MemAvailable:    lots\n", "-1"},
    };
    QuorlBridge& bridge = boot();
    for (const MemCase& c : cases) {
        PlatformModule::setMeminfoPath(write("meminfo", c.meminfo).string());
        EXPECT_EQ(attempt(bridge, "P.availableMemory"), c.expected) << c.what;
    }
    // A missing file also gives -1; an empty path goes back to the host's own file.
    PlatformModule::setMeminfoPath((m_temp->root() / "missing").string());
    EXPECT_EQ(attempt(bridge, "P.availableMemory"), "-1");
    PlatformModule::setMeminfoPath({});
    // Any result other than "false" passes.
    EXPECT_NE(attempt(bridge, "P.availableMemory > 0"), "false") << "the host's own is readable";
}

// As the expectations show, the fourth field marks the default route and the fifth marks a
// cellular interface. address and netmask come from the non-cellular interface that carries the
// default route. dataAddress comes from the cellular interface whether or not it carries the
// route, as the "both" case shows.
TEST_F(PlatformModuleTest, AddressesOfTheRoutedAndTheCellularInterface) {
    QuorlBridge& bridge = boot();
    const std::string all = "P.address + ' ' + P.netmask + ' ' + P.dataAddress";
    struct AddressCase {
        const char* what;
        std::vector<net::InterfaceAddress> interfaces;
        const char* expected;
    } cases[] = {
        {"nothing", {}, "null null null"},
        {"loopback only", {{"lo", "127.0.0.1", "255.0.0.0", false, false}}, "null null null"},
        {"Wi-Fi with the default route",
         {{"lo", "127.0.0.1", "255.0.0.0", false, false},
          {"wlan0", "192.168.1.20", "255.255.255.0", true, false}},
         "192.168.1.20 255.255.255.0 null"},
        {"cellular with the default route",
         {{"eth0", "10.0.0.5", "255.0.0.0", false, false},
          {"wwan0", "100.64.3.9", "255.255.255.252", true, true}},
         "null null 100.64.3.9"},
        {"both",
         {{"wwan0", "100.64.3.9", "255.255.255.252", false, true},
          {"eth0", "10.0.0.5", "255.0.0.0", true, false}},
         "10.0.0.5 255.0.0.0 100.64.3.9"},
    };
    for (const AddressCase& c : cases) {
        std::vector<net::InterfaceAddress> interfaces = c.interfaces;
        // The lambda keeps its own copy of the list, so it stays valid after this iteration ends.
        net::NetworkInterfaces::setSource([interfaces] { return interfaces; });
        EXPECT_EQ(attempt(bridge, all), c.expected) << c.what;
    }
}

// eth0 is not a default route, since its destination is nonzero. down0 is a default route, but its
// flags 0002 lack RTF_UP, so only wlan0 (0003) is returned.
TEST(NetworkInterfaces, TheDefaultRouteComesFromTheRouteTable) {
    TempFolder temp("zyrax-routes");
    std::string path = (temp / "route").string();
    std::ofstream(path)
        << "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
           "eth0\t0000A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n"
           "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
           "down0\t00000000\t0101A8C0\t0002\t0\t0\t700\t00000000\t0\t0\t0\n";
    EXPECT_EQ(net::NetworkInterfaces::defaultRouteInterfaces(path), std::vector<std::string>{"wlan0"});
    // A missing route file gives an empty list.
    EXPECT_TRUE(net::NetworkInterfaces::defaultRouteInterfaces((temp / "missing").string()).empty());
    // The host's own list reads without trouble; loopback carries no default route.
    for (const auto& entry : net::NetworkInterfaces::read(path, (temp / "none").string())) {
        if (entry.interfaceName == "lo") {
            EXPECT_FALSE(entry.carriesDefaultRoute);
        }
    }
}

} // namespace
} // namespace zy
