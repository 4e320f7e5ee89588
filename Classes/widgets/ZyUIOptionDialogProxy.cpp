/*
 * Shows the script's option dialog as a platform action sheet, built and shown on the main thread.
 * Off the iPad the sheet shows in the root view. On the iPad it is anchored to a given view (its
 * bar button item, its toolbar, or a rect in it) and is dismissed and shown again around
 * rotations. While it is shown, m_hold keeps the proxy alive. finishShown undoes all of this, and
 * clicks fire "click" with the button index and the cancel and destructive indexes.
 */
#include "Classes/widgets/ZyUIOptionDialogProxy.h"

#include "Classes/runtime/ClassKinds.h"
#include "Classes/runtime/ZyUtils.h"
#include "Classes/support/ZyLocale.h"
#include "Classes/view/ZyToolbar.h"
#include "Classes/view/ZyUIView.h"
#include "Classes/view/ZyViewProxy.h"
#include "Classes/widgets/OptionsArgument.h"
#include "Classes/widgets/ZyRootControllerAccess.h"
#include "platform/base/ClassRegistry.h"
#include "platform/base/Log.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/StatusBar.h"

namespace zy {

ZY_REGISTER_CLASS(ZyUIOptionDialogProxy, [](ClassBuilder<ZyUIOptionDialogProxy>& c) {
    c.method("show:", &ZyUIOptionDialogProxy::show).kind(KindProxy).defaultFactory();
})

namespace {

// A sheet still going away is shown again once it has gone.
constexpr Duration kReshowRetry = std::chrono::milliseconds(50);

std::string localizedOK() {
    // An empty localized string falls back to "OK".
    std::string text = ZyLocale::instance().getString("OK", std::nullopt);
    return text.empty() ? std::string("OK") : text;
}

} // namespace

ZyUIOptionDialogProxy::~ZyUIOptionDialogProxy() {
    if (m_actionSheet) m_actionSheet->setDelegate(nullptr);
}

RefPtr<Dictionary> ZyUIOptionDialogProxy::langConversionTable() const {
    // The key "titleid" is converted into "title".
    return Dictionary::create({{"titleid", Value("title")}});
}

void ZyUIOptionDialogProxy::show(const Value& args) {
    Value options;
    // Options that cannot be read become nothing, so the sheet shows with its defaults.
    if (!OptionsArgument(*this, args, options)) options = Value();
    Ref<ZyUIOptionDialogProxy> self(*this);
    // The strong reference keeps the proxy alive until showOnMain runs.
    RunLoop::main().runOrPost([self, options] { self->showOnMain(options); });
}

Ref<ui::ActionSheet> ZyUIOptionDialogProxy::makeSheet() {
    Ref<ui::ActionSheet> sheet =
        ui::ActionSheet::create(ZyUtils::stringValue(valueForUndefinedKey("title")).value_or(""));
    sheet->setDelegate(this);
    // An array gives one button per entry, in order, with "" for entries that are not strings;
    // anything else gives a single OK button.
    Value titles = valueForUndefinedKey("options");
    if (titles.isArray()) {
        for (const Value& title : titles.array())
            sheet->addButtonWithTitle(ZyUtils::stringValue(title).value_or(""));
    } else {
        sheet->addButtonWithTitle(localizedOK());
    }
    // Unset indexes become -1.
    sheet->setCancelButtonIndex(ZyUtils::intValue(valueForUndefinedKey("cancel"), -1));
    sheet->setDestructiveButtonIndex(ZyUtils::intValue(valueForUndefinedKey("destructive"), -1));
    return sheet;
}

void ZyUIOptionDialogProxy::showOnMain(const Value& options) {
    // A destroyed proxy shows nothing.
    if (destroyed()) return;
    // A sheet still shown from an earlier call goes first.
    if (m_actionSheet) dropSheet();
    m_actionSheet = makeSheet().ptr();
    // This self-reference keeps the proxy alive while the sheet is up; finishShown drops it.
    m_hold = this;
    m_shown.store(true);
    // Off the iPad the sheet is always animated and has no orientation observer, so it is not
    // reshown on rotation.
    if (!ZyUtils::isIPad()) {
        if (RefPtr<ui::View> root = ZyRootControllerAccess::rootViewOrKeyWindow())
            m_actionSheet->showInView(*root, true);
        return;
    }
    m_dialogView = RefPtr<ZyViewProxy>(
        options.isDictionary() ? options.dictionary().get("view").objectAs<ZyViewProxy>() : nullptr);
    m_animated = ZyUtils::boolValue("animated", options, true);
    Value rect = options.isDictionary() ? options.dictionary().get("rect") : Value();
    // A missing rect is left empty, and the view's bounds are used instead.
    m_dialogRect = rect.isNothing() ? Rect() : ZyUtils::rectValue(rect);
    WeakPtr<ZyUIOptionDialogProxy> weak(this);
    m_orientationObserver = NotificationCenter::defaultCenter().addObserver(
        ui::StatusBar::WillChangeOrientationNotification, [weak](const Notification&) {
            if (RefPtr<ZyUIOptionDialogProxy> self = weak.lock()) self->updateOptionDialog();
        });
    updateOptionDialogNow();
}

void ZyUIOptionDialogProxy::updateOptionDialogNow() {
    if (!m_actionSheet) return;
    ui::ActionSheet& sheet = *m_actionSheet;
    if (!m_dialogView) {
        if (RefPtr<ui::View> root = ZyRootControllerAccess::rootViewOrKeyWindow())
            sheet.showInView(*root, m_animated);
        return;
    }
    // Anchor order: the view's bar button item, then a toolbar's bar, then a rect in the view.
    if (m_dialogView->supportsNavBarPositioning() && m_dialogView->isUsingBarButtonItem()) {
        if (RefPtr<ui::BarButtonItem> item = m_dialogView->barButtonItem()) {
            sheet.showFromBarButtonItem(*item, m_animated);
            return;
        }
    }
    if (auto* toolbar = dynamic_cast<ZyToolbar*>(m_dialogView.get())) {
        if (RefPtr<ui::View> bar = toolbar->toolbar()) {
            sheet.showFromRect(bar->bounds(), *bar, m_animated);
            return;
        }
    }
    ZyUIView& view = m_dialogView->view();
    // Example: with no rect given, the sheet points at the whole of the view's bounds.
    sheet.showFromRect(m_dialogRect.isEmpty() ? view.bounds() : m_dialogRect, view, m_animated);
}

void ZyUIOptionDialogProxy::updateOptionDialog() {
    if (!m_actionSheet) return;
    // kRotationIndex makes the click and dismiss callbacks ignore this dismissal, so the state
    // stays in place for the reshow after the rotation's duration.
    m_actionSheet->dismissWithClickedButtonIndex(kRotationIndex, m_animated);
    scheduleReshow(durationFromSeconds(ui::StatusBar::kRotationDuration));
}

void ZyUIOptionDialogProxy::scheduleReshow(Duration delay) {
    // Only one reshow timer is pending at a time.
    if (m_reshow) m_reshow->invalidate();
    WeakPtr<ZyUIOptionDialogProxy> weak(this);
    m_reshow = RunLoop::main().scheduleTimer(delay, false, [weak](Timer&) {
        RefPtr<ZyUIOptionDialogProxy> self = weak.lock();
        // A sheet finished meanwhile is not shown again.
        if (!self || !self->m_actionSheet) return;
        self->m_reshow = nullptr;
        // A sheet still on its way out is shown again once it has gone.
        if (self->m_actionSheet->isVisible())
            self->scheduleReshow(kReshowRetry);
        else
            self->updateOptionDialogNow();
    });
}

void ZyUIOptionDialogProxy::dialogClickedButtonAtIndex(ui::Dialog& dialog, int index) {
    // Ignores a stale sheet and the rotation dismissal.
    if (&dialog != m_actionSheet.get() || index == kRotationIndex) return;
    if (!hasListeners("click")) return;
    Ref<Dictionary> event = Dictionary::create({{"index", Value(index)},
                                                {"cancel", Value(dialog.cancelButtonIndex())},
                                                {"destructive", Value(dialog.destructiveButtonIndex())}});
    fireEvent("click", Value(event));
}

void ZyUIOptionDialogProxy::dialogDidDismiss(ui::Dialog& dialog, int index) {
    if (&dialog != m_actionSheet.get() || index == kRotationIndex) return;
    finishShown();
}

void ZyUIOptionDialogProxy::finishShown() {
    // Dropping m_hold may release the last reference, so the proxy is held until this call ends.
    Ref<ZyUIOptionDialogProxy> keep(*this);
    if (m_orientationObserver) NotificationCenter::defaultCenter().removeObserver(m_orientationObserver);
    m_orientationObserver = 0;
    if (m_reshow) m_reshow->invalidate();
    m_reshow = nullptr;
    // The cleared delegate keeps later callbacks of this sheet from reaching the proxy.
    if (m_actionSheet) m_actionSheet->setDelegate(nullptr);
    m_actionSheet = nullptr;
    m_dialogView = nullptr;
    m_shown.store(false);
    m_hold = nullptr;
}

void ZyUIOptionDialogProxy::dropSheet() {
    RefPtr<ui::ActionSheet> sheet = m_actionSheet;
    finishShown();
    // The state is cleared first. A sheet still visible is then dismissed without animation,
    // through its cancel index.
    if (sheet && sheet->isVisible()) sheet->dismissWithClickedButtonIndex(sheet->cancelButtonIndex(), false);
}

void ZyUIOptionDialogProxy::destroy() {
    // Only a shown dialog has anything on the main thread, and its hold keeps it alive there.
    if (m_shown.load()) {
        Ref<ZyUIOptionDialogProxy> self(*this);
        RunLoop::main().runOrPost([self] { self->dropSheet(); });
    }
    ZyProxy::destroy();
}

} // namespace zy
