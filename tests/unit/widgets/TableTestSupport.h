/*
 * Supports the table widget tests: a platform table that records every update call it gets, a
 * native table and proxy that install it, builders for row data, and the TableTest fixture.
 * RecordingTableProxy::newView makes a RecordingZyTable, whose makePlatformTable returns a
 * RecordingTableView writing into the proxy's own trace; take() then hands back only the entries
 * added since the previous take. TableTest keeps every table and window it makes so that TearDown
 * destroys the tables before the base fixture ends, and adds touch helpers plus checks of the
 * model's numbering and links (invariant) and a text form of its contents (layout).
 */
#pragma once

#include "Classes/widgets/ZyUITableView.h"
#include "Classes/widgets/ZyUITableViewProxy.h"
#include "Classes/widgets/ZyUITableViewRowProxy.h"
#include "Classes/widgets/ZyUITableViewSectionProxy.h"
#include "ScriptTestSupport.h"
#include "ValueBuilders.h"
#include "platform/base/Log.h"
#include "platform/ui/TouchRouter.h"
#include "tests/unit/view/ViewTestSupport.h"

#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace zy::test {

// A platform table that writes down every update it is told, then does it (its own
// consistency check included: a failure is written down too).
class RecordingTableView final : public ui::TableView {
public:
    // Keeps a reference to the trace, so the trace must outlive the table; RecordingTableProxy
    // owns the one it passes.
    RecordingTableView(const Rect& frame, ui::TableViewStyle style, Trace& trace)
        : ui::TableView(frame, style), m_trace(trace) {}

    // m_depth is above zero while a recorded update runs in the base class, so calls the base
    // class makes into these overrides are not written again; each outer request shows up once.
    void reloadData() override {
        if (m_depth == 0) m_trace.add("reloadData");
        ui::TableView::reloadData();
    }
    void beginUpdates() override {
        if (m_depth == 0) m_trace.add("begin");
        ui::TableView::beginUpdates();
    }
    // Nested ends pass straight through; an outermost end writes "end" and, if the base class
    // reports a failure, its error text too.
    bool endUpdates(std::string* error) override {
        if (m_depth > 0) return ui::TableView::endUpdates(error);
        m_trace.add("end");
        return checked(ui::TableView::endUpdates(error), error);
    }
    bool insertRows(const std::vector<ui::IndexPath>& paths, ui::TableViewRowAnimation a,
                    std::string* e) override {
        return record(
            "insertRows" + describe(paths), a, [&] { return ui::TableView::insertRows(paths, a, e); }, e);
    }
    bool deleteRows(const std::vector<ui::IndexPath>& paths, ui::TableViewRowAnimation a,
                    std::string* e) override {
        return record(
            "deleteRows" + describe(paths), a, [&] { return ui::TableView::deleteRows(paths, a, e); }, e);
    }
    bool reloadRows(const std::vector<ui::IndexPath>& paths, ui::TableViewRowAnimation a,
                    std::string* e) override {
        return record(
            "reloadRows" + describe(paths), a, [&] { return ui::TableView::reloadRows(paths, a, e); }, e);
    }
    bool insertSections(const ui::IndexSet& s, ui::TableViewRowAnimation a, std::string* e) override {
        return record(
            "insertSections" + describe(s), a, [&] { return ui::TableView::insertSections(s, a, e); }, e);
    }
    bool deleteSections(const ui::IndexSet& s, ui::TableViewRowAnimation a, std::string* e) override {
        return record(
            "deleteSections" + describe(s), a, [&] { return ui::TableView::deleteSections(s, a, e); }, e);
    }
    bool reloadSections(const ui::IndexSet& s, ui::TableViewRowAnimation a, std::string* e) override {
        return record(
            "reloadSections" + describe(s), a, [&] { return ui::TableView::reloadSections(s, a, e); }, e);
    }

private:
    template <class Fn>
    bool record(const std::string& what, ui::TableViewRowAnimation a, Fn&& call, std::string* e) {
        // Writes entries such as "reloadRows 0.2 a5": the call's name, each path as section.row,
        // then the animation as its integer value.
        if (m_depth == 0) m_trace.add(what + " a" + std::to_string(static_cast<int>(a)));
        ++m_depth;
        bool ok = call();
        --m_depth;
        // Only the outermost call records a failure; an inner failure is passed up and recorded
        // there once.
        return m_depth == 0 ? checked(ok, e) : ok;
    }
    bool checked(bool ok, std::string* error) {
        // With no error pointer the entry is "FAILED " with nothing after it.
        if (!ok) m_trace.add("FAILED " + (error ? *error : std::string()));
        return ok;
    }
    // Paths {0,0} and {0,1} become " 0.0 0.1", the form the tests match with starts_with.
    static std::string describe(const std::vector<ui::IndexPath>& paths) {
        std::string text;
        for (const auto& p : paths)
            text += " " + std::to_string(p.section) + "." + std::to_string(p.row);
        return text;
    }
    static std::string describe(const ui::IndexSet& set) {
        std::string text;
        for (int s : set)
            text += " " + std::to_string(s);
        return text;
    }
    Trace& m_trace;
    int m_depth = 0;
};

