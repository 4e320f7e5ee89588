/*
 * Lays out and recycles the rows, headers and footers of a scrolling table whose content comes
 * from a data source and a delegate. Each section's geometry is cached as a top plus the running
 * row ends; layoutSections stacks the sections below the table header view and sets the content
 * size. tile() compares the keys that overlap the visible rectangle with m_items, recycles the
 * views that left and builds the ones that arrived. Changes batched between beginUpdates and
 * endUpdates are checked by applyUpdates against the data source's new counts, remapped from old
 * rows to new ones and animated into place. Touches drive selection, swipe-to-delete, the delete
 * button, accessory taps and reordering.
 */
#include "platform/ui/TableView.h"

#include "platform/base/Format.h"
#include "platform/render/Painter.h"
#include "platform/render/TextMeasurer.h"
#include "platform/ui/Animator.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace zy::ui {

namespace {

using Animation = TableViewRowAnimation;

// The rectangle and alpha a row comes from or goes to under an animation style.
Rect shifted(const Rect& r, Animation animation) {
    // Right and Left move the rectangle a full width sideways, Top and Bottom a full height; Fade
    // and None return it unchanged, so those styles change only alpha.
    switch (animation) {
    case Animation::Right:
        return r.offset(r.width(), 0);
    case Animation::Left:
        return r.offset(-r.width(), 0);
    case Animation::Top:
        return r.offset(0, -r.height());
    case Animation::Bottom:
        return r.offset(0, r.height());
    case Animation::Fade:
    case Animation::None:
        break;
    }
    return r;
}

double shiftedAlpha(Animation animation) {
    // Sideways slides keep full alpha, and every other style goes to 0, None included; callers
    // that want None to stay opaque set alpha 1 themselves.
    return animation == Animation::Right || animation == Animation::Left ? 1 : 0;
}

Ref<Font> boldFont(double size) {
    return Font::create("Helvetica", "Helvetica-Bold", size, true);
}

} // namespace

// The section index along the right edge: a touch or a finger sliding over it picks a title.
class TableView::IndexStrip : public View {
public:
    // Holds the table weakly because the table owns the strip as a subview; every method returns
    // early once the table is gone.
    explicit IndexStrip(TableView& table) : View(Rect()), m_table(&table) { setOpaque(false); }

    void draw(Painter& painter, const Rect& rect) override {
        RefPtr<TableView> table = m_table.lock();
        if (!table || table->m_indexTitles.empty()) return;
        const auto& titles = table->m_indexTitles;
        // The font shrinks with the line height and is capped at 12 points.
        double line = lineHeight(rect, titles.size());
        Ref<Font> font = boldFont(std::min(12.0, line * 0.8));
        TextStyle style;
        style.numberOfLines = 1;
        style.alignment = TextAlignment::Center;
        Ref<Color> ink = Color::fromRGBA8(90, 100, 120);
        for (size_t i = 0; i < titles.size(); ++i)
            TextMeasurer::shared().draw(painter, titles[i], *font, titleRect(rect, titles.size(), i), *ink,
                                        style);
    }

    // Reports the same rectangles that draw() uses, measured against the strip's own bounds.
    std::vector<DrawnTitle> drawnTitles() const override {
        RefPtr<TableView> table = m_table.lock();
        if (!table) return {};
        const auto& titles = table->m_indexTitles;
        std::vector<DrawnTitle> shown;
        for (size_t i = 0; i < titles.size(); ++i)
            shown.push_back({titles[i], titleRect(bounds(), titles.size(), i)});
        return shown;
    }

    void touchesBegan(const TouchSet& touches, const Event&) override { pick(*touches.front()); }
    void touchesMoved(const TouchSet& touches, const Event&) override { pick(*touches.front()); }
    // Ending or cancelling the touch forgets the last pick, so a new touch on the same title
    // scrolls again.
    void touchesEnded(const TouchSet&, const Event&) override { m_last = -1; }
    void touchesCancelled(const TouchSet&, const Event&) override { m_last = -1; }

private:
    static double lineHeight(const Rect& rect, size_t count) {
        // Each title gets at most 16 points: 30 titles on a 300-point strip get 10 each, and 5
        // titles get 16. Zero titles give 0, which pick() avoids by returning early.
        return count ? std::min(16.0, rect.height() / static_cast<double>(count)) : 0;
    }
    // The titles stand in a column centred on the strip, one line each.
    static Rect titleRect(const Rect& rect, size_t count, size_t i) {
        double line = lineHeight(rect, count);
        // The column is centred: 5 titles of 16 points on a 300-point strip leave 220 points
        // spare, so the column starts 110 points below the top.
        double top = rect.y() + (rect.height() - line * static_cast<double>(count)) / 2;
        return Rect(rect.x(), top + line * static_cast<double>(i), rect.width(), line);
    }

    void pick(const Touch& touch) {
        RefPtr<TableView> table = m_table.lock();
        if (!table || table->m_indexTitles.empty()) return;
        Rect b = bounds();
        size_t count = table->m_indexTitles.size();
        double line = lineHeight(b, count);
        double top = b.y() + (b.height() - line * static_cast<double>(count)) / 2;
        // Inverts the titleRect geometry: a touch 40 points below the column's top with 16-point
        // lines gives 2.5, which is title 2.
        double at = (touch.locationInView(this).y - top) / line;
        // Touches above or below the column clamp to the first or last title, so sliding past
        // either end keeps the end section.
        int index = std::clamp(static_cast<int>(std::floor(at)), 0, static_cast<int>(count) - 1);
        // Moving within one title does not scroll again.
        if (index == m_last) return;
        m_last = index;
        table->scrollToSectionIndex(index);
    }

    WeakPtr<TableView> m_table;
    int m_last = -1;
};

// A row being dragged by its reorder control: its starting path, the cell (kept alive here) and
// the grab offset from the cell's top to the finger, so the cell does not jump when it moves.
struct TableView::Reorder {
    IndexPath from;
    Ref<TableViewCell> cell;
    double grab = 0;
};

bool TableView::Pending::empty() const {
    return insertRows.empty() && deleteRows.empty() && reloadRows.empty() && insertSections.empty() &&
           deleteSections.empty() && reloadSections.empty() && moves.empty();
}

Ref<TableView> TableView::create(const Rect& frame, TableViewStyle style) {
    return adoptRef(new TableView(frame, style));
}

// Grouped and plain styles start with different header heights, and footers start at the header
// height.
TableView::TableView(const Rect& frame, TableViewStyle style)
    : ScrollView(frame), m_style(style),
      m_sectionHeaderHeight(style == TableViewStyle::Grouped ? kGroupedSectionHeaderHeight
                                                             : kPlainSectionHeaderHeight),
      m_sectionFooterHeight(m_sectionHeaderHeight) {
    setAlwaysBounceVertical(true);
    setBackgroundColor(style == TableViewStyle::Grouped ? Color::fromRGBA8(197, 204, 212)
                                                        : Color::whiteColor());
}

TableView::~TableView() = default;

void TableView::setDelegate(TableViewDelegate* delegate) {
    m_tableDelegate = delegate;
    ScrollView::setDelegate(delegate);
}

void TableView::setRowHeight(double height) {
    // Non-finite or negative heights fall back to kRowHeight; zero is accepted.
    m_rowHeight = std::isfinite(height) && height >= 0 ? height : kRowHeight;
}

void TableView::setSeparatorStyle(TableViewSeparatorStyle style) {
    m_separatorStyle = style;
    // Only cells now on screen are updated here; cells built later get the style through
    // configureCell.
    for (auto& [key, view] : m_items)
        if (key.kind == ItemKind::Row)
            static_cast<TableViewCell&>(view.get()).setSeparator(style, m_separatorColor);
    setNeedsDisplay();
}

void TableView::setSeparatorColor(RefPtr<Color> color) {
    m_separatorColor = std::move(color);
    // Applies the current style again so that live cells pick up the new colour.
    setSeparatorStyle(m_separatorStyle);
}

