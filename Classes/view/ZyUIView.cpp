/*
 * Implements the native view that pairs with a script proxy and turns proxy properties into view
 * state. Property changes reach named setters through the class registry, and transferProxy moves
 * the view to a new proxy by replaying that proxy's stored values. The background image, caps,
 * gradient, border, transform and touch flags are kept in fields so that later changes can
 * recompute them. Animations asked for before the proxy's view is ready are held and retried on a
 * timer, on a size change or when the view gains a superview. Touch callbacks drive a small tap,
 * swipe and touch recogniser that fires events on the proxy, and free functions at the end fit
 * scroll views to the keyboard.
 */
#include "Classes/view/ZyUIView.h"

#include "Classes/runtime/ClassKinds.h"
#include "Classes/runtime/ZyColor.h"
#include "Classes/runtime/ZyComplexValue.h"
#include "Classes/runtime/ZyUtils.h"
#include "Classes/support/Midpoint.h"
#include "Classes/view/LayoutConstraint.h"
#include "Classes/view/Zy2DMatrix.h"
#include "Classes/view/ZyAnimation.h"
#include "Classes/view/ZyGradientLayer.h"
#include "Classes/view/ZyRect.h"
#include "Classes/view/ZyViewProxy.h"
#include "platform/base/ClassRegistry.h"
#include "platform/base/Log.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/Application.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cmath>

