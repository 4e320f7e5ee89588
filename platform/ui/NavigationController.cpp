/*
 * Builds the navigation controller's view: a container holding the content view, the bar and a
 * bottom toolbar, whose own layout calls back into layoutContent. layoutContent computes every
 * frame. It takes the bar's height from its preferred height, fits the content between whichever
 * bars show, and moves the root controller's view into the content view. Hiding a bar applies at
 * once or slides it through slideBar inside an Animator block. Flags and toolbar items set before
 * the view loads are kept and applied when it loads. Appearance and rotation calls go straight to
 * the root.
 */
#include "platform/ui/NavigationController.h"

#include "platform/foundation/DeviceProfile.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Screen.h"

namespace zy::ui {

namespace {

// Lays the bar and the content out whenever the container's size changes.
class NavigationContainerView : public View {
public:
    static Ref<NavigationContainerView> create(const Rect& frame, std::function<void()> layout) {
        return adoptRef(new NavigationContainerView(frame, std::move(layout)));
    }
    void layoutSubviews() override {
        // This runs on each layout of the container, so a size change re-places the bars and the
        // content.
        if (m_layout) m_layout();
    }

private:
    NavigationContainerView(const Rect& frame, std::function<void()> layout)
        : View(frame), m_layout(std::move(layout)) {}
    std::function<void()> m_layout;
};

} // namespace

Ref<NavigationController> NavigationController::create(Ref<ViewController> root) {
    return adoptRef(new NavigationController(std::move(root)));
}

NavigationController::NavigationController(Ref<ViewController> root)
    : m_root(std::move(root)), m_item(NavigationItem::create(m_root->title())) {}

NavigationController::~NavigationController() = default;

bool NavigationController::answersModalPresentationStyle() {
    // A result of zero or more means the system is at "3.2" or later.
    return DeviceProfile::current().compareSystemVersion("3.2") >= 0;
}

NavigationBar& NavigationController::navigationBar() {
    // m_bar is set only by loadView; the view() call comes first so the bar exists before it is
    // dereferenced.
    view();
    return *m_bar;
}

void NavigationController::loadView() {
    Rect frame(Point(), Screen::main().applicationFrame().size);
    WeakPtr<ViewController> weak(this);
    // A weak pointer keeps the container and bar callbacks from holding the controller alive; the
    // cast holds because only this controller builds the lambda.
    auto relayout = [weak] {
        if (RefPtr<ViewController> self = weak.lock())
            static_cast<NavigationController&>(*self).layoutContent();
    };
    Ref<View> container = NavigationContainerView::create(frame, relayout);
    container->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    // The root's view fills a content view between the bars, so what lays itself out in its
    // superview's bounds stays clear of them.
    Ref<View> content =
        View::create(Rect(0, NavigationBar::kHeight, frame.width(), frame.height() - NavigationBar::kHeight));
    Ref<NavigationBar> bar = NavigationBar::create(Rect(0, 0, frame.width(), NavigationBar::kHeight));
    bar->setAutoresizingMask(AutoresizingFlexibleWidth);
    bar->pushNavigationItem(m_item);
    // Hidden flags set before loading take effect here.
    bar->setHidden(m_barHidden);
    // A prompt makes the bar taller.
    bar->setHeightChanged(relayout);
    Ref<Toolbar> toolbar = Toolbar::create(Rect(0, frame.height(), frame.width(), Toolbar::kHeight));
    toolbar->setAutoresizingMask(AutoresizingFlexibleWidth);
    toolbar->setItems(m_toolbarItems);
    toolbar->setHidden(m_toolbarHidden);
    // The controller keeps its own references to the three views while the container also holds
    // them.
    m_bar = bar.ptr();
    m_toolbar = toolbar.ptr();
    m_content = content.ptr();
    container->addSubview(content);
    container->addSubview(bar);
    container->addSubview(toolbar);
    setView(container);
    layoutContent();
}

Toolbar& NavigationController::toolbar() {
    view();
    return *m_toolbar;
}

void NavigationController::layoutContent() {
    // Before loading there is nothing to place; loadView applies the flags instead.
    if (!isViewLoaded()) return;
    Rect bounds = view()->bounds();
    double barHeight = m_bar->preferredHeight();
    // For example, bounds 460 high, a bar with a prompt and a hidden toolbar put the content at y
    // 74 and 386 high.
    double top = m_barHidden ? 0 : barHeight;
    double bottom = m_toolbarHidden ? 0 : Toolbar::kHeight;
    // A hidden bar keeps the place it shows in.
    m_bar->setFrame(Rect(bounds.x(), bounds.y(), bounds.width(), barHeight));
    m_toolbar->setFrame(Rect(bounds.x(), bounds.maxY() - Toolbar::kHeight, bounds.width(), Toolbar::kHeight));
    m_content->setFrame(Rect(bounds.x(), bounds.y() + top, bounds.width(), bounds.height() - top - bottom));
    Ref<View> rootView = m_root->view();
    // The root's view is added on the first layout, and again if it was moved elsewhere.
    if (rootView->superview().get() != m_content.get()) m_content->addSubview(rootView);
    rootView->setFrame(Rect(Point(), m_content->bounds().size));
}

void NavigationController::slideBar(View& bar, bool hidden, bool atTop) {
    // The bar slides out of (or into) its edge while the content follows it.
    Ref<View> moving(bar);
    Rect shown = moving->frame();
    // The bar moves its own height past its edge; for example, a 44-point top bar at y 0 goes to y
    // −44.
    Rect away = shown.offset(0, atTop ? -shown.height() : shown.height());
    // The bar is unhidden even when hiding, so the slide can be seen.
    moving->setHidden(false);
    if (!hidden) moving->setFrame(away);
    Ref<ViewController> self(*this);
    Animator::animate(
        {0.3},
        [&] {
            layoutContent();
            // This comes after layoutContent, which sets the bar's resting frame, so the sliding
            // frame wins.
            moving->setFrame(hidden ? away : shown);
        },
        [self, moving, atTop](bool) {
            auto& nav = static_cast<NavigationController&>(self.get());
            // Visibility is taken from the current flag, so a toggle made during the slide decides
            // the end state, and layoutContent restores the resting frame.
            moving->setHidden(atTop ? nav.m_barHidden : nav.m_toolbarHidden);
            nav.layoutContent();
        });
}

void NavigationController::setNavigationBarHidden(bool hidden, bool animated) {
    // Setting the same value does nothing, so a slide does not restart.
    if (hidden == m_barHidden) return;
    m_barHidden = hidden;
    if (!isViewLoaded()) return;
    if (!animated) {
        m_bar->setHidden(hidden);
        layoutContent();
        return;
    }
    slideBar(*m_bar, hidden, true);
}

void NavigationController::setToolbarHidden(bool hidden, bool animated) {
    if (hidden == m_toolbarHidden) return;
    m_toolbarHidden = hidden;
    if (!isViewLoaded()) return;
    if (!animated) {
        m_toolbar->setHidden(hidden);
        layoutContent();
        return;
    }
    slideBar(*m_toolbar, hidden, false);
}

void NavigationController::setToolbarItems(std::vector<Ref<BarButtonItem>> items, bool animated) {
    m_toolbarItems = std::move(items);
    if (!isViewLoaded()) return;
    m_toolbar->setItems(m_toolbarItems);
    // An empty list or an unanimated change needs no fade.
    if (!animated || m_toolbarItems.empty()) return;
    // The new items fade in.
    m_toolbar->layoutIfNeeded();
    std::vector<Ref<View>> views;
    for (const Ref<BarButtonItem>& item : m_toolbarItems) {
        Ref<View> shown = item->view();
        shown->setAlpha(0);
        views.push_back(shown);
    }
    Animator::animate({0.3}, [&] {
        for (const Ref<View>& shown : views)
            shown->setAlpha(1);
    });
}

void NavigationController::viewWillAppear(bool animated) {
    // Each appearance and rotation call is forwarded unchanged to the root controller.
    m_root->viewWillAppear(animated);
}

void NavigationController::viewDidAppear(bool animated) {
    m_root->viewDidAppear(animated);
}

void NavigationController::viewWillDisappear(bool animated) {
    m_root->viewWillDisappear(animated);
}

void NavigationController::viewDidDisappear(bool animated) {
    m_root->viewDidDisappear(animated);
}

void NavigationController::willAnimateRotationToInterfaceOrientation(int orientation, double duration) {
    m_root->willAnimateRotationToInterfaceOrientation(orientation, duration);
}

bool NavigationController::shouldAutorotateToInterfaceOrientation(int orientation) {
    return m_root->shouldAutorotateToInterfaceOrientation(orientation);
}

} // namespace zy::ui