void TableView::setTableHeaderView(RefPtr<View> view) {
    if (m_tableHeaderView) m_tableHeaderView->removeFromSuperview();
    m_tableHeaderView = std::move(view);
    if (m_tableHeaderView) addSubview(Ref<View>(*m_tableHeaderView));
    // The header's height shifts every section's top, so sections are laid out again before
    // tiling.
    layoutSections();
    tile();
}

void TableView::setTableFooterView(RefPtr<View> view) {
    if (m_tableFooterView) m_tableFooterView->removeFromSuperview();
    m_tableFooterView = std::move(view);
    if (m_tableFooterView) addSubview(Ref<View>(*m_tableFooterView));
    layoutSections();
    tile();
}

void TableView::setBackgroundView(RefPtr<View> view) {
    if (view.get() == m_backgroundView.get()) return;
    if (m_backgroundView) m_backgroundView->removeFromSuperview();
    m_backgroundView = std::move(view);
    // Index 0 keeps the background beneath every row, header and footer.
    if (m_backgroundView) insertSubview(Ref<View>(*m_backgroundView), 0);
    placeFixedViews();
}

int TableView::numberOfRows(int section) const {
    if (section < 0 || section >= numberOfSections()) return 0;
    return m_sections[static_cast<size_t>(section)].rowCount();
}

// Loading.

double TableView::askRowHeight(const IndexPath& path) const {
    // Negative or non-finite delegate heights, and the -1 used when there is no delegate, fall
    // back to the table's row height.
    double h = m_tableDelegate ? m_tableDelegate->heightForRow(const_cast<TableView&>(*this), path) : -1;
    return std::isfinite(h) && h >= 0 ? h : m_rowHeight;
}

// Asks for one section's titles, views and heights and builds its running rowEnds: rows of 44, 44
// and 60 give 44, 88 and 148, so the last entry is the total height of the rows.
TableView::Section TableView::loadSection(int section, int rows) const {
    auto& self = const_cast<TableView&>(*this);
    Section s;
    if (m_dataSource) {
        s.headerTitle = m_dataSource->titleForHeader(self, section);
        s.footerTitle = m_dataSource->titleForFooter(self, section);
    }
    if (m_tableDelegate) {
        s.headerView = m_tableDelegate->viewForHeader(self, section);
        s.footerView = m_tableDelegate->viewForFooter(self, section);
    }
    bool grouped = m_style == TableViewStyle::Grouped;
    // Order of precedence: a valid height from the delegate, then the custom view's own height (or
    // the default if it is 0), then the default when there is a title or the table is grouped;
    // otherwise 0.
    auto height = [&](double asked, const RefPtr<View>& view, const std::string& title, double byDefault) {
        if (std::isfinite(asked) && asked >= 0) return asked;
        if (view) return view->frame().height() > 0 ? view->frame().height() : byDefault;
        // Grouped sections keep their gap even without a title.
        return !title.empty() || grouped ? byDefault : 0.0;
    };
    s.header = height(m_tableDelegate ? m_tableDelegate->heightForHeader(self, section) : -1, s.headerView,
                      s.headerTitle, m_sectionHeaderHeight);
    s.footer = height(m_tableDelegate ? m_tableDelegate->heightForFooter(self, section) : -1, s.footerView,
                      s.footerTitle, m_sectionFooterHeight);
    s.rowEnds.reserve(static_cast<size_t>(rows));
    double sum = 0;
    for (int r = 0; r < rows; ++r) {
        sum += askRowHeight({section, r});
        s.rowEnds.push_back(sum);
    }
    return s;
}

double TableView::sectionsTop() const {
    return m_tableHeaderView ? m_tableHeaderView->frame().height() : 0;
}

// Recomputes each section's top as a running sum; this must run after any change to section
// heights or to the table header view.
void TableView::layoutSections() {
    double top = sectionsTop();
    for (auto& s : m_sections) {
        s.top = top;
        top += s.height();
    }
    updateContentSize();
}

void TableView::updateContentSize() {
    // With no sections the content still covers the table header; the footer view's height is
    // added at the end.
    double end = m_sections.empty() ? sectionsTop() : m_sections.back().top + m_sections.back().height();
    if (m_tableFooterView) end += m_tableFooterView->frame().height();
    // The content width follows the bounds, so the table never scrolls sideways.
    setContentSize({bounds().width(), end});
}

void TableView::keepOffsetInRange() {
    // Left alone during a drag or deceleration, so content that shrinks does not jump under the
    // finger.
    if (isDragging() || isDecelerating()) return;
    Point offset = contentOffset();
    double maxY = maximumContentOffset().y;
    if (offset.y > maxY) ScrollView::setContentOffset({offset.x, maxY}, false);
}

void TableView::reloadData() {
    // keep holds a reference because data source calls below may release the table.
    Ref<TableView> keep(*this);
    m_loaded = true;
    // Pending updates, views, selection, delete confirmation, reordering and the touched row are
    // all dropped, since old index paths mean nothing after a full reload.
    m_pending = {};
    clearItems();
    m_selected.reset();
    m_confirmation.reset();
    m_reorder.reset();
    m_touchPath.reset();
    m_sections.clear();
    if (m_dataSource) {
        // Negative counts from the data source are treated as 0.
        int count = std::max(0, m_dataSource->numberOfSections(*this));
        m_sections.reserve(static_cast<size_t>(count));
        for (int s = 0; s < count; ++s)
            m_sections.push_back(loadSection(s, std::max(0, m_dataSource->numberOfRows(*this, s))));
    }
    layoutSections();
    refreshIndexTitles();
    // The content may have shrunk, so the offset is pulled back into range before tiling.
    keepOffsetInRange();
    tile();
}

// Geometry.

Rect TableView::rectIn(const std::vector<Section>& sections, const ItemKey& key) const {
    // Takes the section list as an argument so applyUpdates can ask where an item was in the old
    // layout; keys out of range give an empty rectangle.
    if (key.section < 0 || key.section >= static_cast<int>(sections.size())) return Rect();
    const Section& s = sections[static_cast<size_t>(key.section)];
    double width = bounds().width();
    switch (key.kind) {
    case ItemKind::Header:
        return Rect(0, s.top, width, s.header);
    case ItemKind::Footer:
        return Rect(0, s.top + s.header + s.rowsHeight(), width, s.footer);
    case ItemKind::Row:
        break;
    }
    if (key.row < 0 || key.row >= s.rowCount()) return Rect();
    // A row spans between neighbouring rowEnds: with ends 44, 88 and 148, row 2 runs from 88 to
    // 148 below the section's header.
    double start = key.row ? s.rowEnds[static_cast<size_t>(key.row) - 1] : 0;
    double end = s.rowEnds[static_cast<size_t>(key.row)];
    // Grouped rows are inset on both sides, and the index strip's width is taken off when there
    // are titles; the width never drops below 0.
    double inset = m_style == TableViewStyle::Grouped ? kGroupedInset : 0;
    // Rows leave the index strip its column.
    double strip = m_indexTitles.empty() ? 0 : kIndexStripWidth;
    return Rect(inset, s.top + s.header + start, std::max(0.0, width - 2 * inset - strip), end - start);
}

Rect TableView::itemRect(const ItemKey& key) const {
    return rectIn(m_sections, key);
}

Rect TableView::rectForRow(const IndexPath& path) const {
    return itemRect({path.section, ItemKind::Row, path.row});
}

Rect TableView::rectForHeader(int section) const {
    return itemRect({section, ItemKind::Header, 0});
}

Rect TableView::rectForFooter(int section) const {
    return itemRect({section, ItemKind::Footer, 0});
}

Rect TableView::rectForSection(int section) const {
    if (section < 0 || section >= numberOfSections()) return Rect();
    const Section& s = m_sections[static_cast<size_t>(section)];
    return Rect(0, s.top, bounds().width(), s.height());
}

