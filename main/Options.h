#pragma once

#include "platform/display/FrontEnd.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/net/NetworkMonitor.h"
#include <optional>

#include <optional>
#include <string>
#include <vector>

namespace zy {

struct Options {
    bool help = false;
    std::string dataDir;
    std::string bundleDir;
    DeviceProfile device;
    // Replaces the application's installed URL schemes when set.
    std::optional<std::vector<std::string>> urlSchemes;
    display::FrontEndOptions frontEnd;
    // The canvas server's root URL for this run, ahead of the settings file.
    std::optional<std::string> canvasServer;
    // Forced on every network monitor when given.
    std::optional<net::NetworkStatus> network;
    // The analytics endpoint of this run, checked; and the switch, when given.
    std::optional<std::string> analyticsURL;
    std::optional<bool> analytics;
};

// Parses the command line into options; on a bad argument, error says what is wrong.
bool parseOptions(const std::vector<std::string>& args, Options& options, std::string& error);
std::string usageText();

} // namespace zy
