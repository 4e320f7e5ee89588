#pragma once

#include "Classes/view/ZyLayoutQueue.h"
#include "Classes/view/ZyUIView.h"
#include "Classes/view/ZyUIViewProxy.h"
#include "UiTestSupport.h"
#include "platform/ui/Window.h"

#include <string>
#include <utility>
#include <vector>

namespace zy::test {

// A view proxy without a script context, its properties written as a script would.
inline Ref<ZyUIViewProxy> makeView(std::vector<std::pair<std::string, Value>> properties = {}) {
    Ref<ZyUIViewProxy> proxy = ZyProxy::make<ZyUIViewProxy>(nullptr);
    for (const auto& [key, value] : properties)
        proxy->setValueForKey(value, key);
    return proxy;
}

// Opens the root's window as a window proxy does: visible, opening, its view in a platform
// window of that frame, the children arranged, opened. Main thread.
inline Ref<ui::Window> openInWindow(ZyViewProxy& root, const Rect& frame) {
    Ref<ui::Window> window = ui::Window::create(frame);
    root.setParentVisible(true);
    root.windowWillOpen();
    root.setSandboxBounds(window->bounds());
    root.insertIntoView(window.get(), window->bounds());
    root.layoutChildren(false);
    root.windowDidOpen();
    return window;
}

// The UI stand-in on a manual clock, with the layout queue left empty and stopped.
class ViewTest : public UiTest {
protected:
    void TearDown() override {
        settleLayout();
        for (auto& proxy : m_made)
            proxy->destroy();
        m_made.clear();
        UiTest::TearDown();
    }
    // Ticks until the queue's timer has stopped.
    void settleLayout() {
        for (int i = 0; i < 100 && ZyLayoutQueue::timerRunning(); ++i)
            advance(0.05);
    }
    Ref<ZyUIViewProxy> view(std::vector<std::pair<std::string, Value>> properties = {}) {
        Ref<ZyUIViewProxy> proxy = makeView(std::move(properties));
        m_made.push_back(proxy);
        return proxy;
    }
    std::vector<Ref<ZyUIViewProxy>> m_made;
};

inline Value px(double v) {
    return Value(v);
}

} // namespace zy::test
