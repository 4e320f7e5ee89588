#include "Classes/support/BuildInfo.h"
#include "platform/net/DnsServiceBackend.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Test programs keep analytics off; a test that needs it turns it on.
    zy::build::setAnalyticsEnabled(false);
    zy::net::DnsServiceBackend::prepareEnvironment();
    return RUN_ALL_TESTS();
}
