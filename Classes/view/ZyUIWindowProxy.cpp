#include "Classes/view/ZyUIWindowProxy.h"

#include "Classes/runtime/ClassKinds.h"
#include "Classes/runtime/ZyUtils.h"
#include "platform/base/ClassRegistry.h"

namespace zy {

ZY_REGISTER_CLASS(ZyUIWindowProxy,
                  [](ClassBuilder<ZyUIWindowProxy>& c) { c.kind(KindProxy).defaultFactory(); })

bool ZyUIWindowProxy::_handleClose(const Value& args) {
    Value held = tab();
    if (auto* holder = dynamic_cast<ZyTab*>(held.object())) {
        Value options = args.isArray() ? args.array().get(0) : Value();
        holder->windowClosing(*this, ZyUtils::boolValue("animated", options, true));
    } else {
        fireFocus(false);
    }
    return true;
}

void ZyUIWindowProxy::_tabFocus() {
    if (!focused()) {
        fireFocus(true);
        setupWindowDecorations();
    }
    ZyWindowProxy::_tabFocus();
}

void ZyUIWindowProxy::_tabBlur() {
    if (focused()) fireFocus(false);
    ZyWindowProxy::_tabBlur();
}

void ZyUIWindowProxy::_tabBeforeFocus() {
    if (!focused()) setupWindowDecorations();
    ZyWindowProxy::_tabBeforeFocus();
}

} // namespace zy
