/*
 * Tests the table view against Model, which is both its data source and its delegate: it holds row
 * titles per section and logs what the table asks for and reports. RecordingCell writes each real
 * highlight or selection change, with its row title, into that same log and counts its reuses, so
 * the tests can check the order of callbacks. The fixture makes a key 320 by 480 window and puts a
 * 320 by 460 table into it 20 points down. Touches go through the application's touch router in
 * screen points, and advance drives the animations.
 */
#include "UiTestSupport.h"

#include "platform/render/Canvas.h"
#include "platform/render/Painter.h"
#include "platform/ui/LayerRenderer.h"
#include "platform/ui/TableView.h"
#include "platform/ui/UpdateCycle.h"
#include "platform/ui/Window.h"

#include <set>

namespace zy::ui {
namespace {

// A cell that writes its state changes into a shared log, with the row it shows.
struct RecordingCell : TableViewCell {
    // "row" is the same name that Model::cellForRow dequeues with, so every RecordingCell it makes
    // can come back out of the reuse queue.
    explicit RecordingCell(std::vector<std::string>& log)
        : TableViewCell(TableViewCellStyle::Default, "row"), log(log) {}
    void setHighlighted(bool on, bool animated) override {
        // Only real changes are logged. The check has to come before the base call, because that
        // call changes the state being compared.
        if (on != isHighlighted())
            log.push_back(std::string("highlighted(") + (on ? "true) " : "false) ") + textLabel().text());
        TableViewCell::setHighlighted(on, animated);
    }
    void setSelected(bool on, bool animated) override {
        if (on != isSelected())
            log.push_back(std::string("selected(") + (on ? "true) " : "false) ") + textLabel().text());
        TableViewCell::setSelected(on, animated);
    }
    void prepareForReuse() override {
        ++reuses;
        TableViewCell::prepareForReuse();
    }
    // Refers to Model::log, so the model has to outlive every cell it makes.
    std::vector<std::string>& log;
    int reuses = 0;
};

// Rows as titles in sections; answers and records what the table asks.
struct Model : TableViewDataSource, TableViewDelegate {
    std::vector<std::vector<std::string>> sections;
    std::vector<std::string> headers;
    std::vector<std::string> index;
    // Heights by index path. Paths not in the map answer -1, and the tests expect those rows to
    // get the default 44.
    std::map<IndexPath, double> heights;
    std::vector<std::string> log;
    // Counts every heightForRow call, which shows when the table asks for heights and when it only
    // reuses them.
    int heightAsks = 0;
    // Counts cells built because the reuse queue was empty.
    int cellsMade = 0;
    bool movable = false;

    static std::vector<std::string> rows(int count, const std::string& prefix = "Row ") {
        std::vector<std::string> out;
        for (int i = 0; i < count; ++i)
            out.push_back(prefix + std::to_string(i));
        return out;
    }

    int numberOfSections(TableView&) override { return static_cast<int>(sections.size()); }
    // A section index past the end answers 0 rows instead of indexing out of range.
    int numberOfRows(TableView&, int s) override {
        return s < static_cast<int>(sections.size())
                   ? static_cast<int>(sections[static_cast<size_t>(s)].size())
                   : 0;
    }
    Ref<TableViewCell> cellForRow(TableView& table, const IndexPath& p) override {
        // A free cell from the reuse queue is used first. A new RecordingCell is made, and
        // counted, only when none is free.
        RefPtr<TableViewCell> cell = table.dequeueReusableCell("row");
        if (!cell) {
            cell = adoptRef(new RecordingCell(log));
            ++cellsMade;
        }
        cell->textLabel().setText(sections[static_cast<size_t>(p.section)][static_cast<size_t>(p.row)]);
        return cell.releaseNonNull();
    }
    std::string titleForHeader(TableView&, int s) override {
        // A section with no entry in headers gets an empty title, and in a plain table such a
        // header is expected to take no height.
        return s < static_cast<int>(headers.size()) ? headers[static_cast<size_t>(s)] : std::string();
    }
    std::vector<std::string> sectionIndexTitles(TableView&) override { return index; }
    bool canMoveRow(TableView&, const IndexPath&) override { return movable; }
    // The row leaves the model before the table is told, so the row counts already agree when
    // deleteRows checks the update against the data source.
    void commitEditingStyle(TableView& table, TableViewCellEditingStyle, const IndexPath& p) override {
        log.push_back("commit delete " + p.description());
        auto& rows = sections[static_cast<size_t>(p.section)];
        rows.erase(rows.begin() + p.row);
        table.deleteRows({p}, TableViewRowAnimation::Fade);
    }
    // Because the title is erased before it is inserted, to.row counts positions in the list
    // without the moved row. For example, 0 to 3 in five rows gives Row 1, Row 2, Row 3, Row 0,
    // Row 4.
    void moveRow(TableView&, const IndexPath& from, const IndexPath& to) override {
        log.push_back("move " + from.description() + " to " + to.description());
        auto& source = sections[static_cast<size_t>(from.section)];
        std::string title = source[static_cast<size_t>(from.row)];
        source.erase(source.begin() + from.row);
        auto& target = sections[static_cast<size_t>(to.section)];
        target.insert(target.begin() + to.row, title);
    }
    double heightForRow(TableView&, const IndexPath& p) override {
        ++heightAsks;
        auto it = heights.find(p);
        return it == heights.end() ? -1 : it->second;
    }
    void didSelectRow(TableView&, const IndexPath& p) override {
        log.push_back("didSelect " + p.description());
    }
};

class TableViewTest : public test::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        window = Window::create(Rect(0, 0, 320, 480));
        window->makeKeyAndVisible();
    }
    // The data source and delegate are cleared so the table, which the window may still hold,
    // keeps no pointer to the fixture's model.
    void TearDown() override {
        if (table) {
            table->setDataSource(nullptr);
            table->setDelegate(nullptr);
        }
        UiTest::TearDown();
    }
    TableView& makeTable(TableViewStyle style = TableViewStyle::Plain) {
        table = TableView::create(Rect(0, 20, 320, 460), style);
        table->setDataSource(&model);
        table->setDelegate(&model);
        window->addSubview(Ref<View>(*table));
        // Loading after the table is in the window builds the rows and asks for their heights at
        // once, which the tests count on.
        table->reloadData();
        return *table;
    }
    TouchRouter& router() { return Application::shared().touchRouter(); }
    // The screen point at the middle of a row (the window fills the screen).
    Point rowPoint(const IndexPath& p, double x = 100) {
        // A nullptr target converts to window coordinates, and those equal screen points here
        // because the window fills the screen.
        Rect r = table->convertRectToView(table->rectForRow(p), nullptr);
        return {x, r.midY()};
    }
    void tap(Point p) {
        // An ASSERT in a void helper only returns from tap, and the calling test carries on.
        ASSERT_TRUE(router().touchDown(0, p));
        router().touchUp(0, p);
    }
    std::vector<std::string> visibleTitles() {
        std::vector<std::string> titles;
        for (auto& cell : table->visibleCells())
            titles.push_back(cell->textLabel().text());
        return titles;
    }

