/*
 * Decides what carries the default route and posts ChangedNotification when that changes. The
 * process-wide factory and override sit behind g_mutex; status() consults the override before the
 * monitor's own state, which update() sets under m_mutex. NetlinkNetworkMonitor::start opens a
 * NETLINK_ROUTE socket watched by the main run loop. Each wakeup drains it and reruns evaluate,
 * which walks the default routes under /proc/net and classifies the first usable interface through
 * sysfs. update() posts only when the status or the interface actually changed.
 */
#include "platform/net/NetworkMonitor.h"

#include "platform/base/Log.h"
#include "platform/base/WeakPtr.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace zy::net {

namespace {

std::mutex g_mutex;
std::function<Ref<NetworkMonitor>()> g_factory;
std::optional<NetworkStatus> g_override;

std::string readFirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

bool fileExists(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0;
}

// The interface of the first default route in /proc/net/route or /proc/net/ipv6_route.
std::vector<std::string> defaultRouteInterfaces(const std::string& procNet) {
    // Every up default route in table order, IPv4 first and then IPv6, with duplicates kept.
    // evaluate takes the first one that passes its checks.
    std::vector<std::string> found;
    std::ifstream v4(procNet + "/route");
    std::string line;
    std::getline(v4, line); // the heading
    while (std::getline(v4, line)) {
        std::istringstream fields(line);
        std::string iface, destination, gateway, flags, refcnt, use, metric, mask;
        // A short line is not skipped: the fields left unread stay empty and then fail the
        // destination and mask tests.
        fields >> iface >> destination >> gateway >> flags >> refcnt >> use >> metric >> mask;
        unsigned long f = std::strtoul(flags.c_str(), nullptr, 16);
        if (destination == "00000000" && mask == "00000000" && (f & 0x1 /* RTF_UP */)) found.push_back(iface);
    }
    // ipv6_route has no heading, so reading starts at its first line.
    std::ifstream v6(procNet + "/ipv6_route");
    while (std::getline(v6, line)) {
        std::istringstream fields(line);
        std::string destination, prefix, source, sourcePrefix, next, metric, refcnt, use, flags, iface;
        fields >> destination >> prefix >> source >> sourcePrefix >> next >> metric >> refcnt >> use >>
            flags >> iface;
        unsigned long f = std::strtoul(flags.c_str(), nullptr, 16);
        // An IPv6 default route has a 32-digit all-zero destination and prefix length "00". It
        // must be up (0x1) and not reject (0x200), and entries on lo are left out.
        if (destination == std::string(32, '0') && prefix == "00" && (f & 0x1) && !(f & 0x200 /* reject */) &&
            iface != "lo")
            found.push_back(iface);
    }
    return found;
}

} // namespace

// Unknown, and any value outside the listed enumerators, give "unknown".
const char* networkStatusName(NetworkStatus status) {
    switch (status) {
    case NetworkStatus::NotReachable:
        return "none";
    case NetworkStatus::WiFi:
        return "wifi";
    case NetworkStatus::Mobile:
        return "mobile";
    case NetworkStatus::LAN:
        return "lan";
    case NetworkStatus::Unknown:
        break;
    }
    return "unknown";
}

// Every enumerator has a distinct name, so name and back round-trips for each of them.
std::optional<NetworkStatus> networkStatusFromName(std::string_view name) {
    for (NetworkStatus s : {NetworkStatus::NotReachable, NetworkStatus::WiFi, NetworkStatus::Mobile,
                            NetworkStatus::LAN, NetworkStatus::Unknown})
        if (name == networkStatusName(s)) return s;
    return std::nullopt;
}

Ref<NetworkMonitor> NetworkMonitor::create() {
    std::function<Ref<NetworkMonitor>()> factory;
    {
        std::lock_guard guard(g_mutex);
        factory = g_factory;
    }
    // Called outside g_mutex, so the factory may call setFactory or setOverride without
    // deadlocking.
    if (factory) return factory();
    return NetlinkNetworkMonitor::create();
}

void NetworkMonitor::setFactory(std::function<Ref<NetworkMonitor>()> factory) {
    std::lock_guard guard(g_mutex);
    g_factory = std::move(factory);
}

void NetworkMonitor::setOverride(std::optional<NetworkStatus> status) {
    {
        std::lock_guard guard(g_mutex);
        g_override = status;
    }
    // Posted with no object. Off the main thread the post is queued to the main loop, so observers
    // always hear it there.
    auto post = [] { NotificationCenter::defaultCenter().post(ChangedNotification); };
    if (RunLoop::isMainThread())
        post();
    else
        RunLoop::main().post(post);
}

std::optional<NetworkStatus> NetworkMonitor::overrideStatus() {
    std::lock_guard guard(g_mutex);
    return g_override;
}

