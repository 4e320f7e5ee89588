/*
 * Backs the script-visible view object. It keeps a layout record behind a mutex, a child list plus
 * a list of parked children, and a native ZyUIView that is only made when first needed. Setters
 * write the record and raise dirty flags through the willChange family; a proxy that is visible is
 * then queued once in ZyLayoutQueue, and refreshView later applies the marks on the main thread.
 * windowWillOpen adopts the parked children and opens the subtree, windowDidClose detaches the
 * views, and destroy tears the tree apart. Native geometry is read by waiting on the main run
 * loop. Bar-button hosting and snapshots into blobs build on the same view and layout steps.
 */
#include "Classes/view/ZyViewProxy.h"

#include "Classes/runtime/ClassKinds.h"
#include "Classes/runtime/ZyAction.h"
#include "Classes/runtime/ZyHost.h"
#include "Classes/runtime/ZyPoint.h"
#include "Classes/runtime/ZyUtils.h"
#include "Classes/script/ApplicationException.h"
#include "Classes/script/QuorlCallback.h"
#include "Classes/services/ZyBlob.h"
#include "Classes/support/ZyLocale.h"
#include "Classes/support/ZyStylesheet.h"
#include "Classes/view/ZyGradient.h"
#include "Classes/view/ZyLayoutQueue.h"
#include "Classes/view/ZyRect.h"
#include "Classes/view/ZyUIView.h"
#include "platform/base/ClassRegistry.h"
#include "platform/base/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/LayerRenderer.h"
#include "platform/ui/Screen.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace zy {

// Maps script selectors and properties onto members; the four computed entries answer undefined
// whatever the proxy holds.
ZY_REGISTER_CLASS(ZyViewProxy, [](ClassBuilder<ZyViewProxy>& c) {
    c.method("add:", &ZyViewProxy::add)
        .method("remove:", &ZyViewProxy::remove)
        .method("show:", &ZyViewProxy::show)
        .method("hide:", &ZyViewProxy::hide)
        .method("setVisible:withObject:", &ZyViewProxy::setVisible)
        .method("setZIndex:", &ZyViewProxy::setZIndex)
        .method("setLeft:", &ZyViewProxy::setLeft)
        .method("setRight:", &ZyViewProxy::setRight)
        .method("setTop:", &ZyViewProxy::setTop)
        .method("setBottom:", &ZyViewProxy::setBottom)
        .method("setWidth:", &ZyViewProxy::setWidth)
        .method("setHeight:", &ZyViewProxy::setHeight)
        .method("setCenter:", &ZyViewProxy::setCenter)
        .method("setSize:", &ZyViewProxy::setSize)
        .method("setBackgroundGradient:", &ZyViewProxy::setBackgroundGradient)
        .method("size", &ZyViewProxy::size)
        .method("center", &ZyViewProxy::center)
        .method("width", &ZyViewProxy::width)
        .method("height", &ZyViewProxy::height)
        .method("setLayout:", &ZyViewProxy::setLayout)
        .method("setMinHeight:", &ZyViewProxy::setMinHeight)
        .method("setMinWidth:", &ZyViewProxy::setMinWidth)
        .method("toImage:", &ZyViewProxy::toImage)
        .method("animate:", &ZyViewProxy::animate)
        .method("animatedCenter", &ZyViewProxy::animatedCenter)
        // Native structures and objects: declared, so that a script's reading names them, but
        // no value of theirs crosses to the script (a native view lives on the main thread).
        .computed("sandboxBounds", '{', [](ZyViewProxy&) { return Value::undefined(); })
        .computed("layoutProperties", '^', [](ZyViewProxy&) { return Value::undefined(); })
        .computed("view", '^', [](ZyViewProxy&) { return Value::undefined(); })
        .computed("barButtonItem", '^', [](ZyViewProxy&) { return Value::undefined(); })
        .property("children", &ZyViewProxy::children)
        .property("parent", &ZyViewProxy::parentValue)
        .property("zIndex", &ZyViewProxy::zIndex)
        .property("parentVisible", &ZyViewProxy::parentVisible);
})

namespace {

bool isUndefinedOrPercent(const ZyDimension& d) {
    return d.type == DimensionUndefined || d.type == DimensionPercent;
}

// Only pixel margins add to minimum sizes: a percent or undefined left/right/top/bottom adds 0.
float pixelsOrZero(const ZyDimension& d) {
    return d.type == DimensionPixels ? d.value : 0;
}

// NaN or infinite minimums would poison size arithmetic, so they become 0.
float finiteOrZero(float value) {
    return std::isfinite(value) ? value : 0;
}

std::string lowercase(std::string text) {
    // The byte is cast to unsigned char first because tolower is undefined for negative char
    // values other than EOF.
    for (char& ch : text)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return text;
}

std::string removeAll(std::string text, std::string_view what) {
    // The search restarts from the front after each erase, so an occurrence formed by joining the
    // two sides of an erased one is removed as well.
    for (size_t at; (at = text.find(what)) != std::string::npos;)
        text.erase(at, what.size());
    return text;
}

// Collects the view proxies of an argument (a proxy or arrays of them); false when anything
// else is among them, with that value in *bad.
bool collectViewProxies(const Value& value, std::vector<Ref<ZyViewProxy>>& into, Value* bad) {
    // Nested arrays are flattened depth-first in order. On failure, into may already hold some
    // proxies; the caller throws and discards them.
    if (value.isArray()) {
        for (const Value& item : value.array()) {
            if (!collectViewProxies(item, into, bad)) return false;
        }
        return true;
    }
    if (auto* proxy = value.objectAs<ZyViewProxy>()) {
        into.push_back(Ref<ZyViewProxy>(*proxy));
        return true;
    }
    *bad = value;
    return false;
}

std::string valueClassName(const Value& value) {
    // Used only to name the offending type in exception details: an object's class name, otherwise
    // the value's type name.
    if (Object* object = value.object()) return object->className();
    return value.typeName();
}

} // namespace

ZyViewProxy::ZyViewProxy() = default;

ZyViewProxy::~ZyViewProxy() = default;

// The layout record

LayoutConstraint ZyViewProxy::layoutProperties() const {
    // Returns a copy, so the caller reads one consistent record without keeping the lock.
    std::lock_guard guard(m_constraintMutex);
    return m_layoutProperties;
}

template <class Fn> void ZyViewProxy::updateConstraint(Fn&& fn) {
    // fn runs with the record's lock held; it should only edit the record it is given and take no
    // other lock that a reader of the record might hold.
    std::lock_guard guard(m_constraintMutex);
    fn(m_layoutProperties);
}

void ZyViewProxy::editLayoutProperties(const std::function<void(LayoutConstraint&)>& edit) {
    updateConstraint(edit);
}

void ZyViewProxy::setDimension(ZyDimension LayoutConstraint::*field, const Value& value, const char* key) {
    // The value is converted outside the lock. The raw script value is then stored under key, so a
    // later read gives back exactly what the script set.
    ZyDimension dimension = DimensionFromValue(value);
    updateConstraint([&](LayoutConstraint& c) { c.*field = dimension; });
    replaceValue(value, key, true);
}

void ZyViewProxy::setLeft(const Value& value) {
    // Edge setters only mark position; willChangePosition adds a size mark itself when width or
    // height is undefined, because an unset size is then worked out from the edges.
    setDimension(&LayoutConstraint::left, value, "left");
    willChangePosition();
}

void ZyViewProxy::setRight(const Value& value) {
    setDimension(&LayoutConstraint::right, value, "right");
    willChangePosition();
}

void ZyViewProxy::setTop(const Value& value) {
    setDimension(&LayoutConstraint::top, value, "top");
    willChangePosition();
}

void ZyViewProxy::setBottom(const Value& value) {
    setDimension(&LayoutConstraint::bottom, value, "bottom");
    willChangePosition();
}

void ZyViewProxy::setWidth(const Value& value) {
    setDimension(&LayoutConstraint::width, value, "width");
    willChangeSize();
}

void ZyViewProxy::setHeight(const Value& value) {
    setDimension(&LayoutConstraint::height, value, "height");
    willChangeSize();
}

void ZyViewProxy::setCenter(const Value& value) {
    // A dictionary gives x and y, a ZyPoint gives its two dimensions. Any other value leaves both
    // default-constructed, and those defaults are what get stored.
    ZyDimension x, y;
    if (value.isDictionary()) {
        x = DimensionFromValue(value.dictionary().get("x"));
        y = DimensionFromValue(value.dictionary().get("y"));
    } else if (auto* point = value.objectAs<ZyPoint>()) {
        x = point->xDimension();
        y = point->yDimension();
    }
    updateConstraint([&](LayoutConstraint& c) {
        c.centerX = x;
        c.centerY = y;
    });
    willChangePosition();
}

