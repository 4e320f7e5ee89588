/*
 * Tests a gradient value and its layer by building gradients from dictionary values, painting them
 * into a 10 x 100 canvas through Probe, and comparing single pixels with expected colours within a
 * tolerance. The painting tests cover linear and radial geometry, stop offsets and the two
 * backfill flags. The value tests cover rejected colours and types, which should be raised off the
 * main thread and only logged on it, and dictionary-only construction. Further tests cover layer
 * rendering, access from scripts, and colours replaced on another thread while the main thread
 * paints.
 */
#include "Classes/view/ZyGradient.h"
#include "Classes/view/ZyGradientLayer.h"

#include "ValueBuilders.h"
#include "ValueScriptTest.h"
#include "platform/base/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/render/Canvas.h"
#include "platform/render/Painter.h"
#include "platform/ui/LayerRenderer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace zy::test {
namespace {

// One pixel split into 0..255 channels, alpha first, in the order at() unpacks them.
struct Argb {
    int a, r, g, b;
};

// A gradient painted into a 10 x 100 canvas, as a narrow view would show it.
class Probe {
public:
    // Paints the whole canvas once at construction, so each later at() only reads stored pixels.
    explicit Probe(ZyGradient& gradient) : m_canvas(Canvas::create({10, 100}).releaseNonNull()) {
        Painter painter(*m_canvas);
        gradient.paint(painter, Rect(0, 0, 10, 100));
    }
    // Wraps a canvas that something else already drew, without painting into it again.
    static Probe of(Ref<Canvas> canvas) { return Probe(std::move(canvas)); }
    Argb at(int x, int y) const {
        uint32_t p = m_canvas->pixelAt(x, y);
        // Alpha is the top byte, so 0xFFFF0000 unpacks to {255, 255, 0, 0}, which is kRed.
        return {int(p >> 24), int((p >> 16) & 0xff), int((p >> 8) & 0xff), int(p & 0xff)};
    }

private:
    // Private so that only of() can build a Probe that skips painting.
    explicit Probe(Ref<Canvas> canvas) : m_canvas(std::move(canvas)) {}
    Ref<Canvas> m_canvas;
};

::testing::AssertionResult near(Argb got, Argb want, int tolerance = 4) {
    // A channel fails when it differs by more than the tolerance; the default of 4 absorbs
    // interpolation rounding, and 0 demands an exact match.
    auto off = [&](int g, int w) { return std::abs(g - w) > tolerance; };
    if (off(got.a, want.a) || off(got.r, want.r) || off(got.g, want.g) || off(got.b, want.b)) {
        return ::testing::AssertionFailure()
               << "got argb(" << got.a << ", " << got.r << ", " << got.g << ", " << got.b << ") wanted argb("
               << want.a << ", " << want.r << ", " << want.g << ", " << want.b << ")";
    }
    return ::testing::AssertionSuccess();
}

// kNone is fully transparent, which is what an unpainted pixel reads as.
constexpr Argb kRed{255, 255, 0, 0}, kBlue{255, 0, 0, 255}, kNone{0, 0, 0, 0};

Ref<ZyGradient> gradientOf(const Value& properties) {
    // A null result is recorded as a test failure by the EXPECT_TRUE that follows.
    RefPtr<ZyGradient> made = ZyGradient::gradientFromObject(properties, nullptr);
    EXPECT_TRUE(made);
    return made.releaseNonNull();
}

Argb grey(double level) {
    // Adds 0.5 before truncating, so it rounds to nearest: 0.5 gives 128.
    int v = static_cast<int>(level * 255 + 0.5);
    return {255, v, v, v};
}

TEST(GradientProbes, LinearRunsDownTheViewAndTakesOffsetsOnlyWhenAllAreGiven) {
    Probe plain(*gradientOf(dict({{"colors", list({"red", "blue"})}})));
    EXPECT_TRUE(near(plain.at(5, 0), kRed));
    EXPECT_TRUE(near(plain.at(5, 99), kBlue));
    // Row 50 is sampled at its centre, y = 50.5, so t = 0.505; red is 255 * 0.495 = 126.2 and blue
    // is 128.8, giving 126 and 129.
    EXPECT_TRUE(near(plain.at(0, 50), {255, 126, 0, 129}));

    Probe offsets(*gradientOf(dict({{"colors", list({dict({{"color", "red"}, {"offset", 0.2}}),
                                                     dict({{"color", "blue"}, {"offset", 0.8}})})}})));
    // Only the first stop has an offset, so all offsets are ignored and the stops spread evenly,
    // matching plain. Row 10 gives t = 0.105, red 228 and blue 27.
    Probe firstOnly(*gradientOf(
        dict({{"colors", list({dict({{"color", "red"}, {"offset", 0.2}}), dict({{"color", "blue"}})})}})));
    // With offsets 0.2 and 0.8, rows 10 and 20 fall at or before the red stop and row 85 after the
    // blue one; row 50 maps to (0.505 - 0.2) / 0.6 = 0.508.
    struct Case {
        int row;
        Argb withOffsets, spread;
    } cases[] = {
        {10, kRed, {255, 228, 0, 27}},
        {20, kRed, {255, 203, 0, 52}},
        {50, {255, 126, 0, 129}, {255, 126, 0, 129}},
        {85, kBlue, {255, 37, 0, 218}},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(near(offsets.at(5, c.row), c.withOffsets)) << "row " << c.row;
        EXPECT_TRUE(near(firstOnly.at(5, c.row), c.spread)) << "row " << c.row;
    }

    // Offsets outside 0..1 are clamped: the colours still meet the ends.
    Probe clamped(*gradientOf(dict({{"colors", list({dict({{"color", "red"}, {"offset", -0.5}}),
                                                     dict({{"color", "blue"}, {"offset", 1.5}})})}})));
    // -0.5 and 1.5 become 0 and 1, so row 50 matches the plain gradient.
    EXPECT_TRUE(near(clamped.at(5, 50), {255, 126, 0, 129}));
    // Points in percent of the view: straight across the middle row, left to right.
    Probe across(*gradientOf(dict({{"colors", list({"red", "blue"})},
                                   {"startPoint", dict({{"x", 0}, {"y", "50%"}})},
                                   {"endPoint", dict({{"x", "100%"}, {"y", "50%"}})}})));
    // Column 0 is sampled at x = 0.5 of 10, so t = 0.05 and blue = 12.75, giving 13. Row 80 is
    // arbitrary because the gradient runs horizontally only.
    EXPECT_TRUE(near(across.at(0, 80), {255, 242, 0, 13}));
    EXPECT_TRUE(near(across.at(9, 80), {255, 13, 0, 242}));
}

TEST(GradientProbes, RadialReachesTheEndColourAtHalfTheDiagonal) {
    // By default the centre is the view's centre and the end radius is half the diagonal, about
    // 50.25 here. distance measures from pixel centres.
    double half = std::hypot(10.0, 100.0) / 2;
    auto distance = [](double x, double y) { return std::hypot(x + 0.5 - 5, y + 0.5 - 50); };
    // "RADIAL" in capitals is accepted as the radial type.
    Probe radial(*gradientOf(dict({{"type", "RADIAL"}, {"colors", list({"white", "black"})}})));
    EXPECT_TRUE(near(radial.at(4, 50), grey(1 - distance(4, 50) / half)));
    EXPECT_TRUE(near(radial.at(5, 75), grey(1 - distance(5, 75) / half)));
    // The corner pixel lies hypot(4.5, 49.5) = 49.7 from the centre, just inside the end circle,
    // so its level of about 0.01 passes as black.
    EXPECT_TRUE(near(radial.at(0, 0), grey(0)));

    Probe inner(*gradientOf(
        dict({{"type", "radial"}, {"colors", list({"white", "black"})}, {"startRadius", "10%"}})));
    // "10%" of the end radius gives r0 of about 5.03. Pixel (5, 53) lies only 3.54 away, inside
    // the start circle, so it stays transparent without backfillStart.
    double r0 = half / 10;
    EXPECT_TRUE(near(inner.at(5, 53), kNone)) << "inside the start circle, not extended";
    EXPECT_TRUE(near(inner.at(5, 75), grey(1 - (distance(5, 75) - r0) / (half - r0))));
    EXPECT_TRUE(near(inner.at(0, 0), grey(0)));
}

// Each of the four flag combinations must extend only its own end and leave the band between the
// ends unchanged.
TEST(GradientProbes, BackfillExtendsEachEndOnItsOwn) {
    struct Case {
        bool start, end;
    } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "backfillStart " << c.start << ", backfillEnd " << c.end);
        Value flags = dict({{"backfillStart", c.start}, {"backfillEnd", c.end}});
        Ref<ZyGradient> linear = gradientOf(dict({{"colors", list({"red", "blue"})},
                                                  {"startPoint", dict({{"x", 0}, {"y", "25%"}})},
                                                  {"endPoint", dict({{"x", 0}, {"y", "75%"}})}}));
        // Applied after creation so that only the two flags change, while colours and points stay.
        linear->initWithProperties(flags);
        Probe l(*linear);
        EXPECT_TRUE(near(l.at(5, 10), c.start ? kRed : kNone)) << "linear, before the start";
        // Row 50 gives t = (50.5 - 25) / 50 = 0.51, so red is 124.95 and blue is 130.05, giving
        // 125 and 130.
        EXPECT_TRUE(near(l.at(5, 50), {255, 125, 0, 130})) << "linear, between";
        EXPECT_TRUE(near(l.at(5, 90), c.end ? kBlue : kNone)) << "linear, after the end";

