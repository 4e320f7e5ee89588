/*
 * Turns script values into numbers, text, dimensions, orientations and geometry, and turns
 * geometry back into dictionaries. Single-value readers return their default when the value has no
 * number reading. The keyed overloads find the entry with entryOf and pass the result and the
 * optional exists flag to missing or taken, so an absent or unreadable entry yields the caller's
 * default. A dimension is in pixels, a fraction of the bounding size for percent, or auto or
 * undefined, and pointInBounds turns a pair of them into a point inside a rectangle. Geometry
 * written out is first narrowed to float precision.
 */
#include "Classes/support/ValueReading.h"

#include "Classes/support/ReadingHelpers.h"
#include "Classes/support/TextReading.h"
#include "platform/foundation/DeviceProfile.h"

#include <string>

namespace zy {

using namespace reading;

namespace {

std::string withoutAll(std::string text, std::string_view piece) {
    // Searching resumes at the erase point, so each occurrence found from left to right is
    // removed: "1 2px" stripped of " " becomes "12px".
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at))
        text.erase(at, piece.size());
    return text;
}

// Pixels are absolute. Percent is stored as a fraction, so 0.25 of a width of 200 gives 50. Any
// other type places the point at offset times the size, so an offset of 0.5 of 200 gives 100.
float resolveOnAxis(const ZyDimension& d, float size, float offset) {
    if (d.type == DimensionPixels) return d.value;
    if (d.type == DimensionPercent) return d.value * size;
    return offset * size;
}

} // namespace

// ---- single values ----

bool ValueReading::boolValue(const Value& value, bool def) {
    return hasNumberReading(value) ? boolReading(value) : def;
}

int ValueReading::intValue(const Value& value, int def) {
    return hasNumberReading(value) ? intReading(value) : def;
}

float ValueReading::floatValue(const Value& value, float def) {
    return hasNumberReading(value) ? floatReading(value) : def;
}

double ValueReading::doubleValue(const Value& value, double def) {
    return hasNumberReading(value) ? doubleReading(value) : def;
}

std::optional<std::string> ValueReading::stringValue(const Value& value) {
    // A value that is not a string gives its description text.
    if (isNothing(value)) return std::nullopt;
    if (value.isString()) return value.string();
    return value.description();
}

float ValueReading::sizeValue(const Value& value) {
    // Every "px" and then every space is removed before reading, so "12 px" reads 12 and "1 2"
    // also reads 12. Values that are neither strings nor numbers give 0.
    if (value.isString()) return text::floatReading(withoutAll(withoutAll(value.string(), "px"), " "));
    if (value.isNumber()) return floatReading(value);
    return 0;
}

ZyDimension ValueReading::dimensionValue(const Value& value) {
    if (value.isString()) {
        const std::string& text = value.string();
        // "auto" matches in any case. "px" is looked for before "%", and only the text before the
        // unit is read, so "50px" gives 50 pixels and "50%" a percent of 0.5.
        if (equalsIgnoringCase(text, "auto")) return ZyDimension::autoSize();
        if (size_t px = text.find("px"); px != std::string::npos)
            return ZyDimension::pixels(text::floatReading(withoutAll(text.substr(0, px), " ")));
        if (size_t percent = text.find('%'); percent != std::string::npos)
            return ZyDimension::percent(text::floatReading(withoutAll(text.substr(0, percent), " ")) / 100);
    }
    // A string with no unit reaches this line and is read as pixels if it has a number reading.
    if (hasNumberReading(value)) return ZyDimension::pixels(floatReading(value));
    return ZyDimension::undefined();
}

Value ValueReading::valueFromDimension(const ZyDimension& dimension) {
    switch (dimension.type) {
    case DimensionUndefined:
        return Value::null();
    case DimensionPixels:
        return Value(dimension.value);
    case DimensionAuto:
        return Value("auto");
    // Percent and any other type land here and give a default-constructed Value.
    default:
        return Value();
    }
}

int ValueReading::orientationValue(const Value& value, int def) {
    if (value.isString()) {
        static const std::pair<std::string_view, int> names[] = {
            {"portrait", OrientationPortrait},
            {"landscape", OrientationLandscapeRight},
            {"UIInterfaceOrientationPortrait", OrientationPortrait},
            {"UIInterfaceOrientationPortraitUpsideDown", OrientationPortraitUpsideDown},
            {"UIInterfaceOrientationLandscapeLeft", OrientationLandscapeLeft},
            {"UIInterfaceOrientationLandscapeRight", OrientationLandscapeRight},
        };
        for (const auto& [name, orientation] : names)
            if (value.string() == name) return orientation;
        // A string that matches no name is read as a number, so "3" gives 3 and an unknown word
        // gives 0, not def.
        return intReading(value);
    }
    if (value.isNumber()) return intReading(value);
    return def;
}

int ValueReading::textAlignmentValue(const Value& value) {
    if (value.isString()) {
        if (value.string() == "center") return 1;
        if (value.string() == "right") return 2;
        // Any other string, "left" included, gives 0.
        return 0;
    }
    if (value.isNumber()) return intReading(value);
    return 0;
}

Point ValueReading::pointValue(const Value& value) {
    if (!value.isDictionary()) return {};
    const Dictionary& d = value.dictionary();
    // A missing or unreadable coordinate reads as 0, and a value that is not a dictionary gives a
    // default Point.
    return {floatValue(d.get("x"), 0), floatValue(d.get("y"), 0)};
}

