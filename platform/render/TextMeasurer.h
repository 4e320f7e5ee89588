#pragma once

#include "platform/base/Object.h"
#include "platform/render/Color.h"
#include "platform/render/Font.h"
#include "platform/render/Geometry.h"

#include <string_view>

namespace zy {

class Painter;

enum class TextAlignment { Left = 0, Center = 1, Right = 2 };

enum class LineBreakMode {
    WordWrap = 0,
    CharacterWrap = 1,
    Clip = 2,
    HeadTruncation = 3,
    TailTruncation = 4,
    MiddleTruncation = 5,
};

struct TextStyle {
    TextAlignment alignment = TextAlignment::Left;
    LineBreakMode lineBreak = LineBreakMode::TailTruncation;
    // 0 means as many lines as fit.
    int numberOfLines = 1;
};

// Measures and draws text. Behind an interface so that unit tests can use fixed metrics
// while the program uses pango. Main thread only.
class TextMeasurer : public Object {
public:
    static TextMeasurer& shared();
    // Replaces the shared measurer (tests install fixed metrics); null restores pango.
    static void setShared(RefPtr<TextMeasurer> measurer);

    // The size the text takes when laid out no wider than maxWidth (0: unlimited).
    virtual Size measure(std::string_view text, const Font& font, double maxWidth,
                         const TextStyle& style) = 0;
    virtual double lineHeight(const Font& font) = 0;
    // Draws the text inside rect, aligned horizontally by the style and from the top.
    virtual void draw(Painter& painter, std::string_view text, const Font& font, const Rect& rect,
                      const Color& color, const TextStyle& style) = 0;
};

} // namespace zy
