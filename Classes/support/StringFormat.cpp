/*
 * Implements the String formatting functions a script calls; bad arguments raise NativeException
 * under one fixed exception name. format passes its values to the platform's formatValues. The
 * date, time, decimal and currency functions open ICU formatters for currentLocale, which falls
 * back to en_US, and read their output through icuText. Formatters are held in unique_ptrs with
 * ICU's close functions, so a formatter is closed even when raise throws after it was opened.
 */
#include "Classes/support/StringFormat.h"

#include "Classes/support/ArgumentErrors.h"
#include "Classes/support/IcuText.h"
#include "platform/base/Format.h"
#include "platform/foundation/DeviceProfile.h"

#include <cmath>
#include <memory>
#include <unicode/udat.h>
#include <unicode/unum.h>
#include <vector>

namespace zy {

namespace {

constexpr const char* kExceptionName = "org.vuvudidizerid";
// Widths and precisions a script may ask for; more is cut to this.
constexpr int kScriptFieldLimit = 4096;

[[noreturn]] void raise(std::string reason) {
    throw NativeException(kExceptionName, std::move(reason));
}

void requireArguments(size_t count, size_t minimum) {
    if (count < minimum) raise(kInvalidArgumentCount);
}

// One of the argument-check reasons with its detail, as "%@. %@".
[[noreturn]] void raise(const char* reason, const std::string& detail) {
    raise(format("%@. %@", reason, detail));
}

[[noreturn]] void raiseType(const char* expected, const Value& given) {
    raise(kInvalidTypeReason, typeDetail(expected, given.typeName()));
}

// Runs an ICU call that fills a UTF-16 buffer, growing the buffer when it was too small.
template <class Fill> std::string icuText(Fill fill) {
    std::u16string buffer(64, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    // Most results fit in the first 64 units. On overflow ICU returns the full length, so the
    // buffer is regrown to length + 1, leaving room for a terminator, and the call is made again.
    int32_t length = fill(buffer.data(), static_cast<int32_t>(buffer.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        buffer.assign(static_cast<size_t>(length) + 1, u'\0');
        status = U_ZERO_ERROR;
        length = fill(buffer.data(), static_cast<int32_t>(buffer.size()), &status);
    }
    if (U_FAILURE(status) || length < 0) return {};
    // Taking the min keeps the resize inside the buffer even if the returned length is larger than
    // it.
    buffer.resize(std::min(static_cast<size_t>(length), buffer.size()));
    return toUTF8(buffer);
}

using NumberFormat = std::unique_ptr<UNumberFormat, decltype(&unum_close)>;
using DateFormat = std::unique_ptr<UDateFormat, decltype(&udat_close)>;

NumberFormat openNumberFormat(UNumberFormatStyle style, const std::string& locale) {
    UErrorCode status = U_ZERO_ERROR;
    NumberFormat formatter(unum_open(style, nullptr, 0, locale.c_str(), nullptr, &status), &unum_close);
    // A formatter opened with a failing status is closed at once, so any failure to make one ends
    // in the raise below.
    if (U_FAILURE(status)) formatter.reset();
    if (!formatter) raise(kPlatformErrorReason, "the number formatter could not be made");
    return formatter;
}

std::string formatNumber(UNumberFormat* formatter, const Value& number) {
    // Integers go through the 64-bit call to keep digits a double would lose. A value of type 'Q'
    // whose unsigned reading is above INT64_MAX would not fit toInt64, so it takes the double path
    // instead.
    if (number.isIntegerNumber() && !(number.numberType() == 'Q' && number.toUInt64() > INT64_MAX)) {
        int64_t n = number.toInt64();
        return icuText([&](UChar* out, int32_t size, UErrorCode* status) {
            return unum_formatInt64(formatter, n, out, size, nullptr, status);
        });
    }
    double d = number.toDouble();
    return icuText([&](UChar* out, int32_t size, UErrorCode* status) {
        return unum_formatDouble(formatter, d, out, size, nullptr, status);
    });
}

const Value& requireNumber(const Value& v) {
    if (!v.isNumber()) raiseType("Number", v);
    return v;
}

// A date a script can hold: finite and within the ±100,000,000 days of a script Date. Any
// other would print as a made-up day.
void requireValidDate(const Value& v) {
    // 8.64e15 ms is 100,000,000 days × 86,400,000 ms a day; non-finite values such as NaN fail the
    // first test.
    double ms = v.date().seconds * 1000.0;
    if (!std::isfinite(ms) || std::abs(ms) > 8.64e15)
        raise("Invalid type passed to function. expected: Date, was: Invalid Date");
}

UDateFormatStyle dateStyle(const Value* args, size_t count) {
    // The style is the second argument; a missing or non-string argument gives short.
    if (count < 2 || !args[1].isString()) return UDAT_SHORT;
    const std::string& style = args[1].string();
    if (style == "medium") return UDAT_MEDIUM;
    if (style == "long") return UDAT_LONG;
    return UDAT_SHORT;
}

std::string formatDateTime(const Value* args, size_t count, bool time) {
    requireArguments(count, 1);
    if (!args[0].isDate()) raiseType("Date", args[0]);
    requireValidDate(args[0]);
    UDateFormatStyle style = dateStyle(args, count);
    std::string locale = StringFormat::currentLocale();
    UErrorCode status = U_ZERO_ERROR;
    // The time function puts the style on the time and none on the date, and the date function
    // does the reverse, so each prints one part only; a null zone ID means ICU's default time
    // zone.
    DateFormat formatter(udat_open(time ? style : UDAT_NONE, time ? UDAT_NONE : style, locale.c_str(),
                                   nullptr, -1, nullptr, 0, &status),
                         &udat_close);
    if (U_FAILURE(status)) formatter.reset();
    if (!formatter) raise(kPlatformErrorReason, "the date formatter could not be made");
    // UDate counts milliseconds, so the value's seconds are scaled by 1000.
    UDate when = args[0].date().seconds * 1000.0;
    return icuText([&](UChar* out, int32_t size, UErrorCode* s) {
        return udat_format(formatter.get(), when, out, size, nullptr, s);
    });
}

bool looksLikePattern(const std::string& text) {
    // Any of 0, #, '.' or ',' marks the text as a pattern: "#,##0.00" is a pattern and "de_DE" is
    // not.
    return text.find_first_of("0#.,") != std::string::npos;
}

// A positive pattern, and a negative one after ";" (the positive one's with a minus sign
// when none is given).
std::string numberPattern(const std::string& text) {
    // Example: "0.00;(0.00);x" gives "0.00;(0.00)", dropping everything after a second ";".
    // "0.00;" gives "0.00", leaving ICU to derive the negative form from the positive one.
    size_t split = text.find(';');
    if (split == std::string::npos) return text;
    std::string positive = text.substr(0, split);
    std::string negative = text.substr(split + 1);
    negative = negative.substr(0, negative.find(';'));
    if (negative.empty()) return positive;
    return positive + ";" + negative;
}

} // namespace

std::string StringFormat::currentLocale() {
    // knownLocale refuses empty identifiers and those whose language ICU cannot place, so such a
    // device locale falls back.
    if (auto locale = knownLocale(DeviceProfile::current().locale)) return *locale;
    return "en_US";
}

std::string StringFormat::format(const Value* args, size_t count) {
    requireArguments(count, 2);
    if (!args[0].isString()) raiseType("String", args[0]);
    std::vector<Value> values;
    // requireArguments has ensured count >= 2, so count - 1 cannot wrap.
    values.reserve(count - 1);
    for (size_t i = 1; i < count; ++i) {
        // Every date must pass the range check. Values for which isNothing holds are dropped here,
        // which is what shifts later values up.
        if (args[i].isDate()) requireValidDate(args[i]);
        if (!args[i].isNothing()) values.push_back(args[i]);
    }
    FormatRules rules;
    rules.roundToWhole = true;
    rules.fieldLimit = kScriptFieldLimit;
    rules.countCharacters = true;
    // Whatever the format and values produce, the returned text is valid UTF-8, with any bad
    // sequence replaced by U+FFFD.
    return validUTF8(formatValues(args[0].string(), values.data(), values.size(), rules));
}

std::string StringFormat::formatDate(const Value* args, size_t count) {
    return formatDateTime(args, count, false);
}

std::string StringFormat::formatTime(const Value* args, size_t count) {
    return formatDateTime(args, count, true);
}

std::string StringFormat::formatDecimal(const Value* args, size_t count) {
    requireArguments(count, 1);
    const Value& number = requireNumber(args[0]);
    std::string locale = currentLocale();
    std::string pattern;
    // The second argument is either a pattern or a locale; text that is neither pattern-like nor a
    // known locale is ignored, and the device locale stays. A pattern given as the third argument
    // overrides one given as the second.
    if (count >= 2 && !args[1].isNothing()) {
        if (!args[1].isString()) raiseType("String", args[1]);
        const std::string& text = args[1].string();
        if (looksLikePattern(text))
            pattern = text;
        else if (auto known = knownLocale(text))
            locale = *known;
    }
    if (count >= 3 && !args[2].isNothing()) {
        if (!args[2].isString()) raiseType("String", args[2]);
        pattern = args[2].string();
    }
    NumberFormat formatter = openNumberFormat(UNUM_DECIMAL, locale);
    if (!pattern.empty()) {
        std::u16string icuPattern = toUTF16(numberPattern(pattern));
        UErrorCode status = U_ZERO_ERROR;
        // false marks the pattern as not localized, so it always uses the ASCII pattern symbols
        // whatever the locale.
        unum_applyPattern(formatter.get(), false, icuPattern.data(), static_cast<int32_t>(icuPattern.size()),
                          nullptr, &status);
        // validUTF8 keeps bad bytes from the script out of the exception's reason.
        if (U_FAILURE(status)) raise(kUnexpectedValueReason, "invalid number pattern: " + validUTF8(pattern));
    }
    return formatNumber(formatter.get(), number);
}

std::string StringFormat::formatCurrency(const Value* args, size_t count) {
    requireArguments(count, 1);
    const Value& number = requireNumber(args[0]);
    NumberFormat formatter = openNumberFormat(UNUM_CURRENCY, currentLocale());
    return formatNumber(formatter.get(), number);
}

} // namespace zy
