#pragma once

#include "platform/foundation/DeviceProfile.h"

#include <string>
#include <vector>

namespace zy {

struct Options {
    bool help = false;
    std::string dataDir;
    DeviceProfile device;
};

// Parses the command line into options; on a bad argument, error says what is wrong.
bool parseOptions(const std::vector<std::string>& args, Options& options, std::string& error);
std::string usageText();

} // namespace zy
