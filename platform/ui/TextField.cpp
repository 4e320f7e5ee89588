/*
 * Keeps one line of text that is edited only at its end. insertText appends and deleteBackward
 * removes the last UTF-8 character, and both send the value-changed event; setText replaces the
 * text without sending it. A tap that ends inside makes the field first responder so typed input
 * reaches it.
 */
#include "platform/ui/TextField.h"

#include "platform/render/Color.h"
#include "platform/render/Painter.h"
#include "platform/render/TextMeasurer.h"
#include "platform/ui/Label.h"

namespace zy::ui {

Ref<TextField> TextField::create(const Rect& frame) {
    return adoptRef(new TextField(frame));
}

TextField::TextField(const Rect& frame) : Control(frame), m_font(Label::defaultFont()) {}

void TextField::setText(std::string text) {
    // The same text again skips the redraw.
    if (text == m_text) return;
    m_text = std::move(text);
    setNeedsDisplay();
}

void TextField::setPlaceholder(std::string placeholder) {
    m_placeholder = std::move(placeholder);
    setNeedsDisplay();
}

bool TextField::insertText(const std::string& text) {
    if (!isEnabled()) return false;
    m_text += text;
    setNeedsDisplay();
    sendActionsForControlEvents(ControlEventValueChanged);
    return true;
}

bool TextField::deleteBackward() {
    if (!isEnabled()) return false;
    // Empty text still counts as handled, but no event is sent.
    if (m_text.empty()) return true;
    // Back over one UTF-8 character: its continuation bytes, then its lead byte.
    size_t end = m_text.size() - 1;
    // Example: "aé" is the bytes 61 C3 A9. end starts at 2 on A9, a continuation byte, then steps
    // to 1 on the lead byte C3 and stops, so erase(1) leaves "a".
    while (end > 0 && (static_cast<unsigned char>(m_text[end]) & 0xC0) == 0x80)
        --end;
    m_text.erase(end);
    setNeedsDisplay();
    sendActionsForControlEvents(ControlEventValueChanged);
    return true;
}

void TextField::touchesEnded(const TouchSet& touches, const Event& event) {
    // Read before Control::touchesEnded runs, so it reflects this touch as it ended.
    bool inside = isTouchInside();
    Control::touchesEnded(touches, event);
    if (inside) becomeFirstResponder();
}

void TextField::draw(Painter& painter, const Rect&) {
    Rect box = bounds();
    painter.fillRoundedRect(box, 6, *Color::whiteColor());
    painter.strokeRoundedRect(box.inset(0.5, 0.5), 6, 1, *Color::create(0.6, 0.6, 0.6, 1));
    bool empty = m_text.empty();
    const std::string& shown = empty ? m_placeholder : m_text;
    if (shown.empty()) return;
    TextMeasurer& measurer = TextMeasurer::shared();
    // One line, capped at the box height and centred vertically, with 8 points of padding on each
    // side; when the text is empty, the placeholder shows in grey.
    double height = std::min(measurer.lineHeight(*m_font), box.height());
    Rect area(box.x() + 8, box.y() + (box.height() - height) / 2, box.width() - 16, height);
    TextStyle style;
    style.numberOfLines = 1;
    measurer.draw(painter, shown, *m_font, area,
                  empty ? *Color::create(0.7, 0.7, 0.7, 1) : *Color::blackColor(), style);
}

} // namespace zy::ui
