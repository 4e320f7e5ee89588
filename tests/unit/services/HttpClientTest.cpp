/*
 * Tests the script HTTP client made by Network.createHTTPClient against a local test server,
 * hand-written socket servers and a spawned TLS server. The tests cover event order, timeouts,
 * progress, downloads to files and where they may land, uploads, request bodies and headers,
 * broken replies, text decoding, XML reads and client lifetime under garbage collection.
 * HttpClientTest's SetUp sets a 1000-byte body cap, registers the server's routes and defines the
 * script helpers track and fetch. preload puts a file blob and a temporary file object under
 * Zy.Locale. TearDown opens the shared gate so held replies can finish, waits until no network
 * unit is held, and restores the cap and data path. HttpClientLifetimeTest adds helpers that force
 * a collection and watch native clients through weak pointers.
 */
#include "Classes/services/ZyBlob.h"
#include "Classes/services/ZyFile.h"
#include "Classes/services/ZyNetworkHTTPClientProxy.h"
#include "DriverToken.h"
#include "Loopback.h"
#include "ServicesTestSupport.h"
#include "TempBundle.h"
#include "platform/base/WeakPtr.h"
#include "platform/display/HeadlessFrontEnd.h"
#include "platform/display/TouchDriver.h"
#include "platform/foundation/Bundle.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <regex>

