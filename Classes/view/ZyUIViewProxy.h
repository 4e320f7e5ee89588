#pragma once

#include "Classes/view/ZyViewProxy.h"

namespace zy {

// The plain view that Zy.UI.createView makes; its native view is a plain ZyUIView.
class ZyUIViewProxy : public ZyViewProxy {
    ZY_OBJECT(ZyUIViewProxy, ZyViewProxy)
public:
    ZyUIViewProxy() = default;
};

} // namespace zy
