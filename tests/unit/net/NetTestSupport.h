/*
 * Test fixture for the net tests, built on an httplib server started by LocalHttpServer. SetUp
 * registers every route, plus a pre-routing counter, before starting the server. The /gate route
 * hands each request's id to the shared RequestGate, which the tests use to hold requests and to
 * read the order of arrivals. The helpers build requests with a 5 s time-out and read the hit
 * counts under m_mutex. TearDown opens the gate before shutting the transport down and stopping
 * the server, so no held handler keeps a connection waiting.
 */
#pragma once

#include "LocalHttpServer.h"
#include "platform/net/HttpTransport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>

namespace zy::net {

using namespace std::chrono_literals;

// A local server with the replies the transport tests need, and a private transport that goes
// before the server does, so no connection is left open at the server's end.
class NetTest : public testing::Test {
protected:
    // Routes must all be registered here, before m_server.start() at the end.
    void SetUp() override {
        auto& s = m_server.server();
        s.Get("/hello", [](const httplib::Request&, httplib::Response& res) {
            // Set twice, so the reply carries two X-Twice fields, which the transport tests expect
            // to see in this order.
            res.set_header("X-Twice", "a");
            res.set_header("X-Twice", "b");
            res.set_content("hello", "text/plain");
        });
        s.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("no such thing", "text/plain");
        });
        s.Get("/redirect",
              [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/hello"); });
        s.Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("file:///etc/passwd");
        });
        // Redirects to itself forever; m_loopHits counts how many times the transport followed it.
        s.Get("/loop", [this](const httplib::Request&, httplib::Response& res) {
            ++m_loopHits;
            res.set_redirect("/loop");
        });
        s.Get("/big", [](const httplib::Request&, httplib::Response& res) {
            // 4096 bytes, sent with a length, right at the boundary the size-cap cases test.
            res.set_content(std::string(4096, 'x'), "application/octet-stream");
        });
        s.Get("/big-chunked", [](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("application/octet-stream",
                                             [](size_t offset, httplib::DataSink& sink) {
                                                 // `offset` is the number of bytes already sent, so
                                                 // eight 1 KiB chunks go out (8192 bytes) before
                                                 // `done`.
                                                 if (offset >= 8 * 1024) {
                                                     sink.done();
                                                     return true;
                                                 }
                                                 std::string chunk(1024, 'y');
                                                 return sink.write(chunk.data(), chunk.size());
                                             });
        });
        // One byte every 100 ms, fifteen times: slower in all than a one-second time-out, never
        // silent for that long (with room for a loaded machine under a sanitizer).
        s.Get("/trickle", [](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
                // One byte per call, so `offset` counts calls: fifteen sleeps and writes, then
                // `done`.
                if (offset >= 15) {
                    sink.done();
                    return true;
                }
                std::this_thread::sleep_for(100ms);
                return sink.write("t", 1);
            });
        });
        s.Get("/gate", [this](const httplib::Request& req, httplib::Response& res) {
            std::string id = req.get_param_value("id");
            // The reply goes out only when m_gate.pass returns, so the gate decides when each
            // /gate request finishes.
            m_gate.pass(id);
            res.set_content("gate " + id, "text/plain");
        });
        s.Get("/echo", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.get_param_value("say") + "|" + req.get_header_value("X-Test"), "text/plain");
        });
        s.Delete("/echo", [](const httplib::Request& req, httplib::Response& res) {
            // Echoes the method instead of a parameter, so tests can see which method was sent.
            res.set_content(req.method + "|" + req.get_header_value("X-Test"), "text/plain");
        });
        s.Get("/set-cookie", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Set-Cookie", "stored=yes; Path=/");
            res.set_content("set", "text/plain");
        });
        // Every Cookie field as it came, " / " between fields.
        s.Get("/cookies", [](const httplib::Request& req, httplib::Response& res) {
            std::string all;
            // Request headers are a multimap, so every Cookie field the client sent is visited, in
            // order.
            for (auto [it, end] = req.headers.equal_range("Cookie"); it != end; ++it)
                all += (all.empty() ? "" : " / ") + it->second;
            res.set_content(all, "text/plain");
        });
        s.Get("/to-cookies",
              [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/cookies"); });
        // The same server under another host name.
        s.Get("/elsewhere", [this](const httplib::Request&, httplib::Response& res) {
            res.set_redirect(otherHostURL("/cookies"));
        });
        // Counted on arrival: a logger runs only after the reply has gone out.
        s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
            std::lock_guard guard(m_mutex);
            ++m_hits[req.path];
            ++m_totalHits;
            // Unhandled lets routing go on to the matching route after counting.
            return httplib::Server::HandlerResponse::Unhandled;
        });
        m_server.start();
    }

    // The gate opens first so held handlers return, then the transport shuts down before the
    // server stops.
    void TearDown() override {
        m_gate.open();
        m_transport.shutdown();
        m_server.stop();
    }

    HttpRequest request(std::string_view path) {
        HttpRequest r;
        // The time-out is a default that tests change on the returned request.
        r.url = m_server.url(path);
        r.timeout = 5s;
        return r;
    }
    std::string otherHostURL(std::string_view path) {
        std::string url = m_server.url(path);
        return url.replace(url.find("127.0.0.1"), 9, "localhost");
    }
    // Requests that reached the server under that path.
    int hits(const std::string& path) {
        std::lock_guard guard(m_mutex);
        // operator[] gives 0 for a path never hit, and also adds that entry to the map.
        return m_hits[path];
    }

    int totalHits() {
        std::lock_guard guard(m_mutex);
        return m_totalHits;
    }

    zytest::LocalHttpServer m_server;
    zytest::RequestGate m_gate;
    // Atomic because the /loop handler runs on a server thread while the test reads it.
    std::atomic<int> m_loopHits{0};
    std::mutex m_mutex;
    // Guarded by m_mutex, like m_totalHits, because server threads write both.
    std::map<std::string, int> m_hits;
    int m_totalHits = 0;
    // Declared last, so it is destroyed first, before the server.
    HttpTransport m_transport;
};

} // namespace zy::net
