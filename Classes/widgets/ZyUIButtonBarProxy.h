#pragma once

#include "Classes/view/ZyViewProxy.h"

namespace zy {

// A row of momentary buttons; its view is a ZyUIButtonBar, which also answers its automatic
// sizes and, placed on a navigation bar or toolbar, shows inside a custom bar item.
class ZyUIButtonBarProxy : public ZyViewProxy {
    ZY_OBJECT(ZyUIButtonBarProxy, ZyViewProxy)
public:
    ZyUIButtonBarProxy() = default;

    RefPtr<ZyUIView> newView() override;
    std::vector<std::string> keySequence() const override;
    std::optional<float> autoWidthForWidth(float width) override;
    std::optional<float> autoHeightForWidth(float width) override;

protected:
    virtual bool isTabbed() const { return false; }
};

// The same row with one segment staying selected.
class ZyUITabbedBarProxy : public ZyUIButtonBarProxy {
    ZY_OBJECT(ZyUITabbedBarProxy, ZyUIButtonBarProxy)
public:
    ZyUITabbedBarProxy() = default;

protected:
    bool isTabbed() const override { return true; }
};

} // namespace zy
