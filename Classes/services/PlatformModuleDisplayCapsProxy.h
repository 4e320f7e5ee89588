#pragma once

#include "Classes/runtime/ZyProxy.h"

#include <string>

namespace zy {

// The screen as the user sees it now: its size turned with the interface, dots per inch and
// density. Every member is worked out when read.
class PlatformModuleDisplayCapsProxy final : public ZyProxy {
    ZY_OBJECT(PlatformModuleDisplayCapsProxy, ZyProxy)
public:
    PlatformModuleDisplayCapsProxy() = default;

    float platformWidth() const;
    float platformHeight() const;
    int dpi() const;
    std::string density() const;

private:
    // The interface is upright or upside down (the status bar's orientation, asked on the
    // main thread).
    static bool isUIPortrait();
};

} // namespace zy
