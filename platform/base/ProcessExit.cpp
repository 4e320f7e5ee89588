#include "platform/base/ProcessExit.h"

#include <atomic>

namespace zy {

namespace {
std::atomic<bool> s_requested{false};
}

void requestExitWithoutCleanUp() {
    s_requested.store(true);
}

bool exitWithoutCleanUpRequested() {
    return s_requested.load();
}

} // namespace zy
