// Property lists in any of their forms. What is read and can be kept is written out and read
// back, and must come back the same.
#include "FuzzFile.h"

#include "platform/base/Log.h"
#include "platform/foundation/PropertyList.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zy::LogCapture quiet;
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::optional<zy::Value> value = zy::parsePropertyList(bytes);
    if (!value) return 0;
    value->description();
    if (!zy::canStoreInPropertyList(*value)) return 0;
    const std::string path = zy::fuzz::scratchPath("plist");
    if (!zy::writePropertyList(path, *value)) std::abort();
    std::optional<zy::Value> back = zy::readPropertyList(path);
    std::remove(path.c_str());
    // Compared as text: NaN is never equal to itself, and the XML form keeps dates to the
    // second, as their text does.
    if (!back || back->description() != value->description()) std::abort();
    return 0;
}
