/*
 * Gathers layout and redraw requests into one task each on the main run loop, so many requests
 * before the loop turns cost one pass.
 */
#include "platform/ui/UpdateCycle.h"

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

namespace zy::ui {

UpdateCycle& UpdateCycle::shared() {
    // Allocated once and never deleted, so it stays valid through static destruction.
    static UpdateCycle* cycle = new UpdateCycle;
    return *cycle;
}

void UpdateCycle::setNeedsLayout() {
    if (m_layoutScheduled) return;
    m_layoutScheduled = true;
    RunLoop::main().post([this] {
        // Cleared before the pass, so a request made during layout schedules another.
        m_layoutScheduled = false;
        layoutNow();
    });
}

void UpdateCycle::setNeedsRedraw() {
    m_needsRedraw = true;
    if (!m_redrawHandler || m_redrawScheduled) return;
    m_redrawScheduled = true;
    RunLoop::main().post([this] {
        m_redrawScheduled = false;
        // Checked again when the task runs, since didRedraw may have cleared the flag meanwhile.
        if (m_redrawHandler && m_needsRedraw) m_redrawHandler();
    });
}

void UpdateCycle::setRedrawHandler(std::function<void()> handler) {
    m_redrawHandler = std::move(handler);
    if (m_redrawHandler) setNeedsRedraw();
}

void UpdateCycle::layoutNow() {
    for (const Ref<Window>& window : Application::shared().windows())
        window->layoutIfNeeded();
}

void UpdateCycle::layoutForInput() {
    if (m_pendingLayoutHandler) m_pendingLayoutHandler();
    layoutNow();
}

} // namespace zy::ui
