#include "platform/foundation/PropertyList.h"

#include "PropertyListFixtures.h"
#include "TempBundle.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// Nodes (values and keys) and nesting of a value, walked without recursion.
std::pair<size_t, size_t> nodesAndDepth(const Value& root) {
    size_t nodes = 0, deepest = 0;
    std::vector<std::pair<const Value*, size_t>> pending{{&root, 0}};
    while (!pending.empty()) {
        auto [v, depth] = pending.back();
        pending.pop_back();
        ++nodes;
        if (v->isArray()) {
            deepest = std::max(deepest, depth + 1);
            for (const Value& item : v->array())
                pending.push_back({&item, depth + 1});
        } else if (v->isDictionary()) {
            deepest = std::max(deepest, depth + 1);
            for (const auto& [key, item] : v->dictionary()) {
                ++nodes;
                pending.push_back({&item, depth + 1});
            }
        }
    }
    return {nodes, deepest};
}

// What real lists hold: a user's settings with a cache of records, and a stylesheet for many
// scripts, written as the runtime writes lists.
Value realisticSettings() {
    auto records = Array::create();
    for (int i = 0; i < 2000; ++i) {
        records->append(Value(Dictionary::create({{"id", Value(i)},
                                                  {"title", Value("Canvas " + std::to_string(i))},
                                                  {"when", Value(Date{1300000000.0 + i})},
                                                  {"starred", Value(i % 3 == 0)},
                                                  {"thumb", Value(Data::create("\x89PNG"))}})));
    }
    return Value(Dictionary::create({{"AppleLanguages", Value(Array::create({Value("ja"), Value("en")}))},
                                     {"APNSRemoteDeviceUUID", Value("0a1b2c3d")},
                                     {"CanvasServerURL", Value("http://127.0.0.1:8080/")},
                                     {"recent", Value(records)}}));
}

Value realisticStylesheet() {
    auto classes = Dictionary::create(), ids = Dictionary::create(), byDensity = Dictionary::create();
    for (int script = 0; script < 40; ++script) {
        auto perClass = Dictionary::create(), perId = Dictionary::create();
        for (int c = 0; c < 30; ++c) {
            auto properties = Dictionary::create();
            for (int p = 0; p < 8; ++p)
                properties->set("property" + std::to_string(p),
                                Value(p % 2 ? Value("#33" + std::to_string(c)) : Value(c * p)));
            perClass->set("class" + std::to_string(c), Value(properties));
            perId->set("id" + std::to_string(c), Value(properties->copy()));
        }
        std::string base = "window" + std::to_string(script);
        classes->set(base, Value(perClass));
        ids->set(base, Value(perId));
        byDensity->set(base, Value(Dictionary::create({{"high", Value(perClass->copy())}})));
    }
    return Value(Dictionary::create(
        {{"classes", Value(classes)}, {"ids", Value(ids)}, {"classes_density", Value(byDensity)}}));
}

