// The platform table alone: loading N rows (heights asked, running sums) and one scroll step
// of a screen of rows, at 1,000 and 10,000 rows; a step should not grow with the row count.
#include "platform/ui/Application.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"

#include <benchmark/benchmark.h>

namespace {

using namespace zy;
using namespace zy::ui;

struct Rows : TableViewDataSource, TableViewDelegate {
    int count = 0;
    int numberOfRows(TableView&, int) override { return count; }
    Ref<TableViewCell> cellForRow(TableView& table, const IndexPath& p) override {
        RefPtr<TableViewCell> cell = table.dequeueReusableCell("row");
        if (!cell) cell = TableViewCell::create(TableViewCellStyle::Default, "row");
        cell->textLabel().setText("Row " + std::to_string(p.row));
        return cell.releaseNonNull();
    }
    double heightForRow(TableView&, const IndexPath& p) override { return p.row % 3 ? 44 : 60; }
};

struct Fixture {
    explicit Fixture(int count) {
        Application::shared().reset();
        rows.count = count;
        window = Window::create(Rect(0, 0, 320, 480));
        window->makeKeyAndVisible();
        table = TableView::create(Rect(0, 20, 320, 460));
        table->setDataSource(&rows);
        table->setDelegate(&rows);
        window->addSubview(Ref<View>(*table));
    }
    ~Fixture() {
        table->setDataSource(nullptr);
        table->setDelegate(nullptr);
        Application::shared().reset();
    }
    Rows rows;
    RefPtr<Window> window;
    RefPtr<TableView> table;
};

void BM_TableReload(benchmark::State& state) {
    Fixture f(static_cast<int>(state.range(0)));
    for (auto _ : state)
        f.table->reloadData();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TableReload)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// One step of 7 pt (a frame of a brisk scroll), through the whole list and back.
void BM_TableScrollStep(benchmark::State& state) {
    Fixture f(static_cast<int>(state.range(0)));
    f.table->reloadData();
    double y = 0, step = 7, end = f.table->maximumContentOffset().y;
    for (auto _ : state) {
        y += step;
        if (y > end || y < 0) {
            step = -step;
            y += 2 * step;
        }
        f.table->setContentOffset({0, y});
    }
    state.counters["views"] = static_cast<double>(f.table->itemViewCount());
}
BENCHMARK(BM_TableScrollStep)->Arg(1000)->Arg(10000);

} // namespace