// Binary-searches the sections by top, then the rows by rowEnds; a point in a header, a footer or
// above the first section gives no path.
std::optional<IndexPath> TableView::indexPathForRowAtPoint(Point point) const {
    if (m_sections.empty()) return std::nullopt;
    // upper_bound finds the first section starting below the point, so the section before it holds
    // the point. This needs the sections sorted by top, which layoutSections keeps.
    auto after = std::upper_bound(m_sections.begin(), m_sections.end(), point.y,
                                  [](double y, const Section& s) { return y < s.top; });
    if (after == m_sections.begin()) return std::nullopt;
    const Section& s = *(after - 1);
    double local = point.y - s.top - s.header;
    if (local < 0 || local >= s.rowsHeight()) return std::nullopt;
    // The first row end greater than local is the row that holds it: local 88 with ends 44, 88 and
    // 148 gives row 2.
    auto row = std::upper_bound(s.rowEnds.begin(), s.rowEnds.end(), local);
    if (row == s.rowEnds.end()) return std::nullopt;
    return IndexPath{static_cast<int>(after - 1 - m_sections.begin()),
                     static_cast<int>(row - s.rowEnds.begin())};
}

// Collects the keys that overlap rect in top-to-bottom order, starting at the section that holds
// rect's top. Headers and footers count only if they have a view or a title and a positive height.
std::vector<TableView::ItemKey> TableView::keysIn(const Rect& rect) const {
    std::vector<ItemKey> keys;
    if (rect.isEmpty() || m_sections.empty()) return keys;
    double top = rect.minY(), bottom = rect.maxY();
    auto overlaps = [&](double y, double h) { return h > 0 && y + h > top && y < bottom; };
    auto after = std::upper_bound(m_sections.begin(), m_sections.end(), top,
                                  [](double y, const Section& s) { return y < s.top; });
    size_t first = after == m_sections.begin() ? 0 : static_cast<size_t>(after - m_sections.begin() - 1);
    for (size_t i = first; i < m_sections.size() && m_sections[i].top < bottom; ++i) {
        const Section& s = m_sections[i];
        int section = static_cast<int>(i);
        if ((s.headerView || !s.headerTitle.empty()) && overlaps(s.top, s.header))
            keys.push_back({section, ItemKind::Header, 0});
        double rowsTop = s.top + s.header;
        // Rows that end at or above rect's top are skipped; rows are then added until one starts
        // at or below the bottom.
        auto row = std::upper_bound(s.rowEnds.begin(), s.rowEnds.end(), top - rowsTop);
        for (auto r = static_cast<size_t>(row - s.rowEnds.begin()); r < s.rowEnds.size(); ++r) {
            double start = rowsTop + (r ? s.rowEnds[r - 1] : 0);
            if (start >= bottom) break;
            keys.push_back({section, ItemKind::Row, static_cast<int>(r)});
        }
        if ((s.footerView || !s.footerTitle.empty()) && overlaps(rowsTop + s.rowsHeight(), s.footer))
            keys.push_back({section, ItemKind::Footer, 0});
    }
    return keys;
}

// Views for rows, headers and footers.

RefPtr<View> TableView::titleView(const std::string& text, bool footer) const {
    bool grouped = m_style == TableViewStyle::Grouped;
    // Laid out at a usual size; autoresizing fits the title to the header's rectangle.
    double margin = grouped ? 20 : 12;
    Ref<View> view = View::create(Rect(0, 0, 320, 22));
    Ref<Label> label = Label::create(Rect(margin, 0, 320 - 2 * margin, 22));
    label->setText(text);
    label->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    if (grouped) {
        view->setOpaque(false);
        label->setFont(boldFont(footer ? 15 : 17));
        label->setTextColor(Color::fromRGBA8(76, 86, 108));
        label->setShadowColor(Color::whiteColor());
        label->setShadowOffset({0, 1});
        if (footer) label->setTextAlignment(TextAlignment::Center);
    } else {
        view->setBackgroundColor(Color::fromRGBA8(145, 158, 172, 230));
        label->setFont(boldFont(18));
        label->setTextColor(Color::whiteColor());
        label->setShadowColor(Color::fromRGBA8(80, 90, 100));
        label->setShadowOffset({0, 1});
    }
    view->addSubview(label);
    // The tag tells the built view's role: 1 for a header, 2 for a footer.
    view->setTag(footer ? 2 : 1);
    return view;
}

// Without a data source every row is editable; without a delegate, editable rows get the Delete
// style and indent while editing. Reorder controls show only while editing and only where the data
// source allows the move.
void TableView::configureCell(TableViewCell& cell, const IndexPath& path) {
    bool editable = !m_dataSource || m_dataSource->canEditRow(*this, path);
    TableViewCellEditingStyle style = TableViewCellEditingStyle::None;
    if (editable)
        style =
            m_tableDelegate ? m_tableDelegate->editingStyle(*this, path) : TableViewCellEditingStyle::Delete;
    cell.setEditingStyle(style);
    cell.setShowsReorderControl(m_editing && m_dataSource && m_dataSource->canMoveRow(*this, path));
    cell.setShouldIndentWhileEditing(!m_tableDelegate ||
                                     m_tableDelegate->shouldIndentWhileEditing(*this, path));
    cell.setEditing(m_editing);
    if (m_tableDelegate) cell.setIndentationLevel(m_tableDelegate->indentationLevel(*this, path));
    cell.setSeparator(m_separatorStyle, m_separatorColor);
}

// Custom header and footer views are used as they are; otherwise a title view is built. Rows come
// from the data source, or are plain cells when there is none.
Ref<View> TableView::makeItemView(const ItemKey& key) {
    const Section& s = m_sections[static_cast<size_t>(key.section)];
    switch (key.kind) {
    case ItemKind::Header:
        return s.headerView ? Ref<View>(*s.headerView) : titleView(s.headerTitle, false).releaseNonNull();
    case ItemKind::Footer:
        return s.footerView ? Ref<View>(*s.footerView) : titleView(s.footerTitle, true).releaseNonNull();
    case ItemKind::Row:
        break;
    }
    IndexPath path{key.section, key.row};
    Ref<TableViewCell> cell = m_dataSource ? m_dataSource->cellForRow(*this, path) : TableViewCell::create();
    // Alpha is reset because a recycled cell may have been faded out by an update animation.
    cell->setAlpha(1);
    // Selection and delete confirmation come from the table's state, since the cell may have
    // served another row before.
    cell->setSelected(m_selected == path);
    configureCell(cell.get(), path);
    cell->setShowingDeleteConfirmation(m_confirmation == path);
    return cell;
}

void TableView::placeItem(const ItemKey& key, View& view) {
    Rect r = itemRect(key);
    // The frame is set only when it differs, so unchanged views are not laid out again or caught
    // up in an open animation.
    if (view.frame() != r) view.setFrame(r);
}

// Cells with a reuse identifier go to the pool for dequeueReusableCell; headers, footers and cells
// without an identifier are only removed. keep holds the view while it leaves its superview.
void TableView::recycle(View& view) {
    Ref<View> keep(view);
    view.removeFromSuperview();
    auto* cell = dynamic_cast<TableViewCell*>(&view);
    if (cell && !cell->reuseIdentifier().empty())
        m_reusable[cell->reuseIdentifier()].push_back(Ref<TableViewCell>(*cell));
}

void TableView::clearItems() {
    // Swapping into locals empties the members before any view is recycled.
    std::map<ItemKey, Ref<View>> items;
    items.swap(m_items);
    for (auto& [key, view] : items)
        recycle(view.get());
    std::vector<Ref<View>> leaving;
    leaving.swap(m_leaving);
    for (auto& view : leaving)
        recycle(view.get());
}

// Returns the most recently recycled cell with that identifier after prepareForReuse, or null when
// that pool is empty.
RefPtr<TableViewCell> TableView::dequeueReusableCell(const std::string& identifier) {
    auto it = m_reusable.find(identifier);
    if (it == m_reusable.end() || it->second.empty()) return nullptr;
    Ref<TableViewCell> cell = it->second.back();
    it->second.pop_back();
    cell->prepareForReuse();
    return cell;
}

