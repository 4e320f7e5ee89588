/*
 * Tests SearchDisplayController over a table whose header is a search bar. The tests cover a tap
 * on the field starting the search with a dimming view, typing showing a separate results table,
 * the timed end of a search, and the weak link from the bar back to its display. Recorder serves
 * as the delegate and data source for all of them and logs into one list. It finds the matches
 * when the bar's text changes and logs row counts only for the results table, so the log shows
 * that the results reload after the bar's delegate has run. Taps go through the TouchRouter and
 * typing through Application::insertText, each followed by drain().
 */
#include "UiTestSupport.h"

#include "platform/ui/SearchDisplayController.h"
#include "platform/ui/TableViewController.h"
#include "platform/ui/TouchRouter.h"
#include "platform/ui/Window.h"

#include <algorithm>

namespace zy::ui {
namespace {

// Matching against these words: "a" finds apple, banana, grape and pear (4), "an" finds only
// banana, and "p" finds apple, grape and pear.
const std::vector<std::string> kWords{"apple", "banana", "cherry", "grape", "pear"};

// One log for the bar's delegate, the display's delegate and the results' data source, so
// that the order of their calls shows.
struct Recorder : SearchBarDelegate, SearchDisplayDelegate, TableViewDataSource, TableViewDelegate {
    void searchBarTextDidChange(SearchBar&, const std::string& text) override {
        calls.push_back("change:" + text);
        matches.clear();
        // A match is any word that contains the text. Empty text matches nothing, which is what
        // hides the results again.
        for (const std::string& word : kWords)
            if (!text.empty() && word.find(text) != std::string::npos) matches.push_back(word);
    }
    void searchBarCancelButtonClicked(SearchBar&) override { calls.push_back("cancel"); }
    void searchDisplayControllerWillShowSearchResultsTableView(SearchDisplayController&,
                                                               TableView&) override {
        calls.push_back("willShow");
    }
    void searchDisplayControllerDidEndSearch(SearchDisplayController&) override { calls.push_back("didEnd"); }
    int numberOfRows(TableView& table, int) override {
        // The main table is also asked for its rows; only the results table is logged, so the log
        // stays about the search.
        if (&table == results) calls.push_back("rows:" + std::to_string(matches.size()));
        return &table == results ? static_cast<int>(matches.size()) : static_cast<int>(kWords.size());
    }
    Ref<TableViewCell> cellForRow(TableView& table, const IndexPath& path) override {
        Ref<TableViewCell> cell = TableViewCell::create();
        const auto& list = &table == results ? matches : kWords;
        cell->textLabel().setText(list[static_cast<size_t>(path.row)]);
        return cell;
    }
    void didSelectRow(TableView&, const IndexPath& path) override {
        // This indexes `matches`, so selection is only tested on the results table.
        calls.push_back("select:" + matches[static_cast<size_t>(path.row)]);
    }
    int count(const std::string& call) const {
        return static_cast<int>(std::count(calls.begin(), calls.end(), call));
    }

