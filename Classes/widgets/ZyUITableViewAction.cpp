/*
 * Registers the action's three properties with the class registry and builds actions. At creation
 * the caller's properties are reduced to one row animation number, and only that number is kept.
 */
#include "Classes/widgets/ZyUITableViewAction.h"

#include "Classes/runtime/ZyUtils.h"
#include "platform/base/ClassRegistry.h"

namespace zy {

ZY_REGISTER_CLASS(ZyUITableViewAction, [](ClassBuilder<ZyUITableViewAction>& c) {
    c.property("animation", &ZyUITableViewAction::animation)
        .property("type", &ZyUITableViewAction::type)
        .property("obj", &ZyUITableViewAction::obj);
})

Ref<ZyUITableViewAction> ZyUITableViewAction::create(Value object, const Value& properties, int32_t type) {
    return adoptRef(
        new ZyUITableViewAction(std::move(object), animationStyleForProperties(properties), type));
}

int32_t ZyUITableViewAction::animationStyleForProperties(const Value& properties) {
    bool exists = false;
    // A present "animationStyle" wins, even when it equals kRowAnimationNone; only without it does
    // "animated" choose between 0 and kRowAnimationNone.
    int style = ZyUtils::intValue("animationStyle", properties, kRowAnimationNone, &exists);
    if (exists) return style;
    return ZyUtils::boolValue("animated", properties, false) ? 0 : kRowAnimationNone;
}

} // namespace zy