// Brings m_items in line with the visible rectangle: views that left are recycled, new keys get a
// view and existing ones are moved into place. m_tiling stops re-entry from calls made while
// tiling.
void TableView::tile() {
    if (m_tiling) return;
    if (!m_loaded) {
        // The first layout with somewhere to show rows loads them.
        if (m_dataSource && !bounds().isEmpty()) reloadData();
        // Without a data source, or with empty bounds, nothing is loaded yet and tiling does
        // nothing.
        return;
    }
    Ref<TableView> keep(*this);
    m_tiling = true;
    std::vector<ItemKey> keys = keysIn(visibleContentRect());
    std::set<ItemKey> wanted(keys.begin(), keys.end());
    for (auto it = m_items.begin(); it != m_items.end();) {
        if (wanted.count(it->first)) {
            ++it;
            continue;
        }
        Ref<View> view = it->second;
        it = m_items.erase(it);
        recycle(view.get());
    }
    for (const ItemKey& key : keys) {
        if (key.section >= numberOfSections()) break; // a data source call reloaded
        if (auto it = m_items.find(key); it != m_items.end()) {
            placeItem(key, it->second.get());
            continue;
        }
        // A row that comes into view appears in place, also inside someone's animation block.
        Animator& animator = Animator::shared();
        bool animations = animator.animationsEnabled();
        animator.setAnimationsEnabled(false);
        Ref<View> view = makeItemView(key);
        placeItem(key, view.get());
        animator.setAnimationsEnabled(animations);
        m_items.emplace(key, view);
        // Rows go beneath headers and footers, just above the background view if there is one, so
        // headers draw over the rows.
        if (key.kind == ItemKind::Row) {
            insertSubview(view, m_backgroundView ? 1 : 0);
            if (m_tableDelegate)
                m_tableDelegate->willDisplayCell(*this, static_cast<TableViewCell&>(view.get()),
                                                 {key.section, key.row});
        } else {
            addSubview(view);
        }
    }
    // Fixed views are placed last, so the index strip ends up in front of the items just added.
    placeFixedViews();
    m_tiling = false;
}

void TableView::placeFixedViews() {
    double width = bounds().width();
    if (m_tableHeaderView) {
        Rect f = m_tableHeaderView->frame();
        m_tableHeaderView->setFrame(Rect(0, 0, width, f.height()));
    }
    if (m_tableFooterView) {
        Rect f = m_tableFooterView->frame();
        m_tableFooterView->setFrame(Rect(0, contentSize().height - f.height(), width, f.height()));
    }
    if (m_backgroundView) m_backgroundView->setFrame(bounds());
    if (m_indexStrip) {
        Rect b = bounds();
        m_indexStrip->setFrame(Rect(b.maxX() - kIndexStripWidth, b.y(), kIndexStripWidth, b.height()));
        bringSubviewToFront(*m_indexStrip);
    }
}

void TableView::visibleRectDidChange() {
    // Only a change of width needs the content size refreshed before tiling.
    if (bounds().width() != contentSize().width) updateContentSize();
    tile();
}

void TableView::layoutSubviews() {
    updateContentSize();
    tile();
}

RefPtr<TableViewCell> TableView::cellForRow(const IndexPath& path) const {
    auto it = m_items.find({path.section, ItemKind::Row, path.row});
    if (it == m_items.end()) return nullptr;
    // Only rows with a view on screen have a cell; any other path gives null.
    return RefPtr<TableViewCell>(static_cast<TableViewCell*>(it->second.ptr()));
}

std::vector<Ref<TableViewCell>> TableView::visibleCells() const {
    std::vector<Ref<TableViewCell>> cells;
    for (const auto& [key, view] : m_items)
        if (key.kind == ItemKind::Row)
            cells.push_back(Ref<TableViewCell>(static_cast<TableViewCell&>(view.get())));
    return cells;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() const {
    std::vector<IndexPath> paths;
    for (const auto& [key, view] : m_items)
        if (key.kind == ItemKind::Row) paths.push_back({key.section, key.row});
    return paths;
}

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell& cell) const {
    for (const auto& [key, view] : m_items)
        if (key.kind == ItemKind::Row && view.ptr() == &cell) return IndexPath{key.section, key.row};
    return std::nullopt;
}

// Counts the views still animating out as well as the live ones.
size_t TableView::itemViewCount() const {
    return m_items.size() + m_leaving.size();
}

size_t TableView::reusableCellCount() const {
    size_t n = 0;
    for (const auto& [id, cells] : m_reusable)
        n += cells.size();
    return n;
}

// Updates.

void TableView::beginUpdates() {
    // Batches nest; only the outermost endUpdates applies them.
    ++m_updateDepth;
}

// Unbalanced calls fail with an error and apply nothing; inner calls return true and leave the
// batch open.
bool TableView::endUpdates(std::string* error) {
    if (m_updateDepth == 0) {
        if (error) *error = "endUpdates without beginUpdates";
        return false;
    }
    if (--m_updateDepth > 0) return true;
    // The batch is moved out before it is applied, so changes queued during data source calls
    // start a new batch.
    Pending pending = std::move(m_pending);
    m_pending = {};
    return applyUpdates(std::move(pending), error);
}

// Wraps one change in its own begin and end; inside an open batch it only adds to that batch and
// returns true.
bool TableView::queue(std::string* error, const std::function<void(Pending&)>& add) {
    beginUpdates();
    add(m_pending);
    return endUpdates(error);
}

bool TableView::insertRows(const std::vector<IndexPath>& paths, Animation animation, std::string* error) {
    return queue(error, [&](Pending& p) {
        for (const auto& path : paths)
            p.insertRows.push_back({path, animation});
    });
}

bool TableView::deleteRows(const std::vector<IndexPath>& paths, Animation animation, std::string* error) {
    return queue(error, [&](Pending& p) {
        for (const auto& path : paths)
            p.deleteRows.push_back({path, animation});
    });
}

bool TableView::reloadRows(const std::vector<IndexPath>& paths, Animation animation, std::string* error) {
    return queue(error, [&](Pending& p) {
        for (const auto& path : paths)
            p.reloadRows.push_back({path, animation});
    });
}

bool TableView::insertSections(const IndexSet& sections, Animation animation, std::string* error) {
    return queue(error, [&](Pending& p) {
        for (int s : sections)
            p.insertSections.push_back({s, animation});
    });
}

bool TableView::deleteSections(const IndexSet& sections, Animation animation, std::string* error) {
    return queue(error, [&](Pending& p) {
        for (int s : sections)
            p.deleteSections.push_back({s, animation});
    });
}

bool TableView::reloadSections(const IndexSet& sections, Animation animation, std::string* error) {
    return queue(error, [&](Pending& p) {
        for (int s : sections)
            p.reloadSections.push_back({s, animation});
    });
}

// Used for moves made in code and to finish a drag. The destination row may be one past the row
// count in another section but not in the same one: in a 5-row section moves within it allow rows
// 0 to 4, and moves into it from elsewhere allow 0 to 5.
bool TableView::moveRow(const IndexPath& from, const IndexPath& to) {
    if (!m_loaded || from.section < 0 || from.section >= numberOfSections() || from.row < 0 ||
        from.row >= numberOfRows(from.section) || to.section < 0 || to.section >= numberOfSections())
        return false;
    int room = numberOfRows(to.section) - (to.section == from.section ? 1 : 0);
    if (to.row < 0 || to.row > room) return false;
    if (from == to) return true;
    Ref<TableView> keep(*this);
    // The data source is told first, so its counts already match when the queued move is applied.
    if (m_dataSource) m_dataSource->moveRow(*this, from, to);
    return queue(nullptr, [&](Pending& p) { p.moves.push_back({from, to}); });
}