void ZyViewProxy::setBackgroundGradient(const Value& value) {
    // When no gradient can be built from value, an empty Value is stored under the key.
    RefPtr<ZyGradient> gradient = ZyGradient::gradientFromObject(value, this);
    replaceValue(gradient ? Value(gradient) : Value(), "backgroundGradient", true);
}

Value ZyViewProxy::size() {
    // view() may create the native view here. The caller's thread blocks until the main thread has
    // copied the bounds; the captured self keeps the proxy alive meanwhile.
    Ref<ZyRect> rect = ZyRect::create();
    Ref<ZyViewProxy> self(*this);
    RunLoop::main().performAndWait([self, rect] { rect->setRect(self->view().bounds()); });
    return Value(rect);
}

Value ZyViewProxy::width() {
    // A stored width that converts to a nonzero number answers without touching the main thread. A
    // value that converts to 0, or no stored width at all, falls through to the view's measured
    // bounds.
    if (float stored = ZyUtils::floatValue(valueForUndefinedKey("width")); stored != 0)
        return Value(double(stored));
    Ref<ZyViewProxy> self(*this);
    double width = 0;
    // Capturing width by reference works because performAndWait returns only after the block has
    // run.
    RunLoop::main().performAndWait([self, &width] { width = self->view().bounds().width(); });
    return Value(width);
}

Value ZyViewProxy::height() {
    if (float stored = ZyUtils::floatValue(valueForUndefinedKey("height")); stored != 0)
        return Value(double(stored));
    Ref<ZyViewProxy> self(*this);
    double height = 0;
    RunLoop::main().performAndWait([self, &height] { height = self->view().bounds().height(); });
    return Value(height);
}

Value ZyViewProxy::center() {
    Point centre;
    Ref<ZyViewProxy> self(*this);
    RunLoop::main().performAndWait([self, &centre] { centre = self->view().center(); });
    return Value(ZyPoint::create(centre));
}

Value ZyViewProxy::animatedCenter() {
    Value result;
    Ref<ZyViewProxy> self(*this);
    // Answers an undefined Value unless the window has opened and the view exists; the check runs
    // on the main thread together with the read.
    RunLoop::main().performAndWait([self, &result] {
        if (!self->viewAttached()) return;
        // The presentation is the model itself while nothing animates.
        Point on = self->view().layer().presentation().position;
        Ref<Dictionary> centre = Dictionary::create();
        centre->set("x", Value(on.x));
        centre->set("y", Value(on.y));
        result = Value(centre);
    });
    return result;
}

void ZyViewProxy::setSize(const Value& value) {
    // Anything but a dictionary throws and changes nothing. A missing width or height key is
    // converted from the absent value like any other.
    if (!value.isDictionary()) {
        throwException(kInvalidTypeReason,
                       typeDetail(Dictionary::staticClassInfo().name(), valueClassName(value)),
                       ZY_ERROR_LOCATION);
        return;
    }
    ZyDimension width = DimensionFromValue(value.dictionary().get("width"));
    ZyDimension height = DimensionFromValue(value.dictionary().get("height"));
    updateConstraint([&](LayoutConstraint& c) {
        c.width = width;
        c.height = height;
    });
    willChangeSize();
}

void ZyViewProxy::setLayout(const Value& value) {
    // Comparison ignores case, so "VERTICAL" gives vertical. Any other string, or any non-string,
    // gives absolute, while the raw value is still stored under "layout".
    int32_t layout = LayoutAbsolute;
    if (value.isString()) {
        std::string text = lowercase(value.string());
        if (text == "vertical") layout = LayoutVertical;
        if (text == "horizontal") layout = LayoutHorizontal;
    }
    updateConstraint([&](LayoutConstraint& c) { c.layout = layout; });
    replaceValue(value, "layout", true);
    willChangeLayout();
}

void ZyViewProxy::setMinHeight(const Value& value) {
    // A value that is not numeric falls back to 0, and a non-finite one is clamped to 0 by
    // finiteOrZero.
    float minimum = finiteOrZero(ZyUtils::floatValue(value, 0));
    updateConstraint([&](LayoutConstraint& c) { c.minimumHeight = minimum; });
    replaceValue(value, "minimumHeight", true);
    willChangeSize();
}

void ZyViewProxy::setMinWidth(const Value& value) {
    float minimum = finiteOrZero(ZyUtils::floatValue(value, 0));
    updateConstraint([&](LayoutConstraint& c) { c.minimumWidth = minimum; });
    replaceValue(value, "minimumWidth", true);
    willChangeSize();
}

// Visibility and z-order

void ZyViewProxy::setHidden(bool hidden) {
    // exchange returns the old flag, so setting the same state again does nothing. With the parent
    // hidden only the flag changes; parentWillShow runs willShow later if the proxy is still
    // unhidden.
    if (m_hidden.exchange(hidden) == hidden) return;
    if (!m_parentVisible.load()) return;
    if (hidden)
        willHide();
    else
        willShow();
}

void ZyViewProxy::show(const Value&) {
    // The visibility change is made first, and only then is the "visible" key recorded.
    setHidden(false);
    replaceValue(Value(true), "visible", true);
}

void ZyViewProxy::hide(const Value&) {
    setHidden(true);
    replaceValue(Value(false), "visible", true);
}

void ZyViewProxy::setVisible(const Value& value, const Value&) {
    // A call with no value means visible; otherwise boolValue decides, defaulting to true for
    // values it cannot read.
    bool visible = value.isNothing() ? true : ZyUtils::boolValue(value, true);
    setHidden(!visible);
    replaceValue(value, "visible", true);
}

void ZyViewProxy::setZIndex(int zIndex) {
    // Only a real change stores the key and marks z-order.
    if (m_zIndex.exchange(zIndex) == zIndex) return;
    replaceValue(Value(zIndex), "zIndex", false);
    willChangeZIndex();
}

// The tree

RefPtr<ZyViewProxy> ZyViewProxy::parent() const {
    std::lock_guard guard(m_parentMutex);
    // The parent is held weakly, so this answers null once the parent has been freed and a child
    // never keeps its parent alive.
    return m_parent.lock();
}

Value ZyViewProxy::parentValue() const {
    return Value(parent());
}

void ZyViewProxy::setParent(ZyViewProxy* parent) {
    {
        std::lock_guard guard(m_parentMutex);
        m_parent = WeakPtr<ZyViewProxy>(parent);
    }
    // A child joining a parent whose window is already open opens at once; off the main thread
    // windowWillOpen posts itself.
    if (parent && parent->windowHasOpened()) windowWillOpen();
}

void ZyViewProxy::clearParentIf(const ZyViewProxy* parent) {
    std::lock_guard guard(m_parentMutex);
    // Clears only a link that still points at parent, so an old parent's late removal cannot
    // unlink a child that has since moved elsewhere.
    if (m_parent.lock().get() == parent) m_parent = WeakPtr<ZyViewProxy>();
}

bool ZyViewProxy::isSelfOrAncestor(const ZyViewProxy& proxy) const {
    // Walks up the parent chain; add uses it to refuse making a view its own ancestor.
    if (&proxy == this) return true;
    for (RefPtr<ZyViewProxy> up = parent(); up; up = up->parent()) {
        if (up.get() == &proxy) return true;
    }
    return false;
}

std::vector<Ref<ZyViewProxy>> ZyViewProxy::childrenSnapshot() const {
    // Callers iterate over this copy with no lock held, so a child may call back into this proxy
    // during the walk.
    std::shared_lock lock(m_childrenLock);
    return m_children;
}

bool ZyViewProxy::containsChild(const ZyViewProxy& child) const {
    std::shared_lock lock(m_childrenLock);
    return std::any_of(m_children.begin(), m_children.end(),
                       [&](const Ref<ZyViewProxy>& item) { return item.ptr() == &child; });
}

Value ZyViewProxy::children() const {
    // Before the window opens the parked children count too, after the adopted ones: the
    // order they will have once adopted.
    Ref<Array> list = Array::create();
    std::shared_lock lock(m_childrenLock);
    for (const Ref<ZyViewProxy>& child : m_children)
        list->append(Value(child));
    for (const Ref<ZyViewProxy>& child : m_pendingAdds)
        list->append(Value(child));
    return Value(list);
}

bool ZyViewProxy::isOwnChild(const ZyViewProxy& proxy) const {
    // Both tests are needed: a parked child already has its parent link but no ordinal here, and a
    // child taken by another parent keeps a parent link to that one.
    return proxy.m_childOrdinal.load() != kNotAChild && proxy.parent().get() == this;
}

