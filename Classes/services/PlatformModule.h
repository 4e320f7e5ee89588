#pragma once

#include "Classes/runtime/ZyModule.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace zy {

// The script module Platform: facts of the device being played (from the device profile,
// never the host's), the locale, interface addresses, free memory, the battery with its
// "battery" event, UUIDs, opening other applications by URL and the display's size.
class PlatformModule final : public ZyModule {
    ZY_OBJECT(PlatformModule, ZyModule)
public:
    PlatformModule() = default;

    // The settings key of the device's unique identifier.
    static constexpr const char* kIdentifierKey = "ZyDeviceUniqueIdentifier";

    // The model text and architecture a machine name gives, with the device's model text.
    static std::pair<std::string, std::string> modelFor(const std::string& machine, const std::string& model);
    // Free memory in megabytes from a meminfo file (MemAvailable); -1.0 when unreadable.
    static double availableMemoryFrom(const std::string& meminfoPath);
    // Where free memory is read (tests give a fixture); empty: /proc/meminfo.
    static void setMeminfoPath(std::string path);

    std::string name() const { return m_name; }
    std::string version() const { return m_version; }
    std::string username() const { return m_username; }
    std::string model() const { return m_model; }
    std::string architecture() const { return m_architecture; }
    std::string ostype() const { return m_ostype; }
    int processorCount() const { return m_processorCount; }
    std::string macaddress() const { return m_macaddress; }
    std::string id() const { return m_macaddress; }
    std::string locale() const;
    Value address() const;
    Value netmask() const;
    Value dataAddress() const;
    double availableMemory() const;
    int batteryState() const;
    float batteryLevel() const;
    bool batteryMonitoring() const;
    void setBatteryMonitoring(const Value& value);
    int BATTERY_STATE_UNKNOWN() const { return 0; }
    int BATTERY_STATE_UNPLUGGED() const { return 1; }
    int BATTERY_STATE_CHARGING() const { return 2; }
    int BATTERY_STATE_FULL() const { return 3; }
    Value displayCaps() const;

    Value createUUID(const Value& args);
    Value canOpenURL(const Value& args);
    Value openURL(const Value& args);

    // Whether this module turned the device's battery monitoring on.
    bool batteryEnabled() const;

    void configure() override;
    void listenerAdded(const std::string& type, int count) override;
    void listenerRemoved(const std::string& type, int count) override;
    void destroy() override;

private:
    // The IPv4 address (or netmask) of the interface the platform names "en0" or "pdp_ip0".
    Value interfaceValue(const std::string& name, bool mask) const;
    // Main thread: the first listener came, or the last went.
    void startBatteryEvents();
    void stopBatteryEvents();
    // Drops the battery observers; true when this module had turned monitoring on.
    bool removeBatteryObservers();
    void fireBattery();
    // The URL text of a script argument resolved against the module, or nothing.
    std::optional<std::string> urlArgument(const Value& args);

    std::string m_name;
    std::string m_model;
    std::string m_version;
    std::string m_architecture;
    std::string m_macaddress;
    int m_processorCount = 1;
    std::string m_username;
    std::string m_ostype;

    mutable std::mutex m_batteryMutex; // guards the fields below
    bool m_batteryEnabled = false;
    std::vector<uint64_t> m_batteryObservers;
};

} // namespace zy
