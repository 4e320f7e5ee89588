/*
 * Runs two zyrax processes inside an avahi namespace, each started on a script written to a
 * temporary folder. The scripts report back by posting text to a local HTTP server, which collects
 * it in a shared log that the test waits on. The publisher opens a TCP echo socket on an ephemeral
 * port and publishes it as a Bonjour service; the finder browses for that type, resolves the first
 * service found, connects, writes a greeting and reports the echo. The client starts only after
 * "published" has been logged, and both are then stopped with SIGTERM and must exit with status 0.
 */
#include "AvahiNamespace.h"
#include "LocalHttpServer.h"
#include "ScriptLog.h"
#include "TempBundle.h"
#include "ZyraxProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Written into each script after its `root` line, so `root + 'log'` names the server's /log
// handler.
const char* kReport = R"JS(
function report(text) {
    var c = Zy.Network.createHTTPClient();
    c.open('POST', root + 'log');
    c.send(text);
}
)JS";

// One zyrax publishes a script echo on 127.0.0.1; another finds it through avahi-daemon,
// resolves it, connects and reports what came back.
TEST(BonjourRun, OneApplicationFindsAnotherAndTalksToIt) {
    zy::test::AvahiNamespace avahi;
    // When the namespace cannot be entered, the test returns without checking anything.
    if (!avahi.enter()) return;

    ScriptLog log;
    zytest::LocalHttpServer server;
    server.server().Post("/log", [&](const httplib::Request& request, httplib::Response& response) {
        // Each request body becomes one log line, in the order the scripts post them.
        log.add(request.body);
        response.set_content("", "text/plain");
    });
    server.start();

    zy::test::TempFolder temp("zyrax-bonjour-run");
    // The URL of "/" on the local server, defined as a script global that report() reads.
    std::string root = "var root = '" + server.url("/") + "';\n";
    std::string echo = (temp / "echo.js").string();
    std::ofstream(echo) << root << kReport << R"JS(
var N = Zy.Network;
var srv = N.createTCPSocket({hostName: '127.0.0.1', port: 0});
srv.addEventListener('read', function (e) { srv.write(e.data, e.from); });
srv.listen();
var service = N.createBonjourService({name: 'zyrax echo', type: '_zytest._tcp'});
try {
    service.publish(srv);
    report('published');
} catch (e) {
    report('publish failed: ' + e.message);
}
)JS";
    std::string finder = (temp / "finder.js").string();
    std::ofstream(finder) << root << kReport << R"JS(
var N = Zy.Network;
var browser = N.createBonjourBrowser({serviceType: '_zytest._tcp'});
var peer = null;
browser.addEventListener('updatedServices', function (e) {
    if (peer || e.services.length == 0) return;
    var found = e.services[0];
    try {
        found.resolve(10);
    } catch (error) {
        report('resolve failed: ' + error.message);
        return;
    }
    peer = found.socket;
    peer.stripTerminator = true;
    peer.addEventListener('read', function (r) { report('echo: ' + r.data.text); });
    peer.connect();
    peer.write('hello over bonjour');
});
browser.search();
)JS";

    ZyraxProcess publisher({"--data-dir", (temp / "a").string()}, {"ZY_STARTPAGE=" + echo});
    // On a timeout, the failure message carries the collected lines, the publisher's output and
    // avahi's log.
    ASSERT_TRUE(log.waitFor("published", std::chrono::seconds(30)))
        << testing::PrintToString(log.lines()) << publisher.output() << avahi.avahiLog();
    ZyraxProcess client({"--data-dir", (temp / "b").string()}, {"ZY_STARTPAGE=" + finder});
    EXPECT_TRUE(log.waitFor("echo: hello over bonjour", std::chrono::seconds(30)))
        << testing::PrintToString(log.lines()) << client.output();
    // Both get SIGTERM rather than being left to end on their own; each must still exit with
    // status 0.
    client.signal(SIGTERM);
    publisher.signal(SIGTERM);
    EXPECT_EQ(client.wait(), 0) << client.output();
    EXPECT_EQ(publisher.wait(), 0) << publisher.output();
}

} // namespace