NetworkStatus NetworkMonitor::status() const {
    // The monitor keeps updating m_status underneath an override, and that value shows again once
    // the override is cleared.
    if (auto forced = overrideStatus()) return *forced;
    std::lock_guard guard(m_mutex);
    return m_status;
}

std::string NetworkMonitor::interfaceName() const {
    std::lock_guard guard(m_mutex);
    return m_interface;
}

void NetworkMonitor::update(NetworkStatus status, std::string interfaceName) {
    {
        std::lock_guard guard(m_mutex);
        // Repeated findings stop here, so a burst of netlink messages that leaves the answer
        // unchanged posts nothing.
        if (m_status == status && m_interface == interfaceName) return;
        m_status = status;
        m_interface = std::move(interfaceName);
    }
    // Posted after m_mutex is released, so an observer that calls status() or interfaceName() does
    // not deadlock.
    NotificationCenter::defaultCenter().post(ChangedNotification, RefPtr<Object>(this));
}

// ---- NetlinkNetworkMonitor

NetlinkNetworkMonitor::~NetlinkNetworkMonitor() {
    // The watch callback holds only a weak pointer, so once the watch is cancelled here no later
    // event reaches this object.
    stop();
}

std::pair<NetworkStatus, std::string> NetlinkNetworkMonitor::evaluate(const std::string& procNet,
                                                                      const std::string& sysClassNet) {
    for (const std::string& iface : defaultRouteInterfaces(procNet)) {
        // The name becomes a path component. An empty name or one with '/' would point outside
        // sysClassNet's folder.
        if (iface.empty() || iface.find('/') != std::string::npos || iface == "lo") continue;
        std::string folder = sysClassNet + "/" + iface;
        // The flags file holds hex such as "0x1003", which strtoul with base 16 accepts; 0x1003
        // has IFF_UP set and IFF_LOOPBACK clear. A missing file reads as 0 and is skipped as down.
        unsigned long flags = std::strtoul(readFirstLine(folder + "/flags").c_str(), nullptr, 16);
        if ((flags & IFF_LOOPBACK) || !(flags & IFF_UP)) continue;
        // A missing or unreadable carrier file gives an empty line and skips the interface.
        if (readFirstLine(folder + "/carrier") != "1") continue;
        // Wireless is checked before wwan. The first route that passes decides, and later routes
        // are not looked at.
        if (fileExists(folder + "/wireless") || fileExists(folder + "/phy80211"))
            return {NetworkStatus::WiFi, iface};
        std::ifstream uevent(folder + "/uevent");
        for (std::string line; std::getline(uevent, line);)
            if (line == "DEVTYPE=wwan") return {NetworkStatus::Mobile, iface};
        return {NetworkStatus::LAN, iface};
    }
    // No route passes: unreachable, with an empty interface name.
    return {NetworkStatus::NotReachable, {}};
}

void NetlinkNetworkMonitor::refresh() {
    // Always the real system folders. Tests call the static evaluate with their own.
    auto [status, iface] = evaluate("/proc/net", "/sys/class/net");
    update(status, std::move(iface));
}

void NetlinkNetworkMonitor::start() {
    // Already started: a second call opens no second socket.
    if (m_socket >= 0) return;
    m_socket = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (m_socket >= 0) {
        sockaddr_nl address{};
        address.nl_family = AF_NETLINK;
        address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE | RTMGRP_IPV4_IFADDR;
        // On a bind failure the socket is closed and marked -1, so only the warning below follows,
        // but refresh still runs once.
        if (::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(m_socket);
            m_socket = -1;
        }
    }
    if (m_socket < 0) {
        log("[WARN] Network changes cannot be watched: %@", std::string(std::strerror(errno)));
    } else {
        // The weak pointer keeps the loop's callback from holding the monitor alive. fd is copied
        // so the callback never reads m_socket.
        WeakPtr<NetlinkNetworkMonitor> weak(this);
        int fd = m_socket;
        m_watch = RunLoop::main().watchFd(fd, POLLIN, [weak, fd](short) {
            // Only that something changed matters: drain, then read the tables afresh.
            char buffer[8192];
            // Messages are discarded until recv returns 0 or fails (EAGAIN once empty), so a
            // wakeup triggers one refresh however many messages came.
            while (::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
            }
            if (RefPtr<NetlinkNetworkMonitor> self = weak.lock()) self->refresh();
        });
    }
    // Runs on every start, even without a socket, so the status leaves Unknown at once.
    refresh();
}

void NetlinkNetworkMonitor::stop() {
    // The watch is cancelled before the descriptor is closed, so the loop stops polling it before
    // the number can be reused.
    if (m_watch) m_watch->cancel();
    m_watch = nullptr;
    if (m_socket >= 0) ::close(m_socket);
    // Back to -1, so a later start reopens and a second stop closes nothing.
    m_socket = -1;
}

} // namespace zy::net