// Checks the batch against the data source's new counts and builds new geometry that keeps the
// heights of rows that stay. It then moves the views: leaving ones animate away and are recycled
// when the animation stops, staying ones slide, and arriving ones start where they came from. Any
// inconsistency reports why and falls back to a full reload.
bool TableView::applyUpdates(Pending p, std::string* error) {
    if (p.empty()) return true;
    Ref<TableView> keep(*this);
    // With nothing loaded or no data source, a reload is all that can be done, and it counts as
    // success.
    if (!m_loaded || !m_dataSource) {
        reloadData();
        return true;
    }
    // Reloading on failure brings the views back in line with whatever the data source now says.
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        reloadData();
        return false;
    };
    // The old count comes from the cached sections, the new one from the data source.
    const int oldCount = numberOfSections();
    const int newCount = std::max(0, m_dataSource->numberOfSections(*this));

    std::map<int, Animation> deletedSections, reloadedSections, insertedSections;
    // Deletes and reloads name old section numbers and inserts name new ones; a section named
    // twice collapses into one map entry.
    for (auto [s, a] : p.deleteSections) {
        if (s < 0 || s >= oldCount)
            return fail(
                format("cannot delete section %d: there are %d sections before the update", s, oldCount));
        deletedSections.emplace(s, a);
    }
    for (auto [s, a] : p.reloadSections) {
        if (s < 0 || s >= oldCount)
            return fail(
                format("cannot reload section %d: there are %d sections before the update", s, oldCount));
        reloadedSections.emplace(s, a);
    }
    for (auto [s, a] : p.insertSections) {
        if (s < 0 || s >= newCount)
            return fail(
                format("cannot insert section %d: there are %d sections after the update", s, newCount));
        insertedSections.emplace(s, a);
    }
    // With 5 old sections, 1 deleted and 2 inserted, the data source must now report 6.
    int expectedSections =
        oldCount - static_cast<int>(deletedSections.size()) + static_cast<int>(insertedSections.size());
    if (newCount != expectedSections)
        return fail(
            format("the number of sections after the update (%d) must equal the number before it (%d), "
                   "plus %d inserted and minus %d deleted",
                   newCount, oldCount, static_cast<int>(insertedSections.size()),
                   static_cast<int>(deletedSections.size())));

    // Pairs the sections that survive in order, skipping inserted new sections and deleted old
    // ones. With old sections 0 to 3, old 1 deleted and new 0 inserted, new 1 maps to old 0, new 2
    // to old 2, new 3 to old 3, and old 1 maps to nothing.
    std::vector<int> newToOld(static_cast<size_t>(newCount), -1), oldToNew(static_cast<size_t>(oldCount), -1);
    for (int ns = 0, os = 0; ns < newCount; ++ns) {
        if (insertedSections.count(ns)) continue;
        while (os < oldCount && deletedSections.count(os))
            ++os;
        newToOld[static_cast<size_t>(ns)] = os;
        oldToNew[static_cast<size_t>(os)] = ns;
        ++os;
    }
    // Inserted or reloaded sections: all their rows are new and their geometry is loaded from
    // scratch.
    auto freshSection = [&](int ns) {
        int os = newToOld[static_cast<size_t>(ns)];
        return os < 0 || reloadedSections.count(os) != 0;
    };

    // Rows, by old path (deleted, reloaded, moved away) and by new path (inserted, moved in).
    std::map<IndexPath, Animation> deletedRows, reloadedRows, insertedRows;
    std::map<IndexPath, IndexPath> movedIn; // new path -> old path
    std::set<IndexPath> movedOut;
    auto oldRowExists = [&](const IndexPath& path) {
        return path.section >= 0 && path.section < oldCount && path.row >= 0 &&
               path.row < numberOfRows(path.section);
    };
    for (auto [path, a] : p.deleteRows) {
        if (!oldRowExists(path))
            return fail("cannot delete row " + path.description() + ": no such row before the update");
        deletedRows.emplace(path, a);
    }
    for (auto [path, a] : p.reloadRows) {
        if (!oldRowExists(path))
            return fail("cannot reload row " + path.description() + ": no such row before the update");
        // A row that is both deleted and reloaded counts only as deleted.
        if (!deletedRows.count(path)) reloadedRows.emplace(path, a);
    }
    std::vector<int> newRows(static_cast<size_t>(newCount));
    for (int ns = 0; ns < newCount; ++ns)
        newRows[static_cast<size_t>(ns)] = std::max(0, m_dataSource->numberOfRows(*this, ns));
    for (auto [path, a] : p.insertRows) {
        if (path.section < 0 || path.section >= newCount || path.row < 0 ||
            path.row >= newRows[static_cast<size_t>(path.section)])
            return fail("cannot insert row " + path.description() + ": no such row after the update");
        // Inserts name new paths, and the same path named twice is rejected.
        if (!insertedRows.emplace(path, a).second)
            return fail("row " + path.description() + " is inserted twice");
    }
    for (auto [from, to] : p.moves) {
        // A move must start from an old row that is not deleted, in a section that is not deleted.
        // It must end in a new section that is neither inserted nor reloaded, at a path that no
        // insert or other move claims.
        if (!oldRowExists(from) || deletedSections.count(from.section) || deletedRows.count(from))
            return fail("cannot move row " + from.description() + ": no such row before the update");
        if (to.section < 0 || to.section >= newCount || freshSection(to.section) || insertedRows.count(to) ||
            !movedIn.emplace(to, from).second)
            return fail("cannot move a row to " + to.description());
        movedOut.insert(from);
    }

    // Where each row of the new data comes from: a new row, or an old row that stays.
    struct Source {
        bool fresh = true;
        IndexPath old;
        Animation animation = Animation::None;
    };
    // For each new section, records row by row whether the row is new or which old row it
    // continues. Old rows that stay keep their order and fill the slots that inserts and moves
    // leave free.
    std::vector<std::vector<Source>> sources(static_cast<size_t>(newCount));
    for (int ns = 0; ns < newCount; ++ns) {
        auto& list = sources[static_cast<size_t>(ns)];
        int count = newRows[static_cast<size_t>(ns)];
        list.resize(static_cast<size_t>(count));
        if (freshSection(ns)) continue;
        int os = newToOld[static_cast<size_t>(ns)];
        std::vector<Source> flow;
        int deleted = 0;
        for (int r = 0; r < numberOfRows(os); ++r) {
            IndexPath path{os, r};
            if (deletedRows.count(path) || movedOut.count(path)) {
                ++deleted;
                continue;
            }
            auto reloaded = reloadedRows.find(path);
            flow.push_back({reloaded != reloadedRows.end(), path,
                            reloaded != reloadedRows.end() ? reloaded->second : Animation::None});
        }
        int inserted = 0;
        // With 4 old rows, 1 deleted and 2 inserted, flow holds 3 and inserted is 2, so the data
        // source must report 5.
        for (int r = 0; r < count; ++r)
            inserted += insertedRows.count({ns, r}) + movedIn.count({ns, r});
        if (static_cast<int>(flow.size()) + inserted != count)
            return fail(
                format("invalid number of rows in section %d: %d after the update, %d before it, plus %d "
                       "inserted and minus %d deleted",
                       ns, count, numberOfRows(os), inserted, deleted));
        size_t next = 0;
        // Old rows a, b and c with b deleted and a new row 1 inserted give sources a, new, c.
        for (int r = 0; r < count; ++r) {
            Source& source = list[static_cast<size_t>(r)];
            if (auto ins = insertedRows.find({ns, r}); ins != insertedRows.end())
                source = {true, {}, ins->second};
            else if (auto moved = movedIn.find({ns, r}); moved != movedIn.end())
                source = {false, moved->second, Animation::Fade};
            else
                source = flow[next++];
        }
    }

    // The new geometry, with the heights of rows that stay kept.
    std::vector<Section> oldSections = m_sections;
    std::vector<Section> sections;
    sections.reserve(static_cast<size_t>(newCount));
    for (int ns = 0; ns < newCount; ++ns) {
        int rows = newRows[static_cast<size_t>(ns)];
        if (freshSection(ns)) {
            sections.push_back(loadSection(ns, rows));
            continue;
        }
        // A surviving section keeps its header, footer and titles from the old layout, and only
        // rowEnds is rebuilt. A continuing row keeps its old height (the difference of its old row
        // ends); a new row asks the delegate.
        Section s = oldSections[static_cast<size_t>(newToOld[static_cast<size_t>(ns)])];
        s.rowEnds.clear();
        double sum = 0;
        for (int r = 0; r < rows; ++r) {
            const Source& source = sources[static_cast<size_t>(ns)][static_cast<size_t>(r)];
            if (source.fresh) {
                sum += askRowHeight({ns, r});
            } else {
                const Section& from = oldSections[static_cast<size_t>(source.old.section)];
                size_t i = static_cast<size_t>(source.old.row);
                sum += from.rowEnds[i] - (i ? from.rowEnds[i - 1] : 0);
            }
            s.rowEnds.push_back(sum);
        }
        sections.push_back(std::move(s));
    }
    // Maps the old path to the new path for every row that continues; it carries the selection and
    // re-keys the views that stay.
    std::map<IndexPath, IndexPath> oldToNewRow;
    for (int ns = 0; ns < newCount; ++ns)
        for (int r = 0; r < newRows[static_cast<size_t>(ns)]; ++r)
            if (const Source& s = sources[static_cast<size_t>(ns)][static_cast<size_t>(r)]; !s.fresh)
                oldToNewRow.emplace(s.old, IndexPath{ns, r});

    auto animationOf = [&](const std::map<int, Animation>& m, int key, Animation fallback) {
        auto it = m.find(key);
        return it == m.end() ? fallback : it->second;
    };
    // The batch animates if it has any move or any style other than None.
    bool animated = !p.moves.empty();
    auto note = [&](Animation a) { animated = animated || a != Animation::None; };
    for (auto& [k, a] : deletedSections)
        note(a);
    for (auto& [k, a] : reloadedSections)
        note(a);
    for (auto& [k, a] : insertedSections)
        note(a);
    for (auto& [k, a] : deletedRows)
        note(a);
    for (auto& [k, a] : reloadedRows)
        note(a);
    for (auto& [k, a] : insertedRows)
        note(a);

    // Install the new data at once; the views catch up under the animation.
    m_sections = std::move(sections);
    // The geometry changes at once, before any view moves, so itemRect below already gives the new
    // positions.
    layoutSections();
    if (m_selected) {
        auto it = oldToNewRow.find(*m_selected);
        // The selection follows its row to the new path and is dropped when the row was deleted or
        // reloaded.
        m_selected = it == oldToNewRow.end() ? std::nullopt : std::optional<IndexPath>(it->second);
    }
    if (m_confirmation) {
        if (RefPtr<TableViewCell> cell = cellForRow(*m_confirmation))
            cell->setShowingDeleteConfirmation(false);
        // Any delete confirmation is put away by an update.
        m_confirmation.reset();
    }

    struct Leaving {
        Ref<View> view;
        Animation animation;
        std::optional<Rect> target; // a view that stays but moves out of sight
    };
    std::vector<Leaving> leaving;
    std::map<ItemKey, Ref<View>> kept;
    std::map<ItemKey, ItemKey> newToOldKey;
    std::map<ItemKey, Ref<View>> items;
    items.swap(m_items);
    // Sorts the current views. Items of deleted or reloaded sections leave with the section's
    // animation, or Fade when neither names one. Deleted or reloaded rows leave with their own
    // animation. Everything else is re-keyed to its new section and row.
    for (auto& [key, view] : items) {
        int os = key.section;
        int ns = oldToNew[static_cast<size_t>(os)];
        bool gone = ns < 0 || reloadedSections.count(os);
        Animation sectionAnimation =
            animationOf(deletedSections, os, animationOf(reloadedSections, os, Animation::Fade));
        if (gone) {
            leaving.push_back({view, sectionAnimation, std::nullopt});
            continue;
        }
        ItemKey next{ns, key.kind, 0};
        if (key.kind == ItemKind::Row) {
            IndexPath old{os, key.row};
            auto it = oldToNewRow.find(old);
            if (it == oldToNewRow.end()) {
                // A row with no new path was deleted or reloaded, and it leaves with that
                // request's animation.
                Animation a = deletedRows.count(old) ? deletedRows[old] : reloadedRows[old];
                leaving.push_back({view, a, std::nullopt});
                continue;
            }
            next.row = it->second.row;
        }
        kept.emplace(next, view);
    }
    Rect visible = visibleContentRect();
    std::set<ItemKey> keptKeys;
    // A kept view stays in m_items only if its new rectangle is on screen and it has height.
    // Otherwise it moves to its new place off screen as a leaving view and is recycled.
    for (auto& [key, view] : kept) {
        Rect target = itemRect(key);
        bool stillShown =
            target.height() > 0 && target.maxY() > visible.minY() && target.minY() < visible.maxY();
        bool hasView =
            key.kind == ItemKind::Row ||
            (key.kind == ItemKind::Header ? m_sections[static_cast<size_t>(key.section)].header > 0
                                          : m_sections[static_cast<size_t>(key.section)].footer > 0);
        if (stillShown && hasView) {
            m_items.emplace(key, view);
            keptKeys.insert(key);
        } else {
            leaving.push_back({view, Animation::None, target});
        }
    }

    // What stays slides into place and what goes plays out, in one block.
    Animator& animator = Animator::shared();
    std::vector<Ref<View>> gone;
    for (auto& l : leaving)
        gone.push_back(l.view);
    // Leaving views wait in m_leaving, still in the hierarchy, until the animation stops; the stop
    // handler then recycles them and holds the table only weakly.
    if (animated) {
        for (auto& l : leaving)
            m_leaving.push_back(l.view);
        animator.begin("table update");
        animator.setDuration(kUpdateAnimationDuration);
        animator.setCurve(AnimationCurve::EaseInOut);
        WeakPtr<TableView> weak(this);
        animator.setDidStop([weak, gone](bool) {
            RefPtr<TableView> self = weak.lock();
            if (!self) return;
            for (const auto& view : gone) {
                auto it = std::find_if(self->m_leaving.begin(), self->m_leaving.end(),
                                       [&](const Ref<View>& v) { return v.ptr() == view.ptr(); });
                if (it == self->m_leaving.end()) continue;
                self->m_leaving.erase(it);
                self->recycle(view.get());
            }
        });
        // Inside the block, staying views move to their new frames, and leaving views move to
        // their target or slide and fade by their style.
        for (auto& [key, view] : m_items)
            placeItem(key, view.get());
        for (auto& l : leaving) {
            if (l.target) {
                l.view->setFrame(*l.target);
            } else if (l.animation != Animation::None) {
                l.view->setFrame(shifted(l.view->frame(), l.animation));
                l.view->setAlpha(shiftedAlpha(l.animation));
            }
        }
        animator.commit();
        // Views leaving with None have nothing to animate and are recycled right after the commit.
        for (auto& l : leaving)
            if (!l.target && l.animation == Animation::None) {
                std::erase_if(m_leaving, [&](const Ref<View>& v) { return v.ptr() == l.view.ptr(); });
                recycle(l.view.get());
            }
    } else {
        // Without animation every leaving view is recycled at once.
        for (auto& l : leaving)
            recycle(l.view.get());
    }

    // Rows that come into view: new ones by their animation, old ones from where they were.
    keepOffsetInRange();
    // tile() now builds views for keys that came into view; these are the items not in keptKeys.
    tile();
    if (!animated) return true;
    struct Arrival {
        Ref<View> view;
        Rect from;
        double alpha;
        Rect to;
    };
    std::vector<Arrival> arrivals;
    // Chooses each new view's starting point. New rows come from their shifted rectangle and
    // alpha, and None arrives opaque in place. Continuing rows come from where they were. Items of
    // fresh sections follow the section's animation, and headers and footers of surviving sections
    // come from their old rectangle.
    for (auto& [key, view] : m_items) {
        if (keptKeys.count(key)) continue;
        Rect to = itemRect(key);
        int os = newToOld[static_cast<size_t>(key.section)];
        bool sectionFresh = freshSection(key.section);
        if (key.kind == ItemKind::Row && !sectionFresh) {
            const Source& s = sources[static_cast<size_t>(key.section)][static_cast<size_t>(key.row)];
            if (s.fresh) {
                arrivals.push_back({view, shifted(to, s.animation), shiftedAlpha(s.animation), to});
                if (s.animation == Animation::None) arrivals.back().alpha = 1;
            } else {
                Rect from = rectIn(oldSections, {s.old.section, ItemKind::Row, s.old.row});
                arrivals.push_back({view, from, 1, to});
            }
            continue;
        }
        if (sectionFresh) {
            Animation a = os < 0 ? animationOf(insertedSections, key.section, Animation::Fade)
                                 : animationOf(reloadedSections, os, Animation::Fade);
            arrivals.push_back({view, shifted(to, a), a == Animation::None ? 1 : shiftedAlpha(a), to});
            continue;
        }
        Rect from = rectIn(oldSections, {os, key.kind, 0});
        arrivals.push_back({view, from.isEmpty() ? to : from, 1, to});
    }
    // Start states are set outside any animation block, and end states inside a second block, so
    // only the move to the end animates.
    for (auto& a : arrivals) {
        a.view->setFrame(a.from);
        a.view->setAlpha(a.alpha);
    }
    animator.begin("table update");
    animator.setDuration(kUpdateAnimationDuration);
    animator.setCurve(AnimationCurve::EaseInOut);
    for (auto& a : arrivals) {
        a.view->setFrame(a.to);
        a.view->setAlpha(1);
    }
    animator.commit();
    return true;
}

