// The viewer with camera-size photos, as a user meets it: the real zyrax, headless, against a
// canvas server in this process that serves photo-like JPEGs (canvasPhoto: smooth colour
// fields, texture and grain, quality 90), all encoded before zyrax starts. Three grids: 150
// canvases of 1000 x 1500 (about 460 KB each), 30 of 3000 x 4000 (about 3.6 MB each), and 150
// solid-fill PNGs of 1000 x 1500 (a few KB each, whose full-size decodes fill the image budget).
//
// One run per grid, read through a second driver connection that dumps the screen every 25 ms
// while the first one gestures:
// - first_screen_s: from spawning zyrax until the loading indicator is hidden and all of the
//   first screen's 9 thumbnails show their picture;
// - a fling (a 300-point drag in 5 moves, 80 ms), then blank_after_fling_s: from the grid
//   coming to rest (its thumbnails in the same place in three dumps in a row) until every
//   thumbnail in view shows; kBlankCap when that never happened within it;
// - 12 paced drags (300 points in 30 moves, 0.48 s, then 0.6 s before the next; each glides a
//   little until the next touches down), drag_shown_share: of the thumbnails in view in every dump from the
//   first drag's start to the last one's end, the share that showed a picture; then blank_after_drags_s;
// - refused: zyrax's log lines that refuse a load ("[ERROR] Failed to load image", "not enough
//   image memory"); pictures_shown: distinct pictures seen on screen in any dump;
// - peak_rss_mib: zyrax's VmHWM at the end; driver_worst_ms: the slowest dump answer from the
//   first screen on.
// The 150 grids are dragged on down; the 30 grid, at its end after the fling, up and down in
// legs of three drags.
#include "CanvasServer.h"
#include "DriverConnection.h"
#include "ProcStatus.h"
#include "ViewerSession.h"

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using e2e::Json;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kPollInterval = 25ms;
constexpr auto kFirstScreenCap = 60s;
constexpr auto kRestCap = 20s;
constexpr auto kBlankCap = 10s;
constexpr int kPacedDrags = 12;
constexpr auto kDragPause = 600ms;
// The first screen: three rows of three in the 420-point table.
constexpr int kFirstScreen = 9;

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// What one dump shows of the grid.
struct Look {
    bool valid = false;
    bool loading = false;
    int inView = 0;
    int shown = 0;
    // Where every thumbnail is: equal in two dumps when the grid did not move between them.
    std::vector<double> places;
    std::vector<std::string> images;
    bool allShown() const { return inView > 0 && shown == inView; }
};

bool overlaps(const e2e::Box& a, const e2e::Box& b) {
    return std::min(a.x + a.width, b.x + b.width) > std::max(a.x, b.x) &&
           std::min(a.y + a.height, b.y + b.height) > std::max(a.y, b.y);
}

e2e::Box screenBox(const Json& node) {
    const Json& s = node.at("screen");
    return {s[0].get<double>(), s[1].get<double>(), s[2].get<double>(), s[3].get<double>()};
}

// The canvas picture a thumbnail shows (from the moment its fade-in begins); "" while it shows
// only the placeholder or nothing.
std::string canvasPicture(const Json& node) {
    if (auto it = node.find("image"); it != node.end() && it->is_string()) {
        std::string image = it->get<std::string>();
        if (image.find("/image/") != std::string::npos) return image;
    }
    if (auto it = node.find("subviews"); it != node.end())
        for (const Json& child : *it)
            if (std::string image = canvasPicture(child); !image.empty()) return image;
    return {};
}

Look look(const Json& dump) {
    Look seen;
    if (dump.is_discarded() || !dump.is_array() || dump.empty()) return seen;
    seen.valid = true;
    for (const e2e::Found& label : e2e::viewsShowingText(dump, "loading canvas datas...")) {
        e2e::Found indicator{{label.chain.begin(), label.chain.end() - 1}};
        if (indicator.visible()) seen.loading = true;
    }
    auto tables = e2e::findViews(
        dump, [](const Json& node) { return node.value("class", std::string()) == "TableView"; });
    if (tables.empty()) return seen;
    e2e::Box table = screenBox(tables.front().node());
    for (const e2e::Found& thumb : e2e::thumbnails(dump)) {
        e2e::Box box = screenBox(thumb.node());
        seen.places.push_back(box.y);
        std::string image = canvasPicture(thumb.node());
        if (!image.empty()) seen.images.push_back(image);
        if (!overlaps(box, table)) continue;
        ++seen.inView;
        seen.shown += image.empty() ? 0 : 1;
    }
    return seen;
}

