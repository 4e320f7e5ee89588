#pragma once

#include "Classes/widgets/ZyRootControllerAccess.h"
#include "Classes/widgets/ZyUIClipboardProxy.h"
#include "Classes/widgets/ZyUIiPhoneProxy.h"
#include "HolderScriptFixture.h"
#include "platform/ui/StatusBar.h"

#include <string>

namespace zy::test {

// A root controller stand-in: a root view and a record of the calls.
class TestRootAccess final : public ZyRootControllerAccess {
public:
    RefPtr<ui::View> root;
    Trace calls;
    RefPtr<ui::View> rootView() override { return root; }
    void resizeView() override { calls.add("resizeView"); }
    void repositionSubviews() override { calls.add("repositionSubviews"); }
};

// Scripts on a real bridge with the holder view, Zy.UI.Clipboard and Zy.UI.iPhone preloaded. The
// root controller is a stand-in whose root view is the holder's window.
class WidgetScripts : public HolderScripts {
protected:
    void SetUp() override {
        HolderScripts::SetUp();
        ui::StatusBar::shared().reset();
        ui::Pasteboard::general().clear();
        m_previousAccess = ZyRootControllerAccess::current();
        m_access = std::make_shared<TestRootAccess>();
        ZyRootControllerAccess::install(m_access);
    }
    void TearDown() override {
        HolderScripts::TearDown();
        ZyRootControllerAccess::install(m_previousAccess);
        m_access->root = nullptr;
        ui::StatusBar::shared().reset();
    }

    Ref<QuorlBridge> run(const std::string& source, const std::string& file = "widgets.js") {
        return runWith(file, source, {{"Clipboard", Value(m_clipboard)}, {"iPhone", Value(m_phone)}});
    }
    // Opens the holder in its window, which is also the root view.
    void open() {
        openHolder();
        m_access->root = m_window;
        drain();
    }
    template <class T> T& child(size_t index = 0) {
        auto* proxy = m_holder->children().array().get(index).objectAs<T>();
        EXPECT_TRUE(proxy) << "the script handed over no such view";
        return *proxy;
    }
    // A tap with all it sets off played out.
    void tap(Point p) {
        HolderScripts::tap(p);
        drain();
    }

    Ref<ZyUIClipboardProxy> m_clipboard = ZyProxy::make<ZyUIClipboardProxy>(nullptr);
    Ref<ZyUIiPhoneProxy> m_phone = ZyProxy::make<ZyUIiPhoneProxy>(nullptr);
    std::shared_ptr<TestRootAccess> m_access;
    std::shared_ptr<ZyRootControllerAccess> m_previousAccess;
};

} // namespace zy::test
