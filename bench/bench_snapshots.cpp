// Resident memory left behind by dropped snapshots: 100 pictures of a 1000 x 1000 view made by
// a script's view proxy (whose page lives on), against the same 100 pictures drawn bare.
#include "BenchScript.h"

#include "Classes/services/ZyBlob.h"
#include "Classes/view/ZyUIView.h"
#include "Classes/view/ZyUIViewProxy.h"
#include "platform/render/Image.h"
#include "platform/ui/LayerRenderer.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>

namespace {

using namespace zy;

constexpr int kSnapshots = 100;

double residentMB() {
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The resident growth across one round, freed memory handed back to the system first.
template <class Round> double growthMB(Round&& round) {
    malloc_trim(0);
    double before = residentMB();
    round();
    malloc_trim(0);
    return residentMB() - before;
}

void BM_DroppedSnapshots(benchmark::State& state) {
    Ref<ZyUIViewProxy> holder = ZyProxy::make<ZyUIViewProxy>(nullptr);
    zybench::BenchScript script("zyrax-bench-snapshots", R"(
        var v = Zy.UI.createView({width: 1000, height: 1000, backgroundColor: '#c00'});
        Zy.UI.currentWindow.add(v);
    )");
    Ref<Dictionary> ui = Dictionary::create({{"currentWindow", Value(holder)}});
    script.boot(Dictionary::create({{"UI", Value(ui)}}));
    auto* view = holder->children().array().get(0).objectAs<ZyViewProxy>();
    if (!view) {
        state.SkipWithError("the script handed over no view");
        return;
    }
    double width = 0, height = 0;
    double measured = 0, bare = 0;
    for (auto _ : state) {
        measured = growthMB([&] {
            for (int i = 0; i < kSnapshots; ++i) {
                Value blob = view->toImage(Value(Array::create()));
                if (auto* made = blob.objectAs<ZyBlob>()) {
                    width = made->width();
                    height = made->height();
                }
            }
        });
        bare = growthMB([&] {
            for (int i = 0; i < kSnapshots; ++i)
                benchmark::DoNotOptimize(ui::LayerRenderer::snapshot(view->view().layer()));
        });
    }
    state.counters["picture_width"] = width;
    state.counters["picture_height"] = height;
    state.counters["rss_growth_MB"] = measured;
    state.counters["bare_rss_growth_MB"] = bare;
    holder->destroy();
    script.shutdown();
}
BENCHMARK(BM_DroppedSnapshots)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
