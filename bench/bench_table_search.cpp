// Searching a script table as a person types "t", "ti", "tit" and then a backspace, over
// 1,000 and 10,000 rows (a tenth of the titles non-ASCII): the matching alone, and each
// keystroke through the search bar with the results table reloaded and the screen drawn.
// Aims: matching at most 2 ms (median), a keystroke well under a 16 ms frame.
#include "Classes/widgets/ZyUISearchBarProxy.h"
#include "Classes/widgets/ZyUITableView.h"
#include "Classes/widgets/ZyUITableViewProxy.h"
#include "platform/display/ScreenRenderer.h"
#include "platform/render/Canvas.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

#include <benchmark/benchmark.h>

namespace {

using namespace zy;

const char* const kWords[] = {"Title", "Tin", "Tide", "Row", "Atlas", "Kettle", "Mist", "Tithe", "Stone"};

Value rows(int count) {
    Ref<Array> list = Array::create();
    for (int i = 0; i < count; ++i) {
        std::string title = i % 10 == 0 ? "Été titré " + std::to_string(i) + " Ōsaka"
                                        : std::string(kWords[i % 9]) + " " + std::to_string(i);
        list->append(Value(Dictionary::create({{"title", Value(title)}})));
    }
    return Value(list);
}

// A searchable table proxy filling a 320 x 480 window, without a script context.
struct Fixture {
    explicit Fixture(int count) {
        ui::Application::shared().reset();
        proxy = ZyProxy::make<ZyUITableViewProxy>(nullptr).ptr();
        bar = ZyProxy::make<ZyUISearchBarProxy>(nullptr).ptr();
        proxy->setValueForKey(Value(bar), "search");
        proxy->setData(rows(count), Value());
        window = ui::Window::create(Rect(0, 0, 320, 480));
        proxy->setParentVisible(true);
        proxy->windowWillOpen();
        proxy->setSandboxBounds(window->bounds());
        proxy->insertIntoView(*window, window->bounds());
        proxy->layoutChildren(false);
        proxy->windowDidOpen();
        window->makeKeyAndVisible();
        view = static_cast<ZyUITableView*>(&proxy->view());
        view->tableView().layoutIfNeeded();
    }
    ~Fixture() {
        bar->searchBar().field().resignFirstResponder();
        proxy->destroy();
        bar->destroy();
        ui::Application::shared().reset();
    }
    RefPtr<ZyUITableViewProxy> proxy;
    RefPtr<ZyUISearchBarProxy> bar;
    RefPtr<ui::Window> window;
    ZyUITableView* view = nullptr;
};

const char* const kTyped[] = {"t", "ti", "tit", "ti"};

void BM_SearchFilter(benchmark::State& state) {
    Fixture f(static_cast<int>(state.range(0)));
    size_t step = 0;
    for (auto _ : state) {
        f.view->updateSearchResultIndexesForString(kTyped[step++ % 4]);
        benchmark::DoNotOptimize(f.view->searchResults().count());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SearchFilter)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// One key: the bar's change, the matching, the results table reloaded; with the second
// argument 1, the screen drawn as well.
void BM_SearchKeystroke(benchmark::State& state) {
    Fixture f(static_cast<int>(state.range(0)));
    bool draw = state.range(1) == 1;
    ui::Application& app = ui::Application::shared();
    f.bar->searchBar().field().becomeFirstResponder();
    RefPtr<Canvas> canvas = Canvas::create({320, 480}, 1);
    size_t step = 0;
    for (auto _ : state) {
        switch (step++ % 4) {
        case 0:
            app.insertText("t");
            break;
        case 1:
            app.insertText("i");
            break;
        case 2:
            app.insertText("t");
            break;
        default:
            app.deleteBackward();
            // Back to the start for the next round, outside the measured key.
            state.PauseTiming();
            app.deleteBackward();
            app.deleteBackward();
            state.ResumeTiming();
            break;
        }
        if (draw) display::ScreenRenderer::render(*canvas);
    }
    state.counters["results"] = f.view->searchResults().count();
}
BENCHMARK(BM_SearchKeystroke)
    ->Args({1000, 0})
    ->Args({10000, 0})
    ->Args({1000, 1})
    ->Args({10000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace
