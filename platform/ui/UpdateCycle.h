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

private:
    UpdateCycle() = default;
    bool m_layoutScheduled = false;
    bool m_redrawScheduled = false;
    bool m_needsRedraw = true;
    std::function<void()> m_redrawHandler;
};

} // namespace zy::ui
