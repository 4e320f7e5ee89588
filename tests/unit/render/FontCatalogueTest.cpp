/*
 * Checks font lookup in two catalogues: FixedFontCatalogue, built from face records plus three
 * face names for the system fonts, and FontconfigCatalogue, read from the fonts installed on the
 * machine. Both answer family listings, lookups by face or family name, and plain, bold and italic
 * system fonts.
 */
#include "platform/render/FontCatalogue.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace zy {
namespace {

TEST(FontCatalogue, FixedCatalogueLooksUpByExactName) {
    FixedFontCatalogue catalogue(
        {
            {"Serifa-Bold", {"Serifa"}, true, false, 200},
            {"Serifa-Light", {"Serifa"}, false, false, 50},
            {"Serifa-Italic", {"Serifa"}, false, true, 80},
            {"Serifa-Roman", {"Serifa"}, false, false, 80},
            {"Serifa-Bold", {"Serifa"}, true, false, 200},
            {"Mono", {"Mono", "Mono Alias"}, false, false, 80},
        },
        "Serifa-Roman", "Serifa-Bold", "Serifa-Roman");

    // The duplicated Serifa-Bold record is listed once, and names come back sorted, not in record
    // order.
    EXPECT_EQ(catalogue.fontNamesForFamily("Serifa"),
              (std::vector<std::string>{"Serifa-Bold", "Serifa-Italic", "Serifa-Light", "Serifa-Roman"}));
    // Family lookup ignores case but not length: Serif is no prefix match.
    EXPECT_EQ(catalogue.fontNamesForFamily("serifa"), catalogue.fontNamesForFamily("Serifa"));
    EXPECT_TRUE(catalogue.fontNamesForFamily("Serif").empty());
    // Aliases count as families of their own, each named once.
    EXPECT_EQ(catalogue.familyNames(), (std::vector<std::string>{"Mono", "Mono Alias", "Serifa"}));

    struct Case {
        const char* name;
        const char* face; // nullptr: nothing
        const char* family;
    } cases[] = {
        {"Serifa-Italic", "Serifa-Italic", "Serifa"}, {"Serifa", "Serifa-Roman", "Serifa"},
        {"Mono Alias", "Mono", "Mono Alias"},         {"Serif", nullptr, nullptr},
        {"Serifa-Black", nullptr, nullptr},           {"", nullptr, nullptr},
    };
    // A family name picks Serifa-Roman, not Serifa-Light, and an alias keeps the alias as the
    // font's family.
    for (const Case& c : cases) {
        RefPtr<Font> font = catalogue.fontNamed(c.name, 11);
        if (!c.face) {
            EXPECT_FALSE(font) << c.name;
            continue;
        }
        ASSERT_TRUE(font) << c.name;
        EXPECT_EQ(font->postScriptName(), c.face) << c.name;
        EXPECT_EQ(font->family(), c.family) << c.name;
        EXPECT_EQ(font->size(), 11) << c.name;
    }

    // Serifa-Roman is recorded as not italic, yet the italic system font built from it reports
    // itself italic.
    Ref<Font> italic = catalogue.italicSystemFont(9);
    EXPECT_EQ(italic->postScriptName(), "Serifa-Roman");
    EXPECT_TRUE(italic->isItalic());
    EXPECT_TRUE(catalogue.boldSystemFont(9)->isBold());
}

// Needs the DejaVu fonts installed; a second catalogue must list the same names, so the order is
// stable from one instance to the next.
TEST(FontCatalogue, FontconfigListsTheInstalledDejaVuFaces) {
    FontconfigCatalogue catalogue;
    std::vector<std::string> names = catalogue.fontNamesForFamily("DejaVu Sans");
    ASSERT_NE(std::find(names.begin(), names.end(), "DejaVuSans"), names.end());
    ASSERT_NE(std::find(names.begin(), names.end(), "DejaVuSans-Bold"), names.end());
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_EQ(FontconfigCatalogue().fontNamesForFamily("DejaVu Sans"), names);

    RefPtr<Font> bold = catalogue.fontNamed("DejaVuSans-Bold", 12);
    ASSERT_TRUE(bold);
    EXPECT_TRUE(bold->isBold());
    EXPECT_FALSE(bold->isItalic());
    EXPECT_EQ(bold->family(), "DejaVu Sans");

    // A family name in lower case resolves to the regular face.
    RefPtr<Font> regular = catalogue.fontNamed("dejavu sans", 12);
    ASSERT_TRUE(regular);
    EXPECT_EQ(regular->postScriptName(), "DejaVuSans");
    EXPECT_FALSE(catalogue.fontNamed("Helvetica Neue Imaginary", 12));

    EXPECT_FALSE(catalogue.systemFont(12)->postScriptName().empty());
    EXPECT_TRUE(catalogue.boldSystemFont(12)->isBold());
    EXPECT_TRUE(catalogue.italicSystemFont(12)->isItalic());
}

} // namespace
} // namespace zy
