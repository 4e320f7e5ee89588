#pragma once

#include "platform/foundation/RunLoop.h"

// Thread checks: on in every build but Release and MinSizeRel (the build defines
// ZY_THREAD_CHECKS), so the default, debug and sanitizer presets all check; a check costs one
// thread-id comparison.
#ifndef ZY_THREAD_CHECKS
#ifdef NDEBUG
#define ZY_THREAD_CHECKS 0
#else
#define ZY_THREAD_CHECKS 1
#endif
#endif

namespace zy {
// Logs the caller and aborts: a main-thread-only member was called from another thread.
[[noreturn]] void mainThreadCheckFailed(const char* function, const char* file, int line);
} // namespace zy

#if ZY_THREAD_CHECKS
#define ZY_ASSERT_MAIN_THREAD()                                                                              \
    do {                                                                                                     \
        if (!::zy::RunLoop::isMainThread())                                                                  \
            ::zy::mainThreadCheckFailed(__PRETTY_FUNCTION__, __FILE__, __LINE__);                            \
    } while (false)
#else
#define ZY_ASSERT_MAIN_THREAD()                                                                              \
    do {                                                                                                     \
    } while (false)
#endif
