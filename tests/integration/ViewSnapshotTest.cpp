/*
 * Runs to_image.js as the start page, waits for its toImage line, stops the program with SIGTERM,
 * and checks the script error that reports the image's type and size.
 */
#include "ZyraxProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

namespace {

TEST(ViewSnapshot, AStartScriptsVerticalViewGivesABlobOfItsChildrensSize) {
    // A fixed data folder under /tmp rather than a temporary folder, so it persists between runs.
    ZyraxProcess zyrax({"--data-dir", "/tmp/zyrax-view-snapshot-test"},
                       {"ZY_STARTPAGE=" + kScripts + "to_image.js"});
    EXPECT_TRUE(zyrax.waitForLine("toImage:")) << zyrax.output();
    zyrax.signal(SIGTERM);
    EXPECT_EQ(zyrax.wait(), 0) << zyrax.output();
    EXPECT_NE(
        zyrax.output().find("[ERROR] Script Error = toImage: image/jpeg 100 x 70 at to_image.js (line 7)."),
        std::string::npos)
        << zyrax.output();
}

} // namespace