namespace zy {

// setQuorlValue finds these setters by name through classInfo(), so a property key whose setter
// name is not registered on the class reaches no method and is dropped.
ZY_REGISTER_CLASS(ZyUIView, [](ClassBuilder<ZyUIView>& c) {
    c.method("setBackgroundColor_:", &ZyUIView::setBackgroundColor_)
        .method("setBackgroundImage_:", &ZyUIView::setBackgroundImage_)
        .method("setBackgroundGradient_:", &ZyUIView::setBackgroundGradient_)
        .method("setBackgroundLeftCap_:", &ZyUIView::setBackgroundLeftCap_)
        .method("setBackgroundTopCap_:", &ZyUIView::setBackgroundTopCap_)
        .method("setBorderRadius_:", &ZyUIView::setBorderRadius_)
        .method("setBorderWidth_:", &ZyUIView::setBorderWidth_)
        .method("setBorderColor_:", &ZyUIView::setBorderColor_)
        .method("setOpacity_:", &ZyUIView::setOpacity_)
        .method("setVisible_:", &ZyUIView::setVisible_)
        .method("setTouchEnabled_:", &ZyUIView::setTouchEnabled_)
        .method("setAnimation_:", &ZyUIView::setAnimation_)
        .method("setTransform_:", &ZyUIView::setTransform_)
        .method("setCenter_:", &ZyUIView::setCenter_)
        .method("setAnchorPoint_:", &ZyUIView::setAnchorPoint_)
        .method("animate:", &ZyUIView::animate)
        .kind(KindView)
        .defaultFactory();
})

namespace {

// throwException appends the view's class name to this prefix to name the exception it throws.
constexpr const char* kViewExceptionPrefix = "org.vuvudidizerid.";
// A move counts as a swipe this far sideways while staying this close vertically.
constexpr double kSwipeMinimumHorizontal = 12;
// For example, a move 15 sideways and 3 vertically fires a swipe, while 15 sideways and 5
// vertically does not.
constexpr double kSwipeMaximumVertical = 4;
// A single tap is reported only after this delay, and any touch that begins in the meantime
// cancels it, so the first tap of a double tap never reports a singletap.
constexpr Duration kSingleTapDelay = std::chrono::milliseconds(350);
constexpr Duration kAnimationRetryDelay = std::chrono::milliseconds(10);
// animate counts its deferrals, so at most six timed retries run 10 ms apart while the proxy's
// view is not ready. After that only checkBounds and didMoveToSuperview start a retry.
constexpr uint32_t kAnimationTimedRetries = 6;
// The touch-down and touch-cancel control events.
constexpr unsigned kControlEventTouchDown = 1;
constexpr unsigned kControlEventTouchCancel = 256;

// The frame from the centre, the bounds size and the anchor point.
Rect viewPositionRect(const ui::View& view) {
    Point center = view.center();
    Size size = view.bounds().size;
    Point anchor = view.layer().anchorPoint();
    // For example, centre (100, 50), bounds 40 by 20 and anchor (0.5, 0.5) give the origin (80,
    // 40).
    return Rect(center.x - size.width * anchor.x, center.y - size.height * anchor.y, size.width, size.height);
}

// The root view: the window's root controller's view, else the window itself.
RefPtr<ui::View> rootViewOf(const ui::View& view) {
    RefPtr<ui::Window> window = view.window();
    // A view outside any window has no root view.
    if (!window) return nullptr;
    if (RefPtr<ui::ViewController> controller = window->rootViewController()) {
        // The controller's view is used only when isViewLoaded reports it already exists.
        if (controller->isViewLoaded()) return RefPtr<ui::View>(controller->view().ptr());
    }
    return window;
}

// Pixel caps become a fraction of the image size, so a 10 px cap on a 40 px image gives 0.25.
// Percent caps are used as they are, any other type gives 0, and a zero size gives 0 rather than
// dividing by it.
double capFractionForDimension(const ZyDimension& cap, double size) {
    if (cap.type == DimensionPixels) return size > 0 ? static_cast<double>(cap.value) / size : 0;
    if (cap.type == DimensionPercent) return static_cast<double>(cap.value);
    return 0;
}

} // namespace

ZyUIView::ZyUIView() : ZyUIView(Rect()) {}

ZyUIView::ZyUIView(const Rect& frame) : ui::View(frame) {}

// Stops the single-tap and animation-retry timers so that neither one outlives the view.
ZyUIView::~ZyUIView() {
    if (m_singleTapTimer) m_singleTapTimer->invalidate();
    if (m_animationRetry) m_animationRetry->invalidate();
}

// Pairing and the property channel

void ZyUIView::setProxy(ZyProxy* proxy) {
    {
        // The weak pointer is guarded because proxy() is also read off the main thread, as
        // listenerAdded and animate allow.
        std::lock_guard guard(m_proxyMutex);
        m_proxy = WeakPtr<ZyProxy>(proxy);
    }
    // The proxy gets this view as its model delegate outside the lock. Passing null clears only
    // the weak pointer here and leaves the old proxy untouched.
    if (proxy) proxy->setModelDelegate(RefPtr<Object>(this));
}

RefPtr<ZyProxy> ZyUIView::proxy() const {
    std::lock_guard guard(m_proxyMutex);
    return m_proxy.lock();
}

RefPtr<ZyViewProxy> ZyUIView::viewProxy() const {
    RefPtr<ZyProxy> own = proxy();
    // Null both when there is no proxy and when the proxy is not a ZyViewProxy.
    return RefPtr<ZyViewProxy>(dynamic_cast<ZyViewProxy*>(own.get()));
}

void ZyUIView::detachProxy() {
    std::lock_guard guard(m_proxyMutex);
    // Unlike setProxy, this never touches the proxy's model delegate.
    m_proxy = WeakPtr<ZyProxy>();
}

void ZyUIView::propertyChanged(const std::string& key, const Value& oldValue, const Value& newValue,
                               ZyProxy& proxy) {
    PushChangedValueToTarget(*this, key, oldValue, newValue, proxy);
}

void ZyUIView::readProxyValuesWithKeys(const std::vector<std::string>& keys) {
    // Without a live proxy nothing is pushed.
    if (RefPtr<ZyProxy> own = proxy()) PushAllProxyValuesToTarget(*this, keys, *own);
}

// A setter that also takes an object gets the value and the object and is preferred. Otherwise the
// plain one-argument setter is used, and a key with neither setter does nothing.
void ZyUIView::setQuorlValue(const Value& value, const std::string& key, const Value& object) {
    // A null value is passed on as an empty Value.
    Value given = value.isNull() ? Value() : value;
    const ClassInfo& cls = classInfo();
    if (const MethodInfo* withObject = cls.method(WithObjectSetterForKey(key))) {
        const Value args[2] = {given, object};
        withObject->invoke(*this, args, 2);
        return;
    }
    if (const MethodInfo* plain = cls.method(PlainSetterForKey(key))) plain->invoke(*this, &given, 1);
}

void ZyUIView::transferProxy(ZyViewProxy& next) {
    RefPtr<ZyViewProxy> old = viewProxy();
    // Moving to the proxy that already owns the view is a no-op.
    if (old.get() == &next) return;
    // The strong references keep both objects alive while the old proxy drops the view and the new
    // one takes it.
    Ref<ZyUIView> keep(*this);
    Ref<ZyViewProxy> nextRef(next);
    // The reproxying flag stays set while the values are replayed and is cleared only at the end.
    next.setReproxying(true);
    if (old) old->setView(nullptr);
    next.setView(RefPtr<ZyUIView>(this));
    setProxy(&next);
    auto apply = [&](const std::string& key, const Value& stored) {
        // A complex value splits into its plain value and, when it has one, its properties
        // dictionary, which goes to the setter as the object.
        if (auto* complex = stored.objectAs<ZyComplexValue>()) {
            RefPtr<Dictionary> properties = complex->properties();
            setQuorlValue(complex->value(), key, properties ? Value(Ref<Dictionary>(*properties)) : Value());
        } else {
            setQuorlValue(stored, key, Value());
        }
    };
    // Keys run in three passes: first next's key sequence in order, then the old proxy's keys that
    // next lacks are cleared with empty values, then next's remaining keys. For example, old keys
    // {a, b}, next keys {b, c} and sequence [c] apply c, clear a and then apply b.
    std::vector<std::string> sequence = next.keySequence();
    for (const std::string& key : sequence)
        apply(key, next.valueForUndefinedKey(key));
    std::vector<std::string> nextKeys = next.allKeys();
    if (old) {
        for (const std::string& key : old->allKeys()) {
            if (std::find(nextKeys.begin(), nextKeys.end(), key) == nextKeys.end())
                setQuorlValue(Value(), key, Value());
        }
    }
    for (const std::string& key : nextKeys) {
        if (std::find(sequence.begin(), sequence.end(), key) == sequence.end())
            apply(key, next.valueForUndefinedKey(key));
    }
    next.setReproxying(false);
}

Value ZyUIView::proxyValueForKey(const std::string& key) const {
    RefPtr<ZyProxy> own = proxy();
    // Empty when the view has no proxy.
    return own ? own->valueForKey(key) : Value();
}

void ZyUIView::listenerAdded(const std::string& type, int count) {
    // Acts only when a type gets its first listener (count 1) and only on views that support the
    // base touch events.
    if (count != 1 || !viewSupportsBaseTouchEvents()) return;
    if (RunLoop::isMainThread()) {
        handleListenerAddedWithEvent(type);
        return;
    }
    Ref<ZyUIView> self(*this);
    // The view is retained until the posted handler runs on the main thread.
    RunLoop::main().post([self, type] { self->handleListenerAddedWithEvent(type); });
}

void ZyUIView::listenerRemoved(const std::string& type, int count) {
    // Acts only once the last listener of the type is gone. Unlike listenerAdded, it does not
    // check for base touch-event support.
    if (count != 0) return;
    if (RunLoop::isMainThread()) {
        handleListenerRemovedWithEvent(type);
        return;
    }
    Ref<ZyUIView> self(*this);
    RunLoop::main().post([self, type] { self->handleListenerRemovedWithEvent(type); });
}

// The handlers ask the proxy again rather than trusting the type: by the time they run the
// listener may be gone, and a listener of the same kind may remain here or on an ancestor.
void ZyUIView::handleListenerAddedWithEvent(const std::string&) {
    updateTouchHandling();
    applyTouchHandling();
}

void ZyUIView::handleListenerRemovedWithEvent(const std::string&) {
    updateTouchHandling();
    applyTouchHandling();
}

// Runs after updateTouchHandling has refreshed the listener flags.
void ZyUIView::applyTouchHandling() {
    // Without listeners the view is as interactive as by default: switching it off would make
    // the subtree untouchable and stop bubbling. A script's "touchEnabled" always wins.
    if (!m_changedInteraction) setInteractionEnabled(hasTouchableListener() || interactionDefault());
}

// Overridable

void ZyUIView::frameSizeChanged(const Rect&, const Rect&) {}

// By default control events climb to the parent proxy's existing view. The climb repeats up the
// chain until a parent is missing, not attached or unable to have a controller parent, or until a
// subclass override handles the events.
void ZyUIView::handleControlEvents(unsigned events) {
    RefPtr<ZyViewProxy> own = viewProxy();
    RefPtr<ZyViewProxy> parent = own ? own->parent() : nullptr;
    if (!parent || !parent->viewAttached() || !parent->canHaveControllerParent()) return;
    if (RefPtr<ZyUIView> parentView = parent->existingView()) parentView->handleControlEvents(events);
}

// Setters

void ZyUIView::setBackgroundColor_(const Value& value) {
    // A Color object is used directly. Anything else goes through colorValue, and a value it
    // cannot convert clears the background colour.
    if (auto* color = value.objectAs<Color>()) {
        setBackgroundColor(RefPtr<Color>(color));
        return;
    }
    RefPtr<ZyColor> color = ZyUtils::colorValue(value);
    setBackgroundColor(color ? RefPtr<Color>(color->color()) : nullptr);
}

void ZyUIView::setBackgroundImage_(const Value& value) {
    // The value is stored so that a later cap change can rebuild the background from it.
    m_backgroundImage = value.isNothing() ? Value() : value;
    applyBackgroundImage();
}

void ZyUIView::applyBackgroundImage() {
    const Value& value = m_backgroundImage;
    RefPtr<Image> image;
    if (!value.isNothing()) {
        // Relative image names resolve against the proxy's base URL. Without a proxy there is no
        // base URL.
        RefPtr<ZyProxy> own = proxy();
        RefPtr<URL> base = own ? own->baseURL() : nullptr;
        image = ZyUtils::image(value, base.get());
        // When "Default.png" does not resolve, it is loaded from the main bundle's resource
        // directory.
        if (!image && value.isString() && value.string() == "Default.png")
            image = Image::decodeFile((Bundle::main().resourcePath() / "Default.png").string());
    }
    layer().setContents(image);
    if (image) layer().setContentsCenter(backgroundContentsCenter(image->size()));
    // Clipping follows whether a value is stored, so it stays on even when the image failed to
    // load.
    setClipsToBounds(!value.isNothing());
}

// The same cap is applied on both sides. A 10 px left cap on a 40 px wide image gives x 0.25 and
// width 0.5.
Rect ZyUIView::backgroundContentsCenter(Size size) const {
    double cx = capFractionForDimension(m_leftCap, size.width);
    double cy = capFractionForDimension(m_topCap, size.height);
    return Rect(cx, cy, 1.0 - 2.0 * cx, 1.0 - 2.0 * cy);
}

namespace {

// A change of type always counts. Values are compared only for pixel and percent caps, so two caps
// of any other type with the same type count as equal.
bool capChanged(const ZyDimension& stored, const ZyDimension& next) {
    if (stored.type != next.type) return true;
    return (next.type == DimensionPixels || next.type == DimensionPercent) && stored.value != next.value;
}

} // namespace

void ZyUIView::setBackgroundLeftCap_(const Value& value) {
    ZyDimension cap = DimensionFromValue(value);
    // An unchanged cap skips reloading the background image.
    if (!capChanged(m_leftCap, cap)) return;
    m_leftCap = cap;
    applyBackgroundImage();
}

void ZyUIView::setBackgroundTopCap_(const Value& value) {
    ZyDimension cap = DimensionFromValue(value);
    if (!capChanged(m_topCap, cap)) return;
    m_topCap = cap;
    applyBackgroundImage();
}

void ZyUIView::setBackgroundGradient_(const Value& value) {
    auto* gradient = value.objectAs<ZyGradient>();
    // A value that is not a gradient removes the gradient layer.
    if (!gradient) {
        if (m_gradientLayer) m_gradientLayer->removeFromSuperlayer();
        m_gradientLayer = nullptr;
        return;
    }
    // An existing layer takes the new gradient in place and keeps its frame and position.
    if (m_gradientLayer) {
        m_gradientLayer->setGradient(RefPtr<ZyGradient>(gradient));
        return;
    }
    m_gradientLayer = ZyGradientLayer::create(RefPtr<ZyGradient>(gradient)).ptr();
    m_gradientLayer->setFrame(bounds());
    m_gradientLayer->setNeedsDisplay();
    // Inserted at index 0 of the wrapper's layer, so the gradient sits behind every other
    // sublayer. checkBounds keeps its frame in step with the bounds.
    gradientWrapperView().layer().insertSublayer(Ref<ui::Layer>(*m_gradientLayer), 0);
}

void ZyUIView::setBorderRadius_(const Value& value) {
    layer().setCornerRadius(ZyUtils::floatValue(value));
    // Any corner radius turns clipping on, and nothing in this setter turns it back off.
    setClipsToBounds(true);
}

void ZyUIView::setBorderWidth_(const Value& value) {
    layer().setBorderWidth(ZyUtils::sizeValue(value));
}

void ZyUIView::setBorderColor_(const Value& value) {
    RefPtr<ZyColor> color = ZyUtils::colorValue(value);
    layer().setBorderColor(color ? RefPtr<Color>(color->color()) : nullptr);
    // Setting a colour also raises a border width of 1 or less to exactly 1. A width of 0 becomes
    // 1, so the colour shows without a width being set.
    if (layer().borderWidth() <= 1) layer().setBorderWidth(1);
}

void ZyUIView::setOpacity_(const Value& value) {
    setAlpha(ZyUtils::floatValue(value));
}

void ZyUIView::setVisible_(const Value& value) {
    // Nil counts as visible. Only showing the view asks the proxy to reposition.
    bool visible = value.isNil() ? true : value.toBool();
    setHidden(!visible);
    if (!visible) return;
    if (RefPtr<ZyViewProxy> own = viewProxy()) own->reposition();
}

void ZyUIView::setTouchEnabled_(const Value& value) {
    setInteractionEnabled(ZyUtils::boolValue(value));
    // Once a script sets touchEnabled, initializeState and applyTouchHandling stop changing
    // interaction from the listener flags.
    m_changedInteraction = true;
}

void ZyUIView::setAnimation_(const Value& value) {
    // The proxy's stored "animation" value is replaced with an empty one before the animation
    // runs.
    if (RefPtr<ZyProxy> own = proxy()) own->replaceValue(Value(), "animation", false);
    animate(value);
}

void ZyUIView::setTransform_(const Value& value) {
    // The matrix is stored so that setVirtualParentTransform can combine it again later.
    m_transformMatrix = value.isNothing() ? Value() : value;
    updateTransform();
}

void ZyUIView::setCenter_(const Value& value) {
    setCenter(ZyUtils::pointValue(value));
}

void ZyUIView::setAnchorPoint_(const Value& value) {
    layer().setAnchorPoint(ZyUtils::pointValue(value));
}

// State

void ZyUIView::initializeState() {
    m_virtualParentTransform = AffineTransform();
    // A view's first two-finger tap counts: the pair is possible until shown otherwise.
    m_multipleTouches = false;
    m_twoFingerTapIsPossible = true;
    // The touch flags come from the proxy's current listeners. Interaction follows them unless a
    // script has set touchEnabled.
    updateTouchHandling();
    setBackgroundColor(nullptr);
    setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
    if (!m_changedInteraction)
        setInteractionEnabled(m_handlesTouches || m_handlesTaps || m_handlesSwipes || interactionDefault());
}

void ZyUIView::updateTouchHandling() {
    if (viewSupportsBaseTouchEvents()) {
        RefPtr<ZyProxy> own = proxy();
        // Tap, touch and swipe handling follow the proxy's listeners. Views without base
        // touch-event support handle none of them.
        m_handlesTaps = proxyHasTapListener();
        m_handlesTouches = proxyHasTouchListener();
        m_handlesSwipes = own && own->hasListeners("swipe");
    } else {
        m_handlesTaps = m_handlesTouches = m_handlesSwipes = false;
    }
    // Multiple touch is enabled only for tap listeners, because the two-finger tap needs both
    // touches.
    setMultipleTouchEnabled(m_handlesTaps);
}

bool ZyUIView::proxyHasTouchListener() const {
    RefPtr<ZyProxy> own = proxy();
    if (!own) return false;
    // Click and dblclick count as touch listeners because touchesBegan fires them.
    for (const char* type : {"touchstart", "touchcancel", "touchend", "touchmove", "click", "dblclick"}) {
        if (own->hasListeners(type)) return true;
    }
    return false;
}

bool ZyUIView::proxyHasTapListener() const {
    RefPtr<ZyProxy> own = proxy();
    if (!own) return false;
    for (const char* type : {"singletap", "doubletap", "twofingertap"}) {
        if (own->hasListeners(type)) return true;
    }
    return false;
}

void ZyUIView::setInteractionEnabled(bool enabled) {
    setUserInteractionEnabled(enabled);
    // The flag is mirrored in an atomic so that it can be read from other threads.
    m_interactionEnabled.store(enabled);
}

// Animation

RefPtr<ZyAnimation> ZyUIView::animation() const {
    return m_animation;
}

void ZyUIView::animate(const Value& args) {
    // Calls from other threads are reposted to the main thread with the view retained.
    if (!RunLoop::isMainThread()) {
        Ref<ZyUIView> self(*this);
        RunLoop::main().post([self, args] { self->animate(args); });
        return;
    }
    // The current animation is dropped even when the new request is only deferred.
    m_animation = nullptr;
    RefPtr<ZyViewProxy> own = viewProxy();
    if (own && !own->viewReady()) {
        // Kept until the view is ready, the newest request replacing an older one: a panel
        // animated before its window opens must still animate once it does.
        m_pendingAnimation = args;
        m_hasPendingAnimation = true;
        // The guard counts deferrals. For example, the seventh deferred call stores its arguments
        // but schedules no timer.
        if (m_animationDelayGuard++ < kAnimationTimedRetries) retryAnimation(kAnimationRetryDelay);
        return;
    }
    m_hasPendingAnimation = false;
    m_pendingAnimation = Value();
    // Starting clears all deferral state, so a later unready request gets a fresh set of six
    // retries.
    if (m_animationRetry) m_animationRetry->invalidate();
    m_animationRetry = nullptr;
    m_animationDelayGuard = 0;
    RefPtr<ZyAnimation> made = animationFromArgument(args);
    // When the arguments make no animation, a warning is logged and animation() stays null.
    if (!made) {
        log("[WARN] animate called with %@ but couldn't make an animation object", args.description());
        return;
    }
    m_animation = made;
    m_animating.store(true);
    made->animate(Value(RefPtr<Object>(this)));
}

RefPtr<ZyAnimation> ZyUIView::animationFromArgument(const Value& args) {
    RefPtr<ZyProxy> own = proxy();
    // Without a proxy the animation is built with no page context.
    EvaluatorRef context = own ? own->pageContext() : EvaluatorRef();
    return ZyAnimation::animationFromArg(args, context.get(), false);
}

void ZyUIView::retryAnimation(Duration delay) {
    // Only one retry timer runs at a time, and later requests wait for it.
    if (m_animationRetry && m_animationRetry->isValid()) return;
    WeakPtr<ZyUIView> weak(this);
    // The timer holds the view weakly, so a view that is freed first is simply skipped.
    m_animationRetry = RunLoop::main().scheduleTimer(delay, false, [weak](Timer&) {
        if (RefPtr<ZyUIView> self = weak.lock()) self->startPendingAnimation();
    });
}

void ZyUIView::startPendingAnimation() {
    // The timer reference is cleared before animate runs, so that an animate that defers again can
    // schedule a new timer.
    m_animationRetry = nullptr;
    if (!m_hasPendingAnimation) return;
    // A copy is taken because animate resets the stored arguments.
    Value args = m_pendingAnimation;
    animate(args);
}

// Transform

void ZyUIView::updateTransform() {
    // The script's matrix acts first, then the transform the parent imposes; any value that
    // is not a matrix counts as none.
    AffineTransform own;
    if (auto* matrix = m_transformMatrix.objectAs<Zy2DMatrix>()) own = matrix->matrix().affine();
    setTransform(own.concat(m_virtualParentTransform));
}

void ZyUIView::setVirtualParentTransform(const AffineTransform& transform) {
    m_virtualParentTransform = transform;
    updateTransform();
}

// Images

RefPtr<Image> ZyUIView::loadImage(const Value& value) {
    // Returns null for no value. An unresolvable URL also returns null and logs a warning;
    // otherwise the image is loaded with the same base URL and may still be null.
    if (value.isNothing()) return nullptr;
    RefPtr<ZyProxy> own = proxy();
    RefPtr<URL> base = own ? own->baseURL() : nullptr;
    RefPtr<URL> url = ZyUtils::toURL(value, base.get());
    if (!url) {
        log("[WARN] could not find image: %@", value.description());
        return nullptr;
    }
    return ZyUtils::image(value, base.get());
}

// Other operations

void ZyUIView::makeRootViewFirstResponder() {
    ui::Application& app = ui::Application::shared();
    RefPtr<ui::Window> window = app.keyWindow();
    // The key window's root view is asked to become first responder.
    RefPtr<ui::View> root = window ? rootViewOf(*window) : nullptr;
    if (root && root->becomeFirstResponder()) return;
    // A root view that takes no focus still takes the keyboard away.
    if (RefPtr<ui::Responder> first = app.firstResponder()) first->resignFirstResponder();
}

void ZyUIView::throwException(const std::string& reason, const std::string& subreason,
                              const std::string& location) const {
    // The message is always logged. On the main thread nothing is thrown. Elsewhere a
    // NativeException is thrown, named from the prefix and the class name.
    std::string message = ZyProxy::exceptionMessage(reason, subreason, location);
    log("[ERROR] %@", message);
    if (RunLoop::isMainThread()) return;
    throw NativeException(std::string(kViewExceptionPrefix) + className(), message);
}

void ZyUIView::throwClassException(const std::string& reason, const std::string& subreason,
                                   const std::string& location) {
    ZyProxy::throwClassException(reason, subreason, location);
}

// Property selectors use the same naming as setQuorlValue's plain setter.
std::string ZyUIView::selectorForProperty(const std::string& key) {
    return PlainSetterForKey(key);
}

// Platform hooks

RefPtr<ui::View> ZyUIView::hitTest(Point point, const ui::Event* event) {
    // With no touch listener, a view with interaction off takes no touches, and a touch delegate
    // takes the points that fall inside a visible view. Otherwise normal hit testing applies.
    if (!hasTouchableListener()) {
        if (!isUserInteractionEnabled()) return nullptr;
        if (RefPtr<ui::View> delegate = touchDelegate()) {
            // Only for points inside: else this view would take its siblings' touches.
            if (isHidden() || !pointInside(point, event)) return nullptr;
            return delegate;
        }
    }
    return ui::View::hitTest(point, event);
}

void ZyUIView::didAddSubview(ui::View&) {
    // The gradient stays at the back, under subviews added after it.
    if (m_gradientLayer) gradientWrapperView().layer().insertSublayer(Ref<ui::Layer>(*m_gradientLayer), 0);
}

void ZyUIView::fillBoundsToRect(ZyRect& rect) const {
    rect.setRect(bounds());
}

void ZyUIView::setFrame(const Rect& frame) {
    // The first non-empty frame with a proxy lays out the proxy's children once. An empty frame
    // waits, and m_childrenInitialized stops any repeat.
    ui::View::setFrame(frame);
    checkBounds();
    if (m_childrenInitialized || frame.isEmpty()) return;
    RefPtr<ZyViewProxy> own = viewProxy();
    if (!own) return;
    m_childrenInitialized = true;
    own->layoutChildren(false);
}

void ZyUIView::setBounds(const Rect& bounds) {
    ui::View::setBounds(bounds);
    checkBounds();
}

void ZyUIView::layoutSubviews() {
    ui::View::layoutSubviews();
    checkBounds();
}

// Does work only when the size changes, so a move alone costs nothing here.
void ZyUIView::checkBounds() {
    Rect own = bounds();
    if (own.size == m_oldSize) return;
    m_oldSize = own.size;
    if (m_gradientLayer) {
        m_gradientLayer->setFrame(own);
        m_gradientLayer->setNeedsDisplay();
    }
    // Subclasses get the frame worked out from the centre and anchor, together with the new
    // bounds.
    frameSizeChanged(viewPositionRect(*this), own);
    // A held animation is retried at once when the size becomes non-empty.
    if (m_hasPendingAnimation && !own.isEmpty()) retryAnimation(Duration::zero());
}

void ZyUIView::removeFromSuperview() {
    if (RunLoop::isMainThread()) {
        ui::View::removeFromSuperview();
        return;
    }
    Ref<ZyUIView> self(*this);
    // Off the main thread the caller blocks until the removal has run on the main thread.
    RunLoop::main().performAndWait([self] { self->ui::View::removeFromSuperview(); });
}

void ZyUIView::didMoveToSuperview() {
    ui::View::didMoveToSuperview();
    // Gaining a superview also retries a held animation.
    if (m_hasPendingAnimation && superview()) retryAnimation(Duration::zero());
}

// Touches

void ZyUIView::fireTouchEvent(const std::string& type, Point inView, const Point* inWindow) {
    RefPtr<ZyProxy> own = proxy();
    if (!own) return;
    Ref<Dictionary> event = ZyUtils::pointToDictionary(inView);
    // The global point is included only when the caller gives one, as touchcancel does not.
    if (inWindow) event->set("globalPoint", Value(ZyUtils::pointToDictionary(*inWindow)));
    own->fireEvent(type, Value(event), true);
}

void ZyUIView::fireTapEvent(const std::string& type) {
    RefPtr<ZyProxy> own = proxy();
    if (!own || !own->hasListeners(type)) return;
    // Tap locations are stored in view coordinates and converted to window coordinates for
    // globalPoint.
    Point global = convertPointToView(m_tapLocation, nullptr);
    fireTouchEvent(type, m_tapLocation, &global);
}

void ZyUIView::cancelSingleTap() {
    if (m_singleTapTimer) m_singleTapTimer->invalidate();
    m_singleTapTimer = nullptr;
}

void ZyUIView::resetTaps() {
    m_twoFingerTapIsPossible = true;
    m_multipleTouches = false;
}

void ZyUIView::handleSingleTap() {
    // The timer reference is cleared first, because the timer has already fired.
    m_singleTapTimer = nullptr;
    fireTapEvent("singletap");
}

void ZyUIView::handleDoubleTap() {
    fireTapEvent("doubletap");
}

void ZyUIView::handleTwoFingerTap() {
    fireTapEvent("twofingertap");
}

void ZyUIView::handleSwipe(bool right) {
    RefPtr<ZyProxy> own = proxy();
    if (!own || !own->hasListeners("swipe")) return;
    // The swipe start is stored in window coordinates. It is converted to this view for the
    // event's point and kept as it is for globalPoint.
    Point start = convertPointFromView(m_touchLocation, nullptr);
    Ref<Dictionary> event = ZyUtils::pointToDictionary(start);
    event->set("globalPoint", Value(ZyUtils::pointToDictionary(m_touchLocation)));
    event->set("direction", Value(right ? "right" : "left"));
    own->fireEvent("swipe", Value(event), true);
}

void ZyUIView::touchesBegan(const ui::TouchSet& touches, const ui::Event& event) {
    // Only the first touch of the set is read for locations and tap counts.
    if (touches.empty()) return;
    Ref<ZyUIView> keep(*this);
    const ui::Touch& touch = touches.front().get();
    if (m_handlesSwipes) m_touchLocation = touch.locationInView(nullptr);
    // Any new touch cancels a pending singletap. More than one touch on the view marks the gesture
    // as multi-touch, and any count other than two rules out a two-finger tap, so three fingers
    // down clear m_twoFingerTapIsPossible.
    if (m_handlesTaps) {
        cancelSingleTap();
        size_t onView = event.touchesForView(this).size();
        if (onView > 1) {
            m_multipleTouches = true;
            if (onView != 2) m_twoFingerTapIsPossible = false;
        }
    }
    if (!m_handlesTouches) return;
    RefPtr<ZyProxy> own = proxy();
    if (!own) return;
    Point local = touch.locationInView(this);
    Point global = touch.locationInView(nullptr);
    if (own->hasListeners("touchstart")) {
        fireTouchEvent("touchstart", local, &global);
        // Touchstart also sends the touch-down control event up the parent chain.
        handleControlEvents(kControlEventTouchDown);
    }
    // A first tap fires click, except that a touch delegate then takes the whole began event and
    // no click fires. A second tap fires dblclick.
    if (touch.tapCount() == 1 && own->hasListeners("click")) {
        if (RefPtr<ui::View> delegate = touchDelegate()) {
            delegate->touchesBegan(touches, event);
            return;
        }
        fireTouchEvent("click", local, &global);
    } else if (touch.tapCount() == 2 && own->hasListeners("dblclick")) {
        fireTouchEvent("dblclick", local, &global);
    }
}

void ZyUIView::touchesMoved(const ui::TouchSet& touches, const ui::Event& event) {
    if (touches.empty()) return;
    Ref<ZyUIView> keep(*this);
    const ui::Touch& touch = touches.front().get();
    RefPtr<ZyProxy> own = proxy();
    if (m_handlesTouches && own && own->hasListeners("touchmove")) {
        Point global = touch.locationInView(nullptr);
        fireTouchEvent("touchmove", touch.locationInView(this), &global);
    }
    if (m_handlesSwipes) {
        RefPtr<ui::View> root = rootViewOf(*this);
        RefPtr<ui::Window> window = touch.window();
        Point current = touch.locationInView(root.get());
        // The move is measured in root-view coordinates, with the start converted from window
        // coordinates. Every move that stays in the band fires again, so one long swipe can report
        // several swipes.
        Point start = root ? root->convertPointFromView(m_touchLocation, window.get()) : m_touchLocation;
        double dx = current.x - start.x;
        double dy = current.y - start.y;
        if (std::fabs(dx) >= kSwipeMinimumHorizontal && std::fabs(dy) <= kSwipeMaximumVertical)
            handleSwipe(dx > 0);
    }
    // The delegate gets every move, whether or not an event fired.
    if (RefPtr<ui::View> delegate = touchDelegate()) delegate->touchesMoved(touches, event);
}

void ZyUIView::touchesEnded(const ui::TouchSet& touches, const ui::Event& event) {
    if (touches.empty()) return;
    Ref<ZyUIView> keep(*this);
    const ui::Touch& touch = touches.front().get();
    if (m_handlesTaps) {
        // allEnded holds when this set holds every touch still on the view.
        bool allEnded = touches.size() == event.touchesForView(this).size();
        // Single touch: the first tap starts the delayed singletap and the second fires doubletap
        // at once. The first tap's timer was already cancelled when the second touch began.
        if (!m_multipleTouches) {
            m_tapLocation = touch.locationInView(this);
            if (touch.tapCount() == 1) {
                cancelSingleTap();
                WeakPtr<ZyUIView> weak(this);
                m_singleTapTimer = RunLoop::main().scheduleTimer(kSingleTapDelay, false, [weak](Timer&) {
                    if (RefPtr<ZyUIView> self = weak.lock()) self->handleSingleTap();
                });
            } else if (touch.tapCount() == 2) {
                handleDoubleTap();
            }
            if (allEnded) resetTaps();
        } else if (!m_twoFingerTapIsPossible) {
            if (allEnded) resetTaps();
        } else if (touches.size() == 2 && allEnded) {
            const ui::Touch& other = touches[1].get();
            if (touch.tapCount() == 1 && other.tapCount() == 1) {
                m_tapLocation = MidpointBetweenPoints(touch.locationInView(this), other.locationInView(this));
                handleTwoFingerTap();
            }
            resetTaps();
        } else if (touches.size() == 1 && !allEnded) {
            if (touch.tapCount() == 1)
                m_tapLocation = touch.locationInView(this);
            else
                m_twoFingerTapIsPossible = false;
        } else if (touches.size() == 1 && allEnded) {
            if (touch.tapCount() == 1) {
                m_tapLocation = MidpointBetweenPoints(m_tapLocation, touch.locationInView(this));
                handleTwoFingerTap();
            }
            resetTaps();
        } else if (allEnded) {
            resetTaps();
        }
    }
    RefPtr<ZyProxy> own = proxy();
    if (m_handlesTouches && own && own->hasListeners("touchend")) {
        Point global = touch.locationInView(nullptr);
        fireTouchEvent("touchend", touch.locationInView(this), &global);
        // The touch-cancel control event goes up the parent chain after touchend.
        handleControlEvents(kControlEventTouchCancel);
    }
    // The swipe start is cleared so that later moves need a new touch.
    if (m_handlesSwipes) m_touchLocation = Point{};
    if (RefPtr<ui::View> delegate = touchDelegate()) delegate->touchesEnded(touches, event);
}

void ZyUIView::touchesCancelled(const ui::TouchSet& touches, const ui::Event& event) {
    if (touches.empty()) return;
    Ref<ZyUIView> keep(*this);
    // Cancellation resets the tap state but does not touch the singletap timer.
    if (m_handlesTaps) resetTaps();
    RefPtr<ZyProxy> own = proxy();
    if (m_handlesTouches && own && own->hasListeners("touchcancel"))
        fireTouchEvent("touchcancel", touches.front()->locationInView(this), nullptr);
    if (m_handlesSwipes) m_touchLocation = Point{};
    if (RefPtr<ui::View> delegate = touchDelegate()) delegate->touchesCancelled(touches, event);
}

// Keyboard helpers

namespace {

// The scroll view's bounds in the root view's coordinates.
Rect boundsInRoot(ui::ScrollView& scrollView) {
    RefPtr<ui::View> root = rootViewOf(scrollView);
    return scrollView.convertRectToView(scrollView.bounds(), root.get());
}

// The room below the content is taken from how far the scroll view extends past the keyboard top,
// with neither value allowed below zero. For example, y 0, height 500, keyboard top 300 and
// content bottom 450 give spare room 50 and inset 150.
double bottomInsetFor(const Rect& r, double keyboardTop, double contentBottom) {
    double spare = r.height() - contentBottom;
    if (spare <= 0) spare = 0;
    double inset = (r.y() + r.height()) - keyboardTop - spare;
    return inset < 0 ? 0 : inset;
}

double visibleHeightAbove(const Rect& r, double keyboardTop) {
    // For example, y 0, height 500 and keyboard top 300 give an overlap of 200 and a visible
    // height of 300. A keyboard below the view leaves the full height visible.
    double overlap = (r.y() + r.height()) - keyboardTop;
    if (overlap < 0) overlap = 0;
    return r.height() - overlap;
}

Point offsetShowing(const Rect& r, Point offset, double visibleHeight, const Rect& rect) {
    // The offset moves only as far as needed to bring the rect's far edge into view, and never
    // past its near edge. For example, offset y 0, visible height 300 and a rect at y 400 with
    // height 40 give y 140.
    double x = std::min(rect.x(), std::max(offset.x, rect.x() + rect.width() - r.width()));
    double y = std::min(rect.y(), std::max(offset.y, rect.y() + rect.height() - visibleHeight));
    return Point{x, y};
}

} // namespace

void ApplyKeyboardBottomInset(ui::ScrollView& scrollView, double keyboardTop, double contentBottom) {
    double inset = bottomInsetFor(boundsInRoot(scrollView), keyboardTop, contentBottom);
    scrollView.setContentInset(Insets{0, 0, inset, 0});
    Point offset = scrollView.contentOffset();
    // When the offset shows more above the content than the inset allows, it animates back. For
    // example, inset 150 and offset y -200 become -150.
    if (offset.y + inset < 0) scrollView.setContentOffset(Point{offset.x, -inset}, true);
}

void ScrollResponderAboveKeyboard(ui::ScrollView& scrollView, double keyboardTop, double, const Rect& rect) {
    Rect r = boundsInRoot(scrollView);
    double visible = visibleHeightAbove(r, keyboardTop);
    Point next = offsetShowing(r, scrollView.contentOffset(), visible, rect);
    // The offset is capped so that it scrolls no further than the content plus its inset. For
    // example, content height 800, inset 150 and visible height 300 give a limit of 650.
    double limit = scrollView.contentSize().height + scrollView.contentInset().bottom - visible;
    next.y = std::min(next.y, limit);
    scrollView.setContentOffset(next, true);
}

void FitScrollViewToKeyboard(ui::ScrollView& scrollView, double keyboardTop, double contentBottom,
                             const Rect& rect) {
    Rect r = boundsInRoot(scrollView);
    scrollView.setContentInset(Insets{0, 0, bottomInsetFor(r, keyboardTop, contentBottom), 0});
    Point offset = scrollView.contentOffset();
    // With no rect to show, only negative offsets are pulled back to zero. This path applies no
    // cap against the content height.
    Point next = rect.isEmpty() ? Point{std::max(0.0, offset.x), std::max(0.0, offset.y)}
                                : offsetShowing(r, offset, visibleHeightAbove(r, keyboardTop), rect);
    scrollView.setContentOffset(next, true);
}

} // namespace zy