bool ZyViewProxy::ordersBefore(const ZyViewProxy& a, const ZyViewProxy& b) const {
    // Orders by zIndex first, then by adoption ordinal. For example, z 0 with ordinal 5 comes
    // before z 1 with ordinal 2; at equal z, ordinal 2 comes before 5.
    int za = a.zIndex(), zb = b.zIndex();
    if (za != zb) return za < zb;
    return a.m_childOrdinal.load() < b.m_childOrdinal.load();
}

void ZyViewProxy::add(const Value& args) {
    std::vector<Ref<ZyViewProxy>> children;
    Value bad;
    // The whole argument is checked first: nothing is added when any part is wrong.
    if (!collectViewProxies(args, children, &bad)) {
        throwException(kInvalidTypeReason, typeDetail("ZyViewProxy", valueClassName(bad)), ZY_ERROR_LOCATION);
        return;
    }
    // Every child is checked for a cycle before any is added, so a bad entry late in the list
    // leaves the tree as it was.
    for (Ref<ZyViewProxy>& child : children) {
        if (isSelfOrAncestor(child.get())) {
            throwException(kUnexpectedValueReason, "(isSelfOrAncestor) was not (NO)", ZY_ERROR_LOCATION);
            return;
        }
    }
    for (Ref<ZyViewProxy>& child : children)
        addChild(child);
}

void ZyViewProxy::addChild(Ref<ZyViewProxy> child) {
    RefPtr<ZyViewProxy> old = child->parent();
    // Adding a child to the parent it already has moves it behind its siblings.
    if (old.get() == this) {
        // Added again: it moves to the end of its siblings.
        if (!RunLoop::isMainThread()) {
            // Before the window opens, the child leaves both lists and is parked again at the end.
            // Once the window has opened, this path falls through to the posted add below.
            std::unique_lock lock(m_childrenLock);
            if (!m_windowOpened.load()) {
                std::erase_if(m_children, [&](const Ref<ZyViewProxy>& c) { return c.ptr() == child.ptr(); });
                std::erase_if(m_pendingAdds,
                              [&](const Ref<ZyViewProxy>& c) { return c.ptr() == child.ptr(); });
                child->m_childOrdinal.store(kNotAChild);
                m_pendingAdds.push_back(child);
                return;
            }
        } else {
            // On the main thread the old entry goes first; the append below then gives the child a
            // fresh, highest ordinal, so it sorts last among siblings of equal z.
            removeChild(child);
        }
    } else if (old) {
        // One parent at a time; off the main thread the removal is queued ahead of the add.
        old->removeChild(child);
    }
    if (!RunLoop::isMainThread()) {
        {
            // The open test and the parking share the lock that windowWillOpen takes.
            std::unique_lock lock(m_childrenLock);
            if (!m_windowOpened.load()) {
                m_pendingAdds.push_back(child);
                // The link is written directly, not through setParent, so parking does not open
                // the child. windowWillOpen later adopts only parked children whose link still
                // points here.
                std::lock_guard guard(child->m_parentMutex);
                child->m_parent = WeakPtr<ZyViewProxy>(this);
                return;
            }
        }
        Ref<ZyViewProxy> self(*this);
        RunLoop::main().post([self, child] { self->addChild(child); });
        return;
    }
    {
        std::unique_lock lock(m_childrenLock);
        // Ordinals only grow, so at equal zIndex a later adoption sorts above an earlier one.
        child->m_childOrdinal.store(m_nextChildOrdinal++);
        m_children.push_back(child);
    }
    child->setParent(this);
    contentsWillChange();
    // A new child's parent-visible state is switched on only while this proxy is itself shown.
    if (m_parentVisible.load() && !m_hidden.load()) child->parentWillShow();
    // Inserts the child's view and gives it its slot; layoutChild returns at once while this view
    // is not attached.
    layoutChild(child.get(), false);
}

void ZyViewProxy::remove(const Value& args) {
    // An array argument contributes only its first element.
    Value argument = args.isArray() ? args.array().get(0) : args;
    auto* child = argument.objectAs<ZyViewProxy>();
    if (!child) {
        throwException(kInvalidTypeReason, typeDetail("ZyViewProxy", valueClassName(argument)),
                       ZY_ERROR_LOCATION);
        return;
    }
    removeChild(Ref<ZyViewProxy>(*child));
}

void ZyViewProxy::removeChild(Ref<ZyViewProxy> child) {
    // Removal always runs on the main thread; a call from elsewhere is posted, so it takes effect
    // later.
    if (!RunLoop::isMainThread()) {
        Ref<ZyViewProxy> self(*this);
        RunLoop::main().post([self, child] { self->removeChild(child); });
        return;
    }
    bool wasChild = false;
    bool wasParked = false;
    {
        std::unique_lock lock(m_childrenLock);
        auto matches = [&](const Ref<ZyViewProxy>& c) { return c.ptr() == child.ptr(); };
        // A proxy is in at most one of the two lists, so the parked list is searched only when the
        // child list held nothing.
        wasChild = std::erase_if(m_children, matches) > 0;
        if (!wasChild) wasParked = std::erase_if(m_pendingAdds, matches) > 0;
    }
    if (!wasChild && !wasParked) {
        log("[WARN] called remove for %@ on %@, but %@ isn't a child or has already been removed",
            child->description(), description(), child->description());
        return;
    }
    // Both a removed child and an unparked one lose their ordinal and, when it still points here,
    // their parent link.
    child->m_childOrdinal.store(kNotAChild);
    child->clearParentIf(this);
    // A parked child never had its view inserted here, so nothing more is needed and the layout is
    // not marked.
    if (!wasChild) return;
    contentsWillChange();
    if (m_parentVisible.load() && !m_hidden.load()) child->parentWillHide();
    RefPtr<ZyUIView> own = existingView();
    if (!own) return;
    if (RefPtr<ZyUIView> childView = child->existingView()) {
        // Only from here: by now the child may already sit in a new parent.
        // The child keeps its native views: what lives only there (a table's rows, what an
        // animation set, a touch under way) stays for when it is added again or moved.
        if (childView->superview().get() == parentViewForChild(child.get())) childView->removeFromSuperview();
    }
    int32_t layout = layoutProperties().layout;
    // Only flow layouts need the remaining siblings moved up into the gap; absolute children keep
    // their places.
    if (layout == LayoutVertical || layout == LayoutHorizontal) layoutChildren(false);
}

// The native view

RefPtr<ZyUIView> ZyViewProxy::existingView() const {
    // The view link is read from any thread, so it is copied out under its own mutex.
    std::lock_guard guard(m_viewMutex);
    return m_view;
}

bool ZyViewProxy::viewAttached() const {
    // Attached means a view exists and the window has opened; a view made before opening does not
    // count.
    return existingView() && m_windowOpened.load();
}

bool ZyViewProxy::viewInitialized() const {
    return m_viewInitialized.load() && existingView();
}

bool ZyViewProxy::viewReady() const {
    RefPtr<ZyUIView> v = existingView();
    // Ready needs a superview and non-empty bounds, so a view still sized 0 x 0 is not ready.
    return v && !v->bounds().isEmpty() && v->superview();
}

bool ZyViewProxy::viewHasSuperview(const ui::View* superview) const {
    RefPtr<ZyUIView> v = existingView();
    return v && v->superview().get() == superview;
}

ui::View* ZyViewProxy::parentViewForChild(ZyViewProxy&) {
    // The container for children's views; here it is the proxy's own view, or null before that
    // view is made.
    return existingView().get();
}

Rect ZyViewProxy::appFrame() const {
    Rect frame = ui::Screen::main().applicationFrame();
    int orientation = ZyUtils::orientation();
    // For orientation values 3 and 4 the frame's coordinates and size are swapped; for example
    // 0,20,320,460 becomes 20,0,460,320.
    if (orientation == 3 || orientation == 4) {
        frame = Rect(frame.y(), frame.x(), frame.height(), frame.width());
    }
    return frame;
}

RefPtr<ZyUIView> ZyViewProxy::newView() {
    // For a class named "XProxy", the view class "X" is looked up among registered view kinds. Any
    // failure, including a made object that is not a ZyUIView, ends in a plain ZyUIView sized to
    // appFrame; only a name without the suffix is logged.
    const std::string& name = className();
    constexpr std::string_view suffix = "Proxy";
    if (name.size() > suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
        std::string viewName = name.substr(0, name.size() - suffix.size());
        if (const ClassInfo* cls = ClassRegistry::shared().find(viewName, KindView)) {
            RefPtr<Object> made = cls->create();
            if (auto* view = dynamic_cast<ZyUIView*>(made.get())) return RefPtr<ZyUIView>(view);
        }
    } else {
        log("[WARN] No ZyView for Proxy: %@, couldn't find class: %@", description(), name);
    }
    return adoptRef(new ZyUIView(appFrame()));
}

