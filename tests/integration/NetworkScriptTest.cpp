#include "LocalHttpServer.h"
#include "TempBundle.h"
#include "ZyraxProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// What the script reports, one line per POST to /log (scripts have no log function of
// their own yet).
class ScriptLog {
public:
    void add(std::string line) {
        std::lock_guard guard(m_mutex);
        m_lines.push_back(std::move(line));
        m_changed.notify_all();
    }
    bool waitFor(const std::string& line) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(20), [&] {
            return std::find(m_lines.begin(), m_lines.end(), line) != m_lines.end();
        });
    }
    std::vector<std::string> lines() {
        std::lock_guard guard(m_mutex);
        return m_lines;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
};

TEST(NetworkScript, TheCanvasListPostAndTheDriversNetworkState) {
    ScriptLog log;
    std::string received;
    zytest::LocalHttpServer server;
    server.server().Post("/", [&](const httplib::Request& request, httplib::Response& response) {
        received = request.body;
        response.set_content("1 http://c/1 http://i/1.png 20110411\n", "text/plain");
    });
    server.server().Post("/log", [&](const httplib::Request& request, httplib::Response& response) {
        log.add(request.body);
        response.set_content("", "text/plain");
    });
    server.start();

    zy::test::TempFolder temp("zyrax-network-script");
    std::string script = (temp / "start.js").string();
    std::ofstream(script) << "var root = '" << server.url("/") << "';\n"
                          << R"JS(
function report(text) {
    var c = Zy.Network.createHTTPClient();
    c.open('POST', root + 'log');
    c.send(text);
}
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
)JS";
    std::string commands = (temp / "commands").string();
    std::ofstream(commands) << "wait 1500\nnetwork none\nwait 1500\n";
    ZyraxProcess zyrax({"--data-dir", (temp / "data").string(), "--network", "lan", "--driver", commands},
                       {"ZY_STARTPAGE=" + script});
    EXPECT_TRUE(
        log.waitFor("state 1, state 2, state 3, state 4, load 200 | 1 http://c/1 http://i/1.png 20110411\n"))
        << ::testing::PrintToString(log.lines());
    EXPECT_EQ(received, "test recent_canvas_list: before_time:30110411235900000");
    EXPECT_TRUE(log.waitFor("change NONE")) << ::testing::PrintToString(log.lines());
    zyrax.signal(SIGTERM);
    zyrax.wait();
}

} // namespace
