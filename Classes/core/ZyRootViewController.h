#pragma once

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ViewController.h"

namespace zy {

// The controller of the root view, the view under which every window shows. This one does
// what start-up needs: it makes the root view and, at the device's first orientation report,
// has the application show its window and the splash image. Window focus and rotation belong
// to the view system, whose root controller takes this one's place.
class ZyRootViewController : public ui::ViewController {
public:
    static Ref<ZyRootViewController> create();
    ~ZyRootViewController() override;

    void loadView() override;
    // Sets the root view's frame to the screen's application frame; gives its bounds.
    Rect resizeView();
    // The orientation the root view was last turned to; 0 until the first report.
    int lastOrientation() const { return m_lastOrientation; }

    // The focus stack of windows; the view system keeps it.
    virtual void windowFocused(ui::ViewController&) {}
    virtual void windowClosed(ui::ViewController&) {}

protected:
    ZyRootViewController() = default;

private:
    void didOrientNotify();

    NotificationCenter::Token m_orientationObserver = 0;
    int m_lastOrientation = 0;
};

} // namespace zy
