#include "Classes/view/UIModule.h"

#include "platform/base/ClassRegistry.h"

namespace zy {

ZY_REGISTER_CLASS(UIModule, [](ClassBuilder<UIModule>& c) { c.kind(KindModule).defaultFactory(); })

} // namespace zy
