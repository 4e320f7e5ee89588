#pragma once

#include "platform/base/Value.h"
#include "platform/render/Color.h"

#include <string>

namespace zy {

class WebFont;

// Readings of script values as colours and fonts, and the bar colours a colour gives.
// Stateless; safe on any thread.
class ColorFontReading {
public:
    ColorFontReading() = delete;

    // A colour object unchanged; text (or a number's text) through the colour names. Null
    // for anything else, for text that names no colour, and for "default", which means that
    // no colour is set.
    static RefPtr<Color> colorValue(const Value& value);
    // The colour of one key of a property dictionary, as ValueReading's keyed readings do.
    static RefPtr<Color> colorValue(const std::string& key, const Value& properties, RefPtr<Color> def,
                                    bool* exists = nullptr);
    static RefPtr<Color> colorValue(const std::string& key, const Value& properties);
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
