/*
 * Registers the UI module's script surface. Every name in the constants table becomes an integer
 * property, and a few values depend on the running system's version. Two namespace objects, the
 * clipboard and iPhone proxies, are made on first read under a mutex. A memory warning or destroy
 * drops them, so the next read makes fresh ones. setOrientation moves itself to the main thread
 * when called elsewhere; the background setters act on the app's root view controller and do
 * nothing when there is none.
 */
#include "Classes/view/UIModule.h"

#include "Classes/runtime/ClassKinds.h"
#include "Classes/runtime/ZyUtils.h"
#include "Classes/support/Webcolor.h"
#include "Classes/view/ImageLoader.h"
#include "Classes/view/Zy2DMatrix.h"
#include "Classes/view/ZyAnimation.h"
#include "Classes/view/ZyRootViewController.h"
#include "platform/base/ClassRegistry.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/URL.h"
#include "platform/render/StretchableImage.h"
#include "platform/ui/StatusBar.h"

#include <cstdlib>
#include <utility>

namespace zy {

namespace {

// The platform's numbers for the same notions.
constexpr std::pair<const char*, int> kConstants[] = {
    {"UNKNOWN", 0},
    {"PORTRAIT", 1},
    {"UPSIDE_PORTRAIT", 2},
    {"LANDSCAPE_RIGHT", 3},
    {"LANDSCAPE_LEFT", 4},
    {"FACE_UP", 5},
    {"FACE_DOWN", 6},
    {"AUTODETECT_NONE", 0},
    {"AUTODETECT_PHONE", 1},
    {"AUTODETECT_LINK", 2},
    {"AUTODETECT_ALL", -1},
    {"BLEND_MODE_NORMAL", 0},
    {"BLEND_MODE_MULTIPLY", 1},
    {"BLEND_MODE_SCREEN", 2},
    {"BLEND_MODE_OVERLAY", 3},
    {"BLEND_MODE_DARKEN", 4},
    {"BLEND_MODE_LIGHTEN", 5},
    {"BLEND_MODE_COLOR_DODGE", 6},
    {"BLEND_MODE_COLOR_BURN", 7},
    {"BLEND_MODE_SOFT_LIGHT", 8},
    {"BLEND_MODE_HARD_LIGHT", 9},
    {"BLEND_MODE_DIFFERENCE", 10},
    {"BLEND_MODE_EXCLUSION", 11},
    {"BLEND_MODE_HUE", 12},
    {"BLEND_MODE_SATURATION", 13},
    {"BLEND_MODE_COLOR", 14},
    {"BLEND_MODE_LUMINOSITY", 15},
    {"BLEND_MODE_CLEAR", 16},
    {"BLEND_MODE_COPY", 17},
    {"BLEND_MODE_SOURCE_IN", 18},
    {"BLEND_MODE_SOURCE_OUT", 19},
    {"BLEND_MODE_SOURCE_ATOP", 20},
    {"BLEND_MODE_DESTINATION_OVER", 21},
    {"BLEND_MODE_DESTINATION_IN", 22},
    {"BLEND_MODE_DESTINATION_OUT", 23},
    {"BLEND_MODE_DESTINATION_ATOP", 24},
    {"BLEND_MODE_XOR", 25},
    {"BLEND_MODE_PLUS_DARKER", 26},
    {"BLEND_MODE_PLUS_LIGHTER", 27},
    {"PICKER_TYPE_PLAIN", -1},
    {"PICKER_TYPE_TIME", 0},
    {"PICKER_TYPE_DATE", 1},
    {"PICKER_TYPE_DATE_AND_TIME", 2},
    {"PICKER_TYPE_COUNT_DOWN_TIMER", 3},
    {"INPUT_BORDERSTYLE_NONE", 0},
    {"INPUT_BORDERSTYLE_LINE", 1},
    {"INPUT_BORDERSTYLE_BEZEL", 2},
    {"INPUT_BORDERSTYLE_ROUNDED", 3},
    {"INPUT_BUTTONMODE_NEVER", 0},
    {"INPUT_BUTTONMODE_ONFOCUS", 1},
    {"INPUT_BUTTONMODE_ONBLUR", 2},
    {"INPUT_BUTTONMODE_ALWAYS", 3},
    {"TEXT_AUTOCAPITALIZATION_NONE", 0},
    {"TEXT_AUTOCAPITALIZATION_WORDS", 1},
    {"TEXT_AUTOCAPITALIZATION_SENTENCES", 2},
    {"TEXT_AUTOCAPITALIZATION_ALL", 3},
    {"KEYBOARD_APPEARANCE_DEFAULT", 0},
    {"KEYBOARD_APPEARANCE_ALERT", 1},
    {"KEYBOARD_DEFAULT", 0},
    {"KEYBOARD_ASCII", 1},
    {"KEYBOARD_NUMBERS_PUNCTUATION", 2},
    {"KEYBOARD_URL", 3},
    {"KEYBOARD_NUMBER_PAD", 4},
    {"KEYBOARD_PHONE_PAD", 5},
    {"KEYBOARD_NAMEPHONE_PAD", 6},
    {"KEYBOARD_EMAIL", 7},
    {"RETURNKEY_DEFAULT", 0},
    {"RETURNKEY_GO", 1},
    {"RETURNKEY_GOOGLE", 2},
    {"RETURNKEY_JOIN", 3},
    {"RETURNKEY_NEXT", 4},
    {"RETURNKEY_ROUTE", 5},
    {"RETURNKEY_SEARCH", 6},
    {"RETURNKEY_SEND", 7},
    {"RETURNKEY_YAHOO", 8},
    {"RETURNKEY_DONE", 9},
    {"RETURNKEY_EMERGENCY_CALL", 10},
    {"TEXT_ALIGNMENT_LEFT", 0},
    {"TEXT_ALIGNMENT_CENTER", 1},
    {"TEXT_ALIGNMENT_RIGHT", 2},
    {"TEXT_VERTICAL_ALIGNMENT_CENTER", 0},
    {"TEXT_VERTICAL_ALIGNMENT_TOP", 1},
    {"TEXT_VERTICAL_ALIGNMENT_BOTTOM", 2},
    {"ANIMATION_CURVE_EASE_IN_OUT", 0},
    {"ANIMATION_CURVE_EASE_IN", 1},
    {"ANIMATION_CURVE_EASE_OUT", 2},
    {"ANIMATION_CURVE_LINEAR", 3},
};

// The system version read as a number: "4.1.2" reads 4.1.
double systemVersionNumber() {
    // strtod stops at the second dot; an empty or non-numeric version reads 0, so
    // version-dependent values take their lower branch.
    return std::strtod(DeviceProfile::current().systemVersion.c_str(), nullptr);
}

} // namespace

ZY_REGISTER_CLASS(UIModule, [](ClassBuilder<UIModule>& c) {
    c.kind(KindModule).defaultFactory();
    // The init-capture copies the structured binding, which a lambda cannot capture by name before
    // C++20.
    for (const auto& [name, value] : kConstants)
        c.computed(name, 'i', [value = value](UIModule&) { return Value(value); });
    // The data detectors for addresses and calendar events came with iOS 4, the decimal pad
    // with 4.1; earlier systems read the values that stand for none (or the nearest pad).
    c.computed("AUTODETECT_ADDRESS", 'i',
               [](UIModule&) { return Value(ZyUtils::isIOS4OrGreater() ? 4 : -1); });
    // These lambdas run on each read, not once at registration.
    c.computed("AUTODETECT_CALENDAR", 'i',
               [](UIModule&) { return Value(ZyUtils::isIOS4OrGreater() ? 8 : -1); });
    // The fallback 2 is the same number as KEYBOARD_NUMBERS_PUNCTUATION in the table.
    c.computed("KEYBOARD_DECIMAL_PAD", 'i',
               [](UIModule&) { return Value(systemVersionNumber() >= 4.1 ? 8 : 2); });
    // Each read goes through namespaceObject, so it returns the stored proxy or makes one.
    c.computed("Clipboard", '@', [](UIModule& m) { return m.clipboard(); });
    c.computed("iPhone", '@', [](UIModule& m) { return m.iPhone(); });
    // Names ending in a colon are methods taking one script value.
    c.property("orientation", &UIModule::orientation)
        .method("setOrientation:", &UIModule::setOrientation)
        .method("isPortrait:", &UIModule::isPortrait)
        .method("isLandscape:", &UIModule::isLandscape)
        .method("setBackgroundColor:", &UIModule::setBackgroundColor)
        .method("setBackgroundImage:", &UIModule::setBackgroundImage)
        .method("createAnimation:", &UIModule::createAnimation);
})

void UIModule::startup() {
    // The base startup runs first; the 2D matrix factory is registered after it.
    ZyModule::startup();
    setFactoryClass("create2DMatrix", Zy2DMatrix::staticClassInfo());
}

Value UIModule::createAnimation(const Value& args) {
    // The page context is held for the call and passed to the animation's construction.
    EvaluatorRef context = pageContext();
    return Value(ZyAnimation::createFromArguments(args, context.get()));
}

int UIModule::orientation() const {
    return ui::StatusBar::shared().orientation();
}

void UIModule::setOrientation(const Value& value) {
    // Off the main thread the call reposts itself and returns at once; self keeps the module alive
    // until the posted block runs, and the value travels by copy.
    if (!RunLoop::isMainThread()) {
        Ref<UIModule> self(*this);
        RunLoop::main().post([self, value] { self->setOrientation(value); });
        return;
    }
    // A value the orientation parser does not read falls back to portrait; without an app
    // controller nothing rotates.
    if (RefPtr<ZyRootViewController> root = ZyRootViewController::appController())
        root->manuallyRotateToOrientation(ZyUtils::orientationValue(value, OrientationPortrait));
}

bool UIModule::isPortrait(const Value&) const {
    return orientation() == OrientationPortrait;
}

bool UIModule::isLandscape(const Value&) const {
    // Anything other than OrientationPortrait counts as landscape, so isPortrait and isLandscape
    // always give opposite answers.
    return orientation() != OrientationPortrait;
}

void UIModule::setBackgroundColor(const Value& value) {
    // A null colour from an unreadable value is handed on as it is.
    RefPtr<Color> color = Webcolor::webColorNamed(value);
    if (RefPtr<ZyRootViewController> root = ZyRootViewController::appController())
        root->setBackgroundColor(std::move(color));
}

void UIModule::setBackgroundImage(const Value& value) {
    RefPtr<URL> base = baseURL();
    // A relative path resolves against the module's base URL.
    RefPtr<URL> url = ZyUtils::toURL(value, base.get());
    RefPtr<Image> image;
    if (url) {
        // The new reference keeps the stretchable image's inner picture alive after the
        // stretchable one is released.
        if (RefPtr<StretchableImage> stretchable =
                ImageLoader::sharedLoader()->loadImmediateStretchableImage(url.get()))
            image = RefPtr<Image>(&stretchable->image());
    }
    // Only the exact string "Default.png" falls back to the main bundle's file, and only when
    // loading by URL gave nothing.
    if (!image && value.isString() && value.string() == "Default.png") {
        if (auto file = Bundle::main().resourceFile("Default.png")) image = Image::decodeFile(file->string());
    }
    // The image may still be null here and is passed on that way.
    if (RefPtr<ZyRootViewController> root = ZyRootViewController::appController())
        root->setBackgroundImage(std::move(image));
}

Value UIModule::namespaceObject(RefPtr<ZyProxy>& slot, const char* className) {
    // Made under the lock, so that two script threads reading at once share one object.
    std::lock_guard guard(m_namespacesMutex);
    // If the registry cannot make the class, an empty value is returned and the slot stays null,
    // so a later read tries again.
    if (!slot) {
        RefPtr<ZyProxy> made = ClassRegistry::shared().make<ZyProxy>(className, KindProxy);
        if (!made) return Value();
        EvaluatorRef context = pageContext();
        // The proxy gets the page context before it is stored, so no reader sees it uninitialised.
        made->initWithPageContext(context.get());
        slot = made;
    }
    return Value(slot);
}

Value UIModule::clipboard() {
    return namespaceObject(m_clipboard, "ZyUIClipboardProxy");
}

Value UIModule::iPhone() {
    return namespaceObject(m_iphone, "ZyUIiPhoneProxy");
}

void UIModule::didReceiveMemoryWarning(const Value& notification) {
    {
        std::lock_guard guard(m_namespacesMutex);
        // Cleared under the same lock as creation, so a concurrent read either gets the old proxy
        // or makes a new one.
        m_iphone = nullptr;
        m_clipboard = nullptr;
    }
    // The base handler runs after the lock is released.
    ZyModule::didReceiveMemoryWarning(notification);
}

void UIModule::destroy() {
    {
        std::lock_guard guard(m_namespacesMutex);
        m_iphone = nullptr;
        m_clipboard = nullptr;
    }
    // As with a memory warning, the proxies are dropped under the lock before the base teardown
    // runs.
    ZyModule::destroy();
}

} // namespace zy
