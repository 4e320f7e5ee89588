#pragma once

#include "Classes/view/ZyViewProxy.h"
#include "platform/ui/Window.h"

namespace zybench {

// Puts root into window as a window proxy does when its window opens.
void openRootInWindow(zy::ZyViewProxy& root, zy::ui::Window& window);

} // namespace zybench
