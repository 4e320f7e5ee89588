#pragma once

#include "platform/base/Object.h"
#include "platform/foundation/RunLoop.h"

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace zy::net {

enum class NetworkStatus { Unknown, NotReachable, WiFi, Mobile, LAN };

const char* networkStatusName(NetworkStatus status);
// "none", "wifi", "mobile", "lan" or "unknown"; nothing for any other text.
std::optional<NetworkStatus> networkStatusFromName(std::string_view name);

// What carries the internet connection, and a notification when that changes. Made, started,
// stopped and released on the main thread, where the notification is posted too.
class NetworkMonitor : public Object {
public:
    // Posted with the monitor as its object, or with none when the override is set.
    static constexpr const char* ChangedNotification = "NetworkReachabilityChanged";

    // The process's kind of monitor: what a test installed with setFactory, else the route
    // table's (NetlinkNetworkMonitor).
    static Ref<NetworkMonitor> create();
    static void setFactory(std::function<Ref<NetworkMonitor>()> factory);

    // A status forced on every monitor (the command line, the driver); none gives each its
    // own again. Each call posts the notification, also when nothing changed.
    static void setOverride(std::optional<NetworkStatus> status);
    static std::optional<NetworkStatus> overrideStatus();

    virtual void start() = 0;
    virtual void stop() = 0;
    // The override when set, else this monitor's own view; Unknown until it has one.
    NetworkStatus status() const;
    std::string interfaceName() const;

protected:
    // Records what the monitor found; posts the notification when the status or the
    // interface changed. Main thread.
    void update(NetworkStatus status, std::string interfaceName);

private:
    mutable std::mutex m_mutex;
    NetworkStatus m_status = NetworkStatus::Unknown;
    std::string m_interface;
};

// Reads the route table: reachable when a default route leaves through an interface that is
// not loopback, is up and has a carrier; Wi-Fi when it is wireless, mobile when it is a WWAN
// device, else LAN. A NETLINK_ROUTE socket watched by the main run loop says when to look again.
class NetlinkNetworkMonitor final : public NetworkMonitor {
public:
    static Ref<NetlinkNetworkMonitor> create() { return adoptRef(new NetlinkNetworkMonitor); }
    ~NetlinkNetworkMonitor() override;

    void start() override;
    void stop() override;
    // Looks at the route table now.
    void refresh();

    // The answer for a set of system folders (tests pass their own).
    static std::pair<NetworkStatus, std::string> evaluate(const std::string& procNet,
                                                          const std::string& sysClassNet);

private:
    NetlinkNetworkMonitor() = default;
    int m_socket = -1;
    RefPtr<FdWatch> m_watch;
};

} // namespace zy::net
