#pragma once

#include <filesystem>
#include <fstream>
#include <string>

namespace zy::test {

// The token a "tcp:" driver on this port wrote to the data folder, as its first line
// "auth TOKEN" needs it; "" while there is none.
inline std::string driverToken(const std::filesystem::path& dataFolder, int port) {
    std::ifstream in(dataFolder / ("driver-token-" + std::to_string(port)));
    std::string token;
    std::getline(in, token);
    return token;
}

} // namespace zy::test
