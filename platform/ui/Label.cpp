/*
 * Implements a view that draws a string. Each setter stores its value and asks for a redraw; some
 * setters first skip values that are unchanged. draw measures the text with the shared
 * TextMeasurer, centres the measured block vertically in the rectangle, and paints an optional
 * shadow copy before the text itself. A null font or text colour falls back to the default font or
 * to black, so draw can always dereference both.
 */
#include "platform/ui/Label.h"

#include <algorithm>

namespace zy::ui {

Ref<Label> Label::create(const Rect& frame) {
    return adoptRef(new Label(frame));
}

Ref<Font> Label::defaultFont() {
    // leakRef hands the only reference to the static pointer, so the font is created on the first
    // call, lives for the rest of the program and is shared by every label.
    static Font* font = Font::create("Helvetica", "Helvetica", 17).leakRef();
    return Ref<Font>(*font);
}

Label::Label(const Rect& frame) : View(frame), m_font(defaultFont()), m_textColor(Color::blackColor()) {
    // Labels ignore touches until interaction is turned back on.
    setUserInteractionEnabled(false);
}

void Label::setText(std::string text) {
    // Equal text returns early, so no redraw is requested.
    if (text == m_text) return;
    m_text = std::move(text);
    setNeedsDisplay();
}

void Label::setFont(RefPtr<Font> font) {
    m_font = font ? font.releaseNonNull() : defaultFont();
    setNeedsDisplay();
}

void Label::setTextColor(RefPtr<Color> color) {
    m_textColor = color ? color.releaseNonNull() : Color::blackColor();
    setNeedsDisplay();
}

void Label::setTextAlignment(TextAlignment alignment) {
    m_style.alignment = alignment;
    setNeedsDisplay();
}

void Label::setNumberOfLines(int lines) {
    // Negative counts are stored as 0, so -3 becomes 0.
    m_style.numberOfLines = std::max(0, lines);
    setNeedsDisplay();
}

void Label::setLineBreakMode(LineBreakMode mode) {
    m_style.lineBreak = mode;
    setNeedsDisplay();
}

void Label::setShadowColor(RefPtr<Color> color) {
    m_shadowColor = std::move(color);
    setNeedsDisplay();
}

void Label::setShadowOffset(Size offset) {
    m_shadowOffset = offset;
    setNeedsDisplay();
}

void Label::setHighlightedTextColor(RefPtr<Color> color) {
    m_highlightedTextColor = std::move(color);
    setNeedsDisplay();
}

void Label::setHighlighted(bool highlighted) {
    if (highlighted == m_highlighted) return;
    m_highlighted = highlighted;
    setNeedsDisplay();
}

Size Label::sizeThatFits(Size size) const {
    TextStyle style = m_style;
    // A single line measures at its natural width; more lines wrap at the offered width.
    double width = style.numberOfLines == 1 ? 0 : size.width;
    return TextMeasurer::shared().measure(m_text, *m_font, width, style);
}

void Label::draw(Painter& painter, const Rect& rect) {
    if (m_text.empty() || rect.isEmpty()) return;
    TextMeasurer& measurer = TextMeasurer::shared();
    // The height of the text wrapped at the rectangle's width.
    double height = measurer.measure(m_text, *m_font, rect.width(), m_style).height;
    // A single-line label is cut to one line's height even if the text would wrap to more.
    if (m_style.numberOfLines == 1) height = std::min(height, measurer.lineHeight(*m_font));
    height = std::min(height, rect.height());
    // The block is centred vertically: for a rectangle at y 10 that is 40 tall and text 20 tall,
    // the area starts at y 20 and is 20 tall.
    Rect area(rect.x(), rect.y() + (rect.height() - height) / 2, rect.width(), height);
    if (m_shadowColor)
        measurer.draw(painter, m_text, *m_font, area.offset(m_shadowOffset.width, m_shadowOffset.height),
                      *m_shadowColor, m_style);
    // The highlighted colour applies only when the label is highlighted and that colour is set;
    // otherwise the normal colour is used.
    const Color& color = m_highlighted && m_highlightedTextColor ? *m_highlightedTextColor : *m_textColor;
    measurer.draw(painter, m_text, *m_font, area, color, m_style);
}

} // namespace zy::ui
