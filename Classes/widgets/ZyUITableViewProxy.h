#pragma once

#include "Classes/view/ZyViewProxy.h"

#include <vector>

namespace zy {

class ZyUITableView;
class ZyUITableViewRowProxy;
class ZyUITableViewSectionProxy;

// The table that scripts make with Zy.UI.createTableView. setData groups its rows into
// sections on the calling thread; the row methods do their work on the main thread; every
// change reaches the native view as one action.
class ZyUITableViewProxy : public ZyViewProxy {
    ZY_OBJECT(ZyUITableViewProxy, ZyViewProxy)
public:
    ZyUITableViewProxy() = default;

    // Script-facing.
    void setData(const Value& data, const Value& options);
    void setDataDefault(const Value& data);
    Value data();
    void appendRow(const Value& args);
    void insertRowBefore(const Value& args);
    void insertRowAfter(const Value& args);
    void deleteRow(const Value& args);
    void updateRow(const Value& args);
    Value getIndexByName(const Value& args);
    void scrollToIndex(const Value& args);
    void scrollToTop(const Value& args);
    void selectRow(const Value& args);
    void deselectRow(const Value& args);
    void setContentInsets(const Value& args);
    void setSearchHidden(const Value& value);
    Value tableViewValue();

    std::vector<std::string> keySequence() const override;

    // A row proxy of the argument: a dictionary becomes a new row, a row is itself; null after
    // reporting anything else.
    RefPtr<ZyUITableViewRowProxy> tableRowFromArg(const Value& arg);
    Ref<ZyUITableViewRowProxy> makeTableViewRowFromDict(const Value& properties);
    // The section holding the row at a flat index, and the row; null when there is none.
    RefPtr<ZyUITableViewSectionProxy> sectionForIndex(int32_t index, RefPtr<ZyUITableViewRowProxy>* row);
    RefPtr<ZyUITableView> tableView() const;

private:
    Ref<ZyUITableViewSectionProxy> makeSection();
    // insertRowAfter / insertRowBefore: the new row goes just after or just before the anchor row.
    void insertRowBeside(const Value& args, bool after);
    // Runs the work on the main thread: at once there, else queued without waiting.
    void onMain(std::function<void()> work);
    bool reportIfInstalledElsewhere(const ZyUITableViewRowProxy& row, const char* where);
    void dispatch(ZyUITableView& view, Ref<ZyUITableViewRowProxy> row, const Value& options, int32_t code);
};

} // namespace zy
