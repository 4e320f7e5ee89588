#pragma once

#include "Classes/runtime/ZyProxy.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Dialog.h"

#include <atomic>
#include <cstdint>

namespace zy {

namespace ui {
class AlertView;
}

// A message with buttons over the platform's alert view. Alerts shown from threads other than
// the main one are shown one at a time: such a show waits while another of them is up, marks
// itself up, and waits for the main thread to show it. The mark belongs to the alert that set
// it; every road that ends a shown alert (a choice, hide, "ZySuspend", a second show, the end
// of its context) clears it and wakes the waiters, and a waiting thread gives up when its
// context shuts down. While shown the proxy keeps itself alive: the alert only borrows it.
class ZyUIAlertDialogProxy : public ZyProxy, public ui::DialogDelegate {
    ZY_OBJECT(ZyUIAlertDialogProxy, ZyProxy)
public:
    ZyUIAlertDialogProxy() = default;

    void show(const Value& args);
    // Optional dictionary: "animated" (default true). Main thread, not waited for.
    void hide(const Value& args);
    RefPtr<Dictionary> langConversionTable() const override;
    void destroy() override;

    // Main thread.
    ui::AlertView* alert() const { return m_alert.get(); }
    void dialogClickedButtonAtIndex(ui::Dialog& dialog, int index) override;
    void dialogDidDismiss(ui::Dialog& dialog, int index) override;

    // Whether an alert shown from another thread is up now (for tests and the driver).
    static bool alertUp();

protected:
    ~ZyUIAlertDialogProxy() override;

private:
    void showOnMain(uint64_t mark);
    // Dismisses the shown alert by code (no "click") and lets go of what showing it took.
    void endAlert(bool animated);
    void finishShown();

    RefPtr<ui::AlertView> m_alert;
    RefPtr<ZyUIAlertDialogProxy> m_hold;
    NotificationCenter::Token m_suspendObserver = 0;
    // The up mark this proxy's shown alert set; 0 when none.
    std::atomic<uint64_t> m_mark{0};
    std::atomic<bool> m_shown{false};
};

} // namespace zy
