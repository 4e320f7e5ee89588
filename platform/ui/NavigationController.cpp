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
    return DeviceProfile::current().compareSystemVersion("3.2") >= 0;
}

NavigationBar& NavigationController::navigationBar() {
    view();
    return *m_bar;
}

void NavigationController::loadView() {
    Rect frame(Point(), Screen::main().applicationFrame().size);
    WeakPtr<ViewController> weak(this);
    Ref<View> container = NavigationContainerView::create(frame, [weak] {
        if (RefPtr<ViewController> self = weak.lock())
            static_cast<NavigationController&>(*self).layoutContent();
    });
    container->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    // The root's view fills a content view below the bar, so what lays itself out in its
    // superview's bounds stays clear of the bar.
    Ref<View> content =
        View::create(Rect(0, NavigationBar::kHeight, frame.width(), frame.height() - NavigationBar::kHeight));
    Ref<NavigationBar> bar = NavigationBar::create(Rect(0, 0, frame.width(), NavigationBar::kHeight));
    bar->setAutoresizingMask(AutoresizingFlexibleWidth);
    bar->pushNavigationItem(m_item);
    bar->setHidden(m_barHidden);
    m_bar = bar.ptr();
    m_content = content.ptr();
    container->addSubview(content);
    container->addSubview(bar);
    setView(container);
    layoutContent();
}

void NavigationController::layoutContent() {
    if (!isViewLoaded()) return;
    Rect bounds = view()->bounds();
    double top = m_barHidden ? 0 : NavigationBar::kHeight;
    m_bar->setFrame(Rect(bounds.x(), bounds.y(), bounds.width(), NavigationBar::kHeight));
    m_content->setFrame(Rect(bounds.x(), bounds.y() + top, bounds.width(), bounds.height() - top));
    Ref<View> rootView = m_root->view();
    if (rootView->superview().get() != m_content.get()) m_content->addSubview(rootView);
    rootView->setFrame(Rect(Point(), m_content->bounds().size));
}

void NavigationController::setNavigationBarHidden(bool hidden, bool animated) {
    if (hidden == m_barHidden) return;
    m_barHidden = hidden;
    if (!isViewLoaded()) return;
    if (!animated) {
        m_bar->setHidden(hidden);
        layoutContent();
        return;
    }
    // Slides the bar out of (or into) the top while the content follows it.
    Ref<NavigationBar> bar(*m_bar);
    Rect bounds = view()->bounds();
    Rect shown(bounds.x(), bounds.y(), bounds.width(), NavigationBar::kHeight);
    Rect away = shown.offset(0, -NavigationBar::kHeight);
    bar->setHidden(false);
    if (!hidden) bar->setFrame(away);
    Ref<ViewController> self(*this);
    Animator::animate(
        {0.3},
        [&] {
            layoutContent();
            bar->setFrame(hidden ? away : shown);
        },
        [self, bar](bool) {
            auto& nav = static_cast<NavigationController&>(self.get());
            bar->setHidden(nav.m_barHidden);
            nav.layoutContent();
        });
}

void NavigationController::viewWillAppear(bool animated) {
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
