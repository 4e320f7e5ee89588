#include "Classes/widgets/ZyUIAlertDialogProxy.h"

#include "Classes/runtime/ClassKinds.h"
#include "Classes/runtime/ZyUtils.h"
#include "Classes/script/QuorlContext.h"
#include "Classes/widgets/OptionsArgument.h"
#include "platform/base/ClassRegistry.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/AlertView.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace zy {

ZY_REGISTER_CLASS(ZyUIAlertDialogProxy, [](ClassBuilder<ZyUIAlertDialogProxy>& c) {
    c.method("show:", &ZyUIAlertDialogProxy::show)
        .method("hide:", &ZyUIAlertDialogProxy::hide)
        .kind(KindProxy)
        .defaultFactory();
})

namespace {

constexpr const char* kSuspend = "ZySuspend";
constexpr const char* kContextShutdown = "ZyContextShutdown";

// The one "up" mark of alerts shown from other threads: the number of the show that set it,
// 0 when none is up.
struct AlertTurn {
    std::mutex mutex;
    std::condition_variable changed;
    uint64_t up = 0;
    uint64_t lastMark = 0;
};

AlertTurn& alertTurn() {
    static AlertTurn* turn = new AlertTurn;
    return *turn;
}

// Clears the mark when it is still this one's, and wakes every waiter either way.
void clearMark(uint64_t mark) {
    AlertTurn& turn = alertTurn();
    {
        std::lock_guard guard(turn.mutex);
        if (mark != 0 && turn.up == mark) turn.up = 0;
    }
    turn.changed.notify_all();
}

// Waits for no alert to be up, then marks one up; 0 when the calling thread's context shut
// down meanwhile.
uint64_t takeTurn() {
    AlertTurn& turn = alertTurn();
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    QuorlContext* context = QuorlContext::current();
    auto* bridge = context ? dynamic_cast<Object*>(context->delegate()) : nullptr;
    NotificationCenter::Token observer = NotificationCenter::defaultCenter().addObserver(
        kContextShutdown,
        [cancelled](const Notification&) {
            AlertTurn& t = alertTurn();
            {
                std::lock_guard guard(t.mutex);
                cancelled->store(true);
            }
            t.changed.notify_all();
        },
        bridge);
    uint64_t mark = 0;
    {
        std::unique_lock lock(turn.mutex);
        // A shutdown announced before the observer was in place shows only as the context's
        // stop, which wakes nothing here: look again every 50 ms.
        while (!(turn.up == 0 || cancelled->load() || (context && !context->running())))
            turn.changed.wait_for(lock, std::chrono::milliseconds(50));
        if (turn.up == 0 && !cancelled->load()) {
            mark = ++turn.lastMark;
            turn.up = mark;
        }
    }
    NotificationCenter::defaultCenter().removeObserver(observer);
    return mark;
}

} // namespace

ZyUIAlertDialogProxy::~ZyUIAlertDialogProxy() {
    if (m_alert) m_alert->setDelegate(nullptr);
}

bool ZyUIAlertDialogProxy::alertUp() {
    AlertTurn& turn = alertTurn();
    std::lock_guard guard(turn.mutex);
    return turn.up != 0;
}

RefPtr<Dictionary> ZyUIAlertDialogProxy::langConversionTable() const {
    return Dictionary::create(
        {{"titleid", Value("title")}, {"okid", Value("ok")}, {"messageid", Value("message")}});
}

void ZyUIAlertDialogProxy::show(const Value&) {
    Ref<ZyUIAlertDialogProxy> self(*this);
    if (RunLoop::isMainThread()) {
        showOnMain(0);
        return;
    }
    uint64_t mark = takeTurn();
    if (mark == 0) return; // the context shut down while waiting
    // No lock is held here: the main thread may end other alerts meanwhile.
    RunLoop::main().performAndWait([self, mark] { self->showOnMain(mark); });
    // Not shown (the proxy went, or the main thread dropped the work): the turn passes on.
    if (self->m_mark.load() != mark) clearMark(mark);
}

void ZyUIAlertDialogProxy::showOnMain(uint64_t mark) {
    if (destroyed()) return;
    Ref<ZyUIAlertDialogProxy> keep(*this);
    if (m_alert) endAlert(false);
    WeakPtr<ZyUIAlertDialogProxy> weak(this);
    m_suspendObserver =
        NotificationCenter::defaultCenter().addObserver(kSuspend, [weak](const Notification&) {
            RefPtr<ZyUIAlertDialogProxy> self = weak.lock();
            if (!self) return;
            RunLoop::main().runOrPost([self] { self->endAlert(false); });
        });
    Ref<ui::AlertView> alert =
        ui::AlertView::create(ZyUtils::stringValue(valueForUndefinedKey("title")).value_or(""),
                              ZyUtils::stringValue(valueForUndefinedKey("message")).value_or(""));
    alert->setDelegate(this);
    Value names = valueForUndefinedKey("buttonNames");
    if (names.isArray()) {
        for (const Value& name : names.array())
            alert->addButtonWithTitle(ZyUtils::stringValue(name).value_or(""));
    } else {
        alert->addButtonWithTitle(ZyUtils::stringValue(valueForUndefinedKey("ok")).value_or("OK"));
    }
    alert->setCancelButtonIndex(ZyUtils::intValue(valueForUndefinedKey("cancel"), -1));
    m_alert = alert.ptr();
    m_hold = this;
    m_mark.store(mark);
    m_shown.store(true);
    alert->show(true);
}

void ZyUIAlertDialogProxy::hide(const Value& args) {
    Value options;
    if (!OptionsArgument(*this, args, options)) options = Value();
    bool animated = ZyUtils::boolValue("animated", options, true);
    Ref<ZyUIAlertDialogProxy> self(*this);
    RunLoop::main().runOrPost([self, animated] { self->endAlert(animated); });
}

void ZyUIAlertDialogProxy::dialogClickedButtonAtIndex(ui::Dialog& dialog, int index) {
    if (&dialog != m_alert.get() || !hasListeners("click")) return;
    Ref<Dictionary> event =
        Dictionary::create({{"index", Value(index)}, {"cancel", Value(dialog.cancelButtonIndex())}});
    fireEvent("click", Value(event));
}

void ZyUIAlertDialogProxy::dialogDidDismiss(ui::Dialog& dialog, int) {
    if (&dialog == m_alert.get()) finishShown();
}

void ZyUIAlertDialogProxy::endAlert(bool animated) {
    RefPtr<ui::AlertView> alert = m_alert;
    if (!alert) return;
    Ref<ZyUIAlertDialogProxy> keep(*this);
    finishShown();
    alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex(), animated);
}

void ZyUIAlertDialogProxy::finishShown() {
    Ref<ZyUIAlertDialogProxy> keep(*this);
    if (m_suspendObserver) NotificationCenter::defaultCenter().removeObserver(m_suspendObserver);
    m_suspendObserver = 0;
    if (m_alert) m_alert->setDelegate(nullptr);
    m_alert = nullptr;
    m_shown.store(false);
    clearMark(m_mark.exchange(0));
    m_hold = nullptr;
}

void ZyUIAlertDialogProxy::destroy() {
    // The turn passes on at once; the alert itself goes on the main thread, where the hold
    // keeps the proxy until then.
    clearMark(m_mark.exchange(0));
    if (m_shown.load()) {
        Ref<ZyUIAlertDialogProxy> self(*this);
        RunLoop::main().runOrPost([self] { self->endAlert(false); });
    }
    ZyProxy::destroy();
}

} // namespace zy
