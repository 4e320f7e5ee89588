/*
 * Implements the script animation object. Creation converts a fixed set of keys from a properties
 * dictionary into the object's stored fields. animate: then runs one animator block on the main
 * run loop against a view proxy or a native view. Each run reads one snapshot of the fields and
 * gets a shared Run record that holds the animation and target until the animator's did-stop
 * callback fires. Each run also gets a number, so only the newest run clears the animated view.
 * Completion restores autoreverse values, then tells the delegate, "complete" listeners, the
 * creation callback and the target's proxy. The run count, callback and delegate live in m_state
 * behind a lock.
 */
#include "Classes/view/ZyAnimation.h"

#include "Classes/runtime/ClassKinds.h"
#include "Classes/runtime/ZyColor.h"
#include "Classes/runtime/ZyPoint.h"
#include "Classes/runtime/ZyUtils.h"
#include "Classes/script/QuorlCallback.h"
#include "Classes/view/LayoutConstraint.h"
#include "Classes/view/Zy2DMatrix.h"
#include "Classes/view/ZyUIView.h"
#include "Classes/view/ZyViewProxy.h"
#include "platform/base/ClassRegistry.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Animator.h"

#include <cinttypes>
#include <cstdio>

namespace zy {

ZY_REGISTER_CLASS(ZyAnimation, [](ClassBuilder<ZyAnimation>& c) {
    c.kind(KindProxy)
        .defaultFactory()
        .method("animate:", &ZyAnimation::animate)
        .method("setCenter:", &ZyAnimation::setCenter);
})

// What one run keeps from animate: to its completion.
struct ZyAnimation::Run {
    RefPtr<ZyAnimation> animation; // the hold on the animation while it runs
    // The animate: argument when it is a view proxy or native view, otherwise Nil.
    Value target;
    RefPtr<ui::View> animatedView;
    // Taken from runsBegun when the run begins. Completion compares it with newestRun.
    uint64_t number = 0;
    // Autoreverse: the view to put back, its layout values that the run replaced, and its
    // transform when the run set one.
    RefPtr<ui::View> autoreverseView;
    // Only the fields this run replaced are set. Completion skips those still of undefined type.
    LayoutConstraint autoreverseLayout;
    bool setTransform = false;
    Value transformMatrix;
};

namespace {

// How each creation key's value is converted before it is stored.
enum class Reading { Float, Int, Bool, Center, Color, AsIs };

struct CreationKey {
    const char* key;
    Reading reading;
};

// The creation dictionary's keys, in the order they are read.
constexpr CreationKey kCreationKeys[] = {
    {"zIndex", Reading::Float},
    {"left", Reading::Float},
    {"right", Reading::Float},
    {"top", Reading::Float},
    {"bottom", Reading::Float},
    {"width", Reading::Float},
    {"height", Reading::Float},
    {"duration", Reading::Float},
    {"opacity", Reading::Float},
    {"delay", Reading::Float},
    {"curve", Reading::Int},
    {"repeat", Reading::Int},
    {"visible", Reading::Bool},
    {"opaque", Reading::Bool},
    {"autoreverse", Reading::Bool},
    {"center", Reading::Center},
    {"backgroundColor", Reading::Color},
    {"color", Reading::Color},
    {"transform", Reading::AsIs},
    {"transition", Reading::Int},
    {"view", Reading::AsIs},
};

// In seconds, used only when no "duration" field is set. Stored durations and delays are in
// milliseconds.
constexpr double kDefaultDuration = 0.2;
constexpr double kDefaultTransitionDuration = 1.0;

// A field of the run's copy; the null marker reads as unset.
Value fieldOf(const Dictionary& fields, const char* key) {
    Value value = fields.get(key);
    return value.isNothing() ? Value() : value;
}

bool isTransition(const Dictionary& fields) {
    Value transition = fieldOf(fields, "transition");
    // A stored transition of 0 counts as no transition.
    return !transition.isNil() && ZyUtils::intValue(transition) != 0;
}

// The native view a target stands for: a view proxy's view, or a native view itself.
RefPtr<ui::View> nativeViewOf(const Value& value) {
    if (auto* proxy = value.objectAs<ZyViewProxy>()) return RefPtr<ui::View>(&proxy->view());
    if (auto* view = value.objectAs<ui::View>()) return RefPtr<ui::View>(view);
    return nullptr;
}

bool isTarget(const Value& value) {
    return value.objectAs<ZyViewProxy>() || value.objectAs<ui::View>();
}

// The transform setter of the view: a view of the view base keeps the matrix; another view
// takes a matrix's transform.
void setViewTransform(ui::View& view, const Value& transform) {
    // A view of the view base keeps the script value itself. Other views take only a Zy2DMatrix
    // and ignore any other value.
    if (auto* own = dynamic_cast<ZyUIView*>(&view)) {
        own->setTransform_(transform);
        return;
    }
    if (auto* matrix = transform.objectAs<Zy2DMatrix>()) view.setTransform(matrix->matrix().affine());
}

Value viewTransform(ui::View& view) {
    if (auto* own = dynamic_cast<ZyUIView*>(&view)) return own->transformMatrix();
    // Other views have their native transform wrapped in a new matrix.
    return Value(Zy2DMatrix::create(Matrix2D::fromAffine(view.transform())));
}

ui::AnimationCurve curveOf(int curve) {
    // Values 0 to 3 are cast straight to the curve enum. Anything else, such as 7 or −1, falls
    // back to EaseInOut.
    if (curve < 0 || curve > 3) return ui::AnimationCurve::EaseInOut;
    return static_cast<ui::AnimationCurve>(curve);
}

ui::AnimationTransition transitionOf(int transition) {
    // Values 0 to 4 are cast straight to the enum. Anything else gives None.
    if (transition < 0 || transition > 4) return ui::AnimationTransition::None;
    return static_cast<ui::AnimationTransition>(transition);
}

// The block's name: the target's identity in hexadecimal.
std::string identityName(const Value& target) {
    char text[32];
    // The block is named from the target object's address, so runs on the same target share a
    // name.
    std::snprintf(text, sizeof text, "%" PRIxPTR, reinterpret_cast<uintptr_t>(target.object()));
    return text;
}

using LayoutField = ZyDimension LayoutConstraint::*;
struct LayoutKey {
    const char* key;
    LayoutField field;
};
// The layout fields a run may replace and completion may restore, in the order they are visited.
constexpr LayoutKey kLayoutKeys[] = {
    {"left", &LayoutConstraint::left},   {"right", &LayoutConstraint::right},
    {"width", &LayoutConstraint::width}, {"height", &LayoutConstraint::height},
    {"top", &LayoutConstraint::top},     {"bottom", &LayoutConstraint::bottom},
};

} // namespace

// Creation

Ref<ZyAnimation> ZyAnimation::create(const Value& properties, ZyEvaluator* context, const Value& callback) {
    Ref<ZyAnimation> animation = adoptRef(new ZyAnimation);
    // The page context is set before the fields and callback. A null context means no callback is
    // stored.
    animation->initWithPageContext(context);
    animation->applyCreationRules(properties);
    if (context) animation->initWithCallback(callback);
    return animation;
}

void ZyAnimation::initWithProperties(const Value& properties) {
    applyCreationRules(properties);
}

void ZyAnimation::initWithCallback(const Value& callback) {
    EvaluatorRef context = pageContext();
    if (!context) return;
    Ref<ListenerEntry> entry = ListenerEntry::create(callback, context.get(), this);
    // Any earlier callback is replaced.
    m_state.withLocked([&](State& s) { s.callback = entry.ptr(); });
}

void ZyAnimation::applyCreationRules(const Value& properties) {
    if (!properties.isDictionary()) return;
    const Dictionary& given = properties.dictionary();
    for (const CreationKey& entry : kCreationKeys) {
        Value value = given.get(entry.key);
        // Absent keys are skipped and leave any existing field untouched.
        if (value.isNothing()) continue;
        switch (entry.reading) {
        case Reading::Float:
            replaceValue(Value(ZyUtils::floatValue(value)), entry.key, false);
            break;
        case Reading::Int:
            replaceValue(Value(ZyUtils::intValue(value)), entry.key, false);
            break;
        case Reading::Bool:
            replaceValue(Value(ZyUtils::boolValue(value)), entry.key, false);
            break;
        case Reading::Center:
            // Goes through setCenter, which stores a ZyPoint; the run reads "center" only as a
            // ZyPoint.
            setCenter(Value(ZyPoint::create(ZyUtils::pointValue(value))));
            break;
        case Reading::Color: {
            RefPtr<ZyColor> color = ZyUtils::colorValue(value);
            // An unreadable colour is stored as Nil, which reads as unset.
            replaceValue(color ? Value(color) : Value(), entry.key, false);
            break;
        }
        case Reading::AsIs:
            replaceValue(value, entry.key, false);
            break;
        }
    }
}

Ref<ZyAnimation> ZyAnimation::createFromArguments(const Value& args, ZyEvaluator* context) {
    // The array form is [properties, callback]. Any other value is taken as the properties.
    Value properties = args.isArray() ? args.array().get(0) : args;
    Value callback = args.isArray() ? args.array().get(1) : Value();
    // A callback of the wrong type raises a class exception and is dropped, and creation
    // continues.
    if (!callback.isNothing() && !callback.objectAs<QuorlCallback>()) {
        throwClassException(kInvalidTypeReason, typeDetail("QuorlCallback", callback.typeName(), true),
                            ZY_ERROR_LOCATION);
        callback = Value();
    }
    // Non-dictionary properties give a blank animation, and the callback is dropped too.
    if (!properties.isDictionary()) return create(Value(), context);
    return create(properties, context, callback.isNothing() ? Value() : callback);
}

RefPtr<ZyAnimation> ZyAnimation::animationFromArg(const Value& args, ZyEvaluator* context, bool create) {
    // An existing animation, bare or as the first array element, is returned as it is.
    if (auto* animation = args.objectAs<ZyAnimation>()) return RefPtr<ZyAnimation>(animation);
    Value first = args;
    Value callback;
    if (args.isArray()) {
        const Array& list = args.array();
        first = list.get(0);
        if (auto* animation = first.objectAs<ZyAnimation>()) return RefPtr<ZyAnimation>(animation);
        // The second element is checked only when it is present.
        if (list.size() > 1) {
            callback = list.get(1);
            if (!callback.objectAs<QuorlCallback>()) {
                throwClassException(kInvalidTypeReason, typeDetail("QuorlCallback", callback.typeName()),
                                    ZY_ERROR_LOCATION);
                callback = Value();
            }
        }
    }
    if (first.isDictionary()) {
        Ref<ZyAnimation> made = ZyAnimation::create(first, context, callback);
        // These overwrite any duration and transition set during creation. For example, {animated:
        // true} stores duration 1000 ms and transition 0.
        if (ZyUtils::boolValue("animated", first, false)) {
            made->replaceValue(Value(ZyUtils::floatValue("animationDuration", first, 1000)), "duration",
                               false);
            made->replaceValue(Value(ZyUtils::intValue("animationStyle", first, 0)), "transition", false);
        }
        return made;
    }
    // Without a dictionary, the create flag decides between a blank animation and null.
    if (create) return ZyAnimation::create(Value(), context);
    return nullptr;
}

// Fields

void ZyAnimation::setCenter(const Value& value) {
    // A value identical to the undefined-key marker is ignored.
    if (value.same(valueForUndefinedKey("center"))) return;
    replaceValue(Value(ZyPoint::create(ZyUtils::pointValue(value))), "center", false);
}

Value ZyAnimation::field(const std::string& key) const {
    Ref<Dictionary> fields = allProperties();
    // Reads from a fresh copy, with the null marker turned into Nil.
    return fieldOf(fields.get(), key.c_str());
}

bool ZyAnimation::isTransitionAnimation() const {
    return isTransition(allProperties().get());
}

RefPtr<ListenerEntry> ZyAnimation::callback() const {
    return m_state.withLocked([](const State& s) { return s.callback; });
}

void ZyAnimation::setDelegate(ZyAnimationDelegate* delegate) {
    DelegateLink link;
    // Holds the delegate's object weakly. A null delegate clears the link.
    if (delegate) link = {WeakPtr<Object>(&delegate->animationDelegateObject()), delegate};
    m_state.withLocked([&](State& s) { s.delegate = std::move(link); });
}

template <class Fn> void ZyAnimation::tellDelegate(Fn&& fn) {
    // The link is copied out, so the delegate is called without the lock held.
    DelegateLink link = m_state.withLocked([](const State& s) { return s.delegate; });
    RefPtr<Object> alive = link.object.lock();
    // The delegate is called only while its object is still alive.
    if (alive && link.delegate) fn(*link.delegate);
}

Value ZyAnimation::animatedView() const {
    return m_state.withLocked([](const State& s) { return s.animatedView; });
}

int ZyAnimation::runningCount() const {
    return m_state.withLocked([](const State& s) { return s.running; });
}

std::string ZyAnimation::description() const {
    return "[object ZyAnimation<" + std::to_string(static_cast<int>(reinterpret_cast<uintptr_t>(this))) +
           ">]";
}

// Running

void ZyAnimation::animate(const Value& target) {
    // The strong reference keeps this object alive until the main-thread block runs. runOrPost
    // runs it at once when already on the main thread, otherwise it posts it.
    Ref<ZyAnimation> self(*this);
    RunLoop::main().runOrPost([self, target] { self->animateOnMain(target); });
}

void ZyAnimation::animateOnMain(const Value& target) {
    // An array names the view proxy that should animate with this animation.
    if (target.isArray()) {
        // The first element must be a view proxy, which is then handed this animation wrapped in
        // an array.
        Value first = target.array().get(0);
        auto* proxy = first.objectAs<ZyViewProxy>();
        if (!proxy) {
            throwException(kInvalidTypeReason, typeDetail("ZyViewProxy", first.typeName()),
                           ZY_ERROR_LOCATION);
            return;
        }
        proxy->animate(Value(Array::create({Value(RefPtr<Object>(this))})));
        return;
    }
    // Every field is read from one copy, so a script changing them meanwhile changes no run.
    Ref<Dictionary> fields = allProperties();
    auto value = [&](const char* key) { return fieldOf(fields.get(), key); };
    bool transition = isTransition(fields.get());

    // The target and the view that moves.
    auto run = std::make_shared<Run>();
    run->animation = this;
    // Any other target becomes Nil. The run still counts, fires callbacks and commits an empty
    // block.
    run->target = isTarget(target) ? target : Value();
    RefPtr<ui::View> targetView = nativeViewOf(run->target);
    Value swappedIn = value("view");
    // A transition with a "view" field animates that view; otherwise the target's own view is
    // animated.
    run->animatedView = transition && !swappedIn.isNil() ? nativeViewOf(swappedIn) : targetView;
    ui::View* animated = run->animatedView.get();

    // A transition lays the view it swaps in out in the container, unless that view is the
    // container itself (a window's own transition would otherwise shrink it into its bounds).
    RefPtr<ui::View> container = transition ? targetView : nullptr;
    auto* animatedOwn = dynamic_cast<ZyUIView*>(animated);
    RefPtr<ZyViewProxy> animatedProxy = animatedOwn ? animatedOwn->viewProxy() : nullptr;
    bool laidOutInContainer = false;
    // The container exists only for transitions.
    if (container && animated && animated != container.get()) {
        if (animatedProxy) {
            LayoutConstraint constraint = animatedProxy->layoutProperties();
            // Lays the proxy's view out from its layout record against the container's bounds,
            // then lays out its children.
            ApplyLayoutToView(&constraint, *animated, container->bounds());
            animatedProxy->layoutChildren(false);
        }
        laidOutInContainer = true;
    }
    // Otherwise the run starts where the view shows now.
    if (!laidOutInContainer && animated) ui::Animator::shared().settleAnimations(animated->layer());

    // The run holds the animation and the target until it completes.
    run->number = m_state.withLocked([&](State& s) {
        // For example, two animate calls get numbers 1 and 2. When the first completes, newestRun
        // is 2, so animatedView stays set.
        s.animatedView = run->target;
        s.running++;
        s.newestRun = ++s.runsBegun;
        return s.newestRun;
    });

    // The block and its timing.
    ui::Animator& animator = ui::Animator::shared();
    animator.begin(identityName(run->target));
    // Both closures hold the shared Run, which keeps it and the animation alive until the animator
    // calls them.
    animator.setWillStart([run] { run->animation->animationStarted(*run); });
    animator.setDidStop([run](bool finished) { run->animation->animationCompleted(*run, finished); });
    Value duration = value("duration");
    // Milliseconds to seconds, so 500 becomes 0.5. Without a duration, transitions take 1.0 and
    // other runs 0.2.
    animator.setDuration(!duration.isNil() ? ZyUtils::doubleValue(duration) / 1000
                                           : (transition ? kDefaultTransitionDuration : kDefaultDuration));
    if (Value curve = value("curve"); !curve.isNil()) animator.setCurve(curveOf(ZyUtils::intValue(curve)));
    if (Value repeat = value("repeat"); !repeat.isNil())
        animator.setRepeatCount(static_cast<float>(ZyUtils::intValue(repeat)));
    bool autoreverse = false;
    if (Value reverse = value("autoreverse"); !reverse.isNil()) {
        autoreverse = ZyUtils::boolValue(reverse);
        animator.setRepeatAutoreverses(autoreverse);
        // Completion restores values only when this view is remembered here, that is only for a
        // true autoreverse.
        if (autoreverse) run->autoreverseView = run->animatedView;
    }
    // Milliseconds to seconds, like duration.
    if (Value delay = value("delay"); !delay.isNil()) animator.setDelay(ZyUtils::doubleValue(delay) / 1000);

    // Called before any view property is changed.
    tellDelegate([&](ZyAnimationDelegate& d) { d.animationWillStart(*this); });

    if (animated) {
        // The transform, remembered first when autoreverse is to put it back.
        if (Value transform = value("transform"); !transform.isNil()) {
            if (autoreverse) {
                run->setTransform = true;
                // The current transform is captured before it is replaced, so completion can put
                // it back.
                run->transformMatrix = viewTransform(*animated);
            }
            setViewTransform(*animated, transform);
        }
        // Layout, in the proxy's record, applied inside the block.
        if (animatedProxy) {
            bool moved = false;
            LayoutConstraint& saved = run->autoreverseLayout;
            animatedProxy->editLayoutProperties([&](LayoutConstraint& record) {
                for (const LayoutKey& entry : kLayoutKeys) {
                    Value given = value(entry.key);
                    if (given.isNil()) continue;
                    // The old value is saved only for fields the run replaces. The new record
                    // takes effect through reposition inside the open block.
                    saved.*entry.field = record.*entry.field;
                    record.*entry.field = DimensionFromValue(given);
                    moved = true;
                }
                // Only a ZyPoint counts as a centre.
                if (auto* center = value("center").objectAs<ZyPoint>()) {
                    saved.centerX = record.centerX;
                    saved.centerY = record.centerY;
                    record.centerX = center->xDimension();
                    record.centerY = center->yDimension();
                    moved = true;
                }
            });
            // zIndex is applied but not saved, so autoreverse leaves it as set.
            if (Value zIndex = value("zIndex"); !zIndex.isNil())
                animatedProxy->setZIndex(ZyUtils::intValue(zIndex));
            // Repositions only when some layout field changed.
            if (moved) animatedProxy->reposition();
        }
        // The look.
        if (Value background = value("backgroundColor"); !background.isNil()) {
            // An unreadable colour is ignored.
            if (RefPtr<ZyColor> color = ZyUtils::colorValue(background))
                animated->setBackgroundColor(RefPtr<Color>(color->color()));
        }
        if (Value color = value("color"); !color.isNil()) {
            // Colour applies only to views whose class registers "setColor_:", which is called
            // with the one value.
            if (const MethodInfo* setter = animated->classInfo().method("setColor_:"))
                setter->invoke(*animated, &color, 1);
        }
        if (Value opacity = value("opacity"); !opacity.isNil())
            animated->setAlpha(ZyUtils::doubleValue(opacity));
        if (Value opaque = value("opaque"); !opaque.isNil()) animated->setOpaque(ZyUtils::boolValue(opaque));
        if (Value visible = value("visible"); !visible.isNil())
            animated->setHidden(!ZyUtils::boolValue(visible));

        // The transition swaps the view in.
        if (laidOutInContainer) {
            bool go = true;
            // Without a live delegate the transition goes ahead.
            tellDelegate([&](ZyAnimationDelegate& d) { go = d.animationShouldTransition(*this); });
            if (go) {
                // The transition runs on the container's layer. Every other subview is removed and
                // the animated view is added.
                animator.setTransition(transitionOf(ZyUtils::intValue(value("transition"))),
                                       container->layer());
                std::vector<Ref<ui::View>> others = container->subviews();
                for (auto& subview : others) {
                    if (subview.ptr() != animated) subview->removeFromSuperview();
                }
                container->addSubview(Ref<ui::View>(*animated));
            }
        }
    }
    // Closes the block. The will-start and did-stop closures then fire from the animator.
    animator.commit();
}

void ZyAnimation::animationStarted(Run&) {
    tellDelegate([&](ZyAnimationDelegate& d) { d.animationDidStart(*this); });
    // The "start" event fires only when listeners exist.
    if (hasListeners("start")) fireEvent("start", Value());
}

void ZyAnimation::animationCompleted(Run& run, bool) {
    // Keeps this animation alive through the steps even once the run lets go of it.
    Ref<ZyAnimation> self(*this);
    // Autoreverse puts back what this run replaced.
    if (RefPtr<ui::View> view = std::move(run.autoreverseView)) {
        if (run.setTransform) {
            // If no transform was captured, an identity matrix is put back.
            Value back = run.transformMatrix.isNothing() ? Value(Zy2DMatrix::create()) : run.transformMatrix;
            setViewTransform(*view, back);
        }
        auto* own = dynamic_cast<ZyUIView*>(view.get());
        if (RefPtr<ZyViewProxy> proxy = own ? own->viewProxy() : nullptr) {
            const LayoutConstraint& saved = run.autoreverseLayout;
            proxy->editLayoutProperties([&](LayoutConstraint& record) {
                for (const LayoutKey& entry : kLayoutKeys) {
                    // Only the fields this run replaced are restored.
                    if ((saved.*entry.field).type != DimensionUndefined)
                        record.*entry.field = saved.*entry.field;
                }
                if (saved.centerX.type != DimensionUndefined) record.centerX = saved.centerX;
                if (saved.centerY.type != DimensionUndefined) record.centerY = saved.centerY;
            });
            proxy->reposition();
        }
        run.transformMatrix = Value();
    }
    tellDelegate([&](ZyAnimationDelegate& d) { d.animationWillComplete(*this); });
    if (hasListeners("complete")) fireEvent("complete", Value());
    if (RefPtr<ListenerEntry> entry = callback()) {
        // The callback fires as "animated" only when it has a context and a listener.
        if (entry->context() && !entry->listener().isNothing())
            fireEventToListener("animated", Value(), entry->listener(), Value());
    }
    // The view's proxy hears that its animation ended.
    if (auto* view = run.target.objectAs<ZyUIView>()) {
        if (RefPtr<ZyViewProxy> proxy = view->viewProxy()) proxy->animationCompleted();
    }
    tellDelegate([&](ZyAnimationDelegate& d) { d.animationDidComplete(*this); });
    // The run lets go of the target and of the animation.
    m_state.withLocked([&](State& s) {
        s.running--;
        // Only the newest run clears animatedView, so an older run finishing late leaves a newer
        // target in place.
        if (s.newestRun == run.number) s.animatedView = Value();
    });
    run.target = Value();
    run.animatedView = nullptr;
    // Once the run drops the animation, the local reference taken at the top is what keeps it
    // alive until return.
    run.animation = nullptr;
}

} // namespace zy
