#pragma once

#include "platform/base/ClassRegistry.h"

namespace zy {

// The runtime's kinds of classes made by name (ClassBuilder::kind, ClassRegistry::find):
// modules by "%@Module", factory proxies by "%@%@%@Proxy", views by the view system.
enum ClassKind : ClassKinds {
    KindNone = 0,
    KindModule = 1 << 0,
    KindProxy = 1 << 1,
    KindView = 1 << 2,
};

} // namespace zy
