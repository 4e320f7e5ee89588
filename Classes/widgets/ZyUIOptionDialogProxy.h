#pragma once

#include "Classes/runtime/ZyProxy.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/render/Geometry.h"
#include "platform/ui/Dialog.h"

#include <atomic>

namespace zy {

namespace ui {
class ActionSheet;
}
class ZyViewProxy;

// A list of choices over the platform's action sheet; on a pad a popover at an anchor (a bar
// button, a toolbar, a view or a rectangle of a view), shown again at it after a rotation.
// While shown the proxy keeps itself alive, since the sheet only borrows it as its delegate;
// every dismissal, and the end of its context, lets go of that hold and of the rotation
// observer. The sheet lives on the main thread.
class ZyUIOptionDialogProxy : public ZyProxy, public ui::DialogDelegate {
    ZY_OBJECT(ZyUIOptionDialogProxy, ZyProxy)
public:
    ZyUIOptionDialogProxy() = default;

    // Optional dictionary (pad only): "view", "rect", "animated" (default true). Checked on
    // the calling thread, shown on the main thread without waiting.
    void show(const Value& args);
    RefPtr<Dictionary> langConversionTable() const override;
    // The sheet goes with the context.
    void destroy() override;

    // Main thread.
    ui::ActionSheet* actionSheet() const { return m_actionSheet.get(); }
    bool isShown() const { return m_shown.load(); }
    void dialogClickedButtonAtIndex(ui::Dialog& dialog, int index) override;
    void dialogDidDismiss(ui::Dialog& dialog, int index) override;

    // The index a rotation dismisses with; a choice of it is ignored.
    static constexpr int kRotationIndex = -2;

protected:
    ~ZyUIOptionDialogProxy() override;

private:
    void showOnMain(const Value& options);
    Ref<ui::ActionSheet> makeSheet();
    void updateOptionDialogNow();
    void updateOptionDialog();
    void scheduleReshow(Duration delay);
    // Dismisses the shown sheet (without a choice) and lets go of what showing it took.
    void dropSheet();
    void finishShown();

    RefPtr<ui::ActionSheet> m_actionSheet;
    RefPtr<ZyViewProxy> m_dialogView;
    Rect m_dialogRect;
    bool m_animated = true;
    RefPtr<ZyUIOptionDialogProxy> m_hold;
    NotificationCenter::Token m_orientationObserver = 0;
    RefPtr<Timer> m_reshow;
    std::atomic<bool> m_shown{false};
};

} // namespace zy
