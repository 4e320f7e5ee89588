/*
 * Hands ZyWindowProxy callbacks, installed once during static initialization, that reach the
 * application window, the splash state and modal presentation.
 */
#include "Classes/app/ZyApp.h"
#include "Classes/view/ZyWindowProxy.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace zy {

namespace {

// Windows reach the application window, the splash image and modal presentation
// here.
const bool g_windowHooks = [] {
    // Each callback looks up the instance when called, so without one they return null or false
    // and do nothing.
    ZyWindowProxy::installApplication({
        [] {
            RefPtr<ZyApp> app = ZyApp::app();
            return app ? app->window() : nullptr;
        },
        [] {
            RefPtr<ZyApp> app = ZyApp::app();
            return app && app->isSplashVisible();
        },
        [] {
            RefPtr<ZyApp> app = ZyApp::app();
            return app ? app->splash() : nullptr;
        },
        [] {
            if (RefPtr<ZyApp> app = ZyApp::app()) app->hideSplash();
        },
        [] {
            // The view returned by attachSplash is dropped here; the splash callback reaches it.
            if (RefPtr<ZyApp> app = ZyApp::app()) app->attachSplash();
        },
        [](ui::ViewController& modal, bool animated) {
            if (RefPtr<ZyApp> app = ZyApp::app()) app->showModalController(modal, animated);
        },
        [](ui::ViewController& modal, bool animated) {
            if (RefPtr<ZyApp> app = ZyApp::app()) app->hideModalController(modal, animated);
        },
    });
    return true;
}();

} // namespace

} // namespace zy
