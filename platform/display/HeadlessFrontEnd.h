#pragma once

#include "platform/display/FrontEnd.h"
#include "platform/foundation/RunLoop.h"

namespace zy::display {

// No screen at all: the application runs and draws only when a snapshot is asked for. Its
// views are laid out all the same, at the frame a window would show, so what the screen would
// show is what a driver finds.
class HeadlessFrontEnd final : public FrontEnd {
public:
    ~HeadlessFrontEnd() override { stop(); }
    bool start(std::string& error) override;
    void stop() override;

private:
    void scheduleLayout();
    bool m_started = false;
    RefPtr<Timer> m_frame;
};

} // namespace zy::display
