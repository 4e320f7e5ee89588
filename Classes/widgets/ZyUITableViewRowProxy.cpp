#include "Classes/widgets/ZyUITableViewRowProxy.h"

#include "Classes/runtime/ClassKinds.h"
#include "Classes/runtime/ZyUtils.h"
#include "Classes/widgets/MainThreadRelease.h"
#include "Classes/widgets/OwnChangeListener.h"
#include "Classes/widgets/ZyUITableView.h"
#include "Classes/widgets/ZyUITableViewAction.h"
#include "Classes/widgets/ZyUITableViewSectionProxy.h"
#include "platform/base/ClassRegistry.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/TableViewCell.h"

namespace zy {

ZY_REGISTER_CLASS(ZyUITableViewRowProxy,
                  [](ClassBuilder<ZyUITableViewRowProxy>& c) { c.kind(KindProxy).defaultFactory(); })

ZyUITableViewRowProxy::ZyUITableViewRowProxy() = default;

void ZyUITableViewRowProxy::configure() {
    ZyViewProxy::configure();
    WeakPtr<ZyUITableViewRowProxy> weak(this);
    m_changeListener = OwnChangeListener::create([weak](const std::string& key) {
        if (RefPtr<ZyUITableViewRowProxy> self = weak.lock()) self->rowPropertyChanged(key);
    });
    setModelDelegate(m_changeListener);
}

void ZyUITableViewRowProxy::destroy() {
    setModelDelegate(nullptr);
    ZyViewProxy::destroy();
}

RefPtr<ZyUITableView> ZyUITableViewRowProxy::table() const {
    std::lock_guard guard(m_modelMutex);
    return m_table.lock();
}

bool ZyUITableViewRowProxy::installed() const {
    RefPtr<ZyUITableView> own = table();
    bool has = static_cast<bool>(own);
    releaseOnMain(std::move(own));
    return has;
}

void ZyUITableViewRowProxy::setTable(ZyUITableView* table) {
    std::lock_guard guard(m_modelMutex);
    m_table = WeakPtr<ZyUITableView>(table);
}

RefPtr<ZyUITableViewSectionProxy> ZyUITableViewRowProxy::section() const {
    std::lock_guard guard(m_modelMutex);
    return m_section.lock();
}

void ZyUITableViewRowProxy::setSection(ZyUITableViewSectionProxy* section) {
    std::lock_guard guard(m_modelMutex);
    m_section = WeakPtr<ZyUITableViewSectionProxy>(section);
}

void ZyUITableViewRowProxy::detachFromModel() {
    setSection(nullptr);
    setTable(nullptr);
    setParent(nullptr);
}

void ZyUITableViewRowProxy::updateRow(const Value& properties, const Value&) {
    if (!properties.isDictionary()) return;
    m_suppressUpdates.store(true);
    setValuesForKeysWithDictionary(properties.dictionary());
    m_suppressUpdates.store(false);
    RefPtr<ZyUITableViewSectionProxy> own = section();
    if (!own) return;
    const Dictionary& given = properties.dictionary();
    if (const Value* header = given.find("header")) own->replaceValue(*header, "headerTitle", false);
    if (const Value* footer = given.find("footer")) own->replaceValue(*footer, "footerTitle", false);
}

void ZyUITableViewRowProxy::configureCell(ui::TableViewCell& cell) {
    auto title = ZyUtils::stringValue(valueForUndefinedKey("title"));
    cell.textLabel().setText(title.value_or(std::string()));
}

void ZyUITableViewRowProxy::rowPropertyChanged(const std::string&) {
    // Queued, so that the changes of one turn of the main loop make one reload.
    if (m_suppressUpdates.load() || !installed()) return;
    if (m_dirty.exchange(true)) return;
    Ref<ZyUITableViewRowProxy> self(*this);
    RunLoop::main().post([self] { self->triggerRowUpdate(); });
}

void ZyUITableViewRowProxy::triggerRowUpdate() {
    m_dirty.store(false);
    RefPtr<ZyUITableView> own = table();
    if (!own) return;
    own->dispatchAction(Value(ZyUITableViewAction::create(Value(Ref<ZyUITableViewRowProxy>(*this)), Value(),
                                                          TableActionReloadRow)));
}

} // namespace zy
