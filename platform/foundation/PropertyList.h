#pragma once

#include "platform/base/Value.h"

#include <optional>
#include <string>

namespace zy {

// Property lists (XML or binary) as values: dictionaries, arrays, strings, booleans, integers,
// reals, dates and data. Nothing else can be written.
std::optional<Value> readPropertyList(const std::string& path);
std::optional<Value> parsePropertyList(std::string_view bytes);
// False when the value holds something a property list cannot keep, or the write failed.
// The file is replaced whole, never left half written.
bool writePropertyList(const std::string& path, const Value& value);
bool canStoreInPropertyList(const Value& value);

} // namespace zy
