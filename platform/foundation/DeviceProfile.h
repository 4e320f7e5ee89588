#pragma once

#include <string>
#include <vector>

namespace zy {

enum class DeviceIdiom { Phone, Pad };

// Interface orientations, numbered as the platform numbers them.
enum Orientation : int {
    OrientationUnknown = 0,
    OrientationPortrait = 1,
    OrientationPortraitUpsideDown = 2,
    OrientationLandscapeRight = 3,
    OrientationLandscapeLeft = 4,
};

// The rotation, in radians, that turns portrait content to stand upright in an orientation.
double rotationForOrientation(int orientation);

// The device the application believes it runs on. Every field can be set from the command
// line, so that tests can play another device, locale or system version.
struct DeviceProfile {
    DeviceIdiom idiom = DeviceIdiom::Phone;
    std::string model = "iPhone";
    std::string systemName = "iPhone OS";
    std::string systemVersion = "4.2";
    double screenWidth = 320;
    double screenHeight = 480;
    double scale = 1.0;
    std::string locale = "en_US";
    std::vector<std::string> preferredLanguages{"en"};
    int orientation = OrientationPortrait;
    // The machine name (as uname reports it on the device) and the user-given device name;
    // empty gives the defaults below.
    std::string machine;
    std::string name;

    // A copy of the profile in force.
    static DeviceProfile current();
    static void setCurrent(const DeviceProfile& profile);
    // The screen's size in force, without copying the rest (every touch asks for it).
    static void currentScreenSize(double& width, double& height);

    bool isPad() const { return idiom == DeviceIdiom::Pad; }
    // Compares the system version with "major.minor[.patch]" text, numerically per part.
    int compareSystemVersion(const std::string& other) const;
    std::string idiomName() const { return idiom == DeviceIdiom::Pad ? "pad" : "phone"; }
    // "iPhone2,1", or "iPad1,1" for a pad, unless a machine was set.
    std::string machineName() const;
    // The model unless a name was set.
    std::string deviceName() const { return name.empty() ? model : name; }

    // Parses one command-line field; an error text when the value is not acceptable.
    static std::string parseOrientation(const std::string& text, int& out);
};

} // namespace zy
