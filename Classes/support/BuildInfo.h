#pragma once

// The build's constants. The build date and hash are stamped when the build is configured
// (generated/BuildStamp.h); the analytics switch is the CMake option ZY_ANALYTICS (off by
// default, so tests never start the analytics queue unless they ask for it).

#if __has_include("BuildStamp.h")
#include "BuildStamp.h"
#endif

#ifndef ZY_BUILD_DATE
#define ZY_BUILD_DATE "01/01/24 00:00"
#endif
#ifndef ZY_BUILD_HASH
#define ZY_BUILD_HASH "0000000"
#endif
#ifndef ZY_ANALYTICS_ENABLED
#define ZY_ANALYTICS_ENABLED 0
#endif

namespace zy::build {

// The runtime's version: three numbers joined by points.
inline constexpr const char* kVersion = "1.0.0";
// Month, day and two-digit year joined by "/", a blank, then hours and minutes.
inline constexpr const char* kBuildDate = ZY_BUILD_DATE;
// Seven lower-case hexadecimal digits.
inline constexpr const char* kBuildHash = ZY_BUILD_HASH;

inline constexpr const char* kApplicationId = "com.velmora.viewer";
inline constexpr const char* kApplicationName = "VuvudidIzerid";
inline constexpr const char* kApplicationVersion = "1.0";
inline constexpr const char* kDeployType = "production";

// Whether the namespace object loads the Analytics module at start.
inline constexpr bool kAnalyticsEnabled = ZY_ANALYTICS_ENABLED != 0;

} // namespace zy::build
