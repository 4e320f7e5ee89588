/*
 * Builds the black root view sized to the screen's application frame and listens for device
 * orientation notifications, acting only on the first report: it records that orientation and runs
 * the first-orientation handler. loadView stores the observer token that the destructor later
 * removes.
 */
#include "Classes/app/ZyRootViewController.h"

#include "platform/render/Color.h"
#include "platform/ui/Device.h"
#include "platform/ui/Screen.h"
#include "platform/ui/StatusBar.h"

namespace zy {

Ref<ZyRootViewController> ZyRootViewController::create() {
    return adoptRef(new ZyRootViewController);
}

ZyRootViewController::~ZyRootViewController() {
    if (m_orientationObserver) NotificationCenter::defaultCenter().removeObserver(m_orientationObserver);
}

void ZyRootViewController::loadView() {
    ui::Device& device = ui::Device::current();
    device.beginGeneratingOrientationNotifications();
    // The observer captures only a weak reference, so a notification arriving after the controller
    // is gone does nothing.
    WeakPtr<ViewController> weak(this);
    m_orientationObserver = NotificationCenter::defaultCenter().addObserver(
        ui::Device::OrientationDidChangeNotification, [weak](const Notification&) {
            if (RefPtr<ViewController> self = weak.lock())
                static_cast<ZyRootViewController&>(*self).didOrientNotify();
        });
    Ref<ui::View> view = ui::View::create(ui::Screen::main().applicationFrame());
    view->setBackgroundColor(Color::create(0, 0, 0, 1));
    setView(view);
    resizeView();
}

Rect ZyRootViewController::resizeView() {
    Ref<ui::View> root = view();
    root->setFrame(ui::Screen::main().applicationFrame());
    return root->bounds();
}

void ZyRootViewController::didOrientNotify() {
    int orientation = ui::Device::current().orientation();
    // m_lastOrientation is set only while it is still 0, so the handler normally runs once; a
    // report whose orientation itself reads 0 leaves the gate open.
    if (m_lastOrientation != 0) return; // later turns: the platform asks shouldAutorotate
    m_lastOrientation = orientation;
    if (m_firstOrientation) m_firstOrientation();
}

} // namespace zy
