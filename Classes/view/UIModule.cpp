#include "Classes/view/UIModule.h"

#include "Classes/runtime/ClassKinds.h"
#include "platform/base/ClassRegistry.h"

namespace zy {

ZY_REGISTER_CLASS(UIModule, [](ClassBuilder<UIModule>& c) { c.kind(KindModule).defaultFactory(); })

} // namespace zy