ZyUIView& ZyViewProxy::view() {
    // The view is stored before anything else, so nested calls made while it is being set up, such
    // as children asking existingView, find it. The proxy's stored properties are then pushed into
    // it, and each child's view is made and inserted. A sandbox that was never set falls back to
    // the view's own bounds before the first relayout.
    RefPtr<ZyUIView> current = existingView();
    if (!current) {
        viewWillAttach();
        RefPtr<ZyUIView> made = newView();
        {
            std::lock_guard guard(m_viewMutex);
            m_view = made;
        }
        made->setProxy(this);
        made->layer().setTransform(Transform3D());
        made->setTransform(AffineTransform());
        made->initializeState();
        firePropertyChanges();
        made->configurationSet();
        for (const Ref<ZyViewProxy>& child : childrenSnapshot())
            insertSubview(child->view(), child.get());
        viewDidAttach();
        if (sandboxBounds().isEmpty()) setSandboxBounds(made->bounds());
        relayout();
        m_viewInitialized.store(true);
        current = made;
    }
    Rect bounds = current->bounds();
    // Every call, not just the first, puts the bounds origin back at 0,0, so callers always get a
    // view whose content starts at its corner.
    if (bounds.origin != Point{}) current->setBounds(Rect(Point{}, bounds.size));
    return *current;
}

void ZyViewProxy::setView(RefPtr<ZyUIView> view) {
    // The swap is made under the lock. The old view leaves its superview only when it really is
    // replaced, and the model delegate then follows the new view.
    RefPtr<ZyUIView> old;
    {
        std::lock_guard guard(m_viewMutex);
        old = std::move(m_view);
        m_view = view;
    }
    if (old && old != view) old->removeFromSuperview();
    RefPtr<Object> delegate = modelDelegate();
    // When the new view already is the model delegate, there is nothing to change.
    if (view && delegate.get() == static_cast<Object*>(view.get())) return;
    if (auto* native = dynamic_cast<ZyUIView*>(delegate.get())) native->detachProxy();
    setModelDelegate(nullptr);
    if (view) setModelDelegate(RefPtr<Object>(view.get()));
}

void ZyViewProxy::firePropertyChanges() {
    // Sends every stored property key to the view so that it reads them all.
    if (RefPtr<ZyUIView> v = existingView()) v->readProxyValuesWithKeys(allKeys());
}

void ZyViewProxy::makeViewPerformSelector(const std::string& selector, const Value& arg, bool createIfNeeded,
                                          bool waitUntilDone) {
    // Skipped when the view is not attached, unless createIfNeeded lets view() make it. Exceptions
    // from the call are caught rather than passed on, and the three branches run it at once, wait
    // for it, or post it.
    if (!viewAttached() && !createIfNeeded) return;
    Ref<ZyViewProxy> self(*this);
    auto call = [self, selector, arg] {
        catchApplicationException([&] { ZyAction::perform(self->view(), selector, &arg, 1); });
    };
    if (RunLoop::isMainThread())
        call();
    else if (waitUntilDone)
        RunLoop::main().performAndWait(call);
    else
        RunLoop::main().post(call);
}

void ZyViewProxy::animate(const Value& args) {
    Ref<ZyViewProxy> self(*this);
    // The parent is told first. A view that is missing or not yet in a superview counts as a
    // resize of that child; windowWillOpen, which does nothing once the proxy is opened, then
    // opens this subtree, and the parent lays out what is dirty so the view has its place before
    // the animation starts.
    RunLoop::main().runOrPost([self, args] {
        RefPtr<ZyViewProxy> up = self->parent();
        if (up) {
            up->contentsWillChange();
            if (RefPtr<ZyUIView> own = self->existingView(); !own || !own->superview())
                up->childWillResize(self.get());
        }
        self->windowWillOpen();
        if (up) up->layoutChildrenIfNeeded();
        self->view().animate(args);
    });
}

void ZyViewProxy::animationCompleted() {
    if (RefPtr<ZyUIView> v = existingView()) v->animationCompleted();
}

// Lifecycle

void ZyViewProxy::windowWillOpen() {
    // Opening only happens on the main thread; a call from elsewhere is posted and takes effect
    // later.
    if (!RunLoop::isMainThread()) {
        Ref<ZyViewProxy> self(*this);
        RunLoop::main().post([self] { self->windowWillOpen(); });
        return;
    }
    // Having a parent is taken to mean being shown under it: this switches on the parent-visible
    // state.
    if (parent()) parentWillShow();
    std::vector<Ref<ZyViewProxy>> children;
    std::vector<Ref<ZyViewProxy>> parked;
    {
        // Opened once; the parked children are taken under the lock that parking takes.
        std::unique_lock lock(m_childrenLock);
        // exchange makes the open happen once. Holding the children lock here means addChild's
        // open test and its parking cannot fall between reading the flag and taking the parked
        // list.
        if (m_windowOpened.exchange(true)) return;
        m_windowOpening.store(true);
        children = m_children;
        parked.swap(m_pendingAdds);
    }
    // Already adopted children are laid out and opened first, so the parked ones adopted below get
    // later ordinals and sort above them at equal z.
    for (const Ref<ZyViewProxy>& child : children) {
        layoutChild(child.get(), false);
        child->windowWillOpen();
    }
    for (const Ref<ZyViewProxy>& child : parked) {
        // A parked child that has moved on to another parent since is not ours to adopt.
        if (child->parent().get() != this) continue;
        {
            // Same steps as addChild's main-thread path: ordinal, append, link, marks, visibility,
            // then layout and open.
            std::unique_lock lock(m_childrenLock);
            child->m_childOrdinal.store(m_nextChildOrdinal++);
            m_children.push_back(child);
        }
        child->setParent(this);
        contentsWillChange();
        if (m_parentVisible.load() && !m_hidden.load()) child->parentWillShow();
        layoutChild(child.get(), false);
        child->windowWillOpen();
    }
}

void ZyViewProxy::windowDidOpen() {
    // Clears the opening state down the whole subtree.
    m_windowOpening.store(false);
    for (const Ref<ZyViewProxy>& child : childrenSnapshot())
        child->windowDidOpen();
}

void ZyViewProxy::windowWillClose() {
    for (const Ref<ZyViewProxy>& child : childrenSnapshot())
        child->windowWillClose();
}

void ZyViewProxy::windowDidClose() {
    // Children close first, then this view is detached. The opened flag goes back to false last,
    // so later adds from other threads park again until the next open.
    for (const Ref<ZyViewProxy>& child : childrenSnapshot())
        child->windowDidClose();
    detachView();
    m_windowOpened.store(false);
}

void ZyViewProxy::detachView() {
    // Detaching happens on the main thread and under the destroy lock, so it cannot run between
    // destroy's steps.
    if (!RunLoop::isMainThread()) {
        Ref<ZyViewProxy> self(*this);
        RunLoop::main().post([self] { self->detachView(); });
        return;
    }
    std::lock_guard guard(m_destroyLock);
    RefPtr<ZyUIView> view;
    {
        std::lock_guard viewGuard(m_viewMutex);
        view = std::move(m_view);
    }
    // A second detach, or a detach before any view was made, does nothing.
    if (!view) return;
    // A bar item shows this very view; once it is detached (its children's views gone with the
    // window that closed), the next bar takes a new item around a new view.
    m_barButtonItem = nullptr;
    // The order is: hook, unlink the view from the proxy, unlink a native model delegate, take the
    // view off screen, clear the initialized flag, then the closing hook.
    viewWillDetach();
    view->detachProxy();
    RefPtr<Object> delegate = modelDelegate();
    if (auto* native = dynamic_cast<ZyUIView*>(delegate.get())) native->detachProxy();
    if (delegate) setModelDelegate(nullptr);
    view->removeFromSuperview();
    m_viewInitialized.store(false);
    viewDidDetach();
}

