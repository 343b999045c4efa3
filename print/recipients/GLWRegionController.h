// GLWRegionController: a small screen listing regions (countries) in a
// table, the row of `selectedIndex` ticked with a checkmark. Choosing a row
// makes it `selectedIndex`, reloads the table, deselects the row (animated)
// and, 0.1 s later on the platform clock, pops the screen from its
// navigation controller (animated), so the one that pushed it reads the
// choice back from `selectedIndex`. Choosing the ticked row again still
// pops. An index outside the rows ticks nothing. The screen's title is the
// kit's "SELECT COUNTRY" and its back button (`backButtonClicked`) pops it.
// Rows show each region's "countryName" in the kit's general text style;
// regions are dictionaries with "countryCode" and "countryName".
//
// It also answers as the data source of a picker its layout may connect: one
// component of 20 rows titled "0" to "19".
//
// Threads: main thread. Ownership: made shared (`create`); the table holds
// the screen weakly as its data source and delegate, and the delayed pop
// holds it weakly (a screen gone by then pops nothing). Failure: none; a
// region without a text "countryName" shows an empty row.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/value.h"
#include "platform/ui/picker_view.h"
#include "platform/ui/table_view.h"
#include "platform/ui/view_controller.h"

inline constexpr double kGLWRegionPopDelay = 0.1;

class GLWRegionController : public platform::ViewController,
                            public platform::TableViewDataSource,
                            public platform::TableViewDelegate,
                            public platform::PickerViewDataSource,
                            public platform::PickerViewDelegate {
 public:
  // The screen, titled and with its back button; its view is a table
  // filling it, with the screen as data source and delegate.
  static std::shared_ptr<GLWRegionController> create();

  const platform::List& regions() const { return regions_; }
  void setRegions(platform::List regions) { regions_ = std::move(regions); }
  int selectedIndex() const { return selectedIndex_; }
  void setSelectedIndex(int index) { selectedIndex_ = index; }
  const std::shared_ptr<platform::TableView>& tableView() const { return tableView_; }

  void loadView() override;
  void backButtonClicked();
  void popViewController();
  void viewDidUnload() {}

  // Table data source and delegate.
  std::int64_t numberOfSectionsInTableView(platform::TableView& tableView) override { return 1; }
  std::int64_t tableViewNumberOfRowsInSection(platform::TableView& tableView, std::int64_t section) override;
  std::shared_ptr<platform::TableViewCell> tableViewCellForRowAtIndexPath(platform::TableView& tableView,
                                                                         platform::IndexPath indexPath) override;
  platform::TableViewCellAccessoryType tableViewAccessoryTypeForRowWithIndexPath(platform::TableView& tableView,
                                                                                 platform::IndexPath indexPath);
  void tableViewDidSelectRowAtIndexPath(platform::TableView& tableView, platform::IndexPath indexPath) override;

  // Picker data source.
  long numberOfComponentsInPickerView(platform::PickerView& picker) override { return 1; }
  long pickerViewNumberOfRowsInComponent(platform::PickerView& picker, long component) override { return 20; }
  std::optional<std::string> pickerViewTitleForRow(platform::PickerView& picker, long row, long component) override;

 private:
  GLWRegionController() = default;

  platform::List regions_;
  int selectedIndex_ = 0;
  std::shared_ptr<platform::TableView> tableView_;
};
