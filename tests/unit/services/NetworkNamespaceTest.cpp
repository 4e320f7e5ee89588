/*
 * Checks the real netlink monitor inside fresh user, network and mount namespaces, so the host's
 * own interfaces play no part. A forked child unshares and confirms that a namespace with only
 * loopback reads NotReachable. It then adds a dummy interface with a default route, waits for the
 * route socket to report a change, and expects LAN on that interface. The child reports its
 * outcome only through its exit code, which the parent maps to a skip, a failure or a pass.
 */
#include "platform/net/NetworkMonitor.h"

#include <gtest/gtest.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace zy {
namespace {

// Exit codes of the child that runs in the new namespaces.
constexpr int kPassed = 0, kNoNamespace = 77, kNoDummy = 78, kNotNone = 10, kNoNotice = 11, kNotLan = 12;

// Returns whether the stream was still good after the write, so a refused write to a proc file can
// be detected.
bool writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    return static_cast<bool>(out);
}

int childInFreshNetwork() {
    // The ids are read before unshare, because inside a new user namespace they read as unmapped
    // until the maps below are written.
    uid_t uid = getuid();
    gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNET | CLONE_NEWNS) != 0) return kNoNamespace;
    // Writing "deny" here is required before an unprivileged process may write gid_map; its own
    // result is not checked.
    writeFile("/proc/self/setgroups", "deny");
    // Maps root inside the namespace to the caller's ids, which gives the capabilities that the
    // mounts and the ip commands need.
    if (!writeFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !writeFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
        return kNoNamespace;
    // The namespace's own interfaces appear only in a sysfs mounted from inside it.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("sysfs", "/sys", "sysfs", 0, nullptr) != 0)
        return kNoNamespace;
    // At this point the namespace has only loopback, so the monitor must read NotReachable.
    if (net::NetlinkNetworkMonitor::evaluate("/proc/net", "/sys/class/net").first !=
        net::NetworkStatus::NotReachable)
        return kNotNone;
    // The socket joins the link and IPv4 route groups and is bound before any change is made, so
    // the notifications from the ip commands below reach it.
    int socket = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_ROUTE;
    if (socket < 0 || ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return kNoNamespace;
    if (std::system("ip link add zydummy type dummy 2>/dev/null") != 0) return kNoDummy;
    if (std::system("ip link set zydummy up && ip route add default dev zydummy") != 0) return kNoDummy;
    pollfd watch{socket, POLLIN, 0};
    // Waits up to 5000 ms for any message to arrive; only readiness is checked, and the message
    // itself is never read.
    if (::poll(&watch, 1, 5000) != 1) return kNoNotice;
    auto [status, iface] = net::NetlinkNetworkMonitor::evaluate("/proc/net", "/sys/class/net");
    return status == net::NetworkStatus::LAN && iface == "zydummy" ? kPassed : kNotLan;
}

TEST(NetworkNamespace, TheRealMonitorSeesNoneThenTheDummysDefaultRoute) {
    // The namespace changes happen in a child process, so the test process keeps its own user,
    // network and mounts.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // _exit ends the child without running the test framework's teardown or exit handlers a second
    // time.
    if (child == 0) _exit(childInFreshNetwork());
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    int code = WEXITSTATUS(status);
    if (code == kNoNamespace) GTEST_SKIP() << "user and network namespaces are not permitted here";
    if (code == kNoDummy)
        GTEST_SKIP()
            << "a fresh namespace reads NONE, but no dummy interface can be made here (no dummy driver)";
    EXPECT_NE(code, kNotNone) << "a namespace with only loopback is not reachable";
    EXPECT_NE(code, kNoNotice) << "adding the route was not announced on the netlink socket";
    EXPECT_EQ(code, kPassed);
}

} // namespace
} // namespace zy
