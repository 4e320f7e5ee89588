/*
 * Integration tests that run the zyrax process against a local collector and check what analytics
 * uploads arrive across kills and interrupts. Collector stores each POST to /track as parsed JSON
 * under a mutex and wakes waiters through a condition variable. When holding is on, it parks the
 * request thread at a RequestGate so the upload stays unanswered. The fixture gives each test a
 * fresh temporary folder, holding both the scripts and the data directory two processes in a row
 * share, and builds arguments that aim analytics at the collector. Each test starts a process,
 * signals it, and often starts a second on the same data to see what is then delivered.
 */
#include "LocalHttpServer.h"
#include "TempBundle.h"
#include "ZyraxProcess.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

// A collection endpoint on 127.0.0.1 that records every upload; it can hold them.
class Collector {
public:
    Collector() {
        m_server.server().Post("/track", [this](const httplib::Request& request, httplib::Response&) {
            // Parsed with exceptions off, so a body that isn't JSON becomes a discarded value
            // instead of throwing on the server's thread.
            Json records = Json::parse(request.body, nullptr, false);
            {
                std::lock_guard guard(m_mutex);
                m_uploads.push_back(records);
                m_changed.notify_all();
            }
            // The records are stored and waiters woken before the gate, with the lock already
            // released, so a held upload's ids are visible and ids() is not blocked while this
            // thread waits.
            if (m_hold) m_gate.pass("upload");
        });
        m_server.start();
    }
    ~Collector() {
        // The gate opens first so any parked request thread returns and stopping the server does
        // not wait on it.
        m_gate.open();
        m_server.stop();
    }
    std::string url() const { return m_server.url("/track"); }
    void hold(bool on) { m_hold = on; }
    zytest::RequestGate& gate() { return m_gate; }

    // How often each record id arrived, for records of the type (all when empty).
    std::map<std::string, int> ids(const std::string& type = {}) {
        std::lock_guard guard(m_mutex);
        std::map<std::string, int> seen;
        for (const Json& upload : m_uploads)
            for (const Json& record : upload)
                if (type.empty() || record["type"] == type) ++seen[record["id"].get<std::string>()];
        return seen;
    }
    // Waits for at least count distinct ids of the type, not count records.
    bool waitForCount(const std::string& type, size_t count, std::chrono::seconds patience = 20s) {
        auto deadline = std::chrono::steady_clock::now() + patience;
        while (std::chrono::steady_clock::now() < deadline) {
            if (ids(type).size() >= count) return true;
            std::unique_lock lock(m_mutex);
            // The 100 ms bound covers a notification that lands between the check in ids() and
            // this wait, since ids() releases the lock in between.
            m_changed.wait_for(lock, 100ms);
        }
        return false;
    }
    std::vector<Json> uploads() {
        std::lock_guard guard(m_mutex);
        return m_uploads;
    }

private:
    zytest::LocalHttpServer m_server;
    zytest::RequestGate m_gate;
    // Atomic because the test thread sets it while request threads read it.
    std::atomic<bool> m_hold{false};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Json> m_uploads;
};

class AnalyticsRun : public ::testing::Test {
protected:
    std::string script(const std::string& name, const std::string& text) {
        std::string path = (m_temp / name).string();
        std::ofstream(path) << text;
        return path;
    }
    std::vector<std::string> arguments() {
        return {"--data-dir", (m_temp / "data").string(), "--network",      "lan", "--analytics",
                "on",         "--analytics-url",          m_collector.url()};
    }

    zy::test::TempFolder m_temp{"zyrax-analytics-run"};
    Collector m_collector;
};

