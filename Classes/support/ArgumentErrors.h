#pragma once

#include <string>
#include <string_view>

namespace zy {

// The error reasons of argument checks (ZyProxy::throwException and the bound functions'
// argumentError).
inline constexpr const char* kInvalidTypeReason = "Invalid type passed to function";
inline constexpr const char* kInvalidArgCountReason = "Invalid number of arguments to function";
inline constexpr const char* kValueOutOfRangeReason = "Value passed to function exceeds allowed range";
inline constexpr const char* kPlatformErrorReason = "The iOS reported an error";
inline constexpr const char* kUnexpectedValueReason = "Value was not the value expected";

// Not one of the reasons above: the whole script exception that the functions bound into every
// script context (timers, require, L, String's formatters) raise for a wrong argument count.
inline constexpr const char* kInvalidArgumentCount = "invalid number of arguments";

// Where an argument check failed: " in %s (%@:%d)" with the function, file name and line.
std::string errorLocation(const char* function, const char* file, int line);
#define ZY_ERROR_LOCATION ::zy::errorLocation(__func__, __FILE__, __LINE__)
// "expected: %@, was: %@" (or "expected: %@ or nil, was: %@") with the two class names.
std::string typeDetail(std::string_view expected, std::string_view given, bool orNil = false);
// The message of an argument-check failure: "%@. %@ %@" of reason, detail and location.
std::string argumentErrorMessage(const std::string& reason, const std::string& detail,
                                 const std::string& location);

} // namespace zy
