/*
 * Maps file extensions to MIME types and back through one table. The table is built once under
 * std::call_once and then only read, so lookups from any thread share it without locking. Each
 * lookup calls initialize first, so no caller has to build the table beforehand.
 */
#include "Classes/services/Mimetypes.h"

#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zy {

namespace {

struct Table {
    std::unordered_map<std::string, std::string> byExtension;
    // A type shared by several extensions gives the first one listed here.
    std::unordered_map<std::string, std::string> byType;
};

std::once_flag g_once;
const Table* g_table = nullptr;

// After call_once returns, g_table is set and never changes again.
const Table& table() {
    Mimetypes::initialize();
    return *g_table;
}

} // namespace

void Mimetypes::initialize() {
    std::call_once(g_once, [] {
        // Never freed: lookups may come from any thread until the process ends.
        auto* built = new Table;
        static const std::pair<const char*, const char*> kPairs[] = {
            {"jpg", "image/jpeg"},     {"jpeg", "image/jpeg"},    {"png", "image/png"},
            {"gif", "image/gif"},      {"ico", "image/x-icon"},   {"html", "text/html"},
            {"htm", "text/html"},      {"txt", "text/plain"},     {"text", "text/plain"},
            {"svg", "image/svg+xml"},  {"svgz", "image/svg+xml"}, {"json", "text/json"},
            {"js", "text/javascript"}, {"css", "text/css"},       {"xml", "text/xml"},
            {"wav", "audio/x-wav"},    {"mov", "video/mpeg"},     {"m4v", "video/mpeg"},
        };
        // emplace keeps the first entry for a key, so a later extension of the same type does not
        // replace it. For example, image/jpeg gives jpg, not jpeg.
        for (const auto& [extension, type] : kPairs) {
            built->byExtension.emplace(extension, type);
            built->byType.emplace(type, extension);
        }
        g_table = built;
    });
}

std::string Mimetypes::mimeTypeForExtension(std::string_view path) {
    std::string_view name = path;
    // Only the last component counts, so a point in a folder name, as in a.b/c, gives no
    // extension.
    if (size_t slash = name.rfind('/'); slash != std::string_view::npos) name = name.substr(slash + 1);
    size_t point = name.rfind('.');
    // The table is built only when a point exists. A name ending in a point has an empty
    // extension, which is not in the table and falls through to the default.
    if (point != std::string_view::npos) {
        const Table& t = table();
        if (auto it = t.byExtension.find(std::string(name.substr(point + 1))); it != t.byExtension.end())
            return it->second;
    }
    return "application/octet-stream";
}

std::string Mimetypes::extensionForMimeType(std::string_view mimeType) {
    const Table& t = table();
    // The match is exact, so a type with parameters, such as text/html; charset=utf-8, or in other
    // letter case gives "bin".
    if (auto it = t.byType.find(std::string(mimeType)); it != t.byType.end()) return it->second;
    return "bin";
}

} // namespace zy
