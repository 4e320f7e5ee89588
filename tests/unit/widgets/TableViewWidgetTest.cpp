/*
 * Tests the native table widget through RecordingTableProxy, without a script: header, footer and
 * row heights, a selection asked for before display, tap selection, swipe delete, moves, image
 * loader holds while scrolling, cell reuse over many rows, the section index, keyboard insets,
 * editing answers and the table's setters. Tables come from TableTest::table, which opens them in
 * a 320 by 480 window unless asked not to. Checks read the platform table's geometry and state, or
 * the update trace through take().
 */
#include "Classes/view/ZyRootViewController.h"
#include "Classes/widgets/ImageLoaderHolds.h"
#include "TableTestSupport.h"

namespace zy::test {
namespace {

using Calls = std::vector<std::string>;

class TableViewWidget : public TableTest {
protected:
    // Wraps values into the argument list that the proxy's methods take.
    static Value args(std::initializer_list<Value> items) { return list(items); }
    // A nil height sets no "height" at all; a non-nil childHeight adds a child 100 wide with that
    // height, which an "auto" height then measures.
    Ref<ZyUIViewProxy> sized(Value height, Value childHeight = Value()) {
        std::vector<std::pair<std::string, Value>> properties;
        if (!height.isNil()) properties.push_back({"height", height});
        Ref<ZyUIViewProxy> v = view(properties);
        if (!childHeight.isNil()) v->add(Value(view({{"height", childHeight}, {"width", Value(100)}})));
        return v;
    }
};

TEST_F(TableViewWidget, HeaderAndFooterHeightsFollowTitlesViewsAndDefaults) {
    // Plain: the default of 22 stands; grouped: 10 is too small for a title and grows by 20.
    for (auto [style, titled] : {std::pair{0, 22.0}, std::pair{1, 30.0}}) {
        Ref<RecordingTableProxy> t = table({{"style", Value(style)}});
        t->setData(list({rowDict("A", {{"header", Value("H")}}), rowDict("B", {{"header", Value::null()}}),
                         Value(ZyProxy::make<ZyUITableViewSectionProxy>(nullptr)), rowDict("C")}),
                   Value());
        EXPECT_EQ(platform(t.get()).rectForHeader(0).height(), titled) << style;
        EXPECT_EQ(platform(t.get()).rectForHeader(1).height(), 0) << style;
    }
    // A table footer view of 40 adds to every section's footer; a footer title of 10 gives 50.
    Ref<RecordingTableProxy> t = table({{"style", Value(1)}, {"footerView", Value(sized(Value(40)))}});
    t->setData(list({rowDict("A", {{"footer", Value("F")}}), rowDict("B", {{"header", Value("H")}})}),
               Value());
    // The first section has the footer title, 40 plus 10; the second has only the table footer
    // view's 40.
    EXPECT_EQ(platform(t.get()).rectForFooter(0).height(), 50);
    EXPECT_EQ(platform(t.get()).rectForFooter(1).height(), 40);

    // Section header views: pixels, "auto" (its content), and without a height 20.
    Ref<ZyUITableViewSectionProxy> fixed = ZyProxy::make<ZyUITableViewSectionProxy>(nullptr);
    // A header view of 33, an "auto" one measured from its 35-high child, and one with no height
    // that falls back to 20.
    fixed->replaceValue(Value(sized(Value(33))), "headerView", false);
    Ref<ZyUITableViewSectionProxy> automatic = ZyProxy::make<ZyUITableViewSectionProxy>(nullptr);
    automatic->replaceValue(Value(sized(Value("auto"), Value(35))), "headerView", false);
    Ref<ZyUITableViewSectionProxy> bare = ZyProxy::make<ZyUITableViewSectionProxy>(nullptr);
    bare->replaceValue(Value(sized(Value())), "headerView", false);
    Ref<RecordingTableProxy> views = table();
    views->setData(list({Value(fixed), Value(automatic), Value(bare)}), Value());
    EXPECT_EQ(platform(views.get()).rectForHeader(0).height(), 33);
    EXPECT_EQ(platform(views.get()).rectForHeader(1).height(), 35);
    EXPECT_EQ(platform(views.get()).rectForHeader(2).height(), 20);
}

TEST_F(TableViewWidget, RowHeightsAreClampedByTheTableSettings) {
    struct Case {
        std::vector<std::pair<std::string, Value>> properties;
        double height;
        double tiny;
    } cases[] = {
        // Below 1 in the end: the table's default row height.
        {{}, 30, 44},
        {{{"rowHeight", Value(50)}}, 50, 50},
        {{{"rowHeight", Value(50)}, {"minRowHeight", Value(60)}}, 60, 60},
        {{{"rowHeight", Value(50)}, {"maxRowHeight", Value(40)}}, 40, 40},
    };
    for (const Case& c : cases) {
        Ref<RecordingTableProxy> t = table(c.properties);
        t->setData(list({rowDict("A", {{"height", Value(30)}}), rowDict("B", {{"height", Value(0.5)}})}),
                   Value());
        EXPECT_EQ(platform(t.get()).rectForRow({0, 0}).height(), c.height);
        EXPECT_EQ(platform(t.get()).rectForRow({0, 1}).height(), c.tiny);
    }
}

TEST_F(TableViewWidget, ASelectionAskedForEarlyWaitsUntilTheTableHasShownRows) {
    Ref<RecordingTableProxy> t = table({}, false);
    t->setData(titledRows(60), Value());
    // Asked for before the table is open; nothing can be selected until rows have been shown.
    t->selectRow(args({Value(30)}));
    EXPECT_FALSE(native(t.get()).initiallyDisplayed());
    open(t.get());
    EXPECT_TRUE(native(t.get()).initiallyDisplayed()) << "past one screen the first pass counts";
    // The selection is not made at once: not after 0.05 seconds, but by 0.1 the row is selected
    // and scrolled so its middle sits in the middle of the table's bounds.
    advance(0.05);
    EXPECT_FALSE(platform(t.get()).indexPathForSelectedRow());
    advance(0.05);
    ASSERT_TRUE(platform(t.get()).indexPathForSelectedRow());
    EXPECT_EQ(platform(t.get()).indexPathForSelectedRow()->row, 30);
    Rect row = platform(t.get()).rectForRow({0, 30});
    EXPECT_NEAR(platform(t.get()).contentOffset().y, row.midY() - platform(t.get()).bounds().height() / 2,
                0.5)
        << "scrolled to the middle without animation";
}

TEST_F(TableViewWidget, TapsSelectOnlyWhenSelectionWasAllowed) {
    Ref<RecordingTableProxy> t = table();
    t->setData(titledRows(5), Value());
    // y 110 is the middle of the third 44-point row, row 2. Without "allowsSelection" the tap's
    // selection is dropped at once.
    tap({100, 44 * 2 + 22});
    EXPECT_FALSE(platform(t.get()).indexPathForSelectedRow()) << "deselected again at once";
    t->setValueForKey(Value(true), "allowsSelection");
    tap({100, 44 * 2 + 22});
    ASSERT_TRUE(platform(t.get()).indexPathForSelectedRow());
    EXPECT_EQ(platform(t.get()).indexPathForSelectedRow()->row, 2);
}

TEST_F(TableViewWidget, SwipeDeletingTheOnlyRowEmptiesTheListAndReloadsSectionZero) {
    Ref<RecordingTableProxy> t = table({{"editable", Value(true)}});
    t->setData(titledRows(1), Value());
    RefPtr<ZyUITableViewRowProxy> row = native(t.get()).rowForIndex(0);
    RefPtr<ZyUITableViewSectionProxy> section = native(t.get()).sectionForIndex(0);
    t->take();
    // A leftward drag of 100 points in 4 steps over the only row shows its delete button.
    drag({250, 22}, {150, 22}, 4);
    ASSERT_TRUE(platform(t.get()).deleteConfirmationRow());
    Rect button = platform(t.get()).cellForRow({0, 0})->deleteButtonRect();
    tap({button.midX(), button.midY()});
    // Deleting the last row reloads section 0 inside begin and end rather than deleting a row,
    // since the platform table keeps one section; the row and section are then unlinked from the
    // table.
    EXPECT_EQ(t->take(), Calls({"begin", "reloadSections 0 a0", "end"}));
    EXPECT_TRUE(native(t.get()).sections().empty());
    EXPECT_FALSE(row->table());
    EXPECT_FALSE(section->table());
    EXPECT_FALSE(section->parent());
    // Detached, the section's changes ask for nothing.
    section->setValueForKey(Value("H"), "headerTitle");
    EXPECT_EQ(t->take(), Calls());
}

TEST_F(TableViewWidget, AfterAMoveARowChangeReloadsTheTruePath) {
    Ref<RecordingTableProxy> t = table();
    t->setData(titledRows(4), Value());
    RefPtr<ZyUITableViewRowProxy> first = native(t.get()).rowForIndex(0);
    // Moves R0 from row 0 to row 2; layout and invariant show the renumbering, and a later change
    // to that row reloads 0.2, its new path.
    ASSERT_TRUE(platform(t.get()).moveRow({0, 0}, {0, 2}));
    EXPECT_EQ(layout(t.get()), "R1 R2 R0 R3");
    EXPECT_TRUE(invariant(t.get()));
    t->take();
    first->setValueForKey(Value("moved"), "title");
    drain();
    EXPECT_EQ(t->take(), Calls({"reloadRows 0.2 a5"}));
}

TEST_F(TableViewWidget, TheLoaderIsHeldWhileDraggingAndFreedAtRest) {
    Ref<RecordingTableProxy> t = table();
    t->setData(titledRows(100), Value());
    ZyUITableView& v = native(t.get());
    // A slow drag: let go at the lift.
    drag({160, 400}, {160, 300}, 10, false);
    EXPECT_TRUE(ImageLoaderHolds::isHeldBy(&v));
    advance(0.2);
    router().touchUp(0, {160, 300});
    EXPECT_FALSE(ImageLoaderHolds::isHeldBy(&v));
    // A fling: held until the glide ends.
    drag({160, 400}, {160, 100}, 5);
    EXPECT_TRUE(platform(t.get()).isDecelerating());
    EXPECT_TRUE(ImageLoaderHolds::isHeldBy(&v));
    for (int i = 0; i < 400 && platform(t.get()).isDecelerating(); ++i)
        advance(0.016);
    EXPECT_FALSE(ImageLoaderHolds::isHeldBy(&v));
    // A scroll to the top, also with nothing left to scroll.
    EXPECT_TRUE(platform(t.get()).scrollToTop());
    EXPECT_TRUE(ImageLoaderHolds::isHeldBy(&v));
    advance(0.5);
    EXPECT_FALSE(ImageLoaderHolds::isHeldBy(&v));
    EXPECT_TRUE(platform(t.get()).scrollToTop());
    advance(0.5);
    EXPECT_FALSE(ImageLoaderHolds::isHeldBy(&v));
    EXPECT_EQ(ImageLoaderHolds::holderCount(), 0u);
}

TEST_F(TableViewWidget, ATableDestroyedMidDragLetsGoOfTheLoader) {
    Ref<RecordingTableProxy> t = table();
    t->setData(titledRows(100), Value());
    // The address is kept before destroy so the hold can be checked afterwards; holds are looked
    // up by the table's address.
    const void* holder = &native(t.get());
    drag({160, 400}, {160, 300}, 5, false);
    EXPECT_TRUE(ImageLoaderHolds::isHeldBy(holder));
    t->destroy();
    EXPECT_FALSE(ImageLoaderHolds::isHeldBy(holder));
    router().touchUp(0, {160, 300});
    EXPECT_EQ(ImageLoaderHolds::holderCount(), 0u);
}

TEST_F(TableViewWidget, AfterScrollingTenThousandRowsOnlyVisibleRowsHoldViews) {
    Ref<RecordingTableProxy> t = table();
    t->setData(titledRows(10000), Value());
    ui::TableView& p = platform(t.get());
    // Jumps through 10000 rows in 4000-point steps, then to the end. Only the visible rows keep
    // item views, at most 12 in a 480-high window of 44-point rows, and the last one is "R9999".
    for (double y = 0; y < p.contentSize().height - 480; y += 4000)
        p.setContentOffset({0, y});
    p.setContentOffset({0, p.maximumContentOffset().y});
    EXPECT_EQ(p.itemViewCount(), p.indexPathsForVisibleRows().size());
    EXPECT_LE(p.itemViewCount(), 12u);
    EXPECT_EQ(p.visibleCells().back()->textLabel().text(), "R9999");
}

TEST_F(TableViewWidget, TheSectionIndexMapsTitlesToSectionsAndHidesWhileEditing) {
    Ref<RecordingTableProxy> t = table();
    t->setData(list({rowDict("A"), rowDict("B"), rowDict("C", {{"header", Value("C")}}), rowDict("D")}),
               Value());
    LogCapture capture;
    // The bare 3 in the list is logged and skipped, leaving the titles "a" and "c"; the title "c"
    // at position 1 leads to section 1.
    t->setValueForKey(list({Value(Dictionary::create({{"title", Value("a")}, {"index", Value(0)}})), Value(3),
                            Value(Dictionary::create({{"title", Value("c")}, {"index", Value(3)}}))}),
                      "index");
    EXPECT_TRUE(capture.contains("expected: Dictionary, was:")) << capture.text();
    ui::TableView& p = platform(t.get());
    EXPECT_EQ(p.sectionIndexTitles(), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(native(t.get()).sectionForSectionIndexTitle(p, "c", 1), 1);
    // Editing turns on the platform table's editing and hides the section index.
    t->setValueForKey(Value(true), "editing");
    EXPECT_TRUE(p.isEditing());
    EXPECT_TRUE(p.sectionIndexTitles().empty());
    EXPECT_EQ(t->valueForUndefinedKey("editing").toBool(), true);
}

TEST_F(TableViewWidget, TheKeyboardInsetsTheContentAndScrollsAFocusedRowIntoView) {
    Ref<RecordingTableProxy> empty = table();
    LogCapture capture;
    // With no rows the keyboard call is logged and no inset is set.
    native(empty.get()).keyboardDidShowAtHeight(264);
    EXPECT_TRUE(capture.contains("Value was not the value expected")) << capture.text();
    EXPECT_EQ(platform(empty.get()).contentInset(), Insets());

    Ref<RecordingTableProxy> t = table();
    t->setData(titledRows(20), Value());
    ZyUITableView& v = native(t.get());
    // The bottom inset covers what the keyboard hides: 480 minus 264 is 216.
    v.keyboardDidShowAtHeight(264);
    EXPECT_EQ(platform(t.get()).contentInset(), (Insets{0, 0, 480 - 264, 0}));
    RefPtr<ui::TableViewCell> cell = platform(t.get()).cellForRow({0, 8});
    ASSERT_TRUE(cell);
    v.scrollToShowView(*cell, 264);
    advance(1);
    // Row 8 ends at 396; 264 points stay visible above the keyboard.
    EXPECT_EQ(platform(t.get()).contentOffset().y, 396 - 264);

    // Under the root view, 20 points down the window, the root controller's measure is the
    // root view's: its 244 is the window's 264.
    Ref<ZyRootView> root = ZyRootView::create(Rect(0, 20, 320, 460));
    // The root view starts 20 points down, so 244 in its measure is the window's 264: the inset
    // stays 216, and row 8, ending at 396, scrolls to 396 minus 244, 152.
    v.superview()->addSubview(Ref<ui::View>(*root));
    root->addSubview(Ref<ui::View>(v));
    v.setFrame(Rect(0, 0, 320, 460));
    ZyUIScrollView& scroll = v;
    scroll.keyboardDidShowAtHeight(244);
    EXPECT_EQ(platform(t.get()).contentInset(), (Insets{0, 0, 480 - 264, 0}));
    platform(t.get()).setContentOffset({0, 0}, false);
    scroll.scrollToShowView(*cell, 244);
    advance(1);
    EXPECT_EQ(platform(t.get()).contentOffset().y, 396 - (264 - 20));
}

TEST_F(TableViewWidget, EditingAnswersFollowTheRowsThenTheTableFlags) {
    Ref<RecordingTableProxy> t = table({{"deleteButtonTitle", Value("Remove")}});
    t->setData(list({rowDict("plain"), rowDict("editable", {{"editable", Value(true)}}),
                     rowDict("fixed", {{"editable", Value(false)}, {"moveable", Value(false)}}),
                     rowDict("own", {{"deleteButtonTitle", Value("Bin")},
                                     {"indentionLevel", Value(2)},
                                     {"moveable", Value(true)}})}),
               Value());
    ZyUITableView& v = native(t.get());
    ui::TableView& p = platform(t.get());
    // Three digits per row: canEditRow, canMoveRow and the editing style as an integer.
    auto answers = [&](int row) {
        ui::IndexPath path{0, row};
        return std::to_string(v.canEditRow(p, path)) + std::to_string(v.canMoveRow(p, path)) +
               std::to_string(static_cast<int>(v.editingStyle(p, path)));
    };
    // Not editing: only a row that says so is editable; "moveable" rows move.
    EXPECT_EQ(answers(0), "000");
    EXPECT_EQ(answers(1), "101");
    EXPECT_EQ(answers(2), "000");
    EXPECT_EQ(answers(3), "010");
    t->setValueForKey(Value(true), "editing");
    // Editing makes a plain row editable; a row with "editable" false stays "000"; the row with
    // "moveable" true answers "111".
    EXPECT_EQ(answers(0), "101");
    EXPECT_EQ(answers(2), "000");
    EXPECT_EQ(answers(3), "111");
    t->setValueForKey(Value(false), "editing");
    t->setValueForKey(Value(true), "moving");
    EXPECT_EQ(answers(0), "110") << "moving: every row moves, none is deleted";
    EXPECT_TRUE(p.isEditing());
    // The row's own delete title wins over the table's; a row without one gets the table's
    // "Remove".
    EXPECT_EQ(v.titleForDeleteConfirmationButton(p, {0, 3}), "Bin");
    EXPECT_EQ(v.titleForDeleteConfirmationButton(p, {0, 0}), "Remove");
    EXPECT_EQ(v.indentationLevel(p, {0, 3}), 2);
    EXPECT_EQ(v.indentationLevel(p, {0, 0}), 0);
    // A second table (search results, later) is told nothing of the model's rows.
    Ref<ui::TableView> other = ui::TableView::create(Rect(0, 0, 320, 200));
    EXPECT_EQ(v.numberOfSections(other.get()), 1);
    EXPECT_EQ(v.numberOfRows(other.get(), 0), 0);
    EXPECT_FALSE(v.canEditRow(other.get(), {0, 1}));
}

TEST_F(TableViewWidget, TableSettersReachThePlatformTable) {
    Ref<RecordingTableProxy> t = table({{"headerTitle", Value("Top")},
                                        {"separatorStyle", Value(0)},
                                        {"scrollable", Value(false)},
                                        {"backgroundColor", Value("#ff0000")}});
    t->setData(titledRows(30), Value());
    ui::TableView& p = platform(t.get());
    // "headerTitle" makes a header view holding one subview that shows "Top"; the first row starts
    // right below it.
    ASSERT_TRUE(p.tableHeaderView());
    EXPECT_EQ(p.tableHeaderView()->subviews().size(), 1u);
    EXPECT_EQ(p.tableHeaderView()->subviews()[0]->displayedText(), "Top");
    EXPECT_EQ(p.rectForRow({0, 0}).y(), p.tableHeaderView()->frame().height()) << "rows start below it";
    EXPECT_EQ(p.separatorStyle(), ui::TableViewSeparatorStyle::None);
    EXPECT_FALSE(p.isScrollEnabled());
    ASSERT_TRUE(p.backgroundColor());
    EXPECT_EQ(p.backgroundColor()->red(), 1);

    // Only top and bottom are given; left and right stay 0.
    t->setContentInsets(list({Value(Dictionary::create({{"top", Value(15)}, {"bottom", Value(5)}}))}));
    EXPECT_EQ(p.contentInset(), (Insets{15, 0, 5, 0}));
    // The first argument is the offset: the table scrolls to 100.
    t->scrollToTop(list({Value(100), Value(Dictionary::create({{"animated", Value(false)}}))}));
    EXPECT_EQ(p.contentOffset().y, 100);
    // Position 1 scrolls row 10 to the top, so the offset equals that row's y.
    t->scrollToIndex(
        list({Value(10), Value(Dictionary::create({{"animated", Value(false)}, {"position", Value(1)}}))}));
    EXPECT_EQ(p.contentOffset().y, p.rectForRow({0, 10}).y());

    // The pull view sits right above the content, holding the proxy's view.
    Ref<ZyUIViewProxy> pull = view({{"height", Value(60)}});
    t->setValueForKey(Value(pull), "headerPullView");
    RefPtr<ui::View> holder = pull->view().superview();
    ASSERT_TRUE(holder);
    EXPECT_EQ(holder->superview().get(), &p);
    // The holder is a full table height tall and sits that height above the content, so a pull
    // down shows its lower part; a wrong type is logged, and null takes the holder out.
    EXPECT_EQ(holder->frame(), Rect(0, -p.bounds().height(), 320, p.bounds().height()));
    LogCapture capture;
    t->setValueForKey(Value(7), "headerPullView");
    EXPECT_TRUE(capture.contains("expected: ZyViewProxy or nil, was:")) << capture.text();
    t->setValueForKey(Value::null(), "headerPullView");
    EXPECT_FALSE(holder->superview());
}

} // namespace
} // namespace zy::test
