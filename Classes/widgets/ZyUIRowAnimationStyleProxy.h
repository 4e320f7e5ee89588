#pragma once

#include "Classes/runtime/ZyProxy.h"

namespace zy {

// The row animation constants that scripts pass as "animationStyle".
class ZyUIRowAnimationStyleProxy : public ZyProxy {
    ZY_OBJECT(ZyUIRowAnimationStyleProxy, ZyProxy)
public:
    ZyUIRowAnimationStyleProxy() = default;

    int FADE() const { return 0; }
    int RIGHT() const { return 1; }
    int LEFT() const { return 2; }
    int TOP() const { return 3; }
    int UP() const { return 3; }
    int BOTTOM() const { return 4; }
    int DOWN() const { return 4; }
    int NONE() const { return 5; }
};

} // namespace zy
