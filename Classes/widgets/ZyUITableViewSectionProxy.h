#pragma once

#include "Classes/view/ZyViewProxy.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace zy {

class ZyUITableView;
class ZyUITableViewRowProxy;

// A section of a table's model: its rows in order, the table that shows it and its place
// there; "headerTitle", "footerTitle", "headerView" and "footerView" live in the property
// store, and a notifying change of one of them while installed reloads the section. Never has
// a native view.
//
// Threads: the table changes the rows on the main thread; setData's grouping fills new
// sections on the script thread before anyone else sees them. A script's add:/remove: on an
// installed section is carried out on the main thread, in order; the row list has its own lock
// so that a section not yet installed can be filled while a table reads another.
class ZyUITableViewSectionProxy : public ZyViewProxy {
    ZY_OBJECT(ZyUITableViewSectionProxy, ZyViewProxy)
public:
    ZyUITableViewSectionProxy();

    // Script-facing: a row proxy, or an array whose first element is one.
    void add(const Value& args);
    void remove(const Value& args);
    Value rowsValue() const;
    // The row at a position (a number, or an array whose first element is one); nil past the end.
    Value rowAtIndexValue(const Value& args) const;
    int32_t rowCount() const;
    Value headerTitleValue() const;
    Value footerTitleValue() const;
    Value viewValue() const { return Value(); }

    // The model (main thread, or before the section is installed).
    void appendRow(Ref<ZyUITableViewRowProxy> row);
    void insertRow(Ref<ZyUITableViewRowProxy> row, size_t index);
    // False when the row was not among the rows.
    bool removeRow(const ZyUITableViewRowProxy& row);
    void replaceRow(size_t index, Ref<ZyUITableViewRowProxy> row);
    RefPtr<ZyUITableViewRowProxy> rowAtIndex(int32_t index) const;
    std::vector<Ref<ZyUITableViewRowProxy>> rows() const;
    bool containsRow(const ZyUITableViewRowProxy& row) const;
    // Rows numbered 0, 1, 2, ... in list order, each with this section as section and parent.
    void reorderRows();

    RefPtr<ZyUITableView> table() const;
    // Also on every row.
    void setTable(ZyUITableView* table);
    // Whether the section has a table, from any thread.
    bool installed() const;
    int32_t section() const { return m_section.load(); }
    void setSection(int32_t section) { m_section.store(section); }

    std::string headerTitle() const;
    std::string footerTitle() const;

    // Reloads this section on its table, unanimated.
    void triggerSectionUpdate();
    void sectionPropertyChanged(const std::string& key);

    // Hears its own property changes.
    void configure() override;
    void destroy() override;
    void ownPropertyChanged(const std::string& key) override;

private:
    // The row of a script's argument, or null after reporting it.
    RefPtr<ZyUITableViewRowProxy> rowArgument(const Value& args);
    void addFromScript(Ref<ZyUITableViewRowProxy> row);
    void removeFromScript(Ref<ZyUITableViewRowProxy> row);

    mutable Lock m_rowsMutex;
    std::vector<Ref<ZyUITableViewRowProxy>> m_rows;
    mutable Lock m_tableMutex;
    WeakPtr<ZyUITableView> m_table;
    std::atomic<int32_t> m_section{0};
};

} // namespace zy
