/*
 * Implements the table view: it owns one platform table, made on first use, and serves as its data
 * source and delegate from m_sections, a list of section proxies holding row proxies. Script edits
 * arrive as table actions through dispatchAction, which moves to the main thread, edits the model
 * first (rows, sections, their numbers and table links) and then tells the platform table the
 * matching insert, delete or reload, logging any error it returns. The flat-index conversions read
 * the same list. teardown runs once, from willDestroy or the destructor.
 */
#include "Classes/widgets/ZyUITableView.h"

#include "Classes/runtime/ClassKinds.h"
#include "Classes/runtime/ZyUtils.h"
#include "Classes/widgets/ImageLoaderHolds.h"
#include "Classes/widgets/ZyUITableViewAction.h"
#include "Classes/widgets/ZyUITableViewProxy.h"
#include "Classes/widgets/ZyUITableViewRowProxy.h"
#include "Classes/widgets/ZyUITableViewSectionProxy.h"
#include "platform/base/ClassRegistry.h"
#include "platform/base/Log.h"
#include "platform/foundation/RunLoop.h"

#include <algorithm>

namespace zy {

ZY_REGISTER_CLASS(ZyUITableView, [](ClassBuilder<ZyUITableView>& c) {
    c.method("dispatchAction:", &ZyUITableView::dispatchAction)
        .method("selectRow:", &ZyUITableView::selectRow)
        .method("deselectRow:", &ZyUITableView::deselectRow)
        .method("setContentInsets_:withObject:", &ZyUITableView::setContentInsets_)
        .method("setBackgroundColor_:", &ZyUITableView::setBackgroundColor_)
        .method("setSeparatorColor_:", &ZyUITableView::setSeparatorColor_)
        .method("setSeparatorStyle_:", &ZyUITableView::setSeparatorStyle_)
        .method("setRowHeight_:", &ZyUITableView::setRowHeight_)
        .method("setMinRowHeight_:", &ZyUITableView::setMinRowHeight_)
        .method("setMaxRowHeight_:", &ZyUITableView::setMaxRowHeight_)
        .method("setScrollable_:", &ZyUITableView::setScrollable_)
        .method("setEditable_:", &ZyUITableView::setEditable_)
        .method("setMoveable_:", &ZyUITableView::setMoveable_)
        .method("setEditing_:withObject:", &ZyUITableView::setEditing_)
        .method("setMoving_:withObject:", &ZyUITableView::setMoving_)
        .method("setAllowsSelection_:", &ZyUITableView::setAllowsSelection_)
        .method("setAllowsSelectionDuringEditing_:", &ZyUITableView::setAllowsSelectionDuringEditing_)
        .method("setHeaderTitle_:", &ZyUITableView::setHeaderTitle_)
        .method("setFooterTitle_:", &ZyUITableView::setFooterTitle_)
        .method("setHeaderView_:", &ZyUITableView::setHeaderView_)
        .method("setFooterView_:", &ZyUITableView::setFooterView_)
        .method("setHeaderPullView_:", &ZyUITableView::setHeaderPullView_)
        .method("setIndex_:", &ZyUITableView::setIndex_)
        .method("setBackgroundImage_:", &ZyUITableView::setBackgroundImage_)
        .method("setSearch_:", &ZyUITableView::setSearch_)
        .method("setSearchHidden_:", &ZyUITableView::setSearchHidden_)
        .method("setFilterAttribute_:", &ZyUITableView::setFilterAttribute_)
        .method("setFilterCaseInsensitive_:", &ZyUITableView::setFilterCaseInsensitive_)
        .kind(KindView)
        .defaultFactory();
})

namespace {

// Styles 0 to 5, the script's FADE to NONE, are cast straight to the platform animation; anything
// outside, such as -1 or 6, becomes None.
ui::TableViewRowAnimation animationOf(int32_t style) {
    if (style < 0 || style > 5) return ui::TableViewRowAnimation::None;
    return static_cast<ui::TableViewRowAnimation>(style);
}

// A row without a section is placed in section 0 at its own row number.
ui::IndexPath pathOf(const ZyUITableViewRowProxy& row) {
    RefPtr<ZyUITableViewSectionProxy> section = row.section();
    return {section ? section->section() : 0, row.row()};
}

} // namespace

ZyUITableView::ZyUITableView() = default;

ZyUITableView::~ZyUITableView() {
    teardown();
}

// Torn down before the base class runs its own willDestroy.
void ZyUITableView::willDestroy() {
    teardown();
    ZyUIView::willDestroy();
}

// m_tornDown turns a second call, such as the destructor after willDestroy, into a no-op.
void ZyUITableView::teardown() {
    if (m_tornDown) return;
    m_tornDown = true;
    // Resumes image loading only if this table had suspended it.
    holdImageLoader(false);
    if (m_hideRetry) {
        m_hideRetry->invalidate();
        m_hideRetry = nullptr;
    }
    releaseSearch();
    if (m_tableview) {
        // The platform table keeps plain pointers to its data source and delegate.
        m_tableview->setDataSource(nullptr);
        m_tableview->setDelegate(nullptr);
    }
}

// Null when there is no proxy or it is not a table proxy.
RefPtr<ZyUITableViewProxy> ZyUITableView::tableProxy() const {
    RefPtr<ZyProxy> own = proxy();
    return RefPtr<ZyUITableViewProxy>(dynamic_cast<ZyUITableViewProxy*>(own.get()));
}

Ref<ui::TableView> ZyUITableView::makePlatformTable(const Rect& frame, ui::TableViewStyle style) {
    return ui::TableView::create(frame, style);
}

// On first use, style 1 on the proxy gives a grouped table and any other or missing value a plain
// one. The frame is the bounds moved to the origin, and this object becomes data source and
// delegate before the colour and search view are applied.
ui::TableView& ZyUITableView::tableView() {
    if (!m_tableview) {
        RefPtr<ZyUITableViewProxy> own = tableProxy();
        int style = own ? ZyUtils::intValue(own->valueForUndefinedKey("style"), 0) : 0;
        Rect b = bounds();
        m_tableview = makePlatformTable(Rect(0, 0, b.width(), b.height()),
                                        style == 1 ? ui::TableViewStyle::Grouped : ui::TableViewStyle::Plain);
        m_tableview->setDataSource(this);
        m_tableview->setDelegate(this);
        m_tableview->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
        setBackgroundColor_(own ? own->valueForUndefinedKey("backgroundColor") : Value());
        updateSearchView();
    }
    // Runs on every call, so a table taken out of this view is put back the next time it is asked
    // for.
    if (m_tableview->superview().get() != this) addSubview(Ref<ui::View>(*m_tableview));
    return *m_tableview;
}

// A script array of the section proxies in display order.
Value ZyUITableView::sectionsValue() const {
    Ref<Array> list = Array::create();
    for (const Ref<ZyUITableViewSectionProxy>& section : m_sections)
        list->append(Value(section));
    return Value(list);
}

// Only logs; the model edit already made is not undone.
void ZyUITableView::report(bool ok, const std::string& error) const {
    if (!ok) log("[ERROR] invalid table update: %@", error);
}

// Reloading rows is only valid while the platform's section and row counts still match the
// model's; any mismatch, such as 3 model sections against 2 in the table, falls back to a full
// reload.
void ZyUITableView::reloadVisibleRows(ui::TableView& table) {
    std::vector<ui::IndexPath> visible = table.indexPathsForVisibleRows();
    if (visible.empty()) return;
    bool matches = table.numberOfSections() == numberOfSections(table);
    for (int section = 0; matches && section < table.numberOfSections(); ++section)
        matches = table.numberOfRows(section) == numberOfRows(table, section);
    if (!matches) {
        table.reloadData();
        return;
    }
    std::string error;
    report(table.reloadRows(visible, ui::TableViewRowAnimation::None, &error), error);
}

// Callable from any thread: elsewhere it reposts itself to the main thread, holding this view
// until the block runs.
void ZyUITableView::platformReloadData() {
    if (!RunLoop::isMainThread()) {
        Ref<ZyUITableView> self(*this);
        RunLoop::main().post([self] { self->platformReloadData(); });
        return;
    }
    tableView().reloadData();
}

// Actions

void ZyUITableView::dispatchAction(const Value& value) {
    // A value that is not a table action is dropped before any thread hop; the value is copied
    // into the block and checked again on the main thread.
    auto* action = value.objectAs<ZyUITableViewAction>();
    if (!action) return;
    if (!RunLoop::isMainThread()) {
        Ref<ZyUITableView> self(*this);
        RunLoop::main().post([self, value] { self->dispatchAction(value); });
        return;
    }
    Ref<ZyUITableView> keep(*this);
    // searchDataChanged is called first for every action that gets this far.
    searchDataChanged();
    ui::TableView& table = tableView();
    ui::TableViewRowAnimation animation = animationOf(action->animation());
    std::string error;
    auto* row = action->obj().objectAs<ZyUITableViewRowProxy>();
    switch (action->type()) {
    case TableActionUpdateRow:
        if (!row) return;
        // Replaces the row at its stored number in its section, then reloads just that path.
        updateRow(*row);
        report(table.reloadRows({pathOf(*row)}, animation, &error), error);
        break;
    case TableActionDeleteRow: {
        if (!row) return;
        // The path before the removal: the row keeps its numbers.
        ui::IndexPath path = pathOf(*row);
        // A row no longer at its path, such as one already deleted, is ignored.
        if (rowForIndexPath(path).get() != row) return;
        // keepRow keeps the row alive after its section lets go of it, while its links are
        // cleared.
        Ref<ZyUITableViewRowProxy> keepRow(*row);
        deleteRow(*row);
        row->setTable(nullptr);
        row->setParent(nullptr);
        report(table.deleteRows({path}, animation, &error), error);
        break;
    }
    case TableActionInsertRowBefore:
    case TableActionInsertRowAfter: {
        if (!row) return;
        RefPtr<ZyUITableViewSectionProxy> section = row->section();
        bool before = action->type() == TableActionInsertRowBefore;
        // Before anchors on the row at the new row's number and after on the one just before it.
        // Example: a row numbered 3 anchors on row 3 when inserted before and on row 2 when
        // inserted after.
        RefPtr<ZyUITableViewRowProxy> anchor =
            section ? section->rowAtIndex(before ? row->row() : row->row() - 1) : nullptr;
        if (!anchor) {
            // The row at that place went since the action was made; the end still takes it.
            if (!section) return;
            // The row's number becomes the section's current count, e.g. 4 in a section of 4 rows.
            row->setRow(section->rowCount());
            appendRow(*row);
        } else if (before) {
            insertRowBefore(*row, *anchor);
        } else {
            insertRowAfter(*row, *anchor);
        }
        report(table.insertRows({pathOf(*row)}, animation, &error), error);
        break;
    }
    case TableActionInsertRowBeforeWithSection:
    case TableActionInsertRowAfterWithSection:
        if (!row) return;
        applyInsertWithSection(*row, action->type(), animation);
        break;
    case TableActionAppendRow:
        if (!row) return;
        appendRow(*row);
        report(table.insertRows({pathOf(*row)}, animation, &error), error);
        break;
    case TableActionAppendRowWithSection: {
        if (!row) return;
        RefPtr<ZyUITableViewSectionProxy> section = row->section();
        if (!section) return;
        // The new section goes last, numbered with the list size before the push, e.g. 2 for a
        // table of 2 sections, the same index then told to the platform.
        section->setSection(static_cast<int32_t>(m_sections.size()));
        m_sections.push_back(Ref<ZyUITableViewSectionProxy>(*section));
        appendRow(*row);
        report(table.insertSections(ui::IndexSet(static_cast<int>(m_sections.size()) - 1), animation, &error),
               error);
        break;
    }
    case TableActionReloadSection: {
        auto* section = action->obj().objectAs<ZyUITableViewSectionProxy>();
        // Only a section still at its place: a detached one names nothing here.
        int32_t at = section ? section->section() : -1;
        if (!section || !sectionForIndex(at) || sectionForIndex(at).get() != section) return;
        report(table.reloadSections(ui::IndexSet(at), animation, &error), error);
        break;
    }
    case TableActionReloadRow: {
        if (!row) return;
        ui::IndexPath path = pathOf(*row);
        if (rowForIndexPath(path).get() != row) return;
        report(table.reloadRows({path}, animation, &error), error);
        break;
    }
    case TableActionReplaceData: {
        std::vector<Ref<ZyUITableViewSectionProxy>> list;
        // Items that are not section proxies are skipped; a non-array object gives an empty table.
        if (action->obj().isArray()) {
            for (const Value& item : action->obj().array()) {
                if (auto* section = item.objectAs<ZyUITableViewSectionProxy>())
                    list.push_back(Ref<ZyUITableViewSectionProxy>(*section));
            }
        }
        replaceData(std::move(list), action->animation());
        break;
    }
    default:
        break;
    }
}

// Inserts a new section at the row's section number s, with the row as its first row. Before at k
// 0 inserts the section on its own; otherwise the rows of section s-1 from k on move into it after
// the new row. Example: s 2, k 3, section 1 with 5 rows: rows 3 and 4 leave section 1, section 2
// is inserted and holds the new row and then those two.
void ZyUITableView::applyInsertWithSection(ZyUITableViewRowProxy& row, int32_t code,
                                           ui::TableViewRowAnimation animation) {
    RefPtr<ZyUITableViewSectionProxy> section = row.section();
    if (!section) return;
    ui::TableView& table = tableView();
    // A negative section number counts as 0.
    auto s = static_cast<size_t>(std::max(0, section->section()));
    int32_t k = row.row();
    // The new row always becomes row 0 of its section.
    row.setRow(0);
    std::string error;
    auto renumberSections = [this] {
        for (size_t i = 0; i < m_sections.size(); ++i)
            m_sections[i]->setSection(static_cast<int32_t>(i));
    };
    // s may equal the section count, which appends; s 0 is allowed only for before at k 0, since
    // every other case splits section s-1.
    if (s > m_sections.size() || (s == 0 && !(code == TableActionInsertRowBeforeWithSection && k == 0))) {
        log("[ERROR] invalid table update: no section before section %d", static_cast<int>(s));
        return;
    }
    if (code == TableActionInsertRowBeforeWithSection && k == 0) {
        m_sections.insert(m_sections.begin() + static_cast<long>(s),
                          Ref<ZyUITableViewSectionProxy>(*section));
        renumberSections();
        appendRow(row);
        report(table.insertSections(ui::IndexSet(static_cast<int>(s)), animation, &error), error);
        return;
    }
    // The rows from the insertion point on leave the old section for the new one.
    ZyUITableViewSectionProxy& old = m_sections[s - 1].get();
    int32_t count = old.rowCount();
    std::vector<ui::IndexPath> deleted;
    std::vector<Ref<ZyUITableViewRowProxy>> moved;
    for (int32_t p = k; p < count; ++p) {
        // Always takes index k: each removal shifts the next row down to k, while p only counts
        // and gives the platform paths.
        RefPtr<ZyUITableViewRowProxy> leaving = old.rowAtIndex(k);
        if (!leaving) break;
        deleted.push_back({static_cast<int>(s - 1), p});
        deleteRow(*leaving);
        leaving->setSection(section.get());
        leaving->setParent(section.get());
        moved.push_back(leaving.releaseNonNull());
    }
    // The rows are deleted on the platform, without animation, before the section is inserted.
    report(table.deleteRows(deleted, ui::TableViewRowAnimation::None, &error), error);
    m_sections.insert(m_sections.begin() + static_cast<long>(s), Ref<ZyUITableViewSectionProxy>(*section));
    renumberSections();
    appendRow(row);
    // Moved rows follow the new row in their old order.
    for (const Ref<ZyUITableViewRowProxy>& leaving : moved)
        appendRow(leaving.get());
    report(table.insertSections(ui::IndexSet(static_cast<int>(s)), animation, &error), error);
}

// Only old sections whose parent is this table's proxy are detached, so a section already under
// another parent keeps its links. The new ones are attached, numbered by position and their rows
// reordered, then the platform is reloaded from the old to the new section count.
void ZyUITableView::replaceData(std::vector<Ref<ZyUITableViewSectionProxy>> sections, int32_t animation) {
    auto oldCount = static_cast<int32_t>(m_sections.size());
    RefPtr<ZyUITableViewProxy> own = tableProxy();
    for (const Ref<ZyUITableViewSectionProxy>& section : m_sections) {
        if (section->parent().get() != own.get()) continue;
        section->setTable(nullptr);
        section->setParent(nullptr);
    }
    m_sections = std::move(sections);
    searchDataChanged();
    for (size_t i = 0; i < m_sections.size(); ++i) {
        ZyUITableViewSectionProxy& section = m_sections[i].get();
        section.setTable(this);
        section.setParent(own.get());
        section.setSection(static_cast<int32_t>(i));
        section.reorderRows();
    }
    reloadDataFromCount(oldCount, static_cast<int32_t>(m_sections.size()), animation);
}

// Without animation and outside editing this is a plain reload. Otherwise one batch reloads the
// sections both counts share and deletes or inserts the rest. Example: 5 to 3 reloads 0 to 2 and
// deletes 3 and 4; 0 to 2 becomes 1 to 2, reloading 0 and inserting 1.
void ZyUITableView::reloadDataFromCount(int32_t from, int32_t to, int32_t animation) {
    if (!RunLoop::isMainThread()) {
        Ref<ZyUITableView> self(*this);
        RunLoop::main().post([self, from, to, animation] { self->reloadDataFromCount(from, to, animation); });
        return;
    }
    ui::TableView& table = tableView();
    if (animation == kRowAnimationNone && !table.isEditing()) {
        table.reloadData();
        return;
    }
    // The platform table always has at least one section.
    from = std::max(from, 1);
    to = std::max(to, 1);
    int32_t common = std::min(from, to);
    ui::TableViewRowAnimation style = animationOf(animation);
    table.beginUpdates();
    table.reloadSections(ui::IndexSet::range(0, common), style);
    if (from > common) table.deleteSections(ui::IndexSet::range(common, from - common), style);
    if (to > common) table.insertSections(ui::IndexSet::range(common, to - common), style);
    std::string error;
    report(table.endUpdates(&error), error);
}

// Model edits

void ZyUITableView::sectionsWereNil(const char* where) const {
    // Each model edit below logs this and does nothing when its row has no section.
    log("[ERROR] %@: sections was nil", where);
}

void ZyUITableView::appendRow(ZyUITableViewRowProxy& row) {
    RefPtr<ZyUITableViewSectionProxy> section = row.section();
    if (!section) return sectionsWereNil("appendRow");
    // The row gets its table link, is appended and the section reorders its rows.
    row.setTable(this);
    section->appendRow(Ref<ZyUITableViewRowProxy>(row));
    section->reorderRows();
}

void ZyUITableView::deleteRow(ZyUITableViewRowProxy& row) {
    RefPtr<ZyUITableViewSectionProxy> section = row.section();
    if (!section) return sectionsWereNil("deleteRow");
    // The caller holds the row; its numbers stay as they were.
    int32_t number = row.row();
    section->removeRow(row);
    section->reorderRows();
    // The number is put back after reorderRows, so the row keeps the number it had before removal.
    row.setRow(number);
}

void ZyUITableView::insertRowAfter(ZyUITableViewRowProxy& row, ZyUITableViewRowProxy& after) {
    RefPtr<ZyUITableViewSectionProxy> section = after.section();
    if (!section) return sectionsWereNil("insertRowAfter");
    row.setTable(this);
    row.setSection(section.get());
    // Placed one past the anchor, clamped so the position is never below 0.
    section->insertRow(Ref<ZyUITableViewRowProxy>(row), static_cast<size_t>(std::max(0, after.row() + 1)));
    section->reorderRows();
}

void ZyUITableView::insertRowBefore(ZyUITableViewRowProxy& row, ZyUITableViewRowProxy& before) {
    RefPtr<ZyUITableViewSectionProxy> section = before.section();
    if (!section) return sectionsWereNil("insertRowBefore");
    row.setTable(this);
    row.setSection(section.get());
    // Uses the new row's own number as the position; dispatchAction picked the anchor at that same
    // number.
    section->insertRow(Ref<ZyUITableViewRowProxy>(row), static_cast<size_t>(std::max(0, row.row())));
    section->reorderRows();
}

void ZyUITableView::updateRow(ZyUITableViewRowProxy& row) {
    RefPtr<ZyUITableViewSectionProxy> section = row.section();
    if (!section) return sectionsWereNil("updateRow");
    row.setTable(this);
    // Replaces whatever sits at the row's own number, clamped to 0.
    section->replaceRow(static_cast<size_t>(std::max(0, row.row())), Ref<ZyUITableViewRowProxy>(row));
    section->reorderRows();
}

// Index conversions

RefPtr<ZyUITableViewSectionProxy> ZyUITableView::sectionForIndex(int32_t section) const {
    // Null for any number outside 0 to count-1.
    if (section < 0 || static_cast<size_t>(section) >= m_sections.size()) return nullptr;
    return RefPtr<ZyUITableViewSectionProxy>(m_sections[static_cast<size_t>(section)].ptr());
}

RefPtr<ZyUITableViewRowProxy> ZyUITableView::rowForIndexPath(const ui::IndexPath& path) const {
    RefPtr<ZyUITableViewSectionProxy> section = sectionForIndex(path.section);
    return section ? section->rowAtIndex(path.row) : nullptr;
}

// Walks the sections subtracting row counts. Example: counts 3, 0, 2 and index 4: passes 3, skips
// the empty section, gives section 2 row 1; index 5 or a negative index gives none.
std::optional<ui::IndexPath> ZyUITableView::indexPathFromInt(int32_t index) const {
    if (index < 0) return std::nullopt;
    int32_t passed = 0;
    for (size_t s = 0; s < m_sections.size(); ++s) {
        int32_t count = m_sections[s]->rowCount();
        if (index < passed + count) return ui::IndexPath{static_cast<int>(s), index - passed};
        passed += count;
    }
    return std::nullopt;
}

RefPtr<ZyUITableViewRowProxy> ZyUITableView::rowForIndex(int32_t index, int32_t* section) const {
    std::optional<ui::IndexPath> path = indexPathFromInt(index);
    if (!path) return nullptr;
    if (section) *section = path->section;
    return rowForIndexPath(*path);
}

// An index past the end or below 0 gives section 0.
int32_t ZyUITableView::sectionIndexForIndex(int32_t index) const {
    std::optional<ui::IndexPath> path = indexPathFromInt(index);
    return path ? path->section : 0;
}

int32_t ZyUITableView::indexForIndexPath(const ui::IndexPath& path) const {
    // A section out of range gives 0; otherwise the rows before it are summed. Example: counts 3,
    // 0, 2 and path section 2 row 1 gives 4.
    if (path.section < 0 || static_cast<size_t>(path.section) >= m_sections.size()) return 0;
    int32_t index = 0;
    for (int s = 0; s < path.section; ++s)
        index += m_sections[static_cast<size_t>(s)]->rowCount();
    return index + path.row;
}

// A row whose section is not in the list gets the total row count.
int32_t ZyUITableView::indexForRow(const ZyUITableViewRowProxy& row) const {
    RefPtr<ZyUITableViewSectionProxy> own = row.section();
    int32_t index = 0;
    for (const Ref<ZyUITableViewSectionProxy>& section : m_sections) {
        if (section.ptr() == own.get()) return index + row.row();
        index += section->rowCount();
    }
    return index;
}

int32_t ZyUITableView::totalRowCount() const {
    int32_t total = 0;
    for (const Ref<ZyUITableViewSectionProxy>& section : m_sections)
        total += section->rowCount();
    return total;
}

// Flat index of the first row, over all sections, whose "name" is a string equal to name; -1 when
// there is none.
int32_t ZyUITableView::indexByName(const std::string& name) const {
    int32_t index = 0;
    for (const Ref<ZyUITableViewSectionProxy>& section : m_sections) {
        for (const Ref<ZyUITableViewRowProxy>& row : section->rows()) {
            Value given = row->valueForUndefinedKey("name");
            if (given.isString() && given.string() == name) return index;
            ++index;
        }
    }
    return -1;
}

// Loader holds

void ZyUITableView::holdImageLoader(bool hold) {
    // Only a change of state suspends or resumes, so each table suspends at most once before it
    // resumes.
    if (hold == m_holdsLoader) return;
    m_holdsLoader = hold;
    if (hold)
        ImageLoaderHolds::suspend(this);
    else
        ImageLoaderHolds::resume(this);
}

} // namespace zy
