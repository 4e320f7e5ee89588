#pragma once

#include "platform/ui/Layer.h"
#include "platform/ui/Responder.h"

#include <string>
#include <vector>

namespace zy::ui {

class ViewController;
class Window;

// Which edges and sizes follow the superview when its bounds change size.
enum AutoresizingMask : unsigned {
    AutoresizingNone = 0,
    AutoresizingFlexibleLeftMargin = 1,
    AutoresizingFlexibleWidth = 2,
    AutoresizingFlexibleRightMargin = 4,
    AutoresizingFlexibleTopMargin = 8,
    AutoresizingFlexibleHeight = 16,
    AutoresizingFlexibleBottomMargin = 32,
};

// A rectangle of the retained tree: its geometry, look and subviews live in its layer, which
// it draws through; it routes touches and lays out its subviews. The frame is derived from
// the centre, bounds, anchor point and transform. Main thread only.
class View : public Responder, public LayerDelegate {
public:
    static Ref<View> create(const Rect& frame = Rect());
    ~View() override;

protected:
    // A view ends on the main thread, whichever thread let go of it last.
    void lastReferenceReleased() override;

public:
    Layer& layer() const { return m_layer.get(); }

    // Geometry. setFrame and setBounds are hooks: subclasses override them to follow changes.
    Rect frame() const { return m_layer->frame(); }
    virtual void setFrame(const Rect& frame);
    Rect bounds() const { return m_layer->bounds(); }
    virtual void setBounds(const Rect& bounds);
    Point center() const { return m_layer->position(); }
    void setCenter(Point center);
    AffineTransform transform() const { return m_layer->affineTransform(); }
    void setTransform(const AffineTransform& transform);

    // Look.
    double alpha() const { return m_layer->opacity(); }
    void setAlpha(double alpha) { m_layer->setOpacity(alpha); }
    bool isHidden() const { return m_layer->isHidden(); }
    virtual void setHidden(bool hidden) { m_layer->setHidden(hidden); }
    Color* backgroundColor() const { return m_layer->backgroundColor(); }
    virtual void setBackgroundColor(RefPtr<Color> color) { m_layer->setBackgroundColor(std::move(color)); }
    bool clipsToBounds() const { return m_layer->masksToBounds(); }
    void setClipsToBounds(bool clips) { m_layer->setMasksToBounds(clips); }
    bool isOpaque() const { return m_opaque; }
    void setOpaque(bool opaque) { m_opaque = opaque; }
    // How the layer's contents fit the bounds.
    ContentMode contentMode() const { return m_layer->contentsGravity(); }
    void setContentMode(ContentMode mode) { m_layer->setContentsGravity(mode); }
    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }

    // Touch handling.
    bool isUserInteractionEnabled() const { return m_userInteraction; }
    void setUserInteractionEnabled(bool enabled) { m_userInteraction = enabled; }
    bool isMultipleTouchEnabled() const { return m_multipleTouch; }
    void setMultipleTouchEnabled(bool enabled) { m_multipleTouch = enabled; }
    // The deepest visible, interactive view under the point (in this view's coordinates).
    virtual RefPtr<View> hitTest(Point point, const Event* event);
    virtual bool pointInside(Point point, const Event* event) const;

    // Coordinates between views of one window; a null view means the window.
    Point convertPointToView(Point point, const View* view) const;
    Point convertPointFromView(Point point, const View* view) const;
    Rect convertRectToView(const Rect& rect, const View* view) const;
    Rect convertRectFromView(const Rect& rect, const View* view) const;

    // The tree.
    RefPtr<View> superview() const { return m_superview.lock(); }
    const std::vector<Ref<View>>& subviews() const { return m_subviews; }
    RefPtr<Window> window() const;
    void addSubview(Ref<View> view);
    // Inserts (or moves) the view to that index among the subviews.
    void insertSubview(Ref<View> view, size_t index);
    void insertSubviewAbove(Ref<View> view, const View* sibling);
    void insertSubviewBelow(Ref<View> view, const View* sibling);
    void bringSubviewToFront(View& view);
    void sendSubviewToBack(View& view);
    virtual void removeFromSuperview();
    bool isDescendantOfView(const View* view) const;
    RefPtr<View> viewWithTag(int tag);

    // Hooks around tree changes.
    virtual void didAddSubview(View&) {}
    virtual void willRemoveSubview(View&) {}
    virtual void willMoveToSuperview(View*) {}
    virtual void didMoveToSuperview() {}
    virtual void willMoveToWindow(Window*) {}
    virtual void didMoveToWindow() {}

    // Layout.
    unsigned autoresizingMask() const { return m_autoresizingMask; }
    void setAutoresizingMask(unsigned mask) { m_autoresizingMask = mask; }
    bool autoresizesSubviews() const { return m_autoresizesSubviews; }
    void setAutoresizesSubviews(bool on) { m_autoresizesSubviews = on; }
    void setNeedsLayout() { m_layer->setNeedsLayout(); }
    void layoutIfNeeded() { m_layer->layoutIfNeeded(); }
    virtual void layoutSubviews() {}
    virtual Size sizeThatFits(Size size) const;
    void sizeToFit();

    // Drawing: draw() paints the view's own content over its background.
    void setNeedsDisplay() { m_layer->setNeedsDisplay(); }
    virtual void draw(Painter&, const Rect&) {}

    // What the view shows, for drivers and tests: its text and the source of its image.
    virtual std::string displayedText() const { return {}; }
    virtual std::string displayedImageSource() const { return {}; }
    // Titles the view draws itself on parts that take touches (a button that is no subview),
    // each with its rectangle in the view's bounds, front-most last.
    struct DrawnTitle {
        std::string text;
        Rect rect;
    };
    virtual std::vector<DrawnTitle> drawnTitles() const { return {}; }

    // The controller whose view this is (next in the responder chain).
    RefPtr<ViewController> viewController() const;
    void setViewController(ViewController* controller);

    RefPtr<Responder> nextResponder() const override;

    // Layer delegate.
    void drawLayer(Layer& layer, Painter& painter) override;
    void layoutSublayersOfLayer(Layer& layer) override;

    // The class name without namespaces: the registered name for registered classes.
    std::string viewClassName() const;
    std::string description() const override;

protected:
    explicit View(const Rect& frame = Rect(), Ref<Layer> layer = Layer::create());

private:
    void applyFrame(const Rect& frame);
    void applyBounds(const Rect& bounds);
    void resizeSubviews(Size oldSize);
    void autoresize(Size oldSuperSize, Size newSuperSize);
    void attachLayer(View& view, size_t index);
    void notifyWindowChange(Window* from, Window* to, bool after);
    size_t indexOf(const View* view) const;
    // Maps this view's coordinates into the window's (or the root's).
    AffineTransform toRoot() const;

    Ref<Layer> m_layer;
    WeakPtr<View> m_superview;
    std::vector<Ref<View>> m_subviews;
    WeakPtr<ViewController> m_viewController;
    unsigned m_autoresizingMask = AutoresizingNone;
    bool m_autoresizesSubviews = true;
    bool m_userInteraction = true;
    bool m_multipleTouch = false;
    bool m_opaque = true;
    int m_tag = 0;
};

} // namespace zy::ui
