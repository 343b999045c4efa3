/*
 * Loads the controller's view in one of two ways: through the base from the nib, or as a TableView
 * the size of the main screen's bounds, with the stored style and flexible in width and height.
 * Either way it then requires the view to be a TableView and raises
 * kInternalInconsistencyException naming the nib otherwise; tableView() relies on that check for
 * its unchecked cast. The controller fills only the data source and delegate roles left empty. It
 * adds any refresh control at index 0 and passes editing on to the table.
 */
#include "platform/ui/table_view_controller.h"

#include "platform/ui/exception.h"
#include "platform/ui/screen.h"

namespace platform {

TableViewController::TableViewController(TableViewStyle style) : style_(style) {}

TableViewController::TableViewController(std::string nibName)
    : ViewController(std::move(nibName)), style_(TableViewStyle::Plain) {}

void TableViewController::loadView() {
  if (!nibName().empty()) {
    ViewController::loadView();
  } else {
    auto table = std::make_shared<TableView>(Screen::main().bounds(), style_);
    table->setAutoresizingMask(kViewAutoresizingFlexibleWidth | kViewAutoresizingFlexibleHeight);
    setView(std::move(table));
  }
  auto* table = dynamic_cast<TableView*>(view().get());
  if (!table) {
    throw Exception(kInternalInconsistencyException,
                    description() + " loaded the \"" + nibName() + "\" nib but didn't get a table view.");
  }
  auto self = std::dynamic_pointer_cast<TableViewController>(shared_from_this());
  if (!table->dataSource()) table->setDataSource(std::static_pointer_cast<TableViewDataSource>(self));
  if (!table->delegate()) table->setDelegate(std::static_pointer_cast<TableViewDelegate>(self));
  // A control set before the view loaded is added here; setRefreshControl adds it only once the
  // view exists.
  if (refreshControl_) table->insertSubviewAtIndex(refreshControl_, 0);
}

TableView& TableViewController::tableView() { return static_cast<TableView&>(*view()); }

void TableViewController::viewWillAppear(bool animated) {
  ViewController::viewWillAppear(animated);
  if (!clearsSelectionOnViewWillAppear_) return;
  for (const IndexPath& ip : tableView().indexPathsForSelectedRows()) tableView().deselectRowAtIndexPath(ip, animated);
}

void TableViewController::setEditing(bool editing, bool animated) {
  ViewController::setEditing(editing, animated);
  tableView().setEditing(editing, animated);
}

void TableViewController::setRefreshControl(std::shared_ptr<RefreshControl> control) {
  if (refreshControl_ && refreshControl_->superview()) refreshControl_->removeFromSuperview();
  refreshControl_ = std::move(control);
  if (refreshControl_ && isViewLoaded()) tableView().insertSubviewAtIndex(refreshControl_, 0);
}

}  // namespace platform
