/*
 * Tests the search of a table widget: a search bar given as the table's "search" value filters
 * rows by text, maps each result back to its real row, reports clicks and cancels to the script,
 * and hides the bar. The TableScripts tests run kSearchable plus their own data, open the table,
 * tap the bar's field to start editing, type with retype, then read the results table through
 * shownResults. The TableSearchHiding tests build tables without a script through TableTest,
 * sharing one bar proxy per test, and check "searchHidden", the header's height, the content
 * offset and the hide that is retried while the table has no width. Timing rests on the fixture's
 * manual clock: drain is called after each change before anything is read, and advance lets
 * animations and retries run.
 */
#include "Classes/widgets/ZyUISearchBar.h"
#include "Classes/widgets/ZyUISearchBarProxy.h"
#include "TableScriptFixture.h"
#include "TableTestSupport.h"
#include "platform/ui/Keyboard.h"

namespace zy::test {
namespace {

// Casts the proxy's view to ZyUITableView to reach its search controller; a table without a
// controller fails the test here.
ui::SearchDisplayController& display(ZyUITableViewProxy& proxy) {
    ui::SearchDisplayController* controller = static_cast<ZyUITableView&>(proxy.view()).searchController();
    EXPECT_TRUE(controller);
    return *controller;
}

// The titles the results table shows, top to bottom.
std::string shownResults(ZyUITableViewProxy& proxy) {
    ui::SearchDisplayController& controller = display(proxy);
    // A search with empty text shows no results table, as the end of the first script test checks,
    // so that state reads as "(none)".
    if (!controller.isShowingResults()) return "(none)";
    Ref<ui::TableView> results = controller.searchResultsTableView();
    std::string text;
    // Only section 0 is read: the results table lists every match in one section, which is how
    // matches from two model sections come out as "x2,x1,x4". A row that yields no cell is written
    // as "?".
    for (int r = 0; r < results->numberOfRows(0); ++r) {
        RefPtr<ui::TableViewCell> cell = results->cellForRow({0, r});
        if (!text.empty()) text += ",";
        text += cell ? cell->textLabel().text() : "?";
    }
    return text;
}

// The search bar the script gave the table.
ui::SearchBar& searchBarOf(ZyUITableViewProxy& table) {
    // Reads the table's "search" value back as a ZyUISearchBarProxy; taps and keys go to its
    // platform bar.
    return table.valueForUndefinedKey("search").objectAs<ZyUISearchBarProxy>()->searchBar();
}

// Replaces the bar's text key by key, as a person would.
void retype(ui::SearchBar& bar, const std::string& text) {
    // Keys go through the shared application to the current first responder, so the bar must
    // already be editing, by a tap on its field, before this is called.
    ui::Application& app = ui::Application::shared();
    // Deletes one key at a time until the bar is empty; the fatal assertion leaves the function at
    // the first refused delete, so a bar that takes no keys cannot loop here forever.
    while (!bar.text().empty())
        ASSERT_TRUE(app.deleteBackward());
    // Each insertText carries one whole UTF-8 character: a lead byte plus the continuation bytes
    // after it. For "é", two bytes, the second has its top two bits equal to 10, so both go in one
    // key.
    for (size_t at = 0; at < text.size();) {
        size_t end = at + 1;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            ++end;
        ASSERT_TRUE(app.insertText(text.substr(at, end - at)));
        at = end;
    }
}

// Appends each bar "change" and "cancel" event and each table click to `got`; a click is written
// as index, row title, section header and search mode joined by ":". Each test adds its own
// setData after this script.
constexpr const char* kSearchable = R"(
    var got = [];
    var bar = Zy.UI.createSearchBar({hintText: 'Find'});
    var table = Zy.UI.createTableView({search: bar});
    bar.addEventListener('change', function(e) { got.push('change:' + e.value); });
    bar.addEventListener('cancel', function(e) { got.push('cancel:' + e.value); });
    table.addEventListener('click', function(e) {
        got.push(['click', e.index, e.row.title, e.section.headerTitle, e.searchMode].join(':'));
    });
    Zy.UI.currentWindow.add(table);
)";

// Settings carry over from case to case: case sensitivity stays off until the next case turns it
// back on, and the "name" filter holds until set to null. With the "name" filter, "t" is found in
// "first" and "twelve", so "Apple pie" and "12" show, and rows without a name never do.
TEST_F(TableScripts, TypingFiltersByTheFilterAttributeAnywhereInTheText) {
    Ref<QuorlBridge> bridge = run(std::string(kSearchable) + R"(
        table.setData([{title: 'Apple pie', name: 'first'}, {title: 'Crab apple'}, {title: 'Pear'},
                       {title: 12, name: 'twelve'}, {title: 'Été'}, {title: 'ete'}]);
    )");
    ZyUITableViewProxy& table = open();
    ui::SearchBar& bar = searchBarOf(table);
    // The bar becomes the table header, the window's 320 wide by 44 high; the hiding tests below
    // scroll by that 44.
    ASSERT_EQ(static_cast<ZyUITableView&>(table.view()).tableView().tableHeaderView()->frame(),
              Rect(0, 0, 320, 44));
    // Tapping the field starts editing and activates the search display, which retype needs.
    tap(centerOf(bar.field()));
    drain();
    ASSERT_TRUE(bar.isEditing());
    ASSERT_TRUE(display(table).isActive());
    struct Case {
        const char* settings;
        const char* text;
        const char* shown;
    } cases[] = {
        {"", "apple", "Apple pie,Crab apple"}, // either case, and in the middle
        {"table.filterCaseInsensitive = false", "apple", "Crab apple"},
        {"table.filterCaseInsensitive = true", "1", "12"},       // a number's text
        {"", "é", "Été"},                                        // "É" folds to "é"; accents count
        {"table.filterAttribute = 'name'", "t", "Apple pie,12"}, // rows without a name never match
        {"table.filterAttribute = null", "PEAR", "Pear"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // An empty settings string keeps whatever the earlier cases set.
        if (*c.settings) evalPumping(*bridge, c.settings);
        drain();
        // retype clears the previous case's text first, so each case filters by its own text
        // alone.
        retype(bar, c.text);
        drain();
        EXPECT_EQ(shownResults(table), c.shown);
    }
    // No text: no results table, the dimmed table below.
    retype(bar, "");
    drain();
    EXPECT_EQ(shownResults(table), "(none)");
    // With the text gone the search stays active: only the results table disappears.
    EXPECT_TRUE(display(table).isActive());
}

// The model has section "One" (a0, a1, x2) and section "Two" (b0, x1, b2, b3, x4). Typing "x"
// gives matches {2} in section 0 and {1, 4} in section 1, so search index 1 is section 1 row 1,
// "x1". The click's index counts rows across sections: a0 through x2 are 0 to 2, b0 is 3, x1 is 4.
TEST_F(TableScripts, TheSecondResultClicksItsRealRowInSearchModeThenTheSearchHides) {
    Ref<QuorlBridge> bridge = run(std::string(kSearchable) + R"(
        table.setData([{title: 'a0', header: 'One'}, {title: 'a1'}, {title: 'x2'},
                       {title: 'b0', header: 'Two'}, {title: 'x1'}, {title: 'b2'}, {title: 'b3'}, {title: 'x4'}]);
    )");
    ZyUITableViewProxy& table = open();
    ZyUITableView& native = static_cast<ZyUITableView&>(table.view());
    ui::SearchBar& bar = searchBarOf(table);
    tap(centerOf(bar.field()));
    retype(bar, "x");
    drain();
    EXPECT_EQ(native.searchResults().sets(), (std::vector<std::vector<int>>{{2}, {1, 4}}));
    ASSERT_EQ(shownResults(table), "x2,x1,x4");
    Ref<ui::TableView> results = display(table).searchResultsTableView();
    // An accessory of a result names its real row too (not in search mode, as the table's own).
    native.accessoryButtonTapped(results.get(), {0, 1});
    got(*bridge, "change:x,click:4:x1:Two:false");
    EXPECT_TRUE(display(table).isActive());
    eval(*bridge, "got = []");

    // Converts the result row's rect out of the results table's own coordinates, with nullptr as
    // the target, so the tap below lands on that row.
    Rect second = results->convertRectToView(results->rectForRow({0, 1}), nullptr);
    tap({second.midX(), second.midY()});
    // A tap on a result, unlike the accessory, reports search mode true and ends the search: the
    // bar stops editing, the keyboard goes and "searchHidden" reads true.
    got(*bridge, "click:4:x1:Two:true");
    EXPECT_FALSE(display(table).isActive());
    EXPECT_FALSE(bar.isEditing());
    EXPECT_FALSE(ui::Keyboard::shared().isVisible());
    EXPECT_EQ(eval(*bridge, "String(table.searchHidden)"), "true");
    // After 0.3 seconds the closing animation has run: the dimming view is gone and the table
    // scrolls again.
    advance(0.3);
    EXPECT_FALSE(display(table).dimmingView());
    EXPECT_FALSE(display(table).isShowingResults());
    EXPECT_TRUE(native.tableView().isScrollEnabled());

    // Cancel: the bar's own event with the text, then the text cleared and the search ended.
    eval(*bridge, "got = []");
    tap(centerOf(bar.field()));
    retype(bar, "b");
    drain();
    ASSERT_TRUE(bar.cancelButton());
    tap(centerOf(*bar.cancelButton()));
    // The cancel event carries the text the bar held, "b"; only after it is the text cleared.
    got(*bridge, "change:,change:b,cancel:b");
    EXPECT_EQ(bar.text(), "");
    EXPECT_FALSE(display(table).isActive());
    advance(0.3);
    EXPECT_FALSE(display(table).dimmingView());
}

// Matches for "x" are x1 in section 0 and x2, x3 in section 1, so result row 2 is section 1 row 2.
// replaceData leaves only one section, so until the matches are found again that result points at
// a section the model no longer has.
TEST_F(TableScripts, DataReplacedDuringASearchNeverLeadsToAGoneRow) {
    Ref<QuorlBridge> bridge = run(std::string(kSearchable) + R"(
        table.setData([{title: 'a0', header: 'One'}, {title: 'x1'},
                       {title: 'b0', header: 'Two'}, {title: 'x2'}, {title: 'x3'}]);
    )");
    ZyUITableViewProxy& table = open();
    ZyUITableView& native = static_cast<ZyUITableView&>(table.view());
    ui::SearchBar& bar = searchBarOf(table);
    tap(centerOf(bar.field()));
    retype(bar, "x");
    drain();
    ASSERT_EQ(shownResults(table), "x1,x2,x3");
    Ref<ui::TableView> results = display(table).searchResultsTableView();

    // Down to one section, on the main thread: until the matches are found again, the rows
    // of the gone section show empty and a tap on one names nothing.
    Ref<ZyUITableViewSectionProxy> only = ZyProxy::make<ZyUITableViewSectionProxy>(nullptr);
    Ref<ZyUITableViewRowProxy> row = ZyProxy::make<ZyUITableViewRowProxy>(nullptr);
    row->initWithProperties(rowDict("x only"));
    only->appendRow(row);
    native.replaceData({only}, 5);
    // The results table asks for a cell at the stale path; the row of the gone section shows with
    // empty text.
    EXPECT_EQ(native.cellForRow(results.get(), {0, 2})->textLabel().text(), "");
    // A selection at the stale path names nothing; the drain then lets the matches be found again,
    // which leaves a single match, so search index 1 maps to nothing.
    native.didSelectRow(results.get(), {0, 2});
    drain();
    EXPECT_EQ(native.searchResults().count(), 1) << "found again within the turn";
    EXPECT_FALSE(native.indexPathFromSearchIndex(1));
    native.didSelectRow(results.get(), {0, 2});
    drain();
    // Neither selection reached the script as a click.
    EXPECT_EQ(eval(*bridge, "got.filter(function(g) { return g.indexOf('click') == 0 }).length"), "0");

    // Script actions while the results show are applied, then the matches follow once.
    tap(centerOf(bar.field()));
    retype(bar, "x");
    drain();
    ASSERT_EQ(shownResults(table), "x only");
    // Three rows appended while the results show; after one drain the results follow with "x more"
    // and "x last", and "none" stays out for lacking the text.
    evalPumping(*bridge, "table.appendRow({title: 'x more'}); table.appendRow({title: 'none'});"
                         "table.appendRow({title: 'x last'})");
    drain();
    EXPECT_EQ(shownResults(table), "x only,x more,x last");
}

// Native tables without a script: the "searchHidden" cases and the hide retried before layout.
class TableSearchHiding : public TableTest {
protected:
    // A fresh bar proxy for each test, since every TEST_F builds its own fixture object.
    Ref<ZyUISearchBarProxy> bar = ZyProxy::make<ZyUISearchBarProxy>(nullptr);
};

TEST_F(TableSearchHiding, SearchHiddenFollowsTheBarAndScrollsItOutOfSight) {
    Ref<RecordingTableProxy> plain = table();
    // A table with no bar and no "searchHidden" set reads hidden.
    EXPECT_EQ(plain->valueForUndefinedKey("searchHidden"), Value(true)) << "no search, no hint: hidden";

    // Not opened yet, so the bar and the hidden flag are set before the first layout; after it the
    // offset is the bar's 44.
    Ref<RecordingTableProxy> t = table({{"search", Value(bar)}, {"searchHidden", Value(true)}}, false);
    t->setData(titledRows(30), Value());
    open(t.get());
    advance(1);
    EXPECT_EQ(platform(t.get()).contentOffset(), (Point{0, 44})) << "the bar just out of sight";
    EXPECT_EQ(t->valueForUndefinedKey("searchHidden"), Value(true));

    t->setValueForKey(Value(false), "searchHidden");
    advance(1);
    EXPECT_EQ(platform(t.get()).contentOffset(), (Point{0, 0}));

    // Removing the bar: "searchHidden" reads false and the header is gone.
    t->setValueForKey(Value::null(), "search");
    // Clearing "search" takes down the header and the search controller and clears the bar's
    // delegate.
    drain();
    EXPECT_EQ(t->valueForUndefinedKey("searchHidden"), Value(false));
    EXPECT_FALSE(platform(t.get()).tableHeaderView());
    EXPECT_FALSE(native(t.get()).searchController());
    EXPECT_FALSE(static_cast<ZyUISearchBar&>(bar->view()).delegate()) << "the bar lets go of the table";

    // Anything but a search bar is reported and changes nothing.
    LogCapture log;
    // Wrong types are logged, and the table keeps its state: still no header.
    t->setValueForKey(Value("bar"), "search");
    t->setValueForKey(Value(Array::create()), "filterAttribute");
    drain();
    EXPECT_TRUE(
        log.contains("Invalid type passed to function. expected: ZyUISearchBarProxy or nil, was: String"))
        << log.text();
    EXPECT_TRUE(log.contains("Invalid type passed to function. expected: String or nil, was: Array"))
        << log.text();
    EXPECT_FALSE(platform(t.get()).tableHeaderView());
}

TEST_F(TableSearchHiding, ThePromptMakesTheHeader75HighAndClearedTextReloadsTheVisibleRows) {
    // With a prompt the header is 75 high, and hiding scrolls the whole 75 out of sight.
    bar->setValueForKey(Value("Pick a row"), "prompt");
    Ref<RecordingTableProxy> t = table({{"search", Value(bar)}, {"searchHidden", Value(true)}}, false);
    t->setData(titledRows(30), Value());
    open(t.get());
    advance(1);
    ASSERT_TRUE(platform(t.get()).tableHeaderView());
    EXPECT_EQ(platform(t.get()).tableHeaderView()->frame(), Rect(0, 0, 320, 75));
    EXPECT_EQ(platform(t.get()).contentOffset(), (Point{0, 75})) << "out of sight, prompt and all";

    ui::SearchBar& searchBar = bar->searchBar();
    t->setValueForKey(Value(false), "searchHidden");
    advance(1);
    ASSERT_TRUE(searchBar.field().becomeFirstResponder());
    ui::Application& app = ui::Application::shared();
    ASSERT_TRUE(app.insertText("R"));
    // Discards the updates that typing "R" caused, so the next take holds only what clearing the
    // text did: one reloadRows of the visible rows, starting at row 0.0, with the " a5" suffix the
    // test's message calls no animation.
    t->take();
    ASSERT_TRUE(app.deleteBackward());
    std::vector<std::string> updates = t->take();
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_TRUE(updates[0].starts_with("reloadRows 0.0 0.1 ")) << updates[0];
    EXPECT_TRUE(updates[0].ends_with(" a5")) << "without animation: " << updates[0];
    searchBar.field().resignFirstResponder();
}

// A program that quits during the search's closing animation ends its script context first:
// the sections let go of their rows, and the hide that follows must not reload rows the model
// no longer has.
TEST_F(TableSearchHiding, AHideAfterTheSectionsLetGoOfTheirRowsReloadsFromTheModel) {
    Ref<RecordingTableProxy> t = table({{"search", Value(bar)}}, false);
    t->setData(titledRows(30), Value());
    open(t.get());
    advance(1);
    ZyUITableView& view = native(t.get());
    ASSERT_FALSE(platform(t.get()).indexPathsForVisibleRows().empty());

    // While the model matches, the rows on screen are reloaded as before.
    t->take();
    // With the model intact, a hide reloads the rows on screen, beginning at 0.0.
    view.hideSearchScreen();
    std::vector<std::string> updates = t->take();
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_TRUE(updates[0].starts_with("reloadRows 0.0 ")) << updates[0];

    // Destroying every section makes it let go of its rows while the platform table still lists
    // them; the second hide must then read the row count from the model, which now has none.
    for (const Ref<ZyUITableViewSectionProxy>& section : view.sections())
        section->destroy();
    LogCapture log;
    view.hideSearchScreen();
    drain();
    EXPECT_FALSE(log.contains("invalid table update")) << log.text();
    EXPECT_EQ(platform(t.get()).numberOfRows(0), 0);
    EXPECT_TRUE(platform(t.get()).indexPathsForVisibleRows().empty());
}

// A zero frame means no width, so setting "searchHidden" cannot hide and schedules a retry
// instead. The repeated hideSearchScreen calls add no second retry: after 0.1 seconds exactly one
// is still pending.
TEST_F(TableSearchHiding, AHideBeforeLayoutIsRetriedOnceEveryTenthOfASecondUntilTheTableHasAWidth) {
    Ref<RecordingTableProxy> t = table({{"search", Value(bar)}}, false);
    t->setData(titledRows(30), Value());
    ZyUITableView& view = native(t.get());
    view.setFrame(Rect());
    t->setValueForKey(Value(true), "searchHidden");
    drain();
    EXPECT_TRUE(view.hideRetryPending());
    view.hideSearchScreen();
    view.hideSearchScreen();
    advance(0.1);
    EXPECT_TRUE(view.hideRetryPending()) << "still no width: one retry again";

    // The platform table alone gets a width: the retry finds it.
    platform(t.get()).setFrame(Rect(0, 0, 320, 480));
    platform(t.get()).reloadData();
    advance(0.1);
    EXPECT_FALSE(view.hideRetryPending());
    advance(1);
    EXPECT_EQ(platform(t.get()).contentOffset(), (Point{0, 44}));

    // A frame change of the view while hidden hides at once and drops a pending retry.
    platform(t.get()).setFrame(Rect());
    view.hideSearchScreen();
    ASSERT_TRUE(view.hideRetryPending());
    platform(t.get()).setContentOffset({0, 0});
    view.setFrame(Rect(0, 0, 320, 400));
    EXPECT_FALSE(view.hideRetryPending());
    EXPECT_EQ(platform(t.get()).contentOffset(), (Point{0, 44}));
}

TEST_F(TableSearchHiding, ATableFreedWithARetryPendingIsNotTouchedAndItsBarForgetsIt) {
    WeakPtr<ZyUITableView> weak;
    {
        // Made with make rather than table(), so TearDown holds no reference and no window keeps
        // the view alive once the proxy is destroyed.
        Ref<RecordingTableProxy> t = ZyProxy::make<RecordingTableProxy>(nullptr);
        t->setValueForKey(Value(bar), "search");
        t->setValueForKey(Value(true), "searchHidden");
        ZyUITableView& view = native(t.get());
        view.setFrame(Rect());
        view.hideSearchScreen();
        ASSERT_TRUE(view.hideRetryPending());
        weak = WeakPtr<ZyUITableView>(&view);
        t->destroy();
    }
    drain();
    // The native view is gone after the drain although its retry was still scheduled; the 0.5
    // seconds that follow let any retry time pass without touching it.
    EXPECT_TRUE(weak.expired());
    advance(0.5);
    // The bar lives on: its keys reach no table.
    Ref<ui::Window> window = openInWindow(bar.get(), Rect(0, 0, 320, 480));
    window->makeKeyAndVisible();
    ui::SearchBar& searchBar = bar->searchBar();
    ASSERT_TRUE(searchBar.field().becomeFirstResponder());
    EXPECT_TRUE(ui::Application::shared().insertText("x"));
    EXPECT_EQ(searchBar.text(), "x");
    EXPECT_FALSE(static_cast<ZyUISearchBar&>(bar->view()).delegate());
    searchBar.field().resignFirstResponder();
}

} // namespace
} // namespace zy::test
