#pragma once

#include "Classes/runtime/ZyProxy.h"
#include "Classes/support/ZyDimension.h"
#include "platform/foundation/RunLoop.h"
#include "platform/render/Image.h"
#include "platform/ui/View.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zy {

class ZyAnimation;
class ZyGradientLayer;
class ZyRect;
class ZyUIView;
class ZyViewProxy;
namespace ui {
class ScrollView;
}

// The native view of a view proxy: it knows its proxy (not retained), receives the proxy's
// properties through setters found by name, turns touches into script events, draws the
// common decorations and tells subclasses when its size changes. Main thread, but for the
// proxy link and the interaction flag, which other threads read, and the operations that send
// themselves to the main thread (animate, the listener handlers, removeFromSuperview).
class ZyUIView : public ui::View, public ZyProxyDelegate {
    ZY_OBJECT(ZyUIView, ui::View)
public:
    ZyUIView();
    explicit ZyUIView(const Rect& frame);
    ~ZyUIView() override;

    // Pairing and the property channel.
    // Records the proxy and becomes its model delegate; null only forgets the proxy.
    void setProxy(ZyProxy* proxy);
    RefPtr<ZyProxy> proxy() const;
    RefPtr<ZyViewProxy> viewProxy() const;
    void detachProxy();
    void propertyChanged(const std::string& key, const Value& oldValue, const Value& newValue,
                         ZyProxy& proxy) override;
    void readProxyValuesWithKeys(const std::vector<std::string>& keys);
    // The key's setter at once, with object when it takes one; nothing without a setter.
    void setQuorlValue(const Value& value, const std::string& key, const Value& object);
    // Rebinds this (reused) view to another proxy and applies that proxy's values.
    void transferProxy(ZyViewProxy& proxy);
    Value proxyValueForKey(const std::string& key) const;
    // From the proxy (any thread): the count is the proxy's listeners of the type now.
    void listenerAdded(const std::string& type, int count);
    void listenerRemoved(const std::string& type, int count);

    // Overridable.
    virtual bool viewSupportsBaseTouchEvents() const { return true; }
    // Called once the first properties are applied.
    virtual void configurationSet() {}
    // Called with the position rectangle and the bounds when the bounds size changes.
    virtual void frameSizeChanged(const Rect& frame, const Rect& bounds);
    // The view whose layer holds the gradient.
    virtual ui::View& gradientWrapperView() { return *this; }
    virtual bool interactionDefault() const { return true; }
    virtual bool hasTouchableListener() const { return m_handlesSwipes || m_handlesTaps || m_handlesTouches; }
    // Touch down (1) or cancel (256) for the parent's view, when the parent takes them.
    virtual void handleControlEvents(unsigned events);

    // Setters found by name.
    virtual void setBackgroundColor_(const Value& value);
    virtual void setBackgroundImage_(const Value& value);
    void setBackgroundGradient_(const Value& value);
    void setBackgroundLeftCap_(const Value& value);
    void setBackgroundTopCap_(const Value& value);
    void setBorderRadius_(const Value& value);
    void setBorderWidth_(const Value& value);
    void setBorderColor_(const Value& value);
    void setOpacity_(const Value& value);
    virtual void setVisible_(const Value& value);
    void setTouchEnabled_(const Value& value);
    void setAnimation_(const Value& value);
    void setTransform_(const Value& value);
    void setCenter_(const Value& value);
    void setAnchorPoint_(const Value& value);

    virtual void initializeState();
    void updateTouchHandling();
    bool proxyHasTouchListener() const;
    bool proxyHasTapListener() const;
    bool interactionEnabled() const { return m_interactionEnabled.load(); }
    // User interaction, also as bubbling reads it from other threads.
    void setInteractionEnabled(bool enabled);
    bool handlesTouches() const { return m_handlesTouches; }
    bool handlesTaps() const { return m_handlesTaps; }
    bool handlesSwipes() const { return m_handlesSwipes; }
    bool changedInteraction() const { return m_changedInteraction; }
    bool twoFingerTapIsPossible() const { return m_twoFingerTapIsPossible; }

    // Animation. animate sends itself to the main thread.
    void animate(const Value& args);
    // The animation the arguments describe, with the proxy's page context; none is made anew.
    RefPtr<ZyAnimation> animationFromArgument(const Value& args);
    bool animating() const { return m_animating.load(); }
    void animationCompleted() { m_animating.store(false); }
    RefPtr<ZyAnimation> animation() const;
    uint32_t animationDelayGuard() const { return m_animationDelayGuard; }

    // Transform.
    void updateTransform();
    const AffineTransform& virtualParentTransform() const { return m_virtualParentTransform; }
    void setVirtualParentTransform(const AffineTransform& transform);
    const Value& transformMatrix() const { return m_transformMatrix; }

