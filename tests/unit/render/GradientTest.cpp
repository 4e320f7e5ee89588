/*
 * Paints linear and radial gradients into small Canvas surfaces through Painter and reads pixels
 * back. The tests check colours, stop handling, the before and after extensions, crossing circles
 * and inputs that cannot be drawn. at splits each pixel into alpha, red, green and blue bytes, and
 * expectNear compares them with a tolerance. One test also fills through cairo directly with the
 * gradient's own radial pattern and requires the Painter path to match it pixel for pixel.
 */
#include "platform/render/Gradient.h"
#include "platform/render/Canvas.h"
#include "platform/render/Color.h"
#include "platform/render/Painter.h"

#include <cairo.h>
#include <gtest/gtest.h>

namespace zy {
namespace {

struct Argb {
    int a, r, g, b;
};

// pixelAt gives 0xAARRGGBB, so alpha is the top byte and blue the lowest.
Argb at(const Canvas& canvas, int x, int y) {
    uint32_t p = canvas.pixelAt(x, y);
    return {int(p >> 24), int((p >> 16) & 0xff), int((p >> 8) & 0xff), int(p & 0xff)};
}

// The tolerance applies to each channel on its own.
void expectNear(Argb got, Argb want, int tolerance, const char* where) {
    EXPECT_NEAR(got.a, want.a, tolerance) << where;
    EXPECT_NEAR(got.r, want.r, tolerance) << where;
    EXPECT_NEAR(got.g, want.g, tolerance) << where;
    EXPECT_NEAR(got.b, want.b, tolerance) << where;
}

// Red at offset 0 to blue at 1, so red and blue add up to about 255 anywhere between.
Ref<Gradient> redToBlue() {
    return Gradient::create(
        {GradientStop::make(0, *Color::create(1, 0, 0)), GradientStop::make(1, *Color::create(0, 0, 1))});
}

// A 10 x 100 surface, as a narrow view would be.
Ref<Canvas> surface() {
    return Canvas::create({10, 100}).releaseNonNull();
}

TEST(Gradient, LinearRunsFromStartToEndWithinTheArea) {
    Ref<Canvas> canvas = surface();
    Painter painter(*canvas);
    // The area is 5 pixels wide, so column 7 stays transparent; the axis spans all 100 rows, so
    // row 50 sits half way and mixes to about 127 red and 127 blue.
    painter.fillLinearGradient(Rect(0, 0, 5, 100), *redToBlue(), {0, 0}, {0, 100}, GradientExtendNone);
    expectNear(at(*canvas, 2, 0), {255, 255, 0, 0}, 4, "top");
    expectNear(at(*canvas, 2, 99), {255, 0, 0, 255}, 4, "bottom");
    expectNear(at(*canvas, 2, 50), {255, 127, 0, 127}, 4, "middle");
    EXPECT_LT(at(*canvas, 2, 30).b, at(*canvas, 2, 70).b);
    EXPECT_EQ(canvas->pixelAt(7, 50), 0u) << "outside the area";
}

TEST(Gradient, StopOffsetsHoldTheEndColoursBeyondThem) {
    Ref<Canvas> canvas = surface();
    Painter painter(*canvas);
    // Stops given in falling order come back sorted by offset.
    Ref<Gradient> gradient = Gradient::create(
        {GradientStop::make(0.8, *Color::create(0, 0, 1)), GradientStop::make(0.2, *Color::create(1, 0, 0))});
    EXPECT_EQ(gradient->stops().front().offset, 0.2) << "kept in offset order";
    // Rows map to t = y / 100: below 0.2 holds red, above 0.8 holds blue, and row 50 lies half way
    // from 0.2 to 0.8.
    painter.fillLinearGradient(Rect(0, 0, 10, 100), *gradient, {0, 0}, {0, 100}, GradientExtendNone);
    expectNear(at(*canvas, 5, 2), {255, 255, 0, 0}, 1, "before 0.2");
    expectNear(at(*canvas, 5, 19), {255, 255, 0, 0}, 3, "at 0.2");
    expectNear(at(*canvas, 5, 50), {255, 127, 0, 127}, 4, "half way between the stops");
    expectNear(at(*canvas, 5, 81), {255, 0, 0, 255}, 3, "at 0.8");
    expectNear(at(*canvas, 5, 97), {255, 0, 0, 255}, 1, "after 0.8");
    // Offsets outside 0..1 are clamped rather than refused.
    EXPECT_EQ(Gradient::create({GradientStop::make(7, *Color::create(0, 0, 1))})->stops()[0].offset, 1);
}

TEST(Gradient, RadialFadesFromTheStartCircleToTheEndCircle) {
    Ref<Gradient> whiteToBlack = Gradient::create(
        {GradientStop::make(0, *Color::whiteColor()), GradientStop::make(1, *Color::blackColor())});
    // About 50.25, from the centre (5, 50) to a corner of the 10 x 100 surface.
    double halfDiagonal = std::sqrt(10.0 * 10 + 100 * 100) / 2;
    Ref<Canvas> canvas = surface();
    Painter painter(*canvas);
    painter.fillRadialGradient(Rect(0, 0, 10, 100), *whiteToBlack, {5, 50}, 0, {5, 50}, halfDiagonal,
                               GradientExtendNone);
    EXPECT_GT(at(*canvas, 5, 50).r, 245) << "white at the centre";
    // (5, 0) lies about 50 from the centre, t close to 1.
    EXPECT_LT(at(*canvas, 5, 0).r, 8) << "nearly black at half the diagonal";
    // (5, 25) lies about 25 out, t near 0.5.
    EXPECT_NEAR(at(*canvas, 5, 25).r, 127, 6) << "grey half way out";
    // A start circle of a tenth of half the diagonal stays white inside.
    Ref<Canvas> inner = surface();
    Painter innerPainter(*inner);
    // The start radius is about 5: (5, 47) lies 3 from the centre and stays white only because the
    // extension reaches before t 0, while (5, 42) lies about 8 out, at t near 0.07, already
    // darker.
    innerPainter.fillRadialGradient(Rect(0, 0, 10, 100), *whiteToBlack, {5, 50}, halfDiagonal / 10, {5, 50},
                                    halfDiagonal, GradientExtendBoth);
    EXPECT_EQ(at(*inner, 5, 47).r, 255) << "inside the start circle";
    EXPECT_LT(at(*inner, 5, 42).r, 250) << "outside it";
}

// Probes before the start, between the ends and after the end, for each extension.
TEST(Gradient, ExtendsBeforeAndAfterSeparately) {
    struct Case {
        unsigned extend;
        bool before, after;
    };
    const Case cases[] = {{GradientExtendNone, false, false},
                          {GradientExtendBefore, true, false},
                          {GradientExtendAfter, false, true},
                          {GradientExtendBoth, true, true}};
    const Argb red{255, 255, 0, 0}, blue{255, 0, 0, 255}, empty{0, 0, 0, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "extend " << c.extend);
        // Linear from y 30 to y 70.
        Ref<Canvas> linear = surface();
        Painter linearPainter(*linear);
        // Pixels are sampled at their centres: row 29 at 29.5, before the start at 30, and row 70
        // at 70.5, past the end, so both edge rows fall outside 0 to 1 and need no tolerance.
        linearPainter.fillLinearGradient(Rect(0, 0, 10, 100), *redToBlue(), {0, 30}, {0, 70}, c.extend);
        expectNear(at(*linear, 5, 10), c.before ? red : empty, 0, "linear before");
        expectNear(at(*linear, 5, 29), c.before ? red : empty, 0, "linear just before");
        expectNear(at(*linear, 5, 50), {255, 127, 0, 127}, 4, "linear between");
        expectNear(at(*linear, 5, 70), c.after ? blue : empty, 0, "linear just after");
        expectNear(at(*linear, 5, 90), c.after ? blue : empty, 0, "linear after");
        // Radial from a circle of radius 10 to one of radius 30 around (5, 50).
        Ref<Canvas> radial = surface();
        Painter radialPainter(*radial);
        // The probe centres lie about 0.7, 5.5, 20.5, 35 and 49.5 from (5, 50): twice inside the
        // start circle, once between the circles near t 0.5, twice beyond the end circle.
        radialPainter.fillRadialGradient(Rect(0, 0, 10, 100), *redToBlue(), {5, 50}, 10, {5, 50}, 30,
                                         c.extend);
        expectNear(at(*radial, 5, 50), c.before ? red : empty, 0, "radial centre");
        expectNear(at(*radial, 5, 44), c.before ? red : empty, 0, "radial inside the start circle");
        expectNear(at(*radial, 5, 70), {255, 127, 0, 127}, 8, "radial between");
        expectNear(at(*radial, 5, 85), c.after ? blue : empty, 0, "radial outside the end circle");
        expectNear(at(*radial, 5, 99), c.after ? blue : empty, 0, "radial far outside");
    }
}

// Circles from radius 5 at (5, 20) to radius 10 at (5, 80) cross one another, so some points
// lie on two of them; each point takes the outermost circle the extension allows.
TEST(Gradient, CrossingCirclesGiveWayToTheNextWithinTheExtension) {
    struct Probe {
        int x, y;
        double t; // of the outermost circle through the point, by extension (NAN: none)
    };
    struct Case {
        unsigned extend;
        Probe probes[4];
    };
    // (5, 75) lies on the circles at t 0.777 and 1.100, (5, 95) at 1.085 and 1.463, (5, 10)
    // at -0.082 and -0.223, (9, 50) at 0.417 and 0.621.
    const Case cases[] = {
        {GradientExtendNone, {{5, 75, 0.777}, {5, 95, NAN}, {5, 10, NAN}, {9, 50, 0.621}}},
        {GradientExtendBefore, {{5, 75, 0.777}, {5, 95, NAN}, {5, 10, 0}, {9, 50, 0.621}}},
        {GradientExtendAfter, {{5, 75, 1}, {5, 95, 1}, {5, 10, NAN}, {9, 50, 0.621}}},
        {GradientExtendBoth, {{5, 75, 1}, {5, 95, 1}, {5, 10, 0}, {9, 50, 0.621}}},
    };
    for (const Case& c : cases) {
        Ref<Canvas> canvas = surface();
        Painter painter(*canvas);
        // The centre moves as (5, 20 + 60 t) and the radius as 5 + 5 t.
        painter.fillRadialGradient(Rect(0, 0, 10, 100), *redToBlue(), {5, 20}, 5, {5, 80}, 10, c.extend);
        for (const Probe& p : c.probes) {
            SCOPED_TRACE(testing::Message() << "extend " << c.extend << " at " << p.x << ", " << p.y);
            // For example t 0.621 gives red 97 and blue 158; with no circle allowed the pixel
            // stays transparent.
            Argb want = std::isnan(p.t)
                            ? Argb{0, 0, 0, 0}
                            : Argb{255, int(std::lround(255 * (1 - p.t))), 0, int(std::lround(255 * p.t))};
            expectNear(at(*canvas, p.x, p.y), want, 6, "");
        }
    }
}

// Radial fills lay what lies beyond the outer circle as one plain colour: every pixel must be
// what one fill of the whole area with the pattern gives.
TEST(Gradient, RadialFillsMatchASingleFillPixelForPixel) {
    // Stops inside 0..1 and colours with alpha, so the held end colours and the blending onto the
    // background are both compared.
    Ref<Gradient> translucent = Gradient::create({GradientStop::make(0.2, *Color::create(1, 0.5, 0, 0.6)),
                                                  GradientStop::make(0.7, *Color::create(0, 0.3, 1, 0.9))});
    struct Case {
        const char* name;
        double scale;
        Point move;
        Rect area;
        Point c0;
        double r0;
        Point c1;
        double r1;
    } cases[] = {
        {"concentric, growing", 1, {0, 0}, Rect(0, 0, 120, 90), {60, 45}, 5, {60, 45}, 20},
        {"shrinking, off-centre", 1, {0, 0}, Rect(0, 0, 120, 90), {50, 40}, 30, {58, 44}, 4},
        {"part way out of the area", 1, {0, 0}, Rect(3.5, 2.25, 100.5, 80.25), {10, 70}, 0, {14, 72}, 25},
        {"moved by a fraction", 1, {0.3, 7.6}, Rect(0.5, 0, 110, 70.5), {40, 30}, 2, {40, 30}, 11.3},
        {"retina", 2, {1.25, 0}, Rect(0, 0.75, 60, 44), {30, 20}, 3, {31, 21}, 9},
        {"circle bigger than the area", 1, {0, 0}, Rect(0, 0, 120, 90), {60, 45}, 0, {60, 45}, 200},
    };
    for (const Case& c : cases) {
        for (unsigned extend :
             {GradientExtendNone, GradientExtendBefore, GradientExtendAfter, GradientExtendBoth}) {
            // fast is painted through Painter and single through cairo itself, both over the same
            // translucent background and translation.
            RefPtr<Canvas> fast = Canvas::create({120, 90}, c.scale);
            RefPtr<Canvas> single = Canvas::create({120, 90}, c.scale);
            for (Canvas* canvas : {fast.get(), single.get()}) {
                Painter painter(*canvas);
                painter.fillRect(Rect(0, 0, 120, 90), *Color::create(0.1, 0.8, 0.2, 0.7));
                painter.translate(c.move.x, c.move.y);
                if (canvas == fast.get()) {
                    painter.fillRadialGradient(c.area, *translucent, c.c0, c.r0, c.c1, c.r1, extend);
                    continue;
                }
                // cairo_set_source takes its own reference, so destroying the current source right
                // after gives up the one createRadialPattern returned, and the context keeps the
                // pattern alive through the fill.
                cairo_t* cr = painter.cairo();
                cairo_rectangle(cr, c.area.x(), c.area.y(), c.area.width(), c.area.height());
                cairo_set_source(cr, translucent->createRadialPattern(c.c0, c.r0, c.c1, c.r1, extend));
                cairo_pattern_destroy(cairo_get_source(cr));
                cairo_fill(cr);
            }
            int differing = 0;
            // The loops cover device pixels, so the scale 2 case checks 240 x 180 of them.
            for (int y = 0; y < static_cast<int>(90 * c.scale); ++y)
                for (int x = 0; x < static_cast<int>(120 * c.scale); ++x)
                    differing += fast->pixelAt(x, y) != single->pixelAt(x, y);
            EXPECT_EQ(differing, 0) << c.name << ", extend " << extend;
        }
    }
}

TEST(Gradient, PaintsNothingForWhatCannotBeDrawn) {
    Ref<Canvas> canvas = surface();
    Painter painter(*canvas);
    Rect all(0, 0, 10, 100);
    // Each call hands over something undrawable: no stops, a zero-length axis, a NaN point, two
    // equal concentric circles, an infinite radius and a NaN area.
    painter.fillLinearGradient(all, *Gradient::create({}), {0, 0}, {0, 100}, GradientExtendBoth);
    painter.fillLinearGradient(all, *redToBlue(), {0, 40}, {0, 40}, GradientExtendBoth);
    painter.fillLinearGradient(all, *redToBlue(), {0, NAN}, {0, 40}, GradientExtendBoth);
    painter.fillRadialGradient(all, *redToBlue(), {5, 50}, 10, {5, 50}, 10, GradientExtendBoth);
    painter.fillRadialGradient(all, *redToBlue(), {5, 50}, INFINITY, {5, 50}, 10, GradientExtendBoth);
    painter.fillLinearGradient(Rect(0, NAN, 10, 100), *redToBlue(), {0, 0}, {0, 100}, GradientExtendBoth);
    // Every ninth row down column 5 must still be fully transparent.
    for (int y = 0; y < 100; y += 9)
        EXPECT_EQ(canvas->pixelAt(5, y), 0u) << y;
    // The context still draws afterwards.
    painter.fillRect(all, *Color::create(0, 1, 0));
    // Opaque green on an empty canvas, so the exact value shows the fill reached the surface.
    EXPECT_EQ(canvas->pixelAt(5, 5), 0xff00ff00u);
}

} // namespace
} // namespace zy
