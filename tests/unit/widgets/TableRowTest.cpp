/*
 * Tests row proxies and the cells that show them on a recording table without scripts. The fixture
 * creates a temporary bundle holding a 30 by 20 picture and drops it only after the base teardown.
 * Helpers find a row proxy by index path through `native(table)` and the shown cell through
 * `platform(table)`. `take()` both returns and clears the recorded table calls, so each check sees
 * only the calls made since the last one. The tests cover reuse identifiers, reloads that several
 * changes from another thread fold into one, widths narrowed by decorations and auto heights,
 * backgrounds and gradients, and grouped selection shapes, which are checked by rendering.
 */
#include "Classes/view/ZyGradientLayer.h"
#include "Classes/widgets/ZySelectedCellBackgroundView.h"
#include "Classes/widgets/ZyUITableViewCell.h"
#include "TableTestSupport.h"
#include "TempBundle.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/LayerRenderer.h"

#include <fstream>
#include <thread>

namespace zy::test {
namespace {

// Rows in a stand-in table, without scripts; pictures from a bundle of the test's own.
class TableRows : public TableTest {
protected:
    // The base fixture is set up first, then the bundle the picture is written into.
    void SetUp() override {
        TableTest::SetUp();
        m_bundle.emplace("zyrax-rows");
        // A picture 30 points wide.
        Ref<Image> picture = Image::create(30, 20).releaseNonNull();
        // The 30-point width feeds the later checks: an accessory view 30 wide, and rows narrowed
        // by 30 points for a left image.
        std::ofstream(m_bundle->bundle() / "thirty.png", std::ios::binary) << picture->encodePng();
    }
    // The base teardown runs before the bundle is reset, so the picture files outlive the tables.
    void TearDown() override {
        TableTest::TearDown();
        m_bundle.reset();
    }
    // The absolute path of the picture, passed as the value of row image properties.
    std::string picturePath() const { return (m_bundle->bundle() / "thirty.png").string(); }

    // The index path must name an existing row; the result is dereferenced without a check.
    static ZyUITableViewRowProxy& rowAt(ZyUITableViewProxy& table, int section, int row) {
        return *native(table).rowForIndexPath({section, row});
    }
    // Records a test failure when the platform shows no `ZyUITableViewCell` at that path.
    static ZyUITableViewCell& cellAt(ZyUITableViewProxy& table, int section, int row) {
        auto* cell = dynamic_cast<ZyUITableViewCell*>(platform(table).cellForRow({section, row}).get());
        EXPECT_TRUE(cell) << section << "." << row << " shows no row cell";
        return *cell;
    }
    // Counts the recorded calls that start with `prefix`. For example, "reloadRows" matches
    // "reloadRows 0.2 a5".
    static size_t count(const std::vector<std::string>& calls, const std::string& prefix) {
        return std::count_if(calls.begin(), calls.end(),
                             [&](const std::string& c) { return c.starts_with(prefix); });
    }

