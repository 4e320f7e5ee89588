#pragma once

#include "platform/render/Painter.h"
#include "platform/render/TextMeasurer.h"

#include <cmath>
#include <string>

namespace zy::test {

// Text metrics that do not depend on installed fonts: every character is 0.5 em wide, a line
// is 1.25 em high, and each non-space character is drawn as a solid box, so tests can find
// ink where text should be.
class FixedTextMeasurer final : public TextMeasurer {
public:
    static double advance(const Font& font) { return font.size() * 0.5; }

    Size measure(std::string_view text, const Font& font, double maxWidth, const TextStyle& style) override {
        double width = characters(text) * advance(font);
        int lines = 1;
        if (maxWidth > 0 && width > maxWidth && style.numberOfLines != 1) {
            lines = static_cast<int>(std::ceil(width / maxWidth));
            if (style.numberOfLines > 1) lines = std::min(lines, style.numberOfLines);
            width = maxWidth;
        }
        if (maxWidth > 0) width = std::min(width, maxWidth);
        return {width, lines * lineHeight(font)};
    }

    double lineHeight(const Font& font) override { return font.size() * 1.25; }

    void draw(Painter& painter, std::string_view text, const Font& font, const Rect& rect, const Color& color,
              const TextStyle& style) override {
        double w = std::min(characters(text) * advance(font), rect.width());
        double x = rect.x();
        if (style.alignment == TextAlignment::Center) x += (rect.width() - w) / 2;
        if (style.alignment == TextAlignment::Right) x += rect.width() - w;
        size_t i = 0;
        for (char c : text) {
            if ((static_cast<unsigned char>(c) & 0xC0) == 0x80) continue;
            double left = x + static_cast<double>(i++) * advance(font);
            if (left + advance(font) > x + w + 1e-9) break;
            if (c != ' ') painter.fillRect(Rect(left, rect.y(), advance(font), font.size()), color);
        }
    }

private:
    // Code points, not bytes.
    static double characters(std::string_view text) {
        size_t n = 0;
        for (char c : text)
            n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        return static_cast<double>(n);
    }
};

} // namespace zy::test
