// Tables: setData of 1,000 and 10,000 rows from a script until the table can draw, with the
// script thread's part (the grouping) and the main thread's part (install, load, first rows)
// apart; a scroll frame (a 7 pt step and a drawing of the window) at 1,000 and 10,000 rows,
// which should not grow with the rows; and the memory a row costs.

#include "Classes/runtime/QuorlBridge.h"
#include "Classes/runtime/ZyHost.h"
#include "Classes/view/ZyUIViewProxy.h"
#include "Classes/widgets/ZyUITableView.h"
#include "Classes/widgets/ZyUITableViewProxy.h"
#include "Classes/widgets/ZyUITableViewRowProxy.h"
#include "Classes/widgets/ZyUITableViewSectionProxy.h"
#include "platform/base/Latch.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

#include "WindowOpen.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <malloc.h>

namespace zy {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// As a window proxy opens its window.
Ref<ui::Window> open(ZyViewProxy& root) {
    Ref<ui::Window> window = ui::Window::create(Rect(0, 0, 320, 480));
    window->makeKeyAndVisible();
    zybench::openRootInWindow(root, *window);
    return window;
}

Value rows(int count) {
    Ref<Array> list = Array::create();
    for (int i = 0; i < count; ++i) {
        Ref<Dictionary> row = Dictionary::create({{"title", Value("Row " + std::to_string(i))}});
        if (i % 100 == 0) row->set("header", Value("Section " + std::to_string(i / 100)));
        list->append(Value(row));
    }
    return Value(list);
}

ZyUITableView& native(ZyViewProxy& proxy) {
    return static_cast<ZyUITableView&>(proxy.view());
}

void BM_SetDataFromScript(benchmark::State& state) {
    char pattern[] = "/tmp/zyrax-bench-table-XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    fs::path dir = pattern;
    Bundle::main().setResourcePath(dir);
    std::ofstream(dir / "table.js") << R"(
        var table = Zy.UI.createTableView();
        Zy.UI.currentWindow.add(table);
        function fill(n, round) {
            var rows = [];
            for (var i = 0; i < n; i++) {
                var row = {title: 'Row ' + i + ' ' + round};
                if (i % 100 == 0) row.header = 'Section ' + i / 100;
                rows.push(row);
            }
            table.setData(rows);
        }
    )";
    ui::Application::shared().reset();
    Ref<ZyUIViewProxy> holder = ZyProxy::make<ZyUIViewProxy>(nullptr);
    RefPtr<QuorlBridge> bridge = QuorlBridge::create(ZyHost::create()).ptr();
    auto booted = Latch::create();
    bridge->boot([booted](Bridge&) { booted->open(); }, (dir / "table.js").string(),
                 Dictionary::create({{"UI", Value(Dictionary::create({{"currentWindow", Value(holder)}}))}}));
    if (!booted->waitFor(std::chrono::seconds(30))) std::abort();
    RunLoop::main().runUntil([] { return false; }, std::chrono::milliseconds(50));
    auto* table = holder->children().array().get(0).objectAs<ZyViewProxy>();
    if (!table) std::abort();
    Ref<ui::Window> window = open(*table);
    const int count = static_cast<int>(state.range(0));
    const auto sections = static_cast<size_t>((count + 99) / 100);
    double scriptSeconds = 0, mainSeconds = 0;
    int round = 0;
    for (auto _ : state) {
        std::atomic<bool> written{false};
        auto start = Clock::now();
        std::atomic<int64_t> writtenAt{0};
        std::string call = "fill(" + std::to_string(count) + ", " + std::to_string(++round) + ")";
        bridge->quorlContext()->invokeOnThread([&, call](QuorlContext& context) {
            context.evalJSAndWait(call);
            writtenAt.store(Clock::now().time_since_epoch().count());
            written.store(true);
        });
        // The main part: from the end of the script's call until the first rows are in view.
        ZyUITableView& view = native(*table);
        std::string last = "Row " + std::to_string(count - 1) + " " + std::to_string(round);
        RunLoop::main().runUntil(
            [&] {
                if (!written.load() || view.sections().size() != sections) return false;
                auto cells = view.tableView().visibleCells();
                auto row = view.rowForIndex(count - 1);
                return !cells.empty() && row && row->valueForUndefinedKey("title").stringOr() == last;
            },
            std::chrono::seconds(60));
        auto end = Clock::now();
        Clock::time_point scriptEnd{Clock::duration(writtenAt.load())};
        scriptSeconds += std::chrono::duration<double>(scriptEnd - start).count();
        mainSeconds += std::chrono::duration<double>(end - scriptEnd).count();
    }
    auto runs = static_cast<double>(state.iterations());
    state.counters["script_ms"] = scriptSeconds * 1e3 / runs;
    state.counters["main_ms"] = mainSeconds * 1e3 / runs;
    table->windowDidClose();
    // The shutdown is told at the stop's start; the context's proxies go after it, on the
    // script thread, which must end before this returns.
    RefPtr<QuorlContext> context = bridge->quorlContext();
    auto stopped = Latch::create();
    bridge->shutdown(stopped);
    stopped->waitFor(std::chrono::seconds(10));
    if (context) {
        Ref<Latch> ended = context->endedLatch();
        RunLoop::main().runUntil([&] { return ended->isOpen(); }, std::chrono::seconds(60));
    }
    holder->destroy();
    ui::Application::shared().reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
}
BENCHMARK(BM_SetDataFromScript)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

// One frame of a brisk scroll: a 7 pt step through the list and back, with the cells that
// come into view configured from their rows. The drawing is the stand-in's (bench_ui_render)
// and, on a loaded machine, swamps the table's part.
void BM_ScrollFrame(benchmark::State& state) {
    ui::Application::shared().reset();
    Ref<ZyUITableViewProxy> table = ZyProxy::make<ZyUITableViewProxy>(nullptr);
    Ref<ui::Window> window = open(*table);
    table->setData(rows(static_cast<int>(state.range(0))), Value());
    ui::TableView& platform = native(*table).tableView();
    double y = 0, step = 7, end = platform.maximumContentOffset().y;
    for (auto _ : state) {
        y += step;
        if (y > end || y < 0) {
            step = -step;
            y += 2 * step;
        }
        platform.setContentOffset({0, y});
    }
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    table->windowDidClose();
    table->destroy();
    ui::Application::shared().reset();
}
BENCHMARK(BM_ScrollFrame)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The heap in use: resident pages would hide what freed memory of earlier runs takes back.
size_t heapBytes() {
    return mallinfo2().uordblks;
}

// What 10,000 installed rows (with their sections) add to the heap, per row.
void BM_MemoryPerRow(benchmark::State& state) {
    ui::Application::shared().reset();
    constexpr int kRows = 10000;
    double perRow = 0;
    for (auto _ : state) {
        Ref<ZyUITableViewProxy> table = ZyProxy::make<ZyUITableViewProxy>(nullptr);
        Ref<ui::Window> window = open(*table);
        Value data = rows(kRows);
        size_t before = heapBytes();
        table->setData(data, Value());
        size_t after = heapBytes();
        perRow = static_cast<double>(after > before ? after - before : 0) / kRows;
        table->setData(Value(), Value());
        table->windowDidClose();
        table->destroy();
    }
    state.counters["bytes_per_row"] = perRow;
    ui::Application::shared().reset();
}
BENCHMARK(BM_MemoryPerRow)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
} // namespace zy
