#pragma once

#include <string>
#include <string_view>

namespace zy {

// The text that evaluates a script module's source to its exports object.
std::string commonJSModuleSource(std::string_view source);

} // namespace zy
