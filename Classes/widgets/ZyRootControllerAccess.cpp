/*
 * Keeps one process-wide access object behind a mutex. install replaces it, and current returns a
 * shared copy, so a caller keeps its object alive even if another install follows.
 * rootViewOrKeyWindow uses that copy and falls back to the key window.
 */
#include "Classes/widgets/ZyRootControllerAccess.h"

#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

#include <mutex>

namespace zy {

namespace {

std::mutex& accessMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<ZyRootControllerAccess>& accessSlot() {
    static std::shared_ptr<ZyRootControllerAccess> access;
    return access;
}

} // namespace

void ZyRootControllerAccess::install(std::shared_ptr<ZyRootControllerAccess> access) {
    std::lock_guard guard(accessMutex());
    accessSlot() = std::move(access);
}

std::shared_ptr<ZyRootControllerAccess> ZyRootControllerAccess::current() {
    std::lock_guard guard(accessMutex());
    return accessSlot();
}

RefPtr<ui::View> ZyRootControllerAccess::rootViewOrKeyWindow() {
    if (std::shared_ptr<ZyRootControllerAccess> access = current()) {
        if (RefPtr<ui::View> root = access->rootView()) return root;
    }
    // Reached when no access is installed or its root view is still null.
    return ui::Application::shared().keyWindow();
}

} // namespace zy
