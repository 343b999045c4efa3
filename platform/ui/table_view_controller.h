// TableViewController: a view controller whose view is its table view.
//
// Made with a table style (plain by default), `loadView` makes a table as
// large as the screen (flexible in width and height) with that style; made
// with a nib name, the nib sets a table view as the view. Either way a table
// without a data source or delegate gets the controller as both. The base
// answers no rows; subclasses override the data source and delegate calls
// (table_view.h) they need.
//
// `clearsSelectionOnViewWillAppear` (on by default): `viewWillAppear`
// deselects the selected rows (subclasses that override it call the base).
// `refreshControl` puts a refresh control (refresh_control.h) on the table,
// at index 0 of its subviews; `setEditing` passes the state on to the table.
//
// Threads: main thread only. Ownership: as any view controller (the view is
// the table); the table holds the controller weakly as data source and
// delegate. Failure: a nib whose view is not a table raises
// platform::Exception (kInternalInconsistencyException).
#pragma once

#include <memory>
#include <string>

#include "platform/ui/refresh_control.h"
#include "platform/ui/table_view.h"
#include "platform/ui/view_controller.h"

namespace platform {

class TableViewController : public ViewController, public TableViewDataSource, public TableViewDelegate {
 public:
  explicit TableViewController(TableViewStyle style = TableViewStyle::Plain);
  explicit TableViewController(std::string nibName);

  TableView& tableView();
  void loadView() override;
  void viewWillAppear(bool animated) override;
  void setEditing(bool editing, bool animated) override;

  bool clearsSelectionOnViewWillAppear() const { return clearsSelectionOnViewWillAppear_; }
  void setClearsSelectionOnViewWillAppear(bool clears) { clearsSelectionOnViewWillAppear_ = clears; }
  const std::shared_ptr<RefreshControl>& refreshControl() const { return refreshControl_; }
  void setRefreshControl(std::shared_ptr<RefreshControl> control);

  std::int64_t tableViewNumberOfRowsInSection(TableView& tableView, std::int64_t section) override { return 0; }
  std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& tableView, IndexPath indexPath) override {
    return nullptr;
  }

 private:
  TableViewStyle style_;
  std::shared_ptr<RefreshControl> refreshControl_;
  bool clearsSelectionOnViewWillAppear_ = true;
};

}  // namespace platform
