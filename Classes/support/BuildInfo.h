#pragma once

// The build's constants. The build date and hash are stamped when the build is configured
// (generated/BuildStamp.h); the analytics switch is the CMake option ZY_ANALYTICS (on by
// default; a process turns it off with build::setAnalyticsEnabled, as tests and
// "zyrax --analytics off" do), its endpoint ZY_ANALYTICS_URL (hexadecimal UTF-8, empty: none),
// the deploy type the CMake variable ZY_DEPLOY_TYPE (stamped too, so only readers rebuild).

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
#define ZY_ANALYTICS_ENABLED 1
#endif
#ifndef ZY_DEPLOY_TYPE
#define ZY_DEPLOY_TYPE "production"
#endif
#ifndef ZY_ANALYTICS_URL_HEX
#define ZY_ANALYTICS_URL_HEX ""
#endif

#include <atomic>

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
// "production" unless a development build says otherwise.
inline constexpr const char* kDeployType = ZY_DEPLOY_TYPE;
// The application's GUID in the analytics records.
inline constexpr const char* kApplicationGUID = "5b0e7c2a-8f41-4d6e-9a37-c1d2e3f4a5b6";

// The build's analytics switch.
inline constexpr bool kAnalyticsEnabled = ZY_ANALYTICS_ENABLED != 0;
// The endpoint built in, as hexadecimal UTF-8 (empty: none).
inline constexpr const char* kAnalyticsURLHex = ZY_ANALYTICS_URL_HEX;

namespace detail {
inline std::atomic<bool>& analyticsSwitch() {
    static std::atomic<bool> enabled{kAnalyticsEnabled};
    return enabled;
}
} // namespace detail

// Whether analytics runs in this process: the build's switch unless the process set its own.
inline bool analyticsEnabled() {
    return detail::analyticsSwitch().load();
}
inline void setAnalyticsEnabled(bool enabled) {
    detail::analyticsSwitch().store(enabled);
}

} // namespace zy::build
