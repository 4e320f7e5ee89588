#include "Classes/view/UIModule.h"

#include "Classes/runtime/ClassKinds.h"
#include "Classes/view/Zy2DMatrix.h"
#include "platform/base/ClassRegistry.h"

namespace zy {

ZY_REGISTER_CLASS(UIModule, [](ClassBuilder<UIModule>& c) { c.kind(KindModule).defaultFactory(); })

void UIModule::startup() {
    ZyModule::startup();
    setFactoryClass("create2DMatrix", Zy2DMatrix::staticClassInfo());
}

} // namespace zy
