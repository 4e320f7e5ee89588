// Full-screen gradient fills on a 320 x 480 frame, against a plain fill in the same run.
#include "platform/render/Canvas.h"
#include "platform/render/Color.h"
#include "platform/render/Gradient.h"
#include "platform/render/Painter.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <chrono>
#include <cmath>

namespace {

using namespace zy;

const Rect kFrame(0, 0, 320, 480);

Ref<Gradient> twoColours() {
    return Gradient::create(
        {GradientStop::make(0, *Color::create(1, 0, 0)), GradientStop::make(1, *Color::create(0, 0, 1))});
}

enum Kind { Plain, Linear, Radial, CrossingRadial, BareCairoRadial };

void paint(Painter& painter, Kind kind, const Gradient& gradient, unsigned extend) {
    switch (kind) {
    case Plain:
        painter.fillRect(kFrame, *Color::create(0.2, 0.4, 0.6));
        break;
    case Linear:
        // A band through the middle so that each extension has something to paint.
        painter.fillLinearGradient(kFrame, gradient, {160, 120}, {160, 360}, extend);
        break;
    case Radial: {
        double halfDiagonal = std::hypot(320.0, 480.0) / 2;
        painter.fillRadialGradient(kFrame, gradient, {160, 240}, halfDiagonal / 10, {160, 240},
                                   halfDiagonal / 2, extend);
        break;
    }
    case CrossingRadial: // neither circle holds the other: extending before alone takes three passes
        painter.fillRadialGradient(kFrame, gradient, {160, 100}, 40, {160, 380}, 80, extend);
        break;
    case BareCairoRadial: { // the library's own cost for Radial padded both ways, for comparison
        double halfDiagonal = std::hypot(320.0, 480.0) / 2;
        cairo_pattern_t* pattern =
            cairo_pattern_create_radial(160, 240, halfDiagonal / 10, 160, 240, halfDiagonal / 2);
        cairo_pattern_add_color_stop_rgba(pattern, 0, 1, 0, 0, 1);
        cairo_pattern_add_color_stop_rgba(pattern, 1, 0, 0, 1, 1);
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
        cairo_t* cr = painter.cairo();
        cairo_rectangle(cr, 0, 0, 320, 480);
        cairo_set_source(cr, pattern);
        cairo_fill(cr);
        cairo_pattern_destroy(pattern);
        break;
    }
    }
}

// Milliseconds per frame, the time to clear it included.
double frameMs(Canvas& canvas, Kind kind, const Gradient& gradient, unsigned extend, int frames) {
    Painter painter(canvas);
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) {
        canvas.clear();
        paint(painter, kind, gradient, extend);
    }
    benchmark::DoNotOptimize(canvas.pixelAt(160, 240));
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
           frames;
}

// The plain fill's cost, measured once per process so every comparison shares it: the best
// of several batches, as a busy machine only ever adds time.
double plainMs() {
    static double ms = [] {
        RefPtr<Canvas> canvas = Canvas::create(kFrame.size);
        double best = frameMs(*canvas, Plain, *twoColours(), 0, 50);
        for (int batch = 0; batch < 5; ++batch)
            best = std::min(best, frameMs(*canvas, Plain, *twoColours(), 0, 200));
        return best;
    }();
    return ms;
}

void BM_Fill(benchmark::State& state) {
    auto kind = static_cast<Kind>(state.range(0));
    auto extend = static_cast<unsigned>(state.range(1));
    RefPtr<Canvas> canvas = Canvas::create(kFrame.size);
    Ref<Gradient> gradient = twoColours();
    double plain = plainMs();
    double total = 0;
    for (auto _ : state)
        total += frameMs(*canvas, kind, *gradient, extend, 1);
    double ms = total / static_cast<double>(state.iterations());
    state.counters["ms_per_frame"] = ms;
    state.counters["plain_ms"] = plain;
    state.counters["extra_ms"] = ms - plain;
}

void extensions(benchmark::internal::Benchmark* b) {
    b->ArgNames({"kind", "extend"});
    b->Args({Plain, 0});
    for (long kind : {Linear, Radial, CrossingRadial})
        for (long extend :
             {GradientExtendNone, GradientExtendBefore, GradientExtendAfter, GradientExtendBoth})
            b->Args({kind, extend});
    b->Args({BareCairoRadial, GradientExtendBoth});
}

BENCHMARK(BM_Fill)->Apply(extensions)->Unit(benchmark::kMillisecond);

} // namespace
