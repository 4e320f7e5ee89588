/*
 * Implements the script object for UI.iPhone. It registers its constants, properties and methods
 * with the class registry, builds two style objects on first read, and relays the status bar, the
 * icon badge and the shake-to-edit flag to the main thread. Getters block on the main run loop
 * through readOnMain, so a script thread sees the current value. Setters post their change and do
 * not wait. showStatusBar, hideStatusBar and setStatusBarHidden all end in
 * setStatusBarHiddenOnMain, which picks an animation and has the root controller resize. The two
 * style objects share one mutex with the memory-warning handler that releases them.
 */
#include "Classes/widgets/ZyUIiPhoneProxy.h"

#include "Classes/runtime/ClassKinds.h"
#include "Classes/runtime/ZyUtils.h"
#include "Classes/widgets/OptionsArgument.h"
#include "Classes/widgets/ZyRootControllerAccess.h"
#include "Classes/widgets/ZyUIActivityIndicatorProxy.h"
#include "Classes/widgets/ZyUIRowAnimationStyleProxy.h"
#include "platform/base/ClassRegistry.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/StatusBar.h"

namespace zy {

// Names ending in a colon are registered as one-argument methods taking a Value; the others are
// properties read through the named getter.
ZY_REGISTER_CLASS(ZyUIiPhoneProxy, [](ClassBuilder<ZyUIiPhoneProxy>& c) {
    c.property("MODAL_PRESENTATION_FULLSCREEN", &ZyUIiPhoneProxy::MODAL_PRESENTATION_FULLSCREEN)
        .property("MODAL_PRESENTATION_PAGESHEET", &ZyUIiPhoneProxy::MODAL_PRESENTATION_PAGESHEET)
        .property("MODAL_PRESENTATION_FORMSHEET", &ZyUIiPhoneProxy::MODAL_PRESENTATION_FORMSHEET)
        .property("MODAL_PRESENTATION_CURRENT_CONTEXT", &ZyUIiPhoneProxy::MODAL_PRESENTATION_CURRENT_CONTEXT)
        .property("MODAL_TRANSITION_STYLE_COVER_VERTICAL",
                  &ZyUIiPhoneProxy::MODAL_TRANSITION_STYLE_COVER_VERTICAL)
        .property("MODAL_TRANSITION_STYLE_FLIP_HORIZONTAL",
                  &ZyUIiPhoneProxy::MODAL_TRANSITION_STYLE_FLIP_HORIZONTAL)
        .property("MODAL_TRANSITION_STYLE_CROSS_DISSOLVE",
                  &ZyUIiPhoneProxy::MODAL_TRANSITION_STYLE_CROSS_DISSOLVE)
        .property("MODAL_TRANSITION_STYLE_PARTIAL_CURL",
                  &ZyUIiPhoneProxy::MODAL_TRANSITION_STYLE_PARTIAL_CURL)
        .property("RowAnimationStyle", &ZyUIiPhoneProxy::RowAnimationStyle)
        .property("ActivityIndicatorStyle", &ZyUIiPhoneProxy::ActivityIndicatorStyle)
        .property("statusBarHidden", &ZyUIiPhoneProxy::statusBarHidden)
        .property("statusBarStyle", &ZyUIiPhoneProxy::statusBarStyle)
        .property("appBadge", &ZyUIiPhoneProxy::appBadge)
        .property("appSupportsShakeToEdit", &ZyUIiPhoneProxy::appSupportsShakeToEdit)
        .method("setStatusBarHidden:", &ZyUIiPhoneProxy::setStatusBarHidden)
        .method("setStatusBarStyle:", &ZyUIiPhoneProxy::setStatusBarStyle)
        .method("setAppBadge:", &ZyUIiPhoneProxy::setAppBadge)
        .method("setAppSupportsShakeToEdit:", &ZyUIiPhoneProxy::setAppSupportsShakeToEdit)
        .method("showStatusBar:", &ZyUIiPhoneProxy::showStatusBar)
        .method("hideStatusBar:", &ZyUIiPhoneProxy::hideStatusBar)
        .kind(KindProxy)
        .defaultFactory();
})

namespace {

// Runs the read on the main thread, the caller waiting; the default when the main thread
// dropped the work.
template <class T, class Fn> T readOnMain(Fn fn) {
    // On the main thread the read runs directly, so the work is never posted to the thread that
    // would have to run it while it waits.
    if (RunLoop::isMainThread()) return fn();
    // Value-initialised, so work the main thread drops yields false or 0.
    T result{};
    // Capturing by reference holds because performAndWait returns only after fn has run.
    RunLoop::main().performAndWait([&result, &fn] { result = fn(); });
    return result;
}

// A one-element list stands for its element.
Value single(const Value& value) {
    // For example, [true] becomes true, while [true, false] or a plain value passes through
    // unchanged.
    return value.isArray() && value.array().size() == 1 ? value.array().get(0) : value;
}

// Used by show and hide when the options omit "animationStyle".
constexpr int kDefaultAnimation = static_cast<int>(ui::StatusBarAnimation::Slide);

} // namespace

Value ZyUIiPhoneProxy::RowAnimationStyle() const {
    // The lock makes creation happen once when two threads read at the same time, and excludes the
    // memory-warning reset.
    std::lock_guard guard(m_constantsMutex);
    if (!m_rowAnimationStyle) {
        EvaluatorRef context = pageContext();
        // The counted reference kept in the mutable field makes later reads return the same object
        // until didReceiveMemoryWarning clears it.
        m_rowAnimationStyle = ZyProxy::make<ZyUIRowAnimationStyleProxy>(context.get()).ptr();
    }
    return Value(m_rowAnimationStyle);
}

Value ZyUIiPhoneProxy::ActivityIndicatorStyle() const {
    std::lock_guard guard(m_constantsMutex);
    if (!m_activityIndicatorStyle) {
        EvaluatorRef context = pageContext();
        m_activityIndicatorStyle = ZyProxy::make<ZyUIActivityIndicatorStyleProxy>(context.get()).ptr();
    }
    return Value(m_activityIndicatorStyle);
}

void ZyUIiPhoneProxy::didReceiveMemoryWarning(const Value& notification) {
    // The base handler runs first; the next read of either style property makes a new object.
    ZyProxy::didReceiveMemoryWarning(notification);
    std::lock_guard guard(m_constantsMutex);
    m_rowAnimationStyle = nullptr;
    m_activityIndicatorStyle = nullptr;
}

// Status bar

bool ZyUIiPhoneProxy::statusBarHidden() const {
    return readOnMain<bool>([] { return ui::StatusBar::shared().isHidden(); });
}

void ZyUIiPhoneProxy::setStatusBarHidden(const Value& value) {
    // Holding a counted reference keeps the proxy alive while the posted work waits to run.
    Ref<ZyUIiPhoneProxy> self(*this);
    Value given = single(value);
    RunLoop::main().runOrPost([self, given] {
        bool hidden = false;
        // A missing argument reports a type error, but hidden stays false and the next line still
        // shows the bar, unanimated.
        if (given.isNothing())
            self->throwException(kInvalidTypeReason, typeDetail("Boolean", given.typeName()),
                                 ZY_ERROR_LOCATION);
        else
            hidden = ZyUtils::boolValue(given);
        // A plain property set is never animated, unlike showStatusBar and hideStatusBar.
        self->setStatusBarHiddenOnMain(hidden, static_cast<int>(ui::StatusBarAnimation::None));
    });
}

void ZyUIiPhoneProxy::showStatusBar(const Value& args) {
    statusBarCall(args, false);
}

void ZyUIiPhoneProxy::hideStatusBar(const Value& args) {
    statusBarCall(args, true);
}

void ZyUIiPhoneProxy::statusBarCall(const Value& args, bool hidden) {
    Ref<ZyUIiPhoneProxy> self(*this);
    RunLoop::main().runOrPost([self, args, hidden] {
        // On the main thread a wrong argument is only logged, and then ignored.
        Value options;
        // A rejected argument leaves options empty, so the defaults below apply: animated, with
        // kDefaultAnimation.
        if (!OptionsArgument(*self, args, options)) options = Value();
        bool animated = ZyUtils::boolValue("animated", options, true);
        int style = ZyUtils::intValue("animationStyle", options, kDefaultAnimation);
        // For example, {animated: false} gives None whatever the style, and {animationStyle: 1}
        // alone gives 1.
        self->setStatusBarHiddenOnMain(hidden,
                                       animated ? style : static_cast<int>(ui::StatusBarAnimation::None));
    });
}

void ZyUIiPhoneProxy::setStatusBarHiddenOnMain(bool hidden, int animation) {
    ui::StatusBar& bar = ui::StatusBar::shared();
    std::shared_ptr<ZyRootControllerAccess> root = ZyRootControllerAccess::current();
    if (ZyUtils::isiPhoneOS3_2OrGreater()) {
        // Only 0 to 2 map onto the enum; any other number, such as 7 or -1, becomes None.
        auto kind = animation >= 0 && animation <= 2 ? static_cast<ui::StatusBarAnimation>(animation)
                                                     : ui::StatusBarAnimation::None;
        bar.setHidden(hidden, kind);
        // This path only resizes, while the older path below also repositions subviews.
        if (root) root->resizeView();
        return;
    }
    // The older path takes no animation, so the animation argument is ignored here.
    bar.setHidden(hidden);
    if (!root) return;
    root->resizeView();
    root->repositionSubviews();
}

int ZyUIiPhoneProxy::statusBarStyle() const {
    return readOnMain<int>([] { return ui::StatusBar::shared().style(); });
}

void ZyUIiPhoneProxy::setStatusBarStyle(const Value& value) {
    // The argument is converted on the calling thread, so the posted work captures a plain int.
    int style = ZyUtils::intValue(single(value));
    RunLoop::main().runOrPost([style] { ui::StatusBar::shared().setStyle(style); });
}

// Application

int ZyUIiPhoneProxy::appBadge() const {
    return readOnMain<int>([] { return ui::Application::shared().applicationIconBadgeNumber(); });
}

void ZyUIiPhoneProxy::setAppBadge(const Value& value) {
    Value given = single(value);
    // A missing argument sets the badge to 0.
    int badge = given.isNothing() ? 0 : ZyUtils::intValue(given);
    RunLoop::main().runOrPost([badge] { ui::Application::shared().setApplicationIconBadgeNumber(badge); });
}

bool ZyUIiPhoneProxy::appSupportsShakeToEdit() const {
    return readOnMain<bool>([] { return ui::Application::shared().applicationSupportsShakeToEdit(); });
}

void ZyUIiPhoneProxy::setAppSupportsShakeToEdit(const Value& value) {
    bool on = ZyUtils::boolValue(single(value));
    RunLoop::main().runOrPost([on] { ui::Application::shared().setApplicationSupportsShakeToEdit(on); });
}

} // namespace zy
