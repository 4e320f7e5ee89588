/*
 * Checks the Network module by evaluating script on a bridge from ServicesTest, while the test
 * drives a fake monitor and the NetworkMonitor override. It covers how each status appears in
 * script, connectivity events, URI component encoding and decoding, and push registration through
 * the shared Application. It also checks how NetlinkNetworkMonitor::evaluate reads route and
 * interface files written into a temporary folder. TearDown sets the fake monitor back to Unknown
 * and clears the override before the base teardown, so the next test starts from the same state.
 */
#include "Classes/services/NetworkModule.h"
#include "ServicesTestSupport.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"

#include <fstream>

namespace zy {
namespace {

using namespace zy::test;

class NetworkModuleTest : public ServicesTest {
protected:
    void TearDown() override {
        fakeMonitor().set(net::NetworkStatus::Unknown, "");
        net::NetworkMonitor::setOverride(std::nullopt);
        ServicesTest::TearDown();
    }
    // Looks up the host's cached "Network" module. The dynamic_cast yields null if that module is
    // not a NetworkModule, which the push test asserts against before calling into it.
    RefPtr<NetworkModule> module() {
        return dynamic_cast<NetworkModule*>(ZyHost::defaultHost()->cachedModule("Network").get());
    }
};

TEST_F(NetworkModuleTest, StatesAndTheChangeEvent) {
    struct Case {
        net::NetworkStatus status;
        const char* state;
    } cases[] = {
        {net::NetworkStatus::Unknown, "4 UNKNOWN false"}, {net::NetworkStatus::NotReachable, "0 NONE false"},
        {net::NetworkStatus::WiFi, "1 WIFI true"},        {net::NetworkStatus::Mobile, "2 MOBILE true"},
        {net::NetworkStatus::LAN, "3 LAN true"},
    };
    // Reads all three properties in one evaluation so each case compares a single string; for
    // example, WiFi reads "1 WIFI true".
    const char* state = "[Network.networkType, Network.networkTypeName, Network.online].join(' ')";
    for (const Case& c : cases) {
        // The interface name is built from the status's number, such as "eth1" for WiFi, only so
        // that each case also changes the name.
        fakeMonitor().set(c.status, "eth" + std::to_string(static_cast<int>(c.status)));
        EXPECT_EQ(attempt(bridge(), state), c.state);
    }
    // No listener, no event; then one event for each change, with the state read at the time.
    run("var changes = [];");
    // This change comes before any listener is added, so it produces no event, and the expected
    // list starts with NONE.
    fakeMonitor().set(net::NetworkStatus::WiFi, "wlan0");
    run("Network.addConnectivityListener(function (e) { changes.push(e.networkTypeName + ' ' + e.online); "
        "});");
    fakeMonitor().set(net::NetworkStatus::NotReachable, "");
    fakeMonitor().set(net::NetworkStatus::LAN, "eth0");
    // Each of the two changes after the listener was added gives one entry, with the name and
    // online flag current when it fired.
    EXPECT_EQ(waitFor("changes.join()", "NONE false,LAN true"), "NONE false,LAN true");
    // The override wins, and is announced every time.
    net::NetworkMonitor::setOverride(net::NetworkStatus::Mobile);
    // Setting the same override a second time still adds a second "MOBILE true", so the override
    // is reported even when nothing changed.
    net::NetworkMonitor::setOverride(net::NetworkStatus::Mobile);
    EXPECT_EQ(waitFor("changes.join()", "NONE false,LAN true,MOBILE true,MOBILE true"),
              "NONE false,LAN true,MOBILE true,MOBILE true");
    // A number is not accepted as a listener, and the call throws a type error into the script.
    EXPECT_TRUE(attempt(bridge(), "Network.addConnectivityListener(5)")
                    .starts_with("threw: Invalid type passed to function"));
}

// Unlike the script engine's own encodeURIComponent, this one escapes ! * ( ) and leaves only - _
// . ~ as they are, and a null argument encodes to the text "null". Decoding returns null for a
// byte that is not valid UTF-8 (%FF), for a non-hex escape (%G1), for a cut-off escape (a%2) and
// for a missing argument.
TEST_F(NetworkModuleTest, UriComponents) {
    struct Case {
        const char* expression;
        const char* expected;
    } cases[] = {
        {"Network.encodeURIComponent('a b&c/d')", "a%20b%26c%2Fd"},
        {"Network.encodeURIComponent('\\u00e9')", "%C3%A9"},
        {"Network.encodeURIComponent('-_.~!*()')", "-_.~%21%2A%28%29"},
        {"Network.encodeURIComponent(null)", "null"},
        {"Network.decodeURIComponent('%E3%81%82') === '\\u3042'", "true"},
        {"Network.decodeURIComponent('%FF')", "null"},
        {"Network.decodeURIComponent('%G1')", "null"},
        {"Network.decodeURIComponent('a%2')", "null"},
        {"Network.decodeURIComponent('a%20b')", "a b"},
        {"Network.decodeURIComponent()", "null"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(attempt(bridge(), c.expression), c.expected) << c.expression;
}

TEST_F(NetworkModuleTest, PushRegistrationTypesTokenAndEarlierNotification) {
    ui::Application& app = ui::Application::shared();
    // Starts unregistered, so the wait below can only end through this test's registration.
    app.unregisterForRemoteNotifications();
    run("var remote = [];"
        "Network.registerForPushNotifications({types: [2, 3],"
        " success: function (e) { remote.push('token ' + e.deviceToken); },"
        " error: function (e) { remote.push('error ' + e.error); },"
        " callback: function (e) { remote.push('data ' + e.data.alert); }});");
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return app.enabledRemoteNotificationTypes() != 0; },
                                         std::chrono::seconds(5)));
    // The script's types [2, 3] come out on the application as the mask 4 | 2, that is 6.
    EXPECT_EQ(app.enabledRemoteNotificationTypes(), 4 | 2);
    EXPECT_EQ(attempt(bridge(), "Network.remoteNotificationTypes.join()"), "2,3");
    EXPECT_EQ(attempt(bridge(), "Network.remoteNotificationsEnabled"), "true");
    RefPtr<NetworkModule> network = module();
    ASSERT_TRUE(network);
    // The four bytes 01 ab 00 ff reach the script as lowercase hex "01ab00ff"; the string is built
    // with an explicit length so the zero byte is kept.
    network->didRegisterForRemoteNotifications(app, *Data::create(std::string("\x01\xab\x00\xff", 4)));
    // The notification's "alert" entry reaches the callback as e.data.alert.
    network->didReceiveRemoteNotification(app, Value(Dictionary::create({{"alert", Value("hi")}})));
    EXPECT_EQ(waitFor("remote.join()", "token 01ab00ff,data hi"), "token 01ab00ff,data hi");
    EXPECT_TRUE(
        attempt(bridge(), "Network.registerForPushNotifications(3)").starts_with("threw: Invalid type"));
    // Unregistering brings the application's enabled types back to zero, which the wait below
    // checks.
    run("Network.unregisterForPushNotifications()");
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return app.enabledRemoteNotificationTypes() == 0; },
                                         std::chrono::seconds(5)));
}