namespace zy {
namespace {

using namespace zy::test;

// Held replies: a handler waits until the test opens the gate (or a deadline passes).
class Gate {
public:
    // Waits at most 8 seconds, so a handler whose test never opens the gate still returns; the
    // predicate covers spurious wakeups and a gate opened before the wait began.
    void wait() {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(8), [&] { return m_open; });
    }
    // Once open the gate stays open: every current waiter wakes, and any later wait returns at
    // once.
    void open() {
        std::lock_guard guard(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

// One connection on 127.0.0.1 answered with fixed bytes, for replies no server would send.
class RawServer {
public:
    // The reply goes in two parts when a gate is given: the second once it opens.
    explicit RawServer(std::string reply, std::string rest = {}, Gate* gate = nullptr)
        : RawServer(std::move(reply), 0, std::move(rest), gate) {}
    // Replies once the headers and `bodyFirst` bytes after them have come; then, when it read
    // a body first, it lets the client finish before closing (an early reply to an upload).
    RawServer(std::string reply, size_t bodyFirst, std::string rest = {}, Gate* gate = nullptr)
        : m_reply(std::move(reply)), m_rest(std::move(rest)), m_gate(gate) {
        // Binding port 0 lets the system pick a free port, which getsockname then reads back for
        // url().
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = loopback(0);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        ::listen(m_fd, 4);
        m_thread = std::thread([this, bodyFirst] {
            // Accepts just one connection; a second client is never answered.
            int client = ::accept(m_fd, nullptr, nullptr);
            // A failed accept ends the thread, for example when the destructor shuts the listening
            // socket before any client came.
            if (client < 0) return;
            std::string request;
            char buffer[4096];
            // An 8-second receive timeout, so a client that stops sending ends the read loop
            // instead of holding the thread.
            timeval patience{8, 0};
            ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
            auto headersEnd = [&] { return request.find("\r\n\r\n"); };
            // Reads until the blank line ending the headers has come and bodyFirst more bytes
            // after it. With bodyFirst 65536, for instance, it stops once header length + 4 +
            // 65536 bytes are in. A closed peer or the timeout ends the loop early.
            while (headersEnd() == std::string::npos || request.size() < headersEnd() + 4 + bodyFirst) {
                ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                request.append(buffer, static_cast<size_t>(n));
            }
            ::send(client, m_reply.data(), m_reply.size(), MSG_NOSIGNAL);
            // After an early reply the write side is shut so the client sees the reply end. The
            // rest of the upload is then drained until the client closes, so unread data does not
            // make the close reset the connection.
            if (bodyFirst > 0) {
                ::shutdown(client, SHUT_WR);
                while (::recv(client, buffer, sizeof buffer, 0) > 0) {
                }
            }
            // With a gate, the second part of the reply goes only once the test opens it, so a
            // client can be caught mid-body.
            if (m_gate) {
                m_gate->wait();
                ::send(client, m_rest.data(), m_rest.size(), MSG_NOSIGNAL);
            }
            ::shutdown(client, SHUT_RDWR);
            ::close(client);
        });
    }
    // Shutting the listening socket makes an accept that is still waiting return, so the join does
    // not block when no client connected.
    ~RawServer() {
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
        m_thread.join();
    }
    // Uses the port read back in the constructor, with a trailing slash.
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/"; }

private:
    std::string m_reply;
    std::string m_rest;
    Gate* m_gate = nullptr;
    int m_fd = -1;
    int m_port = 0;
    std::thread m_thread;
};

// A power of two, so that every progress a script sees is exact as a 32-bit float.
constexpr size_t kStreamBytes = 4u << 20;
// A reply that a dropped client keeps until a collection.
constexpr size_t kReplyBytes = 4u << 20;

class HttpClientTest : public ServicesTest {
protected:
    void SetUp() override {
        ServicesTest::SetUp();
        // A 1000-byte body cap for each test, which /big's 2000 bytes exceed; TearDown puts back
        // 128 MiB.
        ZyNetworkHTTPClientProxy::setMaxBodyBytes(1000);
        auto& s = m_server.server();
        s.Get("/text",
              [](const httplib::Request&, httplib::Response& r) { r.set_content("hello", "text/plain"); });
        s.Get("/500", [](const httplib::Request&, httplib::Response& r) {
            r.status = 500;
            r.set_content("fail", "text/plain");
        });
        s.Get("/big", [](const httplib::Request&, httplib::Response& r) {
            r.set_content(std::string(2000, 'x'), "text/plain");
        });
        // Holds its reply on m_gate until the test or TearDown opens it, or until the gate's 8
        // seconds pass.
        s.Get("/silent", [this](const httplib::Request&, httplib::Response& r) {
            m_gate.wait();
            r.set_content("late", "text/plain");
        });
        s.Get("/sized", [](const httplib::Request&, httplib::Response& r) {
            r.set_content("0123456789", "text/plain");
        });
        // Writes 10 bytes at each offset below 30, three pieces and 30 bytes in all, sent chunked
        // with no Content-Length.
        s.Get("/chunked", [](const httplib::Request&, httplib::Response& r) {
            r.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
                if (offset < 30) {
                    sink.write("0123456789", 10);
                } else {
                    sink.done();
                }
                return true;
            });
        });
        // Replies with method, request Content-Type and body joined by '|', then each multipart
        // part as [name;filename;type;content], so a test sees how the client encoded its body.
        // m_echoes counts every request that reached the server.
        auto echo = [this](const httplib::Request& q, httplib::Response& r) {
            ++m_echoes;
            std::string body = q.body;
            for (const auto& [name, part] : q.files)
                body += "[" + name + ";" + part.filename + ";" + part.content_type + ";" + part.content + "]";
            r.set_content(q.method + "|" + q.get_header_value("Content-Type") + "|" + body, "text/plain");
        };
        s.Post("/echo", echo);
        s.Put("/echo", echo);
        s.Get("/echo", echo);
        s.Delete("/echo", echo);
        // Each status in turn redirects a POST to /echo, so the echo shows whether the method and
        // body survived the redirect.
        for (int code : {301, 302, 303, 307}) {
            s.Post("/r" + std::to_string(code), [code](const httplib::Request&, httplib::Response& r) {
                r.status = code;
                r.set_header("Location", "/echo");
            });
        }
        // Redirects to a file URL; the client must not follow it.
        s.Post("/to-file",
               [](const httplib::Request&, httplib::Response& r) { r.set_redirect("file:///etc/passwd"); });
        // Redirects to itself without end.
        s.Get("/loop", [](const httplib::Request&, httplib::Response& r) { r.set_redirect("/loop"); });
        s.Get("/set-cookie", [](const httplib::Request&, httplib::Response& r) {
            r.set_header("Set-Cookie", "shared=yes; Path=/");
            r.set_content("set", "text/plain");
        });
        s.Get("/cookies", [](const httplib::Request& q, httplib::Response& r) {
            std::string all;
            // Joins each Cookie header with ' / ', so separate headers would show apart from one
            // header holding several cookies.
            for (auto [it, end] = q.headers.equal_range("Cookie"); it != end; ++it)
                all += (all.empty() ? "" : " / ") + it->second;
            r.set_content(all, "text/plain");
        });
        s.Get("/png",
              [](const httplib::Request&, httplib::Response& r) { r.set_content("PNGBYTES", "image/png"); });
        s.Get("/bytes", [this](const httplib::Request&, httplib::Response& r) {
            r.set_content(m_bytes, "text/plain");
        });
        // Sends kStreamBytes in pieces of at most 64 KiB, so the client sees many datastream
        // events.
        s.Get("/stream", [](const httplib::Request&, httplib::Response& r) {
            r.set_content_provider(kStreamBytes, "text/plain",
                                   [](size_t, size_t length, httplib::DataSink& sink) {
                                       std::string piece(std::min<size_t>(length, 64 * 1024), 's');
                                       return sink.write(piece.data(), piece.size());
                                   });
        });
        // Sends kReplyBytes in pieces of at most 256 KiB, for the collection tests.
        s.Get("/reply", [](const httplib::Request&, httplib::Response& r) {
            r.set_content_provider(kReplyBytes, "application/octet-stream",
                                   [](size_t, size_t length, httplib::DataSink& sink) {
                                       std::string piece(std::min<size_t>(length, 256 * 1024), 'r');
                                       return sink.write(piece.data(), piece.size());
                                   });
        });
        // Two headers of the same name, for checking how repeats are joined.
        s.Get("/headers", [](const httplib::Request&, httplib::Response& r) {
            r.set_header("X-Twice", "a");
            r.set_header("X-Twice", "b");
            r.set_content("h", "text/plain");
        });
        m_server.start();
        // track logs each readyState change as rsN, and logs load or error with the readyState and
        // connected at that moment. fetch makes a client and opens it on root + path.
        run("var root = '" + m_server.url("/") +
            "';"
            "function track(c, log) {"
            "  c.onreadystatechange = function () { log.push('rs' + this.readyState); };"
            "  c.onload = function () { log.push('load ' + this.readyState + ' ' + this.connected); };"
            "  c.onerror = function (e) { log.push('error ' + this.readyState + ' ' + this.connected); };"
            "}"
            "function fetch(method, path, async) {"
            "  var c = Network.createHTTPClient(); c.open(method, root + path, async); return c;"
            "}");
    }
    // The script's file blob (Zy.Locale.upload, a text file) and a temporary file object
    // (Zy.Locale.target) in the data folder.
    RefPtr<Dictionary> preload() override {
        // The data path is switched before the temporary file is made, so Zy.Locale.target lies in
        // the test's data folder; TearDown restores it.
        m_savedDataPath = Bundle::main().dataPath();
        Bundle::main().setDataPath(m_root / "data");
        m_target = ZyFile::createTempFile("bin");
        Ref<ZyBlob> upload = ZyBlob::withFile(write("upload.txt", "FILEBYTES").string());
        // large.bin does not exist yet; AnUploadRefusedPartWayClosesItsStreamBeforeLoad writes it
        // before sending this blob.
        Ref<ZyBlob> large = ZyBlob::withFile((m_root / "large.bin").string());
        return Dictionary::create(
            {{"Locale", Value(Dictionary::create({{"upload", Value(RefPtr<Object>(upload))},
                                                  {"large", Value(RefPtr<Object>(large))},
                                                  {"target", Value(m_target)}}))}});
    }
    void TearDown() override {
        // The gate is opened first, so handlers held in /silent or in a RawServer can finish and
        // the network count can fall to zero.
        m_gate.open();
        EXPECT_TRUE(eventually([] { return networkCount() == 0; })) << networkCount();
        ServicesTest::TearDown();
        m_server.stop();
        // Puts back the cap these tests changed.
        ZyNetworkHTTPClientProxy::setMaxBodyBytes(128u * 1024 * 1024);
        // Drops the temporary file object before the data path goes back.
        m_target = nullptr;
        Bundle::main().setDataPath(m_savedDataPath);
    }

    // Gives a URL where connections are refused, for the "refused" case.
    zytest::RefusingPort m_refusing;
    zytest::LocalHttpServer m_server;
    Gate m_gate;
    // Atomic because the echo handler runs on the server's threads while the test reads it.
    std::atomic<int> m_echoes{0};
    // The body /bytes serves; tests set it before each request.
    std::string m_bytes;
    RefPtr<ZyFile> m_target;
    std::filesystem::path m_savedDataPath;
};

TEST_F(HttpClientTest, EventOrder) {
    // Content-Length says 11, but only "first" (5 bytes) goes before the gate; "second" (6 bytes)
    // completes it.
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 11\r\n\r\nfirst";
    // Both servers wait on m_gate, so their requests stay mid-body until it opens at the end.
    RawServer slowToAbort(head, "second", &m_gate);
    RawServer slowToLeave(head, "second", &m_gate);
    struct Case {
        std::string name;
        std::string code;
        std::string expected;
    } cases[] = {
        {"async", "c.open('GET', root + 'text'); c.send();", "rs1,rs2,rs3,rs4,load 4 true"},
        {"sync", "c.open('GET', root + 'text', false); c.send(); log.push('returned');",
         "returned,rs1,rs2,rs3,rs4,load 4 true"},
        {"server error", "c.open('GET', root + '500'); c.send();", "rs1,rs2,rs3,rs4,load 4 true"},
        {"over the cap", "c.open('GET', root + 'big'); c.send();", "rs1,rs2,rs3,rs4,error 4 false"},
        {"refused", "c.open('GET', '" + m_refusing.url() + "'); c.send();", "rs1,rs2,rs3,rs4,error 4 false"},
        {"abort mid-body",
         "c.ondatastream = function () { if (!this.aborted) { log.push('text ' + this.readyState + ' ' + "
         "this.responseText); c.aborted = true; this.abort(); } };"
         "c.open('GET', '" +
             slowToAbort.url() + "'); c.send();",
         "rs1,rs2,rs3,text 3 first,rs4,error 4 false"},
        {"re-open mid-transfer",
         "c.open('GET', '" + slowToLeave.url() + "'); c.send(); c.open('GET', root + 'text'); c.send();",
         "rs1,rs2,rs3,rs1,rs2,rs3,rs4,load 4 true"},
        {"no open",
         "c.send(); log.push('status ' + c.status + ' ' + c.responseText + ' ' + c.responseData + ' ' + "
         "c.connectionType + ' ' + c.location + ' ' + c.getResponseHeader('a'));",
         "status -1 null null null null null"},
    };
    // Each case gets a new client and a new log, and waits until the log joins to the expected
    // text.
    for (const Case& c : cases) {
        run("var log = []; var c = Network.createHTTPClient(); track(c, log);" + c.code);
        EXPECT_EQ(waitFor("log.join()", c.expected), c.expected) << c.name;
        // The re-opened client's first request is still held by slowToLeave until the gate opens,
        // so its network unit is checked only after the loop.
        if (c.name != "re-open mid-transfer") {
            EXPECT_TRUE(eventually([] { return networkCount() == 0; })) << c.name;
        }
    }
    // The detached request ended without a word here.
    m_gate.open();
    EXPECT_TRUE(eventually([] { return networkCount() == 0; }));
    EXPECT_EQ(attempt(bridge(), "log.join()"), "status -1 null null null null null");
}

TEST_F(HttpClientTest, ASilentServerTimesOutAfterTheGivenTime) {
    // A 2500 ms timeout: onerror logs whether at least that long has passed, followed by the error
    // text.
    run("var log = []; var c = Network.createHTTPClient(); track(c, log); c.timeout = 2500;"
        "var started = Date.now(); c.onerror = function (e) { log.push((Date.now() - started >= 2500) + ' ' "
        "+ e.error); };"
        "c.open('GET', root + 'silent'); c.send();");
    EXPECT_EQ(waitFor("log.join()", "rs1,rs2,rs3,rs4,true The request timed out"),
              "rs1,rs2,rs3,rs4,true The request timed out");
}

TEST_F(HttpClientTest, DestroyingAConnectedClientGivesBackItsNetworkUnit) {
    // /silent keeps the request running, holding one network unit.
    run("var c = Network.createHTTPClient(); c.open('GET', root + 'silent'); c.send();");
    EXPECT_TRUE(eventually([] { return networkCount() == 1; }));
    // Shutting the bridge down with the request in flight must give that unit back.
    shutDownBridge(bridge());
    m_bridges.clear();
    EXPECT_TRUE(eventually([] { return networkCount() == 0; }));
}

// A 10-byte reply with a known length gives a single datastream event with progress 1, before rs4.
TEST_F(HttpClientTest, ProgressOfSizedAndChunkedReplies) {
    run("var log = []; var c = Network.createHTTPClient(); track(c, log);"
        "c.ondatastream = function (e) { log.push('ds ' + e.progress); };"
        "c.open('GET', root + 'sized'); c.send();");
    EXPECT_EQ(waitFor("log.join()", "rs1,rs2,rs3,ds 1,rs4,load 4 true"), "rs1,rs2,rs3,ds 1,rs4,load 4 true");
    // The same client, reused for a reply of unknown length: no total, no closing event.
    run("log.length = 0; c.open('GET', root + 'chunked'); c.send();");
    // Without a total the progress is Infinity and no event reaches 1; the test waits for the
    // final load and then checks the whole log.
    std::string events = waitFor("log[log.length - 1]", "load 4 true");
    EXPECT_EQ(events, "load 4 true");
    std::string all = attempt(bridge(), "log.join()");
    EXPECT_TRUE(all.starts_with("rs1,rs2,rs3,ds Infinity")) << all;
    EXPECT_EQ(all.find("ds 1"), std::string::npos) << all;
}

// Reads the file as text; a missing file gives an empty string.
std::string contentsOf(const std::filesystem::path& file) {
    std::ifstream in(file);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST_F(HttpClientTest, DownloadsToAFile) {
    const std::filesystem::path data = m_root / "data";
    // Claims 10 bytes, sends 2 and closes, so a download from it fails.
    RawServer cutShort("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nok");
    std::filesystem::create_directories(data / "dl");
    // This file must survive the failed download into it.
    std::ofstream(data / "dl" / "kept.txt") << "old";
    struct Case {
        const char* name;
        std::string file;
        std::string url;
        std::string outcome;
        std::filesystem::path lands; // where the body must be afterwards, if anywhere
        std::string contents;
    } cases[] = {
        {"relative", "'dl/new.txt'", "root + 'text'", "load", data / "dl" / "new.txt", "hello"},
        {"absolute inside", "'" + (data / "dl" / "abs.txt").string() + "'", "root + 'text'", "load",
         data / "dl" / "abs.txt", "hello"},
        {"file object", "Zy.Locale.target", "root + 'text'", "load", m_target->path(), "hello"},
        {"failed, old file kept", "'dl/kept.txt'", "'" + cutShort.url() + "'", "error",
         data / "dl" / "kept.txt", "old"},
        {"a server error is still a body", "'dl/500.txt'", "root + '500'", "load", data / "dl" / "500.txt",
         "fail"},
        {"a name of 255 bytes", "'dl/" + std::string(255, 'n') + "'", "root + 'text'", "load",
         data / "dl" / std::string(255, 'n'), "hello"},
        {"a name too long", "'dl/" + std::string(256, 'n') + "'", "root + 'text'", "threw", {}, ""},
        {"outside", "'../outside.txt'", "root + 'text'", "threw", {}, ""},
        {"absolute outside", "'" + (m_root / "outside.txt").string() + "'", "root + 'text'", "threw", {}, ""},
        {"not a path", "5", "root + 'text'", "threw", {}, ""},
    };
    // Each case sends synchronously inside a function. A refused target throws, at the assignment
    // or at send, and shows as "threw:". Otherwise 'sent' comes back whatever the transfer did,
    // and the file on disk decides. A relative path is taken from the data folder, so 'dl/new.txt'
    // lands at data/dl/new.txt.
    for (const Case& c : cases) {
        std::string outcome =
            attempt(bridge(), "(function () { var c = Network.createHTTPClient(); var log = [];"
                              "c.onload = function () { log.push('load'); }; c.onerror = function () { "
                              "log.push('error'); }; c.open('GET', " +
                                  c.url + ", false); c.file = " + c.file + "; c.send(); return 'sent'; })()");
        if (c.outcome == "threw") {
            EXPECT_TRUE(outcome.starts_with("threw: ")) << c.name << ": " << outcome;
        } else {
            EXPECT_EQ(outcome, "sent") << c.name;
        }
        // Cases that threw have no landing place to check.
        if (!c.lands.empty()) {
            EXPECT_EQ(contentsOf(c.lands), c.contents) << c.name;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(m_root / "outside.txt"));
    // Nothing half-written is left beside the destinations.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(data))
        EXPECT_EQ(entry.path().string().find(".part"), std::string::npos) << entry.path();
    // The events: a download ends as any request does.
    run("var log = []; var c = Network.createHTTPClient(); track(c, log); c.open('GET', root + 'text');"
        "c.file = 'dl/async.txt'; c.send();");
    // An asynchronous download gives the same events as any other request.
    EXPECT_EQ(waitFor("log.join()", "rs1,rs2,rs3,rs4,load 4 true"), "rs1,rs2,rs3,rs4,load 4 true");
    EXPECT_TRUE(std::filesystem::exists(data / "dl" / "async.txt"));
}

TEST_F(HttpClientTest, ADownloadNeverReplacesWhatFileObjectsMayNotWrite) {
    namespace fs = std::filesystem;
    const fs::path data = m_root / "data";
    const fs::path settings = data / "settings.plist";
    const fs::path analytics = data / "Library/Application Support/analytics/analytics.db";
    fs::create_directories(analytics.parent_path());
    fs::create_directories(data / "dl");
    std::ofstream(settings) << "own settings";
    std::ofstream(analytics) << "queued events";
    // dl/up leads back to the data folder itself, so dl/up/settings.plist reaches the settings.
    fs::create_directory_symlink(data, data / "dl" / "up");
    fs::create_symlink(settings, data / "dl" / "settings-link");
    struct Case {
        const char* name;
        std::string file;
    } refused[] = {
        {"the settings", "'settings.plist'"},
        {"the settings by way of a folder", "'Documents/../settings.plist'"},
        {"the settings by their full path", "'" + settings.string() + "'"},
        {"the analytics database", "'Library/Application Support/analytics/analytics.db'"},
        {"through a linked folder", "'dl/up/settings.plist'"},
        {"a link to the settings", "'dl/settings-link'"},
        {"the data folder itself", "'.'"},
    };
    // Each refused target throws with a message containing "may write", and the settings and
    // analytics database keep their contents.
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        std::string outcome = attempt(
            bridge(), "(function () { var c = Network.createHTTPClient(); c.open('GET', root + 'text', "
                      "false); c.file = " +
                          c.file + "; c.send(); return 'sent ' + c.status; })()");
        EXPECT_TRUE(outcome.starts_with("threw: ")) << outcome;
        EXPECT_NE(outcome.find("may write"), std::string::npos) << outcome;
    }
    EXPECT_EQ(contentsOf(settings), "own settings");
    EXPECT_EQ(contentsOf(analytics), "queued events");
    // An ordinary target in dl is still accepted, with status 200 and the body on disk.
    EXPECT_EQ(attempt(bridge(),
                      "(function () { var c = Network.createHTTPClient(); c.open('GET', root + "
                      "'text', false); c.file = 'dl/ordinary.txt'; c.send(); return c.status; })()"),
              "200");
    EXPECT_EQ(contentsOf(data / "dl" / "ordinary.txt"), "hello");

    // A folder on the way turned into a link to the data folder after the target was set: before
    // the transfer, and while its body arrives.
    Gate gate;
    // Claims 12 bytes but sends "forged" (6) first and "bytes!" only once the gate opens, so the
    // folder can be swapped mid-body.
    RawServer held("HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\nforged", "bytes!", &gate);
    struct Late {
        const char* name;
        std::string url;
        bool swapWhileArriving;
    } late[] = {
        {"before the transfer", "root + 'text'", false},
        {"while the body arrives", "'" + held.url() + "'", true},
    };
    for (const Late& c : late) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case left, so each case starts from a plain sub folder.
        fs::remove_all(data / "sub");
        fs::remove_all(data / "sub-aside");
        fs::create_directories(data / "sub");
        // The target sub/settings.plist is set while sub is still a real folder.
        run("var log = []; var c = Network.createHTTPClient();"
            "c.ondatastream = function () { if (log.indexOf('data') < 0) log.push('data'); };"
            "c.onload = function () { log.push('load'); };"
            "c.onerror = function (e) { log.push('error ' + e.error); };"
            "c.open('GET', " +
            c.url + "); c.file = 'sub/settings.plist';");
        // What the transfer has written so far goes along, so that it is still found.
        auto swap = [&] {
            // sub is moved aside, whatever it holds is moved up into the data folder, and sub
            // becomes a link to the data folder. The target then names the real settings file
            // through the link.
            fs::rename(data / "sub", data / "sub-aside");
            for (const auto& entry : fs::directory_iterator(data / "sub-aside"))
                fs::rename(entry.path(), data / entry.path().filename());
            fs::create_directory_symlink(data, data / "sub");
        };
        // In the first case the swap comes after the target was set but before send.
        if (!c.swapWhileArriving) swap();
        run("c.send();");
        if (c.swapWhileArriving) {
            // The swap waits for the first datastream event, and the gate opens only after it, so
            // the rest of the body arrives through the link.
            ASSERT_EQ(waitFor("log.join()", "data"), "data");
            swap();
            gate.open();
        }
        // Waits until the last log entry's first word is "error"; the error text must contain
        // "Refused to write", and the settings must be unchanged.
        std::string ended = waitFor("log.length > 0 && log[log.length - 1].split(' ')[0]", "error");
        EXPECT_EQ(ended, "error") << attempt(bridge(), "log.join()");
        EXPECT_NE(attempt(bridge(), "log.join()").find("Refused to write"), std::string::npos)
            << attempt(bridge(), "log.join()");
        EXPECT_EQ(contentsOf(settings), "own settings");
    }
}

// A "tcp:" driver's token is out of the scripts' reach: a file object neither lists nor reads
// it, and a download does not replace it, however the path is written.
TEST_F(HttpClientTest, ScriptsNeitherReadNorReplaceTheDriversToken) {
    namespace fs = std::filesystem;
    TempFolder runtime("zy-http-run");
    // The driver's token goes under XDG_RUNTIME_DIR, so pointing that at a temporary folder keeps
    // the test's token out of the real one.
    ScopedVariable runtimeVariable("XDG_RUNTIME_DIR", runtime.string());
    display::HeadlessFrontEnd frontEnd;
    std::string error;
    // Opens a "tcp:" driver on port 0, which writes its token file.
    auto driver = display::TouchDriver::open("tcp:0", frontEnd, error);
    ASSERT_TRUE(driver) << error;
    const fs::path token = driver->tokenPath();
    const std::string name = token.filename().string();
    // The token's path relative to the data folder, climbing with '..' as needed, so one read
    // reaches it by way of D.
    const std::string fromData = fs::relative(token, m_root / "data").string();
    const std::string written = contentsOf(token);
    // The test relies only on the token being 65 bytes long.
    ASSERT_EQ(written.size(), 65u);
    run("var FS = Zy.Filesystem; var D = FS.applicationDataDirectory;");
    struct Read {
        std::string expression;
        std::string expected;
    } reads[] = {
        {"FS.getFile(D + '/..').getDirectoryListing().join().indexOf('driver-token') < 0", "true"},
        {"FS.getFile(D, '..', '" + name + "').read()", "null"},
        {"FS.getFile('" + token.string() + "').read()", "null"},
        {"FS.getFile('" + token.string() + "').exists()", "false"},
        {"FS.getFile(D, '..', '" + fromData + "').read()", "null"},
        {"FS.getFile('" + token.parent_path().string() + "').getDirectoryListing()", "null"},
    };
    for (const Read& c : reads)
        EXPECT_EQ(attempt(bridge(), c.expression), c.expected) << c.expression;
    // The token's absolute path and its path from the data folder are refused; the bare name is
    // just a new file in the data folder and is allowed.
    struct Download {
        std::string file;
        bool refused;
    } downloads[] = {
        {token.string(), true},
        {fromData, true},
        // Only a file of the data folder by that name, not the token.
        {name, false},
    };
    for (const Download& c : downloads) {
        SCOPED_TRACE(c.file);
        std::string outcome =
            attempt(bridge(),
                    "(function () { var c = Network.createHTTPClient(); c.open('GET', root + 'text', false);"
                    "c.file = '" +
                        c.file + "'; c.send(); return 'sent ' + c.status; })()");
        EXPECT_EQ(outcome.starts_with("threw: "), c.refused) << outcome;
    }
    // The token is unchanged after all the reads and downloads.
    EXPECT_EQ(contentsOf(token), written);
    driver.reset();
    // Closing the driver removes its token file.
    EXPECT_FALSE(fs::exists(token)) << "nothing left behind";
}

TEST_F(HttpClientTest, AnUploadRefusedPartWayClosesItsStreamBeforeLoad) {
    {
        // Writes 32 blocks of 1 MiB of 'L', a 32 MiB upload.
        std::ofstream out(m_root / "large.bin", std::ios::binary);
        std::string block(1 << 20, 'L');
        for (int i = 0; i < 32; ++i)
            out << block;
    }
    // The server answers after 64 KiB; the client stops sending and the exchange still ends in
    // "load", the upload's last report well short of the whole.
    RawServer refuses("HTTP/1.1 413 Payload Too Large\r\nContent-Length: 4\r\nConnection: close\r\n\r\nfull",
                      64 * 1024);
    // onsendstream keeps progress below 1 in last and logs only the final report of 1.
    run("var log = []; var c = Network.createHTTPClient(); track(c, log); var last = 0;"
        "c.onsendstream = function (e) { if (e.progress < 1) last = e.progress; else log.push('ss ' + "
        "e.progress); };"
        "c.open('POST', '" +
        refuses.url() + "'); c.send(Zy.Locale.large);");
    std::string events = waitFor("log[log.length - 1]", "load 4 true");
    ASSERT_EQ(events, "load 4 true") << attempt(bridge(), "log.join()");
    // The upload's final report comes after readyState 4 and before load.
    EXPECT_EQ(attempt(bridge(), "log.slice(-3).join()"), "rs4,ss 1,load 4 true");
    // The last partial progress is above 0 and below half of 32 MiB, since the server replied
    // after 64 KiB.
    EXPECT_EQ(attempt(bridge(), "last > 0 && last < 0.5"), "true") << attempt(bridge(), "last");
    // The 413 status from the early reply is what the client reports.
    EXPECT_EQ(attempt(bridge(), "c.status"), "413");
}

TEST_F(HttpClientTest, BodiesAsTheServerSeesThem) {
    // /png gives an 8-byte blob of type image/png, used as a body below.
    run("var png = fetch('GET', 'png', false); png.send(); var blob = png.responseData;");
    ASSERT_EQ(attempt(bridge(), "blob.mimeType + ' ' + blob.size"), "image/png 8");
    // Several arguments are concatenated, and any blob among them makes the whole body
    // octet-stream. An object becomes url-encoded, with space as %20. GET and DELETE with a body
    // go out as POST. 301, 302 and 307 keep POST and its body, while 303 turns into a GET without
    // one. A redirect to a file URL and an endless redirect both fail.
    struct Case {
        const char* method;
        const char* path;
        const char* body;
        const char* expected;
    } cases[] = {
        {"POST", "echo", "'abc', 'def'", "POST|text/plain; charset=utf-8|abcdef"},
        {"POST", "echo", "blob", "POST|application/octet-stream|PNGBYTES"},
        {"POST", "echo", "'a', blob", "POST|application/octet-stream|aPNGBYTES"},
        {"POST", "echo", "Zy.Locale.upload", "POST|application/octet-stream|FILEBYTES"},
        {"POST", "echo", "'a', Zy.Locale.upload, 'b'", "POST|application/octet-stream|aFILEBYTESb"},
        {"POST", "echo", "{a: '1', b: 'x y&z'}", "POST|application/x-www-form-urlencoded|a=1&b=x%20y%26z"},
        {"GET", "echo", "'x'", "POST|text/plain; charset=utf-8|x"},
        {"DELETE", "echo", "'x'", "POST|text/plain; charset=utf-8|x"},
        {"PUT", "echo", "{a: '1'}", "PUT|application/x-www-form-urlencoded|a=1"},
        {"PUT", "echo", "'x'", "PUT|text/plain; charset=utf-8|x"},
        {"GET", "echo", "", "GET||"},
        {"POST", "r301", "'abc'", "POST|text/plain; charset=utf-8|abc"},
        {"POST", "r302", "'abc'", "POST|text/plain; charset=utf-8|abc"},
        {"POST", "r307", "'abc'", "POST|text/plain; charset=utf-8|abc"},
        {"POST", "r303", "'abc'", "GET|text/plain; charset=utf-8|"},
        {"POST", "to-file", "'abc'", "error"},
        {"GET", "loop", "", "error"},
    };
    // Each case returns the reply text, or 'error' when responseData is null.
    for (const Case& c : cases) {
        std::string code = std::string("(function () { var c = fetch('") + c.method + "', '" + c.path +
                           "', false); c.send(" + c.body +
                           "); return c.responseData === null ? 'error' : c.responseText; })()";
        EXPECT_EQ(attempt(bridge(), code), c.expected) << c.method << " " << c.path << " " << c.body;
    }
    // An object holding a blob is sent as multipart: the field a has no filename or type, and the
    // blob part is named by hex digits with a .png ending taken from its type.
    std::string multipart = attempt(bridge(), "(function () { var c = fetch('POST', 'echo', false); "
                                              "c.send({a: '1', f: blob}); return c.responseText; })()");
    EXPECT_TRUE(multipart.starts_with("POST|multipart/form-data; boundary=")) << multipart;
    std::smatch match;
    EXPECT_TRUE(std::regex_search(multipart, match,
                                  std::regex("\\[a;;;1\\]\\[f;[0-9a-f]+\\.png;image/png;PNGBYTES\\]")))
        << multipart;
    // A file part goes by the file's own name and type.
    multipart = attempt(bridge(), "(function () { var c = fetch('POST', 'echo', false); "
                                  "c.send({a: '1', f: Zy.Locale.upload}); return c.responseText; })()");
    EXPECT_NE(multipart.find("[a;;;1][f;upload.txt;text/plain;FILEBYTES]"), std::string::npos) << multipart;
    // Raw arguments with fields, or a body over the cap: a report, nothing sent.
    int before = m_echoes.load();
    EXPECT_TRUE(attempt(bridge(), "fetch('POST', 'echo', false).send('a', {b: '1'})")
                    .starts_with("threw: Value was not"));
    // new Array(1200).join('x') is 1199 bytes, over the 1000-byte cap.
    EXPECT_TRUE(attempt(bridge(), "fetch('POST', 'echo', false).send(new Array(1200).join('x'))")
                    .starts_with("threw: Value passed to function exceeds allowed range"));
    EXPECT_EQ(m_echoes.load(), before);
}

TEST_F(HttpClientTest, RequestHeadersAndCookies) {
    int before = m_echoes.load();
    // Header names or values with CR, LF or NUL are refused, Cookie values must be name=value
    // pairs, and a header needs a value.
    const char* refused[] = {
        "c.setRequestHeader('X-Bad\\r\\nInjected', 'v')", "c.setRequestHeader('X-Bad', 'a\\r\\nInjected: 1')",
        "c.setRequestHeader('X-Bad', 'a\\u0000b')",       "c.setRequestHeader('Cookie', 'a=b; c')",
        "c.setRequestHeader('Cookie', 'a=b=c')",          "c.setRequestHeader('X-One')",
    };
    for (const char* r : refused) {
        std::string outcome =
            attempt(bridge(), std::string("(function () { var c = fetch('POST', 'echo', false); ") + r +
                                  "; c.send('x'); return 'sent'; })()");
        EXPECT_TRUE(outcome.starts_with("threw: ")) << r << " gave " << outcome;
    }
    // None of the refused headers led to a request reaching the server.
    EXPECT_EQ(m_echoes.load(), before);
    // A repeated cookie name replaces the earlier value, and a new name is added, so the server
    // sees one header, "a=2; b=3".
    EXPECT_EQ(attempt(bridge(), "(function () { var c = fetch('GET', 'cookies', false);"
                                "c.setRequestHeader('Cookie', 'a=1'); c.setRequestHeader('Cookie', 'a=2');"
                                "c.setRequestHeader('Cookie', 'b=3'); c.send(); return c.responseText; })()"),
              "a=2; b=3");
    EXPECT_EQ(attempt(bridge(), "(function () { var c = fetch('GET', 'cookies', false);"
                                "c.setRequestHeader('Cookie', 'a=1'); c.setRequestHeader('Cookie', null);"
                                "c.send(); return String(c.responseText); })()"),
              "null");
    // One client's cookie goes with every later client's request.
    run("(function () { var c = fetch('GET', 'set-cookie', false); c.send(); })()");
    // A cookie set on one client's reply goes out with every later client's request.
    EXPECT_EQ(
        attempt(
            bridge(),
            "(function () { var c = fetch('GET', 'cookies', false); c.send(); return c.responseText; })()"),
        "shared=yes");
    // Response headers: repeats joined, looked up ignoring case.
    EXPECT_EQ(attempt(bridge(),
                      "(function () { var c = fetch('GET', 'headers', false); c.send();"
                      "return c.getResponseHeader('x-twice') + ' ' + c.responseHeaders['X-Twice']; })()"),
              "a, b a, b");
    // A non-string header name throws.
    EXPECT_TRUE(attempt(bridge(), "fetch('GET', 'headers', false).getResponseHeader(5)")
                    .starts_with("threw: Invalid type"));
    // open refuses a file URL.
    EXPECT_TRUE(attempt(bridge(), "Network.createHTTPClient().open('GET', 'file:///etc/passwd')")
                    .starts_with("threw: Value was not"));
}

TEST_F(HttpClientTest, BrokenReplies) {
    struct Case {
        const char* name;
        std::string reply;
        const char* expected;
    } cases[] = {
        // curl refuses such a reply outright, so the line never reaches the headers.
        {"line without a colon", "HTTP/1.1 200 OK\r\nGood: yes\r\nNoColonHere\r\nContent-Length: 2\r\n\r\nok",
         "error"},
        {"well formed", "HTTP/1.1 200 OK\r\nGood: yes\r\nContent-Length: 2\r\n\r\nok",
         "ok {\"Good\":\"yes\",\"Content-Length\":\"2\"}"},
        {"not HTTP", "SSH-2.0-something\r\n\r\n", "error"},
        {"cut short", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nok", "error"},
    };
    // Each case gets a fresh one-connection server and returns the body and the headers as JSON,
    // or 'error' when responseData is null.
    for (const Case& c : cases) {
        RawServer raw(c.reply);
        std::string code =
            "(function () { var c = Network.createHTTPClient(); c.open('GET', '" + raw.url() +
            "', false); c.send(); return c.responseData === null ? 'error' : c.responseText + ' ' + "
            "JSON.stringify(c.responseHeaders); })()";
        EXPECT_EQ(attempt(bridge(), code), c.expected) << c.name;
    }
}

TEST(TextEncoding, SniffingAndDecoding) {
    // The declaration's Shift-JIS maps to Shift_JIS, while the spelling Shift_JIS in a declaration
    // is not recognised and falls back to UTF-8.
    EXPECT_EQ(SniffTextEncoding("<?xml version=\"1.0\" encoding=\"Shift-JIS\"?>"), "Shift_JIS");
    EXPECT_EQ(SniffTextEncoding("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>"), "UTF-8");
    // The XML declaration is matched without regard to case, and x-euc-jp maps to EUC-JP.
    EXPECT_EQ(SniffTextEncoding("<?XML encoding='x-euc-jp'?>"), "EUC-JP");
    EXPECT_EQ(SniffTextEncoding("<meta charset=windows-1251>"), "windows-1251");
    // A charset that begins after the first 2000 bytes is not found, so the default UTF-8 stands.
    EXPECT_EQ(SniffTextEncoding(std::string(2001, ' ') + "charset=windows-1251" + std::string(20, ' ')),
              "UTF-8");
    // The two Shift_JIS bytes decode to the three UTF-8 bytes expected. The same bytes are not
    // valid UTF-8, so that decode gives no value.
    EXPECT_EQ(decodeText("\x82\xa0", "Shift_JIS").value_or("none"), "\xe3\x81\x82");
    EXPECT_FALSE(decodeText("\x82\xa0", "UTF-8"));
    // One windows-1251 byte decodes to two UTF-8 bytes.
    EXPECT_EQ(decodeText("\xc0", "windows-1251").value_or("none"), "\xd0\x90");
}

TEST_F(HttpClientTest, ResponseTextDecoding) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* expected;
    } cases[] = {
        {"xml shift-jis", "<?xml version=\"1.0\" encoding=\"Shift-JIS\"?><a>\x82\xa0</a>",
         "<a>\xe3\x81\x82</a>"},
        {"xml shift_jis", "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><a>\x82\xa0</a>", "null"},
        {"charset windows-1251", "<meta charset=windows-1251>\xc0", "\xd0\x90"},
        {"charset too late", std::string(2001, ' ') + "charset=windows-1251 \xc0" + std::string(20, ' '),
         "null"},
    };
    // /bytes serves m_bytes, so each case's bytes go out as they are; text that cannot be decoded
    // in the sniffed encoding reads as null.
    for (const Case& c : cases) {
        m_bytes = c.bytes;
        std::string text =
            attempt(bridge(), "(function () { var c = fetch('GET', 'bytes', false); c.send(); var t = "
                              "c.responseText; return t === null ? 'null' : t; })()");
        if (std::string(c.expected) == "null")
            EXPECT_EQ(text, "null") << c.name;
        else
            EXPECT_NE(text.find(c.expected), std::string::npos) << c.name << ": " << text;
    }
}

TEST_F(HttpClientTest, ALargeReplyStreamsInOrderAndIsReadableAsReported) {
    // The cap is raised to twice the stream's size so the 4 MiB reply fits.
    ZyNetworkHTTPClientProxy::setMaxBodyBytes(2 * kStreamBytes);
    // Each datastream event checks that progress rises and comes before rs4, and that responseText
    // already holds at least progress × total characters; a run of events is logged as one 'ds'.
    run("var log = [], last = 0, ordered = true, readable = true; var c = Network.createHTTPClient();"
        "track(c, log);"
        "c.ondatastream = function (e) {"
        "  if (!(e.progress > last) || log[log.length - 1] == 'rs4') ordered = false;"
        "  last = e.progress;"
        "  if (this.responseText.length < e.progress * " +
        std::to_string(kStreamBytes) +
        ") readable = false;"
        "  if (log[log.length - 1] != 'ds') log.push('ds');"
        "};"
        "c.open('GET', root + 'stream'); c.send();");
    EXPECT_EQ(waitFor("log.join()", "rs1,rs2,rs3,ds,rs4,load 4 true"), "rs1,rs2,rs3,ds,rs4,load 4 true");
    // The final progress is exactly 1 and the text holds every byte sent.
    EXPECT_EQ(attempt(bridge(), "[ordered, readable, last, c.responseText.length].join()"),
              "true,true,1," + std::to_string(kStreamBytes));
}

// What a finished reply's events see as `this` is read when the script reads it, and still
// from that reply once the client has moved on to another.
TEST_F(HttpClientTest, AFinishedReplysSnapshotKeepsItsReply) {
    // Inside onload, `this` is the first reply's snapshot. c is then re-opened synchronously on
    // /sized, and self must still read hello, size 5 and readyState 4 while c reads the new reply.
    run("var log = []; var c = fetch('GET', 'text', true);"
        "c.onload = function () { var self = this; c.onload = null; c.open('GET', root + 'sized', false);"
        "  c.send(); log.push(self.responseText, self.responseData.size, c.responseText, self.readyState); };"
        "c.send();");
    EXPECT_EQ(waitFor("log.join()", "hello,5,0123456789,4"), "hello,5,0123456789,4");
}

TEST_F(HttpClientTest, LargeTextsReachTheScriptWhole) {
    // A 1 MiB cap, above the largest case here (393216 bytes).
    ZyNetworkHTTPClientProxy::setMaxBodyBytes(1u << 20);
    auto repeated = [](std::string_view unit, size_t times) {
        std::string out;
        out.reserve(unit.size() * times + 1);
        for (size_t i = 0; i < times; ++i)
            out += unit;
        return out;
    };
    // Several times 64 KiB each, so that the text crosses in pieces: characters of two, three
    // and four bytes straddle the pieces' ends.
    struct Case {
        // ascii is 3 × 131072 = 393216 bytes. The mixed case is 1 + 9 × 40000 = 360001 bytes, so
        // characters of two, three and four bytes straddle 64 KiB boundaries. The NUL case is 3 ×
        // 65536 bytes. A trailing 0xFF makes the last case malformed, so it reads null.
        const char* name;
        std::string bytes;
        std::string expected; // a script expression
    } cases[] = {
        {"ascii", repeated("abc", 1u << 17), "'abc'.repeat(1 << 17)"},
        {"two, three and four bytes", "a" + repeated("\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", 40000),
         "'a' + '\\u00e9\\u20ac\\ud83d\\ude00'.repeat(40000)"},
        {"with NULs", repeated(std::string("ab\0", 3), 1u << 16), "'ab\\u0000'.repeat(1 << 16)"},
        {"malformed", repeated("abc", 1u << 17) + "\xff", "null"},
    };
    for (const Case& c : cases) {
        m_bytes = c.bytes;
        run("var c = fetch('GET', 'bytes', false); c.send(); var expected = " + c.expected + ";");
        // Read twice, so a second read of responseText must give the same whole text.
        EXPECT_EQ(attempt(bridge(), "c.responseText === expected && c.responseText === expected"), "true")
            << c.name;
    }
}

// Every read of responseXML, on the client or on a callback's snapshot, is a document of its
// own: what a script does to one read (another text parsed into it, an attribute added) no
// later read shows, whichever read came first.
TEST_F(HttpClientTest, ResponseXMLIsANewDocumentAtEveryRead) {
    // Served to the asynchronous client below; its onload compares four reads of responseXML.
    m_bytes = "<feed><entry id='e1'>one</entry></feed>";
    run("var log = [], c = fetch('GET', 'bytes', true);"
        "function rootOf(d) { return d.documentElement; }"
        "function read(d) { return [rootOf(d).nodeName, rootOf(d).getAttribute('seen'),"
        "  d.getElementById('e1') && d.getElementById('e1').getAttribute('id')].join('/'); }"
        "c.onload = function () { var one = this.responseXML, two = c.responseXML;"
        "  one.parseString('<other/>'); rootOf(two).setAttribute('seen', 'yes');"
        "  log.push(read(one), read(two), read(this.responseXML), read(c.responseXML)); };"
        "c.send();");
    // one was re-parsed into <other/> and two gained an attribute, but the later reads through
    // this and c show neither change.
    EXPECT_EQ(waitFor("log.join()", "other//,feed/yes/e1,feed//e1,feed//e1"),
              "other//,feed/yes/e1,feed//e1,feed//e1");
    // Two reads are never the same object, nor equal, and a change to one never shows in another,
    // whichever read came first.
    const std::pair<const char*, const char*> cases[] = {
        {"c.responseXML === c.responseXML", "false"},
        {"c.responseXML.equals(c.responseXML)", "false"},
        {"(function () { var d = c.responseXML; d.parseString('<other/>'); return read(d) + ' ' + "
         "read(c.responseXML); })()",
         "other// feed//e1"},
        {"(function () { var d = c.responseXML; rootOf(d).setAttribute('seen', 'yes');"
         " return read(d) + ' ' + read(c.responseXML); })()",
         "feed/yes/e1 feed//e1"},
        {"(function () { var d = c.responseXML; c.responseXML.parseString('<other/>'); return read(d); })()",
         "feed//e1"},
    };
    for (const auto& [expression, expected] : cases)
        EXPECT_EQ(attempt(bridge(), expression), expected) << expression;
    // A later reply is a new document.
    m_bytes = "<feed><entry id='e2'>two</entry></feed>";
    EXPECT_EQ(attempt(bridge(), "(function () { c.open('GET', root + 'bytes', false); c.send();"
                                "return c.responseXML.getElementById('e2').getAttribute('id'); })()"),
              "e2");
    // A reply that does not parse is reported at every read.
    m_bytes = "<feed>";
    run("var broken = fetch('GET', 'bytes', false); broken.send();");
    // A reply that does not parse throws at the first read and again at the second.
    for (int read = 0; read < 2; ++read)
        EXPECT_TRUE(attempt(bridge(), "broken.responseXML").starts_with("threw: ")) << read;
}

// A TLS server with a self-signed certificate (openssl's test server, which answers any GET
// with a status page), for as long as the object lives.
class SelfSignedServer {
public:
    explicit SelfSignedServer(const std::filesystem::path& folder) {
        std::string key = (folder / "key.pem").string(), cert = (folder / "cert.pem").string();
        std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -keyout " + key + " -out " + cert +
                           " -days 1 -subj /CN=127.0.0.1 >/dev/null 2>&1";
        // On failure m_pid stays -1, running() is false and the test skips.
        if (std::system(make.c_str()) != 0) return;
        m_port = zytest::RefusingPort().port(); // free now, for the server to take
        std::string port = std::to_string(m_port);
        // -www answers each GET with a status page, and -quiet cuts openssl's own output.
        const char* argv[] = {"openssl", "s_server",   "-quiet", "-www",      "-accept", port.c_str(),
                              "-cert",   cert.c_str(), "-key",   key.c_str(), nullptr};
        if (posix_spawnp(&m_pid, "openssl", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) {
            m_pid = -1;
            return;
        }
        // Waits until a connection to the port succeeds; the constructor carries on whatever
        // eventually returns.
        eventually([this] { return accepts(); });
    }
    // SIGTERM stops the server, and waitpid reaps it so no zombie remains.
    ~SelfSignedServer() {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
    bool running() const { return m_pid > 0; }
    std::string url() const { return "https://127.0.0.1:" + std::to_string(m_port) + "/"; }

private:
    // A plain TCP connect probe: true once something is listening on the port.
    bool accepts() const {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = loopback(m_port);
        bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        return ok;
    }
    pid_t m_pid = -1;
    int m_port = 0;
};

TEST_F(HttpClientTest, ASelfSignedServerFailsUntilValidationIsOff) {
    SelfSignedServer tls(m_root);
    if (!tls.running()) GTEST_SKIP() << "openssl cannot make a certificate or serve here";
    ZyNetworkHTTPClientProxy::setMaxBodyBytes(1 << 20); // its status page is longer than the usual cap
    std::string fetch =
        "(function (check) { var c = Network.createHTTPClient(); c.validatesSecureCertificate = check;"
        " c.open('GET', '" +
        tls.url() +
        "', false); c.send();"
        " return c.responseData === null ? 'error' : 'status ' + c.status; })";
    // With validation on, the self-signed certificate fails the request; with it off, the status
    // page comes back with 200.
    EXPECT_EQ(attempt(bridge(), fetch + "(true)"), "error");
    EXPECT_EQ(attempt(bridge(), fetch + "(false)"), "status 200");
}

// Finished clients the script let go of, with their replies, are the collector's; a client is
// kept only while its request runs.
class HttpClientLifetimeTest : public HttpClientTest {
protected:
    // A full collection of the script context, once it has run.
    void collect() {
        // Records the collection count, asks for a collection and waits until the count rises, so
        // the collection has finished before the method returns.
        RefPtr<QuorlContext> context = bridge().quorlContext();
        ASSERT_TRUE(context);
        uint64_t collections = context->collectionCount();
        context->gc();
        ASSERT_TRUE(eventually([&] { return context->collectionCount() > collections; }));
    }
    // The native clients the expression's array holds.
    std::vector<WeakPtr<ZyNetworkHTTPClientProxy>> clientsIn(const std::string& expression) {
        // Evaluates on the script thread and keeps each array item that is a native client as a
        // weak pointer, which does not keep the client alive.
        std::vector<WeakPtr<ZyNetworkHTTPClientProxy>> found;
        RefPtr<QuorlContext> context = bridge().quorlContext();
        runOnScriptThread(*context, [&](QuorlContext& c) {
            Value list = c.evalJSAndWait(expression);
            if (!list.isArray()) return;
            for (const Value& item : list.array())
                if (auto* client = item.objectAs<ZyNetworkHTTPClientProxy>()) found.emplace_back(client);
        });
        return found;
    }
    // Counts the clients whose weak pointers have not expired.
    static size_t alive(const std::vector<WeakPtr<ZyNetworkHTTPClientProxy>>& clients) {
        return static_cast<size_t>(
            std::count_if(clients.begin(), clients.end(), [](const auto& c) { return !c.expired(); }));
    }
};

TEST_F(HttpClientLifetimeTest, FinishedClientsTheScriptDroppedAreFreedByACollection) {
    constexpr size_t kClients = 6;
    size_t registered = bridge().proxyCount();
    // Six clients are fetched one after another, each from the previous one's onload, and each
    // adds its 5-byte reply to loaded, 30 in all.
    run("var made = [], loaded = 0;"
        "function fetchNext(left) {"
        "  if (left == 0) return;"
        "  var c = Network.createHTTPClient(); made.push(c);"
        "  c.onload = function () { var d = this.responseData; loaded += d.size; fetchNext(left - 1); };"
        "  c.open('GET', root + 'text'); c.send();"
        "}"
        "fetchNext(" +
        std::to_string(kClients) + ");");
    EXPECT_EQ(waitFor("loaded", std::to_string(5 * kClients)), std::to_string(5 * kClients));
    std::vector<WeakPtr<ZyNetworkHTTPClientProxy>> clients = clientsIn("made");
    ASSERT_EQ(clients.size(), kClients);
    // Once finished, no client is still registered with the bridge; only the script's made array
    // holds them.
    EXPECT_TRUE(eventually([&] { return bridge().proxyCount() == registered; }))
        << bridge().proxyCount() - registered << " finished clients still kept by the context";
    // With the array dropped and a collection run, every client must be freed.
    run("made = null;");
    collect();
    EXPECT_TRUE(eventually([&] { return alive(clients) == 0; })) << alive(clients) << " left alive";
}

// The engine knows of a finished reply's bytes, so its own collections (none requested here,
// and the idle one held off) free clients the script dropped after reading only the status.
TEST_F(HttpClientLifetimeTest, DroppedClientsWithLargeRepliesAreCollectedWithoutARequest) {
    constexpr int kClients = 24; // 96 MiB of replies: far past what starts an engine collection
    // A cap of twice kReplyBytes so each 4 MiB reply fits. Twenty-four replies make 96 MiB.
    ZyNetworkHTTPClientProxy::setMaxBodyBytes(2 * kReplyBytes);
    RefPtr<QuorlContext> context = bridge().quorlContext();
    ASSERT_TRUE(context);
    // An idle wait of one hour keeps the idle collection from running during the test.
    context->setIdleWait(std::chrono::hours(1));
    uint64_t requested = context->collectionCount();
    run("var loaded = 0, last = null;"
        "function fetchOne() {"
        "  var c = Network.createHTTPClient();"
        "  c.onload = function () { if (this.status == 200) ++loaded; };"
        "  c.open('GET', root + 'reply'); c.send(); last = [c];"
        "}");
    std::vector<WeakPtr<ZyNetworkHTTPClientProxy>> clients;
    for (int i = 1; i <= kClients; ++i) {
        run("fetchOne();");
        ASSERT_EQ(waitFor("loaded", std::to_string(i)), std::to_string(i));
        // Each client is caught through last, and setting last to null then leaves the script no
        // reference to it.
        for (auto& client : clientsIn("last"))
            clients.push_back(client);
        run("last = null;");
    }
    ASSERT_EQ(clients.size(), static_cast<size_t>(kClients));
    // The count is unchanged, so whatever freed the clients was not a requested collection.
    EXPECT_EQ(context->collectionCount(), requested) << "a collection was requested";
    // At least half of the dropped clients must have been freed by the engine's own collections.
    EXPECT_LE(alive(clients), static_cast<size_t>(kClients / 2))
        << alive(clients) << " of " << kClients << " dropped clients still hold their replies";
}

TEST_F(HttpClientLifetimeTest, AClientTheScriptDoesNotHoldDeliversItsEventsThroughACollection) {
    size_t registered = bridge().proxyCount();
    // The client is made inside a function, so only its running request holds it.
    run("var log = [];"
        "(function () {"
        "  var c = Network.createHTTPClient();"
        "  c.onload = function () { log.push('load ' + this.responseText); };"
        "  c.open('GET', root + 'silent'); c.send();"
        "})();");
    EXPECT_TRUE(eventually([] { return networkCount() == 1; }));
    EXPECT_EQ(bridge().proxyCount(), registered + 1) << "a running client is kept by its context";
    // Two collections while /silent holds the request must not free the client, since it still
    // delivers load once the gate opens.
    collect();
    collect();
    m_gate.open();
    EXPECT_EQ(waitFor("log.join()", "load late"), "load late");
    // Once finished, the client is no longer registered with the bridge.
    EXPECT_TRUE(eventually([&] { return bridge().proxyCount() == registered; }))
        << bridge().proxyCount() - registered << " finished clients still kept by the context";
}

TEST_F(HttpClientLifetimeTest, AClientTheScriptKeepsStillReadsItsReplyAndSendsAgain) {
    Gate first;
    RawServer slow("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 11\r\n\r\nfirst", "second",
                   &first);
    size_t registered = bridge().proxyCount();
    run("var log = [], kept = [Network.createHTTPClient()], c = kept[0];"
        "c.onload = function () { log.push(this.responseText); };"
        "c.onerror = function (e) { log.push('error'); };"
        "c.open('GET', root + 'text'); c.send();");
    // kept holds the client from the script's side, so collections must leave it alive.
    std::vector<WeakPtr<ZyNetworkHTTPClientProxy>> client = clientsIn("kept");
    ASSERT_EQ(client.size(), 1u);
    EXPECT_EQ(waitFor("log.join()", "hello"), "hello");
    collect();
    collect();
    EXPECT_EQ(alive(client), 1u);
    // After two collections the kept client still reads its whole reply and its headers.
    EXPECT_EQ(attempt(bridge(), "[c.responseText, c.responseData.size, c.status, c.readyState, "
                                "c.getResponseHeader('Content-Type')].join()"),
              "hello,5,200,4,text/plain");
    run("c.open('GET', root + 'sized'); c.send();");
    EXPECT_EQ(waitFor("log.join()", "hello,0123456789"), "hello,0123456789");
    // Sent again and aborted after a collection.
    run("c.open('GET', root + 'silent'); c.send();");
    EXPECT_TRUE(eventually([] { return networkCount() == 1; }));
    collect();
    // The request sent after a collection can still be aborted, which ends in the client's
    // onerror.
    run("c.abort();");
    EXPECT_EQ(waitFor("log.join()", "hello,0123456789,error"), "hello,0123456789,error");
    // Re-opened and sent while its earlier request still runs: kept until the last has ended.
    run("c.open('GET', '" + slow.url() + "'); c.send(); c.open('GET', root + 'silent'); c.send();");
    EXPECT_TRUE(eventually([] { return networkCount() == 2; }));
    // Releases the slow server, leaving the /silent request as the one network unit.
    first.open();
    EXPECT_TRUE(eventually([] { return networkCount() == 1; }));
    // The client stays registered while its last request runs.
    EXPECT_EQ(bridge().proxyCount(), registered + 1) << "a running client is kept by its context";
    m_gate.open();
    EXPECT_EQ(waitFor("log.join()", "hello,0123456789,error,late"), "hello,0123456789,error,late");
    EXPECT_TRUE(eventually([&] { return bridge().proxyCount() == registered; }));
    // After everything finished, the client is still alive, since the script's kept array holds
    // it.
    EXPECT_EQ(alive(client), 1u);
}

} // namespace
} // namespace zy
