#pragma once

#include "platform/render/Font.h"
#include "platform/render/TextMeasurer.h"
#include "platform/ui/View.h"

#include <string>

namespace zy::ui {

// Shows text: one line by default, truncated at the tail, centred vertically. Takes no
// touches unless told to.
class Label : public View {
public:
    static Ref<Label> create(const Rect& frame = Rect());
    // The platform's label font: 17 points.
    static Ref<Font> defaultFont();

    const std::string& text() const { return m_text; }
    void setText(std::string text);
    Font& font() const { return m_font.get(); }
    void setFont(RefPtr<Font> font);
    Color& textColor() const { return m_textColor.get(); }
    void setTextColor(RefPtr<Color> color);
    TextAlignment textAlignment() const { return m_style.alignment; }
    void setTextAlignment(TextAlignment alignment);
    int numberOfLines() const { return m_style.numberOfLines; }
    void setNumberOfLines(int lines);
    LineBreakMode lineBreakMode() const { return m_style.lineBreak; }
    void setLineBreakMode(LineBreakMode mode);
    // A copy of the text in this colour, moved by the offset, drawn under it; none by default.
    Color* shadowColor() const { return m_shadowColor.get(); }
    void setShadowColor(RefPtr<Color> color);
    Size shadowOffset() const { return m_shadowOffset; }
    void setShadowOffset(Size offset);
    // While highlighted (a selected table cell) the text shows in the highlighted colour.
    Color* highlightedTextColor() const { return m_highlightedTextColor.get(); }
    void setHighlightedTextColor(RefPtr<Color> color);
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted);

    Size sizeThatFits(Size size) const override;
    void draw(Painter& painter, const Rect& rect) override;
    std::string displayedText() const override { return m_text; }

protected:
    explicit Label(const Rect& frame);

private:
    std::string m_text;
    Ref<Font> m_font;
    Ref<Color> m_textColor;
    TextStyle m_style;
    RefPtr<Color> m_shadowColor;
    Size m_shadowOffset{0, -1};
    RefPtr<Color> m_highlightedTextColor;
    bool m_highlighted = false;
};

} // namespace zy::ui
