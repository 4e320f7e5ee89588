// 100 small GETs one after another against a local server (127.0.0.1, keep-alive), through the
// HTTP transport's synchronous perform (run on the calling thread with that thread's multi
// handle, easy handles reused, connections kept) against the floor: one bare libcurl easy
// handle reused for all 100. Each transport iteration also times a bare round, untimed by the
// benchmark, so the reported ratio compares the two under the same conditions.
#include "platform/net/HttpTransport.h"

#include "CurlEasy.h"
#include "LocalHttpServer.h"
#include "Timing.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <httplib.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

using namespace zy::net;
using Clock = std::chrono::steady_clock;

constexpr int kRequests = 100;

class Server {
public:
    Server() {
        m_local.http().Get("/small", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(64, 's'), "text/plain");
        });
        m_local.start();
    }
    std::string url() const { return m_local.url("/small"); }

private:
    zybench::LocalHttpServer m_local;
};

Server& server() {
    static Server s;
    return s;
}

class BareCurl : public zybench::CurlEasy {
public:
    BareCurl() { curl_easy_setopt(m_easy, CURLOPT_URL, server().url().c_str()); }
    bool round() {
        for (int i = 0; i < kRequests; ++i) {
            m_body.clear();
            long status = 0;
            if (curl_easy_perform(m_easy) != CURLE_OK) return false;
            curl_easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &status);
            if (status != 200 || m_body.size() != 64) return false;
        }
        return true;
    }
};

bool transportRound(HttpTransport& transport) {
    for (int i = 0; i < kRequests; ++i) {
        HttpRequest request;
        request.url = server().url();
        HttpResult result = transport.perform(std::move(request));
        if (!result.isFinished() || result.response().status != 200 || result.response().body.size() != 64)
            return false;
    }
    return true;
}

using zybench::timedMs;

void BM_BareCurlHundredGets(benchmark::State& state) {
    static BareCurl bare;
    bool ok = bare.round(); // opens the connection
    for (auto _ : state) {
        double ms = timedMs([&] { return bare.round(); }, ok);
        if (!ok) state.SkipWithError("bare libcurl request failed");
        state.SetIterationTime(ms / 1000);
    }
    state.SetItemsProcessed(state.iterations() * kRequests);
}
BENCHMARK(BM_BareCurlHundredGets)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_TransportHundredGets(benchmark::State& state) {
    static BareCurl bare;
    HttpTransport transport;
    bool ok = transportRound(transport) && bare.round();
    zybench::timeAgainstBare(
        state, kRequests, ok, "transport request failed", [&] { return transportRound(transport); },
        [&] { return bare.round(); });
}
BENCHMARK(BM_TransportHundredGets)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