void ZyViewProxy::destroy() {
    // The destroy lock makes this run once: destroyed() stops a second call. Both child lists are
    // emptied before the base teardown, so nothing else sees these children as this proxy's.
    std::unique_lock guard(m_destroyLock);
    if (destroyed()) return;
    std::vector<Ref<ZyViewProxy>> children;
    std::vector<Ref<ZyViewProxy>> parked;
    {
        std::unique_lock lock(m_childrenLock);
        children.swap(m_children);
        parked.swap(m_pendingAdds);
    }
    ZyProxy::destroy();
    if (RefPtr<ui::BarButtonItem> item = std::exchange(m_barButtonItem, nullptr);
        item && !RunLoop::isMainThread())
        RunLoop::main().post([item = std::move(item)] {});
    RefPtr<ZyUIView> view;
    {
        std::lock_guard viewGuard(m_viewMutex);
        view = std::move(m_view);
    }
    if (view) {
        view->detachProxy();
        if (RunLoop::isMainThread()) {
            view->removeFromSuperview();
        } else {
            // Views live on the main thread: the detach and the last release happen there, so
            // this thread keeps no reference that could outlast the task's.
            RunLoop::main().post([view = std::move(view)] { view->removeFromSuperview(); });
        }
    }
    // Marked uninitialized even when there was no view to detach.
    m_viewInitialized.store(false);
    guard.unlock();
    // The children go after the locks; they were not told. A child the script still holds
    // keeps its native views for where it is added next, but leaves this one's tree (a row's
    // cell may show another row).
    for (const Ref<ZyViewProxy>& child : children) {
        // A child that already belongs to another parent is left alone; one with no parent link is
        // still cleaned up.
        RefPtr<ZyViewProxy> up = child->parent();
        if (up && up.get() != this) continue;
        child->m_childOrdinal.store(kNotAChild);
        child->clearParentIf(this);
        RunLoop::main().runOrPost([child] {
            // Checked again when the task runs: a child added somewhere in the meantime keeps its
            // view where it now stands.
            if (child->parent()) return;
            if (RefPtr<ZyUIView> childView = child->existingView()) childView->removeFromSuperview();
        });
    }
}

// Events and creation

bool ZyViewProxy::hasListeners(const std::string& type) const {
    // Counts listeners up the ancestor chain, since events bubble: a child reports a listener that
    // only an ancestor has.
    if (ZyProxy::hasListeners(type)) return true;
    RefPtr<ZyViewProxy> up = parent();
    return up && up->hasListeners(type);
}

namespace {

// Each view proxy of the subtree that has a view, this one first.
template <class Fn> void forEachViewInSubtree(ZyViewProxy& root, Fn&& fn) {
    if (RefPtr<ZyUIView> view = root.existingView()) fn(*view);
    for (const Ref<ZyViewProxy>& child : root.childrenSnapshot())
        forEachViewInSubtree(child.get(), fn);
}

} // namespace

void ZyViewProxy::listenerAdded(const std::string& type, int count) {
    // Every existing view in the subtree learns of the listener, including views of descendants;
    // proxies without a view are passed over.
    forEachViewInSubtree(*this, [&](ZyUIView& view) { view.listenerAdded(type, count); });
}

void ZyViewProxy::listenerRemoved(const std::string& type, int count) {
    forEachViewInSubtree(*this, [&](ZyUIView& view) { view.listenerRemoved(type, count); });
}

void ZyViewProxy::fireEventWithSource(const std::string& type, const Value& object, const Value& source,
                                      bool propagate) {
    RefPtr<ZyUIView> v = existingView();
    // Once the window has opened, a view with interaction turned off drops the event; before
    // opening, or with no view, it is delivered.
    if (v && m_windowOpened.load() && !v->interactionEnabled()) return;
    deliverEventWithSource(type, object, source, propagate);
}

void ZyViewProxy::deliverEventWithSource(const std::string& type, const Value& object, const Value& source,
                                         bool propagate) {
    ZyProxy::fireEventWithSource(type, object, source, propagate);
    if (!propagate) return;
    // Bubbling goes through the parent's fireEventWithSource, so a parent whose view refuses
    // interaction stops the event there.
    if (RefPtr<ZyViewProxy> up = parent()) up->fireEventWithSource(type, object, source, true);
}

void ZyViewProxy::initWithProperties(const Value& properties) {
    // Only a dictionary can be merged with stylesheet values; anything else goes to the base as it
    // is.
    if (!properties.isDictionary()) {
        ZyProxy::initWithProperties(properties);
        return;
    }
    ZyProxy::initWithProperties(stylesheetProperties(properties));
}

RefPtr<ui::BarButtonItem> ZyViewProxy::barButtonItem() {
    // The item is cached; a detach or removeBarButtonView clears it, so the next call builds a new
    // one.
    if (m_barButtonItem) return m_barButtonItem;
    // Set before the view is made, so that a view styled for bars sees it from the start.
    setUsingBarButtonItem(true);
    ZyUIView& shown = barButtonViewForSize(Size{});
    // Opens the subtree and lays out its children right away, since a bar item is never opened
    // through a window.
    openInBar();
    m_barButtonItem = ui::BarButtonItem::createWithCustomView(Ref<ui::View>(shown)).ptr();
    return m_barButtonItem;
}

ZyUIView& ZyViewProxy::barButtonViewForSize(Size size) {
    ZyUIView& shown = view();
    // The frame is placed at the origin with the fitted size, and autoresizing is turned off so
    // the bar's own sizing cannot stretch it.
    shown.setFrame(Rect(Point(), barFittedSize(size)));
    shown.setAutoresizingMask(ui::AutoresizingNone);
    return shown;
}

Size ZyViewProxy::barFittedSize(Size size) {
    // The layout's size, its unset sides fitted to the content.
    LayoutConstraint c = layoutProperties();
    // For example, a 40 px width with an undefined height gives a width of 40 and a height taken
    // from the content.
    if (c.width.type == DimensionUndefined) c.width = ZyDimension::autoSize();
    if (c.height.type == DimensionUndefined) c.height = ZyDimension::autoSize();
    return SizeFromLayout(c, this, static_cast<float>(size.width), static_cast<float>(size.height), nullptr);
}

bool ZyViewProxy::standsInBar(const ZyUIView& shown) const {
    // True only while this proxy's bar item shows exactly this view.
    return m_barButtonItem && m_barButtonItem->customView() == &shown;
}

void ZyViewProxy::refitInBar(ZyUIView& shown) {
    Size fitted = barFittedSize(Size{});
    // The caches are updated too, so the later steps of refreshView, such as the autoresizing
    // mask, agree with the bar size.
    m_sizeCache = Rect(Point{}, fitted);
    m_autoresizeCache = ui::AutoresizingNone;
    Rect frame = shown.frame();
    // With no change in size the bar is not asked to lay out again.
    if (frame.size == fitted) return;
    shown.setFrame(Rect(frame.origin, fitted));
    // The bar places its items by their sizes.
    if (RefPtr<ui::View> bar = shown.superview()) bar->setNeedsLayout();
}

void ZyViewProxy::openInBar() {
    windowWillOpen();
    layoutChildren(false);
    windowDidOpen();
}

void ZyViewProxy::removeBarButtonView() {
    setUsingBarButtonItem(false);
    m_barButtonItem = nullptr;
}

bool ZyViewProxy::fillUnsetSize(Size size) {
    // Undefined and auto sides become pixels from size; the answer says whether either changed.
    // For example, auto width and a 30 px height with size 100 x 50 give width 100 px, height
    // still 30 px, and true.
    auto unset = [](const ZyDimension& d) { return d.type == DimensionUndefined || d.type == DimensionAuto; };
    bool changed = false;
    updateConstraint([&](LayoutConstraint& c) {
        if (unset(c.width)) {
            c.width = ZyDimension::pixels(static_cast<float>(size.width));
            changed = true;
        }
        if (unset(c.height)) {
            c.height = ZyDimension::pixels(static_cast<float>(size.height));
            changed = true;
        }
    });
    return changed;
}

