#pragma once

#include "platform/base/WeakPtr.h"
#include "platform/foundation/Clock.h"
#include "platform/render/Color.h"
#include "platform/render/Geometry.h"
#include "platform/render/Image.h"

#include <vector>

namespace zy {
class Painter;
}

namespace zy::ui {

class Layer;
class PropertyAnimation;
class LayerTransition;

// How layer contents fit the bounds; numbered like the platform's view content modes.
enum class ContentMode {
    ScaleToFill = 0,
    ScaleAspectFit = 1,
    ScaleAspectFill = 2,
    Redraw = 3,
    Center = 4,
    Top = 5,
    Bottom = 6,
    Left = 7,
    Right = 8,
    TopLeft = 9,
    TopRight = 10,
    BottomLeft = 11,
    BottomRight = 12,
};

// The properties that animate.
enum class LayerProperty {
    Position,
    Bounds,
    AnchorPoint,
    Transform,
    Opacity,
    BackgroundColor,
    CornerRadius,
    BorderWidth,
    BorderColor
};

// The animatable part of a layer: its model values, or what is on screen at a moment.
struct LayerState {
    Point position;
    Rect bounds;
    Point anchorPoint{0.5, 0.5};
    Transform3D transform;
    double opacity = 1;
    RefPtr<Color> backgroundColor;
    double cornerRadius = 0;
    double borderWidth = 0;
    RefPtr<Color> borderColor;

    // The rectangle the layer covers in its superlayer.
    Rect frame() const;
    // Maps a point of the layer's own space into its superlayer's.
    AffineTransform toSuperlayer() const;
};

// Who draws a layer's content and lays out its sublayers (a view for its own layer).
class LayerDelegate {
public:
    virtual ~LayerDelegate() = default;
    virtual void drawLayer(Layer&, Painter&) {}
    virtual void layoutSublayersOfLayer(Layer&) {}
};

// A node of the retained drawing tree: geometry, decorations, contents and sublayers, drawn
// back to front. Main thread only. Setting an animatable property inside an animation block
// animates it (see Animator); setting it outside one stops its running animation.
class Layer : public Object {
public:
    static Ref<Layer> create();
    ~Layer() override;

    const LayerState& model() const { return m_model; }
    // What is on screen at that moment: the model with running animations applied.
    LayerState presentation(TimePoint now) const;
    LayerState presentation() const;

    Point position() const { return m_model.position; }
    void setPosition(Point p);
    Rect bounds() const { return m_model.bounds; }
    void setBounds(const Rect& r);
    Point anchorPoint() const { return m_model.anchorPoint; }
    void setAnchorPoint(Point p);
    const Transform3D& transform() const { return m_model.transform; }
    void setTransform(const Transform3D& t);
    AffineTransform affineTransform() const { return m_model.transform.toAffine(); }
    void setAffineTransform(const AffineTransform& t) { setTransform(Transform3D::fromAffine(t)); }
    Rect frame() const { return m_model.frame(); }
    void setFrame(const Rect& r);
    double opacity() const { return m_model.opacity; }
    void setOpacity(double opacity);
    Color* backgroundColor() const { return m_model.backgroundColor.get(); }
    void setBackgroundColor(RefPtr<Color> color);
    double cornerRadius() const { return m_model.cornerRadius; }
    void setCornerRadius(double radius);
    double borderWidth() const { return m_model.borderWidth; }
    void setBorderWidth(double width);
    Color* borderColor() const { return m_model.borderColor.get(); }
    void setBorderColor(RefPtr<Color> color);

    bool isHidden() const { return m_hidden; }
    void setHidden(bool hidden);
    bool masksToBounds() const { return m_masksToBounds; }
    void setMasksToBounds(bool masks);

    Image* contents() const { return m_contents.get(); }
    void setContents(RefPtr<Image> image);
    // The stretchable middle of the contents, in unit coordinates of the image.
    Rect contentsCenter() const { return m_contentsCenter; }
    void setContentsCenter(const Rect& r);
    ContentMode contentsGravity() const { return m_contentsGravity; }
    void setContentsGravity(ContentMode mode);

    // A layer whose alpha masks this one (in this layer's coordinates).
    Layer* mask() const { return m_mask.get(); }
    void setMask(RefPtr<Layer> mask);

    const std::vector<Ref<Layer>>& sublayers() const { return m_sublayers; }
    RefPtr<Layer> superlayer() const { return m_superlayer.lock(); }
    void addSublayer(Ref<Layer> layer);
    void insertSublayer(Ref<Layer> layer, size_t index);
    void insertSublayerBelow(Ref<Layer> layer, const Layer* sibling);
    void insertSublayerAbove(Ref<Layer> layer, const Layer* sibling);
    void removeFromSuperlayer();
    bool isDescendantOf(const Layer& other) const;

    LayerDelegate* delegate() const { return m_delegate; }
    void setDelegate(LayerDelegate* delegate) { m_delegate = delegate; }
    // Draws the layer's own content in its bounds; the default asks the delegate.
    virtual void drawInContext(Painter& painter);
    void setNeedsDisplay();
    void setNeedsLayout();
    void layoutIfNeeded();
    bool needsLayout() const { return m_needsLayout; }

    // Animations (the engine's side).
    bool hasAnimations() const { return !m_animations.empty() || m_transition; }
    bool isAnimating(LayerProperty property) const;
    void removeAllAnimations();
    LayerTransition* transition() const { return m_transition.get(); }

protected:
    Layer() = default;

private:
    friend class Animator;
    template <class T> void change(LayerProperty property, T LayerState::*field, const T& value);
    size_t indexOf(const Layer* sublayer) const;

    LayerState m_model;
    bool m_hidden = false;
    bool m_masksToBounds = false;
    bool m_needsLayout = false;
    RefPtr<Image> m_contents;
    Rect m_contentsCenter{0, 0, 1, 1};
    ContentMode m_contentsGravity = ContentMode::ScaleToFill;
    RefPtr<Layer> m_mask;
    std::vector<Ref<Layer>> m_sublayers;
    WeakPtr<Layer> m_superlayer;
    LayerDelegate* m_delegate = nullptr;
    std::vector<Ref<PropertyAnimation>> m_animations;
    RefPtr<LayerTransition> m_transition;
};

} // namespace zy::ui
