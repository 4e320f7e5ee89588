/*
 * Maps script button ids to native controls. systemButtonWithType covers the negative system ids,
 * and buttonWithType uses it first, falling back to a plain platform button of the given number
 * when it returns null.
 */
#include "Classes/view/ZyButtonUtil.h"

#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"

namespace zy {

RefPtr<ui::View> ZyButtonUtil::systemButtonWithType(int type) {
    switch (type) {
    case -16:
        return ui::Button::create(static_cast<int>(ui::ButtonType::ContactAdd));
    case -15:
        return ui::Button::create(static_cast<int>(ui::ButtonType::DetailDisclosure));
    case -14:
        return ui::Button::create(static_cast<int>(ui::ButtonType::InfoDark));
    case -13:
        return ui::Button::create(static_cast<int>(ui::ButtonType::InfoLight));
    case -2: {
        Ref<ui::ActivityIndicator> indicator =
            ui::ActivityIndicator::create(static_cast<int>(ui::ActivityIndicatorStyle::White));
        indicator->startAnimating();
        return indicator;
    }
    default:
        return nullptr;
    }
}

Ref<ui::View> ZyButtonUtil::buttonWithType(int type) {
    // A non-null system view is rewrapped as a Ref, so id -2 yields the spinning indicator rather
    // than a button.
    if (RefPtr<ui::View> system = systemButtonWithType(type)) return Ref<ui::View>(*system);
    return ui::Button::create(type);
}

} // namespace zy