        Ref<ZyGradient> radial = gradientOf(dict({{"type", "radial"},
                                                  {"colors", list({"red", "blue"})},
                                                  {"startPoint", dict({{"x", "50%"}, {"y", "50%"}})},
                                                  {"startRadius", 10},
                                                  {"endRadius", "30px"}}));
        radial->initWithProperties(flags);
        Probe r(*radial);
        EXPECT_TRUE(near(r.at(5, 50), c.start ? kRed : kNone)) << "radial, inside the start circle";
        // Row 70 lies hypot(0.5, 20.5) = 20.5 from the centre, so t = (20.5 - 10) / 20 = 0.525,
        // giving red 121 and blue 134. Row 90 lies 40.5 out, beyond the 30 px end circle.
        EXPECT_TRUE(near(r.at(5, 70), {255, 121, 0, 134})) << "radial, between the circles";
        EXPECT_TRUE(near(r.at(5, 90), c.end ? kBlue : kNone)) << "radial, beyond the end circle";
    }
}

TEST(GradientValues, ReportsKeepWhatWasThere) {
    // The logged-only path below depends on running on the main thread.
    ASSERT_TRUE(RunLoop::isMainThread());
    Ref<ZyGradient> gradient = gradientOf(dict({{"colors", list({"red", "blue"})}}));
    // Kept so the loop can check that each rejected list leaves the same platform gradient object
    // in place.
    RefPtr<Gradient> before = gradient->cachedGradient();
    ASSERT_TRUE(before);
    struct Refused {
        Value colors;
        const char* message;
    } refused[] = {
        {list({"red", "nosuchcolour"}), "Colors must be an array of colors or objects with a color property"},
        {list({"red", "stripped"}), "Colors must be an array of colors or objects with a color property"},
        {list({"default", "red"}), "Colors must be an array of colors or objects with a color property"},
        {list({dict({{"offset", 0.5}})}),
         "Colors must be an array of colors or objects with a color property"},
        {Value("red"), "expected: Array, was: String"},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.colors.description());
        // Off the main thread the report is raised...
        std::string raised;
        // The exception is caught inside the thread and its reason stored; join() makes the stored
        // reason visible before the check.
        std::thread([&] {
            try {
                gradient->setColors(r.colors);
            } catch (const NativeException& e) {
                raised = e.reason();
            }
        }).join();
        EXPECT_NE(raised.find(r.message), std::string::npos) << raised;
        // ... on it, only logged; either way the colours and their platform gradient stay.
        LogCapture capture;
        gradient->setColors(r.colors);
        EXPECT_TRUE(capture.contains(std::string("[ERROR] Invalid type passed to function. ") + r.message))
            << capture.text();
        // Pointer equality shows that the platform gradient was not rebuilt.
        EXPECT_EQ(gradient->cachedGradient().get(), before.get());
    }
    Probe still(*gradient);
    EXPECT_TRUE(near(still.at(5, 0), kRed));
    EXPECT_TRUE(near(still.at(5, 99), kBlue));

    LogCapture capture;
    gradient->setType(Value("conic"));
    gradient->setType(Value(1));
    // Neither an unknown name nor a non-string replaces the current type. Each failure logs its
    // own message.
    EXPECT_EQ(gradient->type(), "linear");
    EXPECT_TRUE(
        capture.contains("[ERROR] Invalid type passed to function. Must be either 'linear' or 'radial'"))
        << capture.text();
    EXPECT_TRUE(capture.contains("[ERROR] Invalid type passed to function. expected: String, was: Number"))
        << capture.text();

    // Grey colours enter the list as RGB colours with equal components.
    gradient->setColors(list({"gray", "black"}));
    // A valid list does build a new platform gradient, unlike the rejected ones above.
    RefPtr<Gradient> greys = gradient->cachedGradient();
    ASSERT_TRUE(greys && greys.get() != before.get());
    EXPECT_EQ(greys->stops().front().red, 0.5);
    EXPECT_EQ(greys->stops().front().blue, 0.5);
}

