#pragma once

#include "platform/render/Font.h"
#include "platform/ui/Control.h"

#include <string>

namespace zy::ui {

// One line of editable text: a tap inside makes it first responder (the keyboard shows),
// typed text is appended and a backspace takes off the last character; each change sends
// the value-changed event. Drawn as a white rounded box with its text, or its placeholder in
// grey.
class TextField : public Control {
public:
    static Ref<TextField> create(const Rect& frame = Rect());

    const std::string& text() const { return m_text; }
    void setText(std::string text);
    const std::string& placeholder() const { return m_placeholder; }
    void setPlaceholder(std::string placeholder);

    bool canBecomeFirstResponder() const override { return isEnabled(); }
    bool takesText() const override { return true; }
    bool insertText(const std::string& text) override;
    bool deleteBackward() override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;

    void draw(Painter& painter, const Rect& rect) override;
    std::string displayedText() const override { return m_text; }

protected:
    explicit TextField(const Rect& frame);

private:
    std::string m_text;
    std::string m_placeholder;
    Ref<Font> m_font;
};

} // namespace zy::ui
