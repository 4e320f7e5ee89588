// The image loader's two costs that views feel. A cache hit is delivered to its delegate on the
// main run loop after the call returns; its price over the hop itself is measured against an
// empty hop through the same loop, timed in the same iteration. A screenful of thumbnails comes
// from a local server whose replies are held 20 ms each (a slow network): 100 fetched four at a
// time through the loader's queue, against the same 100 fetched one after another, in the same
// iteration.
//
// Hostile pictures, each loaded through a fresh loader while a 10 ms main-thread timer runs: the
// longest gap between its firings is the main thread's stall. An animated GIF of many 1 x 1
// frames (only the first is shown), and twelve loads of an all-zero 8192 x 4096 PNG (130 KB, 128
// MiB decoded) whose pictures are kept as twelve image views would keep them, with the peak
// resident memory they cost.
#include "Classes/view/ImageLoader.h"
#include "platform/foundation/RunLoop.h"

#include "LocalHttpServer.h"
#include "ProcStatus.h"

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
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
    void imageLoadSuccess(ImageLoaderRequest&, Image& image) override {
        ++successes;
        if (keep) kept.push_back(&image);
    }
    void imageLoadFailed(ImageLoaderRequest&, const ImageLoadError& error) override {
        ++failures;
        lastError = error.localizedDescription;
    }
    int successes = 0;
    int failures = 0;
    bool keep = false;
    std::vector<RefPtr<Image>> kept;
    std::string lastError;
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

// ---- hostile pictures ----

// A GIF of that many 1 x 1 frames: 15 bytes each after a 19-byte head.
std::string manyFrameGif(int frames) {
    std::string gif("GIF89a\x01\0\x01\0\x80\0\0\xff\0\0\0\0\0", 19);
    gif.reserve(gif.size() + 15 * static_cast<size_t>(frames) + 1);
    for (int i = 0; i < frames; ++i)
        gif.append(",\0\0\0\0\x01\0\x01\0\0\x02\x02\x44\x01\0", 15);
    return gif + ";";
}

class HostileServer {
public:
    HostileServer() : m_huge(Image::create(8192, 4096)->encodePng()) {
        m_local.http().Get("/gif", [this](const httplib::Request& req, httplib::Response& res) {
            int frames = std::stoi(req.get_param_value("frames"));
            std::lock_guard guard(m_mutex);
            auto it = m_gifs.find(frames);
            if (it == m_gifs.end()) it = m_gifs.emplace(frames, manyFrameGif(frames)).first;
            res.set_content(it->second, "image/gif");
        });
        m_local.http().Get("/huge", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(m_huge, "image/png");
        });
        m_local.start();
    }
    std::string url(const std::string& path) const { return m_local.url(path); }
    size_t hugeBytes() const { return m_huge.size(); }

private:
    std::string m_huge;
    std::mutex m_mutex;
    std::map<int, std::string> m_gifs;
    zybench::LocalHttpServer m_local;
};

HostileServer& hostileServer() {
    static HostileServer s;
    return s;
}

// Runs the main loop until done, with a 10 ms timer whose longest gap is returned in ms.
double longestGapMs(const std::function<bool()>& done) {
    auto last = Clock::now();
    double longest = 0;
    Ref<Timer> timer = RunLoop::main().scheduleTimer(10ms, true, [&](Timer&) {
        auto now = Clock::now();
        longest = std::max(longest, std::chrono::duration<double, std::milli>(now - last).count());
        last = now;
    });
    while (!done())
        RunLoop::main().runOnce(1ms);
    timer->invalidate();
    auto now = Clock::now();
    return std::max(longest, std::chrono::duration<double, std::milli>(now - last).count());
}

Ref<ImageLoader> hostileLoader(net::HttpTransport& transport) {
    ImageLoader::Config config;
    config.transport = &transport;
    config.host = ImageLoader::Host{};
    return ImageLoader::create(std::move(config));
}

// Frames as the argument: the time from asking to the outcome, and the main thread's stall.
void BM_ManyFrameGif(benchmark::State& state) {
    net::HttpTransport transport;
    int frames = static_cast<int>(state.range(0));
    std::string url = hostileServer().url("/gif?frames=" + std::to_string(frames));
    double gapMs = 0;
    bool ok = true;
    for (auto _ : state) {
        Ref<ImageLoader> loader = hostileLoader(transport);
        Ref<Counter> counter = adoptRef(new Counter);
        auto begun = Clock::now();
        loader->loadImage(URL::create(url).releaseNonNull(), counter.ptr());
        gapMs = std::max(gapMs, longestGapMs([&] { return counter->successes + counter->failures > 0; }));
        state.SetIterationTime(elapsedNs(begun) / 1e9);
        ok = ok && counter->successes == 1;
    }
    if (!ok) state.SkipWithError("the GIF did not load");
    state.counters["gif_bytes"] = static_cast<double>(manyFrameGif(frames).size());
    state.counters["main_longest_gap_ms"] = gapMs;
}
BENCHMARK(BM_ManyFrameGif)
    ->Arg(25000)
    ->Arg(100000)
    ->Arg(200000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Twelve loads of the huge PNG at once, each picture kept: the time to the last outcome, the
// main thread's stall, the peak resident memory over what was resident before, and how many
// pictures came.
void BM_TwelveHugePictures(benchmark::State& state) {
    net::HttpTransport transport;
    std::string url = hostileServer().url("/huge");
    constexpr int kViews = 12;
    for (auto _ : state) {
        Ref<ImageLoader> loader = hostileLoader(transport);
        Ref<Counter> counter = adoptRef(new Counter);
        counter->keep = true;
        double before = static_cast<double>(zybench::statusKiB("VmRSS:")) / 1024;
        zybench::resetPeak();
        auto begun = Clock::now();
        for (int i = 0; i < kViews; ++i)
            loader->loadImage(URL::create(url).releaseNonNull(), counter.ptr());
        double gapMs = longestGapMs([&] { return counter->successes + counter->failures == kViews; });
        state.SetIterationTime(elapsedNs(begun) / 1e9);
        double peak = static_cast<double>(zybench::statusKiB("VmHWM:")) / 1024;
        state.counters["main_longest_gap_ms"] = gapMs;
        state.counters["peak_over_start_MB"] = peak - before;
        state.counters["peak_MB"] = peak;
        state.counters["pictures"] = counter->successes;
        state.counters["refused"] = counter->failures;
        if (!counter->lastError.empty()) state.SetLabel(counter->lastError);
    }
    state.counters["png_bytes"] = static_cast<double>(hostileServer().hugeBytes());
}
BENCHMARK(BM_TwelveHugePictures)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
