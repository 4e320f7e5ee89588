/*
 * Ties a search bar to a contents view controller. When the bar starts editing, the controller
 * activates, forces the bar's cancel button on and adds a dimming view over the part of the
 * contents view's superview below the bar. While the bar has text, it also shows a lazily made
 * results table there. Deactivation restores the bar's earlier cancel state and resigns the field,
 * then ends at once or fades the overlay and ends in the animation's completion. A generation
 * counter, bumped on every change of state, lets a stale completion see it was overtaken.
 */
#include "platform/ui/SearchDisplayController.h"

#include "platform/ui/Animator.h"

#include <algorithm>

namespace zy::ui {

// Dims what lies below the bar; a finger lifted on it ends the search.
class SearchDisplayController::DimmingView final : public View {
public:
    // Holds its owner weakly, since the controller holds this view strongly.
    explicit DimmingView(SearchDisplayController& owner) : m_owner(&owner) {
        setBackgroundColor(Color::blackColor());
        setAlpha(kDimmingAlpha);
    }
    // The empty handlers do not call the base View handlers; only a lift acts.
    void touchesBegan(const TouchSet&, const Event&) override {}
    void touchesMoved(const TouchSet&, const Event&) override {}
    void touchesEnded(const TouchSet&, const Event&) override {
        // Deactivates animated, so the overlay fades before didEndSearch.
        if (RefPtr<SearchDisplayController> owner = m_owner.lock()) owner->setActive(false, true);
    }
    void touchesCancelled(const TouchSet&, const Event&) override {}

private:
    WeakPtr<SearchDisplayController> m_owner;
};

// Links the bar back to the new controller, weakly, so the bar's editing events reach it.
Ref<SearchDisplayController> SearchDisplayController::create(SearchBar& bar, ViewController& contents) {
    Ref<SearchDisplayController> made = adoptRef(new SearchDisplayController(bar, contents));
    bar.setDisplayController(made.ptr());
    return made;
}

SearchDisplayController::SearchDisplayController(SearchBar& bar, ViewController& contents)
    : m_bar(bar), m_contents(contents) {}

SearchDisplayController::~SearchDisplayController() {
    // Clears the bar's link only if it still points here, so a newer controller made for the same
    // bar keeps its link.
    if (m_bar->displayController() == this) m_bar->setDisplayController(nullptr);
    removeOverlay();
    // The table may outlive this controller through refs handed out by searchResultsTableView, so
    // its borrowed data source and delegate are cleared.
    if (m_resultsTable) {
        m_resultsTable->setDataSource(nullptr);
        m_resultsTable->setDelegate(nullptr);
    }
}

void SearchDisplayController::setSearchResultsDataSource(TableViewDataSource* dataSource) {
    // Stored so that a table made later picks it up; passed on now if the table already exists.
    m_resultsDataSource = dataSource;
    if (m_resultsTable) m_resultsTable->setDataSource(dataSource);
}

void SearchDisplayController::setSearchResultsDelegate(TableViewDelegate* delegate) {
    m_resultsDelegate = delegate;
    if (m_resultsTable) m_resultsTable->setDelegate(delegate);
}

Ref<TableView> SearchDisplayController::searchResultsTableView() {
    if (!m_resultsTable) {
        m_resultsTable = TableView::create(Rect(), TableViewStyle::Plain).ptr();
        m_resultsTable->setDataSource(m_resultsDataSource);
        m_resultsTable->setDelegate(m_resultsDelegate);
    }
    return Ref<TableView>(*m_resultsTable);
}

bool SearchDisplayController::isShowingResults() const {
    // During a fade-out m_active is already false, so this reports false while the table is still
    // on screen.
    return m_resultsTable && m_resultsTable->superview() && m_active;
}

// Example: contents frame y 0 to 480 in its parent, bar bottom at 44: the overlay is y 44, height
// 436. The clamp keeps the top inside the contents frame when the bar lies above or below it.
bool SearchDisplayController::overlayFrame(RefPtr<View>& parent, Rect& frame) {
    Ref<View> contents = m_contents->view();
    parent = contents->superview();
    if (!parent) return false;
    Rect area = contents->frame();
    double barBottom = m_bar->convertRectToView(m_bar->bounds(), parent.get()).maxY();
    double top = std::clamp(barBottom, area.y(), area.maxY());
    frame = Rect(area.x(), top, area.width(), area.maxY() - top);
    return true;
}

void SearchDisplayController::setActive(bool active, bool animated) {
    // A call with the current state returns early, so its animated flag has no effect.
    if (active == m_active) return;
    Ref<SearchDisplayController> keep(*this);
    m_active = active;
    ++m_generation;
    if (active) {
        // Clears any overlay left by a deactivation still fading, whose completion the generation
        // bump above now makes endSearch ignore.
        removeOverlay();
        // Saved before forcing the button on, so that deactivation can restore it.
        m_cancelWasShown = m_bar->showsCancelButton();
        m_bar->setShowsCancelButton(true);
        RefPtr<View> parent;
        Rect frame;
        // Without a superview for the contents view no dimming view is made, and
        // showResultsIfNeeded also adds nothing.
        if (overlayFrame(parent, frame)) {
            m_dimmingView = adoptRef(new DimmingView(*this)).ptr();
            m_dimmingView->setFrame(frame);
            parent->addSubview(Ref<View>(*m_dimmingView));
        }
        showResultsIfNeeded();
        return;
    }
    m_bar->setShowsCancelButton(m_cancelWasShown);
    // Resigning makes the field tell the bar's delegate that editing ended.
    if (m_bar->isEditing()) m_bar->field().resignFirstResponder();
    uint64_t generation = m_generation;
    // Ends at once when not animated or when nothing on screen would fade.
    if (!animated || (!m_dimmingView && !isShowingResults())) {
        endSearch(generation);
        return;
    }
    WeakPtr<SearchDisplayController> weak(this);
    RefPtr<View> dimming = m_dimmingView;
    // Only what is on screen now is faded: the results table counts only while it sits in a
    // superview.
    RefPtr<View> results = m_resultsTable && m_resultsTable->superview() ? m_resultsTable : nullptr;
    Animator::animate(
        {kDeactivationDuration},
        [&] {
            if (dimming) dimming->setAlpha(0);
            if (results) results->setAlpha(0);
        },
        [weak, generation](bool) {
            // This deactivation's generation is passed along, so endSearch does nothing if the
            // controller was reactivated meanwhile.
            if (RefPtr<SearchDisplayController> self = weak.lock()) self->endSearch(generation);
        });
}

void SearchDisplayController::endSearch(uint64_t generation) {
    // A new activation overtook this deactivation: it has its own overlay and its own end.
    if (generation != m_generation || m_active) return;
    Ref<SearchDisplayController> keep(*this);
    removeOverlay();
    // Reached only when no later change of state has happened, so each finished deactivation tells
    // its delegate at most once.
    if (m_delegate) m_delegate->searchDisplayControllerDidEndSearch(*this);
}

void SearchDisplayController::removeOverlay() {
    if (m_dimmingView) m_dimmingView->removeFromSuperview();
    m_dimmingView = nullptr;
    // The table is only detached and kept for reuse.
    if (m_resultsTable && m_resultsTable->superview()) m_resultsTable->removeFromSuperview();
}

void SearchDisplayController::showResultsIfNeeded() {
    if (!m_active) return;
    // Empty text hides the results but keeps the dimming view.
    if (m_bar->text().empty()) {
        if (m_resultsTable && m_resultsTable->superview()) m_resultsTable->removeFromSuperview();
        return;
    }
    RefPtr<View> parent;
    Rect frame;
    if (!overlayFrame(parent, frame)) return;
    Ref<TableView> results = searchResultsTableView();
    // Its first frame loads it; one reload is enough.
    bool loaded = results->hasLoaded();
    if (results->superview() != parent) {
        // The delegate is told only when the table is newly put into this parent, not on every
        // text change.
        if (m_delegate)
            m_delegate->searchDisplayControllerWillShowSearchResultsTableView(*this, results.get());
        // The delegate may have ended the search meanwhile.
        if (!m_active) return;
        // Each showing starts opaque and scrolled to the top, undoing an earlier fade.
        results->setAlpha(1);
        results->setFrame(frame);
        results->setContentOffset({0, 0});
        // Placed just above the dimming view when both share a parent, else on top of the parent's
        // subviews.
        if (m_dimmingView && m_dimmingView->superview() == parent)
            parent->insertSubviewAbove(results, m_dimmingView.get());
        else
            parent->addSubview(results);
    }
    // A table loaded before reloads; one first loaded by the frame or insertion above skips the
    // reload; one still unloaded is reloaded to load it.
    if (loaded || !results->hasLoaded()) results->reloadData();
}

void SearchDisplayController::searchBarDidBeginEditing() {
    // Editing again while already active only refreshes the results.
    if (m_active)
        showResultsIfNeeded();
    else
        setActive(true, true);
}

void SearchDisplayController::searchBarTextDidChange() {
    showResultsIfNeeded();
}

void SearchDisplayController::searchBarDidCancel() {
    setActive(false, true);
}

} // namespace zy::ui
