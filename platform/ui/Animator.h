#pragma once

#include "platform/base/Object.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Layer.h"

#include <functional>
#include <string>
#include <vector>

namespace zy::ui {

// Numbered as the platform numbers them.
enum class AnimationCurve { EaseInOut = 0, EaseIn = 1, EaseOut = 2, Linear = 3 };
enum class AnimationTransition { None = 0, FlipFromLeft = 1, FlipFromRight = 2, CurlUp = 3, CurlDown = 4 };

// Progress (0 to 1, curve applied) of a timing curve at a linear fraction.
double applyCurve(AnimationCurve curve, double fraction);

// One animation block: its settings, the changes it recorded, its start and stop calls.
class AnimationBlock : public Object {
public:
    const std::string& name() const { return m_name; }
    double duration() const { return m_duration; }
    double delay() const { return m_delay; }
    AnimationCurve curve() const { return m_curve; }
    double repeatCount() const { return m_repeatCount; }
    bool autoreverses() const { return m_autoreverses; }
    bool hasStarted() const { return m_started; }
    bool hasStopped() const { return m_stopped; }
    bool wasInterrupted() const { return m_interrupted; }

    // Seconds from the start to the end of the last repeat.
    double activeDuration() const;
    // The curve's progress at a moment; 0 before the start.
    double progressAt(TimePoint now) const;
    bool isFinishedAt(TimePoint now) const;

private:
    friend class Animator;
    friend class Layer;
    explicit AnimationBlock(std::string name) : m_name(std::move(name)) {}

    struct PendingChange {
        Ref<Layer> layer;
        LayerProperty property;
        LayerState from;
    };

    std::string m_name;
    double m_duration = 0.2;
    double m_delay = 0;
    AnimationCurve m_curve = AnimationCurve::EaseInOut;
    double m_repeatCount = 0;
    bool m_autoreverses = false;
    std::function<void()> m_onStart;
    std::function<void(bool finished)> m_onStop;
    AnimationTransition m_transition = AnimationTransition::None;
    RefPtr<Layer> m_transitionLayer;
    RefPtr<Image> m_transitionBefore;

    std::vector<PendingChange> m_changes;
    TimePoint m_begin{};
    int m_running = 0;
    bool m_committed = false;
    bool m_started = false;
    bool m_stopped = false;
    bool m_interrupted = false;
};

// One property of one layer moving from one value to another under a block's timing.
class PropertyAnimation : public Object {
public:
    LayerProperty property() const { return m_property; }
    AnimationBlock& block() const { return m_block.get(); }
    // Writes the value at that moment into state.
    void apply(LayerState& state, TimePoint now) const;

private:
    friend class Animator;
    PropertyAnimation(LayerProperty property, LayerState from, LayerState to, Ref<AnimationBlock> block)
        : m_property(property), m_from(std::move(from)), m_to(std::move(to)), m_block(std::move(block)) {}
    LayerProperty m_property;
    LayerState m_from;
    LayerState m_to;
    Ref<AnimationBlock> m_block;
};

// A view transition on a container layer: the picture before the change gives way to what
// the layer shows now.
class LayerTransition : public Object {
public:
    AnimationTransition kind() const { return m_kind; }
    Image* before() const { return m_before.get(); }
    AnimationBlock& block() const { return m_block.get(); }

private:
    friend class Animator;
    LayerTransition(AnimationTransition kind, RefPtr<Image> before, Ref<AnimationBlock> block)
        : m_kind(kind), m_before(std::move(before)), m_block(std::move(block)) {}
    AnimationTransition m_kind;
    RefPtr<Image> m_before;
    Ref<AnimationBlock> m_block;
};

// The animation engine. A block sets model values at once and records each change; the
// presentation is interpolated from the main run loop's clock, and a main run-loop timer runs
// only while something animates. Every committed block gets exactly one start call and then
// exactly one stop call, with finished false when one of its animations was replaced or
// removed before its end. Both calls come from the run loop, never from inside commit().
// Main thread only.
class Animator {
public:
    static Animator& shared();
    static constexpr Duration kFrameInterval = std::chrono::microseconds(16667);

    // Blocks nest; changes go to the innermost open block.
    void begin(std::string name = {});
    void commit();
    bool isRecording() const { return !m_open.empty(); }

    // Settings of the innermost open block (ignored outside one).
    void setDuration(double seconds);
    void setDelay(double seconds);
    void setCurve(AnimationCurve curve);
    void setRepeatCount(double count);
    void setRepeatAutoreverses(bool autoreverses);
    void setWillStart(std::function<void()> fn);
    void setDidStop(std::function<void(bool finished)> fn);
    // Records the layer's current picture; the transition plays when the block commits.
    void setTransition(AnimationTransition transition, Layer& container);

    bool animationsEnabled() const { return m_enabled; }
    void setAnimationsEnabled(bool enabled) { m_enabled = enabled; }

    // One block: settings, then the changes, then commit.
    struct Options {
        double duration = 0.2;
        double delay = 0;
        AnimationCurve curve = AnimationCurve::EaseInOut;
        double repeatCount = 0;
        bool autoreverses = false;
    };
    static void animate(const Options& options, const std::function<void()>& changes,
                        std::function<void(bool finished)> completion = {});

    TimePoint now() const;
    // Blocks committed and not yet stopped.
    size_t activeBlockCount() const { return m_blocks.size(); }
    bool isAnimating() const { return !m_blocks.empty(); }
    bool isTicking() const { return static_cast<bool>(m_timer); }

    // The layer's side: a model value changed from what `from` shows.
    void layerChanged(Layer& layer, LayerProperty property, const LayerState& from);
    void removeAnimations(Layer& layer);
    // Each property of the layer that animates now takes the value on screen and its
    // animation stops (its block ends interrupted), so that a new block starts from where the
    // layer shows. A transition on the layer plays on.
    void settleAnimations(Layer& layer);

private:
    Animator() = default;
    AnimationBlock* current() const { return m_open.empty() ? nullptr : m_open.back().ptr(); }
    void attach(AnimationBlock& block);
    void interrupt(AnimationBlock& block);
    void ensureTicking();
    void tick();
    void finishBlocks();

    std::vector<Ref<AnimationBlock>> m_open;
    std::vector<Ref<AnimationBlock>> m_blocks;
    std::vector<Ref<Layer>> m_layers;
    RefPtr<Timer> m_timer;
    bool m_enabled = true;
};

} // namespace zy::ui
