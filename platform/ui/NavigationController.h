#pragma once

#include "platform/ui/NavigationBar.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/ViewController.h"

namespace zy::ui {

// A controller that shows its root controller's view under a 44-point navigation bar. Only
// the root level is kept: what the bar shows is filled in by whoever owns the root. It hands
// appearance and rotation calls on to the root controller. Main thread only.
class NavigationController : public ViewController {
public:
    static Ref<NavigationController> create(Ref<ViewController> root);
    ~NavigationController() override;

    ViewController& rootViewController() const { return m_root.get(); }
    // The controller whose view shows; the root, since no other level is pushed.
    ViewController& topViewController() const { return m_root.get(); }
    NavigationBar& navigationBar();
    // What the bar shows for the root level.
    NavigationItem& navigationItem() const { return m_item.get(); }

    bool isNavigationBarHidden() const { return m_barHidden; }
    void setNavigationBarHidden(bool hidden, bool animated);

    // The bottom toolbar, hidden until shown; it shows the root level's toolbar items.
    Toolbar& toolbar();
    bool isToolbarHidden() const { return m_toolbarHidden; }
    void setToolbarHidden(bool hidden, bool animated);
    const std::vector<Ref<BarButtonItem>>& toolbarItems() const { return m_toolbarItems; }
    // Animated: the items fade in.
    void setToolbarItems(std::vector<Ref<BarButtonItem>> items, bool animated);

    // The presentation-style setter came with system 3.2: earlier systems do not answer it.
    static bool answersModalPresentationStyle();

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void willAnimateRotationToInterfaceOrientation(int orientation, double duration) override;
    bool shouldAutorotateToInterfaceOrientation(int orientation) override;

protected:
    explicit NavigationController(Ref<ViewController> root);

private:
    void layoutContent();
    // Slides a bar in or out at the top or the bottom while the content follows it.
    void slideBar(View& bar, bool hidden, bool atTop);

    Ref<ViewController> m_root;
    Ref<NavigationItem> m_item;
    RefPtr<NavigationBar> m_bar;
    RefPtr<View> m_content;
    RefPtr<Toolbar> m_toolbar;
    std::vector<Ref<BarButtonItem>> m_toolbarItems;
    bool m_barHidden = false;
    bool m_toolbarHidden = true;
};

} // namespace zy::ui
