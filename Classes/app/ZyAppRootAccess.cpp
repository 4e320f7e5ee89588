// The widgets reach the root view controller through ZyRootControllerAccess; this is the
// application's answer.
#include "Classes/app/ZyApp.h"
#include "Classes/view/ZyRootViewController.h"
#include "Classes/widgets/ZyRootControllerAccess.h"

namespace zy {

namespace {

// The controller repositions its windows once it keeps them; until then resizing is all.
template <class Controller> void repositionIfKept(Controller& controller) {
    if constexpr (requires { controller.repositionSubviews(); }) controller.repositionSubviews();
}

class AppRootAccess final : public ZyRootControllerAccess {
public:
    RefPtr<ui::View> rootView() override {
        RefPtr<ZyRootViewController> controller = ZyApp::controller();
        if (!controller || !controller->isViewLoaded()) return nullptr;
        return RefPtr<ui::View>(controller->view().ptr());
    }
    void resizeView() override {
        if (RefPtr<ZyRootViewController> controller = ZyApp::controller()) controller->resizeView();
    }
    void repositionSubviews() override {
        if (RefPtr<ZyRootViewController> controller = ZyApp::controller()) repositionIfKept(*controller);
    }
};

const bool installed = [] {
    ZyRootControllerAccess::install(std::make_shared<AppRootAccess>());
    return true;
}();

} // namespace

} // namespace zy
