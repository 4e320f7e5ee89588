/*
 * Tests the script-facing functions of StringFormat; each takes a Value array and returns text or
 * throws NativeException with a reason. The DeviceLocale fixture saves and restores the
 * process-wide DeviceProfile and sets ICU's default time zone to UTC, so date and time output does
 * not depend on the machine; useLocale changes only the locale. call and failure run a function on
 * an argument vector, and failure returns the exception's reason. The tests cover printf-style
 * formatting, width limits, argument checks, decimal and currency formatting by locale or pattern,
 * date and time styles and the fallback for an unknown locale.
 */
#include "Classes/support/StringFormat.h"
#include "platform/foundation/DeviceProfile.h"

#include <gtest/gtest.h>
#include <unicode/ucal.h>

namespace zy {
namespace {

// 2021-01-02 15:24:00 UTC
constexpr double kSaturdayAfternoon = 1609601040;

// Plays a device with the given locale; dates are shown in UTC.
class DeviceLocale : public testing::Test {
protected:
    void SetUp() override {
        m_saved = DeviceProfile::current();
        UErrorCode status = U_ZERO_ERROR;
        ucal_setDefaultTimeZone(u"UTC", &status);
        ASSERT_TRUE(U_SUCCESS(status));
        useLocale("en_US");
    }
    void TearDown() override { DeviceProfile::setCurrent(m_saved); }

    void useLocale(const std::string& locale) {
        DeviceProfile profile = m_saved;
        profile.locale = locale;
        DeviceProfile::setCurrent(profile);
    }

