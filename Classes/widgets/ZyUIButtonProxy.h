#pragma once

#include "Classes/view/ZyToolbar.h"
#include "Classes/view/ZyViewProxy.h"

#include <atomic>
#include <mutex>

namespace zy {

class ZyUINavBarButton;

// What a button placed in a toolbar remembers of it.
class ZyToolbarButton {
public:
    virtual ~ZyToolbarButton() = default;
    virtual RefPtr<ZyToolbar> toolbar() const = 0;
    virtual void setToolbar(RefPtr<ZyToolbar> toolbar) = 0;
    virtual bool attachedToToolbar() const = 0;
};

// The script side of a button: in a view tree its view is a ZyUIButton; in a navigation bar
// or a toolbar it is shown by its ZyUINavBarButton, made once.
class ZyUIButtonProxy : public ZyViewProxy, public ZyToolbarButton {
    ZY_OBJECT(ZyUIButtonProxy, ZyViewProxy)
public:
    ZyUIButtonProxy() = default;

    // Keeps the integer, then stores "style" with notification.
    void setStyle(const Value& value);
    int32_t styleCache() const { return m_styleCache.load(); }

    void configure() override;
    RefPtr<Dictionary> langConversionTable() const override;
    // Nothing at all while "enabled" is false.
    void fireEventWithSource(const std::string& type, const Value& object, const Value& source,
                             bool propagate = true) override;

    // The fixed system buttons keep their size.
    std::optional<float> verifyWidth(float width) override;
    std::optional<float> verifyHeight(float height) override;
    std::optional<unsigned> verifyAutoresizing(unsigned mask) override;
    // The platform button's fitting size (main thread, where layout runs).
    std::optional<float> autoWidthForWidth(float width) override;
    std::optional<float> autoHeightForWidth(float width) override;
    // Children go inside the platform button.
    ui::View* parentViewForChild(ZyViewProxy& child) override;

    // Main thread. The item is made once and kept until removeBarButtonView or destroy.
    RefPtr<ui::BarButtonItem> barButtonItem() override;
    RefPtr<ZyUINavBarButton> navBarButton() const;
    void removeBarButtonView() override;
    void destroy() override;

    RefPtr<ZyToolbar> toolbar() const override;
    void setToolbar(RefPtr<ZyToolbar> toolbar) override;
    bool attachedToToolbar() const override;

protected:
    ~ZyUIButtonProxy() override;

private:
    // Drops the bar item, telling it to forget the proxy; returns it for a release elsewhere.
    RefPtr<ZyUINavBarButton> takeBarButton();

    std::atomic<int32_t> m_styleCache{0};
    mutable std::mutex m_barMutex; // guards the two links below
    RefPtr<ZyUINavBarButton> m_button;
    RefPtr<ZyToolbar> m_toolbar;
};

} // namespace zy
