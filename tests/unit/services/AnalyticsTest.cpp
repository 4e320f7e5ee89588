/*
 * Tests AnalyticsModule, which stores events from script and from application notifications in a
 * SQLite queue file under the data folder and uploads them in batches to a collection endpoint.
 * The AnalyticsTest fixture gives each case its own data folder and installs a ManualClock, so
 * advance() moves the module's time and then waits for it to go idle. A local server answers POST
 * /track with whatever status, Retry-After header, truncated body or gate hold the test picks, and
 * records each post under m_mutex. Tests compare what was posted with the rows still in the queue
 * file, which they read back through rowsOf. TearDown restores the clock, endpoint, network
 * override, analytics flag and data path so the next test starts from defaults.
 */
#include "Classes/runtime/ZyUtils.h"
#include "Classes/services/AnalyticsModule.h"
#include "Classes/support/BuildInfo.h"
#include "Classes/support/TextAndDates.h"
#include "ServicesTestSupport.h"
#include "platform/base/Log.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Settings.h"

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <fstream>

namespace zy {
namespace {

using namespace zy::test;
using namespace std::chrono_literals;
using Json = nlohmann::json;

// One request as the server received it: the parsed JSON body plus two of its headers.
struct Post {
    Json records;
    std::string contentType;
    std::string userAgent;
};

// The rows of a queue file, as JSON.
std::vector<Json> rowsOf(const fs::path& db, const char* table = "pending_events") {
    // Opening read-only never creates the file, so a missing queue file gives an empty list
    // instead of an error.
    std::vector<Json> rows;
    sqlite3* handle = nullptr;
    if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(handle);
        return rows;
    }
    // The table name is pasted into the SQL; callers pass only literal names. Rows come back in
    // rowid order.
    std::string sql = std::string("SELECT * FROM ") + table + " ORDER BY rowid";
    sqlite3_stmt* stmt = nullptr;
    // If the table does not exist, prepare fails and leaves stmt null, so the loop is skipped and
    // the list stays empty.
    sqlite3_prepare_v2(handle, sql.c_str(), -1, &stmt, nullptr);
    while (stmt && sqlite3_step(stmt) == SQLITE_ROW) {
        // Only the first column is read, which holds each event's JSON text.
        const char* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        // Parsing without exceptions turns bad text into a discarded JSON value, and a NULL column
        // becomes JSON null; neither case throws.
        rows.push_back(Json::parse(text ? text : "null", nullptr, false));
    }
    sqlite3_finalize(stmt);
    sqlite3_close(handle);
    return rows;
}

// Unlike rowsOf, this opens read-write and creates the file if needed. Errors from open or exec
// are ignored.
void execSql(const fs::path& db, const char* sql) {
    sqlite3* handle = nullptr;
    sqlite3_open(db.c_str(), &handle);
    sqlite3_exec(handle, sql, nullptr, nullptr, nullptr);
    sqlite3_close(handle);
}

// A module over a data folder of the test's own, a manual clock, the fake monitor and a local
// collection server whose answer the test chooses.
class AnalyticsTest : public ServicesTest {
protected:
    // The previous data path is saved before the redirect so TearDown can restore it. The clock is
    // installed before any module starts, so a module only ever sees manual time.
    void SetUp() override {
        ServicesTest::SetUp();
        m_previousData = Bundle::main().dataPath();
        useDataFolder("data");
        m_clock = std::make_shared<ManualClock>();
        AnalyticsModule::setClock(m_clock);
        // The post is recorded before any hold, so a test can see it arrive while its reply is
        // still held back.
        m_server.server().Post("/track",
                               [this](const httplib::Request& request, httplib::Response& response) {
                                   {
                                       std::lock_guard guard(m_mutex);
                                       m_posts.push_back({Json::parse(request.body, nullptr, false),
                                                          request.get_header_value("Content-Type"),
                                                          request.get_header_value("User-Agent")});
                                   }
                                   // With m_hold set, the handler blocks at the gate outside the
                                   // mutex, so posts() and reply() stay usable while a reply is
                                   // held.
                                   if (m_hold) m_gate.pass("post");
                                   std::lock_guard guard(m_mutex);
                                   // The reply claims 1000 bytes but writes 3 and then returns
                                   // false, so the client receives a truncated body.
                                   if (m_cutShort) {
                                       response.set_content_provider(
                                           1000, "text/plain", [](size_t, size_t, httplib::DataSink& sink) {
                                               sink.write("abc", 3);
                                               return false;
                                           });
                                       return;
                                   }
                                   // When set, m_answer picks the status from the records of this
                                   // very post; otherwise the fixed m_status is sent.
                                   response.status = m_answer ? m_answer(m_posts.back().records) : m_status;
                                   // An empty Retry-After means no header at all.
                                   if (!m_retryAfter.empty())
                                       response.set_header("Retry-After", m_retryAfter);
                               });
        m_server.start();
        AnalyticsModule::setEndpointOverride(m_server.url("/track"));
        // By default the network is reachable Wi-Fi, so uploads are allowed unless a case changes
        // this.
        fakeMonitor().set(net::NetworkStatus::WiFi, "wlan0");
        build::setAnalyticsEnabled(true);
    }
    void TearDown() override {
        // The module is stopped first so its final batch reaches a live server. The gate is opened
        // so a held handler can return before the server stops.
        stop();
        m_gate.open();
        m_server.stop();
        build::setAnalyticsEnabled(false);
        AnalyticsModule::setClock(nullptr);
        AnalyticsModule::setEndpointOverride(std::nullopt);
        net::NetworkMonitor::setOverride(std::nullopt);
        fakeMonitor().set(net::NetworkStatus::Unknown, "");
        Bundle::main().setDataPath(m_previousData);
        ServicesTest::TearDown();
    }