class RecordingZyTable final : public ZyUITableView {
public:
    explicit RecordingZyTable(Trace& trace) : m_trace(trace) {}

protected:
    // Overrides the native table's factory for its platform table, so every update the widget
    // makes goes through the recording subclass.
    Ref<ui::TableView> makePlatformTable(const Rect& frame, ui::TableViewStyle style) override {
        return adoptRef(new RecordingTableView(frame, style, m_trace));
    }

private:
    Trace& m_trace;
};

// A table proxy whose native view records its platform table's updates.
class RecordingTableProxy final : public ZyUITableViewProxy {
public:
    Trace trace;
    // Every native view this proxy makes records into the same trace member.
    RefPtr<ZyUIView> newView() override { return adoptRef(new RecordingZyTable(trace)); }
    // The updates since the last take.
    std::vector<std::string> take() {
        // m_taken counts the entries already handed out. With 5 entries the first take returns all
        // 5; after two more updates the next take returns just those 2.
        std::vector<std::string> all = trace.entries();
        std::vector<std::string> fresh(all.begin() + static_cast<long>(m_taken), all.end());
        m_taken = all.size();
        return fresh;
    }

private:
    size_t m_taken = 0;
};

// A row of a data array: a dictionary with a title and the given entries.
inline Value rowDict(const std::string& title, std::initializer_list<Dictionary::Entry> more = {}) {
    // The title is set after the given entries, so a "title" among them is overwritten.
    Ref<Dictionary> d = Dictionary::create(more);
    d->set("title", Value(title));
    return Value(d);
}

// Titles of rows "R0" ... "R<n-1>".
inline Value titledRows(int count, int from = 0) {
    Ref<Array> rows = Array::create();
    // titledRows(3, 5) gives rows "R5", "R6", "R7".
    for (int i = from; i < from + count; ++i)
        rows->append(rowDict("R" + std::to_string(i)));
    return Value(rows);
}

// A table proxy without a script context, opened in a 320 x 480 window on a manual clock.
class TableTest : public ViewTest {
protected:
    void TearDown() override {
        // Tables are destroyed before their windows are released and before the base fixture tears
        // down.
        for (auto& proxy : m_tables)
            proxy->destroy();
        m_tables.clear();
        m_windows.clear();
        ViewTest::TearDown();
    }

