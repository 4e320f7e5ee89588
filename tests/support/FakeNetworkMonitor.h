#pragma once

#include "platform/net/NetworkMonitor.h"

#include <string>

namespace zy::test {

// A network monitor whose state the test sets (on the main thread).
class FakeNetworkMonitor final : public net::NetworkMonitor {
public:
    static Ref<FakeNetworkMonitor> create() { return adoptRef(new FakeNetworkMonitor); }
    void start() override { ++starts; }
    void stop() override {}
    void set(net::NetworkStatus status, std::string interfaceName = "eth0") {
        update(status, std::move(interfaceName));
    }
    int starts = 0;
};

} // namespace zy::test
