/*
 * Drives a 1000-row table through the touch driver on a headless front end. A slow drag scrolls
 * the table, a fast one flings it, a dump shows views only for visible rows, and a tap above the
 * table scrolls it back to the top. run() feeds one command and advances the manual clock in 16 ms
 * steps while the session is busy, then returns the last reply.
 */
#include "UiTestSupport.h"

#include "platform/display/HeadlessFrontEnd.h"
#include "platform/display/TouchDriver.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"

#include <nlohmann/json.hpp>

namespace zy::display {
namespace {

using namespace zy::ui;

struct Rows : TableViewDataSource {
    // A thousand rows that reuse cells by the "row" identifier, so only rows in view need cells.
    int numberOfRows(TableView&, int) override { return 1000; }
    Ref<TableViewCell> cellForRow(TableView& table, const IndexPath& p) override {
        RefPtr<TableViewCell> cell = table.dequeueReusableCell("row");
        if (!cell) cell = TableViewCell::create(TableViewCellStyle::Default, "row");
        cell->textLabel().setText("Row " + std::to_string(p.row));
        return cell.releaseNonNull();
    }
};

// Counts TableViewCell nodes in a dump; the top level is an array of windows, and each node lists
// its subviews.
int countCells(const nlohmann::json& node) {
    if (node.is_array()) {
        int n = 0;
        for (const auto& window : node)
            n += countCells(window);
        return n;
    }
    int n = node.value("class", "") == "TableViewCell" ? 1 : 0;
    for (const auto& child : node["subviews"])
        n += countCells(child);
    return n;
}

class TouchDriverScrollTest : public test::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        window = Window::create(Rect(0, 0, 320, 480));
        window->makeKeyAndVisible();
        table = TableView::create(Rect(0, 20, 320, 460));
        table->setDataSource(&rows);
        window->addSubview(Ref<View>(*table));
        table->reloadData();
        session =
            DriverSession::create(frontEnd, [this](const std::string& line) { replies.push_back(line); });
    }
    void TearDown() override {
        session->close();
        // The table keeps a pointer to the fixture's rows, so the pointer is cleared before
        // teardown.
        table->setDataSource(nullptr);
        UiTest::TearDown();
    }
    // Runs one command, letting the clock move while it is busy.
    std::string run(const std::string& command) {
        replies.clear();
        session->feed(command + "\n");
        drain();
        for (int i = 0; i < 2000 && !session->isIdle(); ++i)
            advance(0.016);
        // An empty string when the command gave no reply.
        return replies.empty() ? std::string() : replies.back();
    }

    HeadlessFrontEnd frontEnd;
    Rows rows;
    RefPtr<Window> window;
    RefPtr<TableView> table;
    RefPtr<DriverSession> session;
    std::vector<std::string> replies;
};

TEST_F(TouchDriverScrollTest, DragScrollsAQuickOneFlingsAndTheStatusBarTakesItBack) {
    EXPECT_EQ(run("drag 160 400 160 300 10"), "ok");
    // The drag moves 100 pt; the table scrolls 80 of them.
    EXPECT_EQ(table->contentOffset().y, 80) << "10 pt steps: taken 20 pt in";
    // Lets a slow drag's deceleration finish, if it started one, before the offset is measured.
    for (int i = 0; i < 400 && table->isDecelerating(); ++i)
        advance(0.016);
    double slow = table->contentOffset().y;

    // 300 pt in 5 steps is 60 pt for each 16 ms step.
    EXPECT_EQ(run("drag 160 400 160 100 5"), "ok");
    EXPECT_TRUE(table->isDecelerating()) << "60 pt every 16 ms flings";
    for (int i = 0; i < 400 && table->isDecelerating(); ++i)
        advance(0.016);
    // The fling carries the table more than 1500 pt past where the slow drag left it.
    EXPECT_GT(table->contentOffset().y - slow, 1500);

    std::string dump = run("dump");
    ASSERT_EQ(dump.rfind("ok ", 0), 0u);
    // substr(3) drops the "ok " before the JSON.
    int cells = countCells(nlohmann::json::parse(dump.substr(3)));
    EXPECT_EQ(cells, static_cast<int>(table->indexPathsForVisibleRows().size()));
    EXPECT_LE(cells, 12) << "only rows in view have views";

    // y 10 is above the table, which starts at 20, on the status bar; the 0.4 s after it lets the
    // scroll to the top finish.
    EXPECT_EQ(run("tap 160 10"), "ok");
    advance(0.4);
    EXPECT_EQ(table->contentOffset().y, 0);
    EXPECT_EQ(table->indexPathsForVisibleRows().front(), (IndexPath{0, 0}));
}

} // namespace
} // namespace zy::display
