/*
 * Implements the script side of a button. It caches the numeric style atomically so that sizing
 * checks can read it from any thread. It pins three fixed system styles to set sizes, drops events
 * while the button is disabled, and puts children inside the platform button. For bar placement it
 * makes one ZyUINavBarButton, marks itself as using a bar item, and on removal or destroy detaches
 * that button and hands model updates back to its own view. A mutex guards both the bar button and
 * the toolbar link.
 */
#include "Classes/widgets/ZyUIButtonProxy.h"

#include "Classes/runtime/ClassKinds.h"
#include "Classes/runtime/ZyUtils.h"
#include "Classes/view/ZyToolbar.h"
#include "Classes/widgets/ZyUIButton.h"
#include "Classes/widgets/ZyUINavBarButton.h"
#include "platform/base/ClassRegistry.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/BarButtonItem.h"

namespace zy {

ZY_REGISTER_CLASS(ZyUIButtonProxy, [](ClassBuilder<ZyUIButtonProxy>& c) {
    c.method("setStyle:", &ZyUIButtonProxy::setStyle).kind(KindProxy).defaultFactory();
})

namespace {

// Styles -15, -14 and -13, the ones verifyWidth and verifyHeight give fixed sizes.
bool isFixedSystemButton(int32_t style) {
    return style >= -15 && style <= -13;
}

} // namespace

ZyUIButtonProxy::~ZyUIButtonProxy() = default;

void ZyUIButtonProxy::setStyle(const Value& value) {
    // A non-numeric style caches as 0, but the raw value is still stored and notified.
    m_styleCache.store(value.isNumber() ? ZyUtils::intValue(value) : 0);
    replaceValue(value, "style", true);
}

void ZyUIButtonProxy::configure() {
    ZyViewProxy::configure();
    // Every button starts enabled; this is set without notification.
    replaceValue(Value(true), "enabled", false);
}

RefPtr<Dictionary> ZyUIButtonProxy::langConversionTable() const {
    return Dictionary::create({{"titleid", Value("title")}});
}

void ZyUIButtonProxy::fireEventWithSource(const std::string& type, const Value& object, const Value& source,
                                          bool propagate) {
    // A missing "enabled" counts as true, so only an explicit false drops events, "click"
    // included.
    if (!ZyUtils::boolValue(valueForUndefinedKey("enabled"), true)) return;
    ZyViewProxy::fireEventWithSource(type, object, source, propagate);
}

std::optional<float> ZyUIButtonProxy::verifyWidth(float width) {
    int32_t style = m_styleCache.load();
    // e.g. style -15 gives 29 by 31, -14 and -13 give 18 by 19, and any other style keeps the size
    // it is given.
    if (style == -15) return 29.0f;
    if (style == -14 || style == -13) return 18.0f;
    return width;
}

std::optional<float> ZyUIButtonProxy::verifyHeight(float height) {
    int32_t style = m_styleCache.load();
    if (style == -15) return 31.0f;
    if (style == -14 || style == -13) return 19.0f;
    return height;
}

std::optional<unsigned> ZyUIButtonProxy::verifyAutoresizing(unsigned mask) {
    // Fixed styles lose both flexible bits, so autoresizing cannot change their set size; other
    // bits pass through.
    if (isFixedSystemButton(m_styleCache.load()))
        return mask & ~unsigned(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
    return mask;
}

std::optional<float> ZyUIButtonProxy::autoWidthForWidth(float width) {
    // Off the main thread, or when the view is not a ZyUIButton, the base sizing answers instead.
    if (!RunLoop::isMainThread()) return ZyViewProxy::autoWidthForWidth(width);
    auto* native = dynamic_cast<ZyUIButton*>(&view());
    if (!native) return ZyViewProxy::autoWidthForWidth(width);
    return native->autoWidthForWidth(width);
}

std::optional<float> ZyUIButtonProxy::autoHeightForWidth(float width) {
    if (!RunLoop::isMainThread()) return ZyViewProxy::autoHeightForWidth(width);
    auto* native = dynamic_cast<ZyUIButton*>(&view());
    if (!native) return ZyViewProxy::autoHeightForWidth(width);
    return native->autoHeightForWidth(width);
}

ui::View* ZyUIButtonProxy::parentViewForChild(ZyViewProxy& child) {
    // Only a view that already exists counts, so this never makes the button view; without one the
    // base parent is used.
    RefPtr<ZyUIView> own = existingView();
    if (auto* native = dynamic_cast<ZyUIButton*>(own.get())) return &native->button();
    return ZyViewProxy::parentViewForChild(child);
}

RefPtr<ui::BarButtonItem> ZyUIButtonProxy::barButtonItem() {
    RefPtr<ZyUINavBarButton> button = navBarButton();
    if (!button) {
        // Made outside the lock, then stored only if no other caller stored one first; a copy made
        // in a lost race is dropped, and every caller gets the stored button.
        Ref<ZyUINavBarButton> made = ZyUINavBarButton::initWithProxy(*this);
        std::lock_guard guard(m_barMutex);
        if (!m_button) m_button = made.ptr();
        button = m_button;
    }
    // Marked on each call, even when the button already existed.
    setUsingBarButtonItem(true);
    return RefPtr<ui::BarButtonItem>(&button->item());
}

RefPtr<ZyUINavBarButton> ZyUIButtonProxy::navBarButton() const {
    std::lock_guard guard(m_barMutex);
    return m_button;
}

RefPtr<ZyUINavBarButton> ZyUIButtonProxy::takeBarButton() {
    RefPtr<ZyUINavBarButton> button;
    {
        std::lock_guard guard(m_barMutex);
        // Moved out under the lock, so only one caller gets the button and later calls return
        // null.
        button = std::move(m_button);
    }
    setUsingBarButtonItem(false);
    if (!button) return nullptr;
    button->detachProxy();
    // Property changes go back to the button's own view, when it has one.
    if (modelDelegate().get() == static_cast<Object*>(button.get()))
        setModelDelegate(RefPtr<Object>(existingView().get()));
    return button;
}

void ZyUIButtonProxy::removeBarButtonView() {
    RefPtr<ZyUINavBarButton> button = takeBarButton();
    // The item and its views are the main thread's to let go.
    if (button && !RunLoop::isMainThread()) RunLoop::main().post([button] {});
}

void ZyUIButtonProxy::destroy() {
    // The bar button goes before the base teardown runs.
    removeBarButtonView();
    ZyViewProxy::destroy();
}

RefPtr<ZyToolbar> ZyUIButtonProxy::toolbar() const {
    std::lock_guard guard(m_barMutex);
    return m_toolbar;
}

void ZyUIButtonProxy::setToolbar(RefPtr<ZyToolbar> toolbar) {
    std::lock_guard guard(m_barMutex);
    m_toolbar = std::move(toolbar);
}

bool ZyUIButtonProxy::attachedToToolbar() const {
    std::lock_guard guard(m_barMutex);
    return static_cast<bool>(m_toolbar);
}

} // namespace zy
