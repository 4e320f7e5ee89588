// The viewer's list: 1,000 rows of three remote thumbnails (3,000 distinct 100 x 150 PNGs from
// a local server), dragged from top to bottom while the pictures arrive. Each frame moves the
// table, lets the main loop take what arrived (cells configured, loads started, pictures faded
// in) and draws the screen. Reported: frames per second (target: at least 30), the pictures
// that arrived during the drag, the peak resident memory, and the decoded bytes the image cache
// holds, so that the rest of the memory can be told apart; and the share of the thumbnails in
// view, frame by frame, that showed their picture.

#include "Classes/view/ImageLoader.h"
#include "Classes/view/ZyUIViewProxy.h"
#include "Classes/widgets/ZyUIImageView.h"
#include "Classes/widgets/ZyUIImageViewProxy.h"
#include "Classes/widgets/ZyUITableView.h"
#include "Classes/widgets/ZyUITableViewProxy.h"
#include "Classes/widgets/ZyUITableViewRowProxy.h"
#include "platform/display/ScreenRenderer.h"
#include "platform/foundation/RunLoop.h"
#include "platform/render/Canvas.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

#include "LocalHttpServer.h"
#include "WindowOpen.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <sys/resource.h>

namespace zy {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRows = 1000;
constexpr int kPerRow = 3;
constexpr int kWidth = 100, kHeight = 150;
constexpr double kRowHeight = 160;
// A brisk drag: one screen of rows every quarter of a second at 60 frames a second.
constexpr double kStep = 32;

std::string thumbnailPng(int n) {
    Ref<Image> image = Image::create(kWidth, kHeight).releaseNonNull();
    auto colour = static_cast<uint32_t>(0xff000000u | ((n * 2654435761u) & 0xffffffu));
    std::fill(image->mutablePixels(), image->mutablePixels() + kWidth * kHeight, colour);
    return image->encodePng();
}

double peakResidentMB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The thumbnails of the rows in view, and how many of them show their picture.
void countShown(ui::TableView& platform, size_t& shown, size_t& all) {
    for (const Ref<ui::TableViewCell>& cell : platform.visibleCells()) {
        for (const Ref<ui::View>& container : cell->contentView().subviews()) {
            for (const Ref<ui::View>& thumb : container->subviews()) {
                auto* image = dynamic_cast<ZyUIImageView*>(thumb.ptr());
                if (!image) continue;
                ++all;
                shown += image->pictureView() && image->pictureView()->image() ? 1 : 0;
            }
        }
    }
}

void BM_ThumbnailDrag(benchmark::State& state) {
    zybench::LocalHttpServer server;
    server.http().Get(R"(/thumb/(\d+)\.png)", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(thumbnailPng(std::stoi(req.matches[1])), "image/png");
    });
    server.start();
    ui::Application::shared().reset();

    Ref<ZyUITableViewProxy> table = ZyProxy::make<ZyUITableViewProxy>(nullptr);
    table->setValueForKey(Value(kRowHeight), "rowHeight");
    Ref<Array> rows = Array::create();
    for (int r = 0; r < kRows; ++r) {
        Ref<ZyUITableViewRowProxy> row = ZyProxy::make<ZyUITableViewRowProxy>(nullptr);
        row->setValueForKey(Value("thumbnails"), "className");
        for (int k = 0; k < kPerRow; ++k) {
            Ref<ZyUIImageViewProxy> thumb = ZyProxy::make<ZyUIImageViewProxy>(nullptr);
            thumb->setValueForKey(Value(5 + 105 * k), "left");
            thumb->setValueForKey(Value(5), "top");
            thumb->setValueForKey(Value(kWidth), "width");
            thumb->setValueForKey(Value(kHeight), "height");
            thumb->setValueForKey(Value(server.url("/thumb/" + std::to_string(r * kPerRow + k) + ".png")),
                                  "image");
            row->add(Value(thumb));
        }
        rows->append(Value(row));
    }
    Ref<ui::Window> window = ui::Window::create(Rect(0, 0, 320, 480));
    window->makeKeyAndVisible();
    zybench::openRootInWindow(*table, *window);
    table->setData(Value(rows), Value());
    ui::TableView& platform = static_cast<ZyUITableView&>(table->view()).tableView();
    RefPtr<Canvas> canvas = Canvas::create({320, 480}, 1);
    Ref<ImageLoader> loader = ImageLoader::sharedLoader();

    size_t framesTotal = 0;
    double seconds = 0;
    size_t cachedAtEnd = 0;
    for (auto _ : state) {
        platform.setContentOffset({0, 0});
        size_t cachedBefore = loader->cacheCount();
        double end = platform.maximumContentOffset().y;
        auto begun = Clock::now();
        size_t frames = 0, shownSlots = 0, slots = 0;
        for (double y = 0; y <= end; y += kStep) {
            platform.setContentOffset({0, y});
            while (RunLoop::main().runOnce()) {
            }
            display::ScreenRenderer::render(*canvas);
            countShown(platform, shownSlots, slots);
            benchmark::DoNotOptimize(canvas->pixelAt(160, 240));
            ++frames;
        }
        seconds += std::chrono::duration<double>(Clock::now() - begun).count();
        state.counters["shown_fraction"] = slots > 0 ? static_cast<double>(shownSlots) / slots : 0;
        framesTotal += frames;
        state.counters["pictures_arrived"] = static_cast<double>(loader->cacheCount() - cachedBefore);
        cachedAtEnd = loader->cacheCount();
    }
    state.counters["fps"] = seconds > 0 ? static_cast<double>(framesTotal) / seconds : 0;
    state.counters["peak_rss_MB"] = peakResidentMB();
    // Every cached picture is one full 100 x 150 image of four bytes a pixel.
    double cacheMB = static_cast<double>(cachedAtEnd) * kWidth * kHeight * 4 / (1024.0 * 1024.0);
    state.counters["cache_decoded_MB"] = cacheMB;
    state.counters["peak_rss_without_cache_MB"] = peakResidentMB() - cacheMB;

    table->windowDidClose();
    table->destroy();
    ui::Application::shared().reset();
}
BENCHMARK(BM_ThumbnailDrag)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace
} // namespace zy
