#pragma once

#include <functional>
#include <string>
#include <vector>

namespace zy::net {

// One IPv4 address of an interface, with what the route table and the device class say of
// that interface.
struct InterfaceAddress {
    std::string interfaceName;
    std::string address; // dotted decimal
    std::string netmask; // dotted decimal
    bool carriesDefaultRoute = false;
    bool wwan = false; // a cellular modem
};

// The host's IPv4 interface addresses (getifaddrs), the interface of the default route
// (/proc/net/route) and the cellular ones (DEVTYPE=wwan in /sys/class/net/<name>/uevent).
// Tests install a source of their own.
class NetworkInterfaces {
public:
    using Source = std::function<std::vector<InterfaceAddress>()>;

    // From the installed source, else from the system.
    static std::vector<InterfaceAddress> current();
    // Empty: the system again.
    static void setSource(Source source);

    static std::vector<InterfaceAddress> read(const std::string& procNetRoute,
                                              const std::string& sysClassNet);
    // The interfaces that carry a default route in a /proc/net/route table.
    static std::vector<std::string> defaultRouteInterfaces(const std::string& procNetRoute);
};

} // namespace zy::net
