/*
 * A country-selection screen that lists `regions_` in a table and marks one row with a checkmark.
 * `create` builds the controller and gives it its title and a back button. `loadView` must then
 * run on a controller already owned by a `shared_ptr`, because it hands itself to the table as a
 * weak data source and delegate. Each row's text comes from the entry's `countryName`, and the
 * checkmark follows `selectedIndex_`. Tapping a row records its index, redraws the table, and pops
 * the screen after `kGLWRegionPopDelay` through the main loop.
 */
#include "print/recipients/GLWRegionController.h"

#include "platform/core/main_loop.h"
#include "platform/core/weak_ptr.h"
#include "platform/text/format.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/screen.h"
#include "platform/ui/table_view_cell.h"
#include "print/Utilities/GLWUIUtils.h"

using platform::IndexPath;
using platform::TableViewCellAccessoryType;

std::shared_ptr<GLWRegionController> GLWRegionController::create() {
  std::shared_ptr<GLWRegionController> screen(new GLWRegionController());
  GLWUIUtils::initTitle(GLWUIUtils::text("SELECT COUNTRY"), screen->navigationItem());
  // The back action is bound through a `weak_ptr`, so the navigation item does not keep the screen
  // alive through its own button.
  GLWUIUtils::initBackButtonOn(
      *screen, platform::ControlAction{"backButtonClicked",
                                       platform::bindWeak(std::weak_ptr<GLWRegionController>(screen),
                                                          &GLWRegionController::backButtonClicked)});
  return screen;
}

void GLWRegionController::loadView() {
  platform::ViewController::loadView();
  tableView_ = std::make_shared<platform::TableView>(view()->bounds());
  tableView_->setAutoresizingMask(platform::kViewAutoresizingFlexibleWidth |
                                  platform::kViewAutoresizingFlexibleHeight);
  // `shared_from_this` needs the controller to be owned by a `shared_ptr`, which `create`
  // guarantees; a controller built any other way would fail here.
  auto self = std::static_pointer_cast<GLWRegionController>(shared_from_this());
  // Data source and delegate are both held weakly, so the table does not own the controller that
  // owns it.
  tableView_->setDataSource(std::weak_ptr<platform::TableViewDataSource>(self));
  tableView_->setDelegate(std::weak_ptr<platform::TableViewDelegate>(self));
  view()->addSubview(tableView_);
}

void GLWRegionController::backButtonClicked() { popViewController(); }

void GLWRegionController::popViewController() {
  // Does nothing when the screen is not inside a navigation controller; this covers both the back
  // button and the delayed pop after a pick.
  if (auto* nav = navigationController()) nav->popViewControllerAnimated(true);
}

std::int64_t GLWRegionController::tableViewNumberOfRowsInSection(platform::TableView&, std::int64_t) {
  return static_cast<std::int64_t>(regions_.size());
}

std::shared_ptr<platform::TableViewCell> GLWRegionController::tableViewCellForRowAtIndexPath(
    platform::TableView& tableView, IndexPath indexPath) {
  auto cell = tableView.dequeueReusableCellWithIdentifier("Cell");
  if (!cell) cell = std::make_shared<platform::TableViewCell>(platform::TableViewCellStyle::Default, "Cell");
  std::string name;
  // A row outside `regions_`, or an entry with no text `countryName`, gets an empty label instead
  // of failing.
  if (indexPath.row >= 0 && static_cast<std::size_t>(indexPath.row) < regions_.size())
    if (const platform::Value* v = regions_[static_cast<std::size_t>(indexPath.row)].find("countryName");
        v && v->isText())
      name = v->text();
  cell->textLabel().setText(platform::stringWithFormat("%@", name));
  GLWUIUtils::formatText(cell->textLabel(), 4);
  cell->setAccessoryType(tableViewAccessoryTypeForRowWithIndexPath(tableView, indexPath));
  return cell;
}

TableViewCellAccessoryType GLWRegionController::tableViewAccessoryTypeForRowWithIndexPath(platform::TableView&,
                                                                                          IndexPath indexPath) {
  // Only the row equal to `selectedIndex_` gets a checkmark, so picking a new row moves the mark
  // once the table reloads.
  return indexPath.row == selectedIndex_ ? TableViewCellAccessoryType::Checkmark : TableViewCellAccessoryType::None;
}

void GLWRegionController::tableViewDidSelectRowAtIndexPath(platform::TableView& tableView, IndexPath indexPath) {
  selectedIndex_ = static_cast<int>(indexPath.row);
  // The reload redraws every row, clearing the old checkmark and showing the new one before the
  // delayed pop.
  tableView.reloadData();
  tableView.deselectRowAtIndexPath(indexPath, true);
  // The pop is bound weakly, so a screen already destroyed when the delay ends is not called.
  platform::MainLoop::shared().postAfter(
      kGLWRegionPopDelay,
      platform::bindWeak(platform::weakFrom(this), &GLWRegionController::popViewController));
}

std::optional<std::string> GLWRegionController::pickerViewTitleForRow(platform::PickerView&, long row, long) {
  return std::to_string(row);
}
