/*
 * Checks how ZyUtils reads loosely typed script values as booleans, numbers, text, dimensions,
 * orientations, colours, fonts, points and rects, both from a bare value and from a key in a
 * property dictionary, where an out-flag reports whether the key was taken. It also covers round
 * trips of date text, the shape of UUIDs, query escaping, exception messages, the analytics
 * notification, image scaling and device facts, which stay cached until forgetDeviceFacts is
 * called. The colour cache and the device profile are process-wide, so the tests that use them
 * flush or restore them.
 */
#include "Classes/runtime/ZyUtils.h"

#include "Classes/runtime/ZyColor.h"
#include "Classes/runtime/ZyPoint.h"
#include "Classes/support/WebFont.h"
#include "Classes/support/Webcolor.h"
#include "ValueBuilders.h"
#include "platform/base/Log.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/foundation/NotificationCenter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>
#include <set>

namespace zy {
namespace {

using test::dict;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int kIntMax = std::numeric_limits<int>::max();
constexpr int kIntMin = std::numeric_limits<int>::min();

// Each row gives the expected readings of boolValue, intValue and doubleValue. Text is read by its
// leading number: "12abc" gives 12 and "1e999" gives the integer 1 but an infinite double. A text
// boolean follows that integer prefix or the words true and yes, so "0.5" is false while "1e-999"
// is true even though its double is 0. A number's boolean follows the whole value, so -0.5 is true
// while its integer reading is 0.
TEST(ZyUtilsReadings, NumbersAndTextReadAsBooleansAndNumbers) {
    struct Case {
        Value value;
        bool b;
        int i;
        double d;
    } cases[] = {
        {Value("12abc"), true, 12, 12},
        {Value("abc"), false, 0, 0},
        {Value("0.5"), false, 0, 0.5},
        {Value("-0"), false, 0, -0.0},
        {Value("  \t\n7.25e1x"), true, 7, 72.5},
        {Value("+5"), true, 5, 5},
        {Value("-12.9"), true, -12, -12.9},
        {Value(".5"), false, 0, 0.5},
        {Value("5."), true, 5, 5},
        {Value("1e"), true, 1, 1},
        {Value("1e+"), true, 1, 1},
        {Value("007"), true, 7, 7},
        {Value("true"), true, 0, 0},
        {Value("Yes"), true, 0, 0},
        {Value("false"), false, 0, 0},
        {Value("no"), false, 0, 0},
        {Value("1"), true, 1, 1},
        {Value("0"), false, 0, 0},
        {Value(""), false, 0, 0},
        // words and hexadecimal forms are no numbers
        {Value("inf"), false, 0, 0},
        {Value("-Infinity"), false, 0, 0},
        {Value("nan"), false, 0, 0},
        {Value("0x1A"), false, 0, 0},
        {Value("0x1p3"), false, 0, 0},
        // out of range
        {Value("99999999999"), true, kIntMax, 99999999999.0},
        {Value("-99999999999"), true, kIntMin, -99999999999.0},
        {Value("1e999"), true, 1, kInf},
        {Value("-1e999"), true, -1, -kInf},
        {Value("1e-999"), true, 1, 0},
        {Value("0.000e999"), false, 0, 0},
        // numbers
        {Value(5), true, 5, 5},
        {Value(2.75), true, 2, 2.75},
        {Value(-0.5), true, 0, -0.5},
        {Value(true), true, 1, 1},
        {Value(false), false, 0, 0},
        {Value(1e20), true, kIntMax, 1e20},
        {Value(-1e20), true, kIntMin, -1e20},
        {Value(kInf), true, kIntMax, kInf},
    };
    // No row expects the default of 77, so text with no number reads as 0 rather than falling
    // back. The boolean default is the opposite of the expected result, so a check only passes
    // when a real reading was made.
    for (const Case& c : cases) {
        std::string name = c.value.description();
        EXPECT_EQ(ZyUtils::boolValue(c.value, !c.b), c.b) << name;
        EXPECT_EQ(ZyUtils::intValue(c.value, 77), c.i) << name;
        double d = ZyUtils::doubleValue(c.value, 77);
        EXPECT_EQ(d, c.d) << name;
        // Needed because -0.0 == 0.0: only signbit shows that "-0" keeps its sign.
        EXPECT_EQ(std::signbit(d), std::signbit(c.d)) << name;
        EXPECT_EQ(ZyUtils::floatValue(c.value, 77), static_cast<float>(c.d)) << name;
    }
}

TEST(ZyUtilsReadings, NaNAndHugeNumbersHaveDefinedReadings) {
    // NaN reads as integer 0 and as false whatever the default. Doubles beyond the float range
    // clamp to the largest float instead of becoming infinite, and the all-ones unsigned value
    // clamps to INT_MAX.
    EXPECT_EQ(ZyUtils::intValue(Value(kNaN), 9), 0);
    EXPECT_FALSE(ZyUtils::boolValue(Value(kNaN), true));
    EXPECT_TRUE(std::isnan(ZyUtils::floatValue(Value(kNaN))));
    EXPECT_EQ(ZyUtils::floatValue(Value(1e300)), std::numeric_limits<float>::max());
    EXPECT_EQ(ZyUtils::floatValue(Value(-1e300)), -std::numeric_limits<float>::max());
    EXPECT_EQ(ZyUtils::intValue(Value(static_cast<unsigned long long>(-1))), kIntMax);
}

TEST(ZyUtilsReadings, ValuesWithoutAReadingGiveTheDefault) {
    // None of these kinds has a reading, so every reader returns its default: false for boolValue
    // and 0 for sizeValue when none is given.
    for (const Value& v : {Value(), Value::null(), Value::undefined(), dict({{"a", 1}}),
                           Value(Array::create({1})), Value(Date{0}), Value(Color::create(1, 0, 0))}) {
        std::string name = v.description();
        EXPECT_TRUE(ZyUtils::boolValue(v, true)) << name;
        EXPECT_FALSE(ZyUtils::boolValue(v)) << name;
        EXPECT_EQ(ZyUtils::intValue(v, 4), 4) << name;
        EXPECT_EQ(ZyUtils::floatValue(v, 4.5f), 4.5f) << name;
        EXPECT_EQ(ZyUtils::doubleValue(v, 4.5), 4.5) << name;
        EXPECT_EQ(ZyUtils::sizeValue(v), 0) << name;
    }
}

TEST(ZyUtilsReadings, Text) {
    // Nil, null and undefined all give no text. Text is kept as it is, trailing space included,
    // true gives "1", and values that are not text or numbers fall back to their description.
    EXPECT_EQ(ZyUtils::stringValue(Value::null()), std::nullopt);
    EXPECT_EQ(ZyUtils::stringValue(Value()), std::nullopt);
    EXPECT_EQ(ZyUtils::stringValue(Value::undefined()), std::nullopt);
    EXPECT_EQ(ZyUtils::stringValue(Value("as is ")), "as is ");
    EXPECT_EQ(ZyUtils::stringValue(Value(5)), "5");
    EXPECT_EQ(ZyUtils::stringValue(Value(2.5)), "2.5");
    EXPECT_EQ(ZyUtils::stringValue(Value(true)), "1");
    Value d = dict({{"k", "v"}});
    EXPECT_EQ(ZyUtils::stringValue(d), d.description());

    // Spaces are dropped before the number is read, so "1 2px" reads as 12.
    EXPECT_EQ(ZyUtils::sizeValue(Value("12 px")), 12);
    EXPECT_EQ(ZyUtils::sizeValue(Value("1 2px")), 12);
    EXPECT_EQ(ZyUtils::sizeValue(Value(7.5)), 7.5f);
    // Only the exact lower-case names are matched, so "Right" gives 0, while a number passes
    // through unchanged.
    EXPECT_EQ(ZyUtils::textAlignmentValue(Value("center")), 1);
    EXPECT_EQ(ZyUtils::textAlignmentValue(Value("right")), 2);
    EXPECT_EQ(ZyUtils::textAlignmentValue(Value("Right")), 0);
    EXPECT_EQ(ZyUtils::textAlignmentValue(Value(2)), 2);
    EXPECT_EQ(ZyUtils::textAlignmentValue(Value::null()), 0);
}

TEST(ZyUtilsReadings, Dimensions) {
    struct Case {
        Value value;
        ZyDimension expected;
    } cases[] = {
        {Value("AUTO"), ZyDimension::autoSize()},     {Value("auto"), ZyDimension::autoSize()},
        {Value("10 px"), ZyDimension::pixels(10)},    {Value("1 0px"), ZyDimension::pixels(10)},
        {Value("50%"), ZyDimension::percent(0.5f)},   {Value(" 25 %"), ZyDimension::percent(0.25f)},
        {Value("10px 50%"), ZyDimension::pixels(10)}, {Value("12abc"), ZyDimension::pixels(12)},
        {Value("abc"), ZyDimension::pixels(0)},       {Value(7), ZyDimension::pixels(7)},
        {Value::null(), ZyDimension::undefined()},    {Value(), ZyDimension::undefined()},
        {dict({{"x", 1}}), ZyDimension::undefined()},
    };
    for (const Case& c : cases) {
        ZyDimension d = ZyUtils::dimensionValue(c.value);
        EXPECT_EQ(d.type, c.expected.type) << c.value.description();
        EXPECT_FLOAT_EQ(d.value, c.expected.value) << c.value.description();
    }

    // The reverse mapping gives nil for a percentage, the null marker for undefined, the text
    // "auto" for auto, and a number for pixels.
    EXPECT_TRUE(ZyUtils::valueFromDimension(ZyDimension::percent(0.5f)).isNil());
    EXPECT_TRUE(ZyUtils::valueFromDimension(ZyDimension::undefined()).isNull());
    EXPECT_EQ(ZyUtils::valueFromDimension(ZyDimension::autoSize()), Value("auto"));
    EXPECT_EQ(ZyUtils::valueFromDimension(ZyDimension::pixels(3.5f)).toDouble(), 3.5);
}

TEST(ZyUtilsReadings, Orientations) {
    struct Case {
        Value value;
        int expected;
    } cases[] = {
        {Value("portrait"), 1},
        {Value("landscape"), 3},
        {Value("UIInterfaceOrientationPortrait"), 1},
        {Value("UIInterfaceOrientationPortraitUpsideDown"), 2},
        {Value("UIInterfaceOrientationLandscapeLeft"), 4},
        {Value("UIInterfaceOrientationLandscapeRight"), 3},
        {Value("Portrait"), 0},
        {Value("2"), 2},
        {Value(4), 4},
        {Value::null(), -1},
        {dict({}), -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZyUtils::orientationValue(c.value, -1), c.expected) << c.value.description();
}

TEST(ZyUtilsReadings, ColoursAndFonts) {
    // The cache is flushed so these lookups start empty and the shared clear colour can be
    // compared by identity. "DEFAULT" yields a colour proxy that holds no native colour; a bare
    // Color is refused, while a ZyColor comes back as the very same object.
    Webcolor::flushCache();
    RefPtr<ZyColor> clear = ZyUtils::colorValue(Value("transparent"));
    ASSERT_TRUE(clear);
    EXPECT_EQ(clear->color(), Color::clearColor().ptr());
    EXPECT_EQ(clear->name(), "transparent");
    RefPtr<ZyColor> byDefault = ZyUtils::colorValue(Value("DEFAULT"));
    ASSERT_TRUE(byDefault) << "default names no native colour, but is a colour";
    EXPECT_FALSE(byDefault->color());
    EXPECT_EQ(byDefault->name(), "DEFAULT");
    EXPECT_FALSE(ZyUtils::colorValue(Value::null()));
    EXPECT_FALSE(ZyUtils::colorValue(Value("nosuchcolour")));
    EXPECT_FALSE(ZyUtils::colorValue(Value(Color::create(0.1, 0.2, 0.3)))) << "only a colour proxy passes";
    Ref<ZyColor> mine = ZyColor::create(Color::create(0.1, 0.2, 0.3), "mine");
    EXPECT_EQ(ZyUtils::colorValue(Value(mine)).get(), mine.ptr());
    // A number is read through its text: 123 is the hexadecimal 112233.
    RefPtr<ZyColor> fromNumber = ZyUtils::colorValue(Value(123));
    ASSERT_TRUE(fromNumber && fromNumber->color());
    EXPECT_DOUBLE_EQ(fromNumber->color()->green(), 0x22 / 255.0);
    EXPECT_EQ(fromNumber->name(), "123");
    RefPtr<ZyColor> hex = ZyUtils::colorValue(Value(" #FF0000"));
    ASSERT_TRUE(hex);
    // Leading space included; only the name keeps the text as given.
    EXPECT_EQ(hex->name(), " #FF0000") << "the name is the text as given";

    // A dictionary supplies size and weight, and a string names a family at size 14. Any other
    // value gives the fallback font if one is passed, or a font of size 15 if none is.
    RefPtr<WebFont> described = ZyUtils::fontValue(dict({{"fontSize", 16}, {"fontWeight", "bold"}}), nullptr);
    ASSERT_TRUE(described);
    EXPECT_EQ(described->size(), 16);
    EXPECT_TRUE(described->isBoldWeight());
    RefPtr<WebFont> named = ZyUtils::fontValue(Value("Georgia"), nullptr);
    ASSERT_TRUE(named);
    EXPECT_EQ(named->family(), "Georgia");
    EXPECT_EQ(named->size(), 14);
    Ref<WebFont> fallback = WebFont::tableRowFont();
    EXPECT_EQ(ZyUtils::fontValue(Value(3), fallback).get(), fallback.ptr());
    EXPECT_EQ(ZyUtils::fontValue(Value(3))->size(), 15);
}

// Each flag starts as the opposite of the expected result, so the check proves the reader wrote
// it. A null entry counts as taken for text (with no text), for colour and for dimension, but not
// for float. Every present key counts as a dimension, and only "missing" does not.
TEST(ZyUtilsReadings, EntriesOfAPropertyDictionary) {
    Value props = dict({{"n", 3.5},
                        {"t", "12abc"},
                        {"nul", Value::null()},
                        {"d", dict({{"x", 3}})},
                        {"c", "red"},
                        {"def", "Default"},
                        {"bad", "nosuchcolour"},
                        {"obj", Value(ZyColor::create(Color::create(0, 0, 0), "black"))},
                        {"arr", Value(Array::create({1}))}});
    Value notADictionary = Value(Array::create({props}));

    struct Case {
        const char* key;
        bool floatTaken;
        float floatValue;
        bool stringTaken;
        std::optional<std::string> stringValue;
        bool colorTaken;
        bool dimensionTaken;
    } cases[] = {
        {"n", true, 3.5f, true, "3.5", false, true},
        {"t", true, 12, true, "12abc", false, true},
        {"nul", false, -1, true, std::nullopt, true, true},
        {"d", false, -1, false, "dflt", false, true},
        {"c", true, 0, true, "red", true, true},
        {"def", true, 0, true, "Default", true, true},
        {"bad", true, 0, true, "nosuchcolour", false, true},
        {"obj", false, -1, false, "dflt", false, true},
        {"arr", false, -1, false, "dflt", false, true},
        {"missing", false, -1, false, "dflt", false, false},
    };
    Ref<ZyColor> fallback = ZyColor::create(Color::create(0.5, 0.5, 0.5), "grey");
    // Captures the log output of these reads, failing colour names included, so it stays out of
    // the test output.
    LogCapture quiet;
    for (const Case& c : cases) {
        bool exists = !c.floatTaken;
        EXPECT_EQ(ZyUtils::floatValue(c.key, props, -1, &exists), c.floatValue) << c.key;
        EXPECT_EQ(exists, c.floatTaken) << c.key;
        exists = !c.stringTaken;
        EXPECT_EQ(ZyUtils::stringValue(c.key, props, "dflt", &exists), c.stringValue) << c.key;
        EXPECT_EQ(exists, c.stringTaken) << c.key;
        exists = !c.colorTaken;
        RefPtr<ZyColor> color = ZyUtils::colorValue(c.key, props, fallback, &exists);
        EXPECT_EQ(exists, c.colorTaken) << c.key;
        if (!c.colorTaken) {
            EXPECT_EQ(color.get(), fallback.ptr()) << c.key;
        }
        exists = !c.dimensionTaken;
        ZyUtils::dimensionValue(c.key, props, ZyDimension::autoSize(), &exists);
        EXPECT_EQ(exists, c.dimensionTaken) << c.key;

        // Nothing is taken from a value that is not a dictionary.
        exists = true;
        EXPECT_EQ(ZyUtils::floatValue(c.key, notADictionary, -1, &exists), -1) << c.key;
        EXPECT_FALSE(exists) << c.key;
    }

    bool exists = false;
    // A null entry gives no colour instead of the fallback, but still counts as taken.
    EXPECT_FALSE(ZyUtils::colorValue("nul", props, fallback, &exists));
    EXPECT_TRUE(exists);
    RefPtr<ZyColor> byDefault = ZyUtils::colorValue("def", props, fallback, &exists);
    ASSERT_TRUE(byDefault);
    EXPECT_FALSE(byDefault->color());
    EXPECT_TRUE(exists);
    EXPECT_TRUE(ZyUtils::colorValue("c", props)->color()->isEqual(*Color::create(1, 0, 0)));
    // A null entry reads as undefined, not as the auto default.
    EXPECT_EQ(ZyUtils::dimensionValue("nul", props, ZyDimension::autoSize()), ZyDimension::undefined());
    EXPECT_EQ(ZyUtils::intValue("t", props), 12);
    EXPECT_TRUE(ZyUtils::boolValue("t", props));
    EXPECT_EQ(ZyUtils::doubleValue("missing", props), 0);

    // Members missing from the dictionary keep the default: x comes from the entry and y stays 2.
    // A number is no point, so "n" gives the whole default and clears the flag.
    EXPECT_EQ(ZyUtils::pointValue("d", props, Point{1, 2}, &exists), (Point{3, 2}));
    EXPECT_TRUE(exists);
    EXPECT_EQ(ZyUtils::pointValue("n", props, Point{1, 2}, &exists), (Point{1, 2}));
    EXPECT_FALSE(exists);
    // The member is read as a float, so 0.1 comes back as the float nearest 0.1, widened.
    EXPECT_EQ(ZyUtils::pointValue("d", dict({{"d", dict({{"x", 0.1}})}})).x, static_cast<double>(0.1f));
}

TEST(ZyUtilsReadings, Geometry) {
    // Here a null or missing member reads 0, a value that is not a dictionary gives the origin,
    // and a percentage reads 0 because there is no span. Rects are not parsed from text, and a
    // dictionary height reads 0.
    EXPECT_EQ(ZyUtils::pointValue(dict({{"x", "4"}, {"y", Value::null()}})), (Point{4, 0}));
    EXPECT_EQ(ZyUtils::pointValue(Value(5)), (Point{0, 0}));
    Ref<ZyPoint> mixed = ZyPoint::create(dict({{"x", "50%"}, {"y", 10}}));
    EXPECT_EQ(ZyUtils::pointValue(Value(mixed)), (Point{0, 10})) << "a percentage of no span";
    EXPECT_EQ(ZyUtils::rectValue(dict({{"x", 1}, {"y", "2"}, {"width", 30}, {"height", dict({})}})),
              Rect(1, 2, 30, 0));
    EXPECT_EQ(ZyUtils::rectValue(Value("1,2,3,4")), Rect());
    EXPECT_EQ(ZyUtils::contentInsets(dict({{"top", 1}, {"left", 2}, {"bottom", 3}, {"right", 4}})),
              (Insets{1, 2, 3, 4}));

    // Percentages are fractions of the bounds' size added to its origin: 50% of width 40 gives 100
    // + 20 = 120, and y 10 gives 200 + 10 = 210. A member that is missing, null or auto takes the
    // default fraction: 200 + 0.5 × 60 = 230. Values that are not dictionaries use the default for
    // both members.
    Rect bounds(100, 200, 40, 60);
    Point half{0.5, 0.5};
    struct Case {
        Value value;
        Point expected;
    } cases[] = {
        {dict({{"x", "50%"}, {"y", 10}}), {120, 210}},
        {dict({{"x", "25%"}, {"y", "100%"}}), {110, 260}},
        {dict({{"x", "5px"}}), {105, 230}},
        {dict({{"x", "auto"}, {"y", Value::null()}}), {120, 230}},
        {Value("50%"), {120, 230}},
        {Value(), {120, 230}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZyUtils::pointValue(c.value, bounds, half), c.expected) << c.value.description();
    // With the default {0, 1}: x 100 + 0 × 40 = 100, y 200 + 1 × 60 = 260.
    EXPECT_EQ(ZyUtils::pointValue(Value(), bounds, Point{0, 1}), (Point{100, 260}));
    // A point proxy gives its dimensions, as the dictionary it was made from would.
    for (const Case& c : cases)
        EXPECT_EQ(ZyUtils::pointValue(Value(ZyPoint::create(c.value)), bounds, half), c.expected)
            << c.value.description();

    // Stored as a float, so 4.1 reads back as the float nearest 4.1.
    EXPECT_EQ(ZyUtils::rectToDictionary(Rect(1, 2, 3, 4.1))->get("height").toDouble(),
              static_cast<double>(4.1f));
    EXPECT_EQ(ZyUtils::sizeToDictionary({5, 6})->keys(), (std::vector<std::string>{"width", "height"}));
    EXPECT_EQ(ZyUtils::pointToDictionary({5, 6})->get("y").toDouble(), 6);
    // Centred in the rect: x (100 − 20) / 2 + 10 = 50, y (50 − 10) / 2 + 10 = 30.
    EXPECT_EQ(ZyUtils::centerSize({20, 10}, Rect(10, 10, 100, 50)), (Point{50, 30}));
    EXPECT_EQ(ZyUtils::centerRect(Rect(0, 0, 20, 10), Rect(10, 10, 100, 50)), Rect(50, 30, 20, 10));
}

TEST(ZyUtilsReadings, QueryEscaping) {
    // Pairs are split at "&" and at the first "=". Spaces, UTF-8 bytes and any later "=" are
    // percent-escaped, while flags without "=", empty names and a trailing "&" are kept as they
    // are.
    EXPECT_EQ(ZyUtils::encodeURIParameters("my name=J\xC3\xA9r\xC3\xB4me&flag&x=a=b&=v&"),
              "my%20name=J%C3%A9r%C3%B4me&flag&x=a%3Db&=v&");
    // Only letters, digits, "-", ".", "_", "~" and "&" are left as they are; every other character
    // is escaped, a space as %20.
    EXPECT_EQ(ZyUtils::encodeQueryPart("a-b._~&!*'();:@+$,/?%#[]= "),
              "a-b._~&%21%2A%27%28%29%3B%3A%40%2B%24%2C%2F%3F%25%23%5B%5D%3D%20");
}

TEST(ZyUtilsReadings, DatesUUIDsAndMessages) {
    // Written in UTC with milliseconds and a "+0000" offset. Parsing is strict: a "Z" suffix, a
    // day that does not exist, a one-digit month, month 13 and empty text are all refused.
    EXPECT_EQ(ZyUtils::UTCDateForDate(Date{1293840000}), "2011-01-01T00:00:00.000+0000");
    EXPECT_EQ(ZyUtils::UTCDateForDate(Date{1293840000.25}), "2011-01-01T00:00:00.250+0000");
    std::optional<Date> parsed = ZyUtils::dateForUTCDate("2011-01-01T00:00:01.500+0000");
    ASSERT_TRUE(parsed);
    EXPECT_DOUBLE_EQ(parsed->seconds, 1293840001.5);
    for (const char* bad : {"2011-01-01T00:00:01.500Z", "2011-02-30T00:00:00.000+0000",
                            "2011-1-01T00:00:00.000+0000", "2011-13-01T00:00:00.000+0000", ""})
        EXPECT_FALSE(ZyUtils::dateForUTCDate(bad)) << bad;
    EXPECT_TRUE(ZyUtils::dateForUTCDate(ZyUtils::UTCDate()));
    // Milliseconds a double cannot hold exactly still write back as read.
    for (const char* text :
         {"2020-02-29T12:34:56.471+0000", "2011-01-01T00:00:00.001+0000", "1969-12-31T23:59:59.999+0000",
          "1901-12-13T20:45:52.123+0000", "2099-12-31T23:59:59.999+0000"}) {
        std::optional<Date> date = ZyUtils::dateForUTCDate(text);
        ASSERT_TRUE(date) << text;
        EXPECT_EQ(ZyUtils::UTCDateForDate(*date), text);
    }

    // Upper-case version-4 form: the third group starts with 4 and the fourth with 8, 9, A or B.
    // Twenty draws must all differ.
    std::regex shape("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 20; ++i) {
        std::string uuid = ZyUtils::createUUID();
        EXPECT_TRUE(std::regex_match(uuid, shape)) << uuid;
        seen.insert(uuid);
    }
    EXPECT_EQ(seen.size(), 20u);

    Value error = dict({{"message", "x is not defined"}, {"sourceURL", "file:///b/app.js"}, {"line", 7}});
    // With a message, a source URL and a line, the text names only the last path component of the
    // source. Without those parts the same value is returned, compared by identity.
    EXPECT_EQ(ZyUtils::exceptionMessage(error), Value("x is not defined at app.js (line 7)"));
    Value partial = dict({{"message", "m"}});
    EXPECT_TRUE(ZyUtils::exceptionMessage(partial).same(partial));

    // Missing text stays missing. Each character in the set is replaced, a multi-byte UTF-8
    // character counting as one, so "a,b;cé" becomes "a__b__c__".
    EXPECT_EQ(ZyUtils::replaceString(std::nullopt, "a", "b"), std::nullopt);
    EXPECT_EQ(ZyUtils::replaceString("hello", "xyz", "-"), "hello");
    EXPECT_EQ(ZyUtils::replaceString("a,b;c\xC3\xA9", ",;\xC3\xA9", "__"), "a__b__c__");
}

TEST(ZyUtilsReadings, AnalyticsGoOutAsANotification) {
    Value received;
    auto token = NotificationCenter::defaultCenter().addObserver(
        "ZyAnalytics", [&](const Notification& n) { received = n.userInfo; });
    // The observer is removed straight after the call, so delivery must be synchronous. The user
    // info keeps the order type, name, data, and nil data becomes the null marker.
    ZyUtils::queueAnalytics(Value("app.feature"), Value("open"), Value());
    NotificationCenter::defaultCenter().removeObserver(token);
    ASSERT_TRUE(received.isDictionary());
    EXPECT_EQ(received.dictionary().keys(), (std::vector<std::string>{"type", "name", "data"}));
    EXPECT_EQ(received.dictionary().get("name"), Value("open"));
    EXPECT_TRUE(received.dictionary().get("data").isNull());
}

TEST(ZyUtilsReadings, ScalingImages) {
    RefPtr<Image> made = Image::create(100, 50);
    ASSERT_TRUE(made);
    Ref<Image> image(*made);
    // A uniform fill makes the sampled pixel independent of how scaling filters.
    std::fill(image->mutablePixels(), image->mutablePixels() + 100 * 50, 0xFF336699u);
    // A zero width returns the image itself. A zero height with a width keeps the source height,
    // so 100×50 scaled to {50, 0} gives 50×50.
    EXPECT_EQ(ZyUtils::scaleImage(image, {0, 50}).ptr(), image.ptr());
    EXPECT_EQ(ZyUtils::scaleImage(image, {0, 0}).ptr(), image.ptr());
    Ref<Image> smaller = ZyUtils::scaleImage(image, {50, 0});
    EXPECT_EQ(smaller->size(), (Size{50, 50}));
    EXPECT_EQ(smaller->pixelAt(25, 25), 0xFF336699u);
}

TEST(ZyUtilsReadings, DeviceChecks) {
    DeviceProfile saved = DeviceProfile::current();
    struct Case {
        const char* name;
        DeviceIdiom idiom;
        const char* model;
        const char* version;
        double scale;
        bool pad, retina, os32, os4, os42;
        const char* machine; // the played device's, never the host's
        bool iPhone4;
    } cases[] = {
        {"phone 4.2 at scale 2", DeviceIdiom::Phone, "iPhone", "4.2", 2, false, true, true, true, true,
         "iPhone3,1", true},
        {"phone 4.1", DeviceIdiom::Phone, "iPhone", "4.1", 1, false, false, true, true, false, "", false},
        {"phone 3.1 reports no scale", DeviceIdiom::Phone, "iPhone", "3.1.3", 2, false, false, false, false,
         false, "iPhone2,1", false},
        {"pad 4.2", DeviceIdiom::Pad, "iPad", "4.2", 1, true, false, true, true, true, "iPhone3,1", false},
        {"phone application on a pad", DeviceIdiom::Phone, "iPad", "4.2", 2, false, false, true, true, true,
         "iPad1,1", false},
        {"pad idiom before 3.2", DeviceIdiom::Pad, "iPad", "3.1", 1, false, false, false, false, false,
         "iPhone3,1", true},
        {"another machine", DeviceIdiom::Phone, "iPhone", "4.2", 2, false, true, true, true, true,
         "iPhone3,2", false},
    };
    for (const Case& c : cases) {
        DeviceProfile p;
        p.idiom = c.idiom;
        p.model = c.model;
        p.systemVersion = c.version;
        p.scale = c.scale;
        p.machine = c.machine;
        DeviceProfile::setCurrent(p);
        // Called after every profile change, so facts cached from the previous row do not carry
        // over.
        ZyUtils::forgetDeviceFacts();
        EXPECT_EQ(ZyUtils::isIPad(), c.pad) << c.name;
        EXPECT_EQ(ZyUtils::isRetinaDisplay(), c.retina) << c.name;
        EXPECT_EQ(ZyUtils::isiPhoneOS3_2OrGreater(), c.os32) << c.name;
        EXPECT_EQ(ZyUtils::isIOS4OrGreater(), c.os4) << c.name;
        EXPECT_EQ(ZyUtils::isIOS4_2OrGreater(), c.os42) << c.name;
        EXPECT_EQ(ZyUtils::isIPhone4(), c.iPhone4) << c.name;
    }

    // Worked out once: a later change of profile is not seen until the facts are forgotten.
    DeviceProfile p;
    p.scale = 2;
    DeviceProfile::setCurrent(p);
    ZyUtils::forgetDeviceFacts();
    EXPECT_TRUE(ZyUtils::isRetinaDisplay());
    p.scale = 1;
    DeviceProfile::setCurrent(p);
    EXPECT_TRUE(ZyUtils::isRetinaDisplay());

    // An unknown orientation reads as portrait. In landscape the bar frames stay 320 wide, and
    // contentFrame(true) starts 20 below the top while keeping a height of 460.
    p.orientation = OrientationUnknown;
    DeviceProfile::setCurrent(p);
    EXPECT_EQ(ZyUtils::orientation(), OrientationPortrait);
    EXPECT_TRUE(ZyUtils::isOrientationPortait());
    p.orientation = OrientationLandscapeLeft;
    DeviceProfile::setCurrent(p);
    EXPECT_TRUE(ZyUtils::isOrientationLandscape());
    EXPECT_EQ(ZyUtils::navBarRect(), Rect(0, 0, 320, 44));
    EXPECT_EQ(ZyUtils::navBarTitleViewSize(), (Size{300, 44}));
    EXPECT_EQ(ZyUtils::contentFrame(true), Rect(0, 20, 320, 460));
    EXPECT_EQ(ZyUtils::contentFrame(false), Rect(0, 0, 320, 460));

    // The real profile is restored and the cached facts dropped, so later tests see the real
    // device.
    DeviceProfile::setCurrent(saved);
    ZyUtils::forgetDeviceFacts();
}

TEST(ZyUtilsReadings, BarColours) {
    Webcolor::flushCache();
    // Only the shared clear colour from "transparent" gives style 1, translucency and no bar
    // colour. Another fully transparent colour gets style 0 and is passed on as the bar colour,
    // compared by identity; null gives no colour and style 0.
    RefPtr<Color> clear = ZyUtils::colorValue(Value("transparent"))->color();
    Ref<Color> seeThrough = Color::create(0, 0, 0, 0);
    EXPECT_EQ(ZyUtils::barStyleForColor(clear.get()), 1);
    EXPECT_TRUE(ZyUtils::barTranslucencyForColor(clear.get()));
    EXPECT_FALSE(ZyUtils::barColorForColor(clear.get()));
    EXPECT_EQ(ZyUtils::barStyleForColor(seeThrough.ptr()), 0);
    EXPECT_EQ(ZyUtils::barColorForColor(seeThrough.ptr()).get(), seeThrough.ptr());
    EXPECT_FALSE(ZyUtils::barColorForColor(nullptr));
    EXPECT_EQ(ZyUtils::barStyleForColor(nullptr), 0);
}

} // namespace
} // namespace zy
