#pragma once

#include "platform/ui/View.h"

#include <nlohmann/json.hpp>
#include <string>

namespace zy::display {

// The shown windows and their views as JSON: class, frame (in the superview), screen (the
// rectangle covered on the screen), alpha, hidden, text, image source and subviews.
nlohmann::json dumpViewTree();
nlohmann::json dumpView(const ui::View& view);

// The front-most view that shows exactly this text and can be seen (it and its ancestors not
// hidden, not transparent, on the screen); null when there is none.
RefPtr<ui::View> findViewShowingText(const std::string& text);

// The centre of a view's bounds, in screen points.
Point screenCenter(const ui::View& view);

} // namespace zy::display
