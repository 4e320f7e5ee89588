#pragma once

#include "Classes/support/ZyDimension.h"
#include "platform/base/Value.h"
#include "platform/render/Geometry.h"

#include <optional>
#include <string>

namespace zy {

// Readings of script values (in their native form: numbers, booleans as numbers, text, null,
// dictionaries, arrays, objects; a missing value is Nil) as numbers, text, dimensions and
// geometry, most with a default for a value of the wrong kind. Stateless; safe on any thread.
//
// Numbers and text have readings as booleans and numbers (text reads as the number it begins
// with, else 0); null, undefined, dictionaries, arrays and objects have none.
class ValueReading {
public:
    ValueReading() = delete;

    // Single values.
    static bool boolValue(const Value& value, bool def = false);
    static int intValue(const Value& value, int def = 0);
    static float floatValue(const Value& value, float def = 0);
    static double doubleValue(const Value& value, double def = 0);
    // Text unchanged; nothing for null, undefined and Nil; a number's text; any other
    // value's description.
    static std::optional<std::string> stringValue(const Value& value);
    // Text with every "px" and blank removed, or a number, read as a float; otherwise 0.
    static float sizeValue(const Value& value);
    static ZyDimension dimensionValue(const Value& value);
    // Undefined gives null, pixels a number, auto the text "auto", anything else Nil.
    static Value valueFromDimension(const ZyDimension& dimension);
    static int orientationValue(const Value& value, int def);
    static int textAlignmentValue(const Value& value);
    static Point pointValue(const Value& value);
    static Rect rectValue(const Value& value);
    static Insets contentInsets(const Value& value);
    // A point inside bounds: pixels as given, percent of the bounds' size, and otherwise the
    // default offset's fraction of the size on that axis.
    static Point pointValue(const Value& value, const Rect& bounds, const Point& defaultOffset);
    // The same for two dimensions already read.
    static Point pointInBounds(const ZyDimension& x, const ZyDimension& y, const Rect& bounds,
                               const Point& defaultOffset);

    // Values of one key of a property dictionary. When properties is not a dictionary, or
    // the entry is missing or of the wrong kind, the default is given and *exists is cleared;
    // otherwise *exists is set.
    static std::optional<std::string> stringValue(const std::string& key, const Value& properties,
                                                  std::optional<std::string> def, bool* exists = nullptr);
    static std::optional<std::string> stringValue(const std::string& key, const Value& properties);
    static bool boolValue(const std::string& key, const Value& properties, bool def, bool* exists = nullptr);
    static bool boolValue(const std::string& key, const Value& properties);
    static float floatValue(const std::string& key, const Value& properties, float def,
                            bool* exists = nullptr);
    static float floatValue(const std::string& key, const Value& properties);
    static double doubleValue(const std::string& key, const Value& properties, double def,
                              bool* exists = nullptr);
    static double doubleValue(const std::string& key, const Value& properties);
    static int intValue(const std::string& key, const Value& properties, int def, bool* exists = nullptr);
    static int intValue(const std::string& key, const Value& properties);
    static Point pointValue(const std::string& key, const Value& properties, Point def,
                            bool* exists = nullptr);
    static Point pointValue(const std::string& key, const Value& properties);
    static ZyDimension dimensionValue(const std::string& key, const Value& properties, ZyDimension def,
                                      bool* exists = nullptr);
    static ZyDimension dimensionValue(const std::string& key, const Value& properties);

    // Geometry for events and script results.
    static Ref<Dictionary> sizeToDictionary(Size size);
    static Ref<Dictionary> pointToDictionary(Point point);
    static Ref<Dictionary> rectToDictionary(const Rect& rect);
};

// An argument list as the wrapper hands it: an array of the arguments, or a lone value for one.
inline const Value& argumentAt(const Value& args, size_t index) {
    static const Value nil;
    if (args.isArray()) return index < args.array().size() ? args.array().at(index) : nil;
    return index == 0 ? args : nil;
}

inline size_t argumentCount(const Value& args) {
    if (args.isArray()) return args.array().size();
    return args.isNil() ? 0 : 1;
}

} // namespace zy
