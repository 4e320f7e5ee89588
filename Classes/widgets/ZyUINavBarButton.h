#pragma once

#include "Classes/runtime/ZyProxy.h"
#include "platform/base/WeakPtr.h"

namespace zy {

namespace ui {
class BarButtonItem;
class View;
} // namespace ui
class ZyUIButtonProxy;
class ZyUIView;

// Shows a button proxy in a navigation bar or a toolbar: the platform bar item made from the
// proxy's properties, kept in step with them as the proxy's model delegate. It holds the
// proxy weakly, so a tap after the proxy has gone fires nothing. Main thread only, but for
// propertyChanged, which sends itself there.
class ZyUINavBarButton final : public Object, public ZyProxyDelegate {
    ZY_OBJECT(ZyUINavBarButton, Object)
public:
    static Ref<ZyUINavBarButton> initWithProxy(ZyUIButtonProxy& proxy);
    ~ZyUINavBarButton() override;

    ui::BarButtonItem& item() const { return m_item.get(); }
    RefPtr<ZyUIButtonProxy> proxy() const;

    void propertyChanged(const std::string& key, const Value& oldValue, const Value& newValue,
                         ZyProxy& proxy) override;
    void setTitle_(const Value& value);
    void setWidth_(const Value& value);
    void setEnabled_(const Value& value);
    void setImage_(const Value& value);
    // Fires "click" with no fields on the proxy.
    void clicked();
    void detachProxy();

private:
    ZyUINavBarButton(ZyUIButtonProxy& proxy, Ref<ui::BarButtonItem> item);
    static Ref<ui::BarButtonItem> makeItem(ZyUIButtonProxy& proxy, RefPtr<ZyUIView>& activityDelegate);
    // The setter of the custom view when it has one (true when it answers it), else false.
    bool sendToCustomView(const std::string& setter, const Value& value);

    mutable std::mutex m_proxyMutex;
    WeakPtr<ZyUIButtonProxy> m_proxy;
    Ref<ui::BarButtonItem> m_item;
    RefPtr<ZyUIView> m_activityDelegate;
};

} // namespace zy
