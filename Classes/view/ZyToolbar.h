#pragma once

#include "Classes/view/ZyViewProxy.h"

namespace zy {

// The view proxy of a toolbar; the option dialog shows itself from the toolbar of a view
// that is one. No class of this system makes one: a subclass gives its native toolbar.
class ZyToolbar : public ZyViewProxy {
    ZY_OBJECT(ZyToolbar, ZyViewProxy)
public:
    virtual RefPtr<ui::View> toolbar() = 0;
};

} // namespace zy
