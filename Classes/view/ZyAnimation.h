#pragma once

#include "Classes/runtime/ZyProxy.h"
#include "platform/base/Guarded.h"

#include <cstdint>
#include <memory>
#include <string>

namespace zy {

class ZyAnimation;
class ZyEvaluator;

// Told of the stages of an animation's run (windows that open or close with an animation).
// Every call is optional and comes on the main thread; the animation does not hold its delegate.
class ZyAnimationDelegate {
public:
    virtual ~ZyAnimationDelegate() = default;
    // The reference-counted object behind this interface.
    virtual Object& animationDelegateObject() = 0;
    virtual void animationWillStart(ZyAnimation&) {}
    virtual void animationDidStart(ZyAnimation&) {}
    // NO keeps a transition animation from swapping its view into the container.
    virtual bool animationShouldTransition(ZyAnimation&) { return true; }
    virtual void animationWillComplete(ZyAnimation&) {}
    virtual void animationDidComplete(ZyAnimation&) {}
};

// One animation of a view, described by script-visible values: layout (left, right, top,
// bottom, width, height, center, zIndex), backgroundColor, color, opacity, opaque, visible,
// transform, timing (duration and delay in milliseconds, curve, repeat, autoreverse) and a
// transition that swaps `view` in. The values live in the property store, so scripts read and
// write them as plain properties (a setter stores what it is given; only center converts), and
// a run reads them from one copy taken under the store's lock.
//
// animate runs on the main thread. Each run keeps its own record (target, what autoreverse
// puts back, the hold on the animation), so one animation may run on several views at once
// or again before an earlier run ends. A run reports "start" and "complete" to the
// animation's listeners, "animated" once to the creation callback, and its stages to the
// delegate.
class ZyAnimation : public ZyProxy {
    ZY_OBJECT(ZyAnimation, ZyProxy)
public:
    ZyAnimation() = default;

    // The creation rules: each known key of the dictionary converted and stored; the callback
    // (possibly none) kept with the context when there is a context.
    static Ref<ZyAnimation> create(const Value& properties, ZyEvaluator* context,
                                   const Value& callback = Value());
    // UI.createAnimation: an optional dictionary and an optional callback; a second argument
    // that is neither null nor a callback is reported and dropped.
    static Ref<ZyAnimation> createFromArguments(const Value& args, ZyEvaluator* context);
    // The animation that the arguments of a view's animate or a window's open and close
    // describe; with none, a new empty one when create is set, else null.
    static RefPtr<ZyAnimation> animationFromArg(const Value& args, ZyEvaluator* context, bool create);

    // Runs the animation on a view proxy or native view (an array: its first element, which
    // must be a view proxy, is asked to animate). Off the main thread it is sent there.
    void animate(const Value& target);

    // "center" becomes a ZyPoint in pixels (unchanged when the same value comes again).
    void setCenter(const Value& value);
    // The stored value of a field; Nil when unset.
    Value field(const std::string& key) const;
    bool isTransitionAnimation() const;

    RefPtr<ListenerEntry> callback() const;
    void setDelegate(ZyAnimationDelegate* delegate);
    // The target of the newest run while it runs, else Nil.
    Value animatedView() const;
    // Runs begun and not yet completed.
    int runningCount() const;

    // Made by name: the creation rules for the properties, the callback with the page context.
    void initWithProperties(const Value& properties) override;
    void initWithCallback(const Value& callback) override;

    std::string description() const override;
    std::string toString(const Value&) override { return description(); }

    struct Run;

private:
    void applyCreationRules(const Value& properties);
    void animateOnMain(const Value& target);
    void animationStarted(Run& run);
    void animationCompleted(Run& run, bool finished);
    // The delegate while its object lives.
    struct DelegateLink {
        WeakPtr<Object> object;
        ZyAnimationDelegate* delegate = nullptr;
    };
    template <class Fn> void tellDelegate(Fn&& fn);

    struct State {
        RefPtr<ListenerEntry> callback;
        DelegateLink delegate;
        Value animatedView;
        uint64_t newestRun = 0;
        uint64_t runsBegun = 0;
        int running = 0;
    };
    Guarded<State> m_state;
};

} // namespace zy
