/*
 * Tests the table proxy's data model and the platform table updates it asks for. A recording table
 * proxy logs each platform call as text; take returns the calls logged so far, and later takes
 * start empty. layout prints sections separated by bars with headers in brackets, and invariant
 * checks the model. Each case loads data, acts through setData or the row methods, then compares
 * layout and recorded calls. Calls name index paths as section.row, with the animation style after
 * a.
 */
#include "Classes/widgets/ZyUITableViewAction.h"
#include "TableTestSupport.h"

namespace zy::test {
namespace {

using Calls = std::vector<std::string>;

class TableModel : public TableTest {
protected:
    // A loaded table of the data, its first updates taken.
    Ref<RecordingTableProxy> loaded(const Value& data) {
        // Loading records a reload; taking it here leaves the recorder empty for the action under
        // test.
        Ref<RecordingTableProxy> t = table();
        t->setData(data, Value());
        t->take();
        return t;
    }
    // Options dictionary carrying an explicit animationStyle, which the recorded calls show after
    // a.
    static Value options(int style) { return Value(Dictionary::create({{"animationStyle", Value(style)}})); }
    static Value args(std::initializer_list<Value> items) { return list(items); }
};

// An explicit animationStyle wins, even when given as the string "4" or together with animated.
// Otherwise animated true gives 0, and anything else, including no properties at all, gives 5.
TEST_F(TableModel, AnimationStyleComesFromTheStyleElseFromAnimated) {
    auto dict = [](std::initializer_list<Dictionary::Entry> e) { return Value(Dictionary::create(e)); };
    struct Case {
        Value properties;
        int32_t style;
    } cases[] = {
        {Value(), 5},
        {dict({}), 5},
        {dict({{"animated", Value(true)}}), 0},
        {dict({{"animated", Value(false)}}), 5},
        {dict({{"animationStyle", Value(3)}, {"animated", Value(true)}}), 3},
        {dict({{"animationStyle", Value("4")}}), 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZyUITableViewAction::animationStyleForProperties(c.properties), c.style)
            << c.properties.description();
}

// A header on a row starts a new section with that row first. A footer goes to the section the row
// is in. Values that are not rows are dropped. Rows after a section proxy are appended to it.
// Every case records exactly one reloadData.
TEST_F(TableModel, SetDataGroupsRowsIntoSections) {
    Ref<ZyUITableViewSectionProxy> given = ZyProxy::make<ZyUITableViewSectionProxy>(nullptr);
    given->replaceValue(Value("S"), "headerTitle", false);
    given->appendRow(ZyProxy::make<ZyUITableViewRowProxy>(nullptr));
    given->rows()[0]->replaceValue(Value("A"), "title", false);
    struct Case {
        const char* name;
        Value data;
        std::string layout;
        std::vector<std::string> footers;
    } cases[] = {
        {"header and footer",
         list({rowDict("R0"), rowDict("R1", {{"header", Value("H")}}),
               rowDict("R2", {{"footer", Value("F")}})}),
         "R0 | [H] R1 R2",
         {"", "F"}},
        {"footer only first", list({rowDict("R0", {{"footer", Value("F")}}), rowDict("R1")}), "R0 R1", {"F"}},
        {"junk is skipped", list({Value(1), Value("text"), rowDict("R0"), Value::null()}), "R0", {""}},
        {"rows after a section proxy join it", list({Value(given), rowDict("B")}), "[S] A B", {""}},
        {"null", Value::null(), "", {}},
        {"empty", list({}), "", {}},
    };
    for (const Case& c : cases) {
        Ref<RecordingTableProxy> t = table();
        t->setData(c.data, Value());
        EXPECT_EQ(layout(t.get()), c.layout) << c.name;
        std::vector<std::string> footers;
        for (const auto& section : native(t.get()).sections())
            footers.push_back(section->footerTitle());
        EXPECT_EQ(footers, c.footers) << c.name;
        EXPECT_TRUE(invariant(t.get())) << c.name;
        EXPECT_EQ(t->take(), Calls({"reloadData"})) << c.name;
        // Null or empty data leaves no sections in the model, yet the platform table still reports
        // one.
        EXPECT_EQ(platform(t.get()).numberOfSections(), std::max<int>(1, static_cast<int>(footers.size())));
    }
}

// A header row inserted inside a section splits it. The rows after it are deleted with style 5 and
// moved into the new section, which is inserted with the given style 3. At a section boundary
// nothing is deleted, but after a section's last row an empty deleteRows is still recorded.
TEST_F(TableModel, HeaderRowsMakeSectionsAndMoveTheRowsAfterThem) {
    struct Case {
        const char* name;
        Value data;
        bool after;
        int index;
        std::string layout;
        Calls calls;
    } cases[] = {
        {"after row 1 of 0-4",
         titledRows(5),
         true,
         1,
         "R0 R1 | [H] N R2 R3 R4",
         {"deleteRows 0.2 0.3 0.4 a5", "insertSections 1 a3"}},
        {"after a section's last row",
         list({rowDict("R0"), rowDict("R1"), rowDict("R2", {{"header", Value("X")}})}),
         true,
         1,
         "R0 R1 | [H] N | [X] R2",
         {"deleteRows a5", "insertSections 1 a3"}},
        {"before row 0 of section 1",
         list({rowDict("R0"), rowDict("R1", {{"header", Value("X")}}), rowDict("R2")}),
         false,
         1,
         "R0 | [H] N | [X] R1 R2",
         {"insertSections 1 a3"}},
        {"before row 0 of section 0", titledRows(2), false, 0, "[H] N | R0 R1", {"insertSections 0 a3"}},
        {"before row 1",
         titledRows(3),
         false,
         1,
         "R0 | [H] N R1 R2",
         {"deleteRows 0.1 0.2 a5", "insertSections 1 a3"}},
    };
    for (const Case& c : cases) {
        Ref<RecordingTableProxy> t = loaded(c.data);
        Value row = rowDict("N", {{"header", Value("H")}});
        if (c.after)
            t->insertRowAfter(args({Value(c.index), row, options(3)}));
        else
            t->insertRowBefore(args({Value(c.index), row, options(3)}));
        EXPECT_EQ(layout(t.get()), c.layout) << c.name;
        EXPECT_EQ(t->take(), c.calls) << c.name;
        EXPECT_TRUE(invariant(t.get())) << c.name;
    }
}

// Without a header, a row is inserted at its path directly, using the options' style or 5 when
// none is given. A header turns an append into a section insert, and animated true gives style 0.
TEST_F(TableModel, RowActionsEditTheModelThenTellThePlatformTable) {
    struct Case {
        const char* name;
        std::function<void(ZyUITableViewProxy&)> act;
        std::string layout;
        Calls calls;
    } cases[] = {
        {"insert before",
         [](auto& t) {
             t.insertRowBefore(args({Value(1), rowDict("N")}));
         },
         "R0 N R1 R2",
         {"insertRows 0.1 a5"}},
        {"insert after",
         [](auto& t) {
             t.insertRowAfter(args({Value(1), rowDict("N"), options(2)}));
         },
         "R0 R1 N R2",
         {"insertRows 0.2 a2"}},
        {"append",
         [](auto& t) {
             t.appendRow(args({rowDict("N"), options(4)}));
         },
         "R0 R1 R2 N",
         {"insertRows 0.3 a4"}},
        {"append with a header",
         [](auto& t) {
             t.appendRow(args({rowDict("N", {{"header", Value("H")}}),
                               Value(Dictionary::create({{"animated", Value(true)}}))}));
         },
         "R0 R1 R2 | [H] N",
         {"insertSections 1 a0"}},
        {"delete",
         [](auto& t) {
             t.deleteRow(args({Value(1), options(1)}));
         },
         "R0 R2",
         {"deleteRows 0.1 a1"}},
        {"update by dictionary",
         [](auto& t) {
             t.updateRow(args({Value(2), rowDict("U")}));
         },
         "R0 R1 U",
         {"reloadRows 0.2 a5"}},
    };
    for (const Case& c : cases) {
        Ref<RecordingTableProxy> t = loaded(titledRows(3));
        c.act(t.get());
        EXPECT_EQ(layout(t.get()), c.layout) << c.name;
        EXPECT_EQ(t->take(), c.calls) << c.name;
        EXPECT_TRUE(invariant(t.get())) << c.name;
    }
}

TEST_F(TableModel, DeletedAndReplacedRowsLeaveTheModelAndAskForNoReload) {
    Ref<RecordingTableProxy> t = loaded(titledRows(3));
    // The rows at indexes 1 and 2 are held so their state can be checked after removal.
    RefPtr<ZyUITableViewRowProxy> deleted = native(t.get()).rowForIndex(1);
    RefPtr<ZyUITableViewRowProxy> replaced = native(t.get()).rowForIndex(2);
    RefPtr<ZyUITableViewSectionProxy> section = native(t.get()).sectionForIndex(0);
    t->deleteRow(args({Value(1)}));
    // After the delete, index 1 holds the old row 2 (R2), so this update replaces that row.
    t->updateRow(args({Value(1), rowDict("U")}));
    t->take();
    // Deleted: no table or parent, numbers kept. Replaced: nothing left at all.
    EXPECT_FALSE(deleted->table());
    EXPECT_FALSE(deleted->parent());
    EXPECT_EQ(deleted->section(), section);
    EXPECT_EQ(deleted->row(), 1);
    EXPECT_FALSE(replaced->table());
    EXPECT_FALSE(replaced->section());
    EXPECT_FALSE(replaced->parent());
    deleted->setValueForKey(Value("changed"), "title");
    replaced->setValueForKey(Value("changed"), "title");
    // Changes to either detached row, drained, ask the table for nothing.
    drain();
    EXPECT_EQ(t->take(), Calls());
    // A row still in place reloads where it is, once for several changes.
    RefPtr<ZyUITableViewRowProxy> kept = native(t.get()).rowForIndex(1);
    kept->setValueForKey(Value("K"), "title");
    kept->setValueForKey(Value("K2"), "title");
    drain();
    // Two title changes before one drain produce one reloadRows at 0.1, and the cell shows the
    // later title.
    EXPECT_EQ(t->take(), Calls({"reloadRows 0.1 a5"}));
    EXPECT_EQ(platform(t.get()).cellForRow({0, 1})->textLabel().text(), "K2");
}

TEST_F(TableModel, UpdateRowWithTheSameRowReloadsItInPlace) {
    Ref<RecordingTableProxy> t = loaded(titledRows(3));
    RefPtr<ZyUITableViewRowProxy> row = native(t.get()).rowForIndex(1);
    // Passing the row already at that index reloads it in place with the given style, keeping it
    // installed.
    t->updateRow(args({Value(1), Value(row), options(0)}));
    EXPECT_EQ(t->take(), Calls({"reloadRows 0.1 a0"}));
    EXPECT_EQ(row->table().get(), &native(t.get()));
    EXPECT_EQ(native(t.get()).rowForIndex(1), row);
    EXPECT_TRUE(invariant(t.get()));
}

TEST_F(TableModel, DeletingTheOnlyRowLeavesAnEmptySection) {
    Ref<RecordingTableProxy> t = loaded(titledRows(1));
    t->deleteRow(args({Value(0)}));
    // The section stays with zero rows rather than being deleted.
    EXPECT_EQ(t->take(), Calls({"deleteRows 0.0 a5"}));
    ASSERT_EQ(native(t.get()).sections().size(), 1u);
    EXPECT_EQ(native(t.get()).sections()[0]->rowCount(), 0);
    EXPECT_TRUE(invariant(t.get()));
}

TEST_F(TableModel, ReloadFromCountReloadsDeletesAndInsertsSections) {
    // Builds n rows that each carry a header, so the data has n sections of one row.
    auto sections = [](int n) {
        Ref<Array> data = Array::create();
        for (int i = 0; i < n; ++i)
            data->append(rowDict("R" + std::to_string(i), {{"header", Value("H" + std::to_string(i))}}));
        return Value(data);
    };
    struct Case {
        int from, to, style;
        bool editing;
        Calls calls;
    } cases[] = {
        {0, 0, 0, false, {"begin", "reloadSections 0 a0", "end"}},
        {3, 1, 0, false, {"begin", "reloadSections 0 a0", "deleteSections 1 2 a0", "end"}},
        {1, 3, 0, false, {"begin", "reloadSections 0 a0", "insertSections 1 2 a0", "end"}},
        {2, 1, 5, false, {"reloadData"}},
        {2, 1, 5, true, {"begin", "reloadSections 0 a5", "deleteSections 1 a5", "end"}},
    };
    for (const Case& c : cases) {
        Ref<RecordingTableProxy> t = loaded(sections(c.from));
        // Editing is set before the take, so calls caused by switching it on are dropped.
        if (c.editing) t->setValueForKey(Value(true), "editing");
        t->take();
        t->setData(sections(c.to), options(c.style));
        EXPECT_EQ(t->take(), c.calls) << c.from << " to " << c.to << " style " << c.style;
        EXPECT_TRUE(invariant(t.get()));
    }
}

// Each wrong argument is logged, and the table keeps its R0 R1 layout with no platform calls.
TEST_F(TableModel, WrongArgumentsAreReportedAndChangeNothing) {
    Ref<RecordingTableProxy> t = loaded(titledRows(2));
    struct Case {
        const char* name;
        std::function<void(ZyUITableViewProxy&)> act;
        const char* logged;
    } cases[] = {
        {"setData of a number", [](auto& p) { p.setData(Value(5), Value()); },
         "Invalid type passed to function. expected: Array or nil, was:"},
        {"insert after 99",
         [](auto& p) {
             p.insertRowAfter(args({Value(99), rowDict("N")}));
         },
         "no row found for index"},
        {"insert before -1",
         [](auto& p) {
             p.insertRowBefore(args({Value(-1), rowDict("N")}));
         },
         "no row found for index"},
        {"delete -1", [](auto& p) { p.deleteRow(args({Value(-1)})); }, "[WARN] no row found for index: -1"},
        {"update 99",
         [](auto& p) {
             p.updateRow(args({Value(99), rowDict("N")}));
         },
         "cannot find row at index: 99"},
        {"append a number", [](auto& p) { p.appendRow(args({Value(3)})); },
         "couldn't determine row data from argument"},
        {"append an installed row", [](auto& p) { p.appendRow(args({Value(native(p).rowForIndex(0))})); },
         "row is already in a table"},
    };
    for (const Case& c : cases) {
        LogCapture capture;
        c.act(t.get());
        EXPECT_TRUE(capture.contains(c.logged)) << c.name << ": " << capture.text();
        EXPECT_EQ(layout(t.get()), "R0 R1") << c.name;
        EXPECT_EQ(t->take(), Calls()) << c.name;
    }
    // An empty table gives different messages for delete and for insert.
    Ref<RecordingTableProxy> empty = table();
    LogCapture capture;
    empty->deleteRow(args({Value(0)}));
    empty->insertRowAfter(args({Value(0), rowDict("N")}));
    EXPECT_TRUE(capture.contains("[WARN] no rows found in table, ignoring delete")) << capture.text();
    EXPECT_TRUE(capture.contains("invalid number of rows")) << capture.text();
}

TEST_F(TableModel, AnUpdateThePlatformTableRefusesIsLoggedAndReloads) {
    Ref<RecordingTableProxy> t = loaded(titledRows(2));
    // A row whose section the table does not hold: the model is unchanged, the insert is not.
    Ref<ZyUITableViewSectionProxy> stray = ZyProxy::make<ZyUITableViewSectionProxy>(nullptr);
    Ref<ZyUITableViewRowProxy> row = ZyProxy::make<ZyUITableViewRowProxy>(nullptr);
    // The row names a section that the table does not hold.
    row->setSection(stray.ptr());
    LogCapture capture;
    native(t.get()).dispatchAction(
        Value(ZyUITableViewAction::create(Value(row), Value(), TableActionAppendRow)));
    Calls calls = t->take();
    // The platform insert is recorded first, then a FAILED entry follows it. The model keeps its
    // two rows and still passes the invariant.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], "insertRows 0.0 a5");
    EXPECT_EQ(calls[1].rfind("FAILED ", 0), 0u) << calls[1];
    EXPECT_TRUE(capture.contains("[ERROR] invalid table update: ")) << capture.text();
    EXPECT_EQ(layout(t.get()), "R0 R1");
    EXPECT_TRUE(invariant(t.get()));
}

TEST_F(TableModel, SetDataInstallsNothingTwice) {
    Ref<RecordingTableProxy> other = loaded(titledRows(1));
    RefPtr<ZyUITableViewRowProxy> foreign = native(other.get()).rowForIndex(0);
    Ref<RecordingTableProxy> t = loaded(titledRows(2));
    RefPtr<ZyUITableViewRowProxy> own = native(t.get()).rowForIndex(1);
    LogCapture capture;
    // The second copy of own and the row owned by the other table are each skipped with a warning.
    // own (R1) is accepted once, and foreign stays in the other table.
    t->setData(list({Value(own), Value(own), Value(foreign), rowDict("N")}), Value());
    EXPECT_EQ(layout(t.get()), "R1 N");
    EXPECT_EQ(capture.count("[WARN] setData skips"), 2u) << capture.text();
    EXPECT_EQ(foreign->table().get(), &native(other.get()));
    EXPECT_TRUE(invariant(t.get()));
    EXPECT_TRUE(invariant(other.get()));
}

TEST_F(TableModel, AppendingToATableWithoutSectionsSetsItsData) {
    Ref<RecordingTableProxy> t = table();
    // With no sections yet, the first append acts as setData and records reloadData. The second
    // inserts at 0.1 with style 5.
    t->appendRow(args({rowDict("R0")}));
    t->appendRow(args({rowDict("R1")}));
    EXPECT_EQ(layout(t.get()), "R0 R1");
    EXPECT_EQ(t->take(), Calls({"reloadData", "insertRows 0.1 a5"}));
    EXPECT_TRUE(invariant(t.get()));
}

TEST_F(TableModel, SectionTitlesReloadTheSectionOnlyWhileInstalled) {
    Ref<ZyUITableViewSectionProxy> section = ZyProxy::make<ZyUITableViewSectionProxy>(nullptr);
    section->setValueForKey(Value("before"), "headerTitle");
    // The section proxy sits between R0 and R1, so it becomes section 1 and R1 joins it.
    Ref<RecordingTableProxy> t = loaded(list({rowDict("R0"), Value(section), rowDict("R1")}));
    section->setValueForKey(Value("after"), "headerTitle");
    EXPECT_EQ(t->take(), Calls({"reloadSections 1 a5"}));
    // The titled header of section 1 is 22 high on the platform table.
    EXPECT_EQ(platform(t.get()).rectForHeader(1).height(), 22);
    // A script's add on an installed section reloads it, too.
    section->add(list({Value(ZyProxy::make<ZyUITableViewRowProxy>(nullptr))}));
    EXPECT_EQ(t->take(), Calls({"reloadSections 1 a5"}));
    EXPECT_TRUE(invariant(t.get()));
    // A row the table shows elsewhere stays where it is; what is no row is reported.
    LogCapture capture;
    // A number added and a string removed are each reported by type. Then a row shown in section 0
    // is refused and stays where it is, so section 1 keeps R1 and the earlier added row.
    section->add(Value(5));
    section->remove(list({Value("row")}));
    EXPECT_EQ(capture.count("Invalid type passed to function. expected: ZyUITableViewRowProxy, was:"), 2u)
        << capture.text();
    section->add(list({Value(native(t.get()).rowForIndex(0))}));
    EXPECT_TRUE(capture.contains("is already in a table, not added")) << capture.text();
    EXPECT_EQ(section->rowCount(), 2);
    EXPECT_EQ(t->take(), Calls());
    // Replaced data: the old section is no longer the table's and asks for nothing.
    t->setData(titledRows(1), Value());
    t->take();
    EXPECT_FALSE(section->table());
    section->setValueForKey(Value("gone"), "footerTitle");
    EXPECT_EQ(t->take(), Calls());
}

} // namespace
} // namespace zy::test
