/*
 * Paints a layer tree back to front with a Painter, at one fixed time m_now. render uses a layer's
 * presentation state while it has animations and its model otherwise. It applies the layer's
 * transform into its superlayer's space and wraps the drawing in a masked group or a transparency
 * layer when needed. It then draws either a running transition or the normal content.
 * renderContent draws the background, the contents image, the delegate's drawing, the sublayers
 * and the border, in that order.
 */
#include "platform/ui/LayerRenderer.h"

#include "platform/render/Canvas.h"
#include "platform/render/Painter.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Screen.h"

#include <algorithm>
#include <cmath>

namespace zy::ui {

namespace {

// Where contents of the given size go inside the bounds under a gravity.
Rect placeContents(ContentMode mode, const Rect& bounds, Size size) {
    double w = size.width, h = size.height;
    // Contents with no usable size fill the bounds.
    if (w <= 0 || h <= 0) return bounds;
    switch (mode) {
    case ContentMode::ScaleToFill:
    case ContentMode::Redraw:
        return bounds;
    case ContentMode::ScaleAspectFit:
    case ContentMode::ScaleAspectFill: {
        // For bounds of 200 by 100 and an image of 50 by 50, fx is 4 and fy is 2. Fit takes 2 and
        // gives 100 by 100 at x 50. Fill takes 4 and gives 200 by 200 at y -50, spilling past the
        // bounds.
        double fx = bounds.width() / w, fy = bounds.height() / h;
        double f = mode == ContentMode::ScaleAspectFit ? std::min(fx, fy) : std::max(fx, fy);
        return Rect(bounds.midX() - w * f / 2, bounds.midY() - h * f / 2, w * f, h * f);
    }
    default:
        break;
    }
    // The remaining modes keep the image's own size. They start centred, and each edge mode then
    // overrides one or both coordinates.
    double x = bounds.midX() - w / 2, y = bounds.midY() - h / 2;
    switch (mode) {
    case ContentMode::Top:
        y = bounds.minY();
        break;
    case ContentMode::Bottom:
        y = bounds.maxY() - h;
        break;
    case ContentMode::Left:
        x = bounds.minX();
        break;
    case ContentMode::Right:
        x = bounds.maxX() - w;
        break;
    case ContentMode::TopLeft:
        x = bounds.minX(), y = bounds.minY();
        break;
    case ContentMode::TopRight:
        x = bounds.maxX() - w, y = bounds.minY();
        break;
    case ContentMode::BottomLeft:
        x = bounds.minX(), y = bounds.maxY() - h;
        break;
    case ContentMode::BottomRight:
        x = bounds.maxX() - w, y = bounds.maxY() - h;
        break;
    default:
        break;
    }
    return Rect(x, y, w, h);
}

bool isWholeImage(const Rect& centre) {
    // The default unit rectangle means no stretching.
    return centre == Rect(0, 0, 1, 1);
}

} // namespace

void LayerRenderer::render(Layer& layer) {
    if (layer.isHidden()) return;
    // Layers without animations use the model directly.
    LayerState state = layer.hasAnimations() ? layer.presentation(m_now) : layer.model();
    // A layer that is nearly transparent (below 1/512) or has a negative size is skipped along
    // with all its sublayers.
    if (state.opacity < 1.0 / 512 || state.bounds.width() < 0 || state.bounds.height() < 0) return;
    m_painter.save();
    // Everything below draws in the layer's own space; the restore at the end undoes this and
    // every other state change.
    m_painter.concat(state.toSuperlayer());
    Layer* mask = layer.mask();
    bool faded = state.opacity < 1;
    // The masked group is opened first so that the faded content, not the unfaded one, is what the
    // mask cuts.
    if (mask) m_painter.beginMaskedGroup();
    if (faded) m_painter.beginTransparencyLayer();
    if (LayerTransition* transition = layer.transition())
        drawTransition(layer, state, *transition);
    else
        renderContent(layer, state);
    if (faded) m_painter.endTransparencyLayer(state.opacity);
    if (mask) {
        m_painter.beginMask();
        // The mask goes through render, so its own transform is taken relative to this layer's
        // space, and its hidden flag and opacity also apply.
        render(*mask);
        m_painter.endMask();
    }
    m_painter.restore();
}

void LayerRenderer::renderContent(Layer& layer, const LayerState& state) {
    const Rect& r = state.bounds;
    bool clips = layer.masksToBounds();
    if (clips) {
        m_painter.save();
        // The clip follows the rounded corners, so sublayers are cut to the same shape as the
        // background.
        m_painter.clipRoundedRect(r, state.cornerRadius);
    }
    if (Color* background = state.backgroundColor.get())
        m_painter.fillRoundedRect(r, state.cornerRadius, *background);
    drawContents(layer, state);
    layer.drawInContext(m_painter);
    // The tree may change while drawing (a delegate that adds a layer); walk a copy.
    std::vector<Ref<Layer>> sublayers = layer.sublayers();
    for (auto& sublayer : sublayers)
        render(sublayer.get());
    // The clip is restored before the border is stroked, so the border is drawn over the sublayers
    // and is not cut by the clip.
    if (clips) m_painter.restore();
    if (state.borderWidth > 0 && state.borderColor)
        m_painter.strokeRoundedRect(r, state.cornerRadius, state.borderWidth, *state.borderColor);
}

void LayerRenderer::drawContents(Layer& layer, const LayerState& state) {
    Image* image = layer.contents();
    if (!image) return;
    const Rect& bounds = state.bounds;
    Rect centre = layer.contentsCenter();
    // A non-default centre stretches the image over the whole bounds and ignores the gravity.
    if (!isWholeImage(centre)) {
        m_painter.drawStretchableImage(*image, bounds, centre);
        return;
    }
    m_painter.drawImage(*image, placeContents(layer.contentsGravity(), bounds, image->size()));
}

void LayerRenderer::drawTransition(Layer& layer, const LayerState& state, LayerTransition& transition) {
    double p = transition.block().progressAt(m_now);
    Image* before = transition.before();
    const Rect& r = state.bounds;
    auto drawBefore = [&] {
        // With no captured image, the old side draws nothing.
        if (before) m_painter.drawImage(*before, r);
    };
    switch (transition.kind()) {
    case AnimationTransition::FlipFromLeft:
    case AnimationTransition::FlipFromRight: {
        // The old side turns away edge-on, then the new side turns in.
        double squeeze = std::fabs(std::cos(p * M_PI));
        m_painter.save();
        m_painter.translate(r.midX(), 0);
        // The scale never reaches exactly 0 at mid-turn.
        m_painter.scale(std::max(squeeze, 1e-3), 1);
        m_painter.translate(-r.midX(), 0);
        if (p < 0.5)
            drawBefore();
        else
            renderContent(layer, state);
        m_painter.restore();
        break;
    }
    case AnimationTransition::CurlUp:
        // The old page lifts away upward, uncovering the new one from the bottom.
        renderContent(layer, state);
        m_painter.save();
        // Only the top (1 - p) of the old image remains: at p 0.25 with a height of 400, the top
        // 300 points still show it.
        m_painter.clipRect(Rect(r.x(), r.y(), r.width(), r.height() * (1 - p)));
        drawBefore();
        m_painter.restore();
        break;
    case AnimationTransition::CurlDown:
        drawBefore();
        m_painter.save();
        // The new content shows in the top p of the height, over the old image.
        m_painter.clipRect(Rect(r.x(), r.y(), r.width(), r.height() * p));
        renderContent(layer, state);
        m_painter.restore();
        break;
    case AnimationTransition::None:
        renderContent(layer, state);
        break;
    }
}

RefPtr<Image> LayerRenderer::snapshot(Layer& layer) {
    LayerState state = layer.presentation();
    RefPtr<Canvas> canvas = Canvas::create(state.bounds.size, Screen::main().scale());
    // When no canvas can be made, no image is returned.
    if (!canvas) return nullptr;
    Painter painter(*canvas);
    // Moves the bounds' origin to the canvas origin, so a layer whose bounds start at (10, 10)
    // still fills the canvas from its corner.
    painter.translate(-state.bounds.x(), -state.bounds.y());
    // renderContent is called instead of render, so the layer's own transform, opacity, mask and
    // hidden flag are left out; its sublayers are still drawn.
    LayerRenderer(painter, Animator::shared().now()).renderContent(layer, state);
    return canvas->toImage();
}

} // namespace zy::ui
