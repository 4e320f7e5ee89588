#pragma once

#include "platform/base/Object.h"
#include "platform/base/Value.h"
#include "platform/ui/Application.h"

namespace zy {

// Told of push registration and of the push notifications that arrive (the Network module).
// The application does not keep it alive. Calls come on the main thread.
class ZyRemoteNotificationDelegate {
public:
    virtual ~ZyRemoteNotificationDelegate() = default;
    // The reference-counted object behind this interface.
    virtual Object& remoteNotificationObject() = 0;
    virtual void didRegisterForRemoteNotifications(ui::Application&, const Data& /*deviceToken*/) {}
    virtual void didFailToRegisterForRemoteNotifications(ui::Application&, const Value& /*error*/) {}
    virtual void didReceiveRemoteNotification(ui::Application&, const Value& /*notification*/) {}
};

} // namespace zy
