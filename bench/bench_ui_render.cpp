// Drawing and hit testing in a screen-sized tree of 500 views with text and images.
#include "platform/display/ScreenRenderer.h"
#include "platform/render/Canvas.h"
#include "platform/ui/Application.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"

#include <benchmark/benchmark.h>
#include <random>

namespace {

using namespace zy;
using namespace zy::ui;

// Builds a 40 by 40 image with a fully opaque top byte. The low 24 bits mix the pixel index and
// the seed, so the 100 thumbnails differ.
Ref<Image> thumbnail(int seed) {
    RefPtr<Image> image = Image::create(40, 40);
    for (int i = 0; i < 40 * 40; ++i)
        image->mutablePixels()[i] =
            0xff000000u | static_cast<uint32_t>((i * 2654435761u + seed * 97u) & 0xffffff);
    return image.releaseNonNull();
}

// 100 rows of five views each (row, thumbnail, title, detail, badge): 500 views under the
// window, as a table of thumbnails with captions would have.
Ref<Window> buildTree() {
    // Clears what earlier benchmarks left in the application before the new window is made.
    Application::shared().reset();
    Ref<Window> window = Window::create(Rect(0, 0, 320, 480));
    window->setBackgroundColor(Color::whiteColor());
    window->makeKeyAndVisible();
    for (int i = 0; i < 100; ++i) {
        // Places 20 rows per column, 23 pt apart from y 20, in five columns 64 pt wide, each
        // column 0.5 pt lower than the one before. Row 45: x = 2 * 64 = 128 and y = 20 + 5 * 23 +
        // 1 = 136.
        double y = 20 + (i % 20) * 23 + (i / 20) * 0.5;
        double x = (i / 20) * 64;
        Ref<View> row = View::create(Rect(x, y, 64, 22));
        row->setBackgroundColor(Color::create(0.9, 0.92, 0.95));
        row->layer().setCornerRadius(3);
        Ref<ImageView> image = ImageView::create(Rect(1, 1, 20, 20));
        // Gives each image its own key, so no two thumbnails share one.
        image->setImage(thumbnail(i), "thumb" + std::to_string(i));
        row->addSubview(image);
        Ref<Label> title = Label::create(Rect(22, 0, 40, 12));
        title->setText("Canvas " + std::to_string(i));
        title->setFont(Font::create("DejaVu Sans", "", 9));
        row->addSubview(title);
        Ref<Label> detail = Label::create(Rect(22, 11, 40, 11));
        // Alternates Japanese text with a digit string, so both kinds of glyph are drawn.
        detail->setText(i % 2 ? "キャンバス" : "2011/04/11");
        detail->setFont(Font::create("DejaVu Sans", "", 8));
        detail->setTextColor(Color::create(0.4, 0.4, 0.4));
        row->addSubview(detail);
        Ref<View> badge = View::create(Rect(56, 2, 6, 6));
        badge->setBackgroundColor(Color::create(1, 0, 0));
        badge->layer().setCornerRadius(3);
        badge->layer().setBorderWidth(1);
        badge->layer().setBorderColor(Color::whiteColor());
        row->addSubview(badge);
        window->addSubview(row);
    }
    return window;
}

void BM_DrawScreenOf500Views(benchmark::State& state) {
    Ref<Window> window = buildTree();
    RefPtr<Canvas> canvas = Canvas::create({320, 480}, 1);
    for (auto _ : state) {
        display::ScreenRenderer::render(*canvas);
        // Reading a pixel keeps the render from being removed as unused work.
        benchmark::DoNotOptimize(canvas->pixelAt(100, 100));
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("items_per_second = frames per second");
    Application::shared().reset();
}
BENCHMARK(BM_DrawScreenOf500Views)->Unit(benchmark::kMillisecond);

void BM_HitTestIn500Views(benchmark::State& state) {
    Ref<Window> window = buildTree();
    // The fixed seed gives the same 1024 points in every run.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> x(0, 320), y(0, 480);
    std::vector<Point> points(1024);
    for (auto& p : points)
        p = {x(random), y(random)};
    size_t i = 0;
    for (auto _ : state) {
        // Masking with 1023 cycles through the 1024 points without a bounds check.
        benchmark::DoNotOptimize(window->hitTest(points[i++ & 1023], nullptr));
    }
    state.SetItemsProcessed(state.iterations());
    Application::shared().reset();
}
BENCHMARK(BM_HitTestIn500Views);

} // namespace
