#pragma once

#include "Classes/support/ZyDimension.h"
#include "Classes/view/ZyViewProxy.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <string>

namespace zy {

namespace ui {
class TableViewCell;
class View;
} // namespace ui
class Image;
class ZyUITableView;
class ZyUITableViewAction;
class ZyUITableViewCell;
class ZyUITableViewRowContainer;
class ZyUITableViewSectionProxy;

// One row of a table's model: the table and section it belongs to and its place in the
// section. A row never has a native view of its own: the table hands it a cell, which it
// fills from its properties, and the native views of its children live in a row container
// inside that cell's content view. Property changes become row reloads, one per burst.
//
// The model links are written on the main thread (and by setData's grouping before the rows
// are handed over), read anywhere, so they sit behind a small lock. Cells, containers and
// configuration are main-thread only.
class ZyUITableViewRowProxy : public ZyViewProxy {
    ZY_OBJECT(ZyUITableViewRowProxy, ZyViewProxy)
public:
    ZyUITableViewRowProxy();

    // Not owned: a row that outlives its table must not keep it.
    RefPtr<ZyUITableView> table() const;
    void setTable(ZyUITableView* table);
    // Whether the row has a table, from any thread.
    bool installed() const;
    // A table and a parent, read together.
    bool isAttached() const;
    RefPtr<ZyUITableViewSectionProxy> section() const;
    void setSection(ZyUITableViewSectionProxy* section);
    int32_t row() const { return m_row.load(); }
    void setRow(int32_t row) { m_row.store(row); }
    // Section, parent and table at once, for a row leaving the model.
    void detachFromModel();

    // The reuse identifier of its cells: "className", else "_default_"; fixed once read.
    std::string tableClass();
    ZyDimension height() const;

    // The dictionary applied again as properties without row reloads; its "header" and
    // "footer" become the section's titles.
    void updateRow(const Value& properties, const Value& options);

    // Any thread: asks the table to reload this row, once however many changes come before
    // the main thread gets to it.
    void triggerRowUpdate();
    // Main thread: the reload asked for.
    void applyRowUpdate(ZyUITableViewAction& action);
    bool rowUpdatePending() const { return (m_dirtyRowFlags.load() & kRowDirtyBit) != 0; }

    // Opens the row's subtree the first time its cell is asked for.
    void triggerAttach();
    bool attaching() const { return m_attaching.load(); }
    bool modifyingRow() const { return m_modifyingRow.load(); }
    bool configuredChildren() const { return m_configuredChildren.load(); }

    // Heights and widths.
    double rowHeight(double width);
    double sizeWidthForDecorations(double width, bool forceResizing);

    // Main thread: fills a cell for this row.
    void initializeTableViewCell(ZyUITableViewCell& cell);
    void configureTitle(ZyUITableViewCell& cell);
    void configureSelectionStyle(ZyUITableViewCell& cell);
    void configureLeftSide(ZyUITableViewCell& cell);
    void configureRightSide(ZyUITableViewCell& cell);
    void configureBackground(ZyUITableViewCell& cell);
    void configureIndentionLevel(ZyUITableViewCell& cell);
    void configureChildren(ZyUITableViewCell& cell);
    // Removes the first row container of the cell's content view.
    static void clearTableRowCell(ui::TableViewCell& cell);
    // The child's native view and those of its descendants hand their touches on to the view.
    static void redelegateViews(ZyViewProxy& child, ui::View& view);

    // The row event object: a copy of the dictionary with the row's index, section and row.
    Ref<Dictionary> createEventObject(const Value& object);
    // The proxy of the child the last touch hit, with the point of that hit in its row
    // container; the row itself (the point as left) when no child was hit.
    Ref<ZyViewProxy> touchedViewProxyInCell(ZyUITableViewCell& cell, Point& point);

    // The cell that shows the row now; held weakly, since the cell holds its row.
    RefPtr<ZyUITableViewCell> callbackCell() const;
    void setCallbackCell(ZyUITableViewCell* cell);
    ZyUITableViewRowContainer* rowContainerView() const;

    // Property setters.
    void setHeight(const Value& value);
    void setBackgroundGradient(const Value& value);
    void setSelectedBackgroundGradient(const Value& value);
    void setBackgroundImage(const Value& value);
    void setSelectedBackgroundImage(const Value& value);
    void setSelectedBackgroundColor(const Value& value);

    // A change of a key that the cell shows reloads the row.
    void rowPropertyChanged(const std::string& key);

    // ZyViewProxy.
    bool viewAttached() const override;
    ui::View* parentViewForChild(ZyViewProxy& child) override;
    bool canHaveControllerParent() const override { return false; }
    void childWillResize(ZyViewProxy& child) override;
    void contentsWillChange() override;
    void windowWillOpen() override;
    void willShow() override;
    void layoutChildrenIfNeeded() override;
    void fireEventWithSource(const std::string& type, const Value& object, const Value& source,
                             bool propagate = true) override;
    void configure() override;
    void destroy() override;
    void ownPropertyChanged(const std::string& key) override;

    static constexpr int32_t kRowDirtyBit = 1 << 1;

private:
    RefPtr<URL> tableBaseURL();
    RefPtr<Image> immediateImage(const Value& value, const URL* base);
    void runConfigureBackgroundOnMain();

    mutable Lock m_modelMutex;
    WeakPtr<ZyUITableView> m_table;
    WeakPtr<ZyUITableViewSectionProxy> m_section;
    std::atomic<int32_t> m_row{0};
    std::optional<std::string> m_tableClass;
    ZyDimension m_height;
    std::atomic<bool> m_configuredChildren{false};
    std::atomic<int32_t> m_dirtyRowFlags{0};
    std::atomic<bool> m_modifyingRow{false};
    std::atomic<bool> m_attaching{false};
    mutable Lock m_cellMutex;
    RefPtr<ZyUITableViewRowContainer> m_rowContainerView;
    WeakPtr<ZyUITableViewCell> m_callbackCell;
};

} // namespace zy
