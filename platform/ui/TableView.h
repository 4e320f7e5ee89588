#pragma once

#include "platform/ui/IndexPath.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableViewCell.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zy::ui {

class TableView;

// Numbered as the platform numbers them.
enum class TableViewStyle { Plain = 0, Grouped = 1 };
enum class TableViewRowAnimation { Fade = 0, Right = 1, Left = 2, Top = 3, Bottom = 4, None = 5 };
enum class TableViewScrollPosition { None = 0, Top = 1, Middle = 2, Bottom = 3 };

// Where a table's rows come from. Borrowed by the table; it must outlive it or be cleared.
class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual int numberOfSections(TableView&) { return 1; }
    virtual int numberOfRows(TableView&, int section) = 0;
    // A cell for the row, new or from the table's dequeueReusableCell().
    virtual Ref<TableViewCell> cellForRow(TableView&, const IndexPath&) = 0;
    // Empty: no title.
    virtual std::string titleForHeader(TableView&, int /*section*/) { return {}; }
    virtual std::string titleForFooter(TableView&, int /*section*/) { return {}; }
    // The section index strip's titles; none: no strip.
    virtual std::vector<std::string> sectionIndexTitles(TableView&) { return {}; }
    virtual int sectionForSectionIndexTitle(TableView&, const std::string& /*title*/, int index) {
        return index;
    }
    virtual bool canEditRow(TableView&, const IndexPath&) { return true; }
    virtual bool canMoveRow(TableView&, const IndexPath&) { return false; }
    // The user deleted (or inserted) the row: the data source changes its data and tells the
    // table (deleteRows).
    virtual void commitEditingStyle(TableView&, TableViewCellEditingStyle, const IndexPath&) {}
    // The user moved a row: the table has moved it already; the data source follows.
    virtual void moveRow(TableView&, const IndexPath& /*from*/, const IndexPath& /*to*/) {}
};

// What a table asks about looks and tells about selection, besides the scroll calls.
class TableViewDelegate : public ScrollViewDelegate {
public:
    // A negative height takes the table's default.
    virtual double heightForRow(TableView&, const IndexPath&) { return -1; }
    virtual double heightForHeader(TableView&, int /*section*/) { return -1; }
    virtual double heightForFooter(TableView&, int /*section*/) { return -1; }
    // Shown instead of the title.
    virtual RefPtr<View> viewForHeader(TableView&, int /*section*/) { return nullptr; }
    virtual RefPtr<View> viewForFooter(TableView&, int /*section*/) { return nullptr; }
    virtual void willDisplayCell(TableView&, TableViewCell&, const IndexPath&) {}
    virtual int indentationLevel(TableView&, const IndexPath&) { return 0; }
    virtual void didSelectRow(TableView&, const IndexPath&) {}
    virtual void accessoryButtonTapped(TableView&, const IndexPath&) {}
    virtual TableViewCellEditingStyle editingStyle(TableView&, const IndexPath&) {
        return TableViewCellEditingStyle::Delete;
    }
    virtual std::string titleForDeleteConfirmationButton(TableView&, const IndexPath&) { return "Delete"; }
    virtual bool shouldIndentWhileEditing(TableView&, const IndexPath&) { return true; }
};

// Rows in sections on a vertical scroll view. Heights are asked when the data is loaded and
// kept as running sums; only the rows, headers and footers in view have views, and cells that
// leave the view wait in a queue per reuse identifier. Row and section updates, alone or
// batched between beginUpdates and endUpdates, are checked against the data source's new
// counts (a mismatch is reported to the caller and the table reloads) and played as 0.3 s
// animations with the data final at once. Main thread only.
class TableView : public ScrollView {
public:
    static Ref<TableView> create(const Rect& frame = Rect(), TableViewStyle style = TableViewStyle::Plain);
    ~TableView() override;

    static constexpr double kRowHeight = 44;
    static constexpr double kPlainSectionHeaderHeight = 22;
    static constexpr double kGroupedSectionHeaderHeight = 10;
    static constexpr double kUpdateAnimationDuration = 0.3;
    static constexpr double kIndexStripWidth = 30;
    static constexpr double kGroupedInset = 10;

    TableViewStyle style() const { return m_style; }
    TableViewDataSource* dataSource() const { return m_dataSource; }
    void setDataSource(TableViewDataSource* dataSource) { m_dataSource = dataSource; }
    TableViewDelegate* tableDelegate() const { return m_tableDelegate; }
    // Also the scroll view's delegate.
    void setDelegate(TableViewDelegate* delegate);

