#pragma once

#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace zy::ui {

// A controller whose view is a table: one it is given, which stays where it is in the tree,
// or a plain one of the application frame's size made on first use. It does not serve the
// table's rows: the table keeps whatever data source and delegate it has. Main thread only.
class TableViewController : public ViewController {
public:
    static Ref<TableViewController> create(TableViewStyle style = TableViewStyle::Plain);

    // The view as a table; null when something else was set as the view.
    RefPtr<TableView> tableView();
    void setTableView(Ref<TableView> table);
    void loadView() override;

protected:
    explicit TableViewController(TableViewStyle style) : m_style(style) {}

private:
    TableViewStyle m_style;
};

} // namespace zy::ui