TEST(GradientValues, MadeFromDictionariesOnly) {
    // A number and a list both yield null; only dictionaries, or an existing gradient, are
    // accepted.
    EXPECT_FALSE(ZyGradient::gradientFromObject(Value(3), nullptr));
    EXPECT_FALSE(ZyGradient::gradientFromObject(list({"red"}), nullptr));
    Ref<ZyGradient> made = gradientOf(dict({{"type", "radial"}, {"backfillEnd", true}}));
    // Passing an existing gradient returns that same object rather than a copy.
    EXPECT_EQ(ZyGradient::gradientFromObject(Value(made), nullptr).get(), made.ptr());
    EXPECT_EQ(made->type(), "radial");
    EXPECT_TRUE(made->backfillEnd());
    EXPECT_FALSE(made->cachedGradient()) << "no colours, nothing to paint";
    Probe nothing(*made);
    // With no colours nothing is drawn, so the pixel must be exactly transparent, with zero
    // tolerance.
    EXPECT_TRUE(near(nothing.at(5, 50), kNone, 0));
}

TEST(GradientValues, TheLayerPaintsItsGradientInItsBounds) {
    Ref<ZyGradientLayer> layer = ZyGradientLayer::create();
    layer->setFrame(Rect(0, 0, 10, 100));
    layer->setGradient(gradientOf(dict({{"colors", list({"red", "blue"})}})));
    Ref<Canvas> canvas = Canvas::create({10, 100}).releaseNonNull();
    {
        // The painter lives in its own block, so it is gone before the canvas is read.
        Painter painter(*canvas);
        ui::LayerRenderer(painter, TimePoint{}).render(*layer);
    }
    Probe drawn = Probe::of(canvas);
    EXPECT_TRUE(near(drawn.at(5, 0), kRed));
    EXPECT_TRUE(near(drawn.at(5, 99), kBlue));
}

