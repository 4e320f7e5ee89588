#pragma once

#include "Classes/runtime/ZyProxy.h"

#include <mutex>

namespace zy {

// UI.iPhone: the presentation constants, the row-animation and activity-indicator style
// objects, and the application's status bar, icon badge and shake-to-edit flag. Reads are
// answered on the main thread while the caller waits; writes go there without waiting.
class ZyUIiPhoneProxy : public ZyProxy {
    ZY_OBJECT(ZyUIiPhoneProxy, ZyProxy)
public:
    ZyUIiPhoneProxy() = default;

    int MODAL_PRESENTATION_FULLSCREEN() const { return 0; }
    int MODAL_PRESENTATION_PAGESHEET() const { return 1; }
    int MODAL_PRESENTATION_FORMSHEET() const { return 2; }
    int MODAL_PRESENTATION_CURRENT_CONTEXT() const { return 3; }
    int MODAL_TRANSITION_STYLE_COVER_VERTICAL() const { return 0; }
    int MODAL_TRANSITION_STYLE_FLIP_HORIZONTAL() const { return 1; }
    int MODAL_TRANSITION_STYLE_CROSS_DISSOLVE() const { return 2; }
    int MODAL_TRANSITION_STYLE_PARTIAL_CURL() const { return 3; }

    // Made once with the proxy's page context; a memory warning drops both.
    Value RowAnimationStyle() const;
    Value ActivityIndicatorStyle() const;
    void didReceiveMemoryWarning(const Value& notification) override;

    bool statusBarHidden() const;
    void setStatusBarHidden(const Value& value);
    int statusBarStyle() const;
    void setStatusBarStyle(const Value& value);
    int appBadge() const;
    void setAppBadge(const Value& value);
    bool appSupportsShakeToEdit() const;
    void setAppSupportsShakeToEdit(const Value& value);
    // Optional dictionary: "animated" (default true), "animationStyle" (default 2, a slide).
    void showStatusBar(const Value& args);
    void hideStatusBar(const Value& args);

private:
    void setStatusBarHiddenOnMain(bool hidden, int animation);
    void statusBarCall(const Value& args, bool hidden);

    mutable std::mutex m_constantsMutex; // guards the two objects below
    mutable RefPtr<ZyProxy> m_rowAnimationStyle;
    mutable RefPtr<ZyProxy> m_activityIndicatorStyle;
};

} // namespace zy
