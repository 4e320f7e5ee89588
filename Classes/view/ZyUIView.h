#pragma once

#include "Classes/runtime/ZyProxy.h"
#include "platform/ui/View.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace zy {

class ZyViewProxy;

// The native view of a view proxy: it knows its proxy (not retained), receives the proxy's
// properties through setters found by name and tells the proxy when it first gets a frame.
// Main thread, but for the proxy link and the interaction flag, which other threads read.
class ZyUIView : public ui::View, public ZyProxyDelegate {
    ZY_OBJECT(ZyUIView, ui::View)
public:
    ZyUIView();
    explicit ZyUIView(const Rect& frame);

    // Records the proxy and becomes its model delegate; null only forgets the proxy.
    void setProxy(ZyProxy* proxy);
    RefPtr<ZyProxy> proxy() const;
    RefPtr<ZyViewProxy> viewProxy() const;
    void detachProxy();

    // The property channel.
    void propertyChanged(const std::string& key, const Value& oldValue, const Value& newValue,
                         ZyProxy& proxy) override;
    void readProxyValuesWithKeys(const std::vector<std::string>& keys);

    virtual void initializeState();
    // Called once the first properties are applied.
    virtual void configurationSet() {}
    virtual bool interactionDefault() const { return true; }

    // Setters found by name.
    virtual void setVisible_(const Value& value);

    void setFrame(const Rect& frame) override;

    bool animating() const { return m_animating.load(); }
    void animationCompleted() { m_animating.store(false); }
    // User interaction as bubbling reads it, from any thread.
    bool interactionEnabled() const { return m_interactionEnabled.load(); }
    void setInteractionEnabled(bool enabled);

    // Where the view last stood among its superview's subviews; a hint for re-ordering.
    size_t subviewIndexHint() const { return m_subviewIndexHint; }
    void setSubviewIndexHint(size_t index) { m_subviewIndexHint = index; }

private:
    mutable std::mutex m_proxyMutex;
    WeakPtr<ZyProxy> m_proxy;
    bool m_childrenInitialized = false;
    bool m_changedInteraction = false;
    std::atomic<bool> m_animating{false};
    std::atomic<bool> m_interactionEnabled{true};
    size_t m_subviewIndexHint = 0;
};

} // namespace zy
