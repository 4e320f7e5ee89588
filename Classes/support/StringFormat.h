#pragma once

#include "platform/base/Value.h"

#include <string>

namespace zy {

// The engines behind the script functions String.format, String.formatDate,
// String.formatTime, String.formatDecimal and String.formatCurrency. Each takes the script's
// arguments as native values and returns the text; a wrong number of arguments
// (kInvalidArgumentCount), or a value it cannot use, raises a NativeException whose reason
// becomes the script's exception.
// Numbers, dates and currencies follow the device's locale.
class StringFormat {
public:
    // A format text, then values. "%s" and "%@" print a value's description, "%d" a number
    // rounded to a whole one; null and undefined values are left out, so later values move up.
    // The format is never handed to printf.
    static std::string format(const Value* args, size_t count);
    // A date, then an optional style: "short", "medium" or "long" (anything else is short).
    static std::string formatDate(const Value* args, size_t count);
    static std::string formatTime(const Value* args, size_t count);
    // A number, then an optional locale identifier or pattern, then an optional pattern.
    static std::string formatDecimal(const Value* args, size_t count);
    // A number, as currency.
    static std::string formatCurrency(const Value* args, size_t count);

    // The device's locale identifier ("en_US"), which the formatters use.
    static std::string currentLocale();
};

} // namespace zy
