#pragma once

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zy::display {

// Hands URLs to the desktop's default application for their scheme (GIO), each on a thread of
// its own, so a slow launch never holds up the main thread; never through a shell. A scheme
// without a default application is left alone; a launch that fails logs a warning.
class DesktopLauncher {
public:
    DesktopLauncher() = default;
    // Waits for the launches still under way.
    ~DesktopLauncher();
    DesktopLauncher(const DesktopLauncher&) = delete;
    DesktopLauncher& operator=(const DesktopLauncher&) = delete;

    void launch(const std::string& url);
    // Whether GIO names a default application for the URL's scheme.
    static bool hasDefaultHandler(const std::string& url);

private:
    static void launchNow(const std::string& url);

    std::mutex m_mutex;
    std::vector<std::thread> m_threads;
};

} // namespace zy::display
