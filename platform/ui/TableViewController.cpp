/*
 * Controller whose root view is a table view. loadView creates a table sized to the main screen's
 * application frame, using the stored style, and tableView returns the root view as a TableView.
 */
#include "platform/ui/TableViewController.h"

#include "platform/ui/Screen.h"

namespace zy::ui {

Ref<TableViewController> TableViewController::create(TableViewStyle style) {
    return adoptRef(new TableViewController(style));
}

RefPtr<TableView> TableViewController::tableView() {
    Ref<View> own = view();
    // The dynamic_cast yields null when setView was given a view that is not a TableView.
    return RefPtr<TableView>(dynamic_cast<TableView*>(own.ptr()));
}

void TableViewController::setTableView(Ref<TableView> table) {
    setView(RefPtr<View>(table.ptr()));
}

void TableViewController::loadView() {
    setView(RefPtr<View>(
        TableView::create(Rect(Point(), Screen::main().applicationFrame().size), m_style).ptr()));
}

} // namespace zy::ui
