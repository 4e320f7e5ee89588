#pragma once

#include <cstddef>

// The application's scripts as the build embeds them (the source file is generated from the
// scripts under app/).
namespace zy::embedded {

struct Script {
    const char* key; // "app_js"
    const char* hex; // lower-case hexadecimal text of the UTF-8 bytes
    size_t hexLength;
};

extern const Script kScripts[];
extern const size_t kScriptCount;

} // namespace zy::embedded
