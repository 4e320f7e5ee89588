#pragma once

#include "platform/base/Value.h"

#include <cstddef>
#include <optional>
#include <string>

namespace zy {

// Property lists (XML or binary) as values: dictionaries, arrays, strings, booleans, integers,
// reals, dates and data. Nothing else can be written.

// What one list may expand to. Nodes are containers, values and dictionary keys; in a binary
// list an object reached through several references counts each time, as each is copied out,
// and so do its bytes of text and data (an XML list holds no more of those than its file). A
// node costs about 150 bytes while it is read, so a list at the limits adds at most about 75 MB
// and a second to a start; real settings, stylesheets and string tables hold tens of thousands.
constexpr size_t kPropertyListMaxDepth = 512;
constexpr size_t kPropertyListMaxNodes = 250'000;
constexpr size_t kPropertyListMaxBytes = 32 << 20;

// Nothing when the list cannot be read. refusal, when given, tells a list refused for passing
// one of the limits above (why, for a log line) from one merely unreadable (left empty).
std::optional<Value> readPropertyList(const std::string& path, std::string* refusal = nullptr);
std::optional<Value> parsePropertyList(std::string_view bytes, std::string* refusal = nullptr);
// False when the value holds something a property list cannot keep, or more than a read takes
// back (the nesting and nodes above), or the write failed.
// The file is replaced whole, never left half written.
bool writePropertyList(const std::string& path, const Value& value);
// refusal, when given, is set when the limits are what the value passes.
bool canStoreInPropertyList(const Value& value, std::string* refusal = nullptr);

} // namespace zy
