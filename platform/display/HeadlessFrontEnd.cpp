/*
 * Stands in for a window. While started, a redraw request schedules one pass a frame interval
 * later, and that pass lays views out and reports the redraw done without drawing. stop detaches
 * the handler and cancels a pending pass.
 */
#include "platform/display/HeadlessFrontEnd.h"

#include "platform/ui/Animator.h"
#include "platform/ui/UpdateCycle.h"

namespace zy::display {

bool HeadlessFrontEnd::start(std::string&) {
    m_started = true;
    ui::UpdateCycle::shared().setRedrawHandler([this] { scheduleLayout(); });
    return true;
}

void HeadlessFrontEnd::stop() {
    if (!m_started) return;
    m_started = false;
    ui::UpdateCycle::shared().setRedrawHandler(nullptr);
    if (m_frame) m_frame->invalidate();
    m_frame = nullptr;
}

void HeadlessFrontEnd::scheduleLayout() {
    // While a pass is pending, later requests add nothing, so many changes make one layout.
    if (m_frame && m_frame->isValid()) return;
    // The pass a window makes before it draws a frame; nothing is drawn.
    m_frame = RunLoop::main().scheduleTimer(ui::Animator::kFrameInterval, false, [](Timer&) {
        ui::UpdateCycle::shared().layoutNow();
        ui::UpdateCycle::shared().didRedraw();
    });
}

} // namespace zy::display