TEST_F(AnalyticsRun, FilesInTheDataFolderAndEventsDeliveredOnceAcrossAKill) {
    std::string files = script("files.js", R"JS(
var FS = Zy.Filesystem, D = FS.applicationDataDirectory;
var f = FS.getFile(D, 'notes.txt');
var r = [f.write('one'), f.append(FS.getFile(D, 'notes.txt').read()), FS.getFile(D).getDirectoryListing().join(),
         f.read().text, FS.getFile('/etc/hostname').exists(), FS.getFile(D, '..', '..', 'x').write('x')];
for (var i = 0; i < 1000; ++i) Zy.Analytics.addEvent('bulk', 'e' + i, {i: i});
throw new Error('files: ' + r.join(' '));
)JS");
    {
        ZyraxProcess first(arguments(), {"ZY_STARTPAGE=" + files});
        // The thrown message lists the results in order: write and append true, the listing
        // "notes.txt", the text "oneone", then false for /etc/hostname and false for the write
        // through "..". The thousand events were added before the throw.
        ASSERT_TRUE(first.waitForLine("files: true true notes.txt oneone false false")) << first.output();
        // Killed before the 5 s flush: every event was committed when its call returned.
        first.signal(SIGKILL);
        first.wait();
    }
    // Nothing from the killed process reached the collector; the events can only arrive from the
    // second run.
    EXPECT_TRUE(m_collector.ids("bulk").empty());
    std::string idle = script("idle.js", "var idle = true;\n");
    ZyraxProcess second(arguments(), {"ZY_STARTPAGE=" + idle});
    ASSERT_TRUE(m_collector.waitForCount("bulk", 1000)) << m_collector.ids("bulk").size();
    second.signal(SIGTERM);
    EXPECT_EQ(second.wait(), 0);
    // Every id across both runs arrived once: the 1000 bulk events, one zy.start per process and a
    // single zy.enroll.
    for (const auto& [id, count] : m_collector.ids())
        EXPECT_EQ(count, 1) << id;
    EXPECT_EQ(m_collector.ids("bulk").size(), 1000u);
    EXPECT_EQ(m_collector.ids("zy.start").size(), 2u);
    EXPECT_EQ(m_collector.ids("zy.enroll").size(), 1u);
}

TEST_F(AnalyticsRun, ABatchHeldWhenTheProcessIsKilledIsSentAgainWithItsIds) {
    std::string events =
        script("events.js", "for (var i = 0; i < 3; ++i) Zy.Analytics.addEvent('held', 'h' + i);\n");
    m_collector.hold(true);
    {
        ZyraxProcess first(arguments(), {"ZY_STARTPAGE=" + events});
        // The first upload is parked at the gate; its records were already stored, since the
        // handler stores before passing the gate.
        ASSERT_TRUE(m_collector.gate().waitForArrivals(1, 20s));
        first.signal(SIGKILL);
        first.wait();
    }
    std::map<std::string, int> held = m_collector.ids("held");
    // All three held events were in what the killed process sent, counted once so far.
    ASSERT_EQ(held.size(), 3u);
    m_collector.hold(false);
    // Holding stops and parked threads are freed before the second process, so its uploads are
    // answered.
    m_collector.gate().open();
    ZyraxProcess second(arguments(), {"ZY_STARTPAGE=" + script("idle.js", "var idle = true;\n")});
    ASSERT_TRUE(m_collector.waitForCount("zy.start", 2));
    second.signal(SIGTERM);
    second.wait();
    // Each held id now counts 2: the second process sent the unacknowledged batch again with the
    // ids it had.
    for (const auto& [id, count] : held)
        EXPECT_EQ(m_collector.ids("held")[id], 2) << "sent again, same id";
}

TEST_F(AnalyticsRun, AnInterruptWithTheServerSilentEndsWithinItsBounds) {
    m_collector.hold(true);
    ZyraxProcess zyrax(arguments(), {"ZY_STARTPAGE=" + script("idle.js", "var idle = true;\n")});
    ASSERT_TRUE(m_collector.gate().waitForArrivals(1, 20s));
    // Timed from the signal, with the first upload still parked and unanswered.
    auto began = std::chrono::steady_clock::now();
    zyrax.signal(SIGINT);
    EXPECT_EQ(zyrax.wait(), 0);
    // The held upload is cancelled; the last batch has 2.0 s, well inside the script's 3.0 s.
    EXPECT_LT(std::chrono::steady_clock::now() - began, 4s) << zyrax.output();
}

} // namespace