    std::optional<TempBundle> m_bundle;
};

TEST_F(TableRows, ARowsReuseIdentifierKeepsItsCellsApartFromOtherLayouts) {
    Ref<RecordingTableProxy> t = table();
    Ref<Array> rows = Array::create();
    // Every third row (0, 3, ..., 57) gets className "thumb"; the other rows take the default
    // class.
    for (int i = 0; i < 60; ++i)
        rows->append(i % 3 == 0 ? rowDict("T" + std::to_string(i), {{"className", Value("thumb")}})
                                : rowDict("P" + std::to_string(i)));
    t->setData(Value(rows), Value());
    ui::TableView& table = platform(t.get());
    std::set<std::string> seen;
    // Scrolling back to 10 after 55 makes cells recycle across positions. Each visible cell's
    // reuse identifier must still equal its row's class.
    for (int top : {0, 20, 40, 55, 10}) {
        native(t.get()).scrollToIndex(top, 1, false);
        drain();
        for (const Ref<ui::TableViewCell>& cell : table.visibleCells()) {
            auto& own = dynamic_cast<ZyUITableViewCell&>(cell.get());
            EXPECT_EQ(own.reuseIdentifier(), own.proxy().tableClass());
            EXPECT_EQ(own.proxy().callbackCell().get(), &own) << "the row knows the cell that shows it";
            seen.insert(own.reuseIdentifier());
        }
    }
    // Rows without a className are filed under "_default_".
    EXPECT_EQ(seen, (std::set<std::string>{"_default_", "thumb"}));
    // Fixed once read: a later className does not move the row to other cells.
    ZyUITableViewRowProxy& first = rowAt(t.get(), 0, 1);
    first.setValueForKey(Value("other"), "className");
    EXPECT_EQ(first.tableClass(), "_default_");
}

TEST_F(TableRows, ChangesBeforeTheMainThreadRunsMakeOneUnanimatedReload) {
    Ref<RecordingTableProxy> t = table();
    t->setData(titledRows(5), Value());
    ZyUITableViewRowProxy& row = rowAt(t.get(), 0, 2);
    // Clears the calls made by `setData`.
    t->take();
    // Three writes on another thread, joined before the main thread drains: they must mark the row
    // pending and fold into a single reload.
    std::thread script([&] {
        row.setValueForKey(Value("changed"), "title");
        row.setValueForKey(Value("#f00"), "color");
        row.setValueForKey(Value(true), "hasCheck");
    });
    script.join();
    // The flag is already set after the thread joins, before the main thread has run.
    EXPECT_TRUE(row.rowUpdatePending());
    drain();
    EXPECT_EQ(t->take(), (std::vector<std::string>{"reloadRows 0.2 a5"}));
    EXPECT_FALSE(row.rowUpdatePending());
    EXPECT_EQ(cellAt(t.get(), 0, 2).textLabel().text(), "changed");
    EXPECT_EQ(cellAt(t.get(), 0, 2).accessoryType(), ui::TableViewCellAccessory::Checkmark);

    // A key the cell does not show, re-applied properties and a row out of any table: none.
    row.setValueForKey(Value("x"), "name");
    row.updateRow(Value(Dictionary::create({{"title", Value("again")}})), Value());
    // A row built with no table never becomes pending when written.
    Ref<ZyUITableViewRowProxy> loose = ZyProxy::make<ZyUITableViewRowProxy>(nullptr);
    loose->setValueForKey(Value("t"), "title");
    EXPECT_FALSE(loose->rowUpdatePending());
    drain();
    EXPECT_EQ(count(t->take(), "reloadRows"), 0u);
    loose->destroy();

    // A row deleted meanwhile: its late reload names nothing.
    row.setValueForKey(Value("late"), "title");
    t->deleteRow(list({Value(2)}));
    drain();
    std::vector<std::string> calls = t->take();
    EXPECT_EQ(count(calls, "reloadRows"), 0u) << calls.size();
    EXPECT_TRUE(invariant(t.get()));
}

TEST_F(TableRows, DecorationsNarrowTheRowAndAnAutoHeightOfNothingTakesTheTables) {
    Ref<RecordingTableProxy> t = table();
    t->setData(list({rowDict("A", {{"hasChild", Value(true)}, {"hasCheck", Value(true)}}),
                     rowDict("B", {{"hasDetail", Value(true)}, {"rightImage", Value(picturePath())}}),
                     rowDict("C", {{"height", Value("auto")}}),
                     rowDict("D", {{"height", Value("auto")}, {"leftImage", Value(picturePath())}})}),
               Value());
    // Row A has both a child marker and a check, and it shows the disclosure indicator. Its width
    // is 320 minus 20, which gives 300.
    EXPECT_EQ(rowAt(t.get(), 0, 0).sizeWidthForDecorations(320, true), 300);
    EXPECT_EQ(cellAt(t.get(), 0, 0).accessoryType(), ui::TableViewCellAccessory::DisclosureIndicator);
    // Row B has a detail accessory and a 30-wide right image: 320 minus 63 gives 257.
    EXPECT_EQ(rowAt(t.get(), 0, 1).sizeWidthForDecorations(320, true), 257);
    // Row D has a 30-wide left image: 320 minus 30 gives 290.
    EXPECT_EQ(rowAt(t.get(), 0, 3).sizeWidthForDecorations(320, true), 290);
    ASSERT_TRUE(cellAt(t.get(), 0, 1).accessoryView());
    EXPECT_EQ(cellAt(t.get(), 0, 1).accessoryView()->bounds().width(), 30);
    // Row C has an auto height but no content, so it takes the table's 44.
    EXPECT_EQ(platform(t.get()).rectForRow({0, 2}).height(), 44) << "the table's own row height";
    // With a table row height of 60, the same auto row takes 60.
    Ref<RecordingTableProxy> tall = table({{"rowHeight", Value(60)}});
    tall->setData(list({rowDict("C", {{"height", Value("auto")}})}), Value());
    EXPECT_EQ(platform(tall.get()).rectForRow({0, 0}).height(), 60);
}

TEST_F(TableRows, PropertiesReachTheCellThatShowsTheRow) {
    Ref<RecordingTableProxy> t = table();
    t->setData(list({rowDict("A", {{"header", Value("Old")}}), rowDict("B")}), Value());
    ZyUITableViewRowProxy& row = rowAt(t.get(), 0, 0);
    t->take();
    // Re-applied properties rename the section, which reloads; the row itself does not.
    row.updateRow(Value(Dictionary::create({{"title", Value("A2")}, {"header", Value("New")}})), Value());
    drain();
    EXPECT_EQ(native(t.get()).sections()[0]->headerTitle(), "New");
    std::vector<std::string> calls = t->take();
    EXPECT_EQ(count(calls, "reloadSections 0"), 1u);
    EXPECT_EQ(count(calls, "reloadRows"), 0u);
    // A gradient is painted behind the content of the cell, below its content view.
    ZyUITableViewCell& cell = cellAt(t.get(), 0, 0);
    EXPECT_EQ(row.callbackCell().get(), &cell);
    Ref<Dictionary> gradient = Dictionary::create(
        {{"type", Value("linear")}, {"colors", Value(Array::create({Value("#f00"), Value("#00f")}))}});
    // The gradient layer is added to the cell's own layer. Clearing the gradient detaches that
    // layer from its superlayer, but the cell keeps the layer object.
    row.setBackgroundGradient(Value(gradient));
    drain();
    ASSERT_TRUE(cell.gradientLayer());
    EXPECT_EQ(cell.gradientLayer()->superlayer().get(), &cell.layer());
    row.setBackgroundGradient(Value());
    drain();
    EXPECT_FALSE(cell.gradientLayer()->superlayer());
    // A background image: an image view behind the cell; without one, none.
    row.setBackgroundImage(Value(picturePath()));
    drain();
    auto* background = dynamic_cast<ui::ImageView*>(cell.backgroundView());
    ASSERT_TRUE(background && background->image());
    row.setBackgroundImage(Value());
    drain();
    EXPECT_FALSE(cell.backgroundView());
}

// The pixel of a view drawn alone, as a colour.
Rgba probe(ui::View& view, int x, int y) {
    // A failed snapshot reads as the colour of pixel value 0.
    RefPtr<Image> image = ui::LayerRenderer::snapshot(view.layer());
    return Rgba::of(image ? image->pixelAt(x, y) : 0);
}

TEST_F(TableRows, GroupedSelectionsAreShapedByTheRowsPlaceInItsSection) {
    // Style 1 makes the table grouped.
    Ref<RecordingTableProxy> t = table({{"style", Value(1)}});
    // The headers split the rows into two sections: "Alone" on its own, then "Top", "Middle" and
    // "Bottom". "Alone" has selectionStyle 2, and its expected fill is grey; the others expect
    // blue.
    t->setData(list({rowDict("Alone", {{"header", Value("One")}, {"selectionStyle", Value(2)}}),
                     rowDict("Top", {{"header", Value("Three")}}), rowDict("Middle"), rowDict("Bottom")}),
               Value());
    struct Case {
        int section, row;
        int32_t position;
        Rgba fill;
    } cases[] = {
        {0, 0, ZySelectedCellBackgroundView::Single, {187, 187, 187, 255}},
        {1, 0, ZySelectedCellBackgroundView::Top, {2, 114, 237, 255}},
        {1, 1, ZySelectedCellBackgroundView::Middle, {2, 114, 237, 255}},
        {1, 2, ZySelectedCellBackgroundView::Bottom, {2, 114, 237, 255}},
    };
    Rgba clear{0, 0, 0, 0};
    for (const Case& c : cases) {
        auto* view = dynamic_cast<ZySelectedCellBackgroundView*>(
            cellAt(t.get(), c.section, c.row).selectedBackgroundView());
        ASSERT_TRUE(view) << c.row;
        EXPECT_EQ(view->position(), c.position);
        EXPECT_TRUE(view->grouped());
        // A 100 by 44 frame puts the corners at (0,0), (99,0), (0,43) and (99,43), and the centre
        // at (50,22).
        view->setFrame(Rect(0, 0, 100, 44));
        EXPECT_TRUE(probe(*view, 50, 22).near(c.fill)) << c.position << " " << probe(*view, 50, 22);
        // Top and Single round their upper corners, and Bottom and Single round their lower ones.
        // Middle rounds none, so all of its corners must be filled.
        bool topRound = c.position == ZySelectedCellBackgroundView::Top ||
                        c.position == ZySelectedCellBackgroundView::Single;
        bool bottomRound = c.position == ZySelectedCellBackgroundView::Bottom ||
                           c.position == ZySelectedCellBackgroundView::Single;
        EXPECT_EQ(probe(*view, 0, 0).near(clear), topRound) << c.position << " top left";
        EXPECT_EQ(probe(*view, 99, 0).near(clear), topRound) << c.position << " top right";
        EXPECT_EQ(probe(*view, 0, 43).near(clear), bottomRound) << c.position << " bottom left";
        EXPECT_EQ(probe(*view, 99, 43).near(clear), bottomRound) << c.position << " bottom right";
        // Past the corner's curve the edges are filled.
        EXPECT_TRUE(probe(*view, 50, 1).near(c.fill)) << c.position;
        EXPECT_TRUE(probe(*view, 1, 22).near(c.fill)) << c.position;
    }
    // A plain table keeps the platform's selection look.
    Ref<RecordingTableProxy> plain = table();
    plain->setData(titledRows(2), Value());
    EXPECT_FALSE(cellAt(plain.get(), 0, 0).selectedBackgroundView());
}

} // namespace
} // namespace zy::test
