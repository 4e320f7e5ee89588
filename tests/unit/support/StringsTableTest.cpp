/*
 * Tests StringsTable, which turns the bytes of a .strings file into key-to-text Entries and logs a
 * warning for anything it skips or cannot parse. parse takes the bytes and a name used in
 * warnings; read loads a file, which may also be a property list written by writePropertyList. The
 * tests show the accepted syntax and encodings. Values that are not text are skipped while later
 * entries are still read, a syntax error stops parsing but keeps the earlier entries, and a
 * missing file gives an empty table.
 */
#include "Classes/support/StringsTable.h"
#include "platform/base/Log.h"
#include "platform/foundation/PropertyList.h"

#include "TempBundle.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace zy {
namespace {

using Entries = StringsTable::Entries;

// Writes each UTF-16 code unit in the chosen byte order, optionally behind the matching byte order
// mark, so tests can build tables with and without one.
std::string utf16(std::u16string_view text, bool bigEndian, bool bom) {
    std::string out;
    if (bom) out += bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t u : text) {
        char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    }
    return out;
}

// Every case must parse without a single log line. The escapes cover \U with four hex digits, a
// surrogate pair joined into one character and an octal escape; a lone surrogate and invalid UTF-8
// bytes each become U+FFFD. A key with no value maps to itself, and a repeated key keeps its last
// value.
TEST(StringsTable, ReadsTheTextFormInItsEncodings) {
    struct Case {
        const char* name;
        std::string bytes;
        Entries expected;
    } cases[] = {
        {"plain", "\"hello\" = \"Hello\";\n\"bye\" = \"Bye\";", {{"hello", "Hello"}, {"bye", "Bye"}}},
        {"comments and spacing",
         "/* greeting\n   shown at start */\n\"hello\"=\"Hi\" ; // trailing\n\n  \"a\"\t=\t\"b\";",
         {{"hello", "Hi"}, {"a", "b"}}},
        {"escapes",
         R"("k" = "line\nnext \"q\" \\ tab\t \U3042\u00e9 \UD83D\UDE00 \101";)",
         {{"k", "line\nnext \"q\" \\ tab\t あé 😀 A"}}},
        {"lone surrogate", R"("k" = "\UD83Dx";)", {{"k", "\xEF\xBF\xBDx"}}},
        {"unquoted words and a key alone",
         "title = Main_Title;\n\"same\";",
         {{"title", "Main_Title"}, {"same", "same"}}},
        {"single quotes", "'it' = 'works';", {{"it", "works"}}},
        {"braces around the entries", "{ \"a\" = \"1\"; }", {{"a", "1"}}},
        {"later entry wins", "\"a\" = \"1\"; \"a\" = \"2\";", {{"a", "2"}}},
        {"utf-8 with mark", "\xEF\xBB\xBF\"名前\" = \"なまえ\";", {{"名前", "なまえ"}}},
        {"utf-16 little endian", utf16(u"\"名前\" = \"なまえ\";", false, true), {{"名前", "なまえ"}}},
        {"utf-16 big endian", utf16(u"\"a\" = \"é\";", true, true), {{"a", "é"}}},
        {"utf-16 without a mark", utf16(u"\"a\" = \"b\";", false, false), {{"a", "b"}}},
        {"invalid utf-8", "\"a\" = \"x\xFFy\";", {{"a", "x\xEF\xBF\xBDy"}}},
        {"empty", "", {}},
    };
    for (const Case& c : cases) {
        LogCapture capture;
        EXPECT_EQ(StringsTable::parse(c.bytes, c.name), c.expected) << c.name;
        EXPECT_TRUE(capture.lines().empty()) << c.name << ": " << capture.text();
    }
}

// The dictionary, list and data values are each read through to their end, including a "}" inside
// a quoted text. Each is skipped with one warning, so the entry after them is still read.
TEST(StringsTable, SkipsValuesThatAreNotTextWithAWarning) {
    LogCapture capture;
    Entries entries = StringsTable::parse("\"before\" = \"1\";\n\"dict\" = { \"x\" = (\"}\", <0a0b>); "
                                          "};\n\"list\" = (a, b);\n\"data\" = <00ff>;\n"
                                          "\"after\" = \"2\";",
                                          "en.lproj/Localizable.strings");
    EXPECT_EQ(entries, (Entries{{"before", "1"}, {"after", "2"}}));
    EXPECT_EQ(capture.count("[WARN] strings table en.lproj/Localizable.strings: the value of "), 3u)
        << capture.text();
    EXPECT_TRUE(capture.contains("'dict' is not a text; skipped"));
}

// Each error logs exactly one warning naming the problem, some with the line where it was found.
// Entries parsed before the error are kept and none after it.
TEST(StringsTable, ASyntaxErrorKeepsTheEntriesBeforeIt) {
    struct Case {
        const char* bytes;
        Entries expected;
        const char* warning;
    } cases[] = {
        {"\"a\" = \"1\";\n\"b\" = \"2\"\n\"c\" = \"3\";", {{"a", "1"}}, "expected ';' at line 3"},
        {"\"a\" = \"1\";\n\"b\" = \"never closed;", {{"a", "1"}}, "unterminated text"},
        {"\"a\" = \"1\"; /* open", {{"a", "1"}}, "unterminated comment"},
        {"\"a\" \"1\";", {}, "expected '='"},
        {"= \"1\";", {}, "expected a text at line 1"},
        {"\"a\" = { \"x\" = \"1\"; ", {}, "unterminated value"},
    };
    for (const Case& c : cases) {
        LogCapture capture;
        EXPECT_EQ(StringsTable::parse(c.bytes, "t.strings"), c.expected) << c.bytes;
        EXPECT_EQ(capture.lines().size(), 1u) << c.bytes;
        EXPECT_TRUE(capture.contains(c.warning)) << c.bytes << " -> " << capture.text();
    }
}

// In property-list form, values that are not text are skipped with a warning as in the text form,
// and a root that is not a dictionary gives an empty table.
TEST(StringsTable, ReadsPropertyListTablesAndSkipsEntriesThatAreNotText) {
    test::TempFolder temp("zyrax-strings");
    const std::filesystem::path& dir = temp.path();
    auto table = Dictionary::create(
        {{"hello", Value("こんにちは")}, {"count", Value(3)}, {"bye", Value("さようなら")}});
    ASSERT_TRUE(writePropertyList((dir / "Localizable.strings").string(), Value(table)));
    {
        LogCapture capture;
        EXPECT_EQ(StringsTable::read(dir / "Localizable.strings"),
                  (Entries{{"hello", "こんにちは"}, {"bye", "さようなら"}}));
        EXPECT_EQ(capture.lines().size(), 1u);
        EXPECT_TRUE(capture.contains("the value of 'count' is not a text; skipped"));
    }
    ASSERT_TRUE(writePropertyList((dir / "list.strings").string(), Value(Array::create({Value("a")}))));
    {
        LogCapture capture;
        EXPECT_TRUE(StringsTable::read(dir / "list.strings").empty());
        EXPECT_TRUE(capture.contains("not a dictionary of texts"));
    }
    EXPECT_TRUE(StringsTable::read(dir / "missing.strings").empty());
}

} // namespace
} // namespace zy
