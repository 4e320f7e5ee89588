#pragma once

#include "platform/ui/View.h"

namespace zy::ui {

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

    // Delivers the touches of one phase to their views.
    virtual void sendEvent(TouchPhase phase, const TouchSet& touches, const Event& event);

    // Screen coordinates to the window's own and back.
    Point convertFromScreen(Point p) const;
    Point convertToScreen(Point p) const;

    RefPtr<Responder> nextResponder() const override { return nullptr; }

protected:
    explicit Window(const Rect& frame);
    ~Window() override;

private:
    double m_level = LevelNormal;
    RefPtr<ViewController> m_rootViewController;
};

} // namespace zy::ui
