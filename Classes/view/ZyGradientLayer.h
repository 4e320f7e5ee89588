#pragma once

#include "Classes/view/ZyGradient.h"
#include "platform/ui/Layer.h"

namespace zy {

// The layer that paints a gradient into its bounds whenever it is drawn; a native view puts
// it at the back of its layer tree. Main thread only, as every layer.
class ZyGradientLayer : public ui::Layer {
public:
    static Ref<ZyGradientLayer> create(RefPtr<ZyGradient> gradient = nullptr);

    ZyGradient* gradient() const { return m_gradient.get(); }
    // Held; the layer is redrawn.
    void setGradient(RefPtr<ZyGradient> gradient);

    void drawInContext(Painter& painter) override;

private:
    ZyGradientLayer() = default;
    RefPtr<ZyGradient> m_gradient;
};

} // namespace zy
