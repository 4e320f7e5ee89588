/*
 * Implements a table row cell that owns a content view holding an image view and a text label,
 * plus optional accessory, background and selected-background views. Setters store state and
 * request layout or display. layoutSubviews then sizes the content view to the space left by the
 * editing control, the reorder control, the delete button or accessory, and the indentation, and
 * places the image and label inside it. draw paints the selection fill, separator, built-in
 * accessory glyphs, editing and reorder controls and the delete button directly, using the same
 * rect helpers as layout so both agree. Selection changes go through updateSelectionLook.
 */
#include "platform/ui/TableViewCell.h"

#include "platform/render/Painter.h"
#include "platform/render/TextMeasurer.h"

#include <algorithm>

namespace zy::ui {

namespace {

Ref<Font> cellFont() {
    // Each helper builds its value on the first call and leaks one reference, so the static
    // pointer stays valid for the rest of the process. Every call then shares that one object.
    static Font* font = Font::create("Helvetica", "Helvetica-Bold", 20, true).leakRef();
    return Ref<Font>(*font);
}

Ref<Font> deleteButtonFont() {
    static Font* font = Font::create("Helvetica", "Helvetica-Bold", 16, true).leakRef();
    return Ref<Font>(*font);
}

const Color& selectionBlue() {
    static Color* c = Color::fromRGBA8(2, 114, 237).leakRef();
    return *c;
}

const Color& selectionGray() {
    static Color* c = Color::fromRGBA8(187, 187, 187).leakRef();
    return *c;
}

const Color& controlGray() {
    static Color* c = Color::fromRGBA8(128, 128, 128).leakRef();
    return *c;
}

const Color& deleteRed() {
    static Color* c = Color::fromRGBA8(214, 32, 32).leakRef();
    return *c;
}

const Color& checkmarkBlue() {
    static Color* c = Color::fromRGBA8(50, 79, 133).leakRef();
    return *c;
}

} // namespace

Ref<TableViewCell> TableViewCell::create(TableViewCellStyle style, std::string reuseIdentifier) {
    return adoptRef(new TableViewCell(style, std::move(reuseIdentifier)));
}

TableViewCell::TableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : View(Rect(0, 0, 320, 44)), m_style(style), m_reuseIdentifier(std::move(reuseIdentifier)),
      m_contentView(View::create(Rect(0, 0, 320, 44))), m_textLabel(Label::create()),
      m_imageView(ImageView::create(Rect())) {
    setBackgroundColor(Color::whiteColor());
    m_contentView->setOpaque(false);
    m_textLabel->setFont(cellFont());
    m_textLabel->setHighlightedTextColor(Color::whiteColor());
    m_textLabel->setOpaque(false);
    // The image view is added before the label, so the label draws above it inside the content
    // view.
    m_contentView->addSubview(m_imageView);
    m_contentView->addSubview(m_textLabel);
    addSubview(m_contentView);
}

void TableViewCell::setSelectionStyle(TableViewCellSelectionStyle style) {
    m_selectionStyle = style;
    updateSelectionLook();
}

void TableViewCell::setAccessoryType(TableViewCellAccessory type) {
    if (type == m_accessoryType) return;
    m_accessoryType = type;
    setNeedsLayout();
    setNeedsDisplay();
}

void TableViewCell::setAccessoryView(RefPtr<View> view) {
    // Passing the view already set returns early, so it is not removed and re-added. Otherwise the
    // old view is detached first, and the new one goes on top of the existing subviews.
    if (view.get() == m_accessoryView.get()) return;
    if (m_accessoryView) m_accessoryView->removeFromSuperview();
    m_accessoryView = std::move(view);
    if (m_accessoryView) addSubview(Ref<View>(*m_accessoryView));
    setNeedsLayout();
}

void TableViewCell::setBackgroundView(RefPtr<View> view) {
    if (view.get() == m_backgroundView.get()) return;
    if (m_backgroundView) m_backgroundView->removeFromSuperview();
    m_backgroundView = std::move(view);
    if (m_backgroundView) {
        m_backgroundView->setFrame(bounds());
        // Index 0 puts the background below every other subview. Its frame is set to the bounds
        // here and kept in sync by layoutSubviews.
        insertSubview(Ref<View>(*m_backgroundView), 0);
    }
}

void TableViewCell::setSelectedBackgroundView(RefPtr<View> view) {
    if (view.get() == m_selectedBackgroundView.get()) return;
    if (m_selectedBackgroundView) m_selectedBackgroundView->removeFromSuperview();
    // The new view is not added here. updateSelectionLook inserts it only if the cell is currently
    // showing selection.
    m_selectedBackgroundView = std::move(view);
    updateSelectionLook();
}

void TableViewCell::setIndentationLevel(int level) {
    // Negative levels clamp to 0, so setIndentationLevel(-3) on a cell already at 0 changes
    // nothing and skips layout.
    level = std::max(0, level);
    if (level == m_indentationLevel) return;
    m_indentationLevel = level;
    setNeedsLayout();
}

void TableViewCell::setIndentationWidth(double width) {
    // Negative widths clamp to 0. There is no change check, so every call requests layout.
    m_indentationWidth = std::max(0.0, width);
    setNeedsLayout();
}

// The animated flag is ignored, and an unchanged value returns without a redraw; setHighlighted
// works the same way.
void TableViewCell::setSelected(bool selected, bool) {
    if (selected == m_selected) return;
    m_selected = selected;
    updateSelectionLook();
}

void TableViewCell::setHighlighted(bool highlighted, bool) {
    if (highlighted == m_highlighted) return;
    m_highlighted = highlighted;
    updateSelectionLook();
}

void TableViewCell::updateSelectionLook() {
    bool shows = showsSelection();
    m_textLabel->setHighlighted(shows);
    if (m_selectedBackgroundView) {
        // The superview check keeps repeated calls from reinserting a view that is already in
        // place. When selection ends, the view is removed entirely.
        if (shows && m_selectedBackgroundView->superview().get() != this) {
            m_selectedBackgroundView->setFrame(bounds());
            // Above the background, below the content.
            insertSubviewBelow(Ref<View>(*m_selectedBackgroundView), m_contentView.ptr());
        } else if (!shows) {
            m_selectedBackgroundView->removeFromSuperview();
        }
    }
    setNeedsDisplay();
}

void TableViewCell::setEditing(bool editing, bool) {
    if (editing == m_editing) return;
    m_editing = editing;
    // Leaving editing also drops the delete confirmation, so the button and its reserved width do
    // not outlive editing mode.
    if (!editing) m_showingDeleteConfirmation = false;
    setNeedsLayout();
    setNeedsDisplay();
}

void TableViewCell::setEditingStyle(TableViewCellEditingStyle style) {
    m_editingStyle = style;
    setNeedsLayout();
    setNeedsDisplay();
}

void TableViewCell::setShowsReorderControl(bool shows) {
    m_showsReorderControl = shows;
    setNeedsLayout();
    setNeedsDisplay();
}

void TableViewCell::setShouldIndentWhileEditing(bool indent) {
    m_indentWhileEditing = indent;
    setNeedsLayout();
}

void TableViewCell::setShowingDeleteConfirmation(bool showing, std::string title) {
    // An empty title falls back to "Delete". The title is stored before the change check, so it is
    // kept even when showing is unchanged.
    m_deleteTitle = title.empty() ? "Delete" : std::move(title);
    if (showing == m_showingDeleteConfirmation) return;
    m_showingDeleteConfirmation = showing;
    setNeedsLayout();
    setNeedsDisplay();
}

void TableViewCell::setSeparator(TableViewSeparatorStyle style, RefPtr<Color> color) {
    m_separatorStyle = style;
    m_separatorColor = std::move(color);
    setNeedsLayout();
    setNeedsDisplay();
}

double TableViewCell::deleteButtonWidth() const {
    TextStyle style;
    style.numberOfLines = 1;
    double text = TextMeasurer::shared().measure(m_deleteTitle, *deleteButtonFont(), 0, style).width;
    // The width is the text width plus 10 on each side, but never less than 64. For example,
    // 30-wide text gives max(64, 50) = 64, and 70-wide text gives 90.
    return std::max(64.0, text + 20);
}

Rect TableViewCell::editingControlRect() const {
    if (!m_editing || m_editingStyle == TableViewCellEditingStyle::None) return Rect();
    // The control is a 32-wide, full-height strip at the left edge, present only while editing
    // with a non-None style.
    return Rect(0, 0, kEditingControlWidth, bounds().height());
}

Rect TableViewCell::reorderControlRect() const {
    if (!m_editing || !m_showsReorderControl) return Rect();
    Rect b = bounds();
    // The control is pinned to the right edge; on a 320-wide cell it starts at x = 288.
    return Rect(b.width() - kReorderControlWidth, 0, kReorderControlWidth, b.height());
}

Rect TableViewCell::deleteButtonRect() const {
    if (!m_showingDeleteConfirmation) return Rect();
    Rect b = bounds();
    // The height is capped at 30 and centered vertically. On a 320x44 cell with a 64-wide button,
    // right = 310 and the rect is (246, 7, 64, 30). If the reorder control is showing while
    // editing, right = 278 and x = 214.
    double w = deleteButtonWidth(), h = std::min(30.0, b.height());
    double right = b.width() - kMargin - (m_editing && m_showsReorderControl ? kReorderControlWidth : 0);
    return Rect(right - w, (b.height() - h) / 2, w, h);
}

// Reports the delete title with its rect only while the button is shown; otherwise the list is
// empty.
std::vector<View::DrawnTitle> TableViewCell::drawnTitles() const {
    Rect d = deleteButtonRect();
    if (d.isEmpty()) return {};
    return {{m_deleteTitle, d}};
}

Rect TableViewCell::accessoryRect() const {
    // There is no accessory while editing or confirming a delete. A custom view keeps its own
    // size, right-aligned inside the margin and centered vertically. A built-in type gets a
    // 20-wide full-height strip, which starts at x = 290 on a 320-wide cell.
    if (m_editing || m_showingDeleteConfirmation) return Rect();
    Rect b = bounds();
    if (m_accessoryView) {
        Size s = m_accessoryView->bounds().size;
        return Rect(b.width() - kMargin - s.width, (b.height() - s.height) / 2, s.width, s.height);
    }
    if (m_accessoryType == TableViewCellAccessory::None) return Rect();
    return Rect(b.width() - kMargin - kAccessoryWidth, 0, kAccessoryWidth, b.height());
}

void TableViewCell::prepareForReuse() {
    // Only selection, highlight, editing and delete confirmation are reset. The accessory,
    // indentation, backgrounds and label contents keep their values.
    m_selected = false;
    m_highlighted = false;
    m_editing = false;
    m_showingDeleteConfirmation = false;
    updateSelectionLook();
    setNeedsLayout();
}

void TableViewCell::layoutSubviews() {
    Rect b = bounds();
    // When a separator is drawn, 1 point is left free at the bottom so the content does not cover
    // the line.
    double separator = m_separatorStyle == TableViewSeparatorStyle::None ? 0 : 1;
    double left = 0, right = b.width();
    // The editing control's width is reserved only when shouldIndentWhileEditing is set; otherwise
    // the control is drawn under the content.
    if (m_editing && m_editingStyle != TableViewCellEditingStyle::None && m_indentWhileEditing)
        left += kEditingControlWidth;
    if (m_editing && m_showsReorderControl) right -= kReorderControlWidth;
    // The delete button takes precedence over the accessory. The content stops a full margin
    // before the button but only half a margin before the accessory.
    if (m_showingDeleteConfirmation)
        right = deleteButtonRect().minX() - kMargin;
    else if (Rect accessory = accessoryRect(); !accessory.isEmpty())
        right = accessory.minX() - kMargin / 2;
    // Worked example: a 320x44 cell with a separator, editing with the Delete style and
    // indentation, at level 2 and width 10. This gives left = 32 + 20 = 52, right = 320 and height
    // 43, so the content frame is (52, 0, 268, 43).
    left += m_indentationLevel * m_indentationWidth;
    double height = std::max(0.0, b.height() - separator);
    // The width is clamped at zero when the controls and indentation overlap.
    m_contentView->setFrame(Rect(left, 0, std::max(0.0, right - left), height));

    double x = kMargin;
    if (Image* image = m_imageView->image()) {
        Size s = image->size();
        double h = std::min(s.height, height);
        // The image is scaled down to fit the height while keeping its aspect ratio. For example,
        // a 40x60 image in height 43 becomes about 28.7x43, and the label starts at 10 + 28.7 +
        // 10. A zero-height image keeps its width.
        double w = s.height > 0 ? s.width * h / s.height : s.width;
        m_imageView->setFrame(Rect(kMargin, (height - h) / 2, w, h));
        x = kMargin + w + kMargin;
    } else {
        m_imageView->setFrame(Rect());
    }
    double contentWidth = m_contentView->bounds().width();
    // These coordinates are relative to the content view. The label takes the remaining width
    // minus the right margin, clamped at zero.
    m_textLabel->setFrame(Rect(x, 0, std::max(0.0, contentWidth - x - kMargin), height));
    // The accessory view sits in cell coordinates via accessoryRect, which yields an empty frame
    // while editing or confirming a delete.
    if (m_accessoryView) m_accessoryView->setFrame(accessoryRect());
    if (m_backgroundView) m_backgroundView->setFrame(b);
    if (m_selectedBackgroundView) m_selectedBackgroundView->setFrame(b);
}

void TableViewCell::draw(Painter& painter, const Rect& rect) {
    double w = rect.width(), h = rect.height();
    // The flat selection color is painted only when there is no selected background view, since
    // that subview then shows the selection instead. The Gray style uses gray; Blue uses blue.
    if (showsSelection() && !m_selectedBackgroundView)
        painter.fillRect(rect, m_selectionStyle == TableViewCellSelectionStyle::Gray ? selectionGray()
                                                                                     : selectionBlue());
    // The separator is a 1-point line along the bottom of the drawn rect, in a default gray when
    // no color was given.
    if (m_separatorStyle != TableViewSeparatorStyle::None)
        painter.fillRect(Rect(rect.x(), rect.maxY() - 1, w, 1),
                         m_separatorColor ? *m_separatorColor : *Color::fromRGBA8(224, 224, 224));
    // The ink is white while the selection is shown and control gray otherwise.
    const Color& ink = showsSelection() ? static_cast<const Color&>(*Color::whiteColor()) : controlGray();
    // Glyphs are drawn only for built-in accessory types; a custom accessory view draws itself.
    if (Rect a = accessoryRect(); !a.isEmpty() && !m_accessoryView) {
        double cx = a.midX(), cy = a.midY();
        switch (m_accessoryType) {
        case TableViewCellAccessory::DisclosureIndicator:
            // Two strokes meet at the center to form a right-pointing chevron, 12 points tall.
            painter.strokeLine({cx - 3, cy - 6}, {cx + 3, cy}, 2.5, ink);
            painter.strokeLine({cx + 3, cy}, {cx - 3, cy + 6}, 2.5, ink);
            break;
        case TableViewCellAccessory::DetailDisclosureButton: {
            // The detail button is a 20-point blue circle with a white chevron, drawn the same
            // whether or not the row is selected.
            painter.fillEllipse(Rect(cx - 10, cy - 10, 20, 20), selectionBlue());
            const Color& white = *Color::whiteColor();
            painter.strokeLine({cx - 2, cy - 5}, {cx + 3, cy}, 2.5, white);
            painter.strokeLine({cx + 3, cy}, {cx - 2, cy + 5}, 2.5, white);
            break;
        }
        case TableViewCellAccessory::Checkmark: {
            // The checkmark uses the white ink while selected and its own blue otherwise.
            const Color& c = showsSelection() ? ink : checkmarkBlue();
            painter.strokeLine({cx - 7, cy}, {cx - 2, cy + 6}, 3, c);
            painter.strokeLine({cx - 2, cy + 6}, {cx + 7, cy - 7}, 3, c);
            break;
        }
        case TableViewCellAccessory::None:
            break;
        }
    }
    if (Rect e = editingControlRect(); !e.isEmpty()) {
        double cx = e.midX(), cy = e.midY();
        if (m_editingStyle == TableViewCellEditingStyle::Delete) {
            // The delete control is a red circle with a white bar: horizontal normally and
            // vertical while a confirmation is pending.
            painter.fillEllipse(Rect(cx - 10, cy - 10, 20, 20), deleteRed());
            // Turned upright while the row asks for confirmation.
            if (m_showingDeleteConfirmation)
                painter.fillRect(Rect(cx - 2, cy - 6, 4, 12), *Color::whiteColor());
            else
                painter.fillRect(Rect(cx - 6, cy - 2, 12, 4), *Color::whiteColor());
        } else if (m_editingStyle == TableViewCellEditingStyle::Insert) {
            // The insert control is a green circle with a white plus.
            painter.fillEllipse(Rect(cx - 10, cy - 10, 20, 20), *Color::fromRGBA8(40, 160, 40));
            painter.fillRect(Rect(cx - 6, cy - 2, 12, 4), *Color::whiteColor());
            painter.fillRect(Rect(cx - 2, cy - 6, 4, 12), *Color::whiteColor());
        }
    }
    if (Rect r = reorderControlRect(); !r.isEmpty()) {
        // The reorder grip is three 16x2 bars whose tops sit at midY − 6, midY − 1 and midY + 4.
        for (int i = -1; i <= 1; ++i)
            painter.fillRect(Rect(r.midX() - 8, r.midY() + i * 5 - 1, 16, 2), controlGray());
    }
    if (Rect d = deleteButtonRect(); !d.isEmpty()) {
        // The button is a rounded red rect with radius 5. Its title is drawn in one line-height
        // band centered vertically in the button.
        painter.fillRoundedRect(d, 5, deleteRed());
        TextStyle style;
        style.numberOfLines = 1;
        style.alignment = TextAlignment::Center;
        Ref<Font> font = deleteButtonFont();
        double lh = TextMeasurer::shared().lineHeight(*font);
        TextMeasurer::shared().draw(painter, m_deleteTitle, *font,
                                    Rect(d.x(), d.midY() - lh / 2, d.width(), lh), *Color::whiteColor(),
                                    style);
    }
    (void)h;
}

} // namespace zy::ui
