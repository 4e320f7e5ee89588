#pragma once

#include "Classes/view/ZyUIView.h"

namespace zy {

// The native view of every window. Its background gradient goes into a plain view beneath
// every other subview, which follows the window's size, so children draw over it.
class ZyUIWindow : public ZyUIView {
    ZY_OBJECT(ZyUIWindow, ZyUIView)
public:
    ZyUIWindow() = default;
    explicit ZyUIWindow(const Rect& frame) : ZyUIView(frame) {}

    // Made on first request with the window's bounds and inserted at index 0.
    ui::View& gradientWrapperView() override;

private:
    RefPtr<ui::View> m_gradientWrapperView;
};

} // namespace zy