Rect ValueReading::rectValue(const Value& value) {
    if (!value.isDictionary()) return {};
    // Uses the keyed readers, so each missing field reads as 0.
    return Rect(floatValue("x", value, 0), floatValue("y", value, 0), floatValue("width", value, 0),
                floatValue("height", value, 0));
}

Insets ValueReading::contentInsets(const Value& value) {
    if (!value.isDictionary()) return {};
    return {floatValue("top", value, 0), floatValue("left", value, 0), floatValue("bottom", value, 0),
            floatValue("right", value, 0)};
}

Point ValueReading::pointValue(const Value& value, const Rect& bounds, const Point& defaultOffset) {
    // When value is not a dictionary, x and y keep their default-constructed dimensions and are
    // resolved as such.
    ZyDimension x, y;
    if (value.isDictionary()) {
        x = dimensionValue("x", value);
        y = dimensionValue("y", value);
    }
    return pointInBounds(x, y, bounds, defaultOffset);
}

Point ValueReading::pointInBounds(const ZyDimension& x, const ZyDimension& y, const Rect& bounds,
                                  const Point& defaultOffset) {
    // Width and height are narrowed to the float range before resolveOnAxis scales by them.
    float width = text::narrowToFloat(bounds.width()), height = text::narrowToFloat(bounds.height());
    return {bounds.x() + resolveOnAxis(x, width, text::narrowToFloat(defaultOffset.x)),
            bounds.y() + resolveOnAxis(y, height, text::narrowToFloat(defaultOffset.y))};
}

// ---- values of one key ----

std::optional<std::string> ValueReading::stringValue(const std::string& key, const Value& properties,
                                                     std::optional<std::string> def, bool* exists) {
    const Value* v = entryOf(key, properties);
    if (!v) return missing(def, exists);
    // A null or undefined entry is taken with no text instead of being replaced by def.
    if (v->isNull() || v->isUndefined()) return taken(std::optional<std::string>(), exists);
    std::optional<std::string> text = textReading(*v);
    // An entry with no text reading falls back to def.
    return text ? taken(text, exists) : missing(def, exists);
}

std::optional<std::string> ValueReading::stringValue(const std::string& key, const Value& properties) {
    return stringValue(key, properties, std::nullopt);
}

// Generates the keyed bool, int, float and double readers and their short forms. An entry without
// a number reading counts as missing and gives def.
#define ZY_READING_FOR_KEY(Type, name, reading, shortDefault)                                                \
    Type ValueReading::name(const std::string& key, const Value& properties, Type def, bool* exists) {       \
        const Value* v = entryOf(key, properties);                                                           \
        if (!v || !hasNumberReading(*v)) return missing(def, exists);                                        \
        return taken(reading(*v), exists);                                                                   \
    }                                                                                                        \
    Type ValueReading::name(const std::string& key, const Value& properties) {                               \
        return name(key, properties, shortDefault);                                                          \
    }
ZY_READING_FOR_KEY(bool, boolValue, boolReading, false)
ZY_READING_FOR_KEY(int, intValue, intReading, 0)
ZY_READING_FOR_KEY(float, floatValue, floatReading, 0.0f)
ZY_READING_FOR_KEY(double, doubleValue, doubleReading, 0.0)
#undef ZY_READING_FOR_KEY

Point ValueReading::pointValue(const std::string& key, const Value& properties, Point def, bool* exists) {
    const Value* v = entryOf(key, properties);
    if (!v || !v->isDictionary()) return missing(def, exists);
    const Dictionary& d = v->dictionary();
    // Each coordinate falls back separately to the one in def, and is rounded through float before
    // being kept as a double.
    auto coordinate = [&](const char* name, double fallback) {
        Value c = d.get(name);
        return static_cast<double>(text::narrowToFloat(hasNumberReading(c) ? doubleReading(c) : fallback));
    };
    return taken(Point{coordinate("x", def.x), coordinate("y", def.y)}, exists);
}

Point ValueReading::pointValue(const std::string& key, const Value& properties) {
    return pointValue(key, properties, Point{});
}

ZyDimension ValueReading::dimensionValue(const std::string& key, const Value& properties, ZyDimension def,
                                         bool* exists) {
    const Value* v = entryOf(key, properties);
    // Any entry that is present is taken, even one that reads as undefined.
    if (!v) return missing(def, exists);
    return taken(dimensionValue(*v), exists);
}

ZyDimension ValueReading::dimensionValue(const std::string& key, const Value& properties) {
    return dimensionValue(key, properties, ZyDimension::undefined());
}

// ---- geometry as dictionaries ----

static Value floatNumber(double v) {
    // Narrowing through float first keeps the written numbers at float precision, the same
    // precision the float readers produce.
    return Value(static_cast<double>(text::narrowToFloat(v)));
}

Ref<Dictionary> ValueReading::sizeToDictionary(Size size) {
    return Dictionary::create({{"width", floatNumber(size.width)}, {"height", floatNumber(size.height)}});
}

Ref<Dictionary> ValueReading::pointToDictionary(Point point) {
    return Dictionary::create({{"x", floatNumber(point.x)}, {"y", floatNumber(point.y)}});
}

Ref<Dictionary> ValueReading::rectToDictionary(const Rect& rect) {
    return Dictionary::create({{"x", floatNumber(rect.x())},
                               {"y", floatNumber(rect.y())},
                               {"width", floatNumber(rect.width())},
                               {"height", floatNumber(rect.height())}});
}

} // namespace zy
