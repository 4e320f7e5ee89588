#pragma once

#include "platform/ui/View.h"

namespace zy::ui {

class ScrollView;
class ViewController;

// A top-level view on the screen. Windows start hidden; a shown window is listed by the
// application and drawn in the order of its level, then of showing. One window is key.
class Window : public View {
public:
    static Ref<Window> create(const Rect& frame);

    static constexpr double LevelNormal = 0;
    static constexpr double LevelStatusBar = 1000;
    static constexpr double LevelAlert = 2000;

    void makeKeyAndVisible();
    void makeKeyWindow();
    bool isKeyWindow() const;
    double windowLevel() const { return m_level; }
    void setWindowLevel(double level) { m_level = level; }

    void setHidden(bool hidden) override;

    // The controller whose view fills the window; it gets appearance and rotation calls.
    RefPtr<ViewController> rootViewController() const;
    void setRootViewController(RefPtr<ViewController> controller);

    // Delivers the touches of one phase to their views. Each new touch is offered to the
    // scroll views among its view's ancestors: once it has moved far enough, the innermost
    // that scrolls that way takes it, and the view gets touchesCancelled.
    virtual void sendEvent(TouchPhase phase, const TouchSet& touches, const Event& event);

    // Screen coordinates to the window's own and back.
    Point convertFromScreen(Point p) const;
    Point convertToScreen(Point p) const;

    RefPtr<Responder> nextResponder() const override { return nullptr; }

protected:
    explicit Window(const Rect& frame);
    ~Window() override;

private:
    struct ScrollTouch {
        Ref<Touch> touch;
        Point down;
        std::vector<WeakPtr<ScrollView>> candidates;
        RefPtr<ScrollView> owner;
        bool decided = false;
    };
    ScrollTouch* findScrollTouch(const Touch& touch);
    // True when a scroll view keeps the touch from its view.
    bool offerToScrollViews(TouchPhase phase, const Ref<Touch>& touch, const Event& event);

    std::vector<ScrollTouch> m_scrollTouches;
    double m_level = LevelNormal;
    RefPtr<ViewController> m_rootViewController;
};

} // namespace zy::ui
