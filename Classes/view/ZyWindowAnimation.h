#pragma once

#include "Classes/runtime/ZyEvaluator.h"
#include "platform/base/Object.h"
#include "platform/base/Value.h"

#include <memory>

namespace zy {

class ZyViewProxy;

// The stages of an animation run that a window hears about.
class ZyWindowAnimationDelegate {
public:
    virtual ~ZyWindowAnimationDelegate() = default;
    virtual void animationWillStart(Object&) {}
    // Answers whether the animation swaps the subviews itself.
    virtual bool animationShouldTransition(Object&) { return true; }
    virtual void animationDidComplete(Object&) {}
};

// What windows ask of the animation classes, which install it. Main thread.
class ZyWindowAnimations {
public:
    virtual ~ZyWindowAnimations() = default;
    // The animation that open or close arguments describe, never made anew; null for none.
    virtual RefPtr<Object> animationFromArg(const Value& args, ZyEvaluator* context) = 0;
    // The platform view-transition code; 0 for an animation that is not a transition.
    virtual int transition(const Object& animation) = 0;
    // Runs the animation on the window, telling the delegate of its stages.
    virtual void animate(Object& animation, ZyViewProxy& window, ZyWindowAnimationDelegate& delegate) = 0;

    static void install(std::shared_ptr<ZyWindowAnimations> animations);
    static std::shared_ptr<ZyWindowAnimations> current();
};

} // namespace zy
