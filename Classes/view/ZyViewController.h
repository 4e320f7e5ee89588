#pragma once

#include "Classes/view/ZyViewProxy.h"
#include "platform/ui/ViewController.h"

namespace zy {

// What a view proxy that a controller presents answers (window proxies): the controller of
// its content, and optionally the appearance and rotation calls (the defaults do nothing).
class ZyUIViewController {
public:
    virtual ~ZyUIViewController() = default;
    virtual RefPtr<ui::ViewController> childViewController() = 0;
    virtual void viewWillAppear(bool) {}
    virtual void viewDidAppear(bool) {}
    virtual void viewWillDisappear(bool) {}
    virtual void viewDidDisappear(bool) {}
    virtual void willAnimateRotationToInterfaceOrientation(int, double) {}
};

// The platform controller that presents a view proxy: its view is the proxy's view, and it
// hands the appearance and rotation calls to the proxy and the proxy's child controller.
// Main thread only.
class ZyViewController : public ui::ViewController {
public:
    static Ref<ZyViewController> create(Ref<ZyViewProxy> proxy);
    ~ZyViewController() override;

    ZyViewProxy& proxy() const { return m_proxy.get(); }

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void willAnimateRotationToInterfaceOrientation(int orientation, double duration) override;
    // The application's root controller decides.
    bool shouldAutorotateToInterfaceOrientation(int orientation) override;

private:
    explicit ZyViewController(Ref<ZyViewProxy> proxy) : m_proxy(std::move(proxy)) {}
    ZyUIViewController* presented() const;
    template <class Fn> void forward(Fn&& fn);

    Ref<ZyViewProxy> m_proxy;
};

} // namespace zy
