/*
 * Holds one process-wide DeviceProfile behind g_mutex. current() hands out copies, setCurrent()
 * replaces it, and currentScreenSize() reads just the two size fields. It also maps orientations
 * to rotations and command-line text, and compares dotted version strings.
 */
#include "platform/foundation/DeviceProfile.h"

#include <cmath>
#include <cstdlib>
#include <mutex>
#include <sstream>

namespace zy {

double rotationForOrientation(int orientation) {
    switch (orientation) {
    case OrientationLandscapeRight:
        return M_PI / 2;
    case OrientationLandscapeLeft:
        return -M_PI / 2;
    case OrientationPortraitUpsideDown:
        return M_PI;
    default:
        // Unknown orientations, including OrientationUnknown, get no rotation.
        return 0;
    }
}

namespace {
std::mutex g_mutex;
DeviceProfile& profileStorage() {
    // Created on first use and never deleted.
    static DeviceProfile* profile = new DeviceProfile;
    return *profile;
}

std::vector<long> versionParts(const std::string& text) {
    std::vector<long> parts;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, '.'))
        parts.push_back(std::strtol(part.c_str(), nullptr, 10));
    return parts;
}
} // namespace

DeviceProfile DeviceProfile::current() {
    std::lock_guard guard(g_mutex);
    return profileStorage();
}

void DeviceProfile::currentScreenSize(double& width, double& height) {
    std::lock_guard guard(g_mutex);
    width = profileStorage().screenWidth;
    height = profileStorage().screenHeight;
}

void DeviceProfile::setCurrent(const DeviceProfile& profile) {
    std::lock_guard guard(g_mutex);
    profileStorage() = profile;
}

int DeviceProfile::compareSystemVersion(const std::string& other) const {
    auto a = versionParts(systemVersion);
    auto b = versionParts(other);
    // Missing parts count as 0, so "4.2" equals "4.2.0". Parts compare as numbers: "4.10" against
    // "4.2" gives 1.
    size_t n = std::max(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        long x = i < a.size() ? a[i] : 0;
        long y = i < b.size() ? b[i] : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

std::string DeviceProfile::machineName() const {
    if (!machine.empty()) return machine;
    return isPad() ? "iPad1,1" : "iPhone2,1";
}

std::string DeviceProfile::parseOrientation(const std::string& text, int& out) {
    static const std::pair<const char*, int> names[] = {
        {"portrait", OrientationPortrait},
        {"upsidedown", OrientationPortraitUpsideDown},
        {"landscaperight", OrientationLandscapeRight},
        {"landscapeleft", OrientationLandscapeLeft},
        {"1", OrientationPortrait},
        {"2", OrientationPortraitUpsideDown},
        {"3", OrientationLandscapeRight},
        {"4", OrientationLandscapeLeft},
    };
    for (const auto& [name, value] : names) {
        if (text == name) {
            out = value;
            // An empty text means success; otherwise out is left unchanged.
            return {};
        }
    }
    return "orientation must be portrait, upsidedown, landscaperight, landscapeleft or 1 to 4";
}

} // namespace zy
