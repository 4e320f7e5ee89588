/*
 * Tests, through scripts on a real bridge, that a table keeps each reused cell tied to the row it
 * now shows, and that touches on a row's child views name the right row and child. Each test runs
 * a script that builds a table and fills a `got` array from its listeners. It opens the table with
 * `open()` and reaches the platform table with `platformOf`. It then drives touches through
 * `router()` or `tap` and compares the array with `got(*bridge, ...)`. `settle` must run before
 * any hit position is computed, so that the layout queue has placed the rows' children.
 */
#include "Classes/widgets/ZyUITableViewCell.h"
#include "TableScriptFixture.h"

namespace zy::test {
namespace {

class RowScripts : public TableScripts {
protected:
    // The cast assumes the proxy's view is a `ZyUITableView`.
    ui::TableView& platformOf(ZyUITableViewProxy& table) {
        return static_cast<ZyUITableView&>(table.view()).tableView();
    }
    // Lets the layout queue place the rows' children.
    void settle() {
        // Four steps of 0.05 advance the clock by 0.2 seconds in all.
        for (int i = 0; i < 4; ++i)
            advance(0.05);
    }
};

TEST_F(RowScripts, AReusedCellServesItsNewRowOnly) {
    // Forty rows, so scrolling to row 20 pushes row 0 off screen and its cell is recycled. Only
    // row 0 has a right image, so a reused cell that still shows an accessory would reveal a stale
    // binding.
    Ref<QuorlBridge> bridge = run(R"(
        var got = [];
        var table = Zy.UI.createTableView();
        var rows = [];
        for (var i = 0; i < 40; i++)
            rows.push({title: 'Row ' + i, rightImage: i == 0 ? 'pic.png' : null});
        table.setData(rows);
        table.addEventListener('touchstart', function(e) { got.push('touchstart:' + e.index + ':' + e.row.title); });
        Zy.UI.currentWindow.add(table);
    )");
    // The picture is written before `open()`, so row 0's `rightImage` can be loaded when its cell
    // is first built.
    write("pic.png", Image::create(24, 24)->encodePng());
    ZyUITableViewProxy& table = open();
    ui::TableView& platform = platformOf(table);
    auto* first = dynamic_cast<ZyUITableViewCell*>(platform.cellForRow({0, 0}).get());
    ASSERT_TRUE(first);
    // Refs keep the cell and its first row proxy alive across the scroll, so that after reuse the
    // old binding can be compared with the new.
    Ref<ZyUITableViewCell> cell(*first);
    Ref<ZyUITableViewRowProxy> a(cell->proxy());
    EXPECT_TRUE(cell->accessoryView()) << "row 0 shows its right image";
    // An unanimated scroll, so `drain()` alone lets it settle.
    static_cast<ZyUITableView&>(table.view()).scrollToIndex(20, 1, false);
    drain();
    ASSERT_NE(&cell->proxy(), a.ptr()) << "the cell went to another row";
    Ref<ZyUITableViewRowProxy> b(cell->proxy());
    // Reuse moves the callback link: the old row names no cell any more, and the new row names
    // this one.
    EXPECT_FALSE(a->callbackCell());
    EXPECT_EQ(b->callbackCell().get(), cell.ptr());
    EXPECT_FALSE(cell->accessoryView()) << "the new row has no right image";

    // Touching the cell names the row it shows now.
    Point p = centerOf(*cell);
    ASSERT_TRUE(router().touchDown(0, p));
    // The expected event is built from the new row's own title and index, not from a literal,
    // because which row the cell lands on depends on how many rows fit on screen.
    std::string title = b->valueForUndefinedKey("title").string();
    int index = static_cast<ZyUITableView&>(table.view()).indexForRow(*b);
    got(*bridge, "touchstart:" + std::to_string(index) + ":" + title);
    router().touchUp(0, p);
    // The old row's background no longer reaches the cell.
    a->setSelectedBackgroundColor(Value("#f00"));
    a->setBackgroundImage(Value("pic.png"));
    drain();
    EXPECT_FALSE(cell->backgroundView());
}

// Six rows of height 110, each holding three 100-point views at left 5, 110 and 215, top 5. The
// third view of each row takes no touches. `nameOf` falls back to the title, then to 'row', for
// proxies without a name.
constexpr const char* kThumbnailRows = R"(
    var got = [];
    var table = Zy.UI.createTableView({rowHeight: 110});
    var rows = [];
    for (var i = 0; i < 6; i++) {
        var row = Zy.UI.createTableViewRow();
        for (var k = 0; k < 3; k++) {
            var thumb = Zy.UI.createView({left: 5 + 105 * k, top: 5, width: 100, height: 100, backgroundColor: '#888'});
            thumb.name = 'thumb' + i + '.' + k;
            if (k == 2) thumb.touchEnabled = false;
            row.add(thumb);
        }
        rows.push(row);
    }
    table.setData(rows);
    function nameOf(p) { return p.name ? p.name : (p.title || 'row'); }
    table.addEventListener('click', function(e) {
        got.push('table:' + nameOf(e.source) + ':' + e.index + ':' + nameOf(e.row) + ':' + e.detail + ':' + e.searchMode +
                 ':' + Math.round(e.x) + ',' + Math.round(e.y));
    });
    Zy.UI.currentWindow.add(table);
)";

TEST_F(RowScripts, ATapNamesTheChildItHitEvenWithoutInteraction) {
    Ref<QuorlBridge> bridge = run(std::string(kThumbnailRows) + R"(
        rows[1].children[0].addEventListener('click', function(e) {
            got.push('thumb:' + nameOf(e.source) + ':' + e.index + ':' + nameOf(e.row));
        });
    )");
    ZyUITableViewProxy& table = open();
    settle();
    ui::TableView& platform = platformOf(table);
    // Converting to a `nullptr` view gives window coordinates, so each tap's y is the row's top
    // plus an offset inside it.
    Rect row1 = platform.convertRectToView(platform.rectForRow({0, 1}), nullptr);
    // The first thumbnail of row 1: its own listener and the table's, once each; x and y in
    // the row's container.
    tap({30, row1.y() + 30});
    // x 30 falls inside the first thumbnail (5 to 105). Its own listener fires before the table's,
    // and x,y are reported relative to the row's container, not the window.
    got(*bridge, "thumb:thumb1.0:1:row,table:thumb1.0:1:row:false:false:30,30");
    eval(*bridge, "got = []");
    // The third takes no touches, and is named all the same.
    tap({240, row1.y() + 50});
    // x 240 falls inside the third thumbnail (215 to 315). Although it has `touchEnabled` false,
    // it is still reported as the source.
    got(*bridge, "table:thumb1.2:1:row:false:false:240,50");
    eval(*bridge, "got = []");
    // Beside the thumbnails: the row itself, at the container's point.
    Rect row3 = platform.convertRectToView(platform.rectForRow({0, 3}), nullptr);
    // x 316 lies just past the third thumbnail, which ends at 315, and y 108 lies below the
    // thumbnails, which end at 105. So no child is hit, and the source is the row at index 3.
    tap({316, row3.y() + 108});
    got(*bridge, "table:row:3:row:false:false:316,108");
}

TEST_F(RowScripts, AChildsTouchHighlightsItsCell) {
    Ref<QuorlBridge> bridge = run(std::string(kThumbnailRows) + R"(
        table.addEventListener('touchstart', function(e) { got.push('touchstart:' + nameOf(e.source) + ':' + e.index); });
    )");
    ZyUITableViewProxy& table = open();
    settle();
    ui::TableView& platform = platformOf(table);
    Rect row2 = platform.convertRectToView(platform.rectForRow({0, 2}), nullptr);
    // x 130 falls inside the second thumbnail of row 2, which spans 110 to 210.
    ASSERT_TRUE(router().touchDown(0, {130, row2.y() + 40}));
    // The highlight is checked after draining and before the lift, while the touch is still down.
    drain();
    EXPECT_TRUE(platform.cellForRow({0, 2})->isHighlighted());
    router().touchUp(0, {130, row2.y() + 40});
    // The child's own touchstart (through the row's event object), the cell's, then the tap.
    got(*bridge, "touchstart:thumb2.1:2,touchstart:row:2,table:thumb2.1:2:row:false:false:130,40");
}

} // namespace
} // namespace zy::test
