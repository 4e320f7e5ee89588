#pragma once

#include "Classes/runtime/ZyProxy.h"
#include "Classes/view/LayoutConstraint.h"
#include "platform/base/Lock.h"
#include "platform/render/Geometry.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

namespace zy {

namespace ui {
class BarButtonItem;
class View;
} // namespace ui
class ZyUIView;

// The dirty flags of the layout pass; each is set and cleared atomically.
enum ZyLayoutDirtyFlag : int32_t {
    ChildrenDirty = 1 << 0,
    PositionDirty = 1 << 1,
    LayoutDirty = 1 << 2,
    ZOrderDirty = 1 << 3,
    SizeDirty = 1 << 4,
    QueuedForLayout = 1 << 5,
};

// The base of every script-visible view: a layout record, a z-index, visibility, a tree of
// child view proxies and a native view made when first needed.
//
// Threads: scripts change properties and the tree on their own thread; everything that makes,
// changes or reads the native view runs on the main thread. What both sides touch is atomic
// (flags, z-index, visibility, window state) or locked (the constraint, the children, the
// parent and view links). No lock is held while another proxy or the view is called.
class ZyViewProxy : public ZyProxy, public LayoutAutosizing {
    ZY_OBJECT(ZyViewProxy, ZyProxy)
public:
    ZyViewProxy();

    // The layout record, copied under its lock.
    LayoutConstraint layoutProperties() const;
    // Changes the record in place under its lock, marking nothing (an animation's run, which
    // repositions the view itself).
    void editLayoutProperties(const std::function<void(LayoutConstraint&)>& edit);

    // Script-facing.
    void add(const Value& args);
    void remove(const Value& args);
    void show(const Value& args);
    void hide(const Value& args);
    void setVisible(const Value& value, const Value& properties);
    void setZIndex(int zIndex);
    void setLeft(const Value& value);
    void setRight(const Value& value);
    void setTop(const Value& value);
    void setBottom(const Value& value);
    void setWidth(const Value& value);
    void setHeight(const Value& value);
    // A dictionary's "x" and "y", or a ZyPoint's dimensions (so a.center = b.center keeps them).
    void setCenter(const Value& value);
    void setSize(const Value& value);
    // The value as a ZyGradient (null for anything but a dictionary or a gradient), stored
    // under "backgroundGradient" with notification.
    void setBackgroundGradient(const Value& value);
    // A new ZyRect of the view's bounds and a new ZyPoint of its centre, read on the main
    // thread (the view made if needed) while the caller waits.
    Value size();
    Value center();
    // While the view is attached, {x, y} of where its centre is on screen now (mid-animation
    // too); otherwise nil.
    Value animatedCenter();
    // The stored "width" ("height") as a number when it is not 0, else the view's bounds width
    // (height), so "auto" and unset read what is laid out.
    Value width();
    Value height();
    virtual void setLayout(const Value& value);
    void setMinHeight(const Value& value);
    void setMinWidth(const Value& value);
    // A blob of the view's picture; with a callback as first argument the blob also goes to it.
    Value toImage(const Value& args);
    // On the main thread (sent there without waiting): the parent's layout is brought up to
    // date, then the view animates with the arguments.
    void animate(const Value& args);
    // The children; while the window is closed and none was adopted, a copy of the parked ones.
    Value children() const;
    Value parentValue() const;
    int zIndex() const { return m_zIndex.load(); }
    bool parentVisible() const { return m_parentVisible.load(); }
    bool hidden() const { return m_hidden.load(); }

    // The tree.
    RefPtr<ZyViewProxy> parent() const;
    // Records the parent (not retained); with a parent whose window opened, windowWillOpen.
    void setParent(ZyViewProxy* parent);
    std::vector<Ref<ZyViewProxy>> childrenSnapshot() const;
    bool containsChild(const ZyViewProxy& child) const;

