/*
 * Builds the parts of an argument-check error message: where the check failed, which type was
 * expected, and the message joined from them.
 */
#include "Classes/support/ArgumentErrors.h"

#include "platform/base/Format.h"

#include <filesystem>

namespace zy {

std::string errorLocation(const char* function, const char* file, int line) {
    std::string name = file ? std::filesystem::path(file).filename().string() : std::string();
    return format(" in %s (%@:%d)", function ? function : "", name, line);
}

std::string typeDetail(std::string_view expected, std::string_view given, bool orNil) {
    return format(orNil ? "expected: %@ or nil, was: %@" : "expected: %@, was: %@", expected, given);
}

std::string argumentErrorMessage(const std::string& reason, const std::string& detail,
                                 const std::string& location) {
    return format("%@. %@ %@", reason, detail, location);
}

} // namespace zy
