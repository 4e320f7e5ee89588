#pragma once

#include "platform/foundation/Clock.h"
#include "platform/render/Image.h"
#include "platform/ui/Layer.h"

namespace zy {
class Painter;
}

namespace zy::ui {

// Draws a layer tree as it shows at one moment (presentation values, transitions under way).
class LayerRenderer {
public:
    LayerRenderer(Painter& painter, TimePoint now) : m_painter(painter), m_now(now) {}

    // Draws the layer in its superlayer's coordinates: placed, transformed and faded.
    void render(Layer& layer);
    // Draws the layer's content and sublayers in its own coordinates, without its placement.
    void renderContent(Layer& layer, const LayerState& state);

    // The layer's picture in its own bounds, at the main screen's scale; null when empty.
    static RefPtr<Image> snapshot(Layer& layer);

private:
    void drawContents(Layer& layer, const LayerState& state);
    void drawTransition(Layer& layer, const LayerState& state, LayerTransition& transition);

    Painter& m_painter;
    TimePoint m_now;
};

} // namespace zy::ui