// Scrolling and selection.

void TableView::scrollToRow(const IndexPath& path, TableViewScrollPosition position, bool animated) {
    // Paths that name no row are ignored.
    if (path.section < 0 || path.section >= numberOfSections() || path.row < 0 ||
        path.row >= numberOfRows(path.section))
        return;
    Rect r = rectForRow(path);
    Rect b = bounds();
    double y = b.y();
    switch (position) {
    // None scrolls as little as needed: with bounds at y 100 and height 400, a row from 480 to 524
    // gives y 124, and a fully visible row stays put.
    case TableViewScrollPosition::None:
        if (r.minY() < y)
            y = r.minY();
        else if (r.maxY() > y + b.height())
            y = r.maxY() - b.height();
        break;
    case TableViewScrollPosition::Top:
        y = r.minY();
        break;
    case TableViewScrollPosition::Middle:
        y = r.midY() - b.height() / 2;
        break;
    case TableViewScrollPosition::Bottom:
        y = r.maxY() - b.height();
        break;
    }
    // The target is kept within the scrollable range, so rows near either end align as closely as
    // they can.
    y = std::clamp(y, minimumContentOffset().y, maximumContentOffset().y);
    setContentOffset({b.x(), y}, animated);
}

void TableView::selectRow(const std::optional<IndexPath>& path, bool animated,
                          TableViewScrollPosition position) {
    // The old selection is cleared on screen only when it changes, and only if its row has a cell
    // on screen.
    if (m_selected && m_selected != path)
        if (RefPtr<TableViewCell> cell = cellForRow(*m_selected)) cell->setSelected(false, animated);
    // An empty or out-of-range path only clears the selection.
    if (!path || path->section < 0 || path->section >= numberOfSections() || path->row < 0 ||
        path->row >= numberOfRows(path->section)) {
        m_selected.reset();
        return;
    }
    m_selected = path;
    if (RefPtr<TableViewCell> cell = cellForRow(*path)) cell->setSelected(true, animated);
    if (position != TableViewScrollPosition::None) scrollToRow(*path, position, animated);
}