    std::vector<std::string> calls;
    std::vector<std::string> matches;
    TableView* results = nullptr;
};

// A table of five words in a holder view, a search bar as its header, and a search display
// over it, as a searchable script table sets them up.
class SearchDisplayTest : public test::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        window = Window::create(Rect(0, 0, 320, 480));
        window->makeKeyAndVisible();
        holder = View::create(Rect(0, 0, 320, 480));
        window->addSubview(holder);
        table = TableView::create(Rect(0, 0, 320, 480));
        table->setDataSource(&recorder);
        table->setDelegate(&recorder);
        holder->addSubview(table);
        bar = SearchBar::create(Rect(0, 0, 320, 44));
        bar->setDelegate(&recorder);
        table->setTableHeaderView(RefPtr<View>(bar.ptr()));
        controller = TableViewController::create();
        controller->setTableView(table);
        display = SearchDisplayController::create(bar.get(), controller.get()).ptr();
        display->setDelegate(&recorder);
        display->setSearchResultsDataSource(&recorder);
        display->setSearchResultsDelegate(&recorder);
        // The raw pointer lets the data source tell the results table from the main one. The weak
        // test clears it when the display goes.
        recorder.results = display->searchResultsTableView().ptr();
        // Laying out first gives the header bar its frame before tests work out tap points from
        // it.
        table->layoutIfNeeded();
    }
    void TearDown() override {
        display = nullptr;
        window = nullptr;
        UiTest::TearDown();
    }
    TouchRouter& router() { return Application::shared().touchRouter(); }
    void tap(Point p) {
        ASSERT_TRUE(router().touchDown(0, p));
        router().touchUp(0, p);
        drain();
    }
    static Point centerOf(const View& view) {
        // Converts to the coordinates the router's touches use, so a view's centre can be tapped.
        Rect r = view.convertRectToView(view.bounds(), nullptr);
        return {r.midX(), r.midY()};
    }
    void type(const std::string& text) {
        for (char c : text)
            ASSERT_TRUE(Application::shared().insertText(std::string(1, c)));
        drain();
    }
    // The results count as shown while their table sits in the holder beside the main table.
    bool resultsShown() const { return recorder.results->superview().get() == holder.ptr(); }

    Recorder recorder;
    RefPtr<Window> window;
    // These initial objects only give the Ref members a value until SetUp replaces them.
    Ref<View> holder = View::create();
    Ref<TableView> table = TableView::create();
    Ref<SearchBar> bar = SearchBar::create();
    Ref<TableViewController> controller = TableViewController::create();
    RefPtr<SearchDisplayController> display;
};

TEST_F(SearchDisplayTest, EditingDimsBelowTheBarAndTextShowsResultsReloadedAfterTheBarsDelegate) {
    EXPECT_EQ(controller->tableView().get(), table.ptr());
    EXPECT_EQ(table->superview().get(), holder.ptr()) << "the controller's table stays where it is";
    tap(centerOf(bar->field()));
    ASSERT_TRUE(display->isActive());
    ASSERT_TRUE(display->dimmingView());
    // The dimming view covers everything below the 44-point bar: 480 - 44 = 436.
    EXPECT_EQ(display->dimmingView()->frame(), Rect(0, 44, 320, 436));
    EXPECT_TRUE(bar->showsCancelButton());
    EXPECT_FALSE(resultsShown()) << "no text, no results";

    type("an");
    ASSERT_TRUE(resultsShown());
    EXPECT_EQ(recorder.results->frame(), Rect(0, 44, 320, 436));
    // Besides the table, the holder now holds the dimming view and the results table, with the
    // results on top.
    EXPECT_GT(holder->subviews().size(), 2u);
    EXPECT_EQ(holder->subviews().back().ptr(), recorder.results) << "above the dimming";
    // Shown once, each change reloaded after the bar's delegate has found the matches.
    std::vector<std::string> expected{"change:a", "willShow", "rows:4", "change:an", "rows:1"};
    EXPECT_EQ(recorder.calls, expected);
    EXPECT_EQ(recorder.results->numberOfRows(0), 1);

    // Clearing the text takes the results away and leaves the dimming.
    ASSERT_TRUE(Application::shared().deleteBackward());
    ASSERT_TRUE(Application::shared().deleteBackward());
    EXPECT_FALSE(resultsShown());
    EXPECT_TRUE(display->dimmingView());

    type("p");
    // Row 1 of the "p" matches is grape.
    Rect first = recorder.results->convertRectToView(recorder.results->rectForRow({0, 1}), nullptr);
    tap({first.midX(), first.midY()});
    EXPECT_EQ(recorder.calls.back(), "select:grape");
}