    // The native view (main thread); made on first use.
    ZyUIView& view();
    // The view if it was made, on any thread.
    RefPtr<ZyUIView> existingView() const;
    void setView(RefPtr<ZyUIView> view);
    // A view to show children in, in an opened window (a table row: its cell's container).
    virtual bool viewAttached() const;
    bool viewInitialized() const;
    bool windowHasOpened() const { return m_windowOpened.load(); }
    bool windowIsOpening() const { return m_windowOpening.load(); }
    bool willBeRelaying() const { return m_dirtyflags.load() != 0; }
    bool viewReady() const;
    bool viewHasSuperview(const ui::View* superview) const;
    virtual ui::View* parentViewForChild(ZyViewProxy& child);
    virtual RefPtr<ZyUIView> newView();
    Rect appFrame() const;
    void firePropertyChanges();
    // Calls a registered method of the view on the main thread: nothing unless the view is
    // attached or may be made; elsewhere sent there, waiting when asked.
    void makeViewPerformSelector(const std::string& selector, const Value& arg, bool createIfNeeded,
                                 bool waitUntilDone);
    void animationCompleted();

    // Lifecycle.
    virtual void viewWillAttach() {}
    virtual void viewDidAttach() {}
    virtual void viewWillDetach() {}
    virtual void viewDidDetach() {}
    virtual bool suppressesRelayout() const { return false; }
    virtual void windowWillOpen();
    virtual void windowDidOpen();
    virtual void windowWillClose();
    virtual void windowDidClose();
    void detachView();
    void destroy() override;
    // A view lives while a script, its parent or another holder keeps it, so that a view let go
    // gives back what it shows at the next collection (windows say otherwise).
    bool keptByContext() const override { return false; }
    void setHidden(bool hidden);
    void setParentVisible(bool visible) { m_parentVisible.store(visible); }

    // Events climb the parents; a listener on an ancestor counts as the proxy's own.
    bool hasListeners(const std::string& type) const override;
    // Told to the view and, since an ancestor's listener counts as theirs, the descendants'.
    void listenerAdded(const std::string& type, int count) override;
    void listenerRemoved(const std::string& type, int count) override;
    // Whether a child's view may hand its control events to this proxy's view.
    virtual bool canHaveControllerParent() const { return true; }
    void fireEventWithSource(const std::string& type, const Value& object, const Value& source,
                             bool propagate = true) override;
    // The same without the interaction test on this proxy's view (a table names the child a
    // tap found even when it takes no touches itself); ancestors test as usual.
    void deliverEventWithSource(const std::string& type, const Value& object, const Value& source,
                                bool propagate = true);
    // Stylesheet values under the explicit ones, then the base (the texts of localisation ids).
    void initWithProperties(const Value& properties) override;

    // Bar button items, main thread: a view proxy shown in a navigation bar or a toolbar gives
    // the item that shows it there. The base makes one item, once, around its own view.
    virtual bool supportsNavBarPositioning() const { return true; }
    bool isUsingBarButtonItem() const { return m_usingBarButtonItem.load(); }
    void setUsingBarButtonItem(bool on) { m_usingBarButtonItem.store(on); }
    virtual RefPtr<ui::BarButtonItem> barButtonItem();
    // The view at (0, 0), sized by its layout within the size (unset sides fitted), with no
    // autoresizing.
    ZyUIView& barButtonViewForSize(Size size);
    // Opens the subtree of a view that stands in a bar as a window opens its views: the
    // children are taken in, made and laid out within the view's size.
    void openInBar();
    virtual void removeBarButtonView();
    // The layout record's width and height that are undefined or auto become that size in
    // pixels; true when either did.
    bool fillUnsetSize(Size size);

    // Marking, from any thread.
    void willChangeSize();
    void willChangePosition();
    void willChangeLayout();
    void willChangeZIndex();
    void willHide();
    virtual void willShow();
    void parentWillHide();
    void parentWillShow();
    void parentWillRelay();
    void parentSizeWillChange();
    virtual void contentsWillChange();
    virtual void childWillResize(ZyViewProxy& child);
    void willEnqueueIfVisible();
    void willEnqueue();
    int32_t dirtyflags() const { return m_dirtyflags.load(); }
    // What refreshView clears, for a proxy that an ancestor's pass in the same tick lays out.
    void clearLayoutFlags() {
        m_dirtyflags.fetch_and(~(QueuedForLayout | PositionDirty | LayoutDirty | ZOrderDirty | SizeDirty));
    }

