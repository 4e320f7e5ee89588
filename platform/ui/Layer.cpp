/*
 * Keeps a layer's model values, its place in the layer tree and its layout flag. Every animatable
 * setter goes through change, which drops equal values. When the Animator is recording, or the
 * layer already has animations, change captures the on-screen state before writing the model and
 * passes it to the Animator so the motion can start from there. Each change then asks the update
 * cycle for a redraw. Sublayers are held by strong references and superlayers by weak ones, so a
 * parent owns its children and clears their back links when it is destroyed.
 */
#include "platform/ui/Layer.h"

#include "platform/foundation/MainThread.h"
#include "platform/ui/Animator.h"
#include "platform/ui/UpdateCycle.h"

#include <algorithm>
#include <cmath>

namespace zy::ui {

namespace {

bool sameValue(const Point& a, const Point& b) {
    return a == b;
}
bool sameValue(const Rect& a, const Rect& b) {
    return a == b;
}
bool sameValue(const Transform3D& a, const Transform3D& b) {
    return a == b;
}
bool sameValue(double a, double b) {
    return a == b;
}
// Pointers that are the same, including two nulls, are equal; otherwise both colours must exist
// and compare equal by value.
bool sameValue(const RefPtr<Color>& a, const RefPtr<Color>& b) {
    if (a.get() == b.get()) return true;
    return a && b && a->isEqual(*b);
}

} // namespace

// The bounds mapped through toSuperlayer. For example, identity transform, anchor (0.5, 0.5),
// bounds (0, 0, 100, 50) and position (60, 40): the anchor is at (50, 25), so the frame is (10,
// 15, 100, 50).
Rect LayerState::frame() const {
    Rect local(bounds.x(), bounds.y(), bounds.width(), bounds.height());
    return toSuperlayer().applyToRect(local);
}

AffineTransform LayerState::toSuperlayer() const {
    // Local point -> relative to the anchor -> transformed -> placed at the position.
    double ax = bounds.x() + anchorPoint.x * bounds.width();
    double ay = bounds.y() + anchorPoint.y * bounds.height();
    AffineTransform t = transform.toAffine();
    return AffineTransform::translation(-ax, -ay).concat(t).concat(
        AffineTransform::translation(position.x, position.y));
}

Ref<Layer> Layer::create() {
    ZY_ASSERT_MAIN_THREAD();
    return adoptRef(new Layer);
}

// Sublayers may outlive this layer through other references; clearing their link makes their
// superlayer() return null.
Layer::~Layer() {
    for (auto& sublayer : m_sublayers)
        sublayer->m_superlayer.reset();
}

LayerState Layer::presentation() const {
    return presentation(Animator::shared().now());
}

LayerState Layer::presentation(TimePoint now) const {
    // Animations are applied to the copy in list order, so each one sees the result of the ones
    // before it.
    LayerState state = m_model;
    for (const auto& animation : m_animations)
        animation->apply(state, now);
    return state;
}

template <class T> void Layer::change(LayerProperty property, T LayerState::*field, const T& value) {
    ZY_ASSERT_MAIN_THREAD();
    // An equal value returns here without animating and without a redraw.
    if (sameValue(m_model.*field, value)) return;
    Animator& animator = Animator::shared();
    if (animator.isRecording() || !m_animations.empty()) {
        // This must be read before the model is written; afterwards presentation() would already
        // show the new value and the animation would have no starting point.
        LayerState from = presentation();
        m_model.*field = value;
        animator.layerChanged(*this, property, from);
    } else {
        m_model.*field = value;
    }
    UpdateCycle::shared().setNeedsRedraw();
}

void Layer::setPosition(Point p) {
    change(LayerProperty::Position, &LayerState::position, p);
}

void Layer::setBounds(const Rect& r) {
    // The size is compared before change overwrites the model. Only a size change asks for layout;
    // moving the origin does not.
    bool resized = r.size != m_model.bounds.size;
    change(LayerProperty::Bounds, &LayerState::bounds, r);
    if (resized) setNeedsLayout();
}

void Layer::setAnchorPoint(Point p) {
    change(LayerProperty::AnchorPoint, &LayerState::anchorPoint, p);
}
void Layer::setTransform(const Transform3D& t) {
    change(LayerProperty::Transform, &LayerState::transform, t);
}
void Layer::setOpacity(double opacity) {
    // Opacity outside 0 to 1 is clamped, so 1.4 is stored as 1.
    change(LayerProperty::Opacity, &LayerState::opacity, std::clamp(opacity, 0.0, 1.0));
}
void Layer::setBackgroundColor(RefPtr<Color> color) {
    change(LayerProperty::BackgroundColor, &LayerState::backgroundColor, color);
}
void Layer::setCornerRadius(double radius) {
    change(LayerProperty::CornerRadius, &LayerState::cornerRadius, std::max(0.0, radius));
}
void Layer::setBorderWidth(double width) {
    change(LayerProperty::BorderWidth, &LayerState::borderWidth, std::max(0.0, width));
}
void Layer::setBorderColor(RefPtr<Color> color) {
    change(LayerProperty::BorderColor, &LayerState::borderColor, color);
}

void Layer::setFrame(const Rect& r) {
    // The frame of a transformed layer is not defined; like the platform, the size becomes
    // the bounds size and the origin places the anchor. A layer turned a quarter turn takes
    // the size turned, so a root view turned sideways gets landscape bounds.
    AffineTransform t = affineTransform();
    // The test matches a rotation of plus or minus 90 degrees: a and d near 0, and b near ±1.
    bool quarterTurn = std::abs(t.a) < 1e-9 && std::abs(t.d) < 1e-9 && std::abs(std::abs(t.b) - 1) < 1e-9;
    // The bounds keep their origin. Under a quarter turn, a 320 by 480 frame gives 480 by 320
    // bounds.
    Rect bounds(m_model.bounds.origin, quarterTurn ? Size{r.height(), r.width()} : r.size);
    setBounds(bounds);
    // The position is where the anchor falls inside the frame: a frame of (0, 20, 320, 460) with
    // anchor 0.5 gives position (160, 250).
    setPosition({r.x() + m_model.anchorPoint.x * r.width(), r.y() + m_model.anchorPoint.y * r.height()});
}

void Layer::setHidden(bool hidden) {
    ZY_ASSERT_MAIN_THREAD();
    if (hidden == m_hidden) return;
    m_hidden = hidden;
    UpdateCycle::shared().setNeedsRedraw();
}

void Layer::setMasksToBounds(bool masks) {
    ZY_ASSERT_MAIN_THREAD();
    if (masks == m_masksToBounds) return;
    m_masksToBounds = masks;
    UpdateCycle::shared().setNeedsRedraw();
}

void Layer::setContents(RefPtr<Image> image) {
    ZY_ASSERT_MAIN_THREAD();
    // Only the pointers are compared, so a different image object with the same pixels still
    // causes a redraw.
    if (image.get() == m_contents.get()) return;
    m_contents = std::move(image);
    UpdateCycle::shared().setNeedsRedraw();
}

void Layer::setContentsCenter(const Rect& r) {
    ZY_ASSERT_MAIN_THREAD();
    // Unlike the setters above, this one and the two below request a redraw even when the value is
    // unchanged.
    m_contentsCenter = r;
    UpdateCycle::shared().setNeedsRedraw();
}

void Layer::setContentsGravity(ContentMode mode) {
    ZY_ASSERT_MAIN_THREAD();
    m_contentsGravity = mode;
    UpdateCycle::shared().setNeedsRedraw();
}

void Layer::setMask(RefPtr<Layer> mask) {
    ZY_ASSERT_MAIN_THREAD();
    m_mask = std::move(mask);
    UpdateCycle::shared().setNeedsRedraw();
}

size_t Layer::indexOf(const Layer* sublayer) const {
    for (size_t i = 0; i < m_sublayers.size(); ++i)
        if (m_sublayers[i].ptr() == sublayer) return i;
    // When the layer is not found, the count of sublayers is returned; callers treat it as "not
    // found" or as the top position.
    return m_sublayers.size();
}

void Layer::addSublayer(Ref<Layer> layer) {
    insertSublayer(std::move(layer), m_sublayers.size());
}

void Layer::insertSublayer(Ref<Layer> layer, size_t index) {
    ZY_ASSERT_MAIN_THREAD();
    // Adding the layer to itself or to one of its own descendants would create a cycle, so the
    // call is silently ignored.
    if (layer.ptr() == this || isDescendantOf(*layer)) return;
    // Moving within the same parent: the index counts the other sublayers.
    layer->removeFromSuperlayer();
    // An index past the end appends: index 5 with 3 remaining sublayers inserts at 3.
    index = std::min(index, m_sublayers.size());
    layer->m_superlayer = WeakPtr<Layer>(this);
    m_sublayers.insert(m_sublayers.begin() + static_cast<ptrdiff_t>(index), std::move(layer));
    UpdateCycle::shared().setNeedsRedraw();
}

void Layer::insertSublayerBelow(Ref<Layer> layer, const Layer* sibling) {
    layer->removeFromSuperlayer();
    // The sibling is looked up after the layer is removed, so its index is counted among the
    // remaining sublayers. A null sibling puts the layer at the bottom; a sibling that is not
    // found resolves to the end.
    insertSublayer(std::move(layer), sibling ? indexOf(sibling) : 0);
}

void Layer::insertSublayerAbove(Ref<Layer> layer, const Layer* sibling) {
    layer->removeFromSuperlayer();
    size_t at = sibling ? indexOf(sibling) : m_sublayers.size();
    // The layer goes just above the sibling at i + 1. A null sibling or a sibling that is not
    // found puts it on top.
    insertSublayer(std::move(layer), at < m_sublayers.size() ? at + 1 : m_sublayers.size());
}

void Layer::removeFromSuperlayer() {
    ZY_ASSERT_MAIN_THREAD();
    RefPtr<Layer> parent = m_superlayer.lock();
    if (!parent) return;
    // Erasing the parent's reference may drop the last one; this keeps the layer alive until the
    // method ends.
    Ref<Layer> keep(*this);
    size_t at = parent->indexOf(this);
    if (at < parent->m_sublayers.size())
        parent->m_sublayers.erase(parent->m_sublayers.begin() + static_cast<ptrdiff_t>(at));
    m_superlayer.reset();
    UpdateCycle::shared().setNeedsRedraw();
}

bool Layer::isDescendantOf(const Layer& other) const {
    // Walks up through the ancestors only, so a layer is not a descendant of itself.
    for (RefPtr<Layer> p = m_superlayer.lock(); p; p = p->m_superlayer.lock())
        if (p.get() == &other) return true;
    return false;
}

void Layer::drawInContext(Painter& painter) {
    if (m_delegate) m_delegate->drawLayer(*this, painter);
}

void Layer::setNeedsDisplay() {
    ZY_ASSERT_MAIN_THREAD();
    UpdateCycle::shared().setNeedsRedraw();
}

void Layer::setNeedsLayout() {
    ZY_ASSERT_MAIN_THREAD();
    // Once the flag is set, further calls do not ask the update cycle again until layoutIfNeeded
    // clears it.
    if (m_needsLayout) return;
    m_needsLayout = true;
    UpdateCycle::shared().setNeedsLayout();
}

void Layer::layoutIfNeeded() {
    Ref<Layer> keep(*this);
    if (m_needsLayout) {
        // The flag is cleared before the delegate runs, so a setNeedsLayout made during layout is
        // kept and scheduled again.
        m_needsLayout = false;
        if (m_delegate) m_delegate->layoutSublayersOfLayer(*this);
    }
    // Layout may change the list; walk a copy.
    std::vector<Ref<Layer>> sublayers = m_sublayers;
    // Parents lay out before their sublayers, so children see the sizes their parent has just set.
    for (auto& sublayer : sublayers)
        sublayer->layoutIfNeeded();
}

bool Layer::isAnimating(LayerProperty property) const {
    return std::any_of(m_animations.begin(), m_animations.end(),
                       [&](const Ref<PropertyAnimation>& a) { return a->property() == property; });
}

void Layer::removeAllAnimations() {
    ZY_ASSERT_MAIN_THREAD();
    // The Animator does the removal.
    Animator::shared().removeAnimations(*this);
}

} // namespace zy::ui
