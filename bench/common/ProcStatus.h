#pragma once

#include <cstring>
#include <fstream>
#include <string>

namespace zybench {

// Kilobytes of one field ("VmRSS:", "VmHWM:") of a process's /proc status, 0 when unreadable.
inline long statusKiB(const char* field, const std::string& pid = "self") {
    std::ifstream status("/proc/" + pid + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
    return 0;
}

// Forgets this process's peak resident size, so that VmHWM counts from now.
inline void resetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

} // namespace zybench