// Dumps the screen through its own connection, no more often than every 25 ms.
class Watcher {
public:
    explicit Watcher(const std::string& socketPath) : m_driver(socketPath) {}
    bool connected() const { return m_driver.connected(); }

    Look next() {
        std::this_thread::sleep_until(m_last + kPollInterval);
        m_last = Clock::now();
        std::string reply = m_driver.send("dump");
        double ms = std::chrono::duration<double, std::milli>(Clock::now() - m_last).count();
        if (m_timing) m_worstMs = std::max(m_worstMs, ms);
        Look seen;
        if (reply.rfind("ok ", 0) == 0) seen = look(Json::parse(reply.substr(3), nullptr, false));
        m_pictures.insert(seen.images.begin(), seen.images.end());
        return seen;
    }
    // When the last dump was asked for.
    Clock::time_point when() const { return m_last; }
    void startTiming() { m_timing = true; }
    double worstMs() const { return m_worstMs; }
    size_t picturesShown() const { return m_pictures.size(); }

private:
    zybench::DriverConnection m_driver;
    Clock::time_point m_last{};
    bool m_timing = false;
    double m_worstMs = 0;
    std::set<std::string> m_pictures;
};

// Waits until the grid is at rest, then for every thumbnail in view to show: the seconds
// between, kBlankCap when they did not all show within it, -1 when the grid never came to rest.
double blankAtRest(Watcher& watcher) {
    auto deadline = Clock::now() + kRestCap;
    Look previous = watcher.next();
    Clock::time_point still = watcher.when();
    // When every thumbnail in view came to show during this stillness; none while one does not.
    bool shown = previous.allShown();
    Clock::time_point shownSince = still;
    int sameInARow = 0;
    while (sameInARow < 2) {
        if (Clock::now() > deadline) return -1;
        Look seen = watcher.next();
        if (seen.valid && !seen.places.empty() && seen.places == previous.places) {
            ++sameInARow;
        } else {
            sameInARow = 0;
            still = watcher.when();
            shown = false;
        }
        if (seen.allShown() && !shown) shownSince = watcher.when();
        shown = seen.allShown();
        previous = std::move(seen);
    }
    // At rest since the first of the three dumps alike.
    if (shown) return seconds(shownSince - still);
    while (Clock::now() - still < kBlankCap) {
        Look seen = watcher.next();
        if (seen.allShown()) return seconds(watcher.when() - still);
    }
    return seconds(kBlankCap);
}

int refusals(const std::string& output) {
    int count = 0;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        std::string_view line(output.data() + start, end - start);
        if (line.find("[ERROR] Failed to load image") != std::string_view::npos ||
            line.find("not enough image memory") != std::string_view::npos)
            ++count;
        start = end + 1;
    }
    return count;
}

// A drag down the grid (the finger moving up) or back up it, on the table.
std::string pacedDrag(bool down) {
    return down ? "drag 160 420 160 120 30" : "drag 160 120 160 420 30";
}

void BM_PhotoGrid(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const int width = static_cast<int>(state.range(1));
    const int height = static_cast<int>(state.range(2));
    const bool backAndForth = state.range(3) != 0;
    const bool fills = state.range(4) != 0;

    zycanvas::CanvasServer server;
    if (!server.start() || !server.setPhotoSize(width, height, fills)) {
        state.SkipWithError("no canvas server");
        return;
    }
    server.setReply({.count = count, .lines = {}});
    server.preparePictures(count);
    {
        httplib::Client client("127.0.0.1", server.port());
        auto first = client.Get(fills ? "/image/1.png" : "/image/1.jpg");
        state.counters["photo_kb"] = first ? static_cast<double>(first->body.size()) / 1000 : 0;
    }

    for (auto _ : state) {
        auto launched = Clock::now();
        e2e::ViewerSession session({"--canvas-server", server.rootURL()});
        Watcher watcher(session.driverSocketPath());
        if (!watcher.connected()) {
            state.SkipWithError("no driver connection");
            break;
        }

        double firstScreen = -1;
        while (Clock::now() - launched < kFirstScreenCap) {
            Look seen = watcher.next();
            if (!seen.loading && seen.inView >= kFirstScreen && seen.allShown()) {
                firstScreen = seconds(watcher.when() - launched);
                break;
            }
        }
        if (firstScreen < 0) {
            state.SkipWithError("the first screen never showed");
            break;
        }
        watcher.startTiming();

        // A fling down the grid.
        if (session.send("drag 160 400 160 100 5") != "ok") {
            state.SkipWithError("the fling was refused");
            break;
        }
        double afterFling = blankAtRest(watcher);

        // Paced drags on the first connection while the watcher counts what shows.
        std::atomic<bool> dragging{true};
        std::atomic<bool> refused{false};
        std::thread drags([&] {
            for (int i = 0; i < kPacedDrags; ++i) {
                bool down = backAndForth ? (i / 3) % 2 == 1 : true;
                if (session.send(pacedDrag(down)) != "ok") refused = true;
                if (i + 1 < kPacedDrags) std::this_thread::sleep_for(kDragPause);
            }
            dragging = false;
        });
        long inView = 0, shown = 0;
        while (dragging) {
            Look seen = watcher.next();
            inView += seen.inView;
            shown += seen.shown;
        }
        drags.join();
        if (refused) {
            state.SkipWithError("a paced drag was refused");
            break;
        }
        double afterDrags = blankAtRest(watcher);

        state.counters["first_screen_s"] = firstScreen;
        state.counters["blank_after_fling_s"] = afterFling;
        state.counters["drag_shown_share"] = inView > 0 ? static_cast<double>(shown) / inView : 0;
        state.counters["blank_after_drags_s"] = afterDrags;
        state.counters["refused"] = refusals(session.output());
        state.counters["pictures_shown"] = static_cast<double>(watcher.picturesShown());
        state.counters["peak_rss_mib"] = zybench::statusKiB("VmHWM:", std::to_string(session.pid())) / 1024.0;
        state.counters["driver_worst_ms"] = watcher.worstMs();
        session.quit();
    }
}

