/*
 * Runs zyrax on a script written into a temporary folder and serves it XML from a local HTTP
 * server. One reply is an Atom feed that declares an external entity, the other a document whose
 * nested entities would grow to a huge text. The script posts one report per document to /log,
 * whose handler appends it under a mutex and signals. The test waits for both lines, checks them,
 * and checks that the external entity's URL was never fetched.
 */
#include "LocalHttpServer.h"
#include "TempBundle.h"
#include "ZyraxProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace {

// A script reads an Atom reply as XML, then a billion-laughs reply, and reports by POST.
TEST(XmlScript, ReadsAFeedAndRefusesEntityAmplification) {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> lines;
    std::atomic<int> external{0};
    zytest::LocalHttpServer server;
    // Builds ten entity levels: l0 is "lol" and each next level is ten references to the one
    // before, so l9, the document's body, would expand to 10^9 copies of "lol".
    std::string laughs = "<!DOCTYPE l [<!ENTITY l0 \"lol\">";
    for (int i = 1; i < 10; ++i) {
        std::string refs;
        for (int j = 0; j < 10; ++j)
            refs += "&l" + std::to_string(i - 1) + ";";
        laughs += "<!ENTITY l" + std::to_string(i) + " \"" + refs + "\">";
    }
    laughs += "]><l>&l9;</l>";
    auto& s = server.server();
    // The feed's DOCTYPE points entity x at /external on this server, so any fetch of it by the
    // parser shows in the counter there.
    s.Get("/feed", [&](const httplib::Request&, httplib::Response& r) {
        std::string feed = "<!DOCTYPE feed [<!ENTITY x SYSTEM \"" + server.url("/external") +
                           "\">]><feed xmlns=\"http://www.w3.org/2005/Atom\">";
        for (int i = 1; i <= 3; ++i)
            feed += "<entry id=\"e" + std::to_string(i) + "\"><title>Title " + std::to_string(i) +
                    "</title></entry>";
        r.set_content(feed + "</feed>", "application/atom+xml");
    });
    s.Get("/laughs",
          [&](const httplib::Request&, httplib::Response& r) { r.set_content(laughs, "text/xml"); });
    s.Get("/external", [&](const httplib::Request&, httplib::Response& r) {
        // Atomic because the server's handler threads write it while the test thread reads it.
        ++external;
        r.set_content("x", "text/plain");
    });
    // Each POST body is one report from the script; notify_all wakes the test waiting on lines.
    s.Post("/log", [&](const httplib::Request& q, httplib::Response& r) {
        std::lock_guard guard(mutex);
        lines.push_back(q.body);
        changed.notify_all();
        r.set_content("", "text/plain");
    });
    server.start();

    zy::test::TempFolder temp("zyrax-xml-script");
    std::string script = (temp / "start.js").string();
    // The script's root is the server URL, so its requests reach the handlers above; the second
    // request starts only inside the feed's onload, so the two reports arrive in order.
    std::ofstream(script) << "var root = '" << server.url("/") << "';\n"
                          << R"JS(
function report(text) { var c = Zy.Network.createHTTPClient(); c.open('POST', root + 'log'); c.send(text); }
var feed = Zy.Network.createHTTPClient();
feed.onload = function () {
    var doc = this.responseXML;
    report('entries ' + doc.getElementsByTagName('entry').length + ' ' + doc.getElementById('e2').text);
    var bomb = Zy.Network.createHTTPClient();
    bomb.onload = function () {
        try { report(this.responseXML === null ? 'null' : 'parsed'); } catch (e) { report('caught ' + e.message); }
    };
    bomb.open('GET', root + 'laughs');
    bomb.send();
};
feed.open('GET', root + 'feed');
feed.send();
)JS";
    ZyraxProcess zyrax({"--data-dir", (temp / "data").string()}, {"ZY_STARTPAGE=" + script});
    std::unique_lock lock(mutex);
    // Waits up to 20 s under the lock for both reports; the predicate also covers spurious
    // wakeups.
    bool done = changed.wait_for(lock, std::chrono::seconds(20), [&] { return lines.size() >= 2; });
    EXPECT_TRUE(done) << ::testing::PrintToString(lines);
    if (done) {
        EXPECT_EQ(lines[0], "entries 3 Title 2");
        // "null" means the amplifying document gave no responseXML; a thrown error would report
        // "caught" instead and fail here.
        EXPECT_EQ(lines[1], "null");
    }
    lock.unlock();
    // Checked after the reports, so both documents have been handled by then.
    EXPECT_EQ(external.load(), 0);
    // SIGTERM ends the run, which has nothing left to do, and wait reaps it.
    zyrax.signal(SIGTERM);
    zyrax.wait();
}

} // namespace
