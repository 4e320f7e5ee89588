/*
 * Turns script values into fonts, and maps a native colour to the three bar settings, where only
 * the clear-colour object gives a distinct result.
 */
#include "Classes/support/ColorFontReading.h"

#include "Classes/support/WebFont.h"

namespace zy {

RefPtr<WebFont> ColorFontReading::fontValue(const Value& value, RefPtr<WebFont> def) {
    if (value.isDictionary()) {
        Ref<WebFont> font = WebFont::create();
        font->updateWithDict(value, nullptr);
        return font;
    }
    if (value.isString()) {
        Ref<WebFont> font = WebFont::create();
        font->setFamily(value.string());
        font->setSize(14);
        return font;
    }
    return def;
}

Ref<WebFont> ColorFontReading::fontValue(const Value& value) {
    RefPtr<WebFont> font = fontValue(value, nullptr);
    // Null, numbers and any value that is neither a dictionary nor text fall back to the default
    // font.
    return font ? font.releaseNonNull() : WebFont::defaultFont();
}

// ---- bar colours ----

static bool isClear(const Color* color) {
    return color && color == Color::clearColor().ptr();
}

int ColorFontReading::barStyleForColor(const Color* color) {
    return isClear(color) ? 1 : 0;
}

// The clear colour gives style 1, no colour and translucency; any other colour gives style 0,
// itself and no translucency; null gives 0, no colour and no translucency.
RefPtr<Color> ColorFontReading::barColorForColor(const Color* color) {
    if (!color || isClear(color)) return nullptr;
    return RefPtr<Color>(const_cast<Color*>(color));
}

bool ColorFontReading::barTranslucencyForColor(const Color* color) {
    return isClear(color);
}

} // namespace zy