    // A new name means a new, empty queue file, so every case in a loop starts with no rows.
    void useDataFolder(const std::string& name) { Bundle::main().setDataPath(m_root / name); }
    fs::path folder() const { return Bundle::main().dataPath() / "Library/Application Support/analytics"; }
    fs::path db() const { return folder() / "analytics.db"; }

    // Any earlier module is destroyed first, so only one worker writes the queue. The module comes
    // from the default host under the name "Analytics", and A is bound in script. Waiting for idle
    // means the start rows are written before the test goes on.
    AnalyticsModule& start() {
        stop();
        RefPtr<ZyModule> made = ZyHost::defaultHost()->moduleNamed("Analytics", m_bridge);
        m_module = dynamic_cast<AnalyticsModule*>(made.get());
        EXPECT_TRUE(m_module);
        run("var A = Zy.Analytics;");
        EXPECT_TRUE(m_module->waitUntilIdle(5s));
        return *m_module;
    }
    // What an exit does: "zy.end" and one last batch, then the worker ends.
    void stop() {
        if (m_module) m_module->destroy();
        m_module = nullptr;
    }
    // Moving the clock may start an upload; the idle wait, up to 10 s, lets the post and its reply
    // finish before the test counts anything.
    void advance(double seconds) {
        m_clock->advance(durationFromSeconds(seconds));
        EXPECT_TRUE(m_module->waitUntilIdle(10s));
    }
    size_t posts() {
        std::lock_guard guard(m_mutex);
        return m_posts.size();
    }
    // A copy is returned under the lock; at throws if the index is past the posts received.
    Post post(size_t index) {
        std::lock_guard guard(m_mutex);
        return m_posts.at(index);
    }
    void answer(std::function<int(const Json&)> answer) {
        std::lock_guard guard(m_mutex);
        m_answer = std::move(answer);
    }
    // Passing only a status also clears any Retry-After header and the truncated-body option.
    void reply(int status, std::string retryAfter = {}, bool cutShort = false) {
        std::lock_guard guard(m_mutex);
        m_status = status;
        m_retryAfter = std::move(retryAfter);
        m_cutShort = cutShort;
    }
    // Records of the type sent or still queued.
    size_t seen(const std::string& type) {
        size_t count = rowsOfType(type).size();
        std::lock_guard guard(m_mutex);
        for (const Post& p : m_posts)
            for (const Json& record : p.records)
                if (record["type"] == type) ++count;
        return count;
    }
    std::vector<Json> rowsOfType(const std::string& type) {
        std::vector<Json> found;
        for (Json& row : rowsOf(db()))
            if (row["type"] == type) found.push_back(std::move(row));
        return found;
    }

