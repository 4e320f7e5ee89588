#pragma once

#include "platform/base/Value.h"

#include <climits>
#include <string>
#include <string_view>

namespace zy {

// How formatValues reads its values. The defaults suit formats written into native code.
struct FormatRules {
    // Integer conversions take a number rounded to the nearest whole (ties to even, as "%.0f"
    // prints it) instead of its integer part; "%d" and "%i" print numbers of any size that way.
    bool roundToWhole = false;
    // Width and precision beyond this are cut to it, so a format from outside cannot ask for
    // gigabytes of padding.
    int fieldLimit = INT_MAX;
    // Width and precision of texts count characters and never split one; "%c" takes a code
    // point. Otherwise they count bytes and "%c" takes one byte.
    bool countCharacters = false;
};

// printf-style formatting that never hands its arguments to printf unchecked: each conversion
// (flags, width, precision, "*" and "n$" included) takes the next value and converts it to that
// conversion's kind. "%@" gives a value's description; a missing value prints nothing; "%n"
// and unknown conversions print nothing and take no value; "%%" is a percent sign.
std::string formatValues(std::string_view format, const Value* values, size_t count,
                         const FormatRules& rules);
inline std::string formatValues(std::string_view format, const Value* values, size_t count) {
    return formatValues(format, values, count, FormatRules{});
}

template <class... Args> std::string format(std::string_view fmt, const Args&... args) {
    if constexpr (sizeof...(Args) == 0) {
        return formatValues(fmt, nullptr, 0);
    } else {
        const Value values[] = {Value(args)...};
        return formatValues(fmt, values, sizeof...(Args));
    }
}

} // namespace zy
