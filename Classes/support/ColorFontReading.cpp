#include "Classes/support/ColorFontReading.h"

#include "Classes/support/ReadingHelpers.h"
#include "Classes/support/WebFont.h"
#include "Classes/support/Webcolor.h"

namespace zy {

using namespace reading;

namespace {

// What colour text names: "default" (in any case) is a name without a native colour. This is
// where the colour proxy of the view system takes over: it carries the name and the colour.
struct NamedColor {
    bool found = false;
    RefPtr<Color> color;
};

NamedColor colorNamed(const std::string& text) {
    if (equalsIgnoringCase(text, "default")) return {true, nullptr};
    RefPtr<Color> color = Webcolor::webColorNamed(Value(text));
    return {static_cast<bool>(color), color};
}

} // namespace

RefPtr<Color> ColorFontReading::colorValue(const Value& value) {
    // A colour object stands for the colour proxy of the view system until it exists.
    if (Color* color = value.objectAs<Color>()) return color;
    std::optional<std::string> text = textReading(value);
    if (!text) return nullptr;
    return colorNamed(*text).color;
}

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
    return font ? font.releaseNonNull() : WebFont::defaultFont();
}

RefPtr<Color> ColorFontReading::colorValue(const std::string& key, const Value& properties, RefPtr<Color> def,
                                           bool* exists) {
    const Value* v = entryOf(key, properties);
    if (!v) return missing(def, exists);
    if (v->isNull() || v->isUndefined()) return taken(RefPtr<Color>(), exists);
    std::optional<std::string> text = textReading(*v);
    if (!text) return missing(def, exists);
    NamedColor named = colorNamed(*text);
    return named.found ? taken(named.color, exists) : missing(def, exists);
}

RefPtr<Color> ColorFontReading::colorValue(const std::string& key, const Value& properties) {
    return colorValue(key, properties, nullptr);
}

// ---- bar colours ----

static bool isClear(const Color* color) {
    return color && color == Color::clearColor().ptr();
}

int ColorFontReading::barStyleForColor(const Color* color) {
    return isClear(color) ? 1 : 0;
}

RefPtr<Color> ColorFontReading::barColorForColor(const Color* color) {
    if (!color || isClear(color)) return nullptr;
    return RefPtr<Color>(const_cast<Color*>(color));
}

bool ColorFontReading::barTranslucencyForColor(const Color* color) {
    return isClear(color);
}

} // namespace zy