Value ZyViewProxy::stylesheetProperties(const Value& properties) {
    const Dictionary& given = properties.dictionary();
    // Unstyled, the given dictionary serves as it is: it is only read.
    Value result = properties;
    RefPtr<ZyHost> host = this->host();
    if (!host) return result;
    Ref<ZyStylesheet> stylesheet = host->stylesheet();
    // The style type of the class, worked out once per class and thread.
    thread_local const ClassInfo* typeClass = nullptr;
    thread_local std::string typeName;
    if (typeClass != &classInfo()) {
        typeName = lowercase(removeAll(removeAll(className(), "ZyUI"), "Proxy"));
        typeClass = &classInfo();
    }
    const std::string& type = typeName;
    std::string density = ZyUtils::isRetinaDisplay() ? "high" : "medium";
    EvaluatorRef context = pageContext();
    std::string basename = context ? context->basename() : std::string("app");
    // The stylesheet is only consulted when an id or class name is given, or when the sheet has
    // entries for this type at the current density and page.
    if (given.contains("id") || given.contains("className") || given.contains("classNames") ||
        stylesheet->hasClass(basename, density, type)) {
        std::vector<std::string> classes;
        Value names = given.get("classNames");
        if (names.isArray()) {
            for (const Value& name : names.array()) {
                if (auto text = ZyUtils::stringValue(name)) classes.push_back(*text);
            }
        }
        if (auto text = ZyUtils::stringValue(given.get("className"))) classes.push_back(*text);
        // Order of class names: the classNames entries, then className, then the type. Strings
        // that cannot be read are skipped.
        classes.push_back(type);
        Ref<Dictionary> styled = stylesheet->stylesheet(given.get("id"), density, basename, classes);
        if (!styled->empty()) {
            Ref<Dictionary> merged = styled->copy();
            // Given properties are written over the styled copy, so what the script passed always
            // beats the stylesheet.
            for (const auto& [key, value] : given)
                merged->set(key, value);
            result = Value(merged);
        }
    }
    return result;
}

// Marking

void ZyViewProxy::willChangeSize() {
    // setFlag answers whether the flag was already set, so a repeated mark returns early; this
    // also ends the mutual recursion between willChangeSize and willChangePosition.
    if (setFlag(SizeDirty)) return;
    LayoutConstraint c = layoutProperties();
    // A new size restacks a flow layout's children. An undefined center is worked out from the
    // size, so the position is marked too; the parent may size to its content, and each child may
    // size or place itself relative to this one.
    if (c.layout != LayoutAbsolute) willChangeLayout();
    if (c.centerX.type == DimensionUndefined || c.centerY.type == DimensionUndefined) willChangePosition();
    willEnqueueIfVisible();
    if (RefPtr<ZyViewProxy> up = parent()) up->contentsWillChange();
    for (const Ref<ZyViewProxy>& child : childrenSnapshot())
        child->parentSizeWillChange();
}

void ZyViewProxy::willChangePosition() {
    if (setFlag(PositionDirty)) return;
    LayoutConstraint c = layoutProperties();
    // An undefined width or height is worked out from the edges, so a moved edge changes the size.
    if (c.width.type == DimensionUndefined || c.height.type == DimensionUndefined) willChangeSize();
    willEnqueueIfVisible();
    if (RefPtr<ZyViewProxy> up = parent()) up->contentsWillChange();
}

void ZyViewProxy::willChangeLayout() {
    if (setFlag(LayoutDirty)) return;
    willEnqueueIfVisible();
    // Each child's slot may move, so each is told that this parent will relay.
    for (const Ref<ZyViewProxy>& child : childrenSnapshot())
        child->parentWillRelay();
}

void ZyViewProxy::willChangeZIndex() {
    // A new z-order needs only a reinsert, done by refreshView when the proxy is visible.
    setFlag(ZOrderDirty);
    willEnqueueIfVisible();
}

void ZyViewProxy::willHide() {
    setFlag(ZOrderDirty);
    if (RefPtr<ZyViewProxy> up = parent()) up->contentsWillChange();
    // Queued whether or not the proxy is visible, so refreshView can take the view off screen; the
    // children's parent-visible state is turned off below it.
    willEnqueue();
    for (const Ref<ZyViewProxy>& child : childrenSnapshot())
        child->parentWillHide();
}

void ZyViewProxy::willShow() {
    // Queued only when marks made while hidden are waiting; the z-order mark set next puts the
    // view back in order.
    if (m_dirtyflags.load() != 0) willEnqueue();
    setFlag(ZOrderDirty);
    if (RefPtr<ZyViewProxy> up = parent()) up->contentsWillChange();
    for (const Ref<ZyViewProxy>& child : childrenSnapshot())
        child->parentWillShow();
}

void ZyViewProxy::parentWillHide() {
    // exchange lets only a real change pass. A proxy hidden on its own had nothing shown, so it
    // has nothing to hide.
    if (!m_parentVisible.exchange(false)) return;
    if (!m_hidden.load()) willHide();
}

void ZyViewProxy::parentWillShow() {
    if (m_parentVisible.exchange(true)) return;
    if (!m_hidden.load()) willShow();
}

void ZyViewProxy::parentWillRelay() {
    LayoutConstraint c = layoutProperties();
    // Undefined or percent sizes depend on the slot the parent hands out; the position is marked
    // in every case.
    if (isUndefinedOrPercent(c.width) || isUndefinedOrPercent(c.height)) willChangeSize();
    willChangePosition();
}

void ZyViewProxy::parentSizeWillChange() {
    LayoutConstraint c = layoutProperties();
    if (isUndefinedOrPercent(c.width) || isUndefinedOrPercent(c.height)) willChangeSize();
    // Only a center given in pixels on both axes is unaffected by the parent's size.
    if (!(c.centerX.type == DimensionPixels && c.centerY.type == DimensionPixels)) willChangePosition();
}

void ZyViewProxy::contentsWillChange() {
    LayoutConstraint c = layoutProperties();
    // An auto size grows with its content. Otherwise a flow must restack, and an absolute layout
    // with set sizes needs nothing.
    if (c.width.type == DimensionAuto || c.height.type == DimensionAuto)
        willChangeSize();
    else if (c.layout != LayoutAbsolute)
        willChangeLayout();
}

void ZyViewProxy::childWillResize(ZyViewProxy& child) {
    // Before opening, or without a view, only the content mark applies.
    contentsWillChange();
    if (!m_windowOpened.load() || !existingView()) return;
    if (!containsChild(child)) {
        // Reported, never raised: a stray call must not end the layout pass or a script.
        log("[ERROR] %@",
            exceptionMessage(kUnexpectedValueReason, "(containsChild) was not (YES)", ZY_ERROR_LOCATION));
    }
    // Absolute children do not move their siblings. For flows, ChildrenDirty is set, and the proxy
    // is queued only if that flag was not already set, as it is during layoutChildren.
    if (layoutProperties().layout == LayoutAbsolute) return;
    if (!setFlag(ChildrenDirty)) willEnqueue();
}

void ZyViewProxy::willEnqueueIfVisible() {
    if (m_parentVisible.load() && !m_hidden.load()) willEnqueue();
}

void ZyViewProxy::willEnqueue() {
    // Queued at most once; refreshView clears the flag at its start.
    if (!setFlag(QueuedForLayout)) ZyLayoutQueue::addViewProxy(*this);
}

// Layout

Rect ZyViewProxy::sandboxBounds() const {
    std::lock_guard guard(m_sandboxMutex);
    return m_sandboxBounds;
}

void ZyViewProxy::setSandboxBounds(const Rect& bounds) {
    std::lock_guard guard(m_sandboxMutex);
    m_sandboxBounds = bounds;
}

void ZyViewProxy::refreshView(ZyUIView* adopt) {
    // Cleared first, so marks made during this pass queue the proxy again. With the parent hidden,
    // the other marks stay set for when it shows.
    clearFlag(QueuedForLayout);
    if (!m_parentVisible.load()) return;
    RefPtr<ZyUIView> current = existingView();
    if (m_hidden.load()) {
        // A hidden proxy's view leaves the screen, but only after the window has opened.
        if (current && m_windowOpened.load()) current->removeFromSuperview();
        return;
    }
    if (m_windowOpened.load() && current) {
        Rect before = current->frame();
        if (standsInBar(*current)) {
            // A bar is no sandbox: the view keeps the size it is fitted to there, and the bar
            // places it. It may still be the child of a window that has let it go.
            refitInBar(*current);
        } else if (!suppressesRelayout()) {
            // A flow's child keeps the slot its parent last gave it; only the parent's pass
            // moves it. Elsewhere the sandbox is the whole superview.
            RefPtr<ZyViewProxy> up = parent();
            int32_t parentLayout = up ? up->layoutProperties().layout : LayoutAbsolute;
            bool inFlow = parentLayout == LayoutVertical || parentLayout == LayoutHorizontal;
            if (RefPtr<ui::View> superview = current->superview(); superview && !inFlow)
                setSandboxBounds(superview->bounds());
            relayout();
        }
        layoutChildren(false);
        // A frame that changed is reported to the parent, so a flow parent restacks the siblings.
        if (current->frame() != before) {
            if (RefPtr<ZyViewProxy> up = parent()) up->childWillResize(*this);
        }
    }
    bool sizeDirty = clearFlag(SizeDirty);
    // After a size change, absolute children get this view's new bounds as their sandbox.
    // Otherwise, a view being adopted takes the cached size.
    if (sizeDirty) {
        if (layoutProperties().layout == LayoutAbsolute) {
            for (const Ref<ZyViewProxy>& child : childrenSnapshot())
                child->setSandboxBounds(m_sizeCache);
        }
    } else if (adopt) {
        adopt->setBounds(m_sizeCache);
    }
    bool positionDirty = clearFlag(PositionDirty);
    clearFlag(LayoutDirty);
    // An adopted view takes the cached center unless the position is being recomputed, then
    // becomes the proxy's view through setView.
    if (adopt) {
        if (!positionDirty) adopt->setCenter(m_positionCache);
        setView(RefPtr<ZyUIView>(adopt));
    }
    current = existingView();
    // The mask is applied again whenever the geometry changed or the view was adopted.
    if ((sizeDirty || positionDirty || adopt) && current) current->setAutoresizingMask(m_autoresizeCache);
    bool zOrderDirty = clearFlag(ZOrderDirty);
    if ((zOrderDirty || adopt) && current) {
        // The view is reinserted at its z-order place among its siblings.
        if (RefPtr<ZyViewProxy> up = parent()) up->insertSubview(*current, *this);
    }
}

