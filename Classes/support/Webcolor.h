#pragma once

#include "platform/base/Value.h"
#include "platform/render/Color.h"

#include <cstddef>
#include <string_view>

namespace zy {

// Colour text as scripts write it (a name, hexadecimal digits with or without "#", or a
// colour function such as rgb(255, 0, 0)) turned into colours, with one process-wide cache
// keyed by the text. Safe to call from any thread.
class Webcolor {
public:
    Webcolor() = delete;

    // Colours parsed from text are kept up to this many; the oldest goes first. The named
    // colours are always kept.
    static constexpr size_t kMaxParsedColors = 256;

    // The colour for colour text, or null; a value that is not text gives null.
    static RefPtr<Color> webColorNamed(const Value& value);
    // Hexadecimal text of 3, 4, 6, 7 or 8 characters ("#" counted); null otherwise, with a
    // warning when the length is wrong.
    static RefPtr<Color> colorForHex(std::string_view text);
    // "name(r, g, b)" or "name(r, g, b, a)"; red, green and blue on the scale 0 to 255,
    // alpha 0 to 1; nothing is clamped. Null when the text is not of that form.
    static RefPtr<Color> colorForRGBFunction(std::string_view text);

    static Ref<Color> checkmarkColor();
    static bool isDarkColor(const Color& color);
    // Drops the cache and the checkmark colour; both are made again on next use.
    static void flushCache();
    // How many colours the cache holds now (0 before the first lookup and after a flush).
    static size_t cachedColorCount();
};

} // namespace zy
