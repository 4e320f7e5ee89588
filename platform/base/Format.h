#pragma once

#include "platform/base/Value.h"

#include <string>
#include <string_view>

namespace zy {

// printf-style formatting that never hands its arguments to printf unchecked: each conversion
// (flags, width, precision) takes the next value and converts it to that conversion's kind.
// "%@" gives a value's description; a missing value prints nothing; "%n" prints nothing.
std::string formatValues(std::string_view format, const Value* values, size_t count);

template <class... Args> std::string format(std::string_view fmt, const Args&... args) {
    if constexpr (sizeof...(Args) == 0) {
        return formatValues(fmt, nullptr, 0);
    } else {
        const Value values[] = {Value(args)...};
        return formatValues(fmt, values, sizeof...(Args));
    }
}

} // namespace zy
