/*
 * Lists the host's IPv4 addresses through getifaddrs, marking each with whether its interface
 * carries an up default route in a /proc/net/route-style table and whether its sysfs uevent names
 * it a wwan device. current() prefers a process-wide source that setSource replaces under
 * g_sourceMutex, and otherwise reads the real system paths. read() parses the route table once per
 * call, then walks the ifaddrs list. Neither a missing table nor a missing uevent file is an
 * error: each just yields no routes or no wwan.
 */
#include "platform/net/NetworkInterfaces.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdlib>
#include <fstream>
#include <ifaddrs.h>
#include <mutex>
#include <netinet/in.h>
#include <sstream>

namespace zy::net {

namespace {

std::mutex g_sourceMutex;
NetworkInterfaces::Source& installedSource() {
    // Allocated and never deleted, so current() and setSource() still find it during static
    // destruction.
    static auto* source = new NetworkInterfaces::Source;
    return *source;
}

std::string dotted(const sockaddr* address) {
    // Null and non-IPv4 addresses give an empty string, so an entry without a netmask gets an
    // empty netmask.
    if (!address || address->sa_family != AF_INET) return {};
    char text[INET_ADDRSTRLEN] = {};
    const auto* in = reinterpret_cast<const sockaddr_in*>(address);
    return inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) ? std::string(text) : std::string();
}

bool isWwan(const std::string& sysClassNet, const std::string& name) {
    // A missing or unreadable uevent file leaves the stream failed, so the loop never runs and the
    // interface counts as not wwan.
    std::ifstream uevent(sysClassNet + "/" + name + "/uevent");
    std::string line;
    while (std::getline(uevent, line)) {
        if (line == "DEVTYPE=wwan") return true;
    }
    return false;
}

} // namespace

std::vector<InterfaceAddress> NetworkInterfaces::current() {
    Source source;
    {
        std::lock_guard guard(g_sourceMutex);
        // Copied under the lock and called after it is released, so a source may itself call
        // setSource without deadlocking on the non-recursive mutex.
        source = installedSource();
    }
    if (source) return source();
    return read("/proc/net/route", "/sys/class/net");
}

void NetworkInterfaces::setSource(Source source) {
    std::lock_guard guard(g_sourceMutex);
    installedSource() = std::move(source);
}

std::vector<std::string> NetworkInterfaces::defaultRouteInterfaces(const std::string& procNetRoute) {
    std::vector<std::string> names;
    std::ifstream table(procNetRoute);
    std::string line;
    std::getline(table, line); // the header
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string name, destination, gateway, flags, refCount, use, metric, mask;
        // Lines with fewer than eight fields are skipped.
        if (!(fields >> name >> destination >> gateway >> flags >> refCount >> use >> metric >> mask))
            continue;
        // A default route: destination and mask 0, and up (RTF_UP).
        unsigned long flagBits = std::strtoul(flags.c_str(), nullptr, 16);
        // The find keeps each name once. An interface with two up default routes appears once.
        // Flags "0003" parse to 3, which has bit 0x1 set, so that route counts.
        if (destination == "00000000" && mask == "00000000" && (flagBits & 0x1) &&
            std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
    }
    return names;
}

std::vector<InterfaceAddress> NetworkInterfaces::read(const std::string& procNetRoute,
                                                      const std::string& sysClassNet) {
    std::vector<InterfaceAddress> out;
    ifaddrs* list = nullptr;
    // When getifaddrs fails, the result is empty and the route table is not read.
    if (getifaddrs(&list) != 0) return out;
    std::vector<std::string> routed = defaultRouteInterfaces(procNetRoute);
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // Only IPv4 entries are kept. An interface with two IPv4 addresses gives two items, and
        // one with only IPv6 gives none.
        if (!entry->ifa_name || !entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
        InterfaceAddress item;
        item.interfaceName = entry->ifa_name;
        item.address = dotted(entry->ifa_addr);
        item.netmask = dotted(entry->ifa_netmask);
        item.carriesDefaultRoute =
            std::find(routed.begin(), routed.end(), item.interfaceName) != routed.end();
        item.wwan = isWwan(sysClassNet, item.interfaceName);
        out.push_back(std::move(item));
    }
    // Freed only after every name and address has been copied into strings.
    freeifaddrs(list);
    return out;
}

} // namespace zy::net