using GradientScriptTest = ValueScriptTest;

TEST_F(GradientScriptTest, ScriptsSetTheKindAndColours) {
    Ref<ZyGradient> gradient = gradientOf(dict({{"colors", list({"red", "blue"})}}));
    // The gradient is handed to the script as g, so script assignments act on the same object
    // checked after the run.
    QuorlBridge& bridge = boot("var g = Zy.UI.g;\n", Dictionary::create({{"g", Value(gradient)}}));
    expectOutcomes(bridge,
                   {
                       {"g.type", "linear"},
                       {"(g.type = 'RADIAL', g.type)", "radial"},
                       {"g.type = 'conic'", "threw: Invalid type passed to function. Must be either "
                                            "'linear' or 'radial'  in setType (ZyGradient.cpp:"},
                       {"g.type", "radial"},
                       {"g.colors = ['red', 'nosuchcolour']",
                        "threw: Invalid type passed to function. Colors must be an array of colors or "
                        "objects with a color property"},
                       {"(g.backfillStart = 'yes', g.backfillStart)", "true"},
                       {"g.colors = [{color: 'lime', offset: 0}, {color: '#ff0', offset: 1}]", "[object"},
                   });
    // The rejected 'conic' left the earlier 'radial' in place, and the string 'yes' was taken as
    // true.
    EXPECT_EQ(gradient->type(), "radial");
    EXPECT_TRUE(gradient->backfillStart());
    RefPtr<Gradient> made = gradient->cachedGradient();
    ASSERT_TRUE(made);
    EXPECT_EQ(made->stops().size(), 2u);
    // '#ff0' is yellow, so the last stop has full red and full green.
    EXPECT_EQ(made->stops().back().green, 1);
    EXPECT_EQ(made->stops().back().red, 1);
}

// Colours replaced on another thread while the main thread paints: every painting shows one
// whole list, never a mix or a partial one.
TEST(GradientValues, ColoursSetWhilePainting) {
    Ref<ZyGradient> gradient = gradientOf(dict({{"colors", list({"red", "blue"})}}));
    std::atomic<bool> stop{false};
    // The writer cycles through three lists, one of them invalid. Its throw off the main thread is
    // swallowed so the loop keeps going. 0 and "0%" name the same start point, and backfillEnd
    // toggles.
    std::thread writer([&] {
        const Value lists[] = {list({"lime", "yellow"}), list({"red", "nosuchcolour"}),
                               list({"red", "blue"})};
        for (int i = 0; !stop.load(); ++i) {
            try {
                gradient->setColors(lists[i % 3]);
                gradient->setStartPoint(dict({{"x", 0}, {"y", i % 2 ? 0 : "0%"}}));
                gradient->setBackfillEnd(Value(i % 2 == 0));
            } catch (const NativeException&) {
            }
        }
    });
    // Each painting must show one whole list end to end; red above lime or yellow below blue would
    // show a mix.
    for (int i = 0; i < 200; ++i) {
        Probe p(*gradient);
        Argb top = p.at(5, 0), bottom = p.at(5, 99);
        bool redBlue = near(top, kRed) && near(bottom, kBlue);
        bool limeYellow = near(top, {255, 0, 255, 0}) && near(bottom, {255, 255, 255, 0});
        EXPECT_TRUE(redBlue || limeYellow) << "painting " << i;
    }
    // Stops the writer only after all 200 paintings, then joins it before the gradient goes out of
    // scope.
    stop = true;
    writer.join();
}

} // namespace
} // namespace zy::test
