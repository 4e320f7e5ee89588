/*
 * Small helpers shared by the readings of script values. Some test a value's kind. Others convert
 * a value: a number is taken directly, and anything else goes as a string to the text parsers. The
 * rest are a case-insensitive ASCII compare, a dictionary lookup that treats nil entries as
 * absent, and taken and missing, which return a value while setting an optional flag.
 */
#pragma once

#include "Classes/support/TextReading.h"
#include "platform/base/Value.h"

#include <optional>
#include <string>
#include <string_view>

// What the readings of script values share; not for use outside Classes/support's readings.
namespace zy::reading {

inline bool isNothing(const Value& v) {
    return v.isNil() || v.isNull() || v.isUndefined();
}
inline bool hasNumberReading(const Value& v) {
    return v.isNumber() || v.isString();
}

// Only numbers are converted directly, and any other value is read through v.string(), so these
// four assume the value passed hasNumberReading.
inline bool boolReading(const Value& v) {
    return v.isNumber() ? v.toBool() : text::boolReading(v.string());
}
inline int intReading(const Value& v) {
    return v.isNumber() ? v.toInt() : text::intReading(v.string());
}
inline float floatReading(const Value& v) {
    return v.isNumber() ? text::narrowToFloat(v.toDouble()) : text::floatReading(v.string());
}
inline double doubleReading(const Value& v) {
    return v.isNumber() ? v.toDouble() : text::doubleReading(v.string());
}

// Text, or a number's text.
inline std::optional<std::string> textReading(const Value& v) {
    if (v.isString()) return v.string();
    if (v.isNumber()) return v.description();
    return std::nullopt;
}

// Only ASCII A–Z are folded to lower case; every other byte, including those of UTF-8 sequences,
// must match exactly, so "É" and "é" differ.
inline bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// The entry under key, or null when properties is not a dictionary or lacks the key.
inline const Value* entryOf(const std::string& key, const Value& properties) {
    if (!properties.isDictionary()) return nullptr;
    const Value* v = properties.dictionary().find(key);
    // A key present with a nil value reads the same as a missing key.
    return v && !v->isNil() ? v : nullptr;
}

// A reader returns through taken when the value came from the properties and through missing when
// it falls back to the default; exists, when not null, records which case happened.
template <class T> T taken(T value, bool* exists) {
    if (exists) *exists = true;
    return value;
}

template <class T> T missing(T def, bool* exists) {
    if (exists) *exists = false;
    return def;
}

} // namespace zy::reading
