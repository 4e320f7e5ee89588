/*
 * Script-level tests of a table's events and methods on a real bridge: click, scroll and
 * scrollEnd, swipe delete and move, and reads and argument errors, as well as sections built by
 * `setData` and `appendRow`. Most tests build on `kSectionedTable`. They open the table, touch it
 * through `router()` or `tap`, and compare the script's `got` array. Reads use `evalPumping`,
 * which keeps the main thread running while the script waits for the answer.
 */
#include "TableScriptFixture.h"

#include <future>

namespace zy::test {
namespace {

// Headers at rows 0, 10 and 20 split the 30 rows into three sections of ten: H0, H10 and H20.
// Names repeat n0 to n9 in each section.
constexpr const char* kSectionedTable = R"(
    var got = [];
    var table = Zy.UI.createTableView({editable: true});
    var rows = [];
    for (var i = 0; i < 30; i++)
        rows.push({title: 'Row ' + i, name: 'n' + (i % 10), header: i % 10 == 0 ? 'H' + i : null});
    table.setData(rows);
    Zy.UI.currentWindow.add(table);
)";

TEST_F(TableScripts, ATapFiresClickOnTheRowWithItsIndexRowAndSection) {
    Ref<QuorlBridge> bridge = run(std::string(kSectionedTable) + R"(
        table.addEventListener('click', function(e) {
            got.push([e.type, e.index, e.row.title, e.rowData.title, e.section.headerTitle, e.source.title,
                      e.detail, e.searchMode, typeof e.x].join(':'));
        });
    )");
    ZyUITableViewProxy& table = open();
    ui::TableView& platform = static_cast<ZyUITableView&>(table.view()).tableView();
    // Row 3 of section 0; its window rect gives the tap's y.
    Rect row = platform.convertRectToView(platform.rectForRow({0, 3}), nullptr);
    tap({100, row.midY()});
    got(*bridge, "click:3:Row 3:Row 3:H0:Row 3:false:false:number");
    // A row in the second section counts the rows before it.
    eval(*bridge, "got = []; table.scrollToIndex(12, {animated: false, position: 1})");
    drain();
    row = platform.convertRectToView(platform.rectForRow({1, 2}), nullptr);
    tap({100, row.midY()});
    got(*bridge, "click:12:Row 12:Row 12:H10:Row 12:false:false:number");
}

TEST_F(TableScripts, ScrollFiresOnlyWhileDraggingAndScrollEndAtTheLift) {
    Ref<QuorlBridge> bridge = run(std::string(kSectionedTable) + R"(
        var scrolls = 0;
        table.addEventListener('scroll', function(e) { scrolls++; });
        table.addEventListener('scrollEnd', function(e) {
            got.push('scrollEnd:' + scrolls + ':' + e.size.height + ':' + (e.contentOffset.y > 0) + ':' + (e.contentSize.height > 480));
        });
    )");
    ZyUITableViewProxy& table = open();
    ui::TableView& platform = static_cast<ZyUITableView&>(table.view()).tableView();
    // A quick flick: the table glides on after the lift, and no scroll is reported for it.
    drag({160, 400}, {160, 200}, 5);
    EXPECT_TRUE(platform.isDecelerating());
    // The test waits until scrollEnd has pushed its one entry.
    ASSERT_TRUE(eventually([&] {
        drain();
        return eval(*bridge, "got.length") == "1";
    }));
    std::string atLift = eval(*bridge, "got[0]");
    // "scrollEnd:" is 10 characters long, so the search finds the colon after the scroll count.
    // The rest must read as a height of 480, an offset above 0 and a content height over 480.
    EXPECT_EQ(atLift.substr(atLift.find(':', 10)), ":480:true:true") << atLift;
    std::string scrolled = eval(*bridge, "scrolls");
    EXPECT_GE(std::stoi(scrolled), 3) << "the moves of the finger";
    // Deceleration is allowed up to 400 frames of 16 ms to finish.
    for (int i = 0; i < 400 && platform.isDecelerating(); ++i)
        advance(0.016);
    EXPECT_GT(platform.contentOffset().y, 200) << "it glided";
    // The scroll count read at the lift must not change while the table glides.
    EXPECT_EQ(evalPumping(*bridge, "scrolls"), scrolled) << "none while it glides";
    EXPECT_EQ(eval(*bridge, "got.length"), "1");
}

TEST_F(TableScripts, SwipeDeleteAndMoveNameTheirRows) {
    Ref<QuorlBridge> bridge = run(std::string(kSectionedTable) + R"(
        table.addEventListener('delete', function(e) { got.push('delete:' + e.index + ':' + e.row.title); });
        table.addEventListener('move', function(e) {
            got.push('move:' + e.index + ':' + e.fromIndex + ':' + e.fromRow + ':' + e.fromSection + ':' + e.row.title);
        });
    )");
    ZyUITableViewProxy& table = open();
    ui::TableView& platform = static_cast<ZyUITableView&>(table.view()).tableView();
    Rect row = platform.convertRectToView(platform.rectForRow({0, 1}), nullptr);
    // Dragging left from x 250 to x 150, 25 points per move along row 1, must bring up the delete
    // confirmation.
    ASSERT_TRUE(router().touchDown(0, {250, row.midY()}));
    for (int i = 1; i <= 4; ++i) {
        advance(0.016);
        router().touchMove(0, {250 - 25.0 * i, row.midY()});
    }
    router().touchUp(0, {150, row.midY()});
    ASSERT_TRUE(platform.deleteConfirmationRow());
    Rect button = platform.cellForRow({0, 1})->deleteButtonRect();
    // The delete button's rect is moved into window coordinates, so that the tap lands on its
    // centre.
    Rect inWindow = platform.cellForRow({0, 1})->convertRectToView(button, nullptr);
    tap({inWindow.midX(), inWindow.midY()});
    got(*bridge, "delete:1:Row 1");
    eval(*bridge, "got = []");
    // The row is moved directly on the platform table, from section 0 row 0 to section 1 row 1.
    ASSERT_TRUE(platform.moveRow({0, 0}, {1, 1}));
    // Section 0 kept eight rows after the delete; Row 0 now follows Row 10.
    got(*bridge, "move:9:0:0:0:Row 0");
    // Row 11 is now row 2 of section 1, which gives an index of 8 plus 2, or 10.
    EXPECT_EQ(evalPumping(*bridge, "table.getIndexByName('n1')"), "10") << "Row 1 is gone; Row 11 answers";
}

TEST_F(TableScripts, ReadsWaitForTheMainThreadAndWrongArgumentsRaise) {
    Ref<QuorlBridge> bridge = run(std::string(kSectionedTable) + R"(
        function attempt(f) { try { f(); return 'no error'; } catch (e) { return String(e.message || e); } }
    )");
    open();
    // Every section has an n3; the first one, at index 3, wins.
    EXPECT_EQ(evalPumping(*bridge, "table.getIndexByName('n3')"), "3") << "the first of the rows so named";
    EXPECT_EQ(evalPumping(*bridge, "table.getIndexByName('nobody')"), "-1");
    EXPECT_EQ(
        evalPumping(*bridge,
                    "table.data.length + ':' + table.data[1].rowCount + ':' + table.data[2].headerTitle"),
        "3:10:H20");
    // A wrong argument type raises inside the script, and `attempt` turns the error into its
    // message.
    EXPECT_NE(evalPumping(*bridge, "attempt(function() { table.setData(5); })")
                  .find("Invalid type passed to function. expected: Array or nil, was:"),
              std::string::npos);
    EXPECT_NE(evalPumping(*bridge, "attempt(function() { table.getIndexByName(5); })")
                  .find("Invalid type passed to function. expected: String, was:"),
              std::string::npos);
    // Row methods run on the main thread, where a wrong index is only logged.
    LogCapture capture;
    // Indices out of range raise nothing in the script; the warnings appear only in the log after
    // draining.
    EXPECT_EQ(
        evalPumping(*bridge,
                    "attempt(function() { table.insertRowAfter(99, {title: 'x'}); table.deleteRow(-1); })"),
        "no error");
    drain();
    EXPECT_TRUE(capture.contains("no row found for index")) << capture.text();
    EXPECT_TRUE(capture.contains("[WARN] no row found for index: -1")) << capture.text();
    // n9 still sits at index 9, so neither bad call inserted or deleted a row.
    EXPECT_EQ(evalPumping(*bridge, "table.getIndexByName('n9')"), "9");
}

TEST_F(TableScripts, SetDataThenAppendRowKeepTheirOrderAndSectionsWork) {
    // The plain row forms section 0, and the section object forms section 1. Appending "b" with no
    // header adds it to section 1, while the row with header "C" starts section 2.
    Ref<QuorlBridge> bridge = run(R"(
        var table = Zy.UI.createTableView();
        var section = Zy.UI.createTableViewSection({headerTitle: 'S'});
        section.add(Zy.UI.createTableViewRow({title: 'inside'}));
        table.setData([{title: 'a'}, section]);
        table.appendRow({title: 'b'});
        table.appendRow(Zy.UI.createTableViewRow({title: 'c', header: 'C'}));
        Zy.UI.currentWindow.add(table);
    )");
    ZyUITableViewProxy& table = open();
    auto& view = static_cast<ZyUITableView&>(table.view());
    ASSERT_EQ(view.sections().size(), 3u);
    EXPECT_EQ(view.sections()[0]->rowCount(), 1);
    EXPECT_EQ(view.sections()[1]->rowCount(), 2);
    EXPECT_EQ(view.sections()[1]->rowAtIndex(1)->valueForUndefinedKey("title").stringOr(), "b");
    EXPECT_EQ(view.sections()[2]->headerTitle(), "C");
    EXPECT_EQ(evalPumping(*bridge, "section.rowCount + ':' + section.headerTitle"), "2:S");
    // A script's add on an installed section shows at once.
    eval(*bridge, "section.add(Zy.UI.createTableViewRow({title: 'late'}))");
    drain();
    // The late row shows as a third row in section 1 on the platform table itself.
    EXPECT_EQ(view.tableView().numberOfRows(1), 3);
    EXPECT_EQ(evalPumping(*bridge, "section.rowCount"), "3");
}

} // namespace
} // namespace zy::test
