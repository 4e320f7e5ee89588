/*
 * Tests that a stylesheet property list is loaded and merged into one dictionary per lookup. Class
 * entries are applied in the order asked, each class's plain values before its density values, and
 * the id's plain and density values come last. Each test writes a dictionary to a temporary file
 * through the fixture and reads it back with createFromFile. Entries that are not dictionaries are
 * expected to be dropped with a warning. A missing or unreadable file is expected to give an empty
 * stylesheet.
 */
#include "Classes/support/ZyStylesheet.h"
#include "platform/base/Log.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/PropertyList.h"

#include "TempBundle.h"
#include "ValueBuilders.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace zy {
namespace {

using test::dict;

namespace fs = std::filesystem;

class Stylesheets : public testing::Test {
protected:
    // Each test gets its own temporary folder, so the file name can stay fixed without tests
    // seeing each other's files.
    void SetUp() override {
        m_dir = m_temp.path();
        m_file = m_dir / "stylesheet.plist";
    }

    Ref<ZyStylesheet> load(const Value& root) {
        // The write is checked so that a failed write is reported here, not later as an odd merge
        // result.
        EXPECT_TRUE(writePropertyList(m_file.string(), root));
        return ZyStylesheet::createFromFile(m_file);
    }

    // Classes "big" and "red" and the id "title" under the script "app"; "big" and "title"
    // also have values for the high density.
    Value sample() {
        return dict({
            {"classes",
             dict({{"app",
                    dict({
                        {"big", dict({{"font", Value(20)}, {"color", Value("black")}, {"left", Value(1)}})},
                        {"red", dict({{"color", Value("red")}, {"top", Value(2)}})},
                    })}})},
            {"classes_density",
             dict({{"app",
                    dict({{"high", dict({{"big", dict({{"font", Value(40)}, {"top", Value(9)}})}})}})}})},
            {"ids",
             dict({{"app", dict({{"title", dict({{"color", Value("blue")}, {"width", Value(100)}})}})}})},
            {"ids_density",
             dict({{"app", dict({{"high", dict({{"title", dict({{"width", Value(200)}})}})}})}})},
        });
    }