    fs::path m_previousData;
    std::shared_ptr<ManualClock> m_clock;
    zytest::LocalHttpServer m_server;
    zytest::RequestGate m_gate;
    // Atomic because the server thread reads it without taking m_mutex.
    std::atomic<bool> m_hold{false};
    std::mutex m_mutex;
    std::vector<Post> m_posts;
    int m_status = 200;
    // When set, the status for the records posted.
    std::function<int(const Json&)> m_answer;
    std::string m_retryAfter;
    bool m_cutShort = false;
    AnalyticsModule* m_module = nullptr;
};

TEST_F(AnalyticsTest, RecordsOfTheScriptEvents) {
    // Six valid calls, one for each event kind, should add six rows after zy.start and zy.enroll.
    start();
    run("A.addEvent('t1', 'n1', 5); A.userEvent('u'); A.navEvent('a', 'b');"
        "A.timedEvent('tm', new Date(0), new Date(1000), 1000, {when: new Date(86400000)});"
        "A.featureEvent('f', null); A.settingsEvent('s', {k: 1});");
    // Each of these misses an argument or passes a wrong type and must throw; the row count below
    // shows none of them wrote a row.
    for (const char* bad : {"A.addEvent('only')", "A.navEvent()", "A.timedEvent('x', 1, 2, 3)",
                            "A.timedEvent('x', new Date(), 2, 3)", "A.featureEvent()", "A.userEvent()"}) {
        EXPECT_TRUE(attempt(bridge(), bad).starts_with("threw: ")) << bad;
    }
    EXPECT_TRUE(attempt(bridge(), "A.addEvent('only')")
                    .starts_with("threw: invalid number of arguments, expected at least 2"));
    EXPECT_TRUE(attempt(bridge(), "A.timedEvent('x', 1, new Date(), 3)")
                    .starts_with("threw: Invalid type passed to function. expected: Date, was: "));

    std::vector<Json> rows = rowsOf(db());
    // zy.start and zy.enroll from start(), then the six events.
    ASSERT_EQ(rows.size(), 8u) << "start, enroll and six events; no argument report leaves a row";
    struct Expected {
        const char* type;
        const char* name;
        const char* data;
    } expected[] = {
        {"zy.start", "zy.start", nullptr},
        {"zy.enroll", "zy.enroll", nullptr},
        {"t1", "n1", R"({"data":"5"})"},
        {"app.user", "u", R"({"data":{}})"},
        {"app.nav", "", R"({"data":{},"from":"a","to":"b"})"},
        {"app.timed_event", "tm",
         R"({"data":{"when":"1970-01-02T00:00:00.000+0000"},"duration":1000,)"
         R"("start":"1970-01-01T00:00:00.000+0000","stop":"1970-01-01T00:00:01.000+0000"})"},
        {"app.feature", "f", R"({"data":{"data":"null"}})"},
        {"app.settings", "s", R"({"data":{"k":1}})"},
    };
    // The counter is one per process: earlier tests' records may have moved it on.
    const int firstSeq = rows[0]["seq"].get<int>();
    // Sequence numbers must run without gaps from the first row, whatever value it starts at.
    EXPECT_GE(firstSeq, 0);
    for (size_t i = 0; i < rows.size(); ++i) {
        const Json& row = rows[i];
        EXPECT_EQ(row["type"], expected[i].type);
        EXPECT_EQ(row["event"], expected[i].name);
        if (expected[i].data) {
            EXPECT_EQ(row["data"], Json::parse(expected[i].data)) << row.dump();
        }
        EXPECT_EQ(row["seq"], firstSeq + static_cast<int>(i));
        EXPECT_EQ(row["ver"], "2");
        EXPECT_EQ(row["deploytype"], "production");
        EXPECT_EQ(row["aguid"], build::kApplicationGUID);
        // Every row carries a 40-character mid, a 36-character id, a null rdu and a ts that parses
        // as a UTC date.
        EXPECT_EQ(row["mid"].get<std::string>().size(), 40u);
        EXPECT_TRUE(row["rdu"].is_null());
        EXPECT_EQ(row["id"].get<std::string>().size(), 36u);
        EXPECT_TRUE(TextAndDates::dateForUTCDate(row["ts"].get<std::string>()));
    }
    EXPECT_EQ(rows[0]["data"]["os"], "iphone");
    EXPECT_EQ(rows[0]["data"]["nettype"], "WIFI");
    EXPECT_EQ(rows[1]["data"]["platform"], "iphone");
    // A date inside the data reads back as the same moment.
    auto when = TextAndDates::dateForUTCDate(rows[5]["data"]["data"]["when"].get<std::string>());
    ASSERT_TRUE(when);
    EXPECT_EQ(when->seconds, 86400.0);

    // Notifications from the application are queued too; anything but a dictionary is refused.
    LogCapture log;
    // This adds one row directly. The string notification is refused with a logged error, and the
    // dictionary notification becomes a row carrying that data, giving 8 + 2 = 10.
    ZyUtils::queueAnalytics("zy.background", "zy.background", Value());
    NotificationCenter::defaultCenter().post("ZyAnalytics", nullptr, Value("nonsense"));
    NotificationCenter::defaultCenter().post("ZyDeviceUUID", nullptr,
                                             Value(Dictionary::create({{"deviceid", "abc"}})));
    EXPECT_TRUE(log.contains("[ERROR] invalid analytics event received. excepted dictionary. was: "));
    ASSERT_EQ(rowsOf(db()).size(), 10u);
    EXPECT_EQ(rowsOf(db())[9]["data"], Json::parse(R"({"deviceid":"abc"})"));
}

TEST_F(AnalyticsTest, EventsWithinFiveSecondsGoAsOneUpload) {
    start();
    // The first five seconds send the start rows as one post and leave the queue empty.
    advance(5);
    ASSERT_EQ(posts(), 1u) << "the start and the enrollment";
    EXPECT_EQ(rowsOf(db()).size(), 0u);
    run("for (var i = 0; i < 10; ++i) A.addEvent('t', 'e' + i);");
    // At 4.9 s nothing has gone; the tenth of a second more reaches the 5 s mark and sends all ten
    // events as one post, in the order they were added.
    advance(4.9);
    EXPECT_EQ(posts(), 1u);
    advance(0.1);
    ASSERT_EQ(posts(), 2u);
    Post sent = post(1);
    ASSERT_EQ(sent.records.size(), 10u);
    for (size_t i = 0; i < 10; ++i)
        EXPECT_EQ(sent.records[i]["event"], "e" + std::to_string(i));
    EXPECT_EQ(sent.contentType, "text/json");
    EXPECT_EQ(sent.userAgent, ZyHost::defaultHost()->userAgent());
    EXPECT_EQ(rowsOf(db()).size(), 0u);
}

// Each status leads to one outcome: delivered rows are removed, kept rows stay for a retry, and
// dropped rows are removed with a logged refusal.
TEST_F(AnalyticsTest, EachReplyDeliversKeepsOrDropsTheBatch) {
    enum Outcome { Delivered, Kept, Dropped };
    struct Case {
        int status;
        bool cutShort;
        Outcome outcome;
        // 413 sends both records, then each one alone, and each is refused again: three posts and
        // two refusal lines.
        size_t posts; // a 413 halves the two records into two posts of one
    } cases[] = {{200, false, Delivered, 1}, {204, false, Delivered, 1}, {500, false, Kept, 1},
                 {503, false, Kept, 1},      {408, false, Kept, 1},      {429, false, Kept, 1},
                 {200, true, Kept, 1},       {400, false, Dropped, 1},   {404, false, Dropped, 1},
                 {422, false, Dropped, 1},   {413, false, Dropped, 3}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + (c.cutShort ? " cut short" : ""));
        // Each case has a fresh folder, so the only rows are the two start rows.
        useDataFolder("data" + std::to_string(++n));
        reply(c.status, {}, c.cutShort);
        LogCapture log;
        start();
        size_t before = posts();
        advance(5);
        EXPECT_EQ(posts(), before + c.posts);
        // Kept batches leave both rows and one last_attempt row; delivered and dropped batches
        // leave neither.
        EXPECT_EQ(rowsOf(db()).size(), c.outcome == Kept ? 2u : 0u);
        EXPECT_EQ(rowsOf(db(), "last_attempt").size(), c.outcome == Kept ? 1u : 0u);
        std::string status = std::to_string(c.status);
        if (c.outcome == Dropped && c.status == 413) {
            EXPECT_EQ(
                log.count("[ERROR] analytics server refused 1 events with HTTP status 413; dropped them"),
                2u);
        } else if (c.outcome == Dropped) {
            EXPECT_TRUE(log.contains("[ERROR] analytics server refused 2 events with HTTP status " + status +
                                     "; dropped them"));
        } else {
            EXPECT_FALSE(log.contains("refused"));
        }
        // The re-queue message appears only for kept batches; a 200 with a truncated body counts
        // as kept.
        EXPECT_EQ(log.contains("[ERROR] Will re-queue analytics"), c.outcome == Kept);
        stop();
    }
}

