#pragma once

// ZY_THREAD_SANITIZER is 1 in a ThreadSanitizer build (GCC and clang say so differently).
#if defined(__SANITIZE_THREAD__)
#define ZY_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZY_THREAD_SANITIZER 1
#endif
#endif