    test::TempFolder m_temp{"zyrax-style"};
    fs::path m_dir;
    fs::path m_file;
};

// Worked example for the third case: big's plain values give font 20, color black and left 1.
// Big's high values then set font 40 and top 9. Red then sets color red and top 2, so top 9 is
// overwritten and the result is font 40, color red, left 1, top 2.
TEST_F(Stylesheets, MergeClassesInOrderThenTheIdEachDensityAfterItsPlainValues) {
    Ref<ZyStylesheet> styles = load(sample());
    struct Case {
        const char* name;
        Value id;
        const char* density;
        const char* basename;
        std::vector<std::string> classes;
        Value expected;
    } cases[] = {
        {"later class wins",
         Value(),
         "medium",
         "app",
         {"big", "red"},
         dict({{"font", Value(20)}, {"color", Value("red")}, {"left", Value(1)}, {"top", Value(2)}})},
        {"order reversed",
         Value(),
         "medium",
         "app",
         {"red", "big"},
         dict({{"color", Value("black")}, {"top", Value(2)}, {"font", Value(20)}, {"left", Value(1)}})},
        {"density over plain class, then the next class",
         Value(),
         "high",
         "app",
         {"big", "red"},
         dict({{"font", Value(40)}, {"color", Value("red")}, {"left", Value(1)}, {"top", Value(2)}})},
        {"id over every class",
         Value("title"),
         "medium",
         "app",
         {"big", "red"},
         dict({{"font", Value(20)},
               {"color", Value("blue")},
               {"left", Value(1)},
               {"top", Value(2)},
               {"width", Value(100)}})},
        {"id for the density last",
         Value("title"),
         "high",
         "app",
         {"red"},
         dict({{"color", Value("blue")}, {"top", Value(2)}, {"width", Value(200)}})},
        {"unknown class and id", Value("nothing"), "high", "app", {"nothing"}, dict({})},
        {"id that is not text", Value(5), "medium", "app", {}, dict({})},
        {"script the stylesheet does not mention", Value("title"), "high", "other", {"big"}, dict({})},
    };
    // Each case starts from the same loaded stylesheet, so a lookup must not change what later
    // lookups return. The last two lines below check this directly.
    for (const Case& c : cases) {
        Ref<Dictionary> merged = styles->stylesheet(c.id, c.density, c.basename, c.classes);
        EXPECT_TRUE(Value(merged).equals(c.expected)) << c.name << ": " << merged->description();
    }
    // A new dictionary each time: changing one leaves the stylesheet as it was.
    styles->stylesheet(Value(), "medium", "app", {"big"})->set("font", Value(99));
    EXPECT_EQ(styles->stylesheet(Value(), "medium", "app", {"big"})->get("font").toInt(), 20);
}

// Density lookups are expected to fall back to the plain classes: "big" is found under "high"
// through its plain entry. An id name such as "title" never counts as a class.
TEST_F(Stylesheets, KnowsWhichClassesItHas) {
    Ref<ZyStylesheet> styles = load(sample());
    struct Case {
        const char* basename;
        const char* density;
        const char* className;
        bool expected;
    } cases[] = {
        {"app", "medium", "big", true},    {"app", "medium", "red", true},    {"app", "high", "big", true},
        {"app", "medium", "title", false}, {"other", "medium", "big", false}, {"app", "low", "green", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(styles->hasClass(c.basename, c.density, c.className), c.expected)
            << c.basename << " " << c.density << " " << c.className;
    }
    // A class only the density has.
    Ref<ZyStylesheet> densityOnly =
        load(dict({{"classes_density", dict({{"app", dict({{"high", dict({{"hd", dict({})}})}})}})}}));
    EXPECT_TRUE(densityOnly->hasClass("app", "high", "hd"));
    EXPECT_FALSE(densityOnly->hasClass("app", "medium", "hd"));
}

// Four entries are malformed: classes.app.bad, classes.other, the whole ids value and
// ids_density.app.high. Only three of the warnings are checked by text. The count of four covers
// classes.other as well.
TEST_F(Stylesheets, EntriesOfTheWrongKindAreSkippedWithAWarning) {
    LogCapture capture;
    Ref<ZyStylesheet> styles = load(dict({
        {"classes",
         dict({{"app", dict({{"big", dict({{"font", Value(20)}})}, {"bad", Value("not a dictionary")}})},
               {"other", Value(3)}})},
        {"ids", Value(Array::create({Value("x")}))},
        {"ids_density", dict({{"app", dict({{"high", Value(true)}})}})},
    }));
    EXPECT_EQ(capture.count("[WARN] stylesheet entry "), 4u) << capture.text();
    EXPECT_TRUE(capture.contains("[WARN] stylesheet entry classes.app.bad is not a dictionary; skipped"));
    EXPECT_TRUE(capture.contains("[WARN] stylesheet entry ids is not a dictionary; skipped"));
    EXPECT_TRUE(
        capture.contains("[WARN] stylesheet entry ids_density.app.high is not a dictionary; skipped"));
    EXPECT_TRUE(styles->hasClass("app", "medium", "big"));
    EXPECT_FALSE(styles->hasClass("app", "medium", "bad"));
    // The id "x" comes from an ids value that was dropped, and "bad" was skipped, so only big's
    // font survives the merge.
    EXPECT_TRUE(Value(styles->stylesheet(Value("x"), "high", "app", {"bad", "big"}))
                    .equals(dict({{"font", Value(20)}})));
}

// Three inputs are tried: no file at all, bytes that are not a property list, and a property list
// whose root is an array rather than a dictionary.
TEST_F(Stylesheets, AMissingOrUnreadableFileGivesAnEmptyStylesheet) {
    {
        LogCapture capture;
        Ref<ZyStylesheet> styles = ZyStylesheet::createFromFile(m_file);
        // A missing file is expected to log the debug line alone, with no warning after it.
        EXPECT_EQ(capture.lines(),
                  std::vector<std::string>{"[DEBUG] reading stylesheet from: " + m_file.string()});
        EXPECT_TRUE(styles->classesDict().empty() && styles->idsDict().empty());
    }
    for (std::string_view bytes : {std::string_view("not a property list"),
                                   std::string_view("<?xml version=\"1.0\"?><plist><array/></plist>")}) {
        std::ofstream(m_file, std::ios::binary) << bytes;
        LogCapture capture;
        Ref<ZyStylesheet> styles = ZyStylesheet::createFromFile(m_file);
        // An unreadable file logs one line more than a missing one: the debug line plus one
        // further line.
        EXPECT_EQ(capture.lines().size(), 2u) << capture.text();
        EXPECT_TRUE(styles->stylesheet(Value("title"), "high", "app", {"big"})->empty());
    }
}

TEST_F(Stylesheets, TheApplicationsStylesheetIsReadFromTheBundle) {
    load(sample());
    fs::path saved = Bundle::main().resourcePath();
    Bundle::main().setResourcePath(m_dir);
    LogCapture capture;
    Ref<ZyStylesheet> styles = ZyStylesheet::create();
    // The resource path is restored right after create, before any expectation runs, so later
    // tests use the bundle's real path.
    Bundle::main().setResourcePath(saved);
    EXPECT_TRUE(capture.contains("[DEBUG] reading stylesheet from: " + m_file.string()));
    EXPECT_TRUE(styles->hasClass("app", "medium", "big"));
}

} // namespace
} // namespace zy
