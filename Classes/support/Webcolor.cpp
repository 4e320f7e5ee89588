/*
 * Turns colour text into colours through one process-wide cache guarded by cacheMutex. The cache
 * is built on first use with named colours and a few hex spellings of black and white.
 * webColorNamed falls back to hexadecimal parsing and then colour-function parsing, and adds each
 * result as an entry that can be evicted. Only parsed entries are listed in parsedKeys, so
 * eviction never touches the prebuilt ones. The checkmark colour shares the mutex and is dropped
 * along with the cache by flushCache.
 */
#include "Classes/support/Webcolor.h"

#include "Classes/support/TextReading.h"
#include "platform/base/Log.h"
#include "platform/foundation/URL.h"
#include "platform/render/Image.h"

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace zy {

namespace {

// colors holds every entry; parsedKeys lists only the parsed ones, in insertion order, for
// eviction.
struct ColorCache {
    std::unordered_map<std::string, Ref<Color>> colors;
    std::deque<std::string> parsedKeys; // oldest first
};

std::mutex cacheMutex;
std::optional<ColorCache> cache;
RefPtr<Color> checkmark;

// The background of grouped tables: fine vertical stripes of two close blue-greys.
Ref<Color> strippedColor() {
    // Seven one-pixel columns, four of the first grey and then three of the second, which the
    // pattern colour tiles.
    constexpr int width = 7;
    RefPtr<Image> image = Image::create(width, 1);
    for (int x = 0; x < width; ++x)
        image->mutablePixels()[x] = x < 4 ? 0xFFC5CCD4u : 0xFFCBD2D8u;
    return Color::pattern(Ref<Image>(*image));
}

ColorCache makeCache() {
    ColorCache c;
    auto add = [&](const char* key, Ref<Color> color) { c.colors.emplace(key, std::move(color)); };
    Ref<Color> black = Color::blackColor();
    Ref<Color> white = Color::whiteColor();
    add("black", black);
    add("gray", Color::create(0.5, 0.5, 0.5));
    add("darkgray", Color::create(1.0 / 3, 1.0 / 3, 1.0 / 3));
    add("lightgray", Color::create(2.0 / 3, 2.0 / 3, 2.0 / 3));
    add("white", white);
    add("red", Color::create(1, 0, 0));
    add("green", Color::create(0, 1, 0));
    add("blue", Color::create(0, 0, 1));
    add("cyan", Color::create(0, 1, 1));
    add("yellow", Color::create(1, 1, 0));
    add("magenta", Color::create(1, 0, 1));
    add("orange", Color::create(1, 0.5, 0));
    add("purple", Color::create(0.5, 0, 0.5));
    add("brown", Color::create(0.6, 0.4, 0.2));
    add("transparent", Color::clearColor());
    add("stripped", strippedColor());
    add("aqua", Color::fromRGBA8(0, 255, 255));
    add("fuchsia", Color::fromRGBA8(255, 0, 255));
    add("lime", Color::fromRGBA8(0, 255, 0));
    add("maroon", Color::fromRGBA8(136, 0, 0));
    add("pink", Color::fromRGBA8(255, 192, 203));
    add("navy", Color::fromRGBA8(0, 0, 128));
    add("silver", Color::fromRGBA8(192, 192, 192));
    add("olive", Color::fromRGBA8(128, 128, 0));
    add("teal", Color::fromRGBA8(0, 128, 128));
    // Lookup keys have '#' removed and are lowered, so '#FFF' finds these prebuilt 'fff' entries
    // without parsing.
    for (const char* key : {"fff", "ffff", "ffffff", "ffffffff"})
        add(key, white);
    for (const char* key : {"000", "f000", "000000", "ff000000"})
        add(key, black);
    return c;
}

// Caller holds cacheMutex; builds the cache on first use and again after a flush.
ColorCache& cacheLocked() {
    if (!cache) cache = makeCache();
    return *cache;
}

// Characters as the platform's text counts them: UTF-16 units.
size_t textLength(std::string_view text) {
    // An ASCII byte or lead byte counts as one unit; a four-byte lead byte counts one more,
    // because such characters take two UTF-16 units.
    size_t n = 0;
    for (unsigned char b : text) {
        if ((b & 0xC0) != 0x80) ++n;
        if (b >= 0xF0) ++n;
    }
    return n;
}

std::string_view trimBlanksAndTabs(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

std::string lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

} // namespace

RefPtr<Color> Webcolor::webColorNamed(const Value& value) {
    if (!value.isString()) return nullptr;
    std::string_view text = trimBlanksAndTabs(value.string());
    if (text.starts_with('#')) text.remove_prefix(1);
    std::string key = lowered(text);
    {
        std::lock_guard guard(cacheMutex);
        ColorCache& c = cacheLocked();
        if (auto it = c.colors.find(key); it != c.colors.end()) return it->second.ptr();
    }

    RefPtr<Color> color = colorForHex(key);
    if (!color) color = colorForRGBFunction(key);
    if (!color) return nullptr;

    std::lock_guard guard(cacheMutex);
    ColorCache& c = cacheLocked();
    auto [it, inserted] = c.colors.emplace(key, Ref<Color>(*color));
    if (!inserted) return it->second.ptr(); // another thread parsed the same text first
    c.parsedKeys.push_back(key);
    // Past 256 parsed entries the oldest parsed key is dropped: the 257th parse removes the first.
    if (c.parsedKeys.size() > kMaxParsedColors) {
        c.colors.erase(c.parsedKeys.front());
        c.parsedKeys.pop_front();
    }
    return color;
}

RefPtr<Color> Webcolor::colorForHex(std::string_view text) {
    size_t length = textLength(text);
    // '#' counts toward the length but is skipped when digits are read.
    if (length != 3 && length != 4 && length != 6 && length != 7 && length != 8) {
        log("[WARN] Hex color passed looks invalid: %@", std::string(text));
        return nullptr;
    }
    uint32_t number = 0;
    for (char c : text) {
        if (c == '#') continue;
        int digit = URL::hexDigitValue(c);
        if (digit < 0) return nullptr;
        number = (number << 4) | static_cast<uint32_t>(digit);
    }
    // Short forms double each digit: 'f80' becomes 0xFF8800. With four digits the first one is
    // alpha, so '8f00' becomes 0x88FF0000, alpha 0x88 and red 0xFF; eight digits also put alpha
    // first.
    if (length == 3 || length == 4) {
        uint32_t doubled = 0;
        for (int i = 0; i < 4; ++i) {
            uint32_t digit = (number >> (4 * i)) & 0xF;
            doubled |= (digit * 0x11) << (8 * i);
        }
        number = doubled;
    }
    double red = ((number >> 16) & 0xFF) / 255.0;
    double green = ((number >> 8) & 0xFF) / 255.0;
    double blue = (number & 0xFF) / 255.0;
    double alpha = (length == 4 || length == 8) ? ((number >> 24) & 0xFF) / 255.0 : 1.0;
    return Color::create(red, green, blue, alpha);
}

RefPtr<Color> Webcolor::colorForRGBFunction(std::string_view text) {
    size_t open = text.find('(');
    // The name before '(' is not checked. 'rgb(255, 128, 0)' gives red 1, green 128/255, blue 0
    // and alpha 1; with no third comma, the blue part runs to the end.
    if (open == std::string_view::npos || text.empty() || text.back() != ')') return nullptr;
    std::string_view inner = text.substr(open + 1, text.size() - open - 2);
    size_t first = inner.find(',');
    if (first == std::string_view::npos) return nullptr;
    size_t second = inner.find(',', first + 1);
    if (second == std::string_view::npos) return nullptr;
    size_t third = inner.find(',', second + 1);

    double red = text::doubleReading(inner.substr(0, first));
    double green = text::doubleReading(inner.substr(first + 1, second - first - 1));
    double blue = text::doubleReading(inner.substr(
        second + 1, third == std::string_view::npos ? std::string_view::npos : third - second - 1));
    double alpha = third == std::string_view::npos ? 1.0 : text::doubleReading(inner.substr(third + 1));
    return Color::create(red / 255.0, green / 255.0, blue / 255.0, alpha);
}

Ref<Color> Webcolor::checkmarkColor() {
    std::lock_guard guard(cacheMutex);
    // Made lazily under the cache lock and made again after flushCache.
    if (!checkmark) checkmark = Color::fromRGBA8(55, 79, 130);
    return Ref<Color>(*checkmark);
}

bool Webcolor::isDarkColor(const Color& color) {
    // Weighted brightness on a 0 to 255 scale: pure blue gives about 29 and counts as dark, while
    // pure green gives about 150 and does not.
    double brightness =
        (299 * color.red() * 255 + 587 * color.green() * 255 + 114 * color.blue() * 255) / 1000;
    return brightness < 125;
}

void Webcolor::flushCache() {
    std::lock_guard guard(cacheMutex);
    cache.reset();
    checkmark = nullptr;
}

size_t Webcolor::cachedColorCount() {
    std::lock_guard guard(cacheMutex);
    return cache ? cache->colors.size() : 0;
}

} // namespace zy
