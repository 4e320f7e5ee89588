// 100 views animating at once on a headless 320 x 480 screen: each frame is the animation
// engine's tick and a full drawing of the screen, as the headless front end draws it.
#include "Classes/view/ZyAnimation.h"
#include "Classes/view/ZyUIView.h"
#include "Classes/view/ZyUIViewProxy.h"
#include "platform/display/ScreenRenderer.h"
#include "platform/foundation/RunLoop.h"
#include "platform/render/Canvas.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

#include "WindowOpen.h"

#include <benchmark/benchmark.h>

namespace zy {
namespace {

// Wraps a dictionary literal as a Value for makeView and ZyAnimation::create.
Value dict(std::initializer_list<Dictionary::Entry> entries) {
    return Value(Dictionary::create(entries));
}

Ref<ZyUIViewProxy> makeView(const Value& properties) {
    // Made without a context; each property then goes through setValueForKey.
    Ref<ZyUIViewProxy> proxy = ZyProxy::make<ZyUIViewProxy>(nullptr);
    for (const auto& [key, value] : properties.dictionary())
        proxy->setValueForKey(value, key);
    return proxy;
}

// Ten rows of ten coloured boxes, each sliding, fading and turning back and forth for as long
// as the benchmark runs, each with its own timing.
void BM_HundredAnimatingViewsFramesPerSecond(benchmark::State& state) {
    ui::Application::shared().reset();
    Ref<ui::Window> window = ui::Window::create(Rect(0, 0, 320, 480));
    window->makeKeyAndVisible();
    Ref<ZyUIViewProxy> root = makeView(dict({{"backgroundColor", Value("white")}}));
    std::vector<Ref<ZyUIViewProxy>> boxes;
    for (int i = 0; i < 100; ++i) {
        // For example, i = 23 gives column 3, row 2: left 90, top 92; the last row's boxes end at
        // 414 + 40 = 454, inside the 480 screen.
        double left = (i % 10) * 30, top = (i / 10) * 46;
        Ref<ZyUIViewProxy> box = makeView(dict({{"left", Value(left)},
                                                {"top", Value(top)},
                                                {"width", Value(24)},
                                                {"height", Value(40)},
                                                {"backgroundColor", Value(i % 2 ? "#36c" : "#c63")},
                                                {"borderRadius", Value(4)}}));
        root->add(Value(box));
        boxes.push_back(box);
    }
    zybench::openRootInWindow(root.get(), window.get());
    std::vector<Ref<ZyAnimation>> animations;
    for (int i = 0; i < 100; ++i) {
        // Each box moves 6 right and 4 down and fades to 0.3; durations run from 700 to 1987 ms,
        // so each box has its own timing, and the large repeat count with autoreverse keeps it
        // going.
        Ref<ZyAnimation> animation = ZyAnimation::create(dict({{"left", Value((i % 10) * 30 + 6)},
                                                               {"top", Value((i / 10) * 46 + 4)},
                                                               {"opacity", Value(0.3)},
                                                               {"duration", Value(700 + 13 * i)},
                                                               {"autoreverse", Value(true)},
                                                               {"repeat", Value(100000)}}),
                                                         nullptr);
        boxes[i]->animate(Value(Array::create({Value(animation)})));
        animations.push_back(animation);
    }
    // Drains pending main-loop work so the animations are attached before the check below.
    while (RunLoop::main().runOnce()) {
    }
    RefPtr<Canvas> canvas = Canvas::create({320, 480}, 1);
    int animating = 0;
    for (auto& box : boxes)
        animating += box->view().layer().hasAnimations();
    if (animating != 100) state.SkipWithError("not every view animates");
    for (auto _ : state) {
        // At most one pass of the loop, so a frame is a tick plus one full render.
        RunLoop::main().runOnce(); // the engine's tick, when due
        display::ScreenRenderer::render(*canvas);
        // Reading a pixel keeps the render from being optimised away.
        benchmark::DoNotOptimize(canvas->pixelAt(100, 100));
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("items_per_second = frames per second; target >= 60");
    for (auto& box : boxes)
        box->view().layer().removeAllAnimations();
    while (RunLoop::main().runOnce()) {
    }
    // The close calls in order, then destroy, then an application reset, leaving a clean state for
    // the next benchmark.
    root->windowWillClose();
    root->windowDidClose();
    root->destroy();
    ui::Application::shared().reset();
}
BENCHMARK(BM_HundredAnimatingViewsFramesPerSecond)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace zy
