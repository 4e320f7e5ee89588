// The image loader's two costs that views feel. A cache hit is delivered to its delegate on the
// main run loop after the call returns; its price over the hop itself is measured against an
// empty hop through the same loop, timed in the same iteration. A screenful of thumbnails comes
// from a local server whose replies are held 20 ms each (a slow network): 100 fetched four at a
// time through the loader's queue, against the same 100 fetched one after another, in the same
// iteration.
#include "Classes/view/ImageLoader.h"
#include "platform/foundation/RunLoop.h"

#include "LocalHttpServer.h"

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace {

using namespace zy;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kThumbnails = 100;

class Server {
public:
    Server() : m_png(Image::create(64, 64)->encodePng()) {
        m_local.http().new_task_queue = [] { return new httplib::ThreadPool(16); };
        m_local.http().Get("/thumb", [this](const httplib::Request&, httplib::Response& res) {
            std::this_thread::sleep_for(20ms); // the held reply is what is measured against
            res.set_content(m_png, "image/png");
        });
        m_local.start();
    }
    std::string url(const std::string& query) const { return m_local.url("/thumb?" + query); }

private:
    std::string m_png;
    zybench::LocalHttpServer m_local;
};

Server& server() {
    static Server s;
    return s;
}

class Counter final : public Object, public ImageLoaderDelegate {
public:
    Object& imageLoaderDelegateObject() override { return *this; }
    void imageLoadSuccess(ImageLoaderRequest&, Image&) override { ++successes; }
    void imageLoadFailed(ImageLoaderRequest&, const ImageLoadError&) override { ++failures; }
    int successes = 0;
    int failures = 0;
};

double elapsedNs(Clock::time_point begun) {
    return std::chrono::duration<double, std::nano>(Clock::now() - begun).count();
}

void runUntil(const std::function<bool()>& done) {
    while (!done())
        RunLoop::main().runOnce(1ms);
}

void BM_CacheHitDeliveryOverEmptyHop(benchmark::State& state) {
    Ref<ImageLoader> loader = ImageLoader::create(ImageLoader::Config{});
    Ref<URL> url = URL::create("http://images.invalid/cached.png").releaseNonNull();
    loader->cache(Image::create(64, 64), url.get());
    Ref<Counter> counter = adoptRef(new Counter);
    constexpr int kBatch = 1000;
    double deliveryNs = 0;
    double hopNs = 0;
    for (auto _ : state) {
        auto begun = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            int before = counter->successes;
            loader->loadImage(url, counter.ptr());
            runUntil([&] { return counter->successes > before; });
        }
        double ns = elapsedNs(begun);
        deliveryNs += ns;
        state.SetIterationTime(ns / 1e9);

        state.PauseTiming();
        int hops = 0;
        begun = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            int before = hops;
            RunLoop::main().post([&hops] { ++hops; });
            runUntil([&] { return hops > before; });
        }
        hopNs += elapsedNs(begun);
        state.ResumeTiming();
    }
    double n = static_cast<double>(state.iterations()) * kBatch;
    state.SetItemsProcessed(static_cast<int64_t>(n));
    state.counters["delivery_ns"] = deliveryNs / n;
    state.counters["empty_hop_ns"] = hopNs / n;
    state.counters["over_hop_ns"] = (deliveryNs - hopNs) / n;
}
BENCHMARK(BM_CacheHitDeliveryOverEmptyHop)->UseManualTime()->Unit(benchmark::kMicrosecond);

// 100 new URLs through a fresh loader: all asked at once (the queue runs four), or each asked
// only when the one before has arrived.
double thumbnailsMs(net::HttpTransport& transport, int round, bool together, bool& ok) {
    ImageLoader::Config config;
    config.transport = &transport;
    config.host = ImageLoader::Host{};
    Ref<ImageLoader> loader = ImageLoader::create(std::move(config));
    Ref<Counter> counter = adoptRef(new Counter);
    auto url = [&](int i) {
        return URL::create(server().url("r=" + std::to_string(round) + "&i=" + std::to_string(i)))
            .releaseNonNull();
    };
    auto begun = Clock::now();
    for (int i = 0; i < kThumbnails; ++i) {
        loader->loadImage(url(i), counter.ptr());
        if (!together) runUntil([&] { return counter->successes + counter->failures > i; });
    }
    runUntil([&] { return counter->successes + counter->failures == kThumbnails; });
    ok = counter->failures == 0;
    return elapsedNs(begun) / 1e6;
}

void BM_HundredThumbnailsFourInFlight(benchmark::State& state) {
    net::HttpTransport transport;
    bool ok = true;
    int round = 0;
    thumbnailsMs(transport, round++, true, ok); // opens the connections
    double togetherMs = 0;
    double serialMs = 0;
    for (auto _ : state) {
        double ms = thumbnailsMs(transport, round++, true, ok);
        if (!ok) state.SkipWithError("a thumbnail failed");
        togetherMs += ms;
        state.SetIterationTime(ms / 1000);
        state.PauseTiming();
        serialMs += thumbnailsMs(transport, round++, false, ok);
        if (!ok) state.SkipWithError("a thumbnail failed");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kThumbnails);
    state.counters["one_by_one_ms"] = serialMs / state.iterations();
    state.counters["ratio_to_one_by_one"] = serialMs > 0 ? togetherMs / serialMs : 0;
}
BENCHMARK(BM_HundredThumbnailsFourInFlight)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace
