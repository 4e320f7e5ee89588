#pragma once

#include "platform/base/Ref.h"
#include "platform/foundation/RunLoop.h"

#include <utility>

namespace zy {

// Lets go of a hold on a main-thread object (a native view) there: a hold taken on a script
// thread may turn out to be the last one.
template <class T> void releaseOnMain(RefPtr<T> object) {
    if (!object || RunLoop::isMainThread()) return;
    RunLoop::main().post([object = std::move(object)] {});
}

} // namespace zy
