#pragma once

#include "platform/display/FrontEnd.h"

namespace zy::display {

// No screen at all: the application runs and draws only when a snapshot is asked for.
class HeadlessFrontEnd final : public FrontEnd {
public:
    bool start(std::string&) override { return true; }
    void stop() override {}
};

} // namespace zy::display