    // Defaults for rows, headers and footers whose delegate gives no height.
    double rowHeight() const { return m_rowHeight; }
    void setRowHeight(double height);
    double sectionHeaderHeight() const { return m_sectionHeaderHeight; }
    void setSectionHeaderHeight(double height) { m_sectionHeaderHeight = std::max(0.0, height); }
    double sectionFooterHeight() const { return m_sectionFooterHeight; }
    void setSectionFooterHeight(double height) { m_sectionFooterHeight = std::max(0.0, height); }

    TableViewSeparatorStyle separatorStyle() const { return m_separatorStyle; }
    void setSeparatorStyle(TableViewSeparatorStyle style);
    Color* separatorColor() const { return m_separatorColor.get(); }
    void setSeparatorColor(RefPtr<Color> color);

    // Above the first section and below the last, as wide as the table.
    View* tableHeaderView() const { return m_tableHeaderView.get(); }
    void setTableHeaderView(RefPtr<View> view);
    View* tableFooterView() const { return m_tableFooterView.get(); }
    void setTableFooterView(RefPtr<View> view);

    // Behind everything, filling the visible part of the table.
    View* backgroundView() const { return m_backgroundView.get(); }
    void setBackgroundView(RefPtr<View> view);

    bool allowsSelection() const { return m_allowsSelection; }
    void setAllowsSelection(bool allows) { m_allowsSelection = allows; }
    bool allowsSelectionDuringEditing() const { return m_allowsSelectionDuringEditing; }
    void setAllowsSelectionDuringEditing(bool allows) { m_allowsSelectionDuringEditing = allows; }

    // Data.
    virtual void reloadData();
    bool hasLoaded() const { return m_loaded; }
    int numberOfSections() const { return static_cast<int>(m_sections.size()); }
    int numberOfRows(int section) const;

    // Updates (virtual so that a test can record them). Outside beginUpdates/endUpdates each call is a batch
    // of its own. Deleted and reloaded paths count in the data before the batch, inserted ones in the data
    // after it. False, with the reason, when the data source's counts do not match (the table then reloads),
    // or when endUpdates has no beginUpdates.
    virtual void beginUpdates();
    virtual bool endUpdates(std::string* error = nullptr);
    virtual bool insertRows(const std::vector<IndexPath>& paths, TableViewRowAnimation animation,
                            std::string* error = nullptr);
    virtual bool deleteRows(const std::vector<IndexPath>& paths, TableViewRowAnimation animation,
                            std::string* error = nullptr);
    virtual bool reloadRows(const std::vector<IndexPath>& paths, TableViewRowAnimation animation,
                            std::string* error = nullptr);
    virtual bool insertSections(const IndexSet& sections, TableViewRowAnimation animation,
                                std::string* error = nullptr);
    virtual bool deleteSections(const IndexSet& sections, TableViewRowAnimation animation,
                                std::string* error = nullptr);
    virtual bool reloadSections(const IndexSet& sections, TableViewRowAnimation animation,
                                std::string* error = nullptr);
    // Moves a row as the user's reorder does: the row moves at once (animated into place),
    // then the data source is told. False when either path names no row place.
    bool moveRow(const IndexPath& from, const IndexPath& to);

    // Cells.
    RefPtr<TableViewCell> dequeueReusableCell(const std::string& identifier);
    // The cell of a row in view; null otherwise.
    RefPtr<TableViewCell> cellForRow(const IndexPath& path) const;
    std::vector<Ref<TableViewCell>> visibleCells() const;
    std::vector<IndexPath> indexPathsForVisibleRows() const;
    std::optional<IndexPath> indexPathForCell(const TableViewCell& cell) const;
    // Views held for rows, headers and footers, in view or leaving it (for tests).
    size_t itemViewCount() const;
    size_t reusableCellCount() const;

    // Geometry, in content coordinates.
    Rect rectForRow(const IndexPath& path) const;
    Rect rectForSection(int section) const;
    Rect rectForHeader(int section) const;
    Rect rectForFooter(int section) const;
    std::optional<IndexPath> indexPathForRowAtPoint(Point point) const;
    void scrollToRow(const IndexPath& path, TableViewScrollPosition position, bool animated);

    // Selection (one row at a time).
    std::optional<IndexPath> indexPathForSelectedRow() const { return m_selected; }
    void selectRow(const std::optional<IndexPath>& path, bool animated, TableViewScrollPosition position);
    void deselectRow(const IndexPath& path, bool animated);

    // Editing.
    bool isEditing() const { return m_editing; }
    virtual void setEditing(bool editing, bool animated = false);
    // The row whose delete button shows (after a swipe or a tap on its editing control).
    std::optional<IndexPath> deleteConfirmationRow() const { return m_confirmation; }
    void setDeleteConfirmationRow(const std::optional<IndexPath>& path);