void ZyViewProxy::layoutChildrenIfNeeded() {
    // Does nothing before opening or while the view is missing or hidden; the children are laid
    // out only if a child reported a resize.
    if (!m_windowOpened.load()) return;
    RefPtr<ZyUIView> current = existingView();
    if (!current || current->isHidden()) return;
    refreshView(nullptr);
    if (clearFlag(ChildrenDirty) && viewAttached()) layoutChildren(false);
}

void ZyViewProxy::layoutChildren(bool optimize) {
    if (!viewAttached()) return;
    // The flow cursors start again at zero for each pass. ChildrenDirty is held for the pass, so
    // childWillResize calls made during it do not queue the proxy again.
    m_verticalLayoutBoundary = 0;
    m_horizontalLayoutBoundary = 0;
    m_horizontalLayoutRowHeight = 0;
    if (!optimize) setFlag(ChildrenDirty);
    for (const Ref<ZyViewProxy>& child : childrenSnapshot())
        layoutChild(child.get(), optimize);
    if (!optimize) clearFlag(ChildrenDirty);
}

void ZyViewProxy::layoutChild(ZyViewProxy& child, bool optimize) {
    if (!viewAttached()) return;
    ui::View* parentView = parentViewForChild(child);
    if (!parentView) return;
    Rect bounds = parentView->bounds();
    auto width = static_cast<float>(bounds.width());
    Rect sandbox;
    switch (layoutProperties().layout) {
    // Vertical example: width 320 with children 40 and 60 high gives slots at y 0 to 40 and y 40
    // to 100, each 320 wide.
    case LayoutVertical: {
        float h = child.minimumParentHeightForWidth(width);
        sandbox = Rect(bounds.x(), bounds.y() + m_verticalLayoutBoundary, width, h);
        m_verticalLayoutBoundary += h;
        break;
    }
    case LayoutHorizontal: {
        float w = child.minimumParentWidthForWidth(width - m_horizontalLayoutBoundary);
        float x;
        // Horizontal example: width 320, a child of 200 and then one of 150. Since 350 > 320 the
        // second wraps to x 0, below the first row's height, and is measured again against the
        // full width.
        if (w + m_horizontalLayoutBoundary > width) {
            m_horizontalLayoutBoundary = 0;
            m_verticalLayoutBoundary += m_horizontalLayoutRowHeight;
            m_horizontalLayoutRowHeight = 0;
            w = child.minimumParentWidthForWidth(width);
            x = static_cast<float>(bounds.x());
        } else {
            x = static_cast<float>(bounds.x()) + m_horizontalLayoutBoundary;
        }
        m_horizontalLayoutBoundary += w;
        float h = child.minimumParentHeightForWidth(w);
        m_horizontalLayoutRowHeight = std::max(m_horizontalLayoutRowHeight, h);
        sandbox = Rect(x, bounds.y() + m_verticalLayoutBoundary, w, h);
        break;
    }
    default:
        sandbox = bounds;
        break;
    }
    ZyUIView& childView = child.view();
    // Insertion only happens when the view is not yet in this container; optimize skips it.
    if (!optimize && childView.superview().get() != parentView) {
        // First rule: below the first sibling that orders after the child.
        const auto& subviews = parentView->subviews();
        size_t at = subviews.size();
        for (size_t i = 0; i < subviews.size(); ++i) {
            auto* sibling = dynamic_cast<ZyUIView*>(subviews[i].ptr());
            if (!sibling) continue;
            // A view whose proxy is not among the children counts as after the child.
            RefPtr<ZyViewProxy> other = sibling->viewProxy();
            if (!other || !isOwnChild(*other) || !ordersBefore(*other, child)) {
                at = i;
                break;
            }
        }
        parentView->insertSubview(Ref<ui::View>(childView), at);
        childView.setSubviewIndexHint(at);
        // The new subview counts as a resize of that child.
        childWillResize(child);
    }
    child.setSandboxBounds(sandbox);
    // An animating view keeps its frame, but its children are still laid out.
    if (!childView.animating()) child.relayout();
    child.layoutChildren(optimize);
}

void ZyViewProxy::relayout() {
    if (!RunLoop::isMainThread()) {
        Ref<ZyViewProxy> self(*this);
        RunLoop::main().post([self] { self->relayout(); });
        return;
    }
    // This guard stops re-entry while a relayout is under way.
    if (m_repositioning) return;
    RefPtr<ZyUIView> current = existingView();
    if (!current) return;
    m_repositioning = true;
    uint64_t tick = ZyLayoutQueue::currentTick();
    // Reports whether this proxy was already relaid in the same nonzero layout tick.
    ZyLayoutQueue::countRelayout(tick != 0 && m_lastRelayoutTick == tick);
    m_lastRelayoutTick = tick;

    LayoutConstraint c = layoutProperties();
    Rect sandbox = sandboxBounds();
    auto sw = static_cast<float>(sandbox.width()), sh = static_cast<float>(sandbox.height());
    unsigned mask = m_autoresizeCache;
    // mask goes in holding the cached autoresizing bits and comes out with the bits the layout
    // chose.
    Size size = SizeFromLayout(c, this, sw, sh, &mask);
    m_sizeCache = Rect(Point{}, size);
    Point anchor = current->layer().anchorPoint();
    Point position =
        PositionFromLayout(c, static_cast<float>(size.width), static_cast<float>(size.height),
                           static_cast<float>(anchor.x), static_cast<float>(anchor.y), sw, sh, &mask);
    // The position is relative to the sandbox. For example, a sandbox at 0,40 and a position of
    // 160,20 give a center of 160,60.
    m_positionCache = Point{position.x + sandbox.x(), position.y + sandbox.y()};
    m_autoresizeCache = mask;
    current->setAutoresizingMask(mask);
    current->setCenter(m_positionCache);
    current->setBounds(m_sizeCache);
    if (RefPtr<ZyViewProxy> up = parent()) up->insertSubview(*current, *this);
    m_repositioning = false;
}

void ZyViewProxy::reposition() {
    if (!RunLoop::isMainThread()) {
        Ref<ZyViewProxy> self(*this);
        RunLoop::main().post([self] { self->reposition(); });
        return;
    }
    RefPtr<ZyUIView> current = existingView();
    // Only a visible view that is on screen in an opened window is refreshed; the size and
    // position marks are made and applied at once.
    if (!m_windowOpened.load() || !current || !current->superview() || m_hidden.load()) return;
    willChangeSize();
    willChangePosition();
    refreshView(nullptr);
}

