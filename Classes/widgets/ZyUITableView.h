#pragma once

#include "Classes/support/ZyDimension.h"
#include "Classes/view/ZyKeyboardFocusableView.h"
#include "Classes/view/ZyUIView.h"
#include "Classes/widgets/ZyTableSearchResults.h"
#include "Classes/widgets/ZyUISearchBarProxy.h"
#include "platform/ui/SearchDisplayController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewController.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zy {

class ZyUITableViewAction;
class ZyUITableViewProxy;
class ZyUITableViewRowProxy;
class ZyUITableViewSectionProxy;

// The native view of a table proxy: the model (the section list, edited one action at a time)
// and the platform table that shows it, for which it is data source and delegate. Everything
// runs on the main thread; an action sent from elsewhere is queued there.
//
// The data source and delegate answer for any platform table they are given: the table's own,
// or a second one (search results) whose rows stand for rows of the model.
//
// With a search bar ("search"), the bar sits as the platform table's header and a search
// display shows the rows whose filter attribute contains the typed text (ZyUITableViewSearch.cpp).
class ZyUITableView : public ZyUIView,
                      public ZyUIScrollView,
                      public ui::TableViewDataSource,
                      public ui::TableViewDelegate,
                      public ui::SearchBarDelegate,
                      public ui::SearchDisplayDelegate {
    ZY_OBJECT(ZyUITableView, ZyUIView)
public:
    ZyUITableView();
    ~ZyUITableView() override;

    // The platform table, made on first use and kept as a subview.
    ui::TableView& tableView();
    ui::TableView* existingTableView() const { return m_tableview.get(); }
    RefPtr<ZyUITableViewProxy> tableProxy() const;

    // The model.
    const std::vector<Ref<ZyUITableViewSectionProxy>>& sections() const { return m_sections; }
    Value sectionsValue() const;
    void dispatchAction(const Value& action);
    void replaceData(std::vector<Ref<ZyUITableViewSectionProxy>> sections, int32_t animation);
    void reloadDataFromCount(int32_t from, int32_t to, int32_t animation);
    void appendRow(ZyUITableViewRowProxy& row);
    void deleteRow(ZyUITableViewRowProxy& row);
    void insertRowAfter(ZyUITableViewRowProxy& row, ZyUITableViewRowProxy& after);
    void insertRowBefore(ZyUITableViewRowProxy& row, ZyUITableViewRowProxy& before);
    void updateRow(ZyUITableViewRowProxy& row);

    // Index conversions; a flat index counts the rows of all sections in order from 0.
    RefPtr<ZyUITableViewSectionProxy> sectionForIndex(int32_t section) const;
    RefPtr<ZyUITableViewRowProxy> rowForIndexPath(const ui::IndexPath& path) const;
    std::optional<ui::IndexPath> indexPathFromInt(int32_t index) const;
    RefPtr<ZyUITableViewRowProxy> rowForIndex(int32_t index, int32_t* section = nullptr) const;
    int32_t sectionIndexForIndex(int32_t index) const;
    int32_t indexForIndexPath(const ui::IndexPath& path) const;
    int32_t indexForRow(const ZyUITableViewRowProxy& row) const;
    int32_t totalRowCount() const;
    // The first row whose "name" is the text, or -1.
    int32_t indexByName(const std::string& name) const;

    // Sent by the proxy.
    void selectRow(const Value& args);
    void deselectRow(const Value& args);
    void scrollToIndex(int32_t index, int position, bool animated);
    void scrollToTop(double top, bool animated);
    void setContentInsets_(const Value& insets, const Value& options);
    double tableRowHeight(double height) const;
    // The row event of a path in a platform table; fromPath for moves.
    void triggerAction(const ui::IndexPath& path, const std::optional<ui::IndexPath>& fromPath,
                       ui::TableView& table, bool accessory, bool search, const std::string& name);

    // View setters.
    void setBackgroundColor_(const Value& value) override;
    void setSeparatorColor_(const Value& value);
    void setSeparatorStyle_(const Value& value);
    void setRowHeight_(const Value& value);
    void setMinRowHeight_(const Value& value);
    void setMaxRowHeight_(const Value& value);
    void setScrollable_(const Value& value);
    void setEditable_(const Value& value);
    void setMoveable_(const Value& value);
    void setEditing_(const Value& value, const Value& options);
    void setMoving_(const Value& value, const Value& options);
    void setAllowsSelection_(const Value& value);
    void setAllowsSelectionDuringEditing_(const Value& value);
    void setHeaderTitle_(const Value& value);
    void setFooterTitle_(const Value& value);
    void setHeaderView_(const Value& value);
    void setFooterView_(const Value& value);
    void setHeaderPullView_(const Value& value);
    void setIndex_(const Value& value);
    void setBackgroundImage_(const Value& value) override;
    void setSearch_(const Value& value);
    void setSearchHidden_(const Value& value);
    void setFilterAttribute_(const Value& value);
    void setFilterCaseInsensitive_(const Value& value);
    void configurationSet() override;

    // The search. Main thread only, but updateSearchView, which moves itself there.
    void updateSearchView();
    void showSearchScreen();
    // Without a sender the search bar scrolls out of sight inside an animation block.
    void hideSearchScreen(bool withSender = false);
    void updateSearchResultIndexesForString(const std::string& text);
    // The real row a row of the results table shows; nothing outside the matches.
    std::optional<ui::IndexPath> indexPathFromSearchIndex(int row) const;
    const ZyTableSearchResults& searchResults() const { return m_searchResultIndexes; }
    ui::SearchDisplayController* searchController() const { return m_searchController.get(); }
    ui::View* tableHeaderView() const { return m_tableHeaderView.get(); }
    bool searchHidden() const { return m_searchHidden; }
    bool hideRetryPending() const { return static_cast<bool>(m_hideRetry); }

    // Search bar delegate.
    void searchBarTextDidBeginEditing(ui::SearchBar& bar) override;
    void searchBarTextDidChange(ui::SearchBar& bar, const std::string& text) override;
    void searchBarCancelButtonClicked(ui::SearchBar& bar) override;
    void searchBarSearchButtonClicked(ui::SearchBar& bar) override;
    // Search display delegate.
    void searchDisplayControllerWillShowSearchResultsTableView(ui::SearchDisplayController& controller,
                                                               ui::TableView& results) override;
    void searchDisplayControllerDidEndSearch(ui::SearchDisplayController& controller) override;

    // Keeping the content clear of the keyboard: the keyboard's top in root-view coordinates,
    // as the root controller passes it (window coordinates where no root view encloses the table).
    void keyboardDidShowAtHeight(double keyboardTop) override;
    void scrollToShowView(ui::View& view, double keyboardTop) override;
    void keyboardDidShowAtHeight(double keyboardTop, ui::View& view);

    bool editing() const { return m_editing; }
    bool moving() const { return m_moving; }
    bool initiallyDisplayed() const { return m_initiallyDisplayed; }
    // Whether this table holds the shared image loader suspended.
    bool holdsImageLoader() const { return m_holdsLoader; }

    // Data source.
    int numberOfSections(ui::TableView& table) override;
    int numberOfRows(ui::TableView& table, int section) override;
    Ref<ui::TableViewCell> cellForRow(ui::TableView& table, const ui::IndexPath& path) override;
    std::string titleForHeader(ui::TableView& table, int section) override;
    std::string titleForFooter(ui::TableView& table, int section) override;
    std::vector<std::string> sectionIndexTitles(ui::TableView& table) override;
    int sectionForSectionIndexTitle(ui::TableView& table, const std::string& title, int index) override;
    bool canEditRow(ui::TableView& table, const ui::IndexPath& path) override;
    bool canMoveRow(ui::TableView& table, const ui::IndexPath& path) override;
    void commitEditingStyle(ui::TableView& table, ui::TableViewCellEditingStyle style,
                            const ui::IndexPath& path) override;
    void moveRow(ui::TableView& table, const ui::IndexPath& from, const ui::IndexPath& to) override;

    // Delegate.
    double heightForRow(ui::TableView& table, const ui::IndexPath& path) override;
    double heightForHeader(ui::TableView& table, int section) override;
    double heightForFooter(ui::TableView& table, int section) override;
    RefPtr<ui::View> viewForHeader(ui::TableView& table, int section) override;
    RefPtr<ui::View> viewForFooter(ui::TableView& table, int section) override;
    void willDisplayCell(ui::TableView& table, ui::TableViewCell& cell, const ui::IndexPath& path) override;
    int indentationLevel(ui::TableView& table, const ui::IndexPath& path) override;
    void didSelectRow(ui::TableView& table, const ui::IndexPath& path) override;
    void accessoryButtonTapped(ui::TableView& table, const ui::IndexPath& path) override;
    ui::TableViewCellEditingStyle editingStyle(ui::TableView& table, const ui::IndexPath& path) override;
    std::string titleForDeleteConfirmationButton(ui::TableView& table, const ui::IndexPath& path) override;
    bool shouldIndentWhileEditing(ui::TableView& table, const ui::IndexPath& path) override;
    void scrollViewDidScroll(ui::ScrollView& scrollView) override;
    void scrollViewWillBeginDragging(ui::ScrollView& scrollView) override;
    void scrollViewDidEndDragging(ui::ScrollView& scrollView, bool willDecelerate) override;
    void scrollViewDidEndDecelerating(ui::ScrollView& scrollView) override;
    bool scrollViewShouldScrollToTop(ui::ScrollView& scrollView) override;
    void scrollViewDidScrollToTop(ui::ScrollView& scrollView) override;

    void setFrame(const Rect& frame) override;
    void setBounds(const Rect& bounds) override;
    void didMoveToWindow() override;
    void touchesBegan(const ui::TouchSet& touches, const ui::Event& event) override;
    // Lets go of the platform table and the image loader.
    void teardown();

protected:
    // The platform table; a test makes one that records what it is told.
    virtual Ref<ui::TableView> makePlatformTable(const Rect& frame, ui::TableViewStyle style);
    void willDestroy() override;

private:
    bool isOwnTable(const ui::TableView& table) const { return &table == m_tableview.get(); }
    // The model's path for a path of the given table (search rows stand for model rows);
    // nothing for a search row outside the matches.
    std::optional<ui::IndexPath> modelPath(ui::TableView& table, const ui::IndexPath& path) const;
    RefPtr<ZyUITableViewRowProxy> rowFor(ui::TableView& table, const ui::IndexPath& path) const;
    void fireRowEvent(const ui::IndexPath& tapped, const std::optional<ui::IndexPath>& fromPath,
                      ui::TableView& table, bool accessory, bool search, const std::string& name);
    void sectionsWereNil(const char* where) const;
    void fitTableToSize();
    void applyInsertWithSection(ZyUITableViewRowProxy& row, int32_t code,
                                ui::TableViewRowAnimation animation);
    // Each platform update, with a failed consistency check logged.
    void report(bool ok, const std::string& error) const;
    void platformReloadData();
    // Reloads the rows on screen without animation. Sections let go of their rows when their
    // context ends and tell no table; a table whose counts no longer match its model would
    // refuse a row reload, so it is reloaded whole from the model instead.
    void reloadVisibleRows(ui::TableView& table);
    RefPtr<ui::View> sectionView(int section, const std::string& key,
                                 RefPtr<ZyUITableViewSectionProxy>* sectionOut = nullptr);
    double sectionViewHeight(ZyViewProxy& proxy, ui::TableView& table) const;
    RefPtr<ui::View> titleViewForText(const std::string& text, bool footer) const;
    void setEditingMode(bool animated);
    Ref<Dictionary> scrollEvent(ui::ScrollView& scrollView) const;
    void holdImageLoader(bool hold);
    void scheduleInitialSelection();
    // The bottom of the last section, or nothing after reporting a table without sections.
    std::optional<double> contentBottomForKeyboard();
    Rect rectForKeyboard(ui::View& view);
    void releaseSearch();
    // The model changed: with text in the bar, the matches are found again once this turn.
    void searchDataChanged();
    void scheduleHideRetry(bool withSender);

    RefPtr<ui::TableView> m_tableview;
    std::vector<Ref<ZyUITableViewSectionProxy>> m_sections;
    bool m_moving = false;
    bool m_editing = false;
    bool m_editable = false;
    bool m_moveable = false;
    bool m_allowsSelectionSet = false;
    bool m_initiallyDisplayed = false;
    std::optional<ui::IndexPath> m_initialSelection;
    std::vector<std::string> m_sectionIndex;
    std::map<std::string, int32_t> m_sectionIndexMap;
    ZyDimension m_rowHeight;
    ZyDimension m_minRowHeight;
    ZyDimension m_maxRowHeight;
    RefPtr<ui::View> m_tableHeaderPullView;
    WeakPtr<ui::View> m_lastFocusedView;
    bool m_holdsLoader = false;
    bool m_tornDown = false;

    RefPtr<ZyUISearchBarProxy> m_searchField;
    RefPtr<ui::TableViewController> m_tableController;
    RefPtr<ui::SearchDisplayController> m_searchController;
    RefPtr<ui::View> m_tableHeaderView;
    bool m_searchHidden = false;
    bool m_searchHiddenSet = false;
    std::optional<std::string> m_filterAttribute;
    bool m_filterCaseInsensitive = true;
    ZyTableSearchResults m_searchResultIndexes;
    bool m_searchUpdatePending = false;
    // The one pending retry of a hide asked for before the table had a width.
    RefPtr<Timer> m_hideRetry;
};

} // namespace zy