    // The section index strip: its titles as shown (none while editing) and a pick.
    const std::vector<std::string>& sectionIndexTitles() const { return m_indexTitles; }
    void scrollToSectionIndex(int index);
    View* indexStrip() const;

    void layoutSubviews() override;
    void draw(Painter& painter, const Rect& rect) override;
    bool touchesShouldBeginScrolling(const Touch& touch) const override;
    // Touches on rows select, swipe and reorder; the others go on along the responder chain.
    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;

protected:
    TableView(const Rect& frame, TableViewStyle style);
    void visibleRectDidChange() override;

private:
    enum class ItemKind { Header = 0, Row = 1, Footer = 2 };
    struct ItemKey {
        int section;
        ItemKind kind;
        int row;
        auto operator<=>(const ItemKey&) const = default;
    };
    struct Section {
        double top = 0;
        double header = 0;
        double footer = 0;
        // Running sums: the bottom of each row, from the top of the first row.
        std::vector<double> rowEnds;
        std::string headerTitle;
        std::string footerTitle;
        RefPtr<View> headerView;
        RefPtr<View> footerView;
        int rowCount() const { return static_cast<int>(rowEnds.size()); }
        double rowsHeight() const { return rowEnds.empty() ? 0 : rowEnds.back(); }
        double height() const { return header + rowsHeight() + footer; }
    };
    struct Pending {
        std::vector<std::pair<IndexPath, TableViewRowAnimation>> insertRows, deleteRows, reloadRows;
        std::vector<std::pair<int, TableViewRowAnimation>> insertSections, deleteSections, reloadSections;
        std::vector<std::pair<IndexPath, IndexPath>> moves;
        bool empty() const;
    };
    struct Reorder;
    class IndexStrip;

    Section loadSection(int section, int rows) const;
    double askRowHeight(const IndexPath& path) const;
    void layoutSections();
    double sectionsTop() const;
    Rect itemRect(const ItemKey& key) const;
    Rect rectIn(const std::vector<Section>& sections, const ItemKey& key) const;
    std::vector<ItemKey> keysIn(const Rect& rect) const;
    Ref<View> makeItemView(const ItemKey& key);
    void configureCell(TableViewCell& cell, const IndexPath& path);
    void placeItem(const ItemKey& key, View& view);
    void recycle(View& view);
    void clearItems();
    void tile();
    void placeFixedViews();
    void updateContentSize();
    void keepOffsetInRange();
    bool applyUpdates(Pending pending, std::string* error);
    bool queue(std::string* error, const std::function<void(Pending&)>& add);
    TableViewCell* cellAt(const Touch& touch, IndexPath& path) const;
    const Touch* followedTouch(const TouchSet& touches) const;
    void finishReorder(bool commit);
    void refreshIndexTitles();
    RefPtr<View> titleView(const std::string& text, bool footer) const;

    TableViewStyle m_style;
    TableViewDataSource* m_dataSource = nullptr;
    TableViewDelegate* m_tableDelegate = nullptr;
    double m_rowHeight = kRowHeight;
    double m_sectionHeaderHeight;
    double m_sectionFooterHeight;
    TableViewSeparatorStyle m_separatorStyle = TableViewSeparatorStyle::SingleLine;
    RefPtr<Color> m_separatorColor;
    RefPtr<View> m_tableHeaderView;
    RefPtr<View> m_tableFooterView;
    RefPtr<View> m_backgroundView;
    bool m_allowsSelection = true;
    bool m_allowsSelectionDuringEditing = false;

    bool m_loaded = false;
    bool m_tiling = false;
    std::vector<Section> m_sections;
    std::map<ItemKey, Ref<View>> m_items;
    // Views playing their way out after an update.
    std::vector<Ref<View>> m_leaving;
    std::map<std::string, std::vector<Ref<TableViewCell>>> m_reusable;
    int m_updateDepth = 0;
    Pending m_pending;

    std::optional<IndexPath> m_selected;
    bool m_editing = false;
    std::optional<IndexPath> m_confirmation;
    std::vector<std::string> m_indexTitles;
    RefPtr<View> m_indexStrip;

    // The touch that reached the table along the responder chain.
    WeakPtr<Touch> m_touch;
    std::optional<IndexPath> m_touchPath;
    Point m_touchStart;
    bool m_touchOnAccessory = false;
    bool m_touchOnDelete = false;
    std::unique_ptr<Reorder> m_reorder;
};

} // namespace zy::ui
