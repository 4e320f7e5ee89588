/*
 * Runs zyrax as a child process against a local HTTP server and checks two network paths: a start
 * script's POST together with a connectivity change sent by the driver, and a download into
 * Documents made before the script touches the filesystem module. Each start script comes from
 * writeStartScript, whose report() helper posts text back to /log; serveLog puts those bodies into
 * a ScriptLog, and each test waits on that log for its expected lines. Routes are registered
 * before start(), and each test stops the child with SIGTERM and then waits for it.
 */
#include "LocalHttpServer.h"
#include "ScriptLog.h"
#include "TempBundle.h"
#include "ZyraxProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Start scripts report through a POST to the server's /log, whose bodies land in the log.
void serveLog(zytest::LocalHttpServer& server, ScriptLog& log) {
    // The handler holds the log by reference; both tests declare the log before the server, so the
    // log is destroyed after the server.
    server.server().Post("/log", [&log](const httplib::Request& request, httplib::Response& response) {
        log.add(request.body);
        // An empty reply is enough, since report() sets no handlers and ignores the answer.
        response.set_content("", "text/plain");
    });
}

// A start script in `temp` that knows the server's root as `root` and has report(text), then
// `body`.
std::string writeStartScript(const zy::test::TempFolder& temp, zytest::LocalHttpServer& server,
                             const std::string& body) {
    std::string script = (temp / "start.js").string();
    // The root URL goes into a single-quoted literal, and body follows the helper, so the body may
    // call report() and use root.
    std::ofstream(script) << "var root = '" << server.url("/") << "';\n"
                          << R"JS(
function report(text) {
    var c = Zy.Network.createHTTPClient();
    c.open('POST', root + 'log');
    c.send(text);
}
)JS" << body;
    return script;
}

TEST(NetworkScript, TheCanvasListPostAndTheDriversNetworkState) {
    ScriptLog log;
    std::string received;
    zytest::LocalHttpServer server;
    // received is written on the server's thread and read only after the load report has reached
    // the log, and that report is sent only after this reply.
    server.server().Post("/", [&](const httplib::Request& request, httplib::Response& response) {
        received = request.body;
        // The script must echo this body, newline included, after the readyState list in its
        // report.
        response.set_content("1 http://c/1 http://i/1.png 20110411\n", "text/plain");
    });
    serveLog(server, log);
    server.start();

    zy::test::TempFolder temp("zyrax-network-script");
    std::string script = writeStartScript(temp, server, R"JS(
Zy.Network.addConnectivityListener(function (e) { report('change ' + e.networkTypeName); });
var client = Zy.Network.createHTTPClient();
var events = [];
client.onreadystatechange = function () { events.push('state ' + this.readyState); };
client.onload = function () {
    events.push('load ' + this.status);
    report(events.join(', ') + ' | ' + this.responseText);
};
client.onerror = function (e) { report('error ' + e.error); };
client.open('POST', root);
client.send('test recent_canvas_list: before_time:30110411235900000');
)JS");
    std::string commands = (temp / "commands").string();
    // The driver waits, switches the network to none, then waits again; the listener must then
    // report the change as NONE.
    std::ofstream(commands) << "wait 1500\nnetwork none\nwait 1500\n";
    ZyraxProcess zyrax({"--data-dir", (temp / "data").string(), "--network", "lan", "--driver", commands},
                       {"ZY_STARTPAGE=" + script});
    // readyState runs 1 through 4 before load fires, so the events are joined in that order before
    // the response text.
    EXPECT_TRUE(
        log.waitFor("state 1, state 2, state 3, state 4, load 200 | 1 http://c/1 http://i/1.png 20110411\n",
                    std::chrono::seconds(20)))
        << ::testing::PrintToString(log.lines());
    EXPECT_EQ(received, "test recent_canvas_list: before_time:30110411235900000");
    EXPECT_TRUE(log.waitFor("change NONE", std::chrono::seconds(20)))
        << ::testing::PrintToString(log.lines());
    // The exit code is not checked here, unlike in the download test.
    zyrax.signal(SIGTERM);
    zyrax.wait();
}

// The data folder's places are there before the start script runs: a download into Documents
// needs no earlier word with the filesystem module.
TEST(NetworkScript, ADownloadIntoDocumentsNeedsNoEarlierUseOfTheFilesystem) {
    ScriptLog log;
    zytest::LocalHttpServer server;
    server.server().Get("/file", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("downloaded", "text/plain");
    });
    serveLog(server, log);
    server.start();

    zy::test::TempFolder temp("zyrax-download-start");
    std::string script = writeStartScript(temp, server, R"JS(
var client = Zy.Network.createHTTPClient();
client.onload = function () { report('load ' + this.status); };
client.onerror = function (e) { report('error ' + e.error); };
client.open('GET', root + 'file');
client.file = 'Documents/x.txt';
client.send();
)JS");
    // There is no driver in this run: the script reports on its own, and the test stops the child
    // once load 200 is logged.
    ZyraxProcess zyrax({"--data-dir", (temp / "data").string(), "--network", "lan", "--analytics", "off"},
                       {"ZY_STARTPAGE=" + script});
    EXPECT_TRUE(log.waitFor("load 200", std::chrono::seconds(20))) << ::testing::PrintToString(log.lines());
    // The file is read only after the load was reported, so the download is expected to be fully
    // written by then.
    std::ifstream in(temp / "data" / "Documents" / "x.txt");
    std::string contents((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(contents, "downloaded");
    zyrax.signal(SIGTERM);
    // A SIGTERM stop is expected to end the child with exit code 0.
    EXPECT_EQ(zyrax.wait(), 0) << zyrax.output();
}

} // namespace
