/*
 * Registers the plain view proxy as a proxy kind with a default factory.
 */
#include "Classes/view/ZyUIViewProxy.h"

#include "Classes/runtime/ClassKinds.h"
#include "platform/base/ClassRegistry.h"

namespace zy {

ZY_REGISTER_CLASS(ZyUIViewProxy, [](ClassBuilder<ZyUIViewProxy>& c) { c.kind(KindProxy).defaultFactory(); })

} // namespace zy
