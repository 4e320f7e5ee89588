#include "Classes/view/ZyUIView.h"

#include "Classes/runtime/ClassKinds.h"
#include "Classes/view/ZyViewProxy.h"
#include "platform/base/ClassRegistry.h"
#include "platform/foundation/RunLoop.h"

namespace zy {

ZY_REGISTER_CLASS(ZyUIView, [](ClassBuilder<ZyUIView>& c) {
    c.method("setVisible_:", &ZyUIView::setVisible_).kind(KindView).defaultFactory();
})

ZyUIView::ZyUIView() : ZyUIView(Rect()) {}

ZyUIView::ZyUIView(const Rect& frame) : ui::View(frame) {}

void ZyUIView::setProxy(ZyProxy* proxy) {
    {
        std::lock_guard guard(m_proxyMutex);
        m_proxy = WeakPtr<ZyProxy>(proxy);
    }
    if (proxy) proxy->setModelDelegate(RefPtr<Object>(this));
}

RefPtr<ZyProxy> ZyUIView::proxy() const {
    std::lock_guard guard(m_proxyMutex);
    return m_proxy.lock();
}

RefPtr<ZyViewProxy> ZyUIView::viewProxy() const {
    RefPtr<ZyProxy> own = proxy();
    return RefPtr<ZyViewProxy>(dynamic_cast<ZyViewProxy*>(own.get()));
}

void ZyUIView::detachProxy() {
    std::lock_guard guard(m_proxyMutex);
    m_proxy = WeakPtr<ZyProxy>();
}

void ZyUIView::propertyChanged(const std::string& key, const Value& oldValue, const Value& newValue,
                               ZyProxy& proxy) {
    PushChangedValueToTarget(*this, key, oldValue, newValue, proxy);
}

void ZyUIView::readProxyValuesWithKeys(const std::vector<std::string>& keys) {
    if (RefPtr<ZyProxy> own = proxy()) PushAllProxyValuesToTarget(*this, keys, *own);
}

void ZyUIView::initializeState() {
    setTransform(AffineTransform());
    setBackgroundColor(nullptr);
    setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
    // Touch tracking comes with the touch handling; until then only the default applies.
    if (!m_changedInteraction) setInteractionEnabled(interactionDefault());
}

void ZyUIView::setInteractionEnabled(bool enabled) {
    setUserInteractionEnabled(enabled);
    m_interactionEnabled.store(enabled);
}

void ZyUIView::setVisible_(const Value& value) {
    bool visible = value.isNil() ? true : value.toBool();
    setHidden(!visible);
    if (!visible) return;
    if (RefPtr<ZyViewProxy> own = viewProxy()) own->reposition();
}

void ZyUIView::setFrame(const Rect& frame) {
    ui::View::setFrame(frame);
    if (m_childrenInitialized || frame.isEmpty()) return;
    RefPtr<ZyViewProxy> own = viewProxy();
    if (!own) return;
    m_childrenInitialized = true;
    own->layoutChildren(false);
}

} // namespace zy