TEST_F(AnalyticsTest, ARefusedBatchNeverHoldsUpTheEventsBehindIt) {
    // Only batches of up to three records fit; a batch holding "poison" is refused for good.
    answer([](const Json& records) {
        for (const Json& record : records)
            if (record["event"] == "poison") return 400;
        return records.size() > 3 ? 413 : 200;
    });
    start();
    run("for (var i = 0; i < 10; ++i) A.addEvent('t', 'e' + i);");
    LogCapture log;
    advance(5);
    // 12 records: 12 and 6 too large, then four batches of three.
    std::vector<size_t> sizes;
    std::vector<std::string> delivered;
    for (size_t i = 0; i < posts(); ++i) {
        Post p = post(i);
        sizes.push_back(p.records.size());
        if (p.records.size() <= 3)
            for (const Json& record : p.records)
                delivered.push_back(record["event"].get<std::string>());
    }
    // Only one post of six appears: after the first half is refused, the rest goes in threes.
    // Every record is still delivered once, in order.
    EXPECT_EQ(sizes, (std::vector<size_t>{12, 6, 3, 3, 3, 3}));
    std::vector<std::string> expected = {"zy.start", "zy.enroll"};
    for (int i = 0; i < 10; ++i)
        expected.push_back("e" + std::to_string(i));
    EXPECT_EQ(delivered, expected) << "each once, in order";
    // Halving after 413 is not logged as a refusal.
    EXPECT_FALSE(log.contains("refused"));
    EXPECT_EQ(rowsOf(db()).size(), 0u);

    // The refused batch goes with its line; the events queued after it are delivered.
    run("A.addEvent('t', 'poison'); A.addEvent('t', 'p2');");
    advance(5);
    // poison and p2 went in the same batch, so both are dropped together.
    EXPECT_TRUE(log.contains("[ERROR] analytics server refused 2 events with HTTP status 400; dropped them"));
    run("A.addEvent('t', 'after1'); A.addEvent('t', 'after2');");
    size_t before = posts();
    advance(5);
    // The events after the refused batch are unaffected: one post of two, with after2 last.
    ASSERT_EQ(posts(), before + 1);
    EXPECT_EQ(post(before).records.size(), 2u);
    EXPECT_EQ(post(before).records[1]["event"], "after2");
    EXPECT_EQ(rowsOf(db()).size(), 0u);
}

