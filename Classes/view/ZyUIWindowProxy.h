#pragma once

#include "Classes/view/ZyWindowProxy.h"

namespace zy {

// The window that scripts make with Zy.UI.createWindow. A plain window for now:
// it turns the focus hooks into "focus" and "blur" and fires "blur" when it
// closes.
class ZyUIWindowProxy : public ZyWindowProxy {
    ZY_OBJECT(ZyUIWindowProxy, ZyWindowProxy)
public:
    ZyUIWindowProxy() = default;

    // Fires "blur" (a tab is told instead) and answers YES.
    bool _handleClose(const Value& args) override;
    // When not focused: "focus", then the base.
    void _tabFocus() override;
    // When focused: "blur", then the base.
    void _tabBlur() override;
    void _tabBeforeFocus() override;
};

} // namespace zy
