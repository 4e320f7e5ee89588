#pragma once

#include "platform/foundation/RunLoop.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace zy::ui {

class SearchDisplayController;

// What a search display tells. Every call has a default that does nothing.
class SearchDisplayDelegate {
public:
    virtual ~SearchDisplayDelegate() = default;
    // Before the results table comes into view (each time it does).
    virtual void searchDisplayControllerWillShowSearchResultsTableView(SearchDisplayController&, TableView&) {
    }
    // Once per deactivation, when it has played out.
    virtual void searchDisplayControllerDidEndSearch(SearchDisplayController&) {}
};

// Shows a search over a contents controller's view: it becomes active when editing begins in
// its search bar, dims the contents below the bar (a tap there ends the search) and shows the
// bar's cancel button. While the bar's text is not empty, a plain results table covers the
// dimmed part; it is reloaded after each change of the text, once the bar's own delegate has
// been told. Deactivating, animated, fades the dimming and the results out over 0.3 s and then
// tells didEndSearch once. The overlay lives in the contents view's superview.
//
// The bar and the contents controller are owned; the bar knows this controller weakly. The
// delegate and the results table's data source and delegate are borrowed: they must outlive
// the controller or be cleared first. Main thread only.
class SearchDisplayController : public Object {
public:
    static constexpr double kDeactivationDuration = 0.3;
    static constexpr double kDimmingAlpha = 0.8;

    static Ref<SearchDisplayController> create(SearchBar& bar, ViewController& contents);
    ~SearchDisplayController() override;

    SearchBar& searchBar() const { return m_bar.get(); }
    ViewController& searchContentsController() const { return m_contents.get(); }

    SearchDisplayDelegate* delegate() const { return m_delegate; }
    void setDelegate(SearchDisplayDelegate* delegate) { m_delegate = delegate; }
    TableViewDataSource* searchResultsDataSource() const { return m_resultsDataSource; }
    void setSearchResultsDataSource(TableViewDataSource* dataSource);
    TableViewDelegate* searchResultsDelegate() const { return m_resultsDelegate; }
    void setSearchResultsDelegate(TableViewDelegate* delegate);

    bool isActive() const { return m_active; }
    void setActive(bool active, bool animated);
    // Made on first use; shown only while active with text in the bar.
    Ref<TableView> searchResultsTableView();
    bool isShowingResults() const;
    // The view that dims the contents while active (null otherwise).
    View* dimmingView() const { return m_dimmingView.get(); }

    // Told by the search bar, after its own delegate.
    void searchBarDidBeginEditing();
    void searchBarTextDidChange();
    void searchBarDidCancel();

private:
    class DimmingView;
    SearchDisplayController(SearchBar& bar, ViewController& contents);
    // The part of the contents view's superview below the bar; false without a superview.
    bool overlayFrame(RefPtr<View>& parent, Rect& frame);
    void showResultsIfNeeded();
    void removeOverlay();
    void endSearch(uint64_t generation);

    Ref<SearchBar> m_bar;
    Ref<ViewController> m_contents;
    SearchDisplayDelegate* m_delegate = nullptr;
    TableViewDataSource* m_resultsDataSource = nullptr;
    TableViewDelegate* m_resultsDelegate = nullptr;
    RefPtr<TableView> m_resultsTable;
    RefPtr<View> m_dimmingView;
    bool m_active = false;
    bool m_cancelWasShown = false;
    // Counts activations, so a deactivation overtaken by a new activation ends nothing.
    uint64_t m_generation = 0;
};

} // namespace zy::ui