TEST_F(SearchDisplayTest, EndingPlaysOutForAThirdOfASecondThenTellsDidEndSearchOnce) {
    // The results cover the dimming while there is text, so a tap on it comes without.
    struct Case {
        const char* how;
        const char* text;
        std::function<void()> end;
    } cases[] = {
        {"cancel button", "a", [this] { tap(centerOf(*bar->cancelButton())); }},
        {"tap on the dimming", "",
         [this] {
             // This case types no text, because results would cover the dimming view and the tap
             // would land on them instead.
             tap({160, 200});
         }},
        {"by code", "a", [this] { display->setActive(false, true); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        recorder.calls.clear();
        tap(centerOf(bar->field()));
        type(c.text);
        // The results must be shown exactly when the case's text is non-empty.
        ASSERT_EQ(resultsShown(), *c.text != 0);
        c.end();
        EXPECT_FALSE(display->isActive());
        EXPECT_FALSE(bar->isEditing());
        EXPECT_FALSE(bar->showsCancelButton()) << "back as it was";
        // The end plays out over a third of a second: nothing is reported at 0.25 s, and didEnd
        // arrives by 0.35 s, along with removal of the dimming view and the results. The extra
        // second shows it is never repeated.
        advance(0.25);
        EXPECT_EQ(recorder.count("didEnd"), 0);
        EXPECT_TRUE(display->dimmingView()) << "still fading";
        advance(0.1);
        EXPECT_EQ(recorder.count("didEnd"), 1);
        EXPECT_FALSE(display->dimmingView());
        EXPECT_FALSE(resultsShown());
        advance(1);
        EXPECT_EQ(recorder.count("didEnd"), 1);
        // Resets the bar so that the next case starts from empty text.
        bar->setText("");
    }

    // Without animation it ends at once; an end overtaken by a new start ends nothing.
    recorder.calls.clear();
    tap(centerOf(bar->field()));
    display->setActive(false, false);
    EXPECT_EQ(recorder.count("didEnd"), 1);
    tap(centerOf(bar->field()));
    // An animated end is started, and 0.1 s later a tap starts the search again. The pending end
    // must then report nothing and must not take away the new dimming view.
    display->setActive(false, true);
    advance(0.1);
    tap(centerOf(bar->field()));
    advance(1);
    EXPECT_EQ(recorder.count("didEnd"), 1);
    EXPECT_TRUE(display->isActive());
    EXPECT_TRUE(display->dimmingView());
}

TEST_F(SearchDisplayTest, TheBarKnowsItsDisplayOnlyWeakly) {
    tap(centerOf(bar->field()));
    type("a");
    ASSERT_TRUE(resultsShown());
    WeakPtr<SearchDisplayController> weak(display);
    WeakPtr<TableView> results(recorder.results);
    // Dropping the fixture's strong reference destroys the controller, which shows the bar does
    // not keep it alive. The results table and the dimming view leave the holder with it, leaving
    // the main table alone.
    display = nullptr;
    recorder.results = nullptr;
    EXPECT_TRUE(weak.expired());
    EXPECT_FALSE(bar->displayController());
    EXPECT_TRUE(results.expired()) << "the results table went with it, out of the holder";
    EXPECT_EQ(holder->subviews().size(), 1u) << "the dimming went with it";
    // The bar and its own delegate keep working without a display: the change still reaches the
    // recorder.
    type("b");
    EXPECT_EQ(recorder.calls.back(), "change:ab");
}

TEST(TableViewController, MakesATableOfItsStyleWhenGivenNone) {
    // Given no table, the controller makes one in the style it was created with, and the table
    // points back to it as its view controller.
    Ref<TableViewController> controller = TableViewController::create(TableViewStyle::Grouped);
    RefPtr<TableView> table = controller->tableView();
    ASSERT_TRUE(table);
    EXPECT_EQ(table->style(), TableViewStyle::Grouped);
    EXPECT_EQ(table->viewController().get(), controller.ptr());
    // Replacing the view with a plain view leaves tableView null instead of reusing the old table.
    controller->setView(View::create());
    EXPECT_FALSE(controller->tableView()) << "a view that is no table is not taken for one";
}

} // namespace
} // namespace zy::ui
