#include "Classes/support/BuildInfo.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Test programs keep analytics off; a test that needs it turns it on.
    zy::build::setAnalyticsEnabled(false);
    return RUN_ALL_TESTS();
}
