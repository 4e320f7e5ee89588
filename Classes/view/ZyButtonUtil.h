#pragma once

#include "platform/base/Object.h"

namespace zy {

namespace ui {
class View;
}

// The native controls behind the button ids that scripts give buttons ("style") and bar
// buttons ("systemButton"). Main thread only.
class ZyButtonUtil {
public:
    ZyButtonUtil() = delete;

    // -16 contact add, -15 detail disclosure, -14 dark info, -13 light info (platform
    // buttons 5, 2, 4, 3); -2 a small white activity indicator, already spinning; anything
    // else null.
    static RefPtr<ui::View> systemButtonWithType(int type);
    // The system button of that id, else the platform button of that type number (a number
    // the platform does not know gives its rounded rectangle).
    static Ref<ui::View> buttonWithType(int type);
};

} // namespace zy
