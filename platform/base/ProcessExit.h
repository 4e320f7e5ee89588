#pragma once

namespace zy {

// A thread that could not be stopped in time may still use what static destructors free.
// Once this is asked for, main() flushes the program's output and ends it with _exit, so no
// destructor runs under that thread.
void requestExitWithoutCleanUp();
bool exitWithoutCleanUpRequested();

// Set from any thread once the program has been told to end (SIGINT, SIGTERM). Long work on the
// main thread looks at it and gives way, so the request is served in time.
void setTerminationRequested(bool requested);
bool terminationRequested();

} // namespace zy
