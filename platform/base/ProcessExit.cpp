/*
 * Keeps two process-wide atomic flags that any thread may set or read without a lock. The exit
 * request can only be set, while the termination flag can be cleared again.
 */
#include "platform/base/ProcessExit.h"

#include <atomic>

namespace zy {

namespace {
std::atomic<bool> s_requested{false};
std::atomic<bool> s_terminationRequested{false};
} // namespace

void requestExitWithoutCleanUp() {
    s_requested.store(true);
}

bool exitWithoutCleanUpRequested() {
    return s_requested.load();
}

void setTerminationRequested(bool requested) {
    s_terminationRequested.store(requested);
}

bool terminationRequested() {
    return s_terminationRequested.load();
}

} // namespace zy