    Model model;
    RefPtr<Window> window;
    RefPtr<TableView> table;
};

TEST_F(TableViewTest, HeightsAreAskedAtReloadAndKeptAsRunningSums) {
    model.sections = {Model::rows(3), Model::rows(2, "B"), {}};
    model.headers = {"A", "", "C"};
    model.heights[{0, 1}] = 60;
    TableView& t = makeTable();
    // Five rows in total (3 + 2) give five height asks. Headers are not asked for.
    EXPECT_EQ(model.heightAsks, 5);
    struct Case {
        Rect actual, expected;
        const char* what;
    } cases[] = {
        {t.rectForHeader(0), Rect(0, 0, 320, 22), "a titled header: 22 in a plain table"},
        {t.rectForRow({0, 0}), Rect(0, 22, 320, 44), "rows: 44 by default"},
        {t.rectForRow({0, 1}), Rect(0, 66, 320, 60), "the delegate's height"},
        {t.rectForRow({0, 2}), Rect(0, 126, 320, 44), ""},
        {t.rectForHeader(1), Rect(0, 170, 320, 0), "no title: no header"},
        {t.rectForRow({1, 1}), Rect(0, 214, 320, 44), ""},
        {t.rectForHeader(2), Rect(0, 258, 320, 22), "an empty section keeps its header"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.what;
    EXPECT_EQ(t.contentSize().height, 280);
    // y 125 falls within row 1's 66 to 126, while y 10 falls within header A.
    EXPECT_EQ(t.indexPathForRowAtPoint({5, 125}), (IndexPath{0, 1}));
    EXPECT_EQ(t.indexPathForRowAtPoint({5, 10}), std::nullopt) << "a header is no row";
    EXPECT_EQ(t.indexPathForRowAtPoint({5, 500}), std::nullopt);
    t.setContentOffset({0, 100});
    EXPECT_EQ(model.heightAsks, 5) << "scrolling asks no heights";

    // A table header view moves the sections down; grouped sections have 10 pt gaps and inset rows.
    Ref<View> header = View::create(Rect(0, 0, 10, 50));
    t.setTableHeaderView(header);
    // The 50 point header view pushes header A down to 0 + 50, so row 0 starts at 50 + 22 = 72.
    // The header view is stretched to the table's 320 width.
    EXPECT_EQ(t.rectForRow({0, 0}).y(), 72);
    EXPECT_EQ(header->frame(), Rect(0, 0, 320, 50));
    Ref<View> footer = View::create(Rect(0, 0, 10, 30));
    t.setTableFooterView(footer);
    // The footer view goes after the content end: 280 + 50 from the header view gives 330.
    EXPECT_EQ(footer->frame(), Rect(0, 330, 320, 30));
    // A background view stays behind the rows and over the visible part.
    Ref<View> background = View::create();
    t.setBackgroundView(background);
    t.setContentOffset({0, 40});
    // The background follows the content offset, so it keeps covering the 460 visible points at y
    // 40.
    EXPECT_EQ(background->frame(), Rect(0, 40, 320, 460));
    t.reloadData();
    // After a reload the background view stays the first subview, which puts it behind the rows.
    EXPECT_EQ(t.subviews().front().ptr(), background.ptr());
    // The plain table is the window's last subview and is taken out before the grouped one is
    // made.
    window->subviews().back()->removeFromSuperview();
    makeTable(TableViewStyle::Grouped);
    EXPECT_EQ(table->rectForHeader(0), Rect(0, 0, 320, 10));
    EXPECT_EQ(table->rectForRow({0, 0}), Rect(10, 10, 300, 44));
    EXPECT_EQ(table->rectForHeader(1).height(), 10) << "grouped sections keep their gap";
}

TEST_F(TableViewTest, AfterScrollingTenThousandRowsOnlyVisibleRowsHoldViews) {
    model.sections = {Model::rows(10000)};
    TableView& t = makeTable();
    // 10000 rows of 44 points give 440000, and no header takes height.
    EXPECT_EQ(t.contentSize().height, 440000);
    std::set<TableViewCell*> made;
    for (auto& cell : t.visibleCells())
        made.insert(cell.ptr());
    // A step of 977 points lands at a different place inside a row each time. For example, at y
    // 977 the first row is 977 / 44 = 22.2, so row 22, and the last is ceil(1437 / 44) - 1 = 32.
    // The last row is clamped to 9999 at the end.
    for (double y = 0; y <= t.maximumContentOffset().y; y += 977) {
        t.setContentOffset({0, y});
        int first = static_cast<int>(y / 44), last = static_cast<int>(std::ceil((y + 460) / 44)) - 1;
        ASSERT_EQ(t.indexPathsForVisibleRows().front(), (IndexPath{0, first})) << y;
        ASSERT_EQ(t.indexPathsForVisibleRows().back(), (IndexPath{0, std::min(last, 9999)})) << y;
        // Each visible row has exactly one item view, and the table holds no other subviews, so no
        // cell lingers off screen.
        ASSERT_EQ(t.itemViewCount(), t.indexPathsForVisibleRows().size());
        ASSERT_EQ(t.subviews().size(), t.itemViewCount());
    }
    // 460 points can show at most 12 rows of 44 partly, so at most 13 cells means cells went back
    // to the queue instead of being made per row.
    EXPECT_LE(model.cellsMade, 13) << "cells are reused";
    EXPECT_EQ(t.visibleCells().front()->textLabel().text(),
              "Row " + std::to_string(t.indexPathsForVisibleRows().front().row));

    // A fling through the list by finger, too.
    t.setContentOffset({0, 0});
    // The finger moves up 40 points every 16 ms, 320 in all, and then lifts. Deceleration has to
    // carry the offset well beyond that, and the loop stops after 300 frames at most.
    Application::shared().touchRouter().touchDown(0, {160, 400});
    for (int i = 1; i <= 8; ++i) {
        advance(0.016);
        Application::shared().touchRouter().touchMove(0, {160, 400 - 40.0 * i});
    }
    Application::shared().touchRouter().touchUp(0, {160, 80});
    for (int i = 0; i < 300 && t.isDecelerating(); ++i)
        advance(0.016);
    EXPECT_GT(t.contentOffset().y, 1000);
    EXPECT_EQ(t.itemViewCount(), t.indexPathsForVisibleRows().size());
    EXPECT_LE(model.cellsMade, 13);
}

TEST_F(TableViewTest, ATapHighlightsLiftsSelectsThenTellsTheDelegate) {
    model.sections = {Model::rows(20)};
    TableView& t = makeTable();
    // One tap logs the highlight on and off before the selection, and the delegate hears last.
    tap(rowPoint({0, 2}));
    std::vector<std::string> expected{"highlighted(true) Row 2", "highlighted(false) Row 2",
                                      "selected(true) Row 2", "didSelect [0, 2]"};
    EXPECT_EQ(model.log, expected);
    EXPECT_EQ(t.indexPathForSelectedRow(), (IndexPath{0, 2}));

    // Another row: the first one lets go of its selection first.
    model.log.clear();
    tap(rowPoint({0, 3}));
    expected = {"highlighted(true) Row 3", "highlighted(false) Row 3", "selected(false) Row 2",
                "selected(true) Row 3", "didSelect [0, 3]"};
    EXPECT_EQ(model.log, expected);

    // A drag that starts on a row scrolls instead: the row lets go of its highlight.
    model.log.clear();
    Point p = rowPoint({0, 5});
    // The highlight is logged at touchDown, before the table can know the touch is a drag, and is
    // withdrawn once the drag starts.
    router().touchDown(0, p);
    router().touchMove(0, {p.x, p.y - 30});
    router().touchMove(0, {p.x, p.y - 60});
    router().touchUp(0, {p.x, p.y - 60});
    EXPECT_EQ(model.log, (std::vector<std::string>{"highlighted(true) Row 5", "highlighted(false) Row 5"}));
    EXPECT_EQ(t.contentOffset().y, 30) << "taken 30 pt in, moved on to 60";

    // A lift that never reaches the table (its row went away meanwhile) does not leave it deaf.
    model.log.clear();
    router().touchDown(0, rowPoint({0, 4}));
    // The model is emptied and reloaded while the finger is still down, so the lift finds no row.
    // The data is put back before the next tap checks that touches still reach the table.
    auto all = model.sections;
    model.sections = {{}};
    t.reloadData();
    router().touchUp(0, rowPoint({0, 4}));
    model.sections = all;
    t.reloadData();
    tap(rowPoint({0, 1}));
    EXPECT_EQ(model.log.back(), "didSelect [0, 1]");

    // Without selection a tap does nothing.
    model.log.clear();
    // The offset is reset because the drag above scrolled the table by 30.
    t.setContentOffset({0, 0});
    t.setAllowsSelection(false);
    tap(rowPoint({0, 6}));
    EXPECT_TRUE(model.log.empty());
}

TEST_F(TableViewTest, ReusedCellsArePreparedAndShowTheirNewRow) {
    model.sections = {Model::rows(100)};
    TableView& t = makeTable();
    std::vector<Ref<TableViewCell>> first = t.visibleCells();
    // Row 1 is selected without scrolling so the test can check that selection follows the index
    // path and not the cell.
    t.selectRow(IndexPath{0, 1}, false, TableViewScrollPosition::None);
    // 880 points is 20 rows, so row 20 is at the top. Rows 0 to 10 were visible before and rows 20
    // to 30 are now, 11 each, so every cell can be taken from the queue.
    t.setContentOffset({0, 44 * 20});
    std::set<TableViewCell*> before;
    for (auto& c : first)
        before.insert(c.ptr());
    for (auto& c : t.visibleCells()) {
        EXPECT_TRUE(before.count(c.ptr())) << "a cell from the queue, not a new one";
        // The cell that showed the selected row 1 must come back unselected after prepareForReuse.
        EXPECT_FALSE(c->isSelected());
        EXPECT_GE(static_cast<RecordingCell&>(c.get()).reuses, 1);
    }
    EXPECT_EQ(visibleTitles().front(), "Row 20");
    // 11 cells left and 11 were needed, so the queue ends up empty.
    EXPECT_EQ(t.reusableCellCount(), 0u);
    t.setContentOffset({0, 0});
    EXPECT_TRUE(t.cellForRow({0, 1})->isSelected()) << "the selected row shows selected when it comes back";
}

TEST_F(TableViewTest, EachRowAnimationEndsInTheRightFrames) {
    struct Case {
        TableViewRowAnimation animation;
        // Row 1 sits at y 44 in five rows of 44. Top moves it one row up to 0, Bottom one row down
        // to 88, Right and Left by the table's width of 320; Fade and the vertical moves end at
        // alpha 0. With None the rect is never checked.
        Rect goneTo; // where the deleted row 1 (at y 44) ends
        double goneAlpha;
        Rect cameFrom; // where the row inserted at 3 (at y 132) starts
        double cameAlpha;
    } cases[] = {
        {TableViewRowAnimation::Fade, Rect(0, 44, 320, 44), 0, Rect(0, 132, 320, 44), 0},
        {TableViewRowAnimation::Right, Rect(320, 44, 320, 44), 1, Rect(320, 132, 320, 44), 1},
        {TableViewRowAnimation::Left, Rect(-320, 44, 320, 44), 1, Rect(-320, 132, 320, 44), 1},
        {TableViewRowAnimation::Top, Rect(0, 0, 320, 44), 0, Rect(0, 88, 320, 44), 0},
        {TableViewRowAnimation::Bottom, Rect(0, 88, 320, 44), 0, Rect(0, 176, 320, 44), 0},
        {TableViewRowAnimation::None, Rect(), 1, Rect(0, 132, 320, 44), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.animation));
        model.sections = {Model::rows(5)};
        // The previous case's table is taken out, so each case starts from a fresh table with five
        // rows.
        if (table) table->removeFromSuperview();
        TableView& t = makeTable();
        Ref<TableViewCell> deleted = *t.cellForRow({0, 1});
        Ref<TableViewCell> second = *t.cellForRow({0, 2});
        auto& rows = model.sections[0];
        // The model gets its final data before beginUpdates, because endUpdates checks the new row
        // counts against the data source.
        rows.erase(rows.begin() + 1);
        rows.insert(rows.begin() + 3, "New");
        t.beginUpdates();
        t.deleteRows({{0, 1}}, c.animation);
        t.insertRows({{0, 3}}, c.animation);
        std::string error;
        ASSERT_TRUE(t.endUpdates(&error)) << error;

        // The data is final at once.
        EXPECT_EQ(visibleTitles(), (std::vector<std::string>{"Row 0", "Row 2", "Row 3", "New", "Row 4"}));
        // The old row 2 is now row 1 and keeps its cell object.
        EXPECT_EQ(t.cellForRow({0, 1}).get(), second.ptr()) << "a row that stays keeps its cell";
        EXPECT_EQ(second->frame(), t.rectForRow({0, 1}));
        Ref<TableViewCell> inserted = *t.cellForRow({0, 3});
        EXPECT_EQ(inserted->frame(), Rect(0, 132, 320, 44));
        if (c.animation == TableViewRowAnimation::None) {
            EXPECT_TRUE(!deleted->superview() || deleted->textLabel().text() == "New")
                << "without animation the row goes at once (its cell may show the new row)";
            EXPECT_EQ(t.itemViewCount(), 5u);
            continue;
        }
        // The views start where the rows were or come from.
        EXPECT_EQ(second->layer().presentation().frame(), Rect(0, 88, 320, 44))
            << "slides up from its old place";
        EXPECT_EQ(inserted->layer().presentation().frame(), c.cameFrom);
        EXPECT_NEAR(inserted->layer().presentation().opacity, c.cameAlpha, 1e-9);
        // Five rows plus the deleted row, which stays until its animation ends.
        EXPECT_EQ(t.itemViewCount(), 6u) << "the deleted row plays out";
        // 0.299 s must fall just before the animation ends, so the deleted row is near its end
        // place. The extra 0.05 s must carry every animation past its end.
        advance(0.299);
        LayerState end = deleted->layer().presentation();
        EXPECT_NEAR(end.frame().x(), c.goneTo.x(), 0.5);
        EXPECT_NEAR(end.frame().y(), c.goneTo.y(), 0.5);
        EXPECT_NEAR(end.opacity, c.goneAlpha, 0.01);
        advance(0.05);
        EXPECT_EQ(second->layer().presentation().frame(), t.rectForRow({0, 1}));
        EXPECT_EQ(inserted->layer().presentation().frame(), t.rectForRow({0, 3}));
        EXPECT_EQ(inserted->layer().presentation().opacity, 1);
        EXPECT_FALSE(deleted->superview()) << "gone when its animation ends";
        EXPECT_EQ(t.itemViewCount(), 5u);
    }
}

TEST_F(TableViewTest, AWrongUpdateIsReportedAndTheTableReloads) {
    model.sections = {Model::rows(5)};
    TableView& t = makeTable();
    struct Case {
        const char* what;
        std::function<bool(std::string*)> update;
        std::string error;
    } cases[] = {
        {"an insert the data does not have",
         [&](std::string* e) {
             return t.insertRows({{0, 5}}, TableViewRowAnimation::Fade, e);
         },
         "cannot insert row [0, 5]: no such row after the update"},
        {"a delete the data does not have",
         [&](std::string* e) {
             // The model still has 5 rows, so 5 before, minus 1 deleted, does not match 5 after.
             return t.deleteRows({{0, 1}}, TableViewRowAnimation::Fade, e);
         },
         "invalid number of rows in section 0: 5 after the update, 5 before it, plus 0 inserted and minus 1 "
         "deleted"},
        {"a row that never was",
         [&](std::string* e) {
             return t.deleteRows({{0, 9}}, TableViewRowAnimation::Fade, e);
         },
         "cannot delete row [0, 9]: no such row before the update"},
        {"a section that never was",
         [&](std::string* e) { return t.deleteSections(IndexSet(3), TableViewRowAnimation::Fade, e); },
         "cannot delete section 3: there are 1 sections before the update"},
        {"sections the data does not have",
         [&](std::string* e) {
             // This case adds a section to the model for good, so from here on the section count
             // is 2 and section 1 is empty.
             model.sections.push_back({});
             return t.reloadSections(IndexSet(0), TableViewRowAnimation::Fade, e);
         },
         "the number of sections after the update (2) must equal the number before it (1), plus 0 inserted "
         "and "
         "minus 0 deleted"},
        {"an end without a beginning", [&](std::string* e) { return t.endUpdates(e); },
         "endUpdates without beginUpdates"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(c.update(&error)) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
        // A failed update reloads from the data source, so the table's counts match the model
        // again.
        EXPECT_EQ(t.numberOfSections(), static_cast<int>(model.sections.size())) << c.what << ": reloaded";
        EXPECT_EQ(t.numberOfRows(0), 5) << c.what;
        // Only section 0's five rows have item views: the second section is empty, and no header
        // has a title.
        EXPECT_EQ(t.itemViewCount(), 5u) << c.what;
    }
    // A right one still works after them.
    model.sections[1].push_back("Added");
    std::string error;
    EXPECT_TRUE(t.insertRows({{1, 0}}, TableViewRowAnimation::None, &error)) << error;
    EXPECT_EQ(t.cellForRow({1, 0})->textLabel().text(), "Added");

    // Before the first load an update just loads.
    Ref<TableView> fresh = TableView::create(Rect(0, 0, 320, 100));
    fresh->setDataSource(&model);
    EXPECT_TRUE(fresh->insertRows({{0, 0}}, TableViewRowAnimation::Fade));
    EXPECT_EQ(fresh->numberOfRows(0), 5);
    // The data source is cleared because fresh keeps a plain pointer to the fixture's model.
    fresh->setDataSource(nullptr);
}

TEST_F(TableViewTest, BatchedSectionUpdatesKeepTheRowsThatStay) {
    model.sections = {Model::rows(2, "A"), Model::rows(2, "B"), Model::rows(2, "C")};
    model.headers = {"A", "B", "C"};
    TableView& t = makeTable();
    Ref<TableViewCell> c0 = *t.cellForRow({2, 0});
    model.sections.erase(model.sections.begin());
    model.headers.erase(model.headers.begin());
    model.sections.insert(model.sections.begin() + 1, Model::rows(1, "N"));
    model.headers.insert(model.headers.begin() + 1, "N");
    t.beginUpdates();
    // After the delete and the insert the order is B, N, C, so C's old index 2 is still 2.
    t.deleteSections(IndexSet(0), TableViewRowAnimation::Top);
    t.insertSections(IndexSet(1), TableViewRowAnimation::Bottom);
    std::string error;
    ASSERT_TRUE(t.endUpdates(&error)) << error;
    EXPECT_EQ(t.cellForRow({2, 0}).get(), c0.ptr()) << "section C moved from 2 to 2 and kept its cell";
    EXPECT_EQ(visibleTitles(), (std::vector<std::string>{"B0", "B1", "N0", "C0", "C1"}));
    // Header B 22, two rows 88, header N 22, one row 44, then header C 22: row C0 starts at 198.
    EXPECT_EQ(t.rectForRow({2, 0}).y(), 22 + 88 + 22 + 44 + 22);
    advance(0.4);
    // Once the animations have played out, only the views for the final layout remain.
    EXPECT_EQ(t.itemViewCount(), 8u) << "three headers and five rows";

    // A reloaded row asks the data source again, height included, in place.
    model.sections[0][1] = "B1 again";
    model.heights[{0, 1}] = 60;
    int asks = model.heightAsks;
    ASSERT_TRUE(t.reloadRows({{0, 1}}, TableViewRowAnimation::Fade, &error)) << error;
    // Only the reloaded row is asked for its height, and row {1, 0} then starts at 22 + 44 + 60 +
    // 22 = 148.
    EXPECT_EQ(model.heightAsks, asks + 1) << "only the reloaded row's height";
    EXPECT_EQ(t.cellForRow({0, 1})->textLabel().text(), "B1 again");
    EXPECT_EQ(t.rectForRow({0, 1}).height(), 60);
    EXPECT_EQ(t.rectForRow({1, 0}).y(), 22 + 44 + 60 + 22) << "the rows after it follow the new height";
    advance(0.4);
    EXPECT_EQ(t.itemViewCount(), 8u);
}

TEST_F(TableViewTest, SwipeToDeleteShowsTheButtonAndItsTapDeletes) {
    model.sections = {Model::rows(3)};
    TableView& t = makeTable();
    Point p = rowPoint({0, 1}, 200);
    router().touchDown(0, p);
    // Sixty points to the left with 2 points of vertical drift still counts as a sideways swipe,
    // not a scroll.
    router().touchMove(0, {p.x - 60, p.y + 2});
    router().touchUp(0, {p.x - 60, p.y + 2});
    EXPECT_EQ(t.deleteConfirmationRow(), (IndexPath{0, 1}));
    RefPtr<TableViewCell> cell = t.cellForRow({0, 1});
    EXPECT_TRUE(cell->isShowingDeleteConfirmation());
    EXPECT_EQ(t.contentOffset().y, 0) << "a sideways swipe does not scroll";
    // The touch highlights the row at first, like any touch, and lets go once the swipe is
    // recognized.
    EXPECT_EQ(model.log, (std::vector<std::string>{"highlighted(true) Row 1", "highlighted(false) Row 1"}));

    // A tap elsewhere only puts the button away.
    model.log.clear();
    tap(rowPoint({0, 2}));
    EXPECT_EQ(t.deleteConfirmationRow(), std::nullopt);
    EXPECT_TRUE(model.log.empty()) << "no selection either";

    // Swiped again, the button's tap deletes the row.
    router().touchDown(0, p);
    // This second swipe goes to the right, and the button must show again for the next tap.
    router().touchMove(0, {p.x + 60, p.y});
    router().touchUp(0, {p.x + 60, p.y});
    // Layout runs first so that deleteButtonRect reflects the laid-out button.
    cell->layoutIfNeeded();
    Rect button = cell->convertRectToView(cell->deleteButtonRect(), nullptr);
    tap({button.midX(), button.midY()});
    // The button's tap reaches Model::commitEditingStyle, which changes the model and calls
    // deleteRows, so the count drops at once. The rows settle after the fade.
    EXPECT_EQ(model.log.back(), "commit delete [0, 1]");
    EXPECT_EQ(t.numberOfRows(0), 2);
    advance(0.4);
    EXPECT_EQ(visibleTitles(), (std::vector<std::string>{"Row 0", "Row 2"}));

    // The only row of the only section, by swipe: the section is left empty.
    model.sections = {{"Only"}};
    t.reloadData();
    Point only = rowPoint({0, 0}, 200);
    router().touchDown(0, only);
    router().touchMove(0, {only.x - 60, only.y});
    router().touchUp(0, {only.x - 60, only.y});
    RefPtr<TableViewCell> last = t.cellForRow({0, 0});
    last->layoutIfNeeded();
    button = last->convertRectToView(last->deleteButtonRect(), nullptr);
    tap({button.midX(), button.midY()});
    EXPECT_EQ(t.numberOfRows(0), 0);
    advance(0.4);
    // No rows and no titled header leave the table with no item views, even though the section is
    // still there.
    EXPECT_EQ(t.itemViewCount(), 0u);
}

TEST_F(TableViewTest, EditingShowsControlsAndHidesTheIndex) {
    model.sections = {Model::rows(3), Model::rows(3, "B")};
    model.index = {"A", "B"};
    TableView& t = makeTable();
    ASSERT_TRUE(t.indexStrip());
    // The strip is 30 wide on the right edge and as high as the table.
    EXPECT_EQ(t.indexStrip()->frame(), Rect(320 - 30, 0, 30, 460));
    t.setEditing(true, true);
    EXPECT_TRUE(t.sectionIndexTitles().empty()) << "no index while editing";
    EXPECT_FALSE(t.indexStrip());
    RefPtr<TableViewCell> cell = t.cellForRow({0, 0});
    EXPECT_TRUE(cell->isEditing());
    cell->layoutIfNeeded();
    EXPECT_EQ(cell->contentView().frame().x(), TableViewCell::kEditingControlWidth);
    // A tap on the delete control asks for confirmation; a tap on the row does not select.
    Rect control = cell->convertRectToView(cell->editingControlRect(), nullptr);
    // The control's tap lands in screen coordinates, as with any touch through the router.
    tap({control.midX(), control.midY()});
    EXPECT_EQ(t.deleteConfirmationRow(), (IndexPath{0, 0}));
    tap(rowPoint({0, 2}));
    // The first tap on the row puts the confirmation away, as in the swipe test. The second lands
    // with none showing, and neither selects while editing.
    tap(rowPoint({0, 2}));
    EXPECT_EQ(t.indexPathForSelectedRow(), std::nullopt);
    t.setEditing(false);
    EXPECT_EQ(t.sectionIndexTitles(), (std::vector<std::string>{"A", "B"}));
    // The index strip scrolls to the section it names.
    model.sections[1] = Model::rows(30, "B");
    t.reloadData();
    Rect strip = t.indexStrip()->convertRectToView(t.indexStrip()->bounds(), nullptr);
    // A point 8 below the strip's middle must fall on the second title, B.
    tap({strip.midX(), strip.midY() + 8});
    EXPECT_EQ(t.contentOffset().y, t.rectForSection(1).y());
}

TEST_F(TableViewTest, AMoveKeepsTheCellAndTellsTheDataSource) {
    model.sections = {Model::rows(5)};
    model.movable = true;
    TableView& t = makeTable();
    Ref<TableViewCell> moving = *t.cellForRow({0, 0});
    // moveRow calls Model::moveRow, so the model and the table agree without a reload.
    EXPECT_TRUE(t.moveRow({0, 0}, {0, 3}));
    EXPECT_EQ(model.log.back(), "move [0, 0] to [0, 3]");
    EXPECT_EQ(t.cellForRow({0, 3}).get(), moving.ptr());
    EXPECT_EQ(visibleTitles(), (std::vector<std::string>{"Row 1", "Row 2", "Row 3", "Row 0", "Row 4"}));
    EXPECT_EQ(moving->frame(), t.rectForRow({0, 3}));
    EXPECT_FALSE(t.moveRow({0, 0}, {0, 5})) << "no such place";
    EXPECT_FALSE(t.moveRow({0, 7}, {0, 1})) << "no such row";

    // By finger: the reorder control of an editing row, dragged down two rows.
    t.setEditing(true);
    RefPtr<TableViewCell> first = t.cellForRow({0, 0});
    first->layoutIfNeeded();
    Rect grip = first->convertRectToView(first->reorderControlRect(), nullptr);
    router().touchDown(0, {grip.midX(), grip.midY()});
    // Five moves of 18 points take the grip 90 points down, about two 44 point rows, so row 0
    // lands at 2. Moving Row 1 from 0 to 2 in Row 1, Row 2, Row 3, Row 0, Row 4 gives the order
    // checked below.
    for (int i = 1; i <= 5; ++i)
        router().touchMove(0, {grip.midX(), grip.midY() + 18.0 * i});
    router().touchUp(0, {grip.midX(), grip.midY() + 90});
    EXPECT_EQ(model.log.back(), "move [0, 0] to [0, 2]");
    EXPECT_EQ(t.contentOffset().y, 0) << "the reorder keeps its finger from the scroll view";
    EXPECT_EQ(visibleTitles(), (std::vector<std::string>{"Row 2", "Row 3", "Row 1", "Row 0", "Row 4"}));
}

TEST_F(TableViewTest, ScrollToRowPlacesItWhereAsked) {
    model.sections = {Model::rows(100)};
    TableView& t = makeTable();
    struct Case {
        IndexPath row;
        TableViewScrollPosition position;
        double offset;
    } cases[] = {
        {{0, 50}, TableViewScrollPosition::Top, 2200},
        {{0, 50}, TableViewScrollPosition::Middle, 2200 + 22 - 230},
        {{0, 50}, TableViewScrollPosition::Bottom, 2244 - 460},
        {{0, 50}, TableViewScrollPosition::None, 2244 - 460}, // from below: just into view
        {{0, 99}, TableViewScrollPosition::Top, 4400 - 460},  // never past the end
        {{0, 0}, TableViewScrollPosition::Bottom, 0},
    };
    for (const Case& c : cases) {
        // Rows above 10 start from offset 0, so they lie below the view; rows 0 to 10 start from
        // 3000, above them.
        t.setContentOffset({0, c.row.row > 10 ? 0.0 : 3000.0});
        t.scrollToRow(c.row, c.position, false);
        EXPECT_EQ(t.contentOffset().y, c.offset) << c.row.row << " " << static_cast<int>(c.position);
    }
    t.scrollToRow({0, 500}, TableViewScrollPosition::Top, false);
    // The case before left the offset at 0, so 0 shows that nothing moved.
    EXPECT_EQ(t.contentOffset().y, 0) << "no such row: nothing moves";
}

TEST_F(TableViewTest, RowsHeadersAccessoriesAndTheIndexAreDrawn) {
    model.sections = {Model::rows(3), Model::rows(3, "B")};
    model.headers = {"First", "Second"};
    model.index = {"A", "B"};
    TableView& t = makeTable();
    t.cellForRow({0, 0})->setAccessoryType(TableViewCellAccessory::DisclosureIndicator);
    t.cellForRow({0, 2})->setAccessoryType(TableViewCellAccessory::Checkmark);
    t.selectRow(IndexPath{0, 1}, false, TableViewScrollPosition::None);
    // Layout is forced first so every frame is current before the window's layer tree is drawn at
    // the animator's time.
    UpdateCycle::shared().layoutNow();
    RefPtr<Canvas> canvas = Canvas::create({320, 480});
    Painter painter(*canvas);
    LayerRenderer(painter, Animator::shared().now()).render(window->layer());
    auto at = [&](Point p) {
        return test::Rgba::of(canvas->pixelAt(static_cast<int>(p.x), static_cast<int>(p.y)));
    };
    auto screen = [&](const Rect& r) { return t.convertRectToView(r, nullptr); };
    const test::Rgba white{255, 255, 255, 255}, blue{2, 114, 237, 255}, separator{224, 224, 224, 255};
    Rect header = screen(t.rectForHeader(0));
    EXPECT_TRUE(at({header.x() + 4, header.midY()}).near({145, 158, 172, 255}, 20))
        << "a plain header's band";
    EXPECT_FALSE(at({header.x() + 14, header.y() + 5}).near({145, 158, 172, 255}, 20)) << "its title's ink";
    Rect row0 = screen(t.rectForRow({0, 0}));
    EXPECT_TRUE(at({row0.x() + 100, row0.maxY() - 0.5}).near(separator)) << "the separator along the bottom";
    EXPECT_TRUE(at({row0.x() + 200, row0.midY()}).near(white));
    EXPECT_FALSE(at({row0.x() + 12, row0.y() + 16}).near(white)) << "the row's text";
    Rect row1 = screen(t.rectForRow({0, 1}));
    EXPECT_TRUE(at({row1.x() + 200, row1.midY()}).near(blue)) << "the selected row";
    EXPECT_TRUE(at({row1.x() + 12, row1.y() + 16}).near(white)) << "its text turns white";
    // The accessories sit right of the text, left of the index strip's column.
    auto inked = [&](const Rect& r) {
        for (double x = r.maxX() - 40; x < r.maxX() - 10; ++x)
            for (double y = r.y() + 8; y < r.maxY() - 8; ++y)
                if (!at({x, y}).near(white, 40)) return true;
        return false;
    };
    EXPECT_TRUE(inked(row0)) << "the disclosure indicator";
    EXPECT_TRUE(inked(screen(t.rectForRow({0, 2})))) << "the checkmark";
    EXPECT_FALSE(inked(screen(t.rectForRow({1, 0})))) << "no accessory";
    Rect strip = t.indexStrip()->convertRectToView(t.indexStrip()->bounds(), nullptr);
    bool letters = false;
    // The letters are looked for within 16 points above and below the strip's middle.
    for (double y = strip.midY() - 16; y < strip.midY() + 16 && !letters; ++y)
        for (double x = strip.x(); x < strip.maxX() && !letters; ++x)
            letters = at({x, y}).near({90, 100, 120, 255}, 10);
    EXPECT_TRUE(letters) << "the index titles";
}

TEST_F(TableViewTest, CellLayoutLeavesTheContentViewWhatTheControlsDoNotTake) {
    struct Case {
        const char* what;
        std::function<void(TableViewCell&)> set;
        Rect content;
        Rect label;
    } cases[] = {
        {"plain", [](TableViewCell&) {}, Rect(0, 0, 320, 44), Rect(10, 0, 300, 44)},
        {"a separator",
         [](TableViewCell& c) { c.setSeparator(TableViewSeparatorStyle::SingleLine, nullptr); },
         Rect(0, 0, 320, 43), Rect(10, 0, 300, 43)},
        {"a disclosure indicator",
         [](TableViewCell& c) { c.setAccessoryType(TableViewCellAccessory::DisclosureIndicator); },
         Rect(0, 0, 285, 44), Rect(10, 0, 265, 44)},
        {"an accessory view", [](TableViewCell& c) { c.setAccessoryView(View::create(Rect(0, 0, 40, 20))); },
         Rect(0, 0, 265, 44), Rect(10, 0, 245, 44)},
        {"indentation level 2", [](TableViewCell& c) { c.setIndentationLevel(2); }, Rect(20, 0, 300, 44),
         Rect(10, 0, 280, 44)},
        {"an image", [](TableViewCell& c) { c.imageView().setImage(Image::create(30, 30)); },
         Rect(0, 0, 320, 44), Rect(50, 0, 260, 44)},
        {"editing with a reorder control",
         [](TableViewCell& c) {
             c.setShowsReorderControl(true);
             c.setEditing(true);
         },
         Rect(32, 0, 256, 44), Rect(10, 0, 236, 44)},
        {"editing without indentation",
         [](TableViewCell& c) {
             c.setShouldIndentWhileEditing(false);
             c.setEditing(true);
         },
         Rect(0, 0, 320, 44), Rect(10, 0, 300, 44)},
        {"the delete button (the title's 48 and 20)",
         [](TableViewCell& c) { c.setShowingDeleteConfirmation(true); }, Rect(0, 0, 232, 44),
         Rect(10, 0, 212, 44)},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh cell with no table, so only the setter under test shapes
        // the layout.
        Ref<TableViewCell> cell = TableViewCell::create();
        c.set(cell.get());
        cell->layoutIfNeeded();
        EXPECT_EQ(cell->contentView().frame(), c.content) << c.what;
        EXPECT_EQ(cell->textLabel().frame(), c.label) << c.what;
    }

    // Backgrounds: behind the content; the selected one only while selected or highlighted.
    Ref<TableViewCell> cell = TableViewCell::create(TableViewCellStyle::Default, "id");
    Ref<View> background = View::create();
    Ref<View> selected = View::create();
    cell->setBackgroundView(background);
    cell->setSelectedBackgroundView(selected);
    // The background view goes behind every other subview of the cell.
    EXPECT_EQ(cell->subviews().front().ptr(), background.ptr());
    EXPECT_FALSE(selected->superview());
    // The selected background appears only while the cell is highlighted or selected, and the
    // label follows the highlight.
    cell->setHighlighted(true);
    EXPECT_EQ(selected->superview().get(), cell.ptr());
    EXPECT_TRUE(cell->textLabel().isHighlighted());
    cell->setHighlighted(false);
    EXPECT_FALSE(selected->superview());
    cell->setSelectionStyle(TableViewCellSelectionStyle::None);
    cell->setSelected(true);
    EXPECT_FALSE(selected->superview()) << "selection style none shows no selection";
    cell->setEditing(true);
    // prepareForReuse clears both selection and editing.
    cell->prepareForReuse();
    EXPECT_FALSE(cell->isSelected());
    EXPECT_FALSE(cell->isEditing());
}

TEST_F(TableViewTest, SectionViewsShowOnlyWhileTheirSectionIsInView) {
    struct Views : Model {
        // Only section 1 gets a view, 30 high, which replaces its 22 point titled header.
        RefPtr<View> viewForHeader(TableView&, int s) override {
            if (s != 1) return nullptr;
            return View::create(Rect(0, 0, 100, 30));
        }
    } views;
    views.sections = {Model::rows(20), Model::rows(20, "B")};
    views.headers = {"A", "ignored for the view"};
    table = TableView::create(Rect(0, 20, 320, 460));
    table->setDataSource(&views);
    table->setDelegate(&views);
    window->addSubview(Ref<View>(*table));
    table->reloadData();
    TableView& t = *table;
    // Header A is 22 high and section A's 20 rows take 880, so B's header view starts at 902.
    EXPECT_EQ(t.rectForHeader(1), Rect(0, 22 + 880, 320, 30)) << "a header view brings its own height";
    // Row 9 ends at 462, so row 10 is just out of view.
    EXPECT_EQ(t.itemViewCount(), 1u + 10u) << "header A and rows 0 to 9";
    t.setContentOffset({0, 880});
    // The visible range 880 to 1340 holds A's row 19 (858 to 902), B's header view (902 to 932)
    // and B's rows 0 to 9, with row 9 ending at 1372.
    EXPECT_EQ(t.itemViewCount(), 1u + 1u + 10u)
        << "A's last row, B's header view and rows 0 to 9; A's header is gone";
    bool shown = false;
    for (auto& v : t.subviews())
        shown = shown || v->frame() == Rect(0, 902, 320, 30);
    EXPECT_TRUE(shown);
    // views is local to this test, so the table drops it here, before it goes out of scope, and
    // TearDown then finds no table.
    table->setDataSource(nullptr);
    table->setDelegate(nullptr);
    table = nullptr;
}

TEST_F(TableViewTest, TouchesOffTheRowsGoOnAlongTheResponderChain) {
    struct Owner : View {
        Owner() : View(Rect(0, 20, 320, 460)) {}
        void touchesBegan(const TouchSet&, const Event&) override { log.push_back("began"); }
        void touchesEnded(const TouchSet&, const Event&) override { log.push_back("ended"); }
        std::vector<std::string> log;
    };
    Ref<Owner> owner = adoptRef(new Owner);
    window->addSubview(owner);
    model.sections = {Model::rows(3)};
    // The table starts at the owner's top, which is at screen y 20, so rowPoint still gives screen
    // points.
    table = TableView::create(Rect(0, 0, 320, 460));
    table->setDataSource(&model);
    table->setDelegate(&model);
    owner->addSubview(Ref<View>(*table));
    table->reloadData();
    tap(rowPoint({0, 1}));
    EXPECT_TRUE(owner->log.empty()) << "a row's touch stays with the table";
    // Screen y 400 is y 380 in the table, below its three rows (0 to 132), so the touch is no
    // row's and goes on to the owner.
    tap({160, 400});
    EXPECT_EQ(owner->log, (std::vector<std::string>{"began", "ended"}));
}

} // namespace
} // namespace zy::ui
