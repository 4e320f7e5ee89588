#pragma once

#include "platform/base/Ref.h"
#include "platform/render/Geometry.h"

namespace zy {

class Color;
class Image;
class ZyViewController;
class ZyViewProxy;

namespace ui {
class ViewController;
} // namespace ui

// What the rest of the system asks of the root view controller. Main thread, but for the
// background setters, which any thread may call.
class ZyRootController {
public:
    virtual ~ZyRootController() = default;
    // Turns the interface, taking the status bar's rotation time; only 1 to 4 count.
    virtual void manuallyRotateToOrientation(int orientation) = 0;
    // The focus stack: a window's controller went on top, or its window closed.
    virtual void windowFocused(ui::ViewController* controller) = 0;
    virtual void windowClosed(ui::ViewController* controller) = 0;
    // The root view's frame becomes the screen's application frame; answers its bounds.
    virtual Rect resizeView() = 0;
    // Every open window repositions; the keyboard's resting place follows the root view.
    virtual void repositionSubviews() = 0;
    // Null clears (black, no image).
    virtual void setBackgroundColor(RefPtr<Color> color) = 0;
    virtual void setBackgroundImage(RefPtr<Image> image) = 0;
    // The appear stack, while the root controller is visible.
    virtual void willHideViewController(ui::ViewController& controller, bool animated) = 0;
    virtual void didHideViewController(ui::ViewController& controller, bool animated) = 0;
    virtual void willShowViewController(ui::ViewController& controller, bool animated) = 0;
    virtual void didShowViewController(ui::ViewController& controller, bool animated) = 0;
    // A ZyKeyboardFocusableView took or gave up the keyboard; other proxies are ignored.
    virtual void didKeyboardFocusOnProxy(ZyViewProxy& proxy) = 0;
    virtual void didKeyboardBlurOnProxy(ZyViewProxy& proxy) = 0;
};

// What the root controller asks of each window in its list, beyond ZyViewProxy and
// ZyOrientationController (ZyWindowProxy answers it).
class ZyRootWindowHooks {
public:
    virtual ~ZyRootWindowHooks() = default;
    // The window gained or lost the focus (it fires "focus" or "blur").
    virtual void tabFocus() = 0;
    virtual void tabBlur() = 0;
    // A tab holds the window: it stays out of the focus stack.
    virtual bool isChildOfTab() const = 0;
    // The navigation controller that shows the window, if any; rotation goes to it.
    virtual RefPtr<ui::ViewController> navController() const = 0;
    // The window's controller, made on first use.
    virtual Ref<ZyViewController> controller() = 0;
};

} // namespace zy
