/*
 * Tests Webcolor's parsing of colour text into Color objects. It covers hexadecimal, colour names
 * and rgb()/rgba() functions, along with the shared cache that backs every lookup. Warnings are
 * counted through a log capture. Because only a first, uncached lookup warns, tests flush the
 * cache before counting. Other tests check that equal texts share one object, that parsed entries
 * are evicted oldest first past a bound while named ones stay, and that concurrent first lookups
 * still agree on one object.
 */
#include "Classes/support/Webcolor.h"

#include "platform/base/Log.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <thread>
#include <vector>

namespace zy {
namespace {

// The prefix of the warning for text that fails the hexadecimal check. It is counted rather than
// matched whole.
constexpr const char* kHexWarning = "[WARN] Hex color passed looks invalid: ";

// Expected channels, each on a 0 to 1 scale.
struct RGBA {
    double red, green, blue, alpha;
};

TEST(Webcolor, ReadsColourText) {
    struct Case {
        const char* text;
        std::optional<RGBA> expected;
        size_t warnings;
    } cases[] = {
        // hexadecimal, short and long, with and without "#"
        {"abc", RGBA{0xaa / 255.0, 0xbb / 255.0, 0xcc / 255.0, 1}, 0},
        {"#abc", RGBA{0xaa / 255.0, 0xbb / 255.0, 0xcc / 255.0, 1}, 0},
        {"#8abc", RGBA{0xaa / 255.0, 0xbb / 255.0, 0xcc / 255.0, 0x88 / 255.0}, 0},
        {"#A1B2C3", RGBA{0xa1 / 255.0, 0xb2 / 255.0, 0xc3 / 255.0, 1}, 0},
        {"#80ff0000", RGBA{1, 0, 0, 0x80 / 255.0}, 0},
        {"ff0000ff", RGBA{0, 0, 1, 1}, 0},
        // lengths hexadecimal text cannot have
        {"12345", std::nullopt, 1},
        {"#12345", std::nullopt, 1},
        {"#123456789", std::nullopt, 1},
        {"ab", std::nullopt, 1},
        // an accepted length with a character that is no digit falls through silently
        {"abg", std::nullopt, 0},
        {"default", std::nullopt, 0},
        // names, in any letter case and with blanks and tabs around
        {"red", RGBA{1, 0, 0, 1}, 0},
        {" \tRED \t", RGBA{1, 0, 0, 1}, 0},
        {"aqua", RGBA{0, 1, 1, 1}, 0},
        {"maroon", RGBA{136 / 255.0, 0, 0, 1}, 0},
        {"darkgray", RGBA{1 / 3.0, 1 / 3.0, 1 / 3.0, 1}, 0},
        {"transparent", RGBA{0, 0, 0, 0}, 0},
        {"nosuchcolour", std::nullopt, 1},
        // colour functions: the first lookup of each passes the hexadecimal check's warning
        {"rgb(255, 0, 0)", RGBA{1, 0, 0, 1}, 1},
        {"RGBA(0, 0, 255, 0.5)", RGBA{0, 0, 1, 0.5}, 1},
        {"rgba(0,0,255,0.25,9)", RGBA{0, 0, 1, 0.25}, 1},
        {"(0,0,0)", RGBA{0, 0, 0, 1}, 0},
        {"rgb(255, 0)", std::nullopt, 1},
        {"rgb(255, 0, 0", std::nullopt, 1},
        {"rgb(300, -51, x)", RGBA{300 / 255.0, -51 / 255.0, 0, 1}, 1},
        {"rgb( 12abc, 0.5e1, 1e999)", RGBA{12 / 255.0, 5 / 255.0, std::numeric_limits<double>::infinity(), 1},
         1},
    };
    for (const Case& c : cases) {
        // Flushing before each case makes every lookup a first one, so its warnings can be
        // counted.
        Webcolor::flushCache();
        LogCapture capture;
        RefPtr<Color> color = Webcolor::webColorNamed(Value(c.text));
        EXPECT_EQ(capture.count(kHexWarning), c.warnings) << c.text;
        if (!c.expected) {
            EXPECT_FALSE(color) << c.text;
            continue;
        }
        ASSERT_TRUE(color) << c.text;
        EXPECT_DOUBLE_EQ(color->red(), c.expected->red) << c.text;
        EXPECT_DOUBLE_EQ(color->green(), c.expected->green) << c.text;
        EXPECT_DOUBLE_EQ(color->blue(), c.expected->blue) << c.text;
        EXPECT_DOUBLE_EQ(color->alpha(), c.expected->alpha) << c.text;
    }
}

TEST(Webcolor, OnlyTextIsColourText) {
    EXPECT_FALSE(Webcolor::webColorNamed(Value(5)));
    EXPECT_FALSE(Webcolor::webColorNamed(Value::null()));
    EXPECT_FALSE(Webcolor::webColorNamed(Value()));
}

TEST(Webcolor, SharesObjectsThroughTheCache) {
    Webcolor::flushCache();
    // These texts are expected to return the shared Color objects themselves, not equal copies.
    EXPECT_EQ(Webcolor::webColorNamed(Value("transparent")).get(), Color::clearColor().ptr());
    EXPECT_EQ(Webcolor::webColorNamed(Value("#FFF")).get(), Color::whiteColor().ptr());
    EXPECT_EQ(Webcolor::webColorNamed(Value("ff000000")).get(), Color::blackColor().ptr());
    EXPECT_TRUE(Webcolor::webColorNamed(Value("stripped"))->isPattern());

    size_t named = Webcolor::cachedColorCount();
    RefPtr<Color> upper = Webcolor::webColorNamed(Value("#FF0000"));
    RefPtr<Color> lower = Webcolor::webColorNamed(Value("ff0000"));
    EXPECT_EQ(upper.get(), lower.get());
    // Hexadecimal text in either letter case lands in one cache entry, so the count grows by one.
    EXPECT_EQ(Webcolor::cachedColorCount(), named + 1);

    // A colour function warns on its first lookup only; later ones come from the cache.
    LogCapture capture;
    RefPtr<Color> first = Webcolor::webColorNamed(Value("rgb(1, 2, 3)"));
    RefPtr<Color> again = Webcolor::webColorNamed(Value("rgb(1, 2, 3)"));
    EXPECT_EQ(first.get(), again.get());
    EXPECT_EQ(capture.count(kHexWarning), 1u);

    Webcolor::flushCache();
    EXPECT_EQ(Webcolor::cachedColorCount(), 0u);
    RefPtr<Color> red = Webcolor::webColorNamed(Value("red"));
    ASSERT_TRUE(red);
    // After a flush, names are parsed again and still give the right colour.
    EXPECT_TRUE(red->isEqual(*Color::create(1, 0, 0)));
}

TEST(Webcolor, CacheIsBounded) {
    Webcolor::flushCache();
    LogCapture quiet;
    // The comma operator looks up "red" first and then takes the count, so the named entries are
    // already included.
    size_t named = (Webcolor::webColorNamed(Value("red")), Webcolor::cachedColorCount());
    RefPtr<Color> oldest = Webcolor::webColorNamed(Value("rgb(0, 0, 0)"));
    std::vector<RefPtr<Color>> kept;
    // Together with "rgb(0, 0, 0)" this parses the bound plus 40 texts. The count stays at the
    // bound above the named entries, so 40 were evicted, starting with the oldest.
    for (size_t i = 1; i < Webcolor::kMaxParsedColors + 40; ++i)
        kept.push_back(Webcolor::webColorNamed(Value("rgb(" + std::to_string(i) + ", 0, 0)")));
    EXPECT_EQ(Webcolor::cachedColorCount(), named + Webcolor::kMaxParsedColors);

    // The oldest parsed colour went first; the newest and the named ones stay.
    EXPECT_NE(Webcolor::webColorNamed(Value("rgb(0, 0, 0)")).get(), oldest.get());
    EXPECT_EQ(Webcolor::webColorNamed(
                  Value(std::string("rgb(") + std::to_string(Webcolor::kMaxParsedColors + 39) + ", 0, 0)"))
                  .get(),
              kept.back().get());
    EXPECT_EQ(Webcolor::webColorNamed(Value("transparent")).get(), Color::clearColor().ptr());
    // Flushed so that later tests do not start with a full cache.
    Webcolor::flushCache();
}

TEST(Webcolor, ThreadsLookingUpTheSameTextShareOneColour) {
    Webcolor::flushCache();
    LogCapture quiet;
    constexpr int kThreads = 4, kTexts = 64;
    auto text = [](int n) { return Value("rgba(" + std::to_string(n) + ", 1, 2, 0.5)"); };
    // Each thread writes only its own row, so the threads never write to the same element.
    std::vector<std::vector<RefPtr<Color>>> seen(kThreads, std::vector<RefPtr<Color>>(kTexts));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &seen, &text] {
            // Each thread starts at its own place, so first lookups of a text collide.
            for (int i = 0; i < kTexts; ++i) {
                // With 64 texts and 4 threads, the threads start at texts 0, 16, 32 and 48 and
                // wrap around.
                int n = (i + t * kTexts / kThreads) % kTexts;
                seen[t][n] = Webcolor::webColorNamed(text(n));
            }
            // One thread also builds the checkmark colour while the others are still looking up
            // texts.
            if (t == 0) Webcolor::checkmarkColor();
        });
    }
    for (std::thread& th : threads)
        th.join();
    for (int n = 0; n < kTexts; ++n) {
        RefPtr<Color> cached = Webcolor::webColorNamed(text(n));
        for (int t = 0; t < kThreads; ++t)
            EXPECT_EQ(seen[t][n].get(), cached.get()) << "thread " << t << ", text " << n;
    }
    Webcolor::flushCache();
}

TEST(Webcolor, CheckmarkAndDarkness) {
    Ref<Color> checkmark = Webcolor::checkmarkColor();
    EXPECT_DOUBLE_EQ(checkmark->red(), 55 / 255.0);
    EXPECT_DOUBLE_EQ(checkmark->green(), 79 / 255.0);
    EXPECT_DOUBLE_EQ(checkmark->blue(), 130 / 255.0);
    // A second call gives the same object.
    EXPECT_EQ(Webcolor::checkmarkColor().ptr(), checkmark.ptr());

    EXPECT_TRUE(Webcolor::isDarkColor(*Color::blackColor()));
    EXPECT_FALSE(Webcolor::isDarkColor(*Color::whiteColor()));
    // brightness (299 × 128) / 1000 = 38.3 and (587 × 213) / 1000 = 125.03
    EXPECT_TRUE(Webcolor::isDarkColor(*Color::fromRGBA8(128, 0, 0)));
    EXPECT_FALSE(Webcolor::isDarkColor(*Color::fromRGBA8(0, 213, 0)));
}

} // namespace
} // namespace zy
