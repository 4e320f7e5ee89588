#pragma once

namespace zy {

// A thread that could not be stopped in time may still use what static destructors free.
// Once this is asked for, main() flushes the program's output and ends it with _exit, so no
// destructor runs under that thread.
void requestExitWithoutCleanUp();
bool exitWithoutCleanUpRequested();

} // namespace zy