// The full view, opened by a tap on the first thumbnail once the first screen shows, with photos
// that answer after 1.5 s: tap_to_picture_s until it shows the tapped photo at all (a stand-in
// counts), tap_to_sharp_s until it shows at least as many pixels as it is wide (kBlankCap when
// never), full_view_downloads: how often the server was asked for that photo.
void BM_FullViewOpen(benchmark::State& state) {
    zycanvas::CanvasServer server;
    if (!server.start() || !server.setPhotoSize(1000, 1500)) {
        state.SkipWithError("no canvas server");
        return;
    }
    server.setReply({.count = 30, .lines = {}});
    server.preparePictures(30);
    server.setImageDelay(1500ms);
    for (auto _ : state) {
        e2e::ViewerSession session({"--canvas-server", server.rootURL()});
        auto launched = Clock::now();
        Json screen;
        while (Clock::now() - launched < kFirstScreenCap) {
            std::this_thread::sleep_for(kPollInterval);
            screen = session.dump();
            Look seen = look(screen);
            if (!seen.loading && seen.inView >= kFirstScreen && seen.allShown()) break;
        }
        std::vector<e2e::Found> thumbs = e2e::thumbnails(screen);
        if (thumbs.empty()) {
            state.SkipWithError("the first screen never showed");
            break;
        }
        std::string photo = canvasPicture(thumbs.front().node());
        e2e::Box box = screenBox(thumbs.front().node());
        auto tapped = Clock::now();
        session.send("tap " + std::to_string(static_cast<int>(box.x + box.width / 2)) + " " +
                     std::to_string(static_cast<int>(box.y + box.height / 2)));
        double toPicture = seconds(kBlankCap), toSharp = seconds(kBlankCap);
        bool pictured = false;
        while (Clock::now() - tapped < kBlankCap) {
            std::this_thread::sleep_for(10ms);
            Json dump = session.dump();
            auto shown = e2e::findViews(dump, [&](const Json& node) {
                return node.value("image", std::string()) == photo &&
                       node.at("screen")[2].get<double>() > 150;
            });
            if (shown.empty()) continue;
            double at = seconds(Clock::now() - tapped);
            if (!pictured) toPicture = at;
            pictured = true;
            const Json& node = shown.front().node();
            if (node.contains("imagePixels") &&
                node["imagePixels"][0].get<double>() >= node.at("screen")[2].get<double>()) {
                toSharp = at;
                break;
            }
        }
        int downloads = 0;
        for (const auto& request : server.requests())
            if (photo.size() >= request.path.size() &&
                photo.compare(photo.size() - request.path.size(), request.path.size(), request.path) == 0)
                ++downloads;
        state.counters["tap_to_picture_s"] = toPicture;
        state.counters["tap_to_sharp_s"] = toSharp;
        state.counters["full_view_downloads"] = downloads;
        session.quit();
    }
}

BENCHMARK(BM_FullViewOpen)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

BENCHMARK(BM_PhotoGrid)
    ->ArgNames({"canvases", "width", "height", "back_and_forth", "fills"})
    ->Args({150, 1000, 1500, 0, 0})
    ->Args({30, 3000, 4000, 1, 0})
    ->Args({150, 1000, 1500, 0, 1})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

} // namespace
