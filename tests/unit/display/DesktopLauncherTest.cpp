#include "platform/display/DesktopLauncher.h"
#include "platform/base/Log.h"

#include <gtest/gtest.h>

namespace zy::display {
namespace {

// Only schemes no desktop handles: a test never starts another application.
TEST(DesktopLauncher, AURLWhoseSchemeNoApplicationHandlesIsLeftAlone) {
    EXPECT_FALSE(DesktopLauncher::hasDefaultHandler("zyrax-test-none://x"));
    EXPECT_FALSE(DesktopLauncher::hasDefaultHandler("no scheme at all"));
    LogCapture capture;
    {
        DesktopLauncher launcher;
        launcher.launch("zyrax-test-none://x");
    } // waits for the launch thread
    EXPECT_TRUE(capture.contains("[DEBUG] no desktop application opens zyrax-test-none://x"))
        << capture.text();
    EXPECT_FALSE(capture.contains("[WARN]")) << capture.text();
}

} // namespace
} // namespace zy::display
