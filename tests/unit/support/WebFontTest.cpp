/*
 * Tests that WebFont turns a script dictionary into family, size, weight and style, and that it
 * resolves those into a Font from a catalogue. Most tests use a small fixed catalogue, so face
 * lookups are predictable. The last test uses the installed fonts through fontconfig. Reading a
 * font's size or face can change the WebFont's own state. For example, size() fixes an unset size
 * at 14, and font() can replace the family with the face it found. The tests therefore check state
 * both before and after these calls.
 */
#include "Classes/support/WebFont.h"

#include "ValueBuilders.h"
#include "platform/render/FontCatalogue.h"

#include <gtest/gtest.h>

#include <memory>

namespace zy {
namespace {

using test::dict;

// Three families are given. Georgia has all four faces. Helvetica has only oblique slanted faces.
// Sys Sans has no plain italic face. The last three arguments name faces the catalogue uses when
// no family is set.
std::shared_ptr<FixedFontCatalogue> smallCatalogue() {
    auto face = [](const char* name, const char* family, bool bold, bool italic) {
        // The last field of each face depends only on whether it is bold.
        return FontFace{name, {family}, bold, italic, bold ? 200 : 80};
    };
    return std::make_shared<FixedFontCatalogue>(
        std::vector<FontFace>{
            face("Georgia", "Georgia", false, false),
            face("Georgia-Bold", "Georgia", true, false),
            face("Georgia-BoldItalic", "Georgia", true, true),
            face("Georgia-Italic", "Georgia", false, true),
            face("Helvetica", "Helvetica", false, false),
            face("Helvetica-Bold", "Helvetica", true, false),
            face("Helvetica-BoldOblique", "Helvetica", true, true),
            face("Helvetica-Oblique", "Helvetica", false, true),
            face("SysSans", "Sys Sans", false, false),
            face("SysSans-Bold", "Sys Sans", true, false),
            face("SysSans-BoldItalic", "Sys Sans", true, true),
        },
        "SysSans", "SysSans-Bold", "SysSans");
}

// The six values a test can observe on a WebFont, gathered so each case compares them field by
// field.
struct Fields {
    std::optional<std::string> family;
    float size;
    bool bold, normalWeight, italic, normalStyle;
};

Fields fieldsOf(WebFont& f) {
    // Braced initialisation runs left to right, so family() is read before size(), which can fix
    // an unset size at 14.
    return {f.family(), f.size(), f.isBoldWeight(), f.isNormalWeight(), f.isItalicStyle(), f.isNormalStyle()};
}

// The parent has all four attributes set, so an inherited value shows up as Georgia, 18, bold or
// italic. A default value shows up as no family, 14 and neither flag.
TEST(WebFont, UpdatesFromAScriptDictionary) {
    Ref<WebFont> parent = WebFont::create();
    parent->setFamily("Georgia");
    parent->setSize(18);
    parent->setIsBoldWeight(true);
    parent->setIsItalicStyle(true);

    struct Case {
        const char* name;
        Value dictionary;
        bool inherit;
        // The result of updateWithDict. For example, size 14 matches the default 14, so it counts
        // as no change. Size 2 counts as a change even though it also reads back as 14.
        bool changed;
        Fields expected;
    } cases[] = {
        {"px size",
         dict({{"fontSize", "12px"}}),
         false,
         true,
         {std::nullopt, 12, false, false, false, false}},
        {"capital PX",
         dict({{"fontSize", "12PX"}}),
         false,
         true,
         {std::nullopt, 12, false, false, false, false}},
        {"number size",
         dict({{"fontSize", 16}}),
         false,
         true,
         {std::nullopt, 16, false, false, false, false}},
        {"size 14 is no change",
         dict({{"fontSize", 14}}),
         false,
         false,
         {std::nullopt, 14, false, false, false, false}},
        {"tiny size reads as 14",
         dict({{"fontSize", 2}}),
         false,
         true,
         {std::nullopt, 14, false, false, false, false}},
        {"null size",
         dict({{"fontSize", Value::null()}}),
         true,
         true,
         {"Georgia", 14, true, false, true, false}},
        {"bold in capitals",
         dict({{"fontWeight", "BOLD"}}),
         false,
         true,
         {std::nullopt, 14, true, false, false, false}},
        {"normal weight",
         dict({{"fontWeight", "normal"}}),
         false,
         true,
         {std::nullopt, 14, false, true, false, false}},
        {"unknown weight",
         dict({{"fontWeight", "heavy"}}),
         false,
         false,
         {std::nullopt, 14, false, false, false, false}},
        {"italic",
         dict({{"fontStyle", "Italic"}}),
         false,
         true,
         {std::nullopt, 14, false, false, true, false}},
        {"family",
         dict({{"fontFamily", "Helvetica"}}),
         false,
         true,
         {"Helvetica", 14, false, false, false, false}},
        {"all inherited", dict({}), true, true, {"Georgia", 18, true, false, true, false}},
        {"not a dictionary", Value(5), true, true, {"Georgia", 18, true, false, true, false}},
        {"own values win",
         dict({{"fontSize", 9}, {"fontFamily", "Helvetica"}, {"fontWeight", "normal"}}),
         true,
         true,
         {"Helvetica", 9, false, true, true, false}},
        {"family not text",
         dict({{"fontFamily", 5}, {"fontWeight", 700}}),
         true,
         true,
         {"Georgia", 18, false, false, true, false}},
    };
    // A fresh WebFont per case keeps one case's values from leaking into the next. The parent is
    // passed only when the case asks for inheritance.
    for (const Case& c : cases) {
        Ref<WebFont> f = WebFont::create();
        EXPECT_EQ(f->updateWithDict(c.dictionary, c.inherit ? parent.ptr() : nullptr), c.changed) << c.name;
        Fields got = fieldsOf(*f);
        EXPECT_EQ(got.family, c.expected.family) << c.name;
        EXPECT_EQ(got.size, c.expected.size) << c.name;
        EXPECT_EQ(got.bold, c.expected.bold) << c.name;
        EXPECT_EQ(got.normalWeight, c.expected.normalWeight) << c.name;
        EXPECT_EQ(got.italic, c.expected.italic) << c.name;
        EXPECT_EQ(got.normalStyle, c.expected.normalStyle) << c.name;
    }
}

// The first update changes weight and size. The second, with the same values, changes neither.
TEST(WebFont, SameUpdateTwiceChangesNothingTheSecondTime) {
    Ref<WebFont> f = WebFont::create();
    Value bold = dict({{"fontWeight", "bold"}, {"fontSize", "20px"}});
    EXPECT_TRUE(f->updateWithDict(bold, nullptr));
    EXPECT_FALSE(f->updateWithDict(bold, nullptr));
    // A family given as text always counts as a change.
    Value family = dict({{"fontFamily", "Georgia"}});
    EXPECT_TRUE(f->updateWithDict(family, nullptr));
    EXPECT_TRUE(f->updateWithDict(family, nullptr));
}

TEST(WebFont, SizeBelowFourIsNotSet) {
    Ref<WebFont> f = WebFont::create();
    // Reading size() on an unset font gives 14 and marks the size as set. Setting 3.5 below the
    // limit of 4 makes it unset again.
    EXPECT_TRUE(f->isSizeNotSet());
    EXPECT_EQ(f->size(), 14);
    EXPECT_FALSE(f->isSizeNotSet());
    f->setSize(3.5f);
    EXPECT_TRUE(f->isSizeNotSet());

    // The shared fonts are checked for the size and flags that the other tests rely on.
    EXPECT_EQ(WebFont::defaultFont()->size(), 15);
    EXPECT_TRUE(WebFont::defaultBoldFont()->isBoldWeight());
    EXPECT_TRUE(WebFont::defaultItalicFont()->isItalicStyle());
    EXPECT_EQ(WebFont::tableRowFont()->size(), 20);
    EXPECT_TRUE(WebFont::tableRowFont()->isBoldWeight());
    EXPECT_EQ(WebFont::fontWithName("Georgia")->family(), "Georgia");
}

// A found face replaces the family with the face's name, as in Georgia bold becoming
// "Georgia-Bold". A missing family is left as given. An unset family stays unset while a system
// face is used.
TEST(WebFont, FindsFacesInTheCatalogue) {
    auto catalogue = smallCatalogue();
    struct Case {
        std::optional<std::string> family;
        bool bold, italic;
        std::optional<std::string> face;        // the first call's face
        std::optional<std::string> familyAfter; // the family after the first call
    } cases[] = {
        {"Georgia", false, false, "Georgia", "Georgia"},
        {"Georgia", true, false, "Georgia-Bold", "Georgia-Bold"},
        {"Georgia", false, true, "Georgia-Italic", "Georgia-Italic"},
        {"Georgia", true, true, "Georgia-BoldItalic", "Georgia-BoldItalic"},
        {"Georgia-Bold", true, false, "Georgia-Bold", "Georgia-Bold"},
        // Oblique faces do not count: the family's own face is taken.
        {"Helvetica", false, true, "Helvetica", "Helvetica"},
        {"Helvetica", true, true, "Helvetica", "Helvetica"},
        {"Helvetica", true, false, "Helvetica-Bold", "Helvetica-Bold"},
        {"Nowhere", true, false, std::nullopt, "Nowhere"},
        {"Nowhere", false, false, std::nullopt, "Nowhere"},
        {std::nullopt, false, false, "SysSans", std::nullopt},
        {std::nullopt, true, false, "SysSans-Bold", std::nullopt},
        {std::nullopt, true, true, "SysSans-BoldItalic", std::nullopt},
        {std::nullopt, false, true, "SysSans", std::nullopt},
    };
    for (const Case& c : cases) {
        std::string name =
            c.family.value_or("(system)") + (c.bold ? " bold" : "") + (c.italic ? " italic" : "");
        Ref<WebFont> f = WebFont::create();
        f->setFamily(c.family);
        f->setSize(17);
        f->setIsBoldWeight(c.bold);
        f->setIsItalicStyle(c.italic);
        RefPtr<Font> first = f->font(*catalogue);
        EXPECT_EQ(f->family(), c.familyAfter) << name;
        // When no face exists, a repeated call must also give nothing rather than a cached font.
        if (!c.face) {
            EXPECT_FALSE(first) << name;
            EXPECT_FALSE(f->font(*catalogue)) << name;
            continue;
        }
        ASSERT_TRUE(first) << name;
        EXPECT_EQ(first->postScriptName(), *c.face) << name;
        EXPECT_EQ(first->size(), 17) << name;
        // The second call keeps the font for good; the third gives that same object.
        RefPtr<Font> second = f->font(*catalogue);
        ASSERT_TRUE(second) << name;
        EXPECT_EQ(second->postScriptName(), *c.face) << name;
        EXPECT_EQ(f->font(*catalogue).get(), second.get()) << name;
    }
}

// The catalogue has no plain italic system face, yet the font from the default italic WebFont
// reports italic, not bold, at the default size of 15.
TEST(WebFont, SystemFacesCarryTheirWeightAndSlant) {
    auto catalogue = smallCatalogue();
    Ref<WebFont> italic = WebFont::defaultItalicFont();
    RefPtr<Font> font = italic->font(*catalogue);
    ASSERT_TRUE(font);
    EXPECT_TRUE(font->isItalic());
    EXPECT_FALSE(font->isBold());
    EXPECT_EQ(font->size(), 15);
}

// Three WebFonts share family and size and differ only in weight and style, so a face found for
// one must not be handed to another.
TEST(WebFont, BoldSearchDoesNotAnswerALaterItalicOne) {
    auto catalogue = smallCatalogue();
    Ref<WebFont> bold = WebFont::create();
    bold->updateWithDict(dict({{"fontFamily", "Georgia"}, {"fontSize", 21}, {"fontWeight", "bold"}}),
                         nullptr);
    Ref<WebFont> italic = WebFont::create();
    italic->updateWithDict(dict({{"fontFamily", "Georgia"}, {"fontSize", 21}, {"fontStyle", "italic"}}),
                           nullptr);
    Ref<WebFont> both = WebFont::create();
    both->updateWithDict(
        dict({{"fontFamily", "Georgia"}, {"fontSize", 21}, {"fontWeight", "bold"}, {"fontStyle", "italic"}}),
        nullptr);

    // Calling font() twice on the bold WebFont makes it keep its font, so the later lookups run
    // while that result is held.
    ASSERT_TRUE(bold->font(*catalogue));
    EXPECT_EQ(bold->font(*catalogue)->postScriptName(), "Georgia-Bold");
    RefPtr<Font> italicFont = italic->font(*catalogue);
    ASSERT_TRUE(italicFont);
    EXPECT_EQ(italicFont->postScriptName(), "Georgia-Italic");
    RefPtr<Font> bothFont = both->font(*catalogue);
    ASSERT_TRUE(bothFont);
    EXPECT_EQ(bothFont->postScriptName(), "Georgia-BoldItalic");

    // A second description of the same family, size and weight is answered from the cache
    // without its family being replaced.
    Ref<WebFont> boldAgain = WebFont::create();
    boldAgain->updateWithDict(dict({{"fontFamily", "Georgia"}, {"fontSize", 21}, {"fontWeight", "bold"}}),
                              nullptr);
    RefPtr<Font> cached = boldAgain->font(*catalogue);
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->postScriptName(), "Georgia-Bold");
    EXPECT_EQ(boldAgain->family(), "Georgia");
}

// Runs against the fonts installed on the machine through fontconfig, so the expected names are
// those of the real DejaVu faces.
TEST(WebFont, FaceSearchOnTheInstalledDejaVuFonts) {
    FontconfigCatalogue catalogue;
    std::vector<std::string> names = catalogue.fontNamesForFamily("DejaVu Sans");
    ASSERT_FALSE(names.empty()) << "fonts-dejavu-core is not installed";

    Ref<WebFont> bold = WebFont::create();
    bold->updateWithDict(dict({{"fontFamily", "DejaVu Sans"}, {"fontSize", 13}, {"fontWeight", "bold"}}),
                         nullptr);
    RefPtr<Font> font = bold->font(catalogue);
    ASSERT_TRUE(font);
    EXPECT_EQ(font->postScriptName(), "DejaVuSans-Bold");
    EXPECT_TRUE(font->isBold());
    EXPECT_EQ(font->family(), "DejaVu Sans");
    // As with the fixed catalogue, a found face replaces the family with its PostScript name.
    EXPECT_EQ(bold->family(), "DejaVuSans-Bold");

    Ref<WebFont> plain = WebFont::create();
    plain->updateWithDict(dict({{"fontFamily", "DejaVu Sans"}}), nullptr);
    RefPtr<Font> regular = plain->font(catalogue);
    ASSERT_TRUE(regular);
    EXPECT_EQ(regular->postScriptName(), "DejaVuSans");
    // No size was given, so the font takes the default 14.
    EXPECT_EQ(regular->size(), 14);

    Ref<WebFont> missing = WebFont::fontWithName("No Such Family 1f3a");
    EXPECT_FALSE(missing->font(catalogue));
    EXPECT_FALSE(missing->font(catalogue));
}

} // namespace
} // namespace zy