// A list is refused once what it expands to passes the nesting, the nodes or, shared, the bytes
// a read takes, however few bytes it is; the reason says which. Lists at the limits, and lists
// as large as real ones, are read whole.
TEST(PropertyList, RefusesListsThatExpandOrNestPastTheLimitsAndReadsThoseWithin) {
    using test::ListObject;
    test::TempFolder folder("zyrax-plist");
    auto written = [&](const Value& value) {
        std::string file = (folder.path() / "written.plist").string();
        EXPECT_TRUE(writePropertyList(file, value));
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // Around a list nested 513 deep, closing tags that a comment or CDATA holds.
    std::string hiddenClosers = "<plist version=\"1.0\">";
    for (int i = 0; i < 513; ++i)
        hiddenClosers += "<array><!-- </array></array> --><string><![CDATA[</array>]]></string>";
    for (int i = 0; i < 513; ++i)
        hiddenClosers += "</array>";
    hiddenClosers += "</plist>";
    // One text of 64 KiB, referred to 512 times: 32 MiB once copied out.
    auto sharedText = [](size_t references) {
        return test::binaryList({{ListObject::Text, std::string(64 << 10, 't'), {}},
                                 {ListObject::Array, {}, std::vector<uint32_t>(references, 0)}});
    };
    // An array of 499 arrays that each hold 500 references to one text: 250,000 nodes.
    auto atTheBudget = [](size_t extra) {
        std::vector<ListObject> objects{{ListObject::Text, "x", {}},
                                        {ListObject::Array, {}, std::vector<uint32_t>(500, 0)},
                                        {ListObject::Array, {}, std::vector<uint32_t>(499, 1)}};
        objects.back().refs.insert(objects.back().refs.end(), extra, 0);
        return test::binaryList(objects);
    };
    const Value settings = realisticSettings(), stylesheet = realisticStylesheet();

    struct Case {
        const char* name;
        std::string bytes;
        const char* refusal; // null: read whole
        std::pair<size_t, size_t> nodesAndDepth;
    } cases[] = {
        {"binary dictionaries, 8 levels of 10 references",
         test::expandingBinaryList(ListObject::Dictionary, 8, 10),
         "more than 250000 nodes when expanded",
         {}},
        {"binary arrays, 8 levels of 10 references",
         test::expandingBinaryList(ListObject::Array, 8, 10),
         "more than 250000 nodes when expanded",
         {}},
        {"binary text shared past 32 MiB",
         sharedText(513),
         "more than 33554432 bytes of text and data when expanded",
         {}},
        {"one node past the budget", atTheBudget(1), "more than 250000 nodes when expanded", {}},
        {"XML nested 100,000 deep", test::nestedXmlList(100000), "nesting deeper than 512 levels", {}},
        {"binary nested 100,000 deep", test::nestedBinaryList(100000), "nesting deeper than 512 levels", {}},
        {"XML nested 513 deep", test::nestedXmlList(513), "nesting deeper than 512 levels", {}},
        {"binary nested 513 deep", test::nestedBinaryList(513), "nesting deeper than 512 levels", {}},
        {"XML nested 513 deep past closers in comments and CDATA",
         hiddenClosers,
         "nesting deeper than 512 levels",
         {}},
        {"XML nested 512 deep", test::nestedXmlList(512), nullptr, {513, 512}},
        {"binary nested 512 deep", test::nestedBinaryList(512), nullptr, {513, 512}},
        {"binary arrays, 5 levels of 10 references",
         test::expandingBinaryList(ListObject::Array, 5, 10),
         nullptr,
         {111111, 5}},
        {"exactly the node budget", atTheBudget(0), nullptr, {250000, 2}},
        {"binary text shared up to 32 MiB", sharedText(512), nullptr, {513, 1}},
        {"realistic settings", written(settings), nullptr, nodesAndDepth(settings)},
        {"realistic stylesheet", written(stylesheet), nullptr, nodesAndDepth(stylesheet)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string refusal = "unset";
        std::optional<Value> read = parsePropertyList(c.bytes, &refusal);
        if (c.refusal) {
            EXPECT_FALSE(read);
            EXPECT_EQ(refusal, c.refusal);
            continue;
        }
        ASSERT_TRUE(read);
        EXPECT_EQ(refusal, "");
        EXPECT_EQ(nodesAndDepth(*read), c.nodesAndDepth);
    }
    // What the runtime writes it reads back the same, and refuses to write what it would refuse.
    EXPECT_EQ(parsePropertyList(written(settings)), settings);
    EXPECT_EQ(parsePropertyList(written(stylesheet)), stylesheet);
    Value tooDeep("x");
    for (int i = 0; i < 512; ++i)
        tooDeep = Value(Array::create({tooDeep}));
    std::string refusal;
    EXPECT_TRUE(canStoreInPropertyList(tooDeep, &refusal));
    tooDeep = Value(Array::create({tooDeep}));
    EXPECT_FALSE(canStoreInPropertyList(tooDeep, &refusal));
    EXPECT_EQ(refusal, "nesting deeper than 512 levels");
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
