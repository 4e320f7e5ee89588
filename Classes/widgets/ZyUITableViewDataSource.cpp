// The platform table's side of ZyUITableView: data source and delegate answers, the row
// events, the view setters and scrolling.
#include "Classes/runtime/ZyColor.h"
#include "Classes/runtime/ZyUtils.h"
#include "Classes/support/WebFont.h"
#include "Classes/support/Webcolor.h"
#include "Classes/support/ZyLocale.h"
#include "Classes/view/ZyRootViewController.h"
#include "Classes/widgets/ImageLoaderHolds.h"
#include "Classes/widgets/ZyUITableView.h"
#include "Classes/widgets/ZyUITableViewAction.h"
#include "Classes/widgets/ZyUITableViewCell.h"
#include "Classes/widgets/ZyUITableViewProxy.h"
#include "Classes/widgets/ZyUITableViewRowProxy.h"
#include "Classes/widgets/ZyUITableViewSectionProxy.h"
#include "platform/base/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"

#include <chrono>
#include <cmath>

namespace zy {

namespace {

// Title-based header and footer heights below this are raised by this amount; it is also the
// height of a section view whose height is neither pixels nor auto.
constexpr double kMinimumTitleHeight = 20;
// Seconds between the first shown rows and the delayed selection of a row asked for before that.
constexpr double kInitialSelectionDelay = 0.09;

// The native colour of a colour value; none for "default" and for what names no colour.
RefPtr<Color> colorOf(const Value& value) {
    RefPtr<ZyColor> color = ZyUtils::colorValue(value);
    // A colour value that resolves to a wrapper without a native colour also counts as none.
    return color && color->color() ? RefPtr<Color>(color->color()) : nullptr;
}

bool isPixels(const ZyDimension& d) {
    return d.type == DimensionPixels;
}

} // namespace

// Rows of the search results table stand for rows of the model.
std::optional<ui::IndexPath> ZyUITableView::modelPath(ui::TableView& table, const ui::IndexPath& path) const {
    // A results-table row number is an index into the match list, so the section of its path is
    // ignored.
    if (isOwnTable(table)) return path;
    return indexPathFromSearchIndex(path.row);
}

RefPtr<ZyUITableViewRowProxy> ZyUITableView::rowFor(ui::TableView& table, const ui::IndexPath& path) const {
    std::optional<ui::IndexPath> real = modelPath(table, path);
    return real ? rowForIndexPath(*real) : nullptr;
}

// Data source

int ZyUITableView::numberOfSections(ui::TableView& table) {
    // The results table has one section; the own table reports at least one even when the model is
    // empty, so the platform is never told zero sections.
    if (!isOwnTable(table)) return 1;
    return std::max<int>(1, static_cast<int>(m_sections.size()));
}

int ZyUITableView::numberOfRows(ui::TableView& table, int section) {
    // Only section 0 of the results table has rows, one per match.
    if (!isOwnTable(table)) return section == 0 ? m_searchResultIndexes.count() : 0;
    RefPtr<ZyUITableViewSectionProxy> found = sectionForIndex(section);
    return found ? found->rowCount() : 0;
}

Ref<ui::TableViewCell> ZyUITableView::cellForRow(ui::TableView& table, const ui::IndexPath& path) {
    RefPtr<ZyUITableViewRowProxy> row = rowFor(table, path);
    // A path with no model row gets an empty platform cell.
    if (!row) return ui::TableViewCell::create();
    row->triggerAttach();
    std::string identifier = row->tableClass();
    // Cells are reused per row table class; a dequeued cell that is not a ZyUITableViewCell is
    // dropped and a new one made.
    RefPtr<ui::TableViewCell> reused = table.dequeueReusableCell(identifier);
    RefPtr<ZyUITableViewCell> cell(dynamic_cast<ZyUITableViewCell*>(reused.get()));
    if (cell) {
        // The reused cell is first detached from the row it showed, then bound to this row, before
        // the row fills it.
        ZyUITableViewRowProxy::clearTableRowCell(*cell);
        cell->setProxy(*row);
    } else {
        cell = ZyUITableViewCell::create(ui::TableViewCellStyle::Default, identifier, *row).ptr();
    }
    row->initializeTableViewCell(*cell);
    return cell.releaseNonNull();
}

std::string ZyUITableView::titleForHeader(ui::TableView& table, int section) {
    RefPtr<ZyUITableViewSectionProxy> found = isOwnTable(table) ? sectionForIndex(section) : nullptr;
    return found ? found->headerTitle() : std::string();
}

std::string ZyUITableView::titleForFooter(ui::TableView& table, int section) {
    RefPtr<ZyUITableViewSectionProxy> found = isOwnTable(table) ? sectionForIndex(section) : nullptr;
    return found ? found->footerTitle() : std::string();
}

std::vector<std::string> ZyUITableView::sectionIndexTitles(ui::TableView& table) {
    // No section index while editing, and none for the results table.
    if (!isOwnTable(table) || m_editing) return {};
    return m_sectionIndex;
}

int ZyUITableView::sectionForSectionIndexTitle(ui::TableView&, const std::string& title, int) {
    auto it = m_sectionIndexMap.find(title);
    // An unknown title jumps to section 0; a known one maps its stored flat row index to the
    // section holding that row.
    return it == m_sectionIndexMap.end() ? 0 : sectionIndexForIndex(it->second);
}

bool ZyUITableView::canEditRow(ui::TableView& table, const ui::IndexPath& path) {
    if (!isOwnTable(table)) return false;
    RefPtr<ZyUITableViewRowProxy> row = rowFor(table, path);
    if (!row) return false;
    Value properties(row->allProperties());
    // A row-level "editable", defaulting to the table's editable setting, wins outright; otherwise
    // rows qualify only in editing or moving mode, through "moveable" (defaulting to moving or the
    // table's moveable setting) or finally "editable" with the editing flag as default.
    if (ZyUtils::boolValue("editable", properties, m_editable)) return true;
    if (!m_editing && !m_moving) return false;
    if (ZyUtils::boolValue("moveable", properties, m_moving || m_moveable)) return true;
    return ZyUtils::boolValue("editable", properties, m_editing);
}

bool ZyUITableView::canMoveRow(ui::TableView& table, const ui::IndexPath& path) {
    if (!isOwnTable(table)) return false;
    RefPtr<ZyUITableViewRowProxy> row = rowFor(table, path);
    // A row's own "moveable" decides; without it the moving mode or the table's moveable setting
    // does.
    return row && ZyUtils::boolValue(row->valueForUndefinedKey("moveable"), m_moving || m_moveable);
}

void ZyUITableView::commitEditingStyle(ui::TableView& table, ui::TableViewCellEditingStyle style,
                                       const ui::IndexPath& path) {
    if (!isOwnTable(table) || style != ui::TableViewCellEditingStyle::Delete) return;
    Ref<ZyUITableView> keep(*this);
    RefPtr<ZyUITableViewRowProxy> row = rowForIndexPath(path);
    RefPtr<ZyUITableViewSectionProxy> section = sectionForIndex(path.section);
    if (!row || !section) return;
    // Told first, so that the event still names the row being removed.
    triggerAction(path, std::nullopt, table, false, false, "delete");
    // Match positions point into the model, so they are marked to be found again before the model
    // changes.
    searchDataChanged();
    section->removeRow(*row);
    section->reorderRows();
    // The row is cut from both table and parent so it no longer refers to a model it has left.
    row->setTable(nullptr);
    row->setParent(nullptr);
    std::string error;
    bool ok = true;
    // A section emptied by the delete is removed from the model and the rest renumbered, so each
    // section's stored number matches its new position.
    if (section->rowCount() == 0) {
        m_sections.erase(m_sections.begin() + path.section);
        for (size_t i = 0; i < m_sections.size(); ++i)
            m_sections[i]->setSection(static_cast<int32_t>(i));
        section->setTable(nullptr);
        section->setParent(nullptr);
        table.beginUpdates();
        // With no sections left, numberOfSections still answers one, so section 0 is reloaded
        // rather than deleted, keeping the platform's count at one to match.
        if (m_sections.empty())
            table.reloadSections(ui::IndexSet(0), ui::TableViewRowAnimation::Fade);
        else
            table.deleteSections(ui::IndexSet(path.section), ui::TableViewRowAnimation::Fade);
        // endUpdates runs the platform's consistency check; its result and message go to report.
        ok = table.endUpdates(&error);
    } else {
        table.beginUpdates();
        table.deleteRows({path}, ui::TableViewRowAnimation::Fade);
        ok = table.endUpdates(&error);
    }
    report(ok, error);
}

void ZyUITableView::moveRow(ui::TableView& table, const ui::IndexPath& from, const ui::IndexPath& to) {
    if (!isOwnTable(table)) return;
    RefPtr<ZyUITableViewSectionProxy> source = sectionForIndex(from.section);
    RefPtr<ZyUITableViewSectionProxy> target = sectionForIndex(to.section);
    RefPtr<ZyUITableViewRowProxy> row = rowForIndexPath(from);
    if (!source || !target || !row) return;
    searchDataChanged();
    // The row leaves its source before insertion, so within one section the destination index
    // counts positions without the row: moving row 1 to 3 in four rows removes it, then inserts it
    // at 3. A negative destination becomes 0.
    source->removeRow(*row);
    target->insertRow(Ref<ZyUITableViewRowProxy>(*row), static_cast<size_t>(std::max(0, to.row)));
    row->setSection(target.get());
    row->setParent(target.get());
    source->reorderRows();
    target->reorderRows();
    // Fired after the model has changed, so the event's row, section and index describe the
    // destination, while the from-fields describe the origin.
    triggerAction(to, from, table, false, false, "move");
}

// Heights

double ZyUITableView::tableRowHeight(double height) const {
    // A pixel rowHeight acts as a floor, then min raises and max lowers, so max wins over both.
    // Example: rowHeight 50, max 40, computed 30 gives 50, then 40. Anything under 1 falls back to
    // the platform table's row height or the default.
    if (isPixels(m_rowHeight) && height < m_rowHeight.value) height = m_rowHeight.value;
    if (isPixels(m_minRowHeight) && height < m_minRowHeight.value) height = m_minRowHeight.value;
    if (isPixels(m_maxRowHeight) && height > m_maxRowHeight.value) height = m_maxRowHeight.value;
    if (height < 1) height = m_tableview ? m_tableview->rowHeight() : ui::TableView::kRowHeight;
    return height;
}

double ZyUITableView::heightForRow(ui::TableView& table, const ui::IndexPath& path) {
    RefPtr<ZyUITableViewRowProxy> row = rowFor(table, path);
    double height = 0;
    // The row measures itself for the width left after the cell's decorations.
    if (row) height = row->rowHeight(row->sizeWidthForDecorations(table.bounds().width(), true));
    height = tableRowHeight(height);
    // tableRowHeight already replaces heights under 1; this catches a fallback that is itself
    // under 1 by using the given table's own row height.
    return height < 1 ? table.rowHeight() : height;
}

double ZyUITableView::sectionViewHeight(ZyViewProxy& proxy, ui::TableView& table) const {
    ZyDimension height = proxy.layoutProperties().height;
    // Pixel heights are used as they are; auto asks the proxy for its height at the table's width,
    // 0 when it gives none.
    if (height.type == DimensionPixels) return height.value;
    if (height.type == DimensionAuto)
        return proxy.autoHeightForWidth(static_cast<float>(table.bounds().width())).value_or(0);
    return kMinimumTitleHeight;
}

double ZyUITableView::heightForHeader(ui::TableView& table, int section) {
    // The results table has no headers of ours but keeps its platform heights.
    if (!isOwnTable(table)) return table.sectionHeaderHeight();
    RefPtr<ZyUITableViewSectionProxy> found = sectionForIndex(section);
    if (!found) return 0;
    // A header view takes precedence over a title; no view and no title means no header space.
    if (auto* view = found->valueForUndefinedKey("headerView").objectAs<ZyViewProxy>())
        return sectionViewHeight(*view, table);
    if (found->headerTitle().empty()) return 0;
    double h = table.sectionHeaderHeight();
    // Example: a platform header height of 10 becomes 30; 20 or more is used unchanged.
    return h < kMinimumTitleHeight ? h + kMinimumTitleHeight : h;
}

double ZyUITableView::heightForFooter(ui::TableView& table, int section) {
    if (!isOwnTable(table)) return table.sectionFooterHeight();
    RefPtr<ZyUITableViewSectionProxy> found = sectionForIndex(section);
    if (!found) return 0;
    double h = 0;
    bool fromTitle = false;
    if (auto* view = found->valueForUndefinedKey("footerView").objectAs<ZyViewProxy>()) {
        h = sectionViewHeight(*view, table);
    } else if (!found->footerTitle().empty()) {
        h = table.sectionFooterHeight();
        fromTitle = true;
    }
    // The table footer's height is added to the footer of every existing section, even one with no
    // footer of its own.
    if (ui::View* footer = table.tableFooterView()) h += footer->frame().height();
    // The minimum raise applies to title footers only, after the table footer has been added.
    if (fromTitle && h < kMinimumTitleHeight) h += kMinimumTitleHeight;
    return h;
}

RefPtr<ui::View> ZyUITableView::sectionView(int section, const std::string& key,
                                            RefPtr<ZyUITableViewSectionProxy>* sectionOut) {
    RefPtr<ZyUITableViewSectionProxy> found = sectionForIndex(section);
    if (sectionOut) *sectionOut = found;
    if (!found) return nullptr;
    auto* proxy = found->valueForUndefinedKey(key).objectAs<ZyViewProxy>();
    if (!proxy) return nullptr;
    // The proxy is told its window opens before its view is taken; with a platform table, the view
    // is sized to the table's width and the section view height, then its children are laid out.
    proxy->windowWillOpen();
    ZyUIView& view = proxy->view();
    if (m_tableview) {
        Rect f = view.frame();
        view.setFrame(
            Rect(f.x(), f.y(), m_tableview->bounds().width(), sectionViewHeight(*proxy, *m_tableview)));
        proxy->layoutChildren(false);
    }
    return RefPtr<ui::View>(&view);
}

RefPtr<ui::View> ZyUITableView::viewForHeader(ui::TableView& table, int section) {
    return isOwnTable(table) ? sectionView(section, "headerView") : nullptr;
}

RefPtr<ui::View> ZyUITableView::viewForFooter(ui::TableView& table, int section) {
    return isOwnTable(table) ? sectionView(section, "footerView") : nullptr;
}

// Display and selection

void ZyUITableView::willDisplayCell(ui::TableView& table, ui::TableViewCell& cell,
                                    const ui::IndexPath& path) {
    RefPtr<ZyUITableViewRowProxy> row = rowFor(table, path);
    RefPtr<ZyUITableViewProxy> own = tableProxy();
    // Colour lookup order: row backgroundColor, table rowBackgroundColor, table backgroundColor;
    // nothing that resolves gives white.
    Value colour = row ? row->valueForUndefinedKey("backgroundColor") : Value();
    if (colour.isNothing() && own) colour = own->valueForUndefinedKey("rowBackgroundColor");
    if (colour.isNothing() && own) colour = own->valueForUndefinedKey("backgroundColor");
    RefPtr<Color> color = Webcolor::webColorNamed(colour);
    cell.setBackgroundColor(color ? color : RefPtr<Color>(Color::whiteColor()));
    // Only the own table's first displayed cell marks the table shown and runs a stored selection;
    // later calls and results-table cells stop here.
    if (!isOwnTable(table) || m_initiallyDisplayed) return;
    // The first pass that shows rows counts as shown too: past one screen the last row
    // would wait for a scroll.
    m_initiallyDisplayed = true;
    if (m_initialSelection) scheduleInitialSelection();
}

void ZyUITableView::scheduleInitialSelection() {
    // The pending selection is taken and cleared first, so it runs once, and is turned into a flat
    // index against the model as it stands now.
    ui::IndexPath path = *m_initialSelection;
    m_initialSelection.reset();
    int32_t index = indexForIndexPath(path);
    WeakPtr<ZyUITableView> weak(this);
    // A table gone before the timer fires does nothing; otherwise the row is selected through
    // selectRow without animation, which now acts because the table counts as shown.
    RunLoop::main().scheduleTimer(durationFromSeconds(kInitialSelectionDelay), false, [weak, index](Timer&) {
        RefPtr<ZyUITableView> self = weak.lock();
        if (!self) return;
        Ref<Dictionary> options = Dictionary::create({{"animated", Value(false)}});
        self->selectRow(Value(Array::create({Value(index), Value(options)})));
    });
}

int ZyUITableView::indentationLevel(ui::TableView& table, const ui::IndexPath& path) {
    if (!isOwnTable(table)) return 0;
    RefPtr<ZyUITableViewRowProxy> row = rowFor(table, path);
    // Reads the row's "indentionLevel" key as spelled; 0 without it.
    return row ? ZyUtils::intValue(row->valueForUndefinedKey("indentionLevel"), 0) : 0;
}

void ZyUITableView::didSelectRow(ui::TableView& table, const ui::IndexPath& path) {
    Ref<ZyUITableView> keep(*this);
    // The tap's selection is undone, animated, unless allowsSelection was set true and the table
    // still allows selection; the click fires either way.
    if (!(m_allowsSelectionSet && table.allowsSelection())) table.deselectRow(path, true);
    // A tap in any table but the own one counts as search mode, which also ends the search.
    triggerAction(path, std::nullopt, table, false, !isOwnTable(table), "click");
}

void ZyUITableView::accessoryButtonTapped(ui::TableView& table, const ui::IndexPath& path) {
    // Accessory taps pass no search mode, so they leave the search open.
    triggerAction(path, std::nullopt, table, true, false, "click");
}

ui::TableViewCellEditingStyle ZyUITableView::editingStyle(ui::TableView& table, const ui::IndexPath& path) {
    if (!isOwnTable(table)) return ui::TableViewCellEditingStyle::None;
    RefPtr<ZyUITableViewRowProxy> row = rowFor(table, path);
    // Rows default to deletable when the table is editable or in editing mode; a row's own
    // "editable" overrides that.
    bool editable = row && ZyUtils::boolValue(row->valueForUndefinedKey("editable"), m_editable || m_editing);
    return editable ? ui::TableViewCellEditingStyle::Delete : ui::TableViewCellEditingStyle::None;
}

std::string ZyUITableView::titleForDeleteConfirmationButton(ui::TableView& table, const ui::IndexPath& path) {
    RefPtr<ZyUITableViewRowProxy> row = isOwnTable(table) ? rowFor(table, path) : nullptr;
    if (row) {
        // Title order: the row's deleteButtonTitle, the table's deleteButtonTitle, then the
        // localized "Delete".
        if (auto title = ZyUtils::stringValue(row->valueForUndefinedKey("deleteButtonTitle"))) return *title;
    }
    if (RefPtr<ZyUITableViewProxy> own = tableProxy()) {
        if (auto title = ZyUtils::stringValue(own->valueForUndefinedKey("deleteButtonTitle"))) return *title;
    }
    return ZyLocale::instance().getString("Delete", std::string());
}

bool ZyUITableView::shouldIndentWhileEditing(ui::TableView& table, const ui::IndexPath& path) {
    if (!isOwnTable(table)) return false;
    RefPtr<ZyUITableViewRowProxy> row = rowFor(table, path);
    // Without a row or a row setting, indentation follows the editing mode.
    return ZyUtils::boolValue(row ? row->valueForUndefinedKey("indentOnEdit") : Value(), m_editing);
}

void ZyUITableView::selectRow(const Value& args) {
    // args is an index or an [index, options] array; a missing index reads as -1, and nothing is
    // selected when indexPathFromInt gives no path.
    Value index = args.isArray() ? args.array().get(0) : args;
    Value options = args.isArray() ? args.array().get(1) : Value();
    std::optional<ui::IndexPath> path = indexPathFromInt(ZyUtils::intValue(index, -1));
    if (!path) return;
    // Before the first rows are shown the path is only stored, replacing any earlier one;
    // willDisplayCell schedules it.
    if (!m_initiallyDisplayed) {
        m_initialSelection = path;
        return;
    }
    bool animated = ZyUtils::boolValue("animated", options, true);
    // Scroll position defaults to 2 and is clamped to 0 through 3, so an out-of-range number picks
    // the nearest end.
    auto position =
        static_cast<ui::TableViewScrollPosition>(std::clamp(ZyUtils::intValue("position", options, 2), 0, 3));
    tableView().selectRow(path, animated, position);
}

void ZyUITableView::deselectRow(const Value& args) {
    Value index = args.isArray() ? args.array().get(0) : args;
    Value options = args.isArray() ? args.array().get(1) : Value();
    std::optional<ui::IndexPath> path = indexPathFromInt(ZyUtils::intValue(index, -1));
    if (!path) return;
    tableView().deselectRow(*path, ZyUtils::boolValue("animated", options, true));
}

void ZyUITableView::scrollToIndex(int32_t index, int position, bool animated) {
    std::optional<ui::IndexPath> path = indexPathFromInt(index);
    if (!path) return;
    tableView().scrollToRow(*path, static_cast<ui::TableViewScrollPosition>(std::clamp(position, 0, 3)),
                            animated);
}

void ZyUITableView::scrollToTop(double top, bool animated) {
    tableView().setContentOffset({0, top}, animated);
}

void ZyUITableView::setContentInsets_(const Value& insets, const Value& options) {
    Insets value = ZyUtils::contentInsets(insets);
    ui::TableView& table = tableView();
    if (!ZyUtils::boolValue("animated", options, false)) {
        table.setContentInset(value);
        return;
    }
    // Duration is given in milliseconds, default 300, and converted to seconds for the animator.
    double duration = ZyUtils::doubleValue("duration", options, 300) / 1000;
    ui::Animator::animate({duration}, [&] { table.setContentInset(value); });
}

// Row events

void ZyUITableView::triggerAction(const ui::IndexPath& tapped, const std::optional<ui::IndexPath>& fromPath,
                                  ui::TableView& table, bool accessory, bool search,
                                  const std::string& name) {
    Ref<ZyUITableView> keep(*this);
    // The table is held across the listeners and the search hiding that follow.
    fireRowEvent(tapped, fromPath, table, accessory, search, name);
    // A tap in the results ends the search, also when it named no row.
    if (search) hideSearchScreen();
}

void ZyUITableView::fireRowEvent(const ui::IndexPath& tapped, const std::optional<ui::IndexPath>& fromPath,
                                 ui::TableView& table, bool accessory, bool search, const std::string& name) {
    // A row of the results table stands for its real row, whichever event it is.
    std::optional<ui::IndexPath> real = modelPath(table, tapped);
    // A results row outside the matches names nothing and fires nothing.
    if (!real) return;
    ui::IndexPath path = *real;
    RefPtr<ZyUITableViewSectionProxy> section = sectionForIndex(path.section);
    RefPtr<ZyUITableViewRowProxy> row = section ? section->rowAtIndex(path.row) : nullptr;
    if (!section || !row) return;
    Ref<Dictionary> event = Dictionary::create();
    event->set("section", Value(section));
    // index is the flat position over all sections: row 1 of section 1, after a three-row section
    // 0, is 4.
    event->set("index", Value(indexForIndexPath(path)));
    event->set("row", Value(row));
    event->set("rowData", Value(row));
    event->set("detail", Value(accessory));
    event->set("searchMode", Value(search));
    if (fromPath) {
        event->set("fromIndex", Value(indexForIndexPath(*fromPath)));
        // fromRow and fromSection come from the raw from path; fromIndex is its flat index in the
        // model as it is now.
        event->set("fromRow", Value(fromPath->row));
        event->set("fromSection", Value(fromPath->section));
    }
    Point hit;
    RefPtr<ZyViewProxy> target = row;
    // The cell is looked up with the tapped path in the given table, not the model path, because
    // cells belong to that table; with a cell of ours the touched child proxy and the hit point
    // are found, otherwise the row is the target.
    if (auto* cell = dynamic_cast<ZyUITableViewCell*>(table.cellForRow(tapped).get()))
        target = row->touchedViewProxyInCell(*cell, hit).ptr();
    event->set("x", Value(hit.x));
    event->set("y", Value(hit.y));
    // A touched child without a listener for this name ends the event; the row is not tried in its
    // place.
    if (!target->hasListeners(name)) return;
    if (target == row)
        row->fireEvent(name, Value(event), true);
    else
        // Named by the tap even when it takes no touches itself.
        target->deliverEventWithSource(name, Value(event), Value(target), true);
}

// Scrolling

Ref<Dictionary> ZyUITableView::scrollEvent(ui::ScrollView& scrollView) const {
    Ref<Dictionary> event = Dictionary::create();
    event->set("contentOffset", Value(ZyUtils::pointToDictionary(scrollView.contentOffset())));
    event->set("contentSize", Value(ZyUtils::sizeToDictionary(scrollView.contentSize())));
    Size size = m_tableview ? m_tableview->bounds().size : Size{};
    event->set("size", Value(ZyUtils::sizeToDictionary(size)));
    return event;
}

void ZyUITableView::scrollViewDidScroll(ui::ScrollView& scrollView) {
    // Fired only while the scroll view reports dragging.
    if (!scrollView.isDragging()) return;
    RefPtr<ZyUITableViewProxy> own = tableProxy();
    if (own && own->hasListeners("scroll")) own->fireEvent("scroll", Value(scrollEvent(scrollView)));
}

void ZyUITableView::scrollViewWillBeginDragging(ui::ScrollView&) {
    // The shared image loader is held from drag start until the scroll settles: at drag end
    // without deceleration or at deceleration end, and likewise around a scroll to top.
    holdImageLoader(true);
}

void ZyUITableView::scrollViewDidEndDragging(ui::ScrollView& scrollView, bool willDecelerate) {
    if (!willDecelerate) holdImageLoader(false);
    RefPtr<ZyUITableViewProxy> own = tableProxy();
    // scrollEnd fires at drag end whether or not deceleration follows.
    if (own && own->hasListeners("scrollEnd")) own->fireEvent("scrollEnd", Value(scrollEvent(scrollView)));
}

void ZyUITableView::scrollViewDidEndDecelerating(ui::ScrollView&) {
    holdImageLoader(false);
}

bool ZyUITableView::scrollViewShouldScrollToTop(ui::ScrollView&) {
    holdImageLoader(true);
    return true;
}

void ZyUITableView::scrollViewDidScrollToTop(ui::ScrollView&) {
    holdImageLoader(false);
}

// View setters

void ZyUITableView::setBackgroundColor_(const Value& value) {
    // The proxy's backgroundColor is replaced first, so the value is kept even before the platform
    // table exists; the table is coloured only if it already exists.
    if (RefPtr<ZyUITableViewProxy> own = tableProxy()) own->replaceValue(value, "backgroundColor", false);
    if (!m_tableview) return;
    ui::TableView& table = *m_tableview;
    bool plain = table.style() == ui::TableViewStyle::Plain;
    // Defaults: white for plain tables, a fixed RGB colour for any other style.
    RefPtr<Color> byDefault =
        plain ? RefPtr<Color>(Color::whiteColor()) : RefPtr<Color>(Color::fromRGBA8(197, 204, 212));
    // On iPad a non-plain table gets a fresh background view on every call, replacing any earlier
    // one.
    if (!plain && ZyUtils::isIPad()) table.setBackgroundView(ui::View::create(table.frame()));
    RefPtr<Color> color = colorOf(value);
    table.setBackgroundColor(color ? color : byDefault);
    if (ZyUtils::isiPhoneOS3_2OrGreater() && table.backgroundView())
        table.backgroundView()->setBackgroundColor(
            table.backgroundColor() ? RefPtr<Color>(table.backgroundColor()) : nullptr);
    Color* now = table.backgroundColor();
    // The table is opaque unless its colour equals clear; no colour at all also counts as opaque.
    table.setOpaque(!(now && now->isEqual(Color::clearColor().get())));
}

void ZyUITableView::setSeparatorColor_(const Value& value) {
    tableView().setSeparatorColor(colorOf(value));
}

void ZyUITableView::setSeparatorStyle_(const Value& value) {
    // 0 turns separators off; any other number, or no value, gives single lines.
    tableView().setSeparatorStyle(ZyUtils::intValue(value, 1) == 0 ? ui::TableViewSeparatorStyle::None
                                                                   : ui::TableViewSeparatorStyle::SingleLine);
}

void ZyUITableView::setRowHeight_(const Value& value) {
    m_rowHeight = ZyUtils::dimensionValue(value);
    // Only a pixel rowHeight reaches the platform table; other types are kept for tableRowHeight,
    // where they clamp nothing.
    if (isPixels(m_rowHeight)) tableView().setRowHeight(m_rowHeight.value);
}

void ZyUITableView::setMinRowHeight_(const Value& value) {
    m_minRowHeight = ZyUtils::dimensionValue(value);
}

void ZyUITableView::setMaxRowHeight_(const Value& value) {
    m_maxRowHeight = ZyUtils::dimensionValue(value);
}

void ZyUITableView::setScrollable_(const Value& value) {
    tableView().setScrollEnabled(ZyUtils::boolValue(value, true));
}

void ZyUITableView::setEditable_(const Value& value) {
    m_editable = ZyUtils::boolValue(value, false);
}

void ZyUITableView::setMoveable_(const Value& value) {
    m_moveable = ZyUtils::boolValue(value, false);
}

void ZyUITableView::setEditingMode(bool animated) {
    ui::TableView& table = tableView();
    table.beginUpdates();
    // The platform editing state is on while either editing or moving is, so turning one off
    // leaves it on while the other stays set.
    table.setEditing(m_editing || m_moving, animated);
    std::string error;
    report(table.endUpdates(&error), error);
}

void ZyUITableView::setEditing_(const Value& value, const Value& options) {
    m_editing = ZyUtils::boolValue(value, false);
    // The new state is written back to the proxy before the table changes mode.
    if (RefPtr<ZyUITableViewProxy> own = tableProxy()) own->replaceValue(Value(m_editing), "editing", false);
    setEditingMode(ZyUtils::boolValue("animated", options, true));
}

void ZyUITableView::setMoving_(const Value& value, const Value& options) {
    m_moving = ZyUtils::boolValue(value, false);
    if (RefPtr<ZyUITableViewProxy> own = tableProxy()) own->replaceValue(Value(m_moving), "moving", false);
    setEditingMode(ZyUtils::boolValue("animated", options, true));
}

void ZyUITableView::setAllowsSelection_(const Value& value) {
    // A missing value turns selection off, and didSelectRow keeps deselecting taps until this is
    // set true.
    m_allowsSelectionSet = ZyUtils::boolValue(value, false);
    tableView().setAllowsSelection(m_allowsSelectionSet);
}

void ZyUITableView::setAllowsSelectionDuringEditing_(const Value& value) {
    tableView().setAllowsSelectionDuringEditing(ZyUtils::boolValue(value, false));
}

RefPtr<ui::View> ZyUITableView::titleViewForText(const std::string& text, bool footer) const {
    bool grouped = m_tableview && m_tableview->style() == ui::TableViewStyle::Grouped;
    Ref<ui::Label> label = ui::Label::create();
    label->setFont(WebFont::defaultBoldFont()->font());
    label->setNumberOfLines(0);
    label->setLineBreakMode(LineBreakMode::TailTruncation);
    label->setText(text);
    // The label is measured in a 320 by 1000 box; its holder is 10 taller, and the label sits 10
    // down in headers and at the top in footers, indented 15 in grouped tables and 10 otherwise.
    Size size = label->sizeThatFits(Size{320, 1000});
    double left = grouped ? 15 : 10;
    double top = footer ? 0 : 10;
    Ref<ui::View> view = ui::View::create(Rect(0, 10, size.width, size.height + 10));
    label->setFrame(Rect(left, top, size.width, size.height));
    label->setTextColor(Color::blackColor());
    label->setShadowColor(Color::whiteColor());
    label->setShadowOffset(Size{0, 1});
    label->setBackgroundColor(Color::clearColor());
    view->addSubview(label);
    return RefPtr<ui::View>(view);
}

void ZyUITableView::setHeaderTitle_(const Value& value) {
    auto text = ZyUtils::stringValue(value);
    tableView().setTableHeaderView(text ? titleViewForText(*text, false) : nullptr);
}

void ZyUITableView::setFooterTitle_(const Value& value) {
    auto text = ZyUtils::stringValue(value);
    tableView().setTableFooterView(text ? titleViewForText(*text, true) : nullptr);
}

namespace {

// A view proxy of a setter's value (an array counts as its first element); null for
// nothing; reports anything else.
bool viewProxyArgument(ZyProxy* reporter, const Value& value, ZyViewProxy** out) {
    Value given = value.isArray() ? value.array().get(0) : value;
    *out = nullptr;
    if (given.isNothing()) return true;
    *out = given.objectAs<ZyViewProxy>();
    if (*out) return true;
    if (reporter)
        reporter->throwException(kInvalidTypeReason,
                                 typeDetail(ZyViewProxy::staticClassInfo().name(), given.typeName()),
                                 ZY_ERROR_LOCATION);
    return false;
}

} // namespace

void ZyUITableView::setHeaderView_(const Value& value) {
    ZyViewProxy* proxy = nullptr;
    // A value of the wrong type leaves the current header view in place.
    if (!viewProxyArgument(tableProxy().get(), value, &proxy)) return;
    ui::TableView& table = tableView();
    if (!proxy) {
        table.setTableHeaderView(nullptr);
        return;
    }
    ZyUIView& view = proxy->view();
    // The header view is sized to the table's width and to its own height rule before it is set.
    view.setFrame(Rect(0, 0, table.bounds().width(), sectionViewHeight(*proxy, table)));
    table.setTableHeaderView(RefPtr<ui::View>(&view));
}

void ZyUITableView::setFooterView_(const Value& value) {
    ZyViewProxy* proxy = nullptr;
    if (!viewProxyArgument(tableProxy().get(), value, &proxy)) return;
    ui::TableView& table = tableView();
    if (!proxy) {
        table.setTableFooterView(nullptr);
        return;
    }
    proxy->windowWillOpen();
    ZyUIView& view = proxy->view();
    view.setFrame(Rect(0, 0, table.bounds().width(), sectionViewHeight(*proxy, table)));
    table.setTableFooterView(RefPtr<ui::View>(&view));
}

void ZyUITableView::setHeaderPullView_(const Value& value) {
    // No value removes the pull view holder; a non-proxy value is reported and changes nothing.
    if (value.isNothing()) {
        if (m_tableHeaderPullView) m_tableHeaderPullView->removeFromSuperview();
        m_tableHeaderPullView = nullptr;
        return;
    }
    auto* proxy = value.objectAs<ZyViewProxy>();
    if (!proxy) {
        if (RefPtr<ZyUITableViewProxy> own = tableProxy())
            own->throwException(kInvalidTypeReason,
                                typeDetail(ZyViewProxy::staticClassInfo().name(), value.typeName(), true),
                                ZY_ERROR_LOCATION);
        return;
    }
    ui::TableView& table = tableView();
    double w = table.bounds().width(), h = table.bounds().height();
    if (m_tableHeaderPullView) m_tableHeaderPullView->removeFromSuperview();
    // The holder is rebuilt each time, one table height tall and placed at y equal to minus that
    // height, just above the content, so it shows only when the table is pulled down past the top.
    m_tableHeaderPullView = ui::View::create(Rect(0, -h, w, h));
    m_tableHeaderPullView->setBackgroundColor(Color::fromRGBA8(226, 231, 237));
    table.addSubview(Ref<ui::View>(*m_tableHeaderPullView));
    ZyUIView& view = proxy->view();
    m_tableHeaderPullView->addSubview(Ref<ui::View>(view));
    proxy->insertIntoView(*m_tableHeaderPullView, m_tableHeaderPullView->bounds());
    Rect b = view.bounds();
    // The bounds origin y is set to the table height less the view's height: a 400-high table and
    // a 60-high view give 340.
    view.setBounds(Rect(0, h - b.height(), b.width(), b.height()));
}

void ZyUITableView::setIndex_(const Value& value) {
    // Each call rebuilds the index from scratch; anything but an array clears it.
    m_sectionIndex.clear();
    m_sectionIndexMap.clear();
    if (value.isArray()) {
        for (const Value& entry : value.array()) {
            if (!entry.isDictionary()) {
                if (RefPtr<ZyUITableViewProxy> own = tableProxy())
                    own->throwException(kInvalidTypeReason,
                                        typeDetail(Dictionary::staticClassInfo().name(), entry.typeName()),
                                        ZY_ERROR_LOCATION);
                // A non-dictionary entry is reported and skipped; the other entries still count.
                continue;
            }
            std::string title = ZyUtils::stringValue("title", entry).value_or(std::string());
            m_sectionIndex.push_back(title);
            // A repeated title appears in the list each time but maps to the index of its last
            // entry.
            m_sectionIndexMap[title] = ZyUtils::intValue("index", entry, 0);
        }
    }
    int32_t n = numberOfSections(tableView());
    reloadDataFromCount(n - 1, n - 1, kRowAnimationNone);
}

void ZyUITableView::setBackgroundImage_(const Value& value) {
    RefPtr<ZyUITableViewProxy> own = tableProxy();
    RefPtr<URL> base = own ? own->baseURL() : nullptr;
    RefPtr<Image> image = ZyUtils::image(value, base.get());
    // The image is used as a pattern colour; when no image results, the background stays as it
    // was.
    if (image) tableView().setBackgroundColor(Color::pattern(image.releaseNonNull()));
}

// The keyboard. The scroll view helpers of the view base, as the table needs them: R is the
// table's bounds in window coordinates.

namespace {

// The bottom inset keeps content clear of the keyboard, less any space the content leaves empty.
// Example: table from y 0 to 480, content bottom 300, keyboard top 264: spare 180, inset max(0,
// 480 − 264 − 180) = 36.
double keyboardBottomInset(ui::ScrollView& scroll, double keyboardTop, double contentBottom) {
    Rect r = scroll.convertRectToView(scroll.bounds(), nullptr);
    double spare = std::max(0.0, r.height() - contentBottom);
    return std::max(0.0, r.y() + r.height() - keyboardTop - spare);
}

Point offsetAboveKeyboard(ui::ScrollView& scroll, double keyboardTop, const Rect& target, bool limit) {
    Rect r = scroll.convertRectToView(scroll.bounds(), nullptr);
    // overlap is how much of the table the keyboard covers; visible is what is left above it.
    double overlap = std::max(0.0, r.y() + r.height() - keyboardTop);
    double visible = r.height() - overlap;
    Point offset = scroll.contentOffset();
    // Each axis moves only as far as needed: not past the target's start, and at least far enough
    // to bring its end into view. Example: visible 216, offset 0, target y 300 to 340 gives y =
    // min(300, max(0, 124)) = 124.
    double x = std::min(target.x(), std::max(offset.x, target.maxX() - r.width()));
    double y = std::min(target.y(), std::max(offset.y, target.maxY() - visible));
    // With limit, y is capped so the offset never passes the content height plus its bottom inset,
    // less the visible part.
    if (limit) y = std::min(y, scroll.contentSize().height + scroll.contentInset().bottom - visible);
    return {x, y};
}

} // namespace

std::optional<double> ZyUITableView::contentBottomForKeyboard() {
    // Reported through the table proxy when there is one, logged otherwise.
    if (m_sections.empty()) {
        if (RefPtr<ZyUITableViewProxy> own = tableProxy())
            own->throwException(kUnexpectedValueReason, {}, ZY_ERROR_LOCATION);
        else
            log("[ERROR] %@", ZyProxy::exceptionMessage(kUnexpectedValueReason, {}, ZY_ERROR_LOCATION));
        return std::nullopt;
    }
    return tableView().rectForSection(static_cast<int>(m_sections.size()) - 1).maxY();
}

Rect ZyUITableView::rectForKeyboard(ui::View& view) {
    Rect r = view.convertRectToView(view.bounds(), this);
    Point offset = tableView().contentOffset();
    // The view's rect in this view's coordinates, shifted by the content offset, gives its place
    // in content coordinates.
    return Rect(r.x() + offset.x, r.y() + offset.y, r.width(), r.height());
}

// The root controller measures the keyboard in its view's coordinates; the helpers above in the
// window's.
static double keyboardTopInWindow(ui::View& table, double keyboardTop) {
    // The nearest enclosing root view converts the keyboard top into window coordinates; with none
    // found, the value is used as given.
    for (RefPtr<ui::View> view = table.superview(); view; view = view->superview())
        if (dynamic_cast<ZyRootView*>(view.get()))
            return view->convertRectToView(Rect(0, keyboardTop, 0, 0), nullptr).y();
    return keyboardTop;
}

void ZyUITableView::keyboardDidShowAtHeight(double keyboardTop) {
    keyboardTop = keyboardTopInWindow(*this, keyboardTop);
    std::optional<double> bottom = contentBottomForKeyboard();
    if (!bottom) return;
    ui::TableView& table = tableView();
    double inset = keyboardBottomInset(table, keyboardTop, *bottom);
    table.setContentInset(Insets{0, 0, inset, 0});
    Point offset = table.contentOffset();
    // An offset above the new inset's top, that is y below −inset, is moved down to −inset.
    if (offset.y + inset < 0) table.setContentOffset({offset.x, -inset}, true);
}

void ZyUITableView::scrollToShowView(ui::View& view, double keyboardTop) {
    if (!contentBottomForKeyboard()) return;
    keyboardTop = keyboardTopInWindow(*this, keyboardTop);
    ui::TableView& table = tableView();
    table.setContentOffset(offsetAboveKeyboard(table, keyboardTop, rectForKeyboard(view), true), true);
}

// Here the keyboard top is used as given, without conversion from root-view coordinates, and the
// view is remembered as the last focused one.
void ZyUITableView::keyboardDidShowAtHeight(double keyboardTop, ui::View& view) {
    std::optional<double> bottom = contentBottomForKeyboard();
    if (!bottom) return;
    m_lastFocusedView = WeakPtr<ui::View>(&view);
    ui::TableView& table = tableView();
    table.setContentInset(Insets{0, 0, keyboardBottomInset(table, keyboardTop, *bottom), 0});
    Rect r = rectForKeyboard(view);
    Point offset = table.contentOffset();
    // An empty rect for the view only pulls negative offsets back to 0; otherwise the view is
    // brought above the keyboard without the content limit.
    Point target = r.isEmpty() ? Point{std::max(0.0, offset.x), std::max(0.0, offset.y)}
                               : offsetAboveKeyboard(table, keyboardTop, r, false);
    table.setContentOffset(target, true);
}

// Frame changes and touches

void ZyUITableView::setFrame(const Rect& frame) {
    Size before = bounds().size;
    ZyUIView::setFrame(frame);
    // Only a real size change refits, so moving the frame alone does nothing.
    if (bounds().size != before) fitTableToSize();
}

void ZyUITableView::setBounds(const Rect& bounds) {
    Size before = this->bounds().size;
    ZyUIView::setBounds(bounds);
    if (this->bounds().size != before) fitTableToSize();
}

void ZyUITableView::fitTableToSize() {
    if (!m_tableview) return;
    Rect b = bounds();
    m_tableview->setFrame(Rect(0, 0, b.width(), b.height()));
    double w = m_tableview->bounds().width(), h = m_tableview->bounds().height();
    RefPtr<ZyUITableViewProxy> own = tableProxy();
    // A search bar explicitly set hidden is hidden again at the new size, with a sender; a shown
    // bar puts the offset back at the top, where the bar sits as the table header.
    if (m_searchField && m_searchHidden && m_searchHiddenSet)
        hideSearchScreen(true);
    else if (m_searchField && !m_searchHidden)
        m_tableview->setContentOffset({0, 0});
    if (m_tableHeaderPullView) {
        // The pull holder is resized to stay one table height above the content, and its proxy is
        // laid into it again.
        m_tableHeaderPullView->setFrame(Rect(0, -h, w, h));
        if (own) {
            if (auto* pull = own->valueForUndefinedKey("headerPullView").objectAs<ZyViewProxy>()) {
                pull->insertIntoView(*m_tableHeaderPullView, m_tableHeaderPullView->bounds());
                pull->windowWillOpen();
                pull->layoutChildren(false);
            }
        }
    }
    if (own) {
        for (const char* key : {"headerView", "footerView"}) {
            auto* proxy = own->valueForUndefinedKey(key).objectAs<ZyViewProxy>();
            // Only header and footer views that already exist are laid out again.
            if (!proxy || !proxy->existingView()) continue;
            proxy->windowWillOpen();
            proxy->layoutChildren(false);
        }
    }
    // The table reloads only when the size is not empty and the platform table sits in a
    // superview.
    if (!b.isEmpty() && m_tableview->superview()) m_tableview->reloadData();
}

void ZyUITableView::didMoveToWindow() {
    ZyUIView::didMoveToWindow();
    // A table that leaves its window lets go of the loader.
    if (!window()) holdImageLoader(false);
}

void ZyUITableView::touchesBegan(const ui::TouchSet& touches, const ui::Event& event) {
    // While editing or moving, touches are not passed to the base view.
    if (m_editing || m_moving) return;
    ZyUIView::touchesBegan(touches, event);
}

} // namespace zy
