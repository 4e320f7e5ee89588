/*
 * Presents a view proxy as a platform view controller. The controller's view is the proxy's own
 * native view. Appearance and rotation calls go to the proxy when it implements
 * ZyUIViewController, and then to that proxy's child controller. The autorotation question goes to
 * the key window's root controller.
 */
#include "Classes/view/ZyViewController.h"

#include "Classes/view/ZyUIView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

namespace zy {

Ref<ZyViewController> ZyViewController::create(Ref<ZyViewProxy> proxy) {
    return adoptRef(new ZyViewController(std::move(proxy)));
}

ZyViewController::~ZyViewController() = default;

// The cast gives null for a proxy that does not implement ZyUIViewController; forward then does
// nothing, so plain view proxies ignore appearance calls.
ZyUIViewController* ZyViewController::presented() const {
    return dynamic_cast<ZyUIViewController*>(m_proxy.ptr());
}

// The proxy gets the call first, then its child controller, if it has one at that moment, gets the
// same call.
template <class Fn> void ZyViewController::forward(Fn&& fn) {
    ZyUIViewController* own = presented();
    if (!own) return;
    fn(*own);
    if (RefPtr<ui::ViewController> child = own->childViewController()) fn(*child);
}

void ZyViewController::loadView() {
    setView(RefPtr<ui::View>(&m_proxy->view()));
}

void ZyViewController::viewWillAppear(bool animated) {
    forward([&](auto& target) { target.viewWillAppear(animated); });
}

void ZyViewController::viewDidAppear(bool animated) {
    forward([&](auto& target) { target.viewDidAppear(animated); });
}

void ZyViewController::viewWillDisappear(bool animated) {
    forward([&](auto& target) { target.viewWillDisappear(animated); });
}

void ZyViewController::viewDidDisappear(bool animated) {
    forward([&](auto& target) { target.viewDidDisappear(animated); });
}

void ZyViewController::willAnimateRotationToInterfaceOrientation(int orientation, double duration) {
    // The base class runs first; only then are the proxy and its child told.
    ui::ViewController::willAnimateRotationToInterfaceOrientation(orientation, duration);
    forward([&](auto& target) { target.willAnimateRotationToInterfaceOrientation(orientation, duration); });
}

bool ZyViewController::shouldAutorotateToInterfaceOrientation(int orientation) {
    RefPtr<ui::Window> key = ui::Application::shared().keyWindow();
    RefPtr<ui::ViewController> root = key ? key->rootViewController() : nullptr;
    // There may be no key window or root, or this controller may itself be the root; asking the
    // root in that last case would recurse into this method, so the base class answers instead.
    if (!root || root.get() == this)
        return ui::ViewController::shouldAutorotateToInterfaceOrientation(orientation);
    return root->shouldAutorotateToInterfaceOrientation(orientation);
}

} // namespace zy
