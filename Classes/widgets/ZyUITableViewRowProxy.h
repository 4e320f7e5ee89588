#pragma once

#include "Classes/view/ZyViewProxy.h"

#include <atomic>
#include <mutex>

namespace zy {

namespace ui {
class TableViewCell;
}
class ZyUITableView;
class ZyUITableViewSectionProxy;

// One row of a table's model: the table and section it belongs to and its place in the
// section. A row never has a native view of its own; the table hands it a cell to fill.
// The model links are written on the main thread (and by setData's grouping before the rows
// are handed over), read anywhere, so they sit behind a small lock.
class ZyUITableViewRowProxy : public ZyViewProxy {
    ZY_OBJECT(ZyUITableViewRowProxy, ZyViewProxy)
public:
    ZyUITableViewRowProxy();

    // Not owned: a row that outlives its table must not keep it.
    RefPtr<ZyUITableView> table() const;
    void setTable(ZyUITableView* table);
    // Whether the row has a table, from any thread.
    bool installed() const;
    RefPtr<ZyUITableViewSectionProxy> section() const;
    void setSection(ZyUITableViewSectionProxy* section);
    int32_t row() const { return m_row.load(); }
    void setRow(int32_t row) { m_row.store(row); }
    // Section, parent and table at once, for a row leaving the model.
    void detachFromModel();

    // The dictionary applied again as properties without row reloads; its "header" and
    // "footer" become the section's titles.
    void updateRow(const Value& properties, const Value& options);

    // The cell shows the row's "title" until rows configure their cells themselves.
    void configureCell(ui::TableViewCell& cell);
    // Main thread: asks the table to reload this row, once however many changes come.
    void triggerRowUpdate();

    // A property written while installed reloads the row.
    void rowPropertyChanged(const std::string& key);

    // Hears its own property changes.
    void configure() override;
    void destroy() override;

private:
    mutable std::mutex m_modelMutex;
    WeakPtr<ZyUITableView> m_table;
    WeakPtr<ZyUITableViewSectionProxy> m_section;
    std::atomic<int32_t> m_row{0};
    std::atomic<bool> m_dirty{false};
    std::atomic<bool> m_suppressUpdates{false};
    RefPtr<Object> m_changeListener;
};

} // namespace zy
