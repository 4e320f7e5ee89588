#include "Classes/view/ZyUIWindow.h"

#include "Classes/runtime/ClassKinds.h"
#include "platform/base/ClassRegistry.h"

namespace zy {

ZY_REGISTER_CLASS(ZyUIWindow, [](ClassBuilder<ZyUIWindow>& c) { c.kind(KindView).defaultFactory(); })

ui::View& ZyUIWindow::gradientWrapperView() {
    if (!m_gradientWrapperView) {
        Ref<ui::View> wrapper = ui::View::create(bounds());
        wrapper->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
        // Kept first: adding it tells didAddSubview, which asks for the wrapper again.
        m_gradientWrapperView = wrapper.ptr();
        insertSubview(wrapper, 0);
    }
    return *m_gradientWrapperView;
}

} // namespace zy
