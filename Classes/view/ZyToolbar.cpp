/*
 * Registers the toolbar proxy class with the class registry and adds no methods to it.
 */
#include "Classes/view/ZyToolbar.h"

#include "platform/base/ClassRegistry.h"
#include "platform/ui/View.h"

namespace zy {

ZY_REGISTER_CLASS(ZyToolbar, [](ClassBuilder<ZyToolbar>&) {})

} // namespace zy