    Ref<RecordingTableProxy> table(std::vector<std::pair<std::string, Value>> properties = {},
                                   bool opened = true) {
        // With opened false, properties and data can be set before the table is first laid out in
        // a window.
        Ref<RecordingTableProxy> proxy = ZyProxy::make<RecordingTableProxy>(nullptr);
        for (const auto& [key, value] : properties)
            proxy->setValueForKey(value, key);
        m_tables.push_back(proxy);
        if (opened) open(proxy.get());
        return proxy;
    }
    void open(ZyViewProxy& proxy) {
        Ref<ui::Window> window = openInWindow(proxy, Rect(0, 0, 320, 480));
        window->makeKeyAndVisible();
        m_windows.push_back(window);
    }
    ui::TouchRouter& router() { return ui::Application::shared().touchRouter(); }
    // A finger from one point to another in steps 16 ms apart.
    void drag(Point from, Point to, int steps, bool lift = true) {
        // The finger moves in equal steps 16 ms apart: from y 400 to 300 in 10 steps is 10 points
        // per step. With lift false the finger stays down for the test to lift later.
        ASSERT_TRUE(router().touchDown(0, from));
        for (int i = 1; i <= steps; ++i) {
            advance(0.016);
            router().touchMove(0,
                               {from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps});
        }
        if (lift) router().touchUp(0, to);
    }
    void tap(Point p) {
        // Down and up at once, with no time between, so it reads as a tap and not a drag.
        ASSERT_TRUE(router().touchDown(0, p));
        router().touchUp(0, p);
    }
    static ZyUITableView& native(ZyUITableViewProxy& proxy) {
        return static_cast<ZyUITableView&>(proxy.view());
    }
    static ui::TableView& platform(ZyUITableViewProxy& proxy) { return native(proxy).tableView(); }

    // Every section and row numbered, linked and parented as the model promises, and the
    // platform table agreeing with the data source.
    static ::testing::AssertionResult invariant(ZyUITableViewProxy& proxy) {
        ZyUITableView& view = native(proxy);
        const auto& sections = view.sections();
        for (size_t s = 0; s < sections.size(); ++s) {
            ZyUITableViewSectionProxy& section = sections[s].get();
            std::string where = "section " + std::to_string(s);
            // Each section's stored number, table and parent must match its place and the proxy;
            // each row's number, section, parent and table likewise.
            if (section.section() != static_cast<int32_t>(s))
                return ::testing::AssertionFailure() << where << " numbered " << section.section();
            if (section.table().get() != &view)
                return ::testing::AssertionFailure() << where << " has no table";
            if (section.parent().get() != &proxy) return ::testing::AssertionFailure() << where << " parent";
            auto rows = section.rows();
            for (size_t r = 0; r < rows.size(); ++r) {
                std::string at = where + " row " + std::to_string(r);
                if (rows[r]->row() != static_cast<int32_t>(r))
                    return ::testing::AssertionFailure() << at << " numbered " << rows[r]->row();
                if (rows[r]->section().get() != &section)
                    return ::testing::AssertionFailure() << at << " section";
                if (rows[r]->parent().get() != &section)
                    return ::testing::AssertionFailure() << at << " parent";
                if (rows[r]->table().get() != &view) return ::testing::AssertionFailure() << at << " table";
            }
        }
        ui::TableView& t = view.tableView();
        // The platform table is compared only after it has loaded; before that it holds no counts
        // of its own.
        if (t.hasLoaded()) {
            // The platform table shows one section even when the model has none, so an empty model
            // expects 1.
            int expected = std::max<int>(1, static_cast<int>(sections.size()));
            if (t.numberOfSections() != expected)
                return ::testing::AssertionFailure()
                       << "platform shows " << t.numberOfSections() << " sections";
            for (size_t s = 0; s < sections.size(); ++s) {
                if (t.numberOfRows(static_cast<int>(s)) != sections[s]->rowCount())
                    return ::testing::AssertionFailure() << "platform section " << s << " rows";
            }
        }
        return ::testing::AssertionSuccess();
    }

    // "title@section.row" of every row, sections split by "|".
    static std::string layout(ZyUITableViewProxy& proxy) {
        std::string text;
        for (const auto& section : native(proxy).sections()) {
            if (!text.empty()) text += " | ";
            std::string header = section->headerTitle();
            if (!header.empty()) text += "[" + header + "] ";
            for (const auto& row : section->rows())
                text += row->valueForUndefinedKey("title").stringOr("?") + " ";
            // Drops the space after a section's last title. Example: "[One] a0 a1 | [Two] b0"; a
            // section without a header title gets no brackets, and a title that gives no string is
            // written "?".
            if (!text.empty() && text.back() == ' ') text.pop_back();
        }
        return text;
    }

    std::vector<Ref<RecordingTableProxy>> m_tables;
    std::vector<Ref<ui::Window>> m_windows;
};

} // namespace zy::test