TEST_F(AnalyticsTest, ASilentServerKeepsTheEvents) {
    start();
    m_hold = true;
    LogCapture log;
    // The clock is moved directly so the test can wait for the post to reach the gate before it
    // waits for idle.
    m_clock->advance(5s);
    ASSERT_TRUE(m_gate.waitForArrivals(1));
    // The upload gives up after 5.0 s of silence.
    EXPECT_TRUE(m_module->waitUntilIdle(10s));
    EXPECT_TRUE(log.contains("[ERROR] Analytics error sending request: "));
    EXPECT_TRUE(log.contains("[ERROR] Will re-queue analytics"));
    // After the timeout both start rows are still queued, and one attempt is counted.
    EXPECT_EQ(rowsOf(db()).size(), 2u);
    EXPECT_EQ(m_module->store()->attempts(), 1);
    m_gate.open();
}

TEST_F(AnalyticsTest, FailuresAreRetriedEveryFifteenSeconds) {
    struct Case {
        int status;
        const char* retryAfter; // asked for, and not followed
    } cases[] = {{500, ""}, {503, "400"}, {429, "40"}, {408, "1"}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " Retry-After " + c.retryAfter);
        useDataFolder("retry" + std::to_string(++n));
        reply(c.status, c.retryAfter);
        start();
        advance(5);
        size_t before = posts();
        // New events do not hurry it.
        for (int round = 1; round <= 3; ++round) {
            run("A.addEvent('t', 'more');");
            advance(14.5);
            EXPECT_EQ(posts(), before) << round;
            advance(0.5);
            EXPECT_EQ(posts(), ++before) << round;
        }
        EXPECT_EQ(m_module->store()->attempts(), 4);
        // Once the server accepts, the next 15 s tick empties the queue.
        reply(200);
        advance(15);
        EXPECT_EQ(posts(), before + 1);
        EXPECT_EQ(rowsOf(db()).size(), 0u);
        stop();
    }
}

