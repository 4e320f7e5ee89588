/*
 * Registers the indicator proxy and its three style constants and maps the message id key for
 * localisation. It answers automatic width and height from the native view on the main thread.
 * Elsewhere, or when the view is of another type, it falls back to the base proxy.
 */
#include "Classes/widgets/ZyUIActivityIndicatorProxy.h"

#include "Classes/runtime/ClassKinds.h"
#include "Classes/widgets/ZyUIActivityIndicator.h"
#include "platform/base/ClassRegistry.h"
#include "platform/foundation/RunLoop.h"

namespace zy {

ZY_REGISTER_CLASS(ZyUIActivityIndicatorProxy,
                  [](ClassBuilder<ZyUIActivityIndicatorProxy>& c) { c.kind(KindProxy).defaultFactory(); })

ZY_REGISTER_CLASS(ZyUIActivityIndicatorStyleProxy, [](ClassBuilder<ZyUIActivityIndicatorStyleProxy>& c) {
    c.property("BIG", &ZyUIActivityIndicatorStyleProxy::BIG)
        .property("PLAIN", &ZyUIActivityIndicatorStyleProxy::PLAIN)
        .property("DARK", &ZyUIActivityIndicatorStyleProxy::DARK)
        .kind(KindProxy)
        .defaultFactory();
})

RefPtr<Dictionary> ZyUIActivityIndicatorProxy::langConversionTable() const {
    return Dictionary::create({{"messageid", Value("message")}});
}

std::optional<float> ZyUIActivityIndicatorProxy::autoWidthForWidth(float width) {
    // The view is only read on the main thread; other threads get the base proxy's answer.
    if (!RunLoop::isMainThread()) return ZyViewProxy::autoWidthForWidth(width);
    auto* native = dynamic_cast<ZyUIActivityIndicator*>(&view());
    // A failed cast also falls back, so a view of another class never answers here.
    return native ? native->autoWidthForWidth(width) : ZyViewProxy::autoWidthForWidth(width);
}

std::optional<float> ZyUIActivityIndicatorProxy::autoHeightForWidth(float width) {
    if (!RunLoop::isMainThread()) return ZyViewProxy::autoHeightForWidth(width);
    auto* native = dynamic_cast<ZyUIActivityIndicator*>(&view());
    return native ? native->autoHeightForWidth(width) : ZyViewProxy::autoHeightForWidth(width);
}

} // namespace zy
