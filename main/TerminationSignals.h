#pragma once

#include <functional>

namespace zy {

// Turns SIGINT and SIGTERM into a call on the main run loop. Call it before any other thread
// starts: the signals are blocked in every thread and taken by one thread of their own, which
// also marks the termination as requested (platform/base/ProcessExit.h) for work that runs long
// on the main thread. One that arrives early waits for the loop instead of ending the process.
// A signal ignored when the program started (SIGINT in a background job of a script) stays
// ignored, as is customary.
bool onTerminationSignal(std::function<void(int signal)> handler);

} // namespace zy
