/*
 * Checks the Pango-based text measurer and the Painter against a real Canvas. Measured sizes grow
 * with text length and font size, wrap to a width and stop at a line count, Japanese text finds
 * fallback glyphs and leaves ink along its line, and an overlong line stays inside its box. It
 * also checks that strokes stay inside their rectangle and that a transparency layer composites
 * its contents once. inkIn counts pixels whose low byte is below 200 in a rectangle, which is how
 * the tests detect drawn text.
 */
#include "platform/render/Canvas.h"
#include "platform/render/Painter.h"
#include "platform/render/PangoTextMeasurer.h"

#include <gtest/gtest.h>

namespace zy {
namespace {

// Pixels with any ink (darker than white) inside a rectangle of the canvas.
int inkIn(const Canvas& canvas, const Rect& r) {
    int n = 0;
    // Rectangle edges are truncated to whole pixels, and maxX and maxY are excluded.
    for (int y = static_cast<int>(r.minY()); y < static_cast<int>(r.maxY()); ++y)
        for (int x = static_cast<int>(r.minX()); x < static_cast<int>(r.maxX()); ++x)
            n += (canvas.pixelAt(x, y) & 0xff) < 200;
    return n;
}

TEST(PangoTextMeasurer, MeasuresGrowWithTextAndSizeAndWrapToTheWidth) {
    PangoTextMeasurer measurer;
    Ref<Font> font = Font::create("DejaVu Sans", "DejaVuSans", 14);
    TextStyle oneLine;
    Size shortText = measurer.measure("Open", *font, 0, oneLine);
    Size longText = measurer.measure("Open with another application", *font, 0, oneLine);
    // Doubling the font size should double the width, within 20 percent.
    Size bigger = measurer.measure("Open", *font->withSize(28), 0, oneLine);
    EXPECT_GT(shortText.width, 10);
    EXPECT_GT(longText.width, shortText.width * 3);
    EXPECT_NEAR(bigger.width, shortText.width * 2, shortText.width * 0.2);
    // Unwrapped single-line text is as tall as the font's line height, within a point.
    EXPECT_NEAR(shortText.height, measurer.lineHeight(*font), 1);
    TextStyle wrapping;
    // With numberOfLines 0 the text may wrap onto as many lines as it needs.
    wrapping.numberOfLines = 0;
    Size wrapped = measurer.measure("Open with another application", *font, 80, wrapping);
    EXPECT_LE(wrapped.width, 80);
    // At 80 points wide the long text takes at least three lines, with 3 points of slack for
    // rounding.
    EXPECT_GE(wrapped.height, 3 * shortText.height - 3);
    TextStyle twoLines;
    twoLines.numberOfLines = 2;
    EXPECT_NEAR(measurer.measure("Open with another application", *font, 80, twoLines).height,
                2 * shortText.height, 2);
    EXPECT_EQ(measurer.measure("", *font, 0, oneLine), (Size{0, 0}));
}

TEST(PangoTextMeasurer, JapaneseTextFindsAFontAndDraws) {
    PangoTextMeasurer measurer;
    // A Latin family: the Japanese glyphs come from fontconfig's fallback.
    Ref<Font> font = Font::create("Helvetica", "Helvetica", 20);
    std::string text = "キャンバスを開けませんでした";
    EXPECT_EQ(measurer.unknownGlyphCount(text, *font), 0) << "every character has a glyph";
    RefPtr<Canvas> canvas = Canvas::create({300, 40});
    Painter painter(*canvas);
    painter.fillRect(Rect(0, 0, 300, 40), *Color::whiteColor());
    measurer.draw(painter, text, *font, Rect(5, 5, 290, 30), *Color::blackColor(), TextStyle{});
    Size size = measurer.measure(text, *font, 0, TextStyle{});
    // Each of the fourteen characters is expected to be wider than 15.
    EXPECT_GT(size.width, 14 * 15) << "fourteen wide characters";
    EXPECT_GT(inkIn(*canvas, Rect(5, 5, 140, 30)), 100);
    EXPECT_GT(inkIn(*canvas, Rect(145, 5, 140, 30)), 100) << "ink along the whole line";
    // A line too long for its box ends in an ellipsis instead of running out of it.
    RefPtr<Canvas> narrow = Canvas::create({100, 40});
    Painter narrowPainter(*narrow);
    narrowPainter.fillRect(Rect(0, 0, 100, 40), *Color::whiteColor());
    measurer.draw(narrowPainter, text, *font, Rect(0, 5, 60, 30), *Color::blackColor(), TextStyle{});
    // Nothing is drawn from x = 61 on, one pixel past the 60-wide box.
    EXPECT_EQ(inkIn(*narrow, Rect(61, 0, 39, 40)), 0);
}

TEST(Painter, BordersStayInsideAndTransparencyLayersFadeAsOne) {
    RefPtr<Canvas> canvas = Canvas::create({40, 20});
    Painter painter(*canvas);
    // A width-2 stroke on the rectangle's edge fills columns 0 and 1 and leaves column 2 alone, so
    // it lies inside the rectangle and is not centred on the edge.
    painter.strokeRoundedRect(Rect(0, 0, 20, 20), 0, 2, *Color::create(0, 0, 1));
    EXPECT_EQ(canvas->pixelAt(0, 10), 0xff0000ffu);
    EXPECT_EQ(canvas->pixelAt(1, 10), 0xff0000ffu);
    EXPECT_EQ(canvas->pixelAt(2, 10), 0u) << "two points wide, inside the rectangle";
    // Two overlapping squares in one half-transparent layer: the overlap is not darker.
    painter.beginTransparencyLayer();
    painter.fillRect(Rect(20, 0, 15, 20), *Color::create(1, 0, 0));
    painter.fillRect(Rect(25, 0, 15, 20), *Color::create(1, 0, 0));
    painter.endTransparencyLayer(0.5);
    // Pixel 22 lies in the first square only and pixel 30 in both. Equal alpha means the overlap
    // was flattened before the layer was faded to 0.5, or about 128.
    EXPECT_EQ(canvas->pixelAt(22, 5) >> 24, canvas->pixelAt(30, 5) >> 24);
    EXPECT_NEAR(static_cast<int>(canvas->pixelAt(30, 5) >> 24), 128, 1);
    // Nothing is written outside the canvas, and a point beyond it reads as empty.
    EXPECT_EQ(canvas->pixelAt(40, 0), 0u);
    EXPECT_FALSE(Canvas::create({0, 10}));
}

} // namespace
} // namespace zy
