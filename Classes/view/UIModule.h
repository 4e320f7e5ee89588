#pragma once

#include "Classes/runtime/ZyModule.h"

namespace zy {

// The UI module: its constants and factories come with the view system.
class UIModule : public ZyModule {
    ZY_OBJECT(UIModule, ZyModule)
public:
    UIModule() = default;
};

} // namespace zy
