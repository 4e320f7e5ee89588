#pragma once

#include "Classes/runtime/ZyModule.h"

namespace zy {

// The UI module: its constants and factories come with the view system.
class UIModule : public ZyModule {
    ZY_OBJECT(UIModule, ZyModule)
public:
    UIModule() = default;

    // Primes the factories whose classes are not named "ZyUI...Proxy": create2DMatrix.
    void startup() override;

    // createAnimation(properties, callback): a ZyAnimation with the module's page context.
    Value createAnimation(const Value& args);
};

} // namespace zy
