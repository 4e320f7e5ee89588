#pragma once

#include "platform/base/Value.h"
#include "platform/render/Color.h"

#include <string>

namespace zy {

class WebFont;

// Readings of script values as fonts, and the bar colours a native colour gives (the colour
// readings, which give colour proxies, are ZyUtils' own).
// Stateless; safe on any thread.
class ColorFontReading {
public:
    ColorFontReading() = delete;

    // A dictionary gives a description updated from it; text gives the family at size 14.
    static RefPtr<WebFont> fontValue(const Value& value, RefPtr<WebFont> def);
    static Ref<WebFont> fontValue(const Value& value);

    // Bar colours from a colour's native colour (null for "default"); "clear" is the very
    // clear-colour object, not any colour whose alpha is 0.
    static int barStyleForColor(const Color* color);
    static RefPtr<Color> barColorForColor(const Color* color);
    static bool barTranslucencyForColor(const Color* color);
};

} // namespace zy
