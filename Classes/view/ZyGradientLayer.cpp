/*
 * Layer that holds a ZyGradient and paints it into its bounds on each draw. create stores the
 * gradient without marking the layer for display; setGradient marks it.
 */
#include "Classes/view/ZyGradientLayer.h"

// Layer's members are complete here, for the constructor's cleanup.
#include "platform/ui/Animator.h"

namespace zy {

Ref<ZyGradientLayer> ZyGradientLayer::create(RefPtr<ZyGradient> gradient) {
    Ref<ZyGradientLayer> layer = adoptRef(new ZyGradientLayer);
    layer->m_gradient = std::move(gradient);
    return layer;
}

void ZyGradientLayer::setGradient(RefPtr<ZyGradient> gradient) {
    m_gradient = std::move(gradient);
    setNeedsDisplay();
}

void ZyGradientLayer::drawInContext(Painter& painter) {
    // Without a gradient a draw paints nothing.
    if (m_gradient) m_gradient->paint(painter, bounds());
}

} // namespace zy
