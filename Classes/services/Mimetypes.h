#pragma once

#include <string>
#include <string_view>

namespace zy {

// File extensions to MIME types and back, from one process-wide table built on first use.
class Mimetypes {
public:
    Mimetypes() = delete;

    // The type of a path's or file name's extension (after the last point of the last
    // component, compared case-sensitively), else "application/octet-stream".
    static std::string mimeTypeForExtension(std::string_view path);
    // An extension whose type is exactly the given text, else "bin".
    static std::string extensionForMimeType(std::string_view mimeType);
    // Builds the table when it does not exist yet; the lookups call it first.
    static void initialize();
};

} // namespace zy
