#pragma once

#include "platform/ui/Application.h"
#include "platform/ui/Dialog.h"

#include <string>
#include <vector>

namespace zy::test {

// Writes each delegate call as "clicked 1", "willDismiss 1", "didDismiss 1".
struct RecordingDialogDelegate : ui::DialogDelegate {
    void dialogClickedButtonAtIndex(ui::Dialog&, int index) override {
        log.push_back("clicked " + std::to_string(index));
    }
    void dialogWillDismiss(ui::Dialog&, int index) override {
        log.push_back("willDismiss " + std::to_string(index));
    }
    void dialogDidDismiss(ui::Dialog&, int index) override {
        log.push_back("didDismiss " + std::to_string(index));
    }
    std::vector<std::string> log;
};

// Taps the middle of a view, as a finger would.
inline void tapView(const ui::View& view) {
    Rect r = view.convertRectToView(view.bounds(), nullptr);
    Point p{r.midX(), r.midY()};
    if (RefPtr<ui::Window> window = view.window()) p = window->convertToScreen(p);
    ui::TouchRouter& router = ui::Application::shared().touchRouter();
    router.touchDown(1, p);
    router.touchUp(1, p);
}

} // namespace zy::test
