// ".strings" tables: the text form in UTF-8 or UTF-16 (either byte order, with or without a
// mark) and the property-list forms, all through the one entry point that sniffs them.
#include "Classes/support/StringsTable.h"
#include "platform/base/Log.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zy::LogCapture quiet;
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    zy::StringsTable::Entries entries = zy::StringsTable::parse(bytes, "fuzz.strings");
    for (const auto& [key, value] : entries)
        (void)(key.size() + value.size());
    return 0;
}