    // The vector is taken by value so callers can pass a braced list; fn receives a pointer to its
    // data and the count.
    static std::string call(std::string (*fn)(const Value*, size_t), std::vector<Value> args) {
        return fn(args.data(), args.size());
    }
    // The reason of the exception fn raises, or "no exception".
    static std::string failure(std::string (*fn)(const Value*, size_t), std::vector<Value> args) {
        try {
            fn(args.data(), args.size());
        } catch (const NativeException& e) {
            return e.reason();
        }
        return "no exception";
    }

private:
    DeviceProfile m_saved;
};

using StringFormatting = DeviceLocale;

// Integer conversions round, with ties going to the even neighbour (2.6 gives 3, -2.6 gives -3).
// Null and undefined values are skipped without using up a conversion, and booleans print as 1 and
// 0. A missing value prints nothing, as does %n. %2$s picks a value by position, and * takes a
// width or precision from the values. For %s, width and precision count characters, not bytes.
// Length modifiers are accepted, and unknown conversions print nothing.
TEST_F(StringFormatting, FormatConvertsEachValueToItsConversionsKind) {
    auto nums = [](std::initializer_list<double> list) {
        std::vector<Value> v;
        for (double d : list)
            v.push_back(Value(d));
        return v;
    };
    struct Case {
        const char* format;
        std::vector<Value> values;
        const char* expected;
    } cases[] = {
        {"%s has %d items", {Value("cart"), Value(2.6)}, "cart has 3 items"},
        {"%d", nums({2.5}), "2"}, // ties go to the even neighbour, as "%1.0f" prints them
        {"%d %d %d", nums({3.5, -2.6, 0.4}), "4 -3 0"},
        {"%i|%5d|%-5d|%05d", nums({7.7, 42.2, 42, 42}), "8|   42|42   |00042"},
        {"%d", nums({1e20}), "100000000000000000000"},
        {"%x %o", nums({255.6, 8}), "100 10"},
        {"%.2f and %e", nums({3.14159, 1234.5}), "3.14 and 1.234500e+03"},
        {"%s-%s", {Value("a"), Value::null(), Value("b")}, "a-b"},
        {"%s-%s", {Value("a"), Value::undefined(), Value("b")}, "a-b"},
        {"%@ %s %d", {Value(true), Value(false), Value(true)}, "1 0 1"},
        {"%s", {Value(2.5)}, "2.5"},
        {"%s and %s and %d", {Value("one")}, "one and  and "},
        {"x%ny", nums({5}), "xy"},
        {"%n%s", {Value("kept")}, "kept"},
        {"100%% %%d %%s", nums({1}), "100% %d %s"},
        {"tail %", {Value("unused")}, "tail %"},
        {"%2$s %1$s %3$s", {Value("a"), Value("b")}, "b a "},
        {"%*d|%.*f", nums({4, 7, 2, 3.14159}), "   7|3.14"},
        {"%.2s|%4s|", {Value("日本語"), Value("é")}, "日本|   é|"},
        {"%c%c", {Value(0x3042), Value("xyz")}, "あx"},
        {"%c", {Value(0xD800)}, ""},
        {"%lld %ld %hhd", nums({1.6, 2, 3}), "2 2 3"},
        {"%k|%y", nums({1, 2}), "|"},
    };
    for (const Case& c : cases) {
        // The format goes first and the values follow it, which is the argument layout
        // StringFormat::format reads.
        std::vector<Value> args{Value(c.format)};
        args.insert(args.end(), c.values.begin(), c.values.end());
        EXPECT_EQ(call(StringFormat::format, args), c.expected) << c.format;
    }
}

// A huge width is capped, so the padded result is 4096 characters long with the digit last. A huge
// precision is capped the same way, giving "1." and 4096 decimals. A negative width from *
// left-aligns the text, as in printf.
TEST_F(StringFormatting, FormatKeepsWidthsFromAScriptWithinBounds) {
    std::string wide = call(StringFormat::format, {Value("%999999999999d"), Value(1)});
    EXPECT_EQ(wide.size(), 4096u);
    EXPECT_EQ(wide.back(), '1');
    EXPECT_EQ(call(StringFormat::format, {Value("%.999999999f"), Value(1)}).size(), 4096u + 2);
    EXPECT_EQ(call(StringFormat::format, {Value("%*s|"), Value(-3), Value("a")}), "a  |");
}

// Fewer than two arguments are refused, so a format on its own is an error. A format that is not
// text is reported by its type, and null is named null.
TEST_F(StringFormatting, FormatRefusesTooFewArgumentsAndAFormatThatIsNotText) {
    EXPECT_EQ(failure(StringFormat::format, {}), "invalid number of arguments");
    EXPECT_EQ(failure(StringFormat::format, {Value("x")}), "invalid number of arguments");
    EXPECT_EQ(failure(StringFormat::format, {Value(5), Value("a")}),
              "Invalid type passed to function. expected: String, was: Number");
    EXPECT_EQ(failure(StringFormat::format, {Value::null(), Value("a")}),
              "Invalid type passed to function. expected: String, was: null");
}

// The optional second argument is either a locale, in either separator form, or a pattern; with
// three arguments the second is the locale and the third the pattern. A null, an unknown locale
// such as qq_ZZ or a pattern in the locale position leaves the device locale in use. Without a
// pattern, at most three decimals are kept (0.12345 gives 0.123). The part of a pattern after ';'
// is used for negatives only when it is not empty.
TEST_F(StringFormatting, DecimalsFollowTheLocaleOrAPattern) {
    struct Case {
        const char* deviceLocale;
        std::vector<Value> args;
        const char* expected;
    } cases[] = {
        {"en_US", {Value(1234.5)}, "1,234.5"},
        {"en_US", {Value(1234)}, "1,234"},
        {"en_US", {Value(0.12345)}, "0.123"},
        {"en_US", {Value(1234.5), Value("de_DE")}, "1.234,5"},
        {"en_US", {Value(1234.5), Value("de-DE")}, "1.234,5"},
        {"de_DE", {Value(1234.5)}, "1.234,5"},
        {"en_US", {Value(1234.5), Value("qq_ZZ")}, "1,234.5"},
        {"en_US", {Value(-5), Value("0.00;(0.00)")}, "(5.00)"},
        {"en_US", {Value(5), Value("0.00;(0.00)")}, "5.00"},
        // Without a negative part a negative number keeps its sign.
        {"en_US", {Value(-5), Value("0.00")}, "-5.00"},
        {"en_US", {Value(-5), Value("0.00;")}, "-5.00"},
        {"de_DE", {Value(-1234.5), Value("#,##0.00")}, "-1.234,50"},
        {"en_US", {Value(1234.5), Value("de_DE"), Value("#,##0.00")}, "1.234,50"},
        {"en_US", {Value(1234.5), Value("0.0"), Value("#,##0.00")}, "1,234.50"},
        {"en_US", {Value(1234.5), Value::null(), Value("0")}, "1234"},
        {"en_US", {Value(true)}, "1"},
    };
    for (const Case& c : cases) {
        useLocale(c.deviceLocale);
        EXPECT_EQ(call(StringFormat::formatDecimal, c.args), c.expected)
            << c.deviceLocale << " " << c.args[0].description() << " " << c.args.size();
    }
}

// A pattern with an unclosed quote is reported as an unexpected value, and the message repeats the
// pattern.
TEST_F(StringFormatting, DecimalsRefuseWhatTheyCannotFormat) {
    EXPECT_EQ(failure(StringFormat::formatDecimal, {}), "invalid number of arguments");
    EXPECT_EQ(failure(StringFormat::formatDecimal, {Value("12")}),
              "Invalid type passed to function. expected: Number, was: String");
    EXPECT_EQ(failure(StringFormat::formatDecimal, {Value(1), Value(2)}),
              "Invalid type passed to function. expected: String, was: Number");
    EXPECT_EQ(failure(StringFormat::formatDecimal, {Value(1), Value("0.0'")}),
              "Value was not the value expected. invalid number pattern: 0.0'");
}

// The symbol, its position, the number of decimals and the spacing all come from the device
// locale: de_DE puts the symbol after a no-break space, and ja_JP shows no decimals.
TEST_F(StringFormatting, CurrencyFollowsTheDevicesLocale) {
    struct Case {
        const char* deviceLocale;
        Value number;
        const char* expected;
    } cases[] = {
        {"en_US", Value(1234.5), "$1,234.50"},
        {"en_US", Value(-3), "-$3.00"},
        {"de_DE", Value(1234.5), "1.234,50\u00a0€"},
        {"ja_JP", Value(1234), "￥1,234"},
    };
    for (const Case& c : cases) {
        useLocale(c.deviceLocale);
        EXPECT_EQ(call(StringFormat::formatCurrency, {c.number}), c.expected) << c.deviceLocale;
    }
    EXPECT_EQ(failure(StringFormat::formatCurrency, {}), "invalid number of arguments");
    EXPECT_EQ(failure(StringFormat::formatCurrency, {Value("1")}),
              "Invalid type passed to function. expected: Number, was: String");
}

// Only short, medium and long change the output; "full" and a number style both give the short
// form. A plain number is refused where a Date is expected.
TEST_F(StringFormatting, DatesAndTimesTakeTheirStyleAndNothingElse) {
    const Value when(Date{kSaturdayAfternoon});
    struct Case {
        const char* deviceLocale;
        std::string (*fn)(const Value*, size_t);
        std::vector<Value> args;
        const char* expected;
    } cases[] = {
        {"en_US", StringFormat::formatDate, {when}, "1/2/21"},
        {"en_US", StringFormat::formatDate, {when, Value("short")}, "1/2/21"},
        {"en_US", StringFormat::formatDate, {when, Value("medium")}, "Jan 2, 2021"},
        {"en_US", StringFormat::formatDate, {when, Value("long")}, "January 2, 2021"},
        {"en_US", StringFormat::formatDate, {when, Value("full")}, "1/2/21"},
        {"en_US", StringFormat::formatDate, {when, Value(3)}, "1/2/21"},
        {"de_DE", StringFormat::formatDate, {when, Value("medium")}, "02.01.2021"},
        {"de_DE", StringFormat::formatDate, {when, Value("long")}, "2. Januar 2021"},
        {"en_US", StringFormat::formatTime, {when}, "3:24\u202fPM"},
        {"en_US", StringFormat::formatTime, {when, Value("medium")}, "3:24:00\u202fPM"},
        {"en_US", StringFormat::formatTime, {when, Value("long")}, "3:24:00\u202fPM UTC"},
        {"en_US", StringFormat::formatTime, {when, Value("full")}, "3:24\u202fPM"},
        {"de_DE", StringFormat::formatTime, {when}, "15:24"},
    };
    for (const Case& c : cases) {
        useLocale(c.deviceLocale);
        EXPECT_EQ(call(c.fn, c.args), c.expected)
            << c.deviceLocale << " " << (c.args.size() > 1 ? c.args[1].description() : "no style");
    }
    EXPECT_EQ(failure(StringFormat::formatDate, {}), "invalid number of arguments");
    EXPECT_EQ(failure(StringFormat::formatTime, {}), "invalid number of arguments");
    EXPECT_EQ(failure(StringFormat::formatDate, {Value(kSaturdayAfternoon)}),
              "Invalid type passed to function. expected: Date, was: Number");
}

// An unknown device locale is reported as en_US, so formatting follows English rules.
TEST_F(StringFormatting, AnUnknownDeviceLocaleFormatsAsEnglish) {
    useLocale("qq_ZZ");
    EXPECT_EQ(StringFormat::currentLocale(), "en_US");
    EXPECT_EQ(call(StringFormat::formatDecimal, {Value(1234.5)}), "1,234.5");
}

} // namespace
} // namespace zy
