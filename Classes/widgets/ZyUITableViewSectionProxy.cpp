/*
 * Keeps one section of a table's model: an ordered list of row proxies behind m_rowsMutex, plus
 * the script methods and properties over it. While the section has no table, add and remove edit
 * the list directly. Once installed, they run on the main thread: the list changes, reorderRows
 * renumbers every row and links it to this section, the table link is passed on, and a
 * reload-section action goes to the table. Changes to the header and footer titles or views
 * trigger the same reload. The table link sits behind its own lock, since it is read from any
 * thread.
 */
#include "Classes/widgets/ZyUITableViewSectionProxy.h"

#include "Classes/runtime/ClassKinds.h"
#include "Classes/runtime/ZyUtils.h"
#include "Classes/widgets/ZyUITableView.h"
#include "Classes/widgets/ZyUITableViewAction.h"
#include "Classes/widgets/ZyUITableViewRowProxy.h"
#include "platform/base/ClassRegistry.h"
#include "platform/base/Log.h"
#include "platform/foundation/RunLoop.h"

#include <algorithm>

namespace zy {

// Maps the script names onto the members below.
ZY_REGISTER_CLASS(ZyUITableViewSectionProxy, [](ClassBuilder<ZyUITableViewSectionProxy>& c) {
    c.method("add:", &ZyUITableViewSectionProxy::add)
        .method("remove:", &ZyUITableViewSectionProxy::remove)
        .method("rowAtIndex:", &ZyUITableViewSectionProxy::rowAtIndexValue)
        .property("rows", &ZyUITableViewSectionProxy::rowsValue)
        .property("rowCount", &ZyUITableViewSectionProxy::rowCount)
        .property("headerTitle", &ZyUITableViewSectionProxy::headerTitleValue)
        .property("footerTitle", &ZyUITableViewSectionProxy::footerTitleValue)
        .property("view", &ZyUITableViewSectionProxy::viewValue)
        .kind(KindProxy)
        .defaultFactory();
})

ZyUITableViewSectionProxy::ZyUITableViewSectionProxy() = default;

void ZyUITableViewSectionProxy::configure() {
    ZyViewProxy::configure();
    // Makes the section hear its own property changes, which reach sectionPropertyChanged.
    listenToOwnChanges();
}

void ZyUITableViewSectionProxy::ownPropertyChanged(const std::string& key) {
    sectionPropertyChanged(key);
}

void ZyUITableViewSectionProxy::destroy() {
    setModelDelegate(nullptr);
    // The rows are swapped out under the lock and unlinked outside it. Only rows whose parent is
    // still this section lose their parent.
    std::vector<Ref<ZyUITableViewRowProxy>> rows;
    {
        std::lock_guard guard(m_rowsMutex);
        rows.swap(m_rows);
    }
    for (const Ref<ZyUITableViewRowProxy>& row : rows) {
        if (row->parent().get() == this) row->setParent(nullptr);
    }
    ZyViewProxy::destroy();
}

// Script-facing

RefPtr<ZyUITableViewRowProxy> ZyUITableViewSectionProxy::rowArgument(const Value& args) {
    // Takes the first element of an array, or the value itself. Anything that is not a row throws
    // and returns null, so add and remove then do nothing.
    Value argument = args.isArray() ? args.array().get(0) : args;
    if (auto* row = argument.objectAs<ZyUITableViewRowProxy>()) return RefPtr<ZyUITableViewRowProxy>(row);
    throwException(kInvalidTypeReason,
                   typeDetail(ZyUITableViewRowProxy::staticClassInfo().name(), argument.typeName()),
                   ZY_ERROR_LOCATION);
    return nullptr;
}

void ZyUITableViewSectionProxy::add(const Value& args) {
    if (RefPtr<ZyUITableViewRowProxy> row = rowArgument(args)) addFromScript(row.releaseNonNull());
}

void ZyUITableViewSectionProxy::remove(const Value& args) {
    if (RefPtr<ZyUITableViewRowProxy> row = rowArgument(args)) removeFromScript(row.releaseNonNull());
}

void ZyUITableViewSectionProxy::addFromScript(Ref<ZyUITableViewRowProxy> row) {
    // With no table, the list is changed directly, without renumbering or a table link.
    if (!installed()) {
        appendRow(row);
        return;
    }
    // Installed: the table reads the rows on the main thread, so the change is made there.
    Ref<ZyUITableViewSectionProxy> self(*this);
    auto work = [self, row] {
        RefPtr<ZyUITableView> table = self->table();
        // A row that has a table and belongs to another section is refused.
        if (row->table() && row->section().get() != self.ptr()) {
            // One place per row: the table would show it twice.
            log("[WARN] row %@ is already in a table, not added", row->description());
            return;
        }
        // A row already in this section is moved to the end instead of being listed twice.
        if (self->containsRow(row.get())) self->removeRow(row.get());
        self->appendRow(row);
        // Renumbers every row so each index matches its position; then the table link and a
        // section reload follow.
        self->reorderRows();
        row->setTable(table.get());
        self->triggerSectionUpdate();
    };
    if (RunLoop::isMainThread())
        work();
    else
        RunLoop::main().post(work);
}

void ZyUITableViewSectionProxy::removeFromScript(Ref<ZyUITableViewRowProxy> row) {
    if (!installed()) {
        removeRow(row.get());
        return;
    }
    Ref<ZyUITableViewSectionProxy> self(*this);
    auto work = [self, row] {
        // A row not in the section changes nothing.
        if (!self->removeRow(row.get())) return;
        self->reorderRows();
        // Clears the row's section, parent and table.
        row->detachFromModel();
        self->triggerSectionUpdate();
    };
    if (RunLoop::isMainThread())
        work();
    else
        RunLoop::main().post(work);
}

Value ZyUITableViewSectionProxy::rowsValue() const {
    Ref<Array> list = Array::create();
    for (const Ref<ZyUITableViewRowProxy>& row : rows())
        list->append(Value(row));
    return Value(list);
}

Value ZyUITableViewSectionProxy::rowAtIndexValue(const Value& args) const {
    Value index = args.isArray() ? args.array().get(0) : args;
    // A missing or non-integer index becomes -1, so the result is null.
    return Value(rowAtIndex(ZyUtils::intValue(index, -1)));
}

int32_t ZyUITableViewSectionProxy::rowCount() const {
    std::lock_guard guard(m_rowsMutex);
    return static_cast<int32_t>(m_rows.size());
}

Value ZyUITableViewSectionProxy::headerTitleValue() const {
    // valueForUndefinedKey is not const, hence the cast.
    return const_cast<ZyUITableViewSectionProxy*>(this)->valueForUndefinedKey("headerTitle");
}

Value ZyUITableViewSectionProxy::footerTitleValue() const {
    return const_cast<ZyUITableViewSectionProxy*>(this)->valueForUndefinedKey("footerTitle");
}

std::string ZyUITableViewSectionProxy::headerTitle() const {
    // A missing or non-text title becomes an empty string.
    return ZyUtils::stringValue(headerTitleValue()).value_or(std::string());
}

std::string ZyUITableViewSectionProxy::footerTitle() const {
    return ZyUtils::stringValue(footerTitleValue()).value_or(std::string());
}

// The model

void ZyUITableViewSectionProxy::appendRow(Ref<ZyUITableViewRowProxy> row) {
    std::lock_guard guard(m_rowsMutex);
    m_rows.push_back(std::move(row));
}

void ZyUITableViewSectionProxy::insertRow(Ref<ZyUITableViewRowProxy> row, size_t index) {
    std::lock_guard guard(m_rowsMutex);
    // The index is clamped, so a past-the-end index appends: with 3 rows, index 10 becomes 3.
    index = std::min(index, m_rows.size());
    m_rows.insert(m_rows.begin() + static_cast<long>(index), std::move(row));
}

// Rows match by identity. Only the first match is removed; the result is false when there is none.
bool ZyUITableViewSectionProxy::removeRow(const ZyUITableViewRowProxy& row) {
    std::lock_guard guard(m_rowsMutex);
    auto it = std::find_if(m_rows.begin(), m_rows.end(),
                           [&](const Ref<ZyUITableViewRowProxy>& r) { return r.ptr() == &row; });
    if (it == m_rows.end()) return false;
    m_rows.erase(it);
    return true;
}

void ZyUITableViewSectionProxy::replaceRow(size_t index, Ref<ZyUITableViewRowProxy> row) {
    std::lock_guard guard(m_rowsMutex);
    // An index out of range appends instead of replacing.
    if (index < m_rows.size())
        m_rows[index] = std::move(row);
    else
        m_rows.push_back(std::move(row));
}

RefPtr<ZyUITableViewRowProxy> ZyUITableViewSectionProxy::rowAtIndex(int32_t index) const {
    std::lock_guard guard(m_rowsMutex);
    if (index < 0 || static_cast<size_t>(index) >= m_rows.size()) return nullptr;
    return RefPtr<ZyUITableViewRowProxy>(m_rows[static_cast<size_t>(index)].ptr());
}

std::vector<Ref<ZyUITableViewRowProxy>> ZyUITableViewSectionProxy::rows() const {
    std::lock_guard guard(m_rowsMutex);
    // Returns a copy, so callers iterate without holding the lock.
    return m_rows;
}

bool ZyUITableViewSectionProxy::containsRow(const ZyUITableViewRowProxy& row) const {
    std::lock_guard guard(m_rowsMutex);
    return std::any_of(m_rows.begin(), m_rows.end(),
                       [&](const Ref<ZyUITableViewRowProxy>& r) { return r.ptr() == &row; });
}

// Works on a copy, so setRow, setSection and setParent run outside m_rowsMutex. For example, after
// b is removed from [a, b, c], c becomes row 1.
void ZyUITableViewSectionProxy::reorderRows() {
    std::vector<Ref<ZyUITableViewRowProxy>> list = rows();
    for (size_t i = 0; i < list.size(); ++i) {
        list[i]->setRow(static_cast<int32_t>(i));
        list[i]->setSection(this);
        if (list[i]->parent().get() != this) list[i]->setParent(this);
    }
}

RefPtr<ZyUITableView> ZyUITableViewSectionProxy::table() const {
    std::lock_guard guard(m_tableMutex);
    return m_table.lock();
}

bool ZyUITableViewSectionProxy::installed() const {
    return static_cast<bool>(table());
}

// The link is written under its own lock, then passed on to each row; null unlinks them all.
void ZyUITableViewSectionProxy::setTable(ZyUITableView* table) {
    {
        std::lock_guard guard(m_tableMutex);
        m_table = WeakPtr<ZyUITableView>(table);
    }
    for (const Ref<ZyUITableViewRowProxy>& row : rows())
        row->setTable(table);
}

// Without a table nothing happens. Otherwise the table gets a reload-section action for this
// section, with no row.
void ZyUITableViewSectionProxy::triggerSectionUpdate() {
    RefPtr<ZyUITableView> own = table();
    if (!own) return;
    own->dispatchAction(Value(ZyUITableViewAction::create(Value(Ref<ZyUITableViewSectionProxy>(*this)),
                                                          Value(), TableActionReloadSection)));
}

void ZyUITableViewSectionProxy::sectionPropertyChanged(const std::string& key) {
    // Only these four keys reload the section; other keys are ignored. Off the main thread, the
    // reload is posted there.
    if (key != "headerTitle" && key != "footerTitle" && key != "headerView" && key != "footerView") return;
    if (!installed()) return;
    if (RunLoop::isMainThread()) {
        triggerSectionUpdate();
        return;
    }
    Ref<ZyUITableViewSectionProxy> self(*this);
    RunLoop::main().post([self] { self->triggerSectionUpdate(); });
}

} // namespace zy
