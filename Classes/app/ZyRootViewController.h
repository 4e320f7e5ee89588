#pragma once

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ViewController.h"

#include <functional>

namespace zy {

// The controller of the root view, the view under which every window shows. This one does
// what start-up needs: it makes the root view and, at the device's first orientation report,
// runs the handler its maker set (so it needs no application object). Window focus and
// rotation belong to the view system, whose root controller takes this one's place.
class ZyRootViewController : public ui::ViewController {
public:
    static Ref<ZyRootViewController> create();
    ~ZyRootViewController() override;

    void loadView() override;
    // Sets the root view's frame to the screen's application frame; gives its bounds.
    Rect resizeView();
    // Runs at the device's first orientation report (the application shows its window and
    // the splash image then); set by whoever makes the controller.
    void setFirstOrientationHandler(std::function<void()> handler) {
        m_firstOrientation = std::move(handler);
    }
    // The orientation the root view was last turned to; 0 until the first report.
    int lastOrientation() const { return m_lastOrientation; }

    // The focus stack of windows; the view system keeps it.
    virtual void windowFocused(ui::ViewController&) {}
    virtual void windowClosed(ui::ViewController&) {}

protected:
    ZyRootViewController() = default;

private:
    void didOrientNotify();

    std::function<void()> m_firstOrientation;
    NotificationCenter::Token m_orientationObserver = 0;
    int m_lastOrientation = 0;
};

} // namespace zy
