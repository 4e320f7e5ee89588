/*
 * Supports root view controller tests by putting a ZyRootViewController into a key window the size
 * of the screen. TestWindow acts as a window proxy: it reports fixed orientation flags, passes
 * flag changes up to its parent, and records focus and blur under its own name in a Calls vector
 * that a test shares. RecordingController records its appear and disappear calls in the same way.
 * show() must run before open or close, because both of those use root. TearDown destroys the
 * windows before it clears the hook, the root and the key window.
 */
#pragma once

#include "Classes/view/ZyRootViewController.h"
#include "Classes/view/ZyUIViewProxy.h"
#include "Classes/view/ZyViewController.h"
#include "TempBundle.h"
#include "ValueBuilders.h"
#include "ViewTestSupport.h"
#include "platform/foundation/PropertyList.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

#include <memory>
#include <string>
#include <vector>

namespace zy::test {

using Calls = std::shared_ptr<std::vector<std::string>>;

// A window as the root controller sees one: flags, focus hooks and a controller, each call
// written down.
class TestWindow final : public ZyUIViewProxy, public ZyOrientationController, public ZyRootWindowHooks {
public:
    // Passes itself, not the child it was given, so the parent sees this window as the controller
    // whose flags changed.
    void childOrientationControllerChangedFlags(ZyOrientationController*) override {
        if (parent) parent->childOrientationControllerChangedFlags(this);
    }
    int orientationFlags() const override { return flags; }
    ZyOrientationController* parentOrientationController() const override { return parent; }
    void setParentOrientationController(ZyOrientationController* p) override { parent = p; }
    void tabFocus() override { calls->push_back(name + " focus"); }
    void tabBlur() override { calls->push_back(name + " blur"); }
    bool isChildOfTab() const override { return inTab; }
    RefPtr<ui::ViewController> navController() const override { return nullptr; }
    // Created on first use and cached, so the root controller receives the same controller for
    // every open, focus and close.
    Ref<ZyViewController> controller() override {
        if (!m_controller) m_controller = ZyViewController::create(Ref<ZyViewProxy>(*this));
        return Ref<ZyViewController>(*m_controller);
    }
    // Drops the cached controller, which was created from a reference to this proxy, before the
    // base teardown runs.
    void destroy() override {
        m_controller = nullptr;
        ZyUIViewProxy::destroy();
    }

    std::string name;
    Calls calls;
    int flags = 0;
    bool inTab = false;
    // Not owned: only set through setParentOrientationController.
    ZyOrientationController* parent = nullptr;

private:
    RefPtr<ZyViewController> m_controller;
};

// A controller that writes down its appear and rotation calls.
class RecordingController final : public ui::ViewController {
public:
    RecordingController(std::string name, Calls calls) : m_name(std::move(name)), m_calls(std::move(calls)) {}
    void viewWillAppear(bool) override { m_calls->push_back(m_name + " will appear"); }
    void viewDidAppear(bool) override { m_calls->push_back(m_name + " did appear"); }
    void viewWillDisappear(bool) override { m_calls->push_back(m_name + " will disappear"); }
    void viewDidDisappear(bool) override { m_calls->push_back(m_name + " did disappear"); }

private:
    std::string m_name;
    Calls m_calls;
};

// A root controller shown in the key window of the screen's size, the device's first
// orientation report heard.
class RootControllerTest : public ViewTest {
protected:
    void SetUp() override {
        // A fresh record for each test, so calls from one test never reach the next one's
        // expectations.
        ViewTest::SetUp();
        calls = std::make_shared<std::vector<std::string>>();
        bundle.emplace("zy-root");
    }
    void TearDown() override {
        // Windows go first, while the root and the hook they may reach still exist. The bundle
        // goes last, after the base teardown.
        for (auto& w : windows)
            w->destroy();
        windows.clear();
        ZyRootViewController::installAppControllerHook(nullptr);
        if (window) window->setRootViewController(nullptr);
        root = nullptr;
        window = nullptr;
        ViewTest::TearDown();
        bundle.reset();
    }
    void writeInfo(const Value& info) {
        // An ASSERT inside a helper ends only the helper, so a caller that must stop should check
        // HasFatalFailure afterwards.
        ASSERT_TRUE(writePropertyList((bundle->bundle() / "Info.plist").string(), info));
    }
    // Pass false to show the root without the device's first orientation report.
    void show(bool report = true) {
        root = ZyRootViewController::create();
        RefPtr<ZyRootViewController> shown = root;
        // The hook captures its own reference, so the root it returns stays alive as long as the
        // hook is installed.
        ZyRootViewController::installAppControllerHook([shown] { return shown; });
        window = ui::Window::create(ui::Screen::main().bounds());
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        if (report) ui::Device::current().announceOrientation();
        drain();
    }
    Ref<TestWindow> makeWindow(std::string name, int flags = 0) {
        // Recorded in windows so that TearDown destroys it even if the test never closes it.
        Ref<TestWindow> w = ZyProxy::make<TestWindow>(nullptr);
        w->name = std::move(name);
        w->calls = calls;
        w->flags = flags;
        windows.push_back(w);
        return w;
    }
    // Opens a window as a window proxy attaches one.
    void open(TestWindow& w) {
        // The view is attached first, then the window is opened, then it is focused. close()
        // reverses this order.
        root->view()->addSubview(Ref<ui::View>(w.view()));
        root->openWindow(w);
        root->windowFocused(w.controller().ptr());
    }
    void close(TestWindow& w) {
        root->windowClosed(w.controller().ptr());
        root->closeWindow(w);
        w.view().removeFromSuperview();
    }
    void open(const Ref<TestWindow>& w) { open(*w); }
    void close(const Ref<TestWindow>& w) { close(*w); }

    Calls calls;
    std::optional<TempBundle> bundle;
    RefPtr<ZyRootViewController> root;
    RefPtr<ui::Window> window;
    std::vector<Ref<TestWindow>> windows;
};

} // namespace zy::test