void TableView::deselectRow(const IndexPath& path, bool animated) {
    // The cell is deselected even when it is not the recorded selection.
    if (RefPtr<TableViewCell> cell = cellForRow(path)) cell->setSelected(false, animated);
    if (m_selected == path) m_selected.reset();
}

// Editing.

void TableView::setEditing(bool editing, bool animated) {
    if (editing == m_editing) return;
    Ref<TableView> keep(*this);
    // Any delete button is put away, and the index titles are refreshed because they are hidden
    // while editing.
    setDeleteConfirmationRow(std::nullopt);
    m_editing = editing;
    refreshIndexTitles();
    Animator& animator = Animator::shared();
    if (animated) {
        animator.begin("table editing");
        animator.setDuration(kUpdateAnimationDuration);
    }
    // Each visible item is placed again, since the index strip may have come or gone and changed
    // row widths, and each cell is reconfigured. With animation, layoutIfNeeded inside the block
    // animates the cells' inner layout too.
    for (auto& [key, view] : m_items) {
        placeItem(key, view.get());
        if (key.kind != ItemKind::Row) continue;
        auto& cell = static_cast<TableViewCell&>(view.get());
        configureCell(cell, {key.section, key.row});
        if (animated) cell.layoutIfNeeded();
    }
    if (animated) animator.commit();
    tile();
}

// Shows the delete button on one row at a time; a row without a cell on screen cannot show it, so
// the request is dropped.
void TableView::setDeleteConfirmationRow(const std::optional<IndexPath>& path) {
    if (m_confirmation == path) return;
    if (m_confirmation)
        if (RefPtr<TableViewCell> cell = cellForRow(*m_confirmation))
            cell->setShowingDeleteConfirmation(false);
    m_confirmation = path;
    if (!path) return;
    RefPtr<TableViewCell> cell = cellForRow(*path);
    if (!cell) {
        m_confirmation.reset();
        return;
    }
    std::string title = m_tableDelegate ? m_tableDelegate->titleForDeleteConfirmationButton(*this, *path)
                                        : std::string("Delete");
    cell->setShowingDeleteConfirmation(true, title);
}

void TableView::refreshIndexTitles() {
    // Index titles are hidden while editing or without a data source.
    m_indexTitles =
        !m_editing && m_dataSource ? m_dataSource->sectionIndexTitles(*this) : std::vector<std::string>();
    if (m_indexTitles.empty()) {
        if (m_indexStrip) m_indexStrip->removeFromSuperview();
        m_indexStrip = nullptr;
        return;
    }
    if (!m_indexStrip) {
        // The strip is created when first needed and removed when there are no titles.
        m_indexStrip = adoptRef(new IndexStrip(*this));
        addSubview(Ref<View>(*m_indexStrip));
    }
    m_indexStrip->setNeedsDisplay();
    placeFixedViews();
}

View* TableView::indexStrip() const {
    return m_indexStrip.get();
}

// The data source maps a title to a section, and without one the title's index is the section. The
// result is clamped to existing sections, and the jump is not animated.
void TableView::scrollToSectionIndex(int index) {
    if (index < 0 || index >= static_cast<int>(m_indexTitles.size()) || m_sections.empty()) return;
    int section = m_dataSource ? m_dataSource->sectionForSectionIndexTitle(
                                     *this, m_indexTitles[static_cast<size_t>(index)], index)
                               : index;
    section = std::clamp(section, 0, numberOfSections() - 1);
    double y = std::clamp(rectForSection(section).y(), minimumContentOffset().y, maximumContentOffset().y);
    setContentOffset({contentOffset().x, y}, false);
}

// Touches that reach the table along the responder chain.

TableViewCell* TableView::cellAt(const Touch& touch, IndexPath& path) const {
    // Finds the row cell on screen under the touch and writes its path; path is left as it was
    // when there is none.
    std::optional<IndexPath> found = indexPathForRowAtPoint(touch.locationInView(this));
    if (!found) return nullptr;
    auto it = m_items.find({found->section, ItemKind::Row, found->row});
    if (it == m_items.end()) return nullptr;
    path = *found;
    return static_cast<TableViewCell*>(it->second.ptr());
}

const Touch* TableView::followedTouch(const TouchSet& touches) const {
    RefPtr<Touch> current = m_touch.lock();
    for (const auto& t : touches)
        if (t.ptr() == current.get()) return t.ptr();
    return nullptr;
}

bool TableView::touchesShouldBeginScrolling(const Touch& touch) const {
    // Scrolling waits while a row is being reordered and never starts from the index strip.
    return !m_reorder && touch.viewPointer() != m_indexStrip.get();
}

