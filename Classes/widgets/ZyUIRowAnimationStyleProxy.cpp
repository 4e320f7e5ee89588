/*
 * Registers the row animation constants as script-readable properties of a proxy kind with a
 * default factory. UP returns the same value as TOP (3) and DOWN the same as BOTTOM (4), so either
 * name gives the same animation.
 */
#include "Classes/widgets/ZyUIRowAnimationStyleProxy.h"

#include "Classes/runtime/ClassKinds.h"
#include "platform/base/ClassRegistry.h"

namespace zy {

ZY_REGISTER_CLASS(ZyUIRowAnimationStyleProxy, [](ClassBuilder<ZyUIRowAnimationStyleProxy>& c) {
    c.property("FADE", &ZyUIRowAnimationStyleProxy::FADE)
        .property("RIGHT", &ZyUIRowAnimationStyleProxy::RIGHT)
        .property("LEFT", &ZyUIRowAnimationStyleProxy::LEFT)
        .property("TOP", &ZyUIRowAnimationStyleProxy::TOP)
        .property("UP", &ZyUIRowAnimationStyleProxy::UP)
        .property("BOTTOM", &ZyUIRowAnimationStyleProxy::BOTTOM)
        .property("DOWN", &ZyUIRowAnimationStyleProxy::DOWN)
        .property("NONE", &ZyUIRowAnimationStyleProxy::NONE)
        .kind(KindProxy)
        .defaultFactory();
})

} // namespace zy
