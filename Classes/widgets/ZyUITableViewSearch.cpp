// The search side of ZyUITableView: the search bar as the platform table's header, the search
// display and its results table, and the matching rows.
#include "Classes/runtime/ZyUtils.h"
#include "Classes/support/ArgumentErrors.h"
#include "Classes/widgets/ZyUISearchBar.h"
#include "Classes/widgets/ZyUISearchBarProxy.h"
#include "Classes/widgets/ZyUITableView.h"
#include "Classes/widgets/ZyUITableViewProxy.h"
#include "Classes/widgets/ZyUITableViewRowProxy.h"
#include "Classes/widgets/ZyUITableViewSectionProxy.h"
#include "platform/base/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Animator.h"

#include <algorithm>
#include <chrono>

namespace zy {

namespace {

// Height given to the bar before it is measured, and the least scroll offset used when hiding it;
// hideSearchScreen takes the larger of this and the bar's frame height.
constexpr double kSearchBarHeight = 44;
// Seconds between retries of hideSearchScreen while the table still has zero width; the retries go
// on until the width is nonzero.
constexpr double kHideRetryDelay = 0.1;

} // namespace

// Setters

void ZyUITableView::setSearch_(const Value& value) {
    // Anything that is neither a search bar proxy nor nothing throws, when the table proxy exists,
    // and leaves the current bar in place.
    auto* bar = value.objectAs<ZyUISearchBarProxy>();
    if (!bar && !value.isNothing()) {
        if (RefPtr<ZyUITableViewProxy> own = tableProxy())
            own->throwException(
                kInvalidTypeReason,
                typeDetail(ZyUISearchBarProxy::staticClassInfo().name(), value.typeName(), true),
                ZY_ERROR_LOCATION);
        return;
    }
    // Holds a reference to the table for the rest of the call, across releaseSearch and the
    // controller changes.
    Ref<ZyUITableView> keep(*this);
    releaseSearch();
    RefPtr<ZyUITableViewProxy> own = tableProxy();
    // No bar: the search counts as hidden, and updateSearchView takes down the header and clears
    // the result indexes.
    if (!bar) {
        m_searchHidden = true;
        if (own) own->replaceValue(Value(false), "searchHidden", false);
        updateSearchView();
        return;
    }
    // The table becomes the delegate of the bar and of the display controller, and the data source
    // and delegate of its results table. The controller wraps this table's own view.
    m_searchField = RefPtr<ZyUISearchBarProxy>(bar);
    bar->windowWillOpen();
    bar->setDelegate(this);
    m_tableController = ui::TableViewController::create().ptr();
    m_tableController->setTableView(Ref<ui::TableView>(tableView()));
    m_searchController = ui::SearchDisplayController::create(bar->searchBar(), *m_tableController).ptr();
    m_searchController->setSearchResultsDataSource(this);
    m_searchController->setSearchResultsDelegate(this);
    m_searchController->setDelegate(this);
    updateSearchView();
    // searchHidden acts here only if it was given earlier through setSearchHidden_; otherwise the
    // bar stays in sight.
    if (!m_searchHiddenSet) return;
    if (m_searchHidden) {
        hideSearchScreen();
    } else {
        m_searchHidden = false;
        if (own) own->replaceValue(Value(false), "searchHidden", false);
    }
}

// Lets go of the search bar and its display. The header is made anew for the next bar, else
// a replaced bar would stay in sight and the new one nowhere.
void ZyUITableView::releaseSearch() {
    // The delegate is cleared before deactivating, so the deactivation cannot reach this table's
    // delegate methods while it is being released.
    if (m_searchController) {
        m_searchController->setDelegate(nullptr);
        m_searchController->setActive(false, false);
        m_searchController->setSearchResultsDataSource(nullptr);
        m_searchController->setSearchResultsDelegate(nullptr);
    }
    if (m_searchField) {
        // Only a view that already exists is touched; this does not create one for the bar.
        if (RefPtr<ZyUIView> barView = m_searchField->existingView()) {
            if (auto* native = dynamic_cast<ZyUISearchBar*>(barView.get())) native->setDelegate(nullptr);
            // The bar view is taken out only while it still sits in this table's header.
            if (m_tableHeaderView && barView->superview().get() == m_tableHeaderView.get())
                barView->removeFromSuperview();
        }
        if (m_tableHeaderView) {
            // The table's header is cleared only if it is still the one made here.
            if (m_tableview && m_tableview->tableHeaderView() == m_tableHeaderView.get())
                m_tableview->setTableHeaderView(nullptr);
            m_tableHeaderView = nullptr;
        }
    }
    m_searchField = nullptr;
    m_tableController = nullptr;
    m_searchController = nullptr;
}

// Records that the property was given, so a bar set later by setSearch_ honours it; with no bar,
// the value is only stored.
void ZyUITableView::setSearchHidden_(const Value& value) {
    m_searchHiddenSet = true;
    m_searchHidden = ZyUtils::boolValue(value);
    if (!m_searchField) return;
    if (m_searchHidden)
        hideSearchScreen();
    else
        showSearchScreen();
}

// Strings and numbers become the attribute as text. Nothing clears it, and rows then match on
// "title". Other types throw and leave the attribute unchanged.
void ZyUITableView::setFilterAttribute_(const Value& value) {
    std::optional<std::string> attribute;
    if (value.isString() || value.isNumber()) {
        attribute = ZyUtils::stringValue(value);
    } else if (!value.isNothing()) {
        if (RefPtr<ZyUITableViewProxy> own = tableProxy())
            own->throwException(kInvalidTypeReason, typeDetail("String", value.typeName(), true),
                                ZY_ERROR_LOCATION);
        return;
    }
    if (attribute != m_filterAttribute) m_filterAttribute = std::move(attribute);
}

void ZyUITableView::setFilterCaseInsensitive_(const Value& value) {
    m_filterCaseInsensitive = ZyUtils::boolValue(value);
}

// When neither searchHidden nor search was given, searchHidden becomes true, in the field and in
// the property.
void ZyUITableView::configurationSet() {
    ZyUIView::configurationSet();
    RefPtr<ZyUITableViewProxy> own = tableProxy();
    if (!own) return;
    if (own->valueForUndefinedKey("searchHidden").isNothing() &&
        own->valueForUndefinedKey("search").isNothing()) {
        m_searchHidden = true;
        own->replaceValue(Value(true), "searchHidden", false);
    }
}

// Placing the bar

void ZyUITableView::updateSearchView() {
    // Native views are only touched on the main thread; other threads post the call there with a
    // strong reference.
    if (!RunLoop::isMainThread()) {
        Ref<ZyUITableView> self(*this);
        RunLoop::main().post([self] { self->updateSearchView(); });
        return;
    }
    if (!m_tableview) return;
    ui::TableView& table = *m_tableview;
    if (!m_searchField) {
        if (m_tableHeaderView && table.tableHeaderView() == m_tableHeaderView.get())
            table.setTableHeaderView(nullptr);
        m_tableHeaderView = nullptr;
        m_searchResultIndexes.clear();
        return;
    }
    // The bar is placed once per header. releaseSearch drops the header, so the next bar gets a
    // new one.
    if (m_tableHeaderView) return;
    double width = table.bounds().width();
    ZyUIView& barView = m_searchField->view();
    // The bar gets the table's width before it is measured.
    barView.setFrame(Rect(0, 0, width, kSearchBarHeight));
    // The header takes the bar's fitted height (75 with a prompt), so no row hides under it.
    double height = m_searchField->searchBar().sizeThatFits(Size{width, 0}).height;
    m_tableHeaderView = ui::View::create(Rect(0, 0, width, height));
    m_tableHeaderView->setAutoresizingMask(ui::AutoresizingFlexibleWidth);
    m_tableHeaderView->addSubview(Ref<ui::View>(barView));
    barView.setAutoresizingMask(ui::AutoresizingFlexibleWidth);
    // A later layout of the bar's proxy places it within the header, not the screen.
    m_searchField->setSandboxBounds(Rect(0, 0, width, height));
    barView.setFrame(Rect(0, 0, width, height));
    table.setTableHeaderView(m_tableHeaderView);
}

// Showing and hiding

void ZyUITableView::showSearchScreen() {
    // When section 0 has rows, the table scrolls to the first row and then animates to offset 0,
    // which brings the header bar into view. Scrolling stays off while searching; hideSearchScreen
    // turns it back on.
    ui::TableView& table = tableView();
    if (!m_sections.empty() && m_sections[0]->rowCount() > 0)
        table.scrollToRow({0, 0}, ui::TableViewScrollPosition::Bottom, false);
    table.setScrollEnabled(false);
    ui::Animator::animate({}, [&table] { table.setContentOffset({0, 0}); });
}

// Only one retry timer at a time. It holds the table weakly, so it does nothing once the table is
// gone.
void ZyUITableView::scheduleHideRetry(bool withSender) {
    if (m_hideRetry) return;
    WeakPtr<ZyUITableView> weak(this);
    m_hideRetry = RunLoop::main()
                      .scheduleTimer(durationFromSeconds(kHideRetryDelay), false,
                                     [weak, withSender](Timer&) {
                                         RefPtr<ZyUITableView> self = weak.lock();
                                         if (!self) return;
                                         self->m_hideRetry = nullptr;
                                         self->hideSearchScreen(withSender);
                                     })
                      .ptr();
}

void ZyUITableView::hideSearchScreen(bool withSender) {
    ui::TableView& table = tableView();
    // A zero-width table is not laid out yet; the hide is retried later.
    if (table.frame().width() == 0) {
        scheduleHideRetry(withSender);
        return;
    }
    Ref<ZyUITableView> keep(*this);
    // This call does the work, so any pending retry is cancelled.
    if (m_hideRetry) {
        m_hideRetry->invalidate();
        m_hideRetry = nullptr;
    }
    if (m_searchField) {
        if (RefPtr<ZyUIView> barView = m_searchField->existingView()) {
            if (auto* native = dynamic_cast<ZyUISearchBar*>(barView.get())) native->blur(Value());
        }
    }
    makeRootViewFirstResponder();
    RefPtr<ZyUITableViewProxy> own = tableProxy();
    // Scrolling follows the scrollable property, which defaults to true.
    table.setScrollEnabled(own ? ZyUtils::boolValue(own->valueForUndefinedKey("scrollable"), true) : true);
    if (own) own->replaceValue(Value(true), "searchHidden", false);
    if (m_searchController) m_searchController->setActive(false, true);
    reloadVisibleRows(table);
    // The bar scrolls out of sight only when searchHidden is true; otherwise the search just ends.
    // For example, a bar frame 75 tall gives offset 75, and no bar view gives 44.
    if (!m_searchHidden) return;
    double height = kSearchBarHeight;
    if (m_searchField) {
        if (RefPtr<ZyUIView> barView = m_searchField->existingView())
            height = std::max(height, barView->frame().height());
    }
    auto scrollAway = [&table, height] { table.setContentOffset({0, height}); };
    // With withSender the offset jumps at once; otherwise it animates.
    if (withSender)
        scrollAway();
    else
        ui::Animator::animate({}, scrollAway);
}

// The bar's calls, after its own events

void ZyUITableView::searchBarTextDidBeginEditing(ui::SearchBar&) {
    showSearchScreen();
}

void ZyUITableView::searchBarTextDidChange(ui::SearchBar&, const std::string& text) {
    // Non-empty text refilters. Emptied text only reloads the visible rows and leaves the old
    // indexes as they are.
    if (!text.empty()) {
        updateSearchResultIndexesForString(text);
        return;
    }
    reloadVisibleRows(tableView());
}

void ZyUITableView::searchBarCancelButtonClicked(ui::SearchBar& bar) {
    Ref<ZyUITableView> keep(*this);
    // The text is cleared before the hide, so the bar is left empty.
    bar.setText("");
    hideSearchScreen();
}

void ZyUITableView::searchBarSearchButtonClicked(ui::SearchBar& bar) {
    bar.field().resignFirstResponder();
    makeRootViewFirstResponder();
}

void ZyUITableView::searchDisplayControllerWillShowSearchResultsTableView(ui::SearchDisplayController&,
                                                                          ui::TableView& results) {
    ui::TableView& table = tableView();
    // The results table copies the main table's background, separator style and separator colour.
    results.setBackgroundColor(table.backgroundColor() ? RefPtr<Color>(table.backgroundColor()) : nullptr);
    results.setSeparatorStyle(table.separatorStyle());
    results.setSeparatorColor(table.separatorColor() ? RefPtr<Color>(table.separatorColor()) : nullptr);
}

void ZyUITableView::searchDisplayControllerDidEndSearch(ui::SearchDisplayController&) {
    hideSearchScreen();
}

// The matches

void ZyUITableView::updateSearchResultIndexesForString(const std::string& text) {
    // Rows are matched on the filter attribute, or on "title" by default. texts[s][r] holds row r
    // of section s as a string, or nullopt when the row has no value for that key, so positions
    // stay aligned for mapping results back.
    const std::string& attribute = m_filterAttribute ? *m_filterAttribute : std::string("title");
    std::vector<ZyTableSearchResults::Section> texts;
    texts.reserve(m_sections.size());
    for (const Ref<ZyUITableViewSectionProxy>& section : m_sections) {
        ZyTableSearchResults::Section& rows = texts.emplace_back();
        for (const Ref<ZyUITableViewRowProxy>& row : section->rows()) {
            Value given = row->valueForUndefinedKey(attribute);
            rows.push_back(given.isNothing() ? std::nullopt : ZyUtils::stringValue(given));
        }
    }
    m_searchResultIndexes.update(texts, text, m_filterCaseInsensitive);
}

std::optional<ui::IndexPath> ZyUITableView::indexPathFromSearchIndex(int row) const {
    return m_searchResultIndexes.indexPathFromSearchIndex(row);
}

// Coalesces changes: one posted refilter however many changes come before the main thread runs. A
// table that is gone, torn down or without a bar is skipped, as is an empty search text. The
// results table reloads only while it is showing.
void ZyUITableView::searchDataChanged() {
    if (!m_searchField || m_searchUpdatePending) return;
    m_searchUpdatePending = true;
    WeakPtr<ZyUITableView> weak(this);
    RunLoop::main().post([weak] {
        RefPtr<ZyUITableView> self = weak.lock();
        if (!self) return;
        self->m_searchUpdatePending = false;
        if (!self->m_searchField || self->m_tornDown) return;
        std::string text = self->m_searchField->searchBar().text();
        if (text.empty()) return;
        self->updateSearchResultIndexesForString(text);
        if (self->m_searchController && self->m_searchController->isShowingResults())
            self->m_searchController->searchResultsTableView()->reloadData();
    });
}

} // namespace zy
