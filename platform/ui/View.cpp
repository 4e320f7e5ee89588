/*
 * Keeps the view tree in step with the layer tree: subviews are mirrored as sublayers in the same
 * order, and geometry lives in the layer. Tree edits go through insertSubview and
 * removeFromSuperview, which send the superview and window hooks around each change. A change of
 * frame or bounds size autoresizes the subviews by their masks. Hit testing walks layer transforms
 * down the tree; coordinate conversion walks them up to the root.
 */
#include "platform/ui/View.h"

#include "platform/base/ClassRegistry.h"
#include "platform/base/Format.h"
#include "platform/foundation/MainThread.h"
#include "platform/ui/Application.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

namespace zy::ui {

namespace {

// The part of a delta that one flexible span gets, in proportion to the spans' sizes, or in
// equal parts when all of them are empty.
struct Spans {
    double lead, size, trail;
    bool flexLead, flexSize, flexTrail;

    // Example: a view at x 10 with width 100 and 10 points to its right, in a 120-point superview,
    // flexible in width and right margin. The superview grows by 40; the weights are 100 and 10
    // out of 110, so the width gains about 36.4 and x stays 10.
    void distribute(double delta) {
        int count = flexLead + flexSize + flexTrail;
        if (count == 0 || delta == 0) return;
        // Negative spans weigh as zero. Only lead and size are written back, which is all
        // autoresize reads.
        double total = (flexLead ? std::max(0.0, lead) : 0) + (flexSize ? std::max(0.0, size) : 0) +
                       (flexTrail ? std::max(0.0, trail) : 0);
        auto share = [&](double span) {
            return total > 0 ? delta * std::max(0.0, span) / total : delta / count;
        };
        double dLead = flexLead ? share(lead) : 0;
        double dSize = flexSize ? share(size) : 0;
        lead += dLead;
        size += dSize;
    }
};

std::string demangledName(const std::type_info& type) {
    int status = 0;
    char* raw = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    // If demangling fails, the mangled name is kept; free accepts a null result.
    std::string name = status == 0 && raw ? raw : type.name();
    std::free(raw);
    // Only the part after the last "::" is kept.
    if (auto at = name.rfind("::"); at != std::string::npos) name = name.substr(at + 2);
    return name;
}

} // namespace

Ref<View> View::create(const Rect& frame) {
    return adoptRef(new View(frame));
}

View::View(const Rect& frame, Ref<Layer> layer) : m_layer(std::move(layer)) {
    ZY_ASSERT_MAIN_THREAD();
    // The layer draws and lays out through this view's drawLayer and layoutSublayersOfLayer.
    m_layer->setDelegate(this);
    m_layer->setFrame(frame);
}

View::~View() {
    m_layer->setDelegate(nullptr);
    // A subview may have moved on meanwhile (the end of a view let go on another thread waits
    // for the main loop): only a link to this one goes.
    for (auto& subview : m_subviews)
        if (!subview->m_superview.lock()) subview->m_superview.reset();
}

void View::lastReferenceReleased() {
    if (RunLoop::isMainThread()) {
        Responder::lastReferenceReleased();
        return;
    }
    // Its tear-down (a control's targets, its layer, its subviews' links) belongs to the main
    // thread. The task ends it when it goes, run or discarded with the loop.
    auto end = [](View* view) { view->Responder::lastReferenceReleased(); };
    std::unique_ptr<View, decltype(end)> ending(this, end);
    // The task body is empty; releasing its captured pointer is what ends the view.
    RunLoop::main().post([ending = std::move(ending)] {});
}

void View::setFrame(const Rect& frame) {
    applyFrame(frame);
}

void View::setBounds(const Rect& bounds) {
    applyBounds(bounds);
}

void View::applyFrame(const Rect& frame) {
    ZY_ASSERT_MAIN_THREAD();
    // Sizes are compared before and after, so a frame that only moves the view leaves its subviews
    // alone.
    Size old = bounds().size;
    m_layer->setFrame(frame);
    if (old != bounds().size) resizeSubviews(old);
}

void View::applyBounds(const Rect& rect) {
    ZY_ASSERT_MAIN_THREAD();
    Size old = bounds().size;
    m_layer->setBounds(rect);
    if (old != rect.size) resizeSubviews(old);
}

void View::setCenter(Point center) {
    m_layer->setPosition(center);
}

void View::setTransform(const AffineTransform& transform) {
    m_layer->setAffineTransform(transform);
}

void View::resizeSubviews(Size oldSize) {
    if (!m_autoresizesSubviews) return;
    Size newSize = bounds().size;
    // Copied because a subview's setFrame may change this view's subviews while the loop runs.
    std::vector<Ref<View>> subviews = m_subviews;
    for (auto& subview : subviews)
        subview->autoresize(oldSize, newSize);
}

void View::autoresize(Size oldSuperSize, Size newSuperSize) {
    unsigned mask = m_autoresizingMask;
    if (mask == AutoresizingNone) return;
    Rect f = frame();
    // Margins are measured in the old superview size; the right margin is the old width less maxX.
    Spans h{f.x(),
            f.width(),
            oldSuperSize.width - f.maxX(),
            (mask & AutoresizingFlexibleLeftMargin) != 0,
            (mask & AutoresizingFlexibleWidth) != 0,
            (mask & AutoresizingFlexibleRightMargin) != 0};
    Spans v{f.y(),
            f.height(),
            oldSuperSize.height - f.maxY(),
            (mask & AutoresizingFlexibleTopMargin) != 0,
            (mask & AutoresizingFlexibleHeight) != 0,
            (mask & AutoresizingFlexibleBottomMargin) != 0};
    h.distribute(newSuperSize.width - oldSuperSize.width);
    v.distribute(newSuperSize.height - oldSuperSize.height);
    // Sizes below zero are clamped. setFrame, which subclasses may override, runs only on a real
    // change.
    Rect next(h.lead, v.lead, std::max(0.0, h.size), std::max(0.0, v.size));
    if (next != f) setFrame(next);
}

RefPtr<View> View::hitTest(Point point, const Event* event) {
    ZY_ASSERT_MAIN_THREAD();
    // A hidden, non-interactive or nearly transparent view hides its whole subtree from touches.
    // So does a point outside its bounds, even where a subview reaches beyond them.
    if (isHidden() || !m_userInteraction || alpha() < 0.01) return nullptr;
    if (!pointInside(point, event)) return nullptr;
    // Front-most subviews are tried first, each given the point through the inverse of its own
    // transform to this view.
    for (auto it = m_subviews.rbegin(); it != m_subviews.rend(); ++it) {
        View& subview = it->get();
        Point local = subview.m_layer->model().toSuperlayer().inverted().apply(point);
        if (RefPtr<View> hit = subview.hitTest(local, event)) return hit;
    }
    return RefPtr<View>(this);
}

bool View::pointInside(Point point, const Event*) const {
    return bounds().contains(point);
}

AffineTransform View::toRoot() const {
    AffineTransform t;
    const View* v = this;
    RefPtr<View> parent = v->superview();
    while (parent) {
        // Each step adds one layer's transform to its superlayer. The root's own transform is left
        // out, so results are in the root view's coordinates.
        t = t.concat(v->m_layer->model().toSuperlayer());
        v = parent.get();
        parent = v->superview();
    }
    return t;
}

Point View::convertPointToView(Point point, const View* view) const {
    Point inRoot = toRoot().apply(point);
    return view ? view->toRoot().inverted().apply(inRoot) : inRoot;
}

Point View::convertPointFromView(Point point, const View* view) const {
    Point inRoot = view ? view->toRoot().apply(point) : point;
    return toRoot().inverted().apply(inRoot);
}

Rect View::convertRectToView(const Rect& rect, const View* view) const {
    AffineTransform t = toRoot();
    if (view) t = t.concat(view->toRoot().inverted());
    return t.applyToRect(rect);
}

Rect View::convertRectFromView(const Rect& rect, const View* view) const {
    AffineTransform t = view ? view->toRoot() : AffineTransform();
    return t.concat(toRoot().inverted()).applyToRect(rect);
}

RefPtr<Window> View::window() const {
    const View* v = this;
    RefPtr<View> holder;
    // holder keeps each superview alive while the walk reads its parent.
    while (RefPtr<View> parent = v->superview()) {
        holder = parent;
        v = holder.get();
    }
    // Null when the root of the tree is not a Window.
    auto* window = dynamic_cast<const Window*>(v);
    return RefPtr<Window>(const_cast<Window*>(window));
}

size_t View::indexOf(const View* view) const {
    for (size_t i = 0; i < m_subviews.size(); ++i)
        if (m_subviews[i].ptr() == view) return i;
    // The subview count stands for "not found"; callers compare against it.
    return m_subviews.size();
}

void View::addSubview(Ref<View> view) {
    insertSubview(std::move(view), m_subviews.size());
}

void View::attachLayer(View& view, size_t index) {
    // Placing the layer under the next subview's layer keeps sublayer order equal to subview
    // order. The view must already be at index in m_subviews.
    if (index + 1 < m_subviews.size())
        m_layer->insertSublayerBelow(view.m_layer, m_subviews[index + 1]->m_layer.ptr());
    else
        m_layer->addSublayer(view.m_layer);
}

void View::notifyWindowChange(Window* from, Window* to, bool after) {
    // A move within one window sends no window hooks.
    if (from == to) return;
    if (after)
        didMoveToWindow();
    else
        willMoveToWindow(to);
    std::vector<Ref<View>> subviews = m_subviews;
    for (auto& subview : subviews)
        subview->notifyWindowChange(from, to, after);
}

void View::insertSubview(Ref<View> view, size_t index) {
    ZY_ASSERT_MAIN_THREAD();
    // Refuses to insert a view into itself or into one of its descendants, which would make a
    // loop.
    if (view.ptr() == this || isDescendantOfView(view.ptr())) return;
    if (view->superview().get() == this) {
        // A reorder among this view's own subviews runs no hooks. Example: moving A to index 3 in
        // [A, B, C]: erasing gives [B, C], the index clamps to 2, and the result is [B, C, A].
        size_t at = indexOf(view.ptr());
        m_subviews.erase(m_subviews.begin() + static_cast<ptrdiff_t>(at));
        index = std::min(index, m_subviews.size());
        m_subviews.insert(m_subviews.begin() + static_cast<ptrdiff_t>(index), view);
        attachLayer(view.get(), index);
        return;
    }
    // A view from another parent is detached first, with that parent's removal hooks. Then the
    // will hooks run, the view is linked and its layer placed, the did hooks run, and
    // didAddSubview comes last.
    view->removeFromSuperview();
    RefPtr<Window> oldWindow = view->window();
    RefPtr<Window> newWindow = window();
    view->willMoveToSuperview(this);
    view->notifyWindowChange(oldWindow.get(), newWindow.get(), false);
    index = std::min(index, m_subviews.size());
    m_subviews.insert(m_subviews.begin() + static_cast<ptrdiff_t>(index), view);
    view->m_superview = WeakPtr<View>(this);
    attachLayer(view.get(), index);
    view->didMoveToSuperview();
    view->notifyWindowChange(oldWindow.get(), newWindow.get(), true);
    didAddSubview(view.get());
}

void View::insertSubviewAbove(Ref<View> view, const View* sibling) {
    size_t at = indexOf(sibling);
    // Taking the view out from below the sibling shifts the sibling down one. Example: putting A
    // above C in [A, B, C]: at goes from 2 to 1, and insertSubview(A, 2) gives [B, C, A]. A
    // missing sibling appends the view.
    if (view->superview().get() == this && indexOf(view.ptr()) < at) --at;
    insertSubview(std::move(view), at < m_subviews.size() ? at + 1 : m_subviews.size());
}

void View::insertSubviewBelow(Ref<View> view, const View* sibling) {
    size_t at = indexOf(sibling);
    if (view->superview().get() == this && indexOf(view.ptr()) < at) --at;
    // A missing sibling puts the view at the back.
    insertSubview(std::move(view), at < m_subviews.size() ? at : 0);
}

void View::bringSubviewToFront(View& view) {
    // Works only for this view's own subviews, through the reorder path, so no hooks run.
    if (view.superview().get() == this) insertSubview(Ref<View>(view), m_subviews.size());
}

void View::sendSubviewToBack(View& view) {
    if (view.superview().get() == this) insertSubview(Ref<View>(view), 0);
}

void View::removeFromSuperview() {
    ZY_ASSERT_MAIN_THREAD();
    RefPtr<View> parent = superview();
    if (!parent) return;
    // Holds this view alive, since erasing it from the parent may drop its last reference.
    Ref<View> keep(*this);
    RefPtr<Window> oldWindow = window();
    parent->willRemoveSubview(*this);
    willMoveToSuperview(nullptr);
    notifyWindowChange(oldWindow.get(), nullptr, false);
    // The first responder is cleared when it is this view or lies inside it.
    if (RefPtr<Responder> first = Application::shared().firstResponder()) {
        auto* firstView = dynamic_cast<View*>(first.get());
        if (firstView && (firstView == this || firstView->isDescendantOfView(this)))
            Application::shared().setFirstResponder(nullptr);
    }
    size_t at = parent->indexOf(this);
    if (at < parent->m_subviews.size())
        parent->m_subviews.erase(parent->m_subviews.begin() + static_cast<ptrdiff_t>(at));
    m_superview.reset();
    m_layer->removeFromSuperlayer();
    didMoveToSuperview();
    notifyWindowChange(oldWindow.get(), nullptr, true);
}

bool View::isDescendantOfView(const View* view) const {
    if (!view) return false;
    // Starts at this view, so a view counts as its own descendant.
    for (const View* v = this; v;) {
        if (v == view) return true;
        RefPtr<View> parent = v->superview();
        v = parent.get();
    }
    return false;
}

RefPtr<View> View::viewWithTag(int tag) {
    // Searches depth-first with this view first. Tags start at 0, so a search for 0 matches the
    // first view whose tag was never changed.
    if (m_tag == tag) return RefPtr<View>(this);
    for (auto& subview : m_subviews)
        if (RefPtr<View> found = subview->viewWithTag(tag)) return found;
    return nullptr;
}

Size View::sizeThatFits(Size) const {
    return bounds().size;
}

void View::sizeToFit() {
    Size size = sizeThatFits(bounds().size);
    Rect f = frame();
    setFrame(Rect(f.origin, size));
}

RefPtr<ViewController> View::viewController() const {
    return m_viewController.lock();
}

void View::setViewController(ViewController* controller) {
    m_viewController = WeakPtr<ViewController>(controller);
}

RefPtr<Responder> View::nextResponder() const {
    // The controller comes before the superview in the responder chain.
    if (RefPtr<ViewController> controller = viewController()) return controller;
    return superview();
}

void View::drawLayer(Layer&, Painter& painter) {
    draw(painter, bounds());
}

void View::layoutSublayersOfLayer(Layer&) {
    layoutSubviews();
}

std::string View::viewClassName() const {
    const std::string& registered = className();
    // A class without its own registration reports the base name, so the C++ type name is used
    // instead.
    if (registered != Object::staticClassInfo().name()) return registered;
    return demangledName(typeid(*this));
}

std::string View::description() const {
    Rect f = frame();
    return format("<%@: frame = (%g %g; %g %g)>", viewClassName(), f.x(), f.y(), f.width(), f.height());
}

} // namespace zy::ui