TEST_F(AnalyticsTest, EventsQueuedDuringAHeldUploadCommitAndFollowIt) {
    start();
    m_hold = true;
    m_clock->advance(5s);
    ASSERT_TRUE(m_gate.waitForArrivals(1));
    // Events added while the upload is held are written at once: 2 in flight plus 3 new gives 5
    // rows.
    run("A.addEvent('t', 'x1'); A.addEvent('t', 'x2'); A.addEvent('t', 'x3');");
    // Committed while the reply is still out.
    EXPECT_EQ(rowsOf(db()).size(), 5u);
    m_gate.open();
    // When the held reply completes, the three new rows follow right away, with no clock move.
    EXPECT_TRUE(m_module->waitUntilIdle(10s));
    ASSERT_EQ(posts(), 2u) << "the second batch went without a timer";
    EXPECT_EQ(post(1).records.size(), 3u);
    EXPECT_EQ(rowsOf(db()).size(), 0u);
}

TEST_F(AnalyticsTest, ShutdownCancelsTheRunningUploadAndEndsWithinItsBound) {
    start();
    m_hold = true;
    m_clock->advance(5s);
    ASSERT_TRUE(m_gate.waitForArrivals(1));
    auto began = std::chrono::steady_clock::now();
    // The shutdown notification must cancel the held upload at once and give the final batch a
    // bounded 2.0 s, so the whole call takes about 2 s.
    NotificationCenter::defaultCenter().post("ZyShutdown");
    auto took = std::chrono::steady_clock::now() - began;
    // The held upload is cancelled at once; the last batch (held too) gets its 2.0 s.
    EXPECT_LT(took, 3500ms); // room for a loaded machine: unbounded, the gate holds it 10 s
    EXPECT_GE(took, 1900ms);
    std::vector<Json> rows = rowsOf(db());
    // The held rows and zy.end all stay: three rows, with zy.end last.
    ASSERT_EQ(rows.size(), 3u) << "nothing delivered is lost";
    EXPECT_EQ(rows[2]["type"], "zy.end");
    m_gate.open();
    // The next run sends the same records, ids and all.
    stop();
    m_hold = false;
    start();
    advance(5);
    Post last = post(posts() - 1);
    // On the next run the three kept records lead the first batch with their ids unchanged,
    // followed by one new record.
    ASSERT_EQ(last.records.size(), 4u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(last.records[i]["id"], rows[i]["id"]);
}

TEST(AnalyticsEndpoint, HttpsOrHttpToThisMachineOnly) {
    struct Case {
        const char* url;
        bool allowed;
    } cases[] = {
        {"https://collect.example/p/v2/mobile-track", true},
        {"http://127.0.0.1:8080/track", true},
        {"http://127.1.2.3/track", true},
        {"http://[::1]:9/track", true},
        {"http://localhost/track", true},
        {"http://collect.example/track", false},
        {"http://127.0.0.1.evil.example/track", false},
        {"ftp://127.0.0.1/x", false},
        {"https:///nohost", false},
        {"not a url", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AnalyticsModule::checkEndpoint(c.url).has_value(), c.allowed) << c.url;
}

TEST_F(AnalyticsTest, TheEndpointComesFromTheRunTheSettingsOrTheBuild) {
    struct Case {
        std::optional<std::string> override;
        std::optional<std::string> setting;
        bool sends;
        bool warns;
    } cases[] = {
        {m_server.url("/track"), "https://elsewhere.example/p", true, false},
        {std::nullopt, m_server.url("/track"), true, false},
        {std::nullopt, "http://example.com/p/v2/mobile-track", false, true},
        {std::nullopt, "ftp://127.0.0.1/x", false, true},
        {std::nullopt, std::nullopt, false, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting.value_or("no setting"));
        useDataFolder("endpoint" + std::to_string(++n));
        // A run override takes precedence over the AnalyticsURL setting.
        AnalyticsModule::setEndpointOverride(c.override);
        if (c.setting)
            Settings::standard().set("AnalyticsURL", *c.setting);
        else
            Settings::standard().remove("AnalyticsURL");
        LogCapture log;
        start();
        size_t before = posts();
        advance(5);
        // A refused setting is warned about once and sends nothing; no endpoint at all sends
        // nothing without a warning. In both cases the rows stay queued.
        EXPECT_EQ(posts(), before + (c.sends ? 1 : 0));
        EXPECT_EQ(log.count("[WARN] the analytics endpoint must be https, or http to this machine"),
                  c.warns ? 1u : 0u);
        // Without an endpoint the events simply stay.
        EXPECT_EQ(rowsOf(db()).empty(), c.sends);
        stop();
    }
    // The setting lives outside the data folder, so it is removed here to keep it out of later
    // tests.
    Settings::standard().remove("AnalyticsURL");
}

TEST_F(AnalyticsTest, OnlyAReachableNetworkSends) {
    struct Case {
        net::NetworkStatus status;
        bool sends;
    } cases[] = {{net::NetworkStatus::NotReachable, false},
                 {net::NetworkStatus::Unknown, false},
                 {net::NetworkStatus::WiFi, true},
                 {net::NetworkStatus::Mobile, true},
                 {net::NetworkStatus::LAN, true}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(net::networkStatusName(c.status));
        useDataFolder("net" + std::to_string(++n));
        // The override fixes the status for this start; TearDown clears it.
        net::NetworkMonitor::setOverride(c.status);
        start();
        size_t before = posts();
        advance(5);
        // NotReachable and Unknown hold the rows back; Wi-Fi, mobile and LAN send them.
        EXPECT_EQ(posts(), before + (c.sends ? 1 : 0));
        EXPECT_EQ(rowsOf(db()).empty(), c.sends);
        stop();
    }
    // Offline, it looks again every 15 s and counts the attempts; the sixth says 5.
    useDataFolder("offline");
    net::NetworkMonitor::setOverride(net::NetworkStatus::NotReachable);
    LogCapture log;
    start();
    advance(5);
    EXPECT_TRUE(
        log.contains("[DEBUG] attempt to send analytics event but no network. will try again in 15 seconds"));
    // Attempts two through five, at 15 s apart, stay quiet.
    for (int i = 0; i < 4; ++i)
        advance(15);
    EXPECT_FALSE(log.contains("analytics events attempted with no luck"));
    advance(15);
    EXPECT_TRUE(log.contains("[ERROR] 5 analytics events attempted with no luck"));
    EXPECT_EQ(m_module->store()->attempts(), 6);
    // Once a LAN is reachable, the next tick delivers the rows and resets the attempt count to
    // zero.
    net::NetworkMonitor::setOverride(net::NetworkStatus::LAN);
    advance(15);
    EXPECT_EQ(rowsOf(db()).size(), 0u);
    EXPECT_EQ(m_module->store()->attempts(), 0);
}

TEST_F(AnalyticsTest, AnUnusableDatabaseIsSetAsideWithItsRows) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
    } cases[] = {
        {"version 2",
         [](const fs::path& db) {
             // A queue file with a version table holding 2 and one pending row, written before the
             // module opens it.
             execSql(db, "CREATE TABLE version (version INTEGER); INSERT INTO version VALUES('2');"
                         "CREATE TABLE pending_events (data TEXT); INSERT INTO pending_events "
                         "VALUES('{\"kept\":1}');");
         }},
        {"garbage", [](const fs::path& db) { std::ofstream(db) << std::string(4096, 'g'); }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useDataFolder("bad" + std::to_string(++n));
        // The folder is created first so the bad file exists before the module first looks at it.
        fs::create_directories(folder());
        c.make(db());
        LogCapture log;
        start();
        EXPECT_TRUE(log.contains("[ERROR] analytics database set aside as "));
        std::vector<fs::path> aside;
        for (const auto& entry : fs::directory_iterator(folder()))
            if (entry.path().filename().string().starts_with("analytics.db.bad-"))
                aside.push_back(entry.path());
        ASSERT_EQ(aside.size(), 1u);
        // The file set aside keeps the version-2 row as it was.
        if (std::string(c.name) == "version 2") {
            ASSERT_EQ(rowsOf(aside[0]).size(), 1u);
            EXPECT_EQ(rowsOf(aside[0])[0]["kept"], 1);
        }
        EXPECT_EQ(rowsOfType("zy.start").size(), 1u) << "a fresh queue works";
        stop();
        // The fresh one is used as it is next time.
        LogCapture again;
        start();
        // The second start opens the file made by the first one without setting it aside.
        EXPECT_FALSE(again.contains("set aside"));
        EXPECT_EQ(rowsOfType("zy.start").size(), 1u);
        stop();
    }
}

TEST_F(AnalyticsTest, ADatabaseRemovedOrReplacedUnderItIsMadeAnew) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> remove;
    } cases[] = {
        {"deleted",
         [](const fs::path& folder) {
             for (const char* file : {"analytics.db", "analytics.db-wal", "analytics.db-shm"})
                 fs::remove(folder / file);
         }},
        {"replaced",
         [](const fs::path& folder) {
             std::ofstream(folder / "other") << "";
             fs::rename(folder / "other", folder / "analytics.db");
         }},
        {"folder moved away",
         [](const fs::path& folder) { fs::rename(folder, folder.parent_path() / "moved"); }},
    };
    // One run meets each in turn.
    start();
    // The start rows go first, so the only rows of type t are the ones this loop adds.
    advance(5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run("A.addEvent('t', 'before');");
        // The event added before the removal is lost with the old file.
        c.remove(folder());
        LogCapture log;
        run("A.addEvent('t', 'after');");
        // The next write notices the file is missing or different, logs a warning and writes into
        // a new one.
        EXPECT_TRUE(log.contains("[WARN] the analytics database was removed or replaced; started a new one"));
        std::vector<Json> queued = rowsOfType("t");
        ASSERT_EQ(queued.size(), 1u);
        EXPECT_EQ(queued[0]["event"], "after");
        size_t before = posts();
        advance(5);
        ASSERT_EQ(posts(), before + 1);
        // The new queue uploads normally, with after as the last record sent.
        EXPECT_EQ(post(before).records.back()["event"], "after");
        EXPECT_EQ(rowsOf(db()).size(), 0u);
    }
}

TEST_F(AnalyticsTest, AFirstRunOfflineEnrolsOnceOnline) {
    fakeMonitor().set(net::NetworkStatus::NotReachable, "");
    LogCapture log;
    start();
    // Offline at start, enrolment is put off and retried after 10 s.
    EXPECT_TRUE(log.contains("[DEBUG] attempted to enroll, but we're offline. will try again in 10s"));
    advance(10);
    EXPECT_EQ(seen("zy.enroll"), 0u);
    // After ten seconds the second attempt is logged and still sends nothing.
    EXPECT_EQ(log.count("attempted to enroll"), 2u);
    // The run ends offline; the next still enrols, once, when the network comes.
    stop();
    start();
    // Posts are counted across runs, and the second run, still offline, has not enrolled.
    EXPECT_EQ(seen("zy.enroll"), 0u);
    fakeMonitor().set(net::NetworkStatus::WiFi, "wlan0");
    advance(10);
    // Once Wi-Fi is back, enrolment goes out exactly once.
    EXPECT_EQ(seen("zy.enroll"), 1u);
    stop();
    start();
    advance(10);
    // A later run does not enrol again.
    EXPECT_EQ(seen("zy.enroll"), 1u);
}

} // namespace
} // namespace zy
