/*
 * Makes the ZyUIButtonBar view for both the button-bar and tabbed-bar proxies, telling it which
 * kind it belongs to, and passes automatic sizing to that view on the main thread.
 */
#include "Classes/widgets/ZyUIButtonBarProxy.h"

#include "Classes/runtime/ClassKinds.h"
#include "Classes/widgets/ZyUIButtonBar.h"
#include "platform/base/ClassRegistry.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/SegmentedControl.h"

namespace zy {

ZY_REGISTER_CLASS(ZyUIButtonBarProxy,
                  [](ClassBuilder<ZyUIButtonBarProxy>& c) { c.kind(KindProxy).defaultFactory(); })
ZY_REGISTER_CLASS(ZyUITabbedBarProxy,
                  [](ClassBuilder<ZyUITabbedBarProxy>& c) { c.kind(KindProxy).defaultFactory(); })

RefPtr<ZyUIView> ZyUIButtonBarProxy::newView() {
    Ref<ZyUIButtonBar> made = adoptRef(new ZyUIButtonBar());
    // Sets momentary or tabbed behaviour from the proxy's class.
    made->setTabbedBar(isTabbed());
    return made.ptr();
}

std::vector<std::string> ZyUIButtonBarProxy::keySequence() const {
    // Labels come before style, so the style is applied to segments that already have their
    // widths.
    return {"labels", "style"};
}

std::optional<float> ZyUIButtonBarProxy::autoWidthForWidth(float width) {
    // Off the main thread, or when the view is of another type, the base sizing answers instead.
    if (!RunLoop::isMainThread()) return ZyViewProxy::autoWidthForWidth(width);
    auto* native = dynamic_cast<ZyUIButtonBar*>(&view());
    return native ? native->autoWidthForWidth(width) : ZyViewProxy::autoWidthForWidth(width);
}

std::optional<float> ZyUIButtonBarProxy::autoHeightForWidth(float width) {
    if (!RunLoop::isMainThread()) return ZyViewProxy::autoHeightForWidth(width);
    auto* native = dynamic_cast<ZyUIButtonBar*>(&view());
    return native ? native->autoHeightForWidth(width) : ZyViewProxy::autoHeightForWidth(width);
}

} // namespace zy
