#pragma once

#include "platform/base/Object.h"

#include <memory>

namespace zy {

namespace ui {
class View;
}

// What the widgets ask of the application's root view controller, which lives in the layer
// above; the application installs the answer. Main thread only.
class ZyRootControllerAccess {
public:
    virtual ~ZyRootControllerAccess() = default;
    // The root view, under which every window shows; null before there is one.
    virtual RefPtr<ui::View> rootView() = 0;
    virtual void resizeView() = 0;
    virtual void repositionSubviews() = 0;

    static void install(std::shared_ptr<ZyRootControllerAccess> access);
    static std::shared_ptr<ZyRootControllerAccess> current();
    // The root view, else the key window (a run without the application's controller).
    static RefPtr<ui::View> rootViewOrKeyWindow();
};

} // namespace zy
