/*
 * Drives the implicit layer animations. While a block is open, each layer change records the
 * property's old state. Commit stamps the block's start time, turns each recorded change into a
 * PropertyAnimation that runs from that old state to the layer's model value, and starts a
 * repeating timer on the main run loop. Each tick drops the animations whose block has run its
 * course and drops layers with nothing left. finishBlocks then issues each block's start call and,
 * once the block's m_running count reaches zero, its stop call. Every path that takes an animation
 * or transition away from a layer decrements its block's m_running.
 */
#include "platform/ui/Animator.h"

#include "platform/base/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/ui/LayerRenderer.h"
#include "platform/ui/UnitBezier.h"
#include "platform/ui/UpdateCycle.h"

#include <algorithm>
#include <cmath>

namespace zy::ui {

namespace {

// Negative when `to` is earlier than `from`; progressAt relies on this to detect a block still
// waiting out its delay.
double secondsBetween(TimePoint from, TimePoint to) {
    return std::chrono::duration<double>(to - from).count();
}

double lerp(double a, double b, double t) {
    return a + (b - a) * t;
}

Point lerp(Point a, Point b, double t) {
    return {lerp(a.x, b.x, t), lerp(a.y, b.y, t)};
}

Rect lerp(const Rect& a, const Rect& b, double t) {
    return Rect(lerp(a.x(), b.x(), t), lerp(a.y(), b.y(), t), lerp(a.width(), b.width(), t),
                lerp(a.height(), b.height(), t));
}

RefPtr<Color> lerp(const RefPtr<Color>& a, const RefPtr<Color>& b, double t) {
    // The ends return the stored pointers as they are, so a missing colour stays missing at t 0
    // and 1 instead of turning into a clear colour object.
    if (t >= 1) return b;
    if (t <= 0) return a;
    // A missing colour is clear in the other one's hue, so it fades rather than darkens.
    Ref<Color> from = a ? Ref<Color>(*a) : (b ? b->withAlpha(0) : Color::clearColor());
    Ref<Color> to = b ? Ref<Color>(*b) : from->withAlpha(0);
    return Color::create(lerp(from->red(), to->red(), t), lerp(from->green(), to->green(), t),
                         lerp(from->blue(), to->blue(), t), lerp(from->alpha(), to->alpha(), t));
}

// An affine transform as translation, rotation, scale and shear, so that rotations turn
// instead of shrinking through the middle.
struct Decomposed {
    double tx, ty, angle, sx, sy, shear;
};

// Splits the columns Gram-Schmidt style. sx is the first column's length. shear is that column's
// dot product with the second column, removed from the second column. sy is the remainder's
// length. A negative determinant flips the first column, so a mirror shows as a negative sx.
// Example: a 90 degree rotation (a 0, b 1, c -1, d 0) gives sx 1, shear 0, sy 1 and angle atan2(1,
// 0) = pi/2.
Decomposed decompose(const AffineTransform& m) {
    Decomposed d{m.tx, m.ty, 0, 0, 0, 0};
    double a = m.a, b = m.b, c = m.c, e = m.d;
    d.sx = std::hypot(a, b);
    if (d.sx != 0) {
        a /= d.sx;
        b /= d.sx;
    }
    d.shear = a * c + b * e;
    c -= a * d.shear;
    e -= b * d.shear;
    d.sy = std::hypot(c, e);
    if (d.sy != 0) d.shear /= d.sy;
    if (a * e - b * c < 0) {
        a = -a;
        b = -b;
        d.sx = -d.sx;
        d.shear = -d.shear;
    }
    d.angle = std::atan2(b, a);
    return d;
}

AffineTransform recompose(const Decomposed& d) {
    double co = std::cos(d.angle), si = std::sin(d.angle);
    // Inverse of decompose: the first column is sx times (cos, sin) and the second is sy times
    // (shear*cos - sin, shear*sin + cos). For angle pi/2, shear 0 and sy 1, this gives back c -1
    // and d 0.
    return {d.sx * co, d.sx * si, d.sy * (d.shear * co - si), d.sy * (d.shear * si + co), d.tx, d.ty};
}

Transform3D lerp(const Transform3D& a, const Transform3D& b, double t) {
    if (a.isAffine() && b.isAffine()) {
        Decomposed x = decompose(a.toAffine()), y = decompose(b.toAffine());
        // Takes the shorter way round. From 170 to -170 degrees the raw turn is -340, which the
        // fix-up makes +20, so the layer turns 20 degrees and not 340.
        double turn = y.angle - x.angle;
        if (turn > M_PI) turn -= 2 * M_PI;
        if (turn < -M_PI) turn += 2 * M_PI;
        Decomposed r{lerp(x.tx, y.tx, t), lerp(x.ty, y.ty, t), x.angle + turn * t,
                     lerp(x.sx, y.sx, t), lerp(x.sy, y.sy, t), lerp(x.shear, y.shear, t)};
        return Transform3D::fromAffine(recompose(r));
    }
    // Without an affine form on both sides, each matrix entry is blended on its own, so rotations
    // are not kept as turns here.
    Transform3D r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = lerp(a.m[i][j], b.m[i][j], t);
    return r;
}

} // namespace

double applyCurve(AnimationCurve curve, double fraction) {
    // Built once on first use; each solve maps the linear fraction through the cubic curve with
    // these control points.
    static const UnitBezier easeInOut(0.42, 0, 0.58, 1);
    static const UnitBezier easeIn(0.42, 0, 1, 1);
    static const UnitBezier easeOut(0, 0, 0.58, 1);
    fraction = std::clamp(fraction, 0.0, 1.0);
    switch (curve) {
    case AnimationCurve::EaseInOut:
        return easeInOut.solve(fraction);
    case AnimationCurve::EaseIn:
        return easeIn.solve(fraction);
    case AnimationCurve::EaseOut:
        return easeOut.solve(fraction);
    case AnimationCurve::Linear:
        return fraction;
    }
    // Reached only for a value outside the four enum cases.
    return fraction;
}

double AnimationBlock::activeDuration() const {
    // A repeat count of 0 means one cycle, and fractional counts are kept. Example: 0.5 s
    // duration, 2 repeats with autoreverse gives 0.5 * 2 * 2 = 2 s.
    double cycles = m_repeatCount > 0 ? m_repeatCount : 1;
    return std::max(0.0, m_duration) * cycles * (m_autoreverses ? 2 : 1);
}

bool AnimationBlock::isFinishedAt(TimePoint now) const {
    // An uncommitted block never finishes. m_begin already includes the delay, so the delay does
    // not count toward the active duration.
    return m_committed && secondsBetween(m_begin, now) >= activeDuration();
}

double AnimationBlock::progressAt(TimePoint now) const {
    double elapsed = secondsBetween(m_begin, now);
    // During the delay the curve is read at 0, so the animation holds its start value.
    if (elapsed <= 0) return applyCurve(m_curve, 0);
    // A zero duration jumps straight to the end, even with autoreverse.
    if (m_duration <= 0) return 1;
    // With autoreverse one cycle is there and back again; repeats count cycles.
    double phase = elapsed / m_duration;
    double passes = m_repeatCount > 0 ? m_repeatCount : 1;
    if (m_autoreverses) passes *= 2;
    // Past the end the phase is clamped. On the exact end, floor would give f 0 and restart the
    // pass, so the last pass is read at f 1 instead. Example: duration 1 with autoreverse gives 2
    // passes; at elapsed 2.5 the phase is 2, whole becomes 1, and the odd pass reverses f to 0, so
    // the layer ends back at its start.
    if (phase >= passes) phase = passes;
    double whole = std::floor(phase);
    double f = phase - whole;
    if (phase == passes && f == 0) f = 1, whole -= 1;
    // Odd passes run backward. Example: at elapsed 1.25 with duration 1, whole is 1 and f 0.25
    // becomes 0.75.
    if (m_autoreverses && static_cast<long long>(whole) % 2 == 1) f = 1 - f;
    return applyCurve(m_curve, f);
}

void PropertyAnimation::apply(LayerState& state, TimePoint now) const {
    // m_to is the model state captured when the block was attached, so this writes the blend
    // between the old and the new value.
    double t = m_block->progressAt(now);
    switch (m_property) {
    case LayerProperty::Position:
        state.position = lerp(m_from.position, m_to.position, t);
        break;
    case LayerProperty::Bounds:
        state.bounds = lerp(m_from.bounds, m_to.bounds, t);
        break;
    case LayerProperty::AnchorPoint:
        state.anchorPoint = lerp(m_from.anchorPoint, m_to.anchorPoint, t);
        break;
    case LayerProperty::Transform:
        state.transform = lerp(m_from.transform, m_to.transform, t);
        break;
    case LayerProperty::Opacity:
        state.opacity = lerp(m_from.opacity, m_to.opacity, t);
        break;
    case LayerProperty::BackgroundColor:
        state.backgroundColor = lerp(m_from.backgroundColor, m_to.backgroundColor, t);
        break;
    case LayerProperty::CornerRadius:
        state.cornerRadius = lerp(m_from.cornerRadius, m_to.cornerRadius, t);
        break;
    case LayerProperty::BorderWidth:
        state.borderWidth = lerp(m_from.borderWidth, m_to.borderWidth, t);
        break;
    case LayerProperty::BorderColor:
        state.borderColor = lerp(m_from.borderColor, m_to.borderColor, t);
        break;
    }
}

Animator& Animator::shared() {
    // The heap instance is never deleted, so it stays valid for any caller at exit.
    static Animator* animator = new Animator;
    return *animator;
}

TimePoint Animator::now() const {
    return RunLoop::main().clock().now();
}

void Animator::begin(std::string name) {
    ZY_ASSERT_MAIN_THREAD();
    // Pushed on a stack; current() and every setter act on the top, the innermost block.
    m_open.push_back(adoptRef(new AnimationBlock(std::move(name))));
}

void Animator::setDuration(double seconds) {
    // Non-finite or negative seconds become 0.
    if (auto* b = current()) b->m_duration = std::isfinite(seconds) ? std::max(0.0, seconds) : 0;
}
void Animator::setDelay(double seconds) {
    if (auto* b = current()) b->m_delay = std::isfinite(seconds) ? std::max(0.0, seconds) : 0;
}
void Animator::setCurve(AnimationCurve curve) {
    if (auto* b = current()) b->m_curve = curve;
}
void Animator::setRepeatCount(double count) {
    // Clamped to between 0 and one million cycles; non-finite counts become 0.
    if (auto* b = current()) b->m_repeatCount = std::isfinite(count) ? std::clamp(count, 0.0, 1e6) : 0;
}
void Animator::setRepeatAutoreverses(bool autoreverses) {
    if (auto* b = current()) b->m_autoreverses = autoreverses;
}
void Animator::setWillStart(std::function<void()> fn) {
    if (auto* b = current()) b->m_onStart = std::move(fn);
}
void Animator::setDidStop(std::function<void(bool)> fn) {
    if (auto* b = current()) b->m_onStop = std::move(fn);
}

void Animator::setTransition(AnimationTransition transition, Layer& container) {
    AnimationBlock* b = current();
    if (!b) return;
    b->m_transition = transition;
    b->m_transitionLayer = &container;
    // The snapshot is taken now, before the block's changes are made, so it holds the "before"
    // picture. None stores no snapshot.
    b->m_transitionBefore =
        transition == AnimationTransition::None ? nullptr : LayerRenderer::snapshot(container);
}

void Animator::animate(const Options& options, const std::function<void()>& changes,
                       std::function<void(bool)> completion) {
    ZY_ASSERT_MAIN_THREAD();
    Animator& a = shared();
    a.begin();
    a.setDuration(options.duration);
    a.setDelay(options.delay);
    a.setCurve(options.curve);
    a.setRepeatCount(options.repeatCount);
    a.setRepeatAutoreverses(options.autoreverses);
    // An empty completion leaves the stop call unset. The changes run inside the open block, so
    // each one is recorded.
    if (completion) a.setDidStop(std::move(completion));
    if (changes) changes();
    a.commit();
}

void Animator::layerChanged(Layer& layer, LayerProperty property, const LayerState& from) {
    AnimationBlock* block = current();
    // Outside a block, or with animations disabled, the change is not recorded.
    if (!block || !m_enabled) {
        // A plain change stops the property's running animation; the new value shows at once.
        for (auto it = layer.m_animations.begin(); it != layer.m_animations.end(); ++it) {
            if ((*it)->property() != property) continue;
            // Holds the block alive once erase drops the animation's reference to it.
            Ref<AnimationBlock> owner = (*it)->m_block;
            layer.m_animations.erase(it);
            owner->m_running--;
            interrupt(owner.get());
            // Stops at the first match; attach keeps at most one animation per property on a
            // layer.
            break;
        }
        return;
    }
    for (auto& change : block->m_changes)
        if (change.layer.ptr() == &layer && change.property == property) return; // keeps the first "from"
    block->m_changes.push_back({Ref<Layer>(layer), property, from});
}

void Animator::commit() {
    ZY_ASSERT_MAIN_THREAD();
    if (m_open.empty()) {
        log("[WARN] animation commit without a matching begin");
        return;
    }
    Ref<AnimationBlock> block = m_open.back();
    m_open.pop_back();
    block->m_committed = true;
    // The start is pushed out by the delay; progressAt and isFinishedAt both measure from this
    // point.
    block->m_begin = now() + durationFromSeconds(block->m_delay);
    attach(block.get());
    m_blocks.push_back(block);
    ensureTicking();
}

void Animator::attach(AnimationBlock& block) {
    // One strong reference to the block, shared by every animation and transition made below.
    Ref<AnimationBlock> owner(block);
    for (auto& change : block.m_changes) {
        Layer& layer = change.layer.get();
        for (auto it = layer.m_animations.begin(); it != layer.m_animations.end(); ++it) {
            // An existing animation of the same property is replaced, and its block ends
            // interrupted.
            if ((*it)->property() != change.property) continue;
            Ref<AnimationBlock> replaced = (*it)->m_block;
            layer.m_animations.erase(it);
            replaced->m_running--;
            interrupt(replaced.get());
            break;
        }
        layer.m_animations.push_back(
            adoptRef(new PropertyAnimation(change.property, std::move(change.from), layer.m_model, owner)));
        block.m_running++;
        // m_layers lists each animating layer once; tick walks it.
        if (std::find_if(m_layers.begin(), m_layers.end(),
                         [&](const Ref<Layer>& l) { return l.ptr() == &layer; }) == m_layers.end())
            m_layers.push_back(change.layer);
    }
    block.m_changes.clear();
    if (block.m_transitionLayer && block.m_transition != AnimationTransition::None) {
        // Moves the layer out of the block, so the block no longer points at it.
        Ref<Layer> layer = block.m_transitionLayer.releaseNonNull();
        // A layer plays one transition at a time. The older transition's block is interrupted, and
        // the assignment below drops that transition.
        if (layer->m_transition) {
            Ref<AnimationBlock> replaced = layer->m_transition->m_block;
            replaced->m_running--;
            interrupt(replaced.get());
        }
        layer->m_transition =
            adoptRef(new LayerTransition(block.m_transition, block.m_transitionBefore, owner));
        block.m_transitionBefore = nullptr;
        block.m_running++;
        if (std::find_if(m_layers.begin(), m_layers.end(),
                         [&](const Ref<Layer>& l) { return l.ptr() == layer.ptr(); }) == m_layers.end())
            m_layers.push_back(layer);
    }
}

void Animator::interrupt(AnimationBlock& block) {
    // Removes nothing here. It flags the block so finishBlocks treats it as due, even within its
    // delay, and reports finished as false. It also keeps the timer running so that happens on a
    // later tick.
    block.m_interrupted = true;
    ensureTicking();
}

void Animator::removeAnimations(Layer& layer) {
    ZY_ASSERT_MAIN_THREAD();
    std::vector<Ref<PropertyAnimation>> removed;
    // Empties the layer's list in one step before the blocks are flagged.
    removed.swap(layer.m_animations);
    for (auto& animation : removed) {
        animation->m_block->m_running--;
        interrupt(animation->m_block.get());
    }
    if (layer.m_transition) {
        Ref<LayerTransition> transition = layer.m_transition.releaseNonNull();
        transition->m_block->m_running--;
        interrupt(transition->m_block.get());
    }
    // A redraw is needed so the model values show in place of the interpolated ones.
    UpdateCycle::shared().setNeedsRedraw();
}

namespace {

void copyProperty(LayerProperty property, const LayerState& from, LayerState& to) {
    switch (property) {
    case LayerProperty::Position:
        to.position = from.position;
        break;
    case LayerProperty::Bounds:
        to.bounds = from.bounds;
        break;
    case LayerProperty::AnchorPoint:
        to.anchorPoint = from.anchorPoint;
        break;
    case LayerProperty::Transform:
        to.transform = from.transform;
        break;
    case LayerProperty::Opacity:
        to.opacity = from.opacity;
        break;
    case LayerProperty::BackgroundColor:
        to.backgroundColor = from.backgroundColor;
        break;
    case LayerProperty::CornerRadius:
        to.cornerRadius = from.cornerRadius;
        break;
    case LayerProperty::BorderWidth:
        to.borderWidth = from.borderWidth;
        break;
    case LayerProperty::BorderColor:
        to.borderColor = from.borderColor;
        break;
    }
}

} // namespace

void Animator::settleAnimations(Layer& layer) {
    ZY_ASSERT_MAIN_THREAD();
    if (layer.m_animations.empty()) return;
    // Read before the list is emptied; afterwards the presentation would show plain model values.
    LayerState shown = layer.presentation();
    Size oldSize = layer.m_model.bounds.size;
    std::vector<Ref<PropertyAnimation>> stopped;
    stopped.swap(layer.m_animations);
    for (auto& animation : stopped) {
        // Only the animated properties take the on-screen value; the rest keep their model value.
        copyProperty(animation->property(), shown, layer.m_model);
        animation->m_block->m_running--;
        interrupt(animation->m_block.get());
    }
    // A size change from settling needs a new layout, as with any bounds change.
    if (layer.m_model.bounds.size != oldSize) layer.setNeedsLayout();
    UpdateCycle::shared().setNeedsRedraw();
}

void Animator::ensureTicking() {
    // At most one timer runs; it repeats every kFrameInterval until tick stops it.
    if (m_timer) return;
    m_timer = RunLoop::main().scheduleTimer(kFrameInterval, true, [this](Timer&) { tick(); });
}

void Animator::tick() {
    ZY_ASSERT_MAIN_THREAD();
    TimePoint t = now();
    // Drop the animations that have run their course; the model value shows from now on.
    std::vector<Ref<Layer>> layers = m_layers;
    for (auto& layer : layers) {
        auto& list = layer->m_animations;
        for (auto it = list.begin(); it != list.end();) {
            if ((*it)->m_block->isFinishedAt(t)) {
                (*it)->m_block->m_running--;
                it = list.erase(it);
            } else {
                ++it;
            }
        }
        if (layer->m_transition && layer->m_transition->m_block->isFinishedAt(t)) {
            layer->m_transition->m_block->m_running--;
            layer->m_transition = nullptr;
        }
    }
    // Layers left with nothing animating are dropped so the timer can stop.
    std::erase_if(m_layers, [](const Ref<Layer>& l) { return !l->hasAnimations(); });
    finishBlocks();
    UpdateCycle::shared().setNeedsRedraw();
    // The timer stops only with no blocks and no layers left. A block still waiting for its stop
    // call keeps it running.
    if (m_blocks.empty() && m_layers.empty() && m_timer) {
        m_timer->invalidate();
        m_timer = nullptr;
    }
}

void Animator::finishBlocks() {
    TimePoint t = now();
    // Calls may commit new blocks; those wait for the next tick.
    std::vector<Ref<AnimationBlock>> blocks = m_blocks;
    for (auto& block : blocks) {
        // An interrupted block counts as due during its delay, so its start call still comes
        // before its stop call.
        bool due = t >= block->m_begin || block->m_interrupted;
        if (!block->m_started && due) {
            block->m_started = true;
            if (block->m_onStart) block->m_onStart();
        }
        // A block that recorded no changes has m_running 0 and stops on the first tick after its
        // start.
        if (block->m_started && !block->m_stopped && block->m_running <= 0) {
            block->m_stopped = true;
            std::erase_if(m_blocks, [&](const Ref<AnimationBlock>& b) { return b.ptr() == block.ptr(); });
            // Moved out before the call, so the callback runs once even if it commits or
            // interrupts blocks.
            auto onStop = std::move(block->m_onStop);
            if (onStop) onStop(!block->m_interrupted);
        }
    }
}

} // namespace zy::ui
