#pragma once

#include "Classes/view/ZyViewProxy.h"

namespace zy {

// An activity indicator: a wheel with an optional message, hidden until shown. Its view is a
// ZyUIActivityIndicator, which also answers its automatic sizes.
class ZyUIActivityIndicatorProxy : public ZyViewProxy {
    ZY_OBJECT(ZyUIActivityIndicatorProxy, ZyViewProxy)
public:
    ZyUIActivityIndicatorProxy() = default;

    RefPtr<Dictionary> langConversionTable() const override;
    // Asked of the view on the main thread, where layout runs.
    std::optional<float> autoWidthForWidth(float width) override;
    std::optional<float> autoHeightForWidth(float width) override;
};

// The wheel styles scripts pass as "style": UI.iPhone.ActivityIndicatorStyle.
class ZyUIActivityIndicatorStyleProxy : public ZyProxy {
    ZY_OBJECT(ZyUIActivityIndicatorStyleProxy, ZyProxy)
public:
    ZyUIActivityIndicatorStyleProxy() = default;

    int BIG() const { return 0; }
    int PLAIN() const { return 1; }
    int DARK() const { return 2; }
};

} // namespace zy
