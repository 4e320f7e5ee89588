#include "platform/foundation/PropertyList.h"

#include "TempBundle.h"

#include <cmath>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <string_view>

namespace zy {
namespace {

using namespace std::string_view_literals;

TEST(PropertyList, ReadsWhatItCanAndRefusesTheRest) {
    struct Case {
        const char* name;
        std::string_view bytes;
        std::optional<Value> expected;
    } cases[] = {
        {"xml dictionary",
         R"(<?xml version="1.0"?><plist version="1.0"><dict><key>n</key><integer>-7</integer>)"
         R"(<key>s</key><string>text</string><key>b</key><true/></dict></plist>)",
         Value(Dictionary::create({{"n", Value(-7LL)}, {"s", Value("text")}, {"b", Value(true)}}))},
        // Binary lists may put NUL inside a text; libplist hands the text over up to it.
        {"binary text holding NUL",
         "bplist00\xd1\x01\x02QkSa\x00"
         "b\x08\x0b\x0d\x00\x00\x00\x00\x00\x00\x01\x01\x00\x00\x00\x00\x00\x00"
         "\x00\x03\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x11"sv,
         Value(Dictionary::create({{"k", Value("a")}}))},
        {"binary text ending in NUL",
         "bplist00\xa1\x01Rx\x00\x08\x0a\x00\x00\x00\x00\x00\x00\x01\x01\x00\x00\x00\x00\x00\x00\x00\x02"
         "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x0d"sv,
         Value(Array::create({Value("x")}))},
        // A key cannot hold NUL: such a list is refused, whichever form the key takes.
        {"binary key holding NUL",
         "bplist00\xd1\x01\x02Rk\x00Qv\x08\x0b\x0e\x00\x00\x00\x00\x00\x00\x01\x01\x00\x00\x00\x00\x00\x00"
         "\x00\x03\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x10"sv,
         std::nullopt},
        {"binary UTF-16 key holding NUL",
         "bplist00\xd1\x01\x02\x62\x00\xe9\x00\x00Qv\x08\x0b\x10\x00\x00\x00\x00\x00\x00\x01\x01\x00\x00"
         "\x00\x00\x00\x00\x00\x03\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x12"sv,
         std::nullopt},
        {"empty", "", std::nullopt},
        {"not a list", "hello there", std::nullopt},
        {"cut binary", "bplist00\xd1\x01\x02QkSa"sv, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<Value> read = parsePropertyList(c.bytes);
        ASSERT_EQ(read.has_value(), c.expected.has_value());
        if (read) {
            EXPECT_EQ(*read, *c.expected) << read->description();
        }
    }
}

// A list keeps a date as 32-bit whole seconds from 2001: those it can hold come back to the
// second (the part before 2001 counted down, not toward zero); the others are refused rather
// than written as some other day.
TEST(PropertyList, WritesTheDatesItCanHoldAndRefusesTheRest) {
    test::TempFolder folder("zyrax-plist");
    const std::string file = (folder.path() / "dates.plist").string();
    const double since2001 = 978307200;
    struct Case {
        const char* name;
        double seconds;
        const char* readBack; // null: refused
    } cases[] = {
        {"whole second", 1300000000, "2011-03-13 07:06:40 +0000"},
        {"half a second before 2001", since2001 - 0.5, "2000-12-31 23:59:59 +0000"},
        {"first second it holds", since2001 - 2147483648.0, "1932-12-13 20:45:52 +0000"},
        {"past its last second", since2001 + 2147483648.0, nullptr},
        {"before its first second", since2001 - 2147483649.0, nullptr},
        {"far future", 1e300, nullptr},
        {"invalid date", std::nan(""), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Value list(Dictionary::create({{"when", Value(Date{c.seconds})}}));
        EXPECT_EQ(canStoreInPropertyList(list), c.readBack != nullptr);
        ASSERT_EQ(writePropertyList(file, list), c.readBack != nullptr);
        if (!c.readBack) continue;
        std::optional<Value> read = readPropertyList(file);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->dictionary().get("when").description(), c.readBack);
    }
}

} // namespace
} // namespace zy
