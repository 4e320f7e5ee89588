#pragma once

#include "platform/base/Value.h"

#include <optional>
#include <string>
#include <string_view>

namespace zy {

// Text and date helpers: script error messages, character replacement, identifiers and the
// UTC date text the runtime exchanges.
class TextAndDates {
public:
    TextAndDates() = delete;

    static Value exceptionMessage(const Value& value);
    static std::optional<std::string> replaceString(const std::optional<std::string>& text,
                                                    std::string_view characters,
                                                    std::string_view replacement);
    static std::string createUUID();
    static std::string UTCDateForDate(Date date);
    static std::string UTCDate();
    static std::optional<Date> dateForUTCDate(std::string_view text);
};

} // namespace zy