    // Images.
    const Value& backgroundImage() const { return m_backgroundImage; }
    // The image of a URL or path against the proxy, read at once; null for nil or no URL.
    RefPtr<Image> loadImage(const Value& value);

    ZyGradientLayer* gradientLayer() const { return m_gradientLayer.get(); }
    // Sets the rectangle to the view's bounds.
    void fillBoundsToRect(ZyRect& rect) const;

    RefPtr<ui::View> touchDelegate() const { return m_touchDelegate.lock(); }
    void setTouchDelegate(ui::View* delegate) { m_touchDelegate = WeakPtr<ui::View>(delegate); }

    // Dismisses the keyboard: the root view takes the first responder.
    static void makeRootViewFirstResponder();
    // The argument error report under this view's class name ("org.vuvudidizerid.<class>").
    void throwException(const std::string& reason, const std::string& subreason,
                        const std::string& location) const;
    static void throwClassException(const std::string& reason, const std::string& subreason,
                                    const std::string& location);
    static std::string selectorForProperty(const std::string& key);

    // Platform hooks.
    RefPtr<ui::View> hitTest(Point point, const ui::Event* event) override;
    void didAddSubview(ui::View& view) override;
    void setFrame(const Rect& frame) override;
    void setBounds(const Rect& bounds) override;
    void layoutSubviews() override;
    void removeFromSuperview() override;
    void didMoveToSuperview() override;
    void touchesBegan(const ui::TouchSet& touches, const ui::Event& event) override;
    void touchesMoved(const ui::TouchSet& touches, const ui::Event& event) override;
    void touchesEnded(const ui::TouchSet& touches, const ui::Event& event) override;
    void touchesCancelled(const ui::TouchSet& touches, const ui::Event& event) override;

    // Where the view last stood among its superview's subviews; a hint for re-ordering.
    size_t subviewIndexHint() const { return m_subviewIndexHint; }
    void setSubviewIndexHint(size_t index) { m_subviewIndexHint = index; }

protected:
    void checkBounds();
    void handleSingleTap();
    void handleDoubleTap();
    void handleTwoFingerTap();
    void handleSwipe(bool right);
    // Shows the recorded background image (again, after a change of the caps); a view that
    // draws it elsewhere overrides this.
    virtual void applyBackgroundImage();
    // The stretchable middle for an image of that size, in its unit coordinates, by the caps.
    Rect backgroundContentsCenter(Size imageSize) const;

private:
    void handleListenerAddedWithEvent(const std::string& type);
    void handleListenerRemovedWithEvent(const std::string& type);
    // After the bookkeeping: interaction follows the listeners unless a script set it.
    void applyTouchHandling();
    void fireTouchEvent(const std::string& type, Point inView, const Point* inWindow);
    void fireTapEvent(const std::string& type);
    void cancelSingleTap();
    void resetTaps();
    void retryAnimation(Duration delay);
    void startPendingAnimation();

    mutable std::mutex m_proxyMutex;
    WeakPtr<ZyProxy> m_proxy;
    RefPtr<ZyAnimation> m_animation;
    RefPtr<ZyGradientLayer> m_gradientLayer;
    AffineTransform m_virtualParentTransform;
    Value m_transformMatrix;
    bool m_childrenInitialized = false;
    uint32_t m_animationDelayGuard = 0;
    bool m_changedInteraction = false;
    bool m_handlesTouches = false;
    bool m_handlesTaps = false;
    Point m_tapLocation;
    bool m_multipleTouches = false;
    bool m_twoFingerTapIsPossible = true;
    Point m_touchLocation;
    bool m_handlesSwipes = false;
    WeakPtr<ui::View> m_touchDelegate;
    std::atomic<bool> m_animating{false};
    Size m_oldSize;
    Value m_backgroundImage;
    ZyDimension m_leftCap;
    ZyDimension m_topCap;

    std::atomic<bool> m_interactionEnabled{true};
    size_t m_subviewIndexHint = 0;
    RefPtr<Timer> m_singleTapTimer;
    // A request made before the view was ready; the newest one wins.
    Value m_pendingAnimation;
    bool m_hasPendingAnimation = false;
    RefPtr<Timer> m_animationRetry;
};

// The keyboard helpers of scroll views that keep a focused control in sight. The keyboard top
// is in the root view's coordinates (the window's root controller's view, else the window).
void ApplyKeyboardBottomInset(ui::ScrollView& scrollView, double keyboardTop, double contentBottom);
void ScrollResponderAboveKeyboard(ui::ScrollView& scrollView, double keyboardTop, double ignored,
                                  const Rect& rect);
void FitScrollViewToKeyboard(ui::ScrollView& scrollView, double keyboardTop, double contentBottom,
                             const Rect& rect);

} // namespace zy