void ZyViewProxy::insertSubview(ZyUIView& view, ZyViewProxy& child) {
    ui::View* parentView = parentViewForChild(child);
    if (!parentView) return;
    const auto& subviews = parentView->subviews();
    bool ownChild = isOwnChild(child);
    // A non-ZyUIView after the view always forces a recount. A non-ZyUIView before it is accepted
    // only in the lower check, where beforeIsChild is true.
    auto inOrder = [&](const ui::View& before, bool beforeIsChild, const ui::View& after) {
        auto* a = dynamic_cast<const ZyUIView*>(&before);
        auto* b = dynamic_cast<const ZyUIView*>(&after);
        if (!b) return false;
        if (!a) return beforeIsChild;
        RefPtr<ZyViewProxy> pa = a->viewProxy(), pb = b->viewProxy();
        return pa && pb && isOwnChild(*pa) && isOwnChild(*pb) && ordersBefore(*pa, *pb);
    };
    if (ownChild && view.superview().get() == parentView) {
        // Most calls find the view where it belongs: check its neighbours before counting.
        size_t at = view.subviewIndexHint();
        if (at >= subviews.size() || subviews[at].ptr() != &view) {
            at = 0;
            while (at < subviews.size() && subviews[at].ptr() != &view)
                ++at;
        }
        if (at < subviews.size()) {
            view.setSubviewIndexHint(at);
            bool lowerOk = at == 0 || inOrder(subviews[at - 1].get(), true, view);
            bool upperOk = at + 1 == subviews.size() || inOrder(view, false, subviews[at + 1].get());
            if (lowerOk && upperOk) return;
        }
    }
    // The new index counts foreign platform views and own children that order before this one;
    // views of proxies that are not own children are not counted.
    size_t position = 0;
    for (const Ref<ui::View>& sibling : subviews) {
        if (sibling.ptr() == &view) continue;
        auto* native = dynamic_cast<ZyUIView*>(sibling.ptr());
        if (!native) {
            ++position;
            continue;
        }
        RefPtr<ZyViewProxy> other = native->viewProxy();
        if (other && ownChild && isOwnChild(*other) && ordersBefore(*other, child)) ++position;
    }
    parentView->insertSubview(Ref<ui::View>(view), position);
    view.setSubviewIndexHint(position);
}

void ZyViewProxy::insertIntoView(ui::View& superview, const Rect& bounds) {
    ZyUIView& own = view();
    if (&superview == &own) {
        log("[ERROR] invalid call to insertIntoView, new super view is same as myself");
        return;
    }
    LayoutConstraint c = layoutProperties();
    // The layout is applied against the given bounds, and the view is only added when it is not
    // already in that superview.
    ApplyLayoutToView(&c, own, bounds);
    if (own.superview().get() != &superview) superview.addSubview(Ref<ui::View>(own));
}

// Sizes

float ZyViewProxy::minimumParentWidthForWidth(float width) {
    LayoutConstraint c = layoutProperties();
    // For example, left 10, right 10 and a 100 px width give 120. An auto width is measured in the
    // space left after the margins.
    float margins = pixelsOrZero(c.left) + pixelsOrZero(c.right);
    switch (c.width.type) {
    case DimensionPixels:
        return margins + c.width.value;
    case DimensionAuto:
        return margins + autoWidthForWidth(width - margins).value_or(0);
    default:
        return margins;
    }
}

float ZyViewProxy::minimumParentHeightForWidth(float width) {
    LayoutConstraint c = layoutProperties();
    float margins = pixelsOrZero(c.top) + pixelsOrZero(c.bottom);
    switch (c.height.type) {
    case DimensionPixels:
        return margins + c.height.value;
    case DimensionAuto: {
        // An auto height is measured at the proxy's own pixel width, or else at the available
        // width minus its resolved left and right.
        float w = c.width.type == DimensionPixels
                      ? c.width.value
                      : width - (ResolveDimension(c.left, width) + ResolveDimension(c.right, width));
        return margins + autoHeightForWidth(w).value_or(0);
    }
    default:
        return margins;
    }
}

namespace {

// The children and then the parked ones: before the window opens both are the view's.
std::vector<Ref<ZyViewProxy>> sizingChildren(const std::vector<Ref<ZyViewProxy>>& children,
                                             const std::vector<Ref<ZyViewProxy>>& parked) {
    std::vector<Ref<ZyViewProxy>> all = children;
    all.insert(all.end(), parked.begin(), parked.end());
    return all;
}

} // namespace

std::optional<float> ZyViewProxy::autoWidthForWidth(float width) {
    std::vector<Ref<ZyViewProxy>> children;
    {
        std::shared_lock lock(m_childrenLock);
        // Sizing counts parked children too, so an unopened view measures the content it is about
        // to hold.
        children = sizingChildren(m_children, m_pendingAdds);
    }
    bool horizontal = layoutProperties().layout == LayoutHorizontal;
    float result = 0;
    for (const Ref<ZyViewProxy>& child : children) {
        float w = child->minimumParentWidthForWidth(width);
        // A horizontal flow adds the widths; any other layout takes the widest child. A nonzero
        // width caps the result; for example 100 + 80 in 150 gives 150.
        result = horizontal ? result + w : std::max(result, w);
    }
    if (std::optional<float> verified = verifyWidth(result)) result = *verified;
    if (result == 0)
        log("[WARN] %@ has an auto width value of 0, meaning this view may not be visible.", description());
    if (width != 0) result = std::min(result, width);
    return result;
}

std::optional<float> ZyViewProxy::autoHeightForWidth(float width) {
    std::vector<Ref<ZyViewProxy>> children;
    {
        std::shared_lock lock(m_childrenLock);
        children = sizingChildren(m_children, m_pendingAdds);
    }
    float result = 0;
    switch (layoutProperties().layout) {
    case LayoutVertical:
        for (const Ref<ZyViewProxy>& child : children)
            result += child->minimumParentHeightForWidth(width);
        break;
    case LayoutHorizontal: {
        // Simulates the wrapping: width 300 with children 200 x 50 and 150 x 30. The second does
        // not fit in the 100 left, so it wraps, and the total is 50 + 30 = 80.
        float remaining = width, rowHeight = 0, total = 0;
        for (const Ref<ZyViewProxy>& child : children) {
            float w = child->minimumParentWidthForWidth(remaining);
            if (remaining < w) {
                total += rowHeight;
                remaining = width;
                rowHeight = 0;
            }
            remaining -= w;
            rowHeight = std::max(rowHeight, child->minimumParentHeightForWidth(w));
        }
        result = total + rowHeight;
        break;
    }
    default:
        for (const Ref<ZyViewProxy>& child : children)
            result = std::max(result, child->minimumParentHeightForWidth(width));
        break;
    }
    if (std::optional<float> verified = verifyHeight(result)) result = *verified;
    if (result == 0)
        log("[WARN] %@ has an auto height value of 0, meaning this view may not be visible.", description());
    return result;
}

// Snapshot

Value ZyViewProxy::toImage(const Value& args) {
    // Only a QuorlCallback is kept; any other argument is ignored.
    Value callback = args.isArray() ? args.array().get(0) : args;
    if (!callback.objectAs<QuorlCallback>()) callback = Value();
    // Of no page: the blob goes with its last holder, not with the page.
    Ref<ZyBlob> blob = ZyProxy::make<ZyBlob>(nullptr);
    Ref<ZyViewProxy> self(*this);
    Ref<Object> target(blob);
    auto draw = [self, target, callback] {
        try {
            self->addImageToBlob(target, callback);
        } catch (const std::exception& e) {
            log("[ERROR] toImage failed: %@", e.what());
        }
    };
    // The blob is returned at once. On the main thread it is drawn right away; elsewhere the call
    // waits when there is no callback, or posts the drawing and reports through the callback.
    if (RunLoop::isMainThread())
        draw();
    else if (callback.isNothing())
        RunLoop::main().performAndWait(draw);
    else
        RunLoop::main().post(draw);
    return Value(blob);
}

void ZyViewProxy::addImageToBlob(Ref<Object> target, const Value& callback) {
    auto& blob = static_cast<ZyBlob&>(target.get());
    // Opening first makes sure the children exist and are adopted before drawing.
    windowWillOpen();
    ZyUIView& own = view();
    Size size = own.bounds().size;
    if (size.width == 0 || size.height == 0) {
        // An empty view is sized from its content measured in a 1000-wide space; if that gives no
        // area, the screen's size is used.
        float width = autoWidthForWidth(1000).value_or(0);
        float height = autoHeightForWidth(width).value_or(0);
        if (width > 0 && height > 0)
            size = Size{width, height};
        else
            size = ui::Screen::main().bounds().size;
    }
    Rect shownFrame = own.frame();
    bool shown = own.superview() != nullptr;
    bool resized = size != own.bounds().size;
    if (resized || !shown) {
        // A view not on screen is left at its new frame, at the origin, after the snapshot.
        own.setFrame(Rect(Point{}, size));
        // Children are laid out in the placed view, not in the 0 x 0 it may have had so far.
        layoutChildren(false);
    }
    blob.setImage(ui::LayerRenderer::snapshot(own.layer()), size);
    if (resized && shown) {
        // A view on screen is drawn where it stands: put back before anything shows in between.
        own.setFrame(shownFrame);
        layoutChildren(false);
    }
    if (!callback.isNothing()) {
        Ref<Dictionary> event = Dictionary::create();
        event->set("blob", Value(target));
        // The listener receives an event whose "blob" key holds the blob that toImage returned.
        fireEventToListener("blob", Value(event), callback, Value());
    }
}

} // namespace zy
