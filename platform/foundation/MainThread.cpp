/*
 * Logs which function broke a main-thread-only rule, with its file and line, then aborts the
 * process.
 */
#include "platform/foundation/MainThread.h"

#include "platform/base/Log.h"

#include <cstdlib>

namespace zy {

void mainThreadCheckFailed(const char* function, const char* file, int line) {
    log("[FATAL] %s (%s:%d) runs on the main thread only, but was called from another thread", function, file,
        line);
    std::abort();
}

} // namespace zy
