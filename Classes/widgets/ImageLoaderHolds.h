#pragma once

#include <cstddef>
#include <functional>

namespace zy {

// Who holds the shared image loader suspended (the application, each table while it
// scrolls): the loader runs only while nobody does, and each holder lets go of its own hold
// only. The change of state suspends or resumes the shared loader, or goes to a handler a
// test installs instead. Main thread.
class ImageLoaderHolds {
public:
    // Once per holder; again by the same holder changes nothing.
    static void suspend(const void* holder);
    static void resume(const void* holder);
    static bool isHeldBy(const void* holder);
    static size_t holderCount();
    // Told true when the first holder comes, false when the last one goes; an empty handler
    // gives the change back to the shared loader.
    static void setSuspendedHandler(std::function<void(bool suspended)> handler);
};

} // namespace zy
