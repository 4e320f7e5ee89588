#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zy {

// A ".strings" table: key to localized text. Reads the text form ("key" = "value"; with
// comments, escapes and \U sequences, in UTF-8 or UTF-16 with a byte-order mark) and the
// property-list forms. An entry whose value is not a text is skipped with a warning; a syntax
// error ends the table with a warning, keeping the entries before it.
class StringsTable {
public:
    using Entries = std::unordered_map<std::string, std::string>;

    // name appears in warnings.
    static Entries parse(std::string_view bytes, const std::string& name);
    // An empty table when the file cannot be read.
    static Entries read(const std::filesystem::path& path);
};

} // namespace zy
