#pragma once

#include "Classes/runtime/ZyModule.h"
#include "Classes/runtime/ZyRemoteNotificationDelegate.h"
#include "platform/foundation/NotificationCenter.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace zy {

namespace net {
class NetworkMonitor;
}

// The script module Network: the device's network state with a "change" event, URI component
// coding, push registration and the constants of network types, push types and socket modes.
// Its factories make the HTTP client and the other network proxies.
class NetworkModule final : public ZyModule, public ZyRemoteNotificationDelegate {
    ZY_OBJECT(NetworkModule, ZyModule)
public:
    enum : int32_t {
        NETWORK_NONE = 0,
        NETWORK_WIFI = 1,
        NETWORK_MOBILE = 2,
        NETWORK_LAN = 3,
        NETWORK_UNKNOWN = 4
    };

    NetworkModule() = default;

    void configure() override;
    void destroy() override;

    int networkType() const { return m_state.load(); }
    std::string networkTypeName() const;
    bool online() const;
    void addConnectivityListener(const Value& args);
    void removeConnectivityListener(const Value& args);
    Value encodeURIComponent(const Value& args);
    Value decodeURIComponent(const Value& args);
    void registerForPushNotifications(const Value& args);
    void unregisterForPushNotifications(const Value& args);
    Value remoteNotificationTypes() const;
    bool remoteNotificationsEnabled() const;
    std::string remoteDeviceUUID() const;

    // Reads the monitor and fires "change" when anyone listens. Main thread.
    void updateReachabilityStatus();

    // Percent-encoding of UTF-8 text: all but ASCII letters, digits and "-_.~" become %XX.
    static std::string encodeComponent(std::string_view text);
    // Every escape replaced by its byte; none when an escape is malformed or the bytes are not
    // UTF-8.
    static std::optional<std::string> decodeComponent(std::string_view text);

    // ZyRemoteNotificationDelegate
    Object& remoteNotificationObject() override { return *this; }
    void didRegisterForRemoteNotifications(ui::Application&, const Data& deviceToken) override;
    void didFailToRegisterForRemoteNotifications(ui::Application&, const Value& error) override;
    void didReceiveRemoteNotification(ui::Application&, const Value& notification) override;

private:
    // The script's callback argument, or nothing after throwing the type error.
    const Value* connectivityCallback(const Value& args);
    void startReachability();
    void stopReachability();
    Value pushCallback(const char* which) const;

    std::atomic<int32_t> m_state{NETWORK_UNKNOWN};
    mutable std::mutex m_pushMutex; // guards the three callbacks
    Value m_pushNotificationCallback;
    Value m_pushNotificationError;
    Value m_pushNotificationSuccess;
    RefPtr<net::NetworkMonitor> m_reachability; // main thread
    NotificationCenter::Token m_observer = 0;
};

} // namespace zy
