#include "Classes/widgets/ZyUIButtonBarProxy.h"

#include "Classes/runtime/ClassKinds.h"
#include "Classes/view/LayoutConstraint.h"
#include "Classes/widgets/ZyUIButtonBar.h"
#include "platform/base/ClassRegistry.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/SegmentedControl.h"

namespace zy {

ZY_REGISTER_CLASS(ZyUIButtonBarProxy,
                  [](ClassBuilder<ZyUIButtonBarProxy>& c) { c.kind(KindProxy).defaultFactory(); })
ZY_REGISTER_CLASS(ZyUITabbedBarProxy,
                  [](ClassBuilder<ZyUITabbedBarProxy>& c) { c.kind(KindProxy).defaultFactory(); })

RefPtr<ZyUIView> ZyUIButtonBarProxy::newView() {
    Ref<ZyUIButtonBar> made = adoptRef(new ZyUIButtonBar());
    made->setTabbedBar(isTabbed());
    return made.ptr();
}

std::vector<std::string> ZyUIButtonBarProxy::keySequence() const {
    return {"labels", "style"};
}

std::optional<float> ZyUIButtonBarProxy::autoWidthForWidth(float width) {
    if (!RunLoop::isMainThread()) return ZyViewProxy::autoWidthForWidth(width);
    auto* native = dynamic_cast<ZyUIButtonBar*>(&view());
    return native ? native->autoWidthForWidth(width) : ZyViewProxy::autoWidthForWidth(width);
}

std::optional<float> ZyUIButtonBarProxy::autoHeightForWidth(float width) {
    if (!RunLoop::isMainThread()) return ZyViewProxy::autoHeightForWidth(width);
    auto* native = dynamic_cast<ZyUIButtonBar*>(&view());
    return native ? native->autoHeightForWidth(width) : ZyViewProxy::autoHeightForWidth(width);
}

RefPtr<ui::BarButtonItem> ZyUIButtonBarProxy::barButtonItem() {
    if (m_item) return m_item;
    // Set before the view is made, so that its first style is the bar style.
    setUsingBarButtonItem(true);
    ZyUIView& shown = view();
    // The layout's size, its unset sides fitted to the control.
    LayoutConstraint c = layoutProperties();
    if (c.width.type == DimensionUndefined) c.width = ZyDimension{DimensionAuto, 0};
    if (c.height.type == DimensionUndefined) c.height = ZyDimension{DimensionAuto, 0};
    shown.setAutoresizingMask(ui::AutoresizingNone);
    shown.setFrame(Rect(Point(), SizeFromLayout(c, this, 0, 0, nullptr)));
    m_item = ui::BarButtonItem::createWithCustomView(Ref<ui::View>(shown)).ptr();
    return m_item;
}

void ZyUIButtonBarProxy::removeBarButtonView() {
    m_item = nullptr;
    ZyViewProxy::removeBarButtonView();
}

} // namespace zy
