#include "platform/ui/Device.h"

#include "platform/foundation/DeviceProfile.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"

namespace zy::ui {

Device& Device::current() {
    static Device* device = new Device;
    return *device;
}

Device::Device() {
    reset();
}

void Device::reset() {
    m_orientation = DeviceProfile::current().orientation;
    m_generating = 0;
}

void Device::setOrientation(int orientation) {
    if (orientation < 0 || orientation > 6 || orientation == m_orientation) return;
    m_orientation = orientation;
    if (isGeneratingOrientationNotifications())
        NotificationCenter::defaultCenter().post(OrientationDidChangeNotification);
    Application::shared().deviceOrientationChanged(orientation);
}

void Device::announceOrientation() {
    if (isGeneratingOrientationNotifications())
        NotificationCenter::defaultCenter().post(OrientationDidChangeNotification);
}

} // namespace zy::ui