    // Layout, main thread.
    void refreshView(ZyUIView* adopt);
    virtual void layoutChildrenIfNeeded();
    virtual void layoutChildren(bool optimize);
    void layoutChild(ZyViewProxy& child, bool optimize);
    void relayout();
    void reposition();
    void insertSubview(ZyUIView& view, ZyViewProxy& child);
    void insertIntoView(ui::View& superview, const Rect& bounds);
    Rect sandboxBounds() const;
    void setSandboxBounds(const Rect& bounds);
    Point positionCache() const { return m_positionCache; }
    Rect sizeCache() const { return m_sizeCache; }
    unsigned autoresizeCache() const { return m_autoresizeCache; }

    // What a child needs from its parent, margins included.
    float minimumParentWidthForWidth(float width);
    float minimumParentHeightForWidth(float width);
    std::optional<float> autoWidthForWidth(float width) override;
    std::optional<float> autoHeightForWidth(float width) override;

protected:
    ~ZyViewProxy() override;

private:
    bool setFlag(int32_t flag) { return m_dirtyflags.fetch_or(flag) & flag; }
    bool clearFlag(int32_t flag) { return m_dirtyflags.fetch_and(~flag) & flag; }
    void addChild(Ref<ZyViewProxy> child);
    void removeChild(Ref<ZyViewProxy> child);
    bool isSelfOrAncestor(const ZyViewProxy& proxy) const;
    void clearParentIf(const ZyViewProxy* parent);
    template <class Fn> void updateConstraint(Fn&& fn);
    // The properties (a dictionary) under the stylesheet's values for this view.
    Value stylesheetProperties(const Value& properties);
    void setDimension(ZyDimension LayoutConstraint::*field, const Value& value, const char* key);
    void addImageToBlob(Ref<Object> blob, const Value& callback);
    // The order of a child among its siblings: z-index, then place in the children.
    bool ordersBefore(const ZyViewProxy& a, const ZyViewProxy& b) const;
    bool isOwnChild(const ZyViewProxy& proxy) const;
    // The layout's size within the size, unset sides fitted to the content.
    Size barFittedSize(Size size);
    // Main thread: whether the view is the custom view of this proxy's bar item, and its
    // layout there.
    bool standsInBar(const ZyUIView& shown) const;
    void refitInBar(ZyUIView& shown);

    mutable Lock m_constraintMutex;
    LayoutConstraint m_layoutProperties;
    std::atomic<int32_t> m_zIndex{0};
    std::atomic<bool> m_hidden{false};

    mutable Lock m_parentMutex;
    WeakPtr<ZyViewProxy> m_parent;

    mutable ReadWriteLock m_childrenLock;
    std::vector<Ref<ZyViewProxy>> m_children;
    std::vector<Ref<ZyViewProxy>> m_pendingAdds;
    bool m_childAdopted = false;
    uint64_t m_nextChildOrdinal = 0;
    // The place among the parent's children, for z-order; none while not a child.
    static constexpr uint64_t kNotAChild = UINT64_MAX;
    std::atomic<uint64_t> m_childOrdinal{kNotAChild};

    mutable Lock m_viewMutex;
    RefPtr<ZyUIView> m_view;

    // Main-thread layout state.
    float m_verticalLayoutBoundary = 0;
    float m_horizontalLayoutBoundary = 0;
    float m_horizontalLayoutRowHeight = 0;
    mutable Lock m_sandboxMutex;
    Rect m_sandboxBounds;
    Point m_positionCache;
    Rect m_sizeCache;
    unsigned m_autoresizeCache = 0;

    std::atomic<bool> m_parentVisible{false};
    RecursiveLock m_destroyLock;
    std::atomic<bool> m_windowOpened{false};
    std::atomic<bool> m_windowOpening{false};
    std::atomic<int32_t> m_dirtyflags{0};
    std::atomic<bool> m_viewInitialized{false};
    bool m_repositioning = false;
    std::atomic<bool> m_viewDestroyed{false};
    std::atomic<bool> m_usingBarButtonItem{false};
    // Main thread.
    RefPtr<ui::BarButtonItem> m_barButtonItem;
    uint64_t m_lastRelayoutTick = 0;
};

} // namespace zy
