#pragma once

#include "platform/foundation/Settings.h"

#include <optional>
#include <string>
#include <string_view>

namespace zy {

// The root URL of the canvas server the viewer lists canvases from: the run's override
// (zyrax --canvas-server), else the settings' "CanvasServerURL", else the default.
class CanvasServerSetting {
public:
    static constexpr const char* kSettingKey = "CanvasServerURL";
    static constexpr const char* kDefaultURL = "http://127.0.0.1:8080/";

    // An http or https URL with a host.
    static bool isServerURL(std::string_view text);
    // For this run only, ahead of the settings; never written to them.
    static void setOverride(std::optional<std::string> url);
    // A stored value that is no server URL is passed over with one warning.
    static std::string url(const Settings& settings = Settings::standard());
};

} // namespace zy