// evaluate takes a proc folder and a sys folder and returns the status with the interface that
// carries the default route. A route file with only its heading reads NotReachable. An eth0
// default route with carrier 1 reads LAN, carrier 0 reads NotReachable, and a phy80211 entry turns
// the same interface into WiFi.
TEST(NetlinkNetworkMonitor, ReadsTheDefaultRouteAndTheInterface) {
    TempFolder temp("zyrax-routes");
    auto write = [&](const std::string& relative, const std::string& text) {
        std::filesystem::create_directories((temp / relative).parent_path());
        std::ofstream(temp / relative) << text;
    };
    // The heading follows the column layout of the kernel's /proc/net/route.
    const std::string heading =
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    write("proc/route", heading);
    EXPECT_EQ(net::NetlinkNetworkMonitor::evaluate((temp / "proc").string(), (temp / "sys").string()).first,
              net::NetworkStatus::NotReachable);
    // Destination 00000000 makes this a default route, and flags 0003 are RTF_UP and RTF_GATEWAY.
    write("proc/route", heading + "eth0\t00000000\t0100A8C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n");
    write("sys/eth0/flags", "0x1003\n");
    write("sys/eth0/carrier", "1\n");
    auto [status, iface] =
        net::NetlinkNetworkMonitor::evaluate((temp / "proc").string(), (temp / "sys").string());
    EXPECT_EQ(status, net::NetworkStatus::LAN);
    EXPECT_EQ(iface, "eth0");
    write("sys/eth0/carrier", "0\n");
    EXPECT_EQ(net::NetlinkNetworkMonitor::evaluate((temp / "proc").string(), (temp / "sys").string()).first,
              net::NetworkStatus::NotReachable)
        << "no carrier";
    write("sys/eth0/carrier", "1\n");
    write("sys/eth0/phy80211/name", "phy0");
    EXPECT_EQ(net::NetlinkNetworkMonitor::evaluate((temp / "proc").string(), (temp / "sys").string()).first,
              net::NetworkStatus::WiFi);
}

} // namespace
} // namespace zy
