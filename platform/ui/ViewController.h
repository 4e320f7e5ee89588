#pragma once

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/View.h"

#include <string>

namespace zy::ui {

// Numbered as the platform numbers them.
enum class ModalTransitionStyle { CoverVertical = 0, FlipHorizontal = 1, CrossDissolve = 2, PartialCurl = 3 };
enum class ModalPresentationStyle { FullScreen = 0, PageSheet = 1, FormSheet = 2, CurrentContext = 3 };

// Manages one view: loads it on first use, hears when it appears and disappears, presents
// and dismisses modal controllers over it, and is asked about rotation. Main thread only.
class ViewController : public Responder {
public:
    static Ref<ViewController> create();
    ~ViewController() override;

    // Seconds a modal presentation or dismissal takes when animated.
    static constexpr double kModalTransitionDuration = 0.3;

    Ref<View> view();
    bool isViewLoaded() const { return static_cast<bool>(m_view); }
    void setView(RefPtr<View> view);
    // Makes the view; the default is a plain view of the application frame's size.
    virtual void loadView();
    virtual void viewDidLoad() {}

    virtual void viewWillAppear(bool) {}
    virtual void viewDidAppear(bool) {}
    virtual void viewWillDisappear(bool) {}
    virtual void viewDidDisappear(bool) {}

    const std::string& title() const { return m_title; }
    void setTitle(std::string title) { m_title = std::move(title); }
    // Whether a tab bar below hides while this controller is pushed (kept for whoever holds it).
    bool hidesBottomBarWhenPushed() const { return m_hidesBottomBar; }
    void setHidesBottomBarWhenPushed(bool hides) { m_hidesBottomBar = hides; }

    // Shows the controller's view over this one's window; its view appears, this one's
    // disappears. A controller presents one modal controller at a time.
    void presentModalViewController(Ref<ViewController> modal, bool animated);
    // Takes away the modal controller this one presents, or, called on the modal controller
    // itself, asks its presenter.
    void dismissModalViewController(bool animated);
    RefPtr<ViewController> modalViewController() const { return m_modal; }
    RefPtr<ViewController> parentViewController() const { return m_parent.lock(); }
    ModalTransitionStyle modalTransitionStyle() const { return m_transitionStyle; }
    void setModalTransitionStyle(ModalTransitionStyle style) { m_transitionStyle = style; }
    ModalPresentationStyle modalPresentationStyle() const { return m_presentationStyle; }
    void setModalPresentationStyle(ModalPresentationStyle style) { m_presentationStyle = style; }

    // Rotation, asked by the application for its key window's root controller.
    virtual bool shouldAutorotateToInterfaceOrientation(int orientation);
    virtual void willRotateToInterfaceOrientation(int, double) {}
    virtual void willAnimateRotationToInterfaceOrientation(int, double) {}
    virtual void didRotateFromInterfaceOrientation(int) {}
    int interfaceOrientation() const;

    virtual void didReceiveMemoryWarning() {}

    RefPtr<Responder> nextResponder() const override;

protected:
    ViewController();

private:
    void animatePresentation(View& modalView, Window& window, const Rect& target, ModalTransitionStyle style,
                             std::function<void(bool)> done);
    void animateDismissal(View& modalView, ModalTransitionStyle style, std::function<void(bool)> done);

    RefPtr<View> m_view;
    RefPtr<ViewController> m_modal;
    WeakPtr<ViewController> m_parent;
    bool m_hidesBottomBar = false;
    std::string m_title;
    ModalTransitionStyle m_transitionStyle = ModalTransitionStyle::CoverVertical;
    ModalPresentationStyle m_presentationStyle = ModalPresentationStyle::FullScreen;
    NotificationCenter::Token m_memoryObserver = 0;
};

} // namespace zy::ui
