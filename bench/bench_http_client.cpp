// The script HTTP client against bare libcurl, same local server (127.0.0.1, keep-alive both),
// same run: 100 sequential small synchronous POSTs from a script, and one 50 MB reply read
// with an ondatastream callback (MB/s and the progress events the script received). The bare
// requests carry the same headers, Accept-Encoding included (the server then compresses).
// Memory: the peak resident growth while a script reads one 100 MB text reply as responseText
// and keeps it, in multiples of the reply's size, beside bare libcurl gathering the same reply;
// and while a script downloads 16 MiB twenty times, one after another, each with a new client
// it reads the bytes of (or only the status of) and drops: the peak growth and what is left
// after a requested collection, then after the allocator was asked to give back what it keeps,
// all in multiples of the reply's size.
#include "Classes/runtime/QuorlBridge.h"
#include "Classes/runtime/ZyHost.h"
#include "Classes/runtime/ZyModule.h"
#include "Classes/script/QuorlContext.h"
#include "platform/base/Latch.h"
#include "platform/foundation/Bundle.h"

#include "BenchScript.h"
#include "CurlEasy.h"
#include "LocalHttpServer.h"
#include "ProcStatus.h"
#include "Timing.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <malloc.h>
#include <string>
#include <thread>

namespace {

using namespace zy;
using Clock = std::chrono::steady_clock;
constexpr int kRequests = 100;
constexpr size_t kLarge = 50u * 1000 * 1000;
constexpr size_t kText = 100u * 1000 * 1000;
constexpr size_t kBlob = 16u << 20;
constexpr int kDownloads = 20;

class Server {
public:
    Server() : m_large(kLarge, 'L'), m_text(kText, 't'), m_blob(kBlob, 'b') {
        // Served from the one copy, so that serving adds nothing to the peak measured.
        m_local.http().Get("/text", [this](const httplib::Request&, httplib::Response& r) {
            r.set_content_provider(m_text.size(), "text/plain; charset=utf-8",
                                   [this](size_t offset, size_t length, httplib::DataSink& sink) {
                                       return sink.write(m_text.data() + offset,
                                                         std::min<size_t>(length, 1 << 20));
                                   });
        });
        m_local.http().Post("/small", [](const httplib::Request& q, httplib::Response& r) {
            r.set_content(q.body.size() == 60 ? std::string(64, 's') : "bad", "text/plain");
        });
        m_local.http().Get("/large", [this](const httplib::Request&, httplib::Response& r) {
            r.set_content(m_large, "application/octet-stream");
        });
        m_local.http().Get("/blob", [this](const httplib::Request&, httplib::Response& r) {
            r.set_content_provider(m_blob.size(), "application/octet-stream",
                                   [this](size_t offset, size_t length, httplib::DataSink& sink) {
                                       return sink.write(m_blob.data() + offset,
                                                         std::min<size_t>(length, 1 << 20));
                                   });
        });
        m_local.start();
    }
    std::string url(const char* path) const { return m_local.url(path); }

private:
    std::string m_large;
    std::string m_text;
    std::string m_blob;
    zybench::LocalHttpServer m_local;
};

Server& server() {
    static Server s;
    return s;
}

const std::string kBody = "test recent_canvas_list: before_time:30110411235900000 #####";

class BareCurl : public zybench::CurlEasy {
public:
    BareCurl() {
        // The same exchange as the script's: it also asks for compressed replies.
        curl_easy_setopt(m_easy, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
        m_headers = curl_slist_append(m_headers, "Content-Type: text/plain; charset=utf-8");
        m_headers = curl_slist_append(m_headers, "X-Requested-With: XMLHttpRequest");
        curl_easy_setopt(m_easy, CURLOPT_HTTPHEADER, m_headers);
    }
    ~BareCurl() {
        curl_easy_setopt(m_easy, CURLOPT_HTTPHEADER, nullptr);
        curl_slist_free_all(m_headers);
    }
    bool posts() {
        curl_easy_setopt(m_easy, CURLOPT_URL, server().url("/small").c_str());
        curl_easy_setopt(m_easy, CURLOPT_POSTFIELDS, kBody.c_str());
        for (int i = 0; i < kRequests; ++i) {
            m_body.clear();
            if (curl_easy_perform(m_easy) != CURLE_OK || m_body.size() != 64) return false;
        }
        return true;
    }
    bool text() {
        curl_easy_setopt(m_easy, CURLOPT_URL, server().url("/text").c_str());
        curl_easy_setopt(m_easy, CURLOPT_HTTPGET, 1L);
        std::string().swap(m_body);
        bool ok = curl_easy_perform(m_easy) == CURLE_OK && m_body.size() == kText;
        std::string().swap(m_body);
        return ok;
    }
    bool large() {
        curl_easy_setopt(m_easy, CURLOPT_URL, server().url("/large").c_str());
        curl_easy_setopt(m_easy, CURLOPT_HTTPGET, 1L);
        m_body.clear();
        return curl_easy_perform(m_easy) == CURLE_OK && m_body.size() == kLarge;
    }

private:
    curl_slist* m_headers = nullptr;
};

// One script context with the Network module made on this (the main) thread.
class ScriptClient {
public:
    ScriptClient() : m_script("zyrax-bench-http") {
        m_script.boot();
        m_script.host().moduleNamed("Network", &m_script.bridge());
        eval("var small = '" + server().url("/small") + "', large = '" + server().url("/large") +
             "';"
             "var body = '" +
             kBody +
             "';"
             "var c = Zy.Network.createHTTPClient();"
             "function posts(n) { for (var i = 0; i < n; ++i) { c.open('POST', small, false); c.send(body);"
             "  if (c.status != 200 || c.responseText.length != 64) return false; } return true; }"
             "var events = 0, done = false;"
             "function fetchLarge() { var d = Zy.Network.createHTTPClient(); events = 0; done = false;"
             "  d.ondatastream = function () { ++events; }; d.onload = function () { done = "
             "this.responseData.size; };"
             "  d.onerror = function (e) { done = 'error ' + e.error; }; d.open('GET', large); d.send(); }"
             "var kept = null;"
             "function fetchText(url) { var t = Zy.Network.createHTTPClient(); done = false;"
             "  t.onload = function () { kept = this.responseText; done = kept.length; };"
             "  t.onerror = function (e) { done = 'error ' + e.error; }; t.open('GET', url); t.send(); }"
             "function fetchDropped(url, n, readBytes) { var fetched = 0; done = false; (function next() {"
             "  if (fetched == n) { done = n; return; }"
             "  var d = Zy.Network.createHTTPClient();"
             "  d.onload = function () { var read = readBytes ? this.responseData : this.status; ++fetched;"
             "    next(); };"
             "  d.onerror = function (e) { done = 'error ' + e.error; };"
             "  d.open('GET', url); d.send(); })(); }");
    }
    std::string eval(const std::string& code) { return m_script.eval(code); }
    // A full collection of the context, as a memory warning asks for, once it has run.
    bool collect() {
        RefPtr<QuorlContext> context = m_script.bridge().quorlContext();
        if (!context) return false;
        uint64_t collections = context->collectionCount();
        context->gc();
        auto deadline = Clock::now() + std::chrono::seconds(30);
        while (context->collectionCount() == collections) {
            if (Clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

private:
    zybench::BenchScript m_script;
};

using zybench::timedMs;

// The peak growth while fn runs, in multiples of the reply's size.
template <class Fn> double peakGrowth(Fn&& fn, bool& ok, size_t reply = kText) {
    zybench::resetPeak();
    long before = zybench::statusKiB("VmRSS:");
    ok = fn();
    long peak = zybench::statusKiB("VmHWM:");
    return (peak - before) * 1024.0 / static_cast<double>(reply);
}

// Waits for the script's `done` to turn from false; true when it turned to the expected size.
bool waitForDone(ScriptClient& script, size_t expected, std::chrono::seconds patience) {
    auto deadline = Clock::now() + patience;
    while (Clock::now() < deadline) {
        std::string done = script.eval("String(done)");
        if (done != "false") return done == std::to_string(expected);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// First, while the process is still small: the figure is a difference of resident sizes.
void BM_ScriptClientTextReplyPeakMemory(benchmark::State& state) {
    static BareCurl bare;
    ScriptClient script;
    bool ok = true;
    double scriptPeak = 0, barePeak = 0;
    for (auto _ : state) {
        scriptPeak = peakGrowth(
            [&] {
                script.eval("fetchText('" + server().url("/text") + "')");
                return waitForDone(script, kText, std::chrono::seconds(120));
            },
            ok);
        if (!ok) state.SkipWithError("script text reply failed");
        script.eval("kept = null");
        barePeak = peakGrowth([&] { return bare.text(); }, ok);
        if (!ok) state.SkipWithError("bare text reply failed");
    }
    state.counters["script_peak_x_reply"] = scriptPeak;
    state.counters["bare_peak_x_reply"] = barePeak;
}
BENCHMARK(BM_ScriptClientTextReplyPeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

// The script reads the reply's bytes (a blob, which tells the engine of them) or only the status.
void droppedAfterLoad(benchmark::State& state, bool readBytes) {
    ScriptClient script;
    bool ok = true;
    double peak = 0, left = 0, trimmed = 0;
    for (auto _ : state) {
        long before = zybench::statusKiB("VmRSS:");
        peak = peakGrowth(
            [&] {
                script.eval("fetchDropped('" + server().url("/blob") + "', " + std::to_string(kDownloads) +
                            ", " + (readBytes ? "true" : "false") + ")");
                return waitForDone(script, kDownloads, std::chrono::seconds(120));
            },
            ok, kBlob);
        if (!ok) state.SkipWithError("script downloads failed");
        if (!script.collect()) state.SkipWithError("no collection ran");
        left = (zybench::statusKiB("VmRSS:") - before) * 1024.0 / kBlob;
        // What the allocator keeps of the freed replies apart from what is still held.
        malloc_trim(0);
        trimmed = (zybench::statusKiB("VmRSS:") - before) * 1024.0 / kBlob;
    }
    state.counters["peak_x_reply"] = peak;
    state.counters["left_after_collection_x_reply"] = left;
    state.counters["left_after_trim_x_reply"] = trimmed;
}

void BM_ScriptClientsDroppedAfterLoad(benchmark::State& state) {
    droppedAfterLoad(state, true);
}
BENCHMARK(BM_ScriptClientsDroppedAfterLoad)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ScriptClientsDroppedAfterStatus(benchmark::State& state) {
    droppedAfterLoad(state, false);
}
BENCHMARK(BM_ScriptClientsDroppedAfterStatus)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ScriptClientHundredPosts(benchmark::State& state) {
    static BareCurl bare;
    ScriptClient script;
    std::string warm = script.eval("posts(3)");
    bool ok = (warm == "1" || warm == "true") && bare.posts();
    if (!ok) std::fprintf(stderr, "warm-up: %s\n", warm.c_str());
    if (!ok) state.SkipWithError("warm-up failed");
    zybench::timeAgainstBare(
        state, kRequests, ok, "script request failed", [&] { return script.eval("posts(100)") == warm; },
        [&] { return bare.posts(); });
}
BENCHMARK(BM_ScriptClientHundredPosts)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ScriptClientLargeReplyWithProgress(benchmark::State& state) {
    static BareCurl bare;
    ScriptClient script;
    double scriptMs = 0, bareMs = 0;
    double events = 0;
    bool ok = true;
    for (auto _ : state) {
        double ms = timedMs(
            [&] {
                script.eval("fetchLarge()");
                return waitForDone(script, kLarge, std::chrono::seconds(60));
            },
            ok);
        if (!ok) state.SkipWithError("script download failed");
        state.SetIterationTime(ms / 1000);
        scriptMs += ms;
        state.PauseTiming();
        events += std::stod(script.eval("events"));
        bareMs += timedMs([&] { return bare.large(); }, ok);
        state.ResumeTiming();
    }
    double n = static_cast<double>(state.iterations());
    state.counters["script_MB_per_s"] = kLarge / 1e6 / (scriptMs / n / 1000);
    state.counters["bare_MB_per_s"] = kLarge / 1e6 / (bareMs / n / 1000);
    state.counters["datastream_events"] = events / n;
}
BENCHMARK(BM_ScriptClientLargeReplyWithProgress)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

} // namespace
