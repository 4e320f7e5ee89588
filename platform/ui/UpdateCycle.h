#pragma once

#include <functional>

namespace zy::ui {

// Coalesces layout and redraw requests into one pass of the main run loop. A front end that
// shows the screen installs a redraw handler; without one (headless) the flag only records
// that the picture changed. Main thread only.
class UpdateCycle {
public:
    static UpdateCycle& shared();

    void setNeedsLayout();
    void setNeedsRedraw();
    bool needsRedraw() const { return m_needsRedraw; }
    void didRedraw() { m_needsRedraw = false; }
    void setRedrawHandler(std::function<void()> handler);

    // Lays out every visible window now.
    void layoutNow();
    // What a touch or a key meets: the layout the application keeps pending of its own (see
    // setPendingLayoutHandler) runs first, then layoutNow.
    void layoutForInput();
    // Runs, on the main thread, the layout the application keeps waiting outside the windows'
    // views (a batch of its own, done later).
    void setPendingLayoutHandler(std::function<void()> handler) {
        m_pendingLayoutHandler = std::move(handler);
    }

private:
    UpdateCycle() = default;
    bool m_layoutScheduled = false;
    bool m_redrawScheduled = false;
    bool m_needsRedraw = true;
    std::function<void()> m_redrawHandler;
    std::function<void()> m_pendingLayoutHandler;
};

} // namespace zy::ui