// Follows one touch at a time and decides between the delete button, putting the confirmation
// away, editing and reorder controls, the accessory button and a plain highlight.
void TableView::touchesBegan(const TouchSet& touches, const Event& event) {
    if (touches.empty()) return;
    // One finger at a time; one that ended without telling (a reset router) is gone.
    if (RefPtr<Touch> current = m_touch.lock();
        current && current->phase() != TouchPhase::Ended && current->phase() != TouchPhase::Cancelled)
        return ScrollView::touchesBegan(touches, event);
    Ref<TableView> keep(*this);
    const Touch& touch = touches.front().get();
    // The touch is held weakly and matched later by pointer in followedTouch.
    m_touch = WeakPtr<Touch>(&touch);
    // The start point is kept in locationInView(nullptr) coordinates so touchesMoved can tell a
    // swipe from a vertical drag.
    m_touchStart = touch.locationInView(nullptr);
    m_touchOnAccessory = m_touchOnDelete = false;
    m_touchPath.reset();
    IndexPath path;
    TableViewCell* cell = cellAt(touch, path);
    Point local = cell ? touch.locationInView(cell) : Point();
    if (m_confirmation) {
        // With a delete button out, a touch either presses it or only puts it away.
        if (cell && path == *m_confirmation && cell->deleteButtonRect().contains(local)) {
            m_touchOnDelete = true;
            m_touchPath = path;
            return;
        }
        // Any other touch only puts the button away and is not followed further.
        setDeleteConfirmationRow(std::nullopt);
        m_touch.reset();
        return;
    }
    if (!cell) {
        // Not on a row: the table's owner may want it.
        m_touch.reset();
        ScrollView::touchesBegan(touches, event);
        return;
    }
    if (m_editing) {
        if (cell->editingControlRect().contains(local)) {
            if (cell->editingStyle() == TableViewCellEditingStyle::Delete)
                setDeleteConfirmationRow(path);
            else if (m_dataSource)
                m_dataSource->commitEditingStyle(*this, cell->editingStyle(), path);
            m_touch.reset();
            return;
        }
        if (cell->reorderControlRect().contains(local)) {
            // The grab is the finger's distance below the cell's top, so the cell moves without
            // jumping.
            m_reorder.reset(new Reorder{path, Ref<TableViewCell>(*cell),
                                        touch.locationInView(this).y - cell->frame().y()});
            bringSubviewToFront(*cell);
            return;
        }
        // Without selection during editing, the touch is followed but marks no row, so moving and
        // ending it do nothing.
        if (!m_allowsSelectionDuringEditing) return;
    }
    m_touchPath = path;
    // Only the built-in detail disclosure button is handled here; the check is skipped when the
    // cell has a custom accessory view.
    if (cell->accessoryType() == TableViewCellAccessory::DetailDisclosureButton && !cell->accessoryView() &&
        cell->accessoryRect().contains(local)) {
        m_touchOnAccessory = true;
        return;
    }
    if (m_allowsSelection) cell->setHighlighted(true);
}

void TableView::touchesMoved(const TouchSet& touches, const Event& event) {
    const Touch* followed = followedTouch(touches);
    if (!followed) return ScrollView::touchesMoved(touches, event);
    const Touch& touch = *followed;
    // The dragged cell follows the finger less the grab offset and stays within the content: y
    // runs from 0 to the content height less the cell's height.
    if (m_reorder) {
        Rect f = m_reorder->cell->frame();
        double y = touch.locationInView(this).y - m_reorder->grab;
        y = std::clamp(y, 0.0, std::max(0.0, contentSize().height - f.height()));
        m_reorder->cell->setFrame(Rect(f.x(), y, f.width(), f.height()));
        return;
    }
    if (!m_touchPath || m_touchOnDelete) return;
    Point p = touch.locationInView(nullptr);
    double dx = p.x - m_touchStart.x, dy = p.y - m_touchStart.y;
    IndexPath path = *m_touchPath;
    RefPtr<TableViewCell> cell = cellForRow(path);
    // Outside editing, a mostly sideways move beyond kDragThreshold is a swipe: the highlight
    // ends, and the row shows a delete button if it is editable with the Delete style.
    if (!m_editing && std::fabs(dx) > kDragThreshold && std::fabs(dx) > std::fabs(dy)) {
        // A sideways swipe offers to delete the row.
        if (cell) cell->setHighlighted(false);
        m_touchPath.reset();
        bool editable = !m_dataSource || m_dataSource->canEditRow(*this, path);
        TableViewCellEditingStyle style =
            m_tableDelegate ? m_tableDelegate->editingStyle(*this, path) : TableViewCellEditingStyle::Delete;
        if (editable && style == TableViewCellEditingStyle::Delete) setDeleteConfirmationRow(path);
        return;
    }
    // Leaving the row's rectangle cancels the tap.
    if (!rectForRow(path).contains(touch.locationInView(this))) {
        if (cell) cell->setHighlighted(false);
        m_touchPath.reset();
    }
}

void TableView::touchesEnded(const TouchSet& touches, const Event& event) {
    const Touch* followed = followedTouch(touches);
    if (!followed) return ScrollView::touchesEnded(touches, event);
    Ref<TableView> keep(*this);
    const Touch& touch = *followed;
    m_touch.reset();
    if (m_reorder) {
        finishReorder(true);
        return;
    }
    if (!m_touchPath) return;
    IndexPath path = *m_touchPath;
    m_touchPath.reset();
    RefPtr<TableViewCell> cell = cellForRow(path);
    if (m_touchOnDelete) {
        m_touchOnDelete = false;
        // The press counts only if the finger lifts inside the delete button.
        if (!cell || !cell->deleteButtonRect().contains(touch.locationInView(cell.get()))) return;
        setDeleteConfirmationRow(std::nullopt);
        // The button is put away before the data source is told, so the data source is free to
        // delete the row.
        if (m_dataSource) m_dataSource->commitEditingStyle(*this, TableViewCellEditingStyle::Delete, path);
        return;
    }
    if (m_touchOnAccessory) {
        m_touchOnAccessory = false;
        if (m_tableDelegate) m_tableDelegate->accessoryButtonTapped(*this, path);
        return;
    }
    if (!m_allowsSelection) return;
    if (cell) cell->setHighlighted(false);
    // The selection is recorded without scrolling, and then the delegate is told.
    selectRow(path, false, TableViewScrollPosition::None);
    if (m_tableDelegate) m_tableDelegate->didSelectRow(*this, path);
}

void TableView::touchesCancelled(const TouchSet& touches, const Event& event) {
    if (!followedTouch(touches)) return ScrollView::touchesCancelled(touches, event);
    m_touch.reset();
    if (m_reorder) finishReorder(false);
    if (m_touchPath)
        if (RefPtr<TableViewCell> cell = cellForRow(*m_touchPath)) cell->setHighlighted(false);
    m_touchPath.reset();
    m_touchOnAccessory = m_touchOnDelete = false;
}

// On commit, the target is the row under the dragged cell's centre, and a different target goes
// through moveRow. If the move is refused, or on cancel, the cell animates back to its starting
// rectangle.
void TableView::finishReorder(bool commit) {
    std::unique_ptr<Reorder> reorder = std::move(m_reorder);
    if (!reorder) return;
    IndexPath to = reorder->from;
    if (commit) {
        Rect f = reorder->cell->frame();
        // A centre over a header, a footer or empty space keeps the starting path.
        if (std::optional<IndexPath> at = indexPathForRowAtPoint({f.midX(), f.midY()})) to = *at;
    }
    if (to != reorder->from && moveRow(reorder->from, to)) return;
    Animator::animate({kUpdateAnimationDuration},
                      [&] { reorder->cell->setFrame(rectForRow(reorder->from)); });
}

// Drawing: plain tables rule the empty space below the rows.

void TableView::draw(Painter& painter, const Rect& rect) {
    // Only plain tables with separators and a row height of at least 1 rule the empty space; this
    // also keeps the loop below from stepping by zero.
    if (m_style != TableViewStyle::Plain || m_separatorStyle == TableViewSeparatorStyle::None ||
        m_rowHeight < 1)
        return;
    double end = contentSize().height;
    Ref<Color> line = m_separatorColor ? Ref<Color>(*m_separatorColor) : Color::fromRGBA8(224, 224, 224);
    // Lines fall every row height below the content, on the last point of each would-be row:
    // content ending at 300 with 44-point rows gives lines at 343, 387 and so on, drawn only where
    // they meet rect.
    for (double y = end + m_rowHeight - 1; y < rect.maxY(); y += m_rowHeight)
        if (y + 1 > rect.minY()) painter.fillRect(Rect(rect.x(), y, rect.width(), 1), *line);
}

} // namespace zy::ui
