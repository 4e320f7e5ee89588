/*
 * Drives root through the window-open steps in order: visibility, will-open, bounds, insertion,
 * layout, then did-open.
 */
#include "WindowOpen.h"

namespace zybench {

void openRootInWindow(zy::ZyViewProxy& root, zy::ui::Window& window) {
    root.setParentVisible(true);
    root.windowWillOpen();
    root.setSandboxBounds(window.bounds());
    root.insertIntoView(window, window.bounds());
    root.layoutChildren(false);
    root.windowDidOpen();
}

} // namespace zybench
