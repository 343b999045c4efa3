// The time scroll bar's month list: rows of month texts (36 points each, at
// most 6 shown, the rest scrolled), 93 points wide, sliding in from the
// right edge of the screen over a transparent cover of the key window.
//
//   - `show`: the cover (a control of the window's bounds; a tap on it
//     outside the list dismisses the list without a choice), the list at
//     (screen width, (screen height − 20 − height) / 2) with the height
//     36 × min(count, 6) when there are more than 5 rows, else 36 × count;
//     the row of `idx` selected and scrolled to the top; then it slides in
//     kPXMonthListSlideDuration to x = screen width − 93.
//   - Choosing a row calls `tapBlock` with the row's section (one section per
//     month), then `dismiss`: it slides back out in kPXMonthListSlideDuration
//     and the cover goes with it.
//   - Backdrop: below system version 7.0 black at 0.9; from 7.0 clear over a
//     black-style toolbar filling the list.
//
// PXScrollBarCell: a row with its text filling the content view, white,
// px_blueColor when selected, without a selection highlight.
//
// Threads: main thread only. Ownership: the cover, in the key window, holds
// the list; the list holds its block; the cover's action holds the list
// weakly. Failure: none; without a key window `show` does nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/bars.h"
#include "platform/ui/control.h"
#include "platform/ui/table_view.h"
#include "platform/ui/table_view_cell.h"

inline constexpr double kPXMonthListRowHeight = 36;
inline constexpr double kPXMonthListWidth = 93;
inline constexpr double kPXMonthListSlideDuration = 0.3;

class PXScrollBarCell : public platform::TableViewCell {
 public:
  explicit PXScrollBarCell(std::string reuseIdentifier);
  void setSelected(bool selected, bool animated) override;
  void layoutSubviews() override;
};

class PXTableScrollBar : public platform::View,
                         public platform::TableViewDataSource,
                         public platform::TableViewDelegate {
 public:
  using TapBlock = std::function<void(std::int64_t index)>;

  // `initWithDataArray:selectedIndex:tapBlock:`; made with make_shared.
  PXTableScrollBar(std::vector<std::string> dataArray, std::int64_t selectedIndex, TapBlock tapBlock);

  void show();
  void dismiss();
  void doTapCoverControl() { dismiss(); }

  const std::vector<std::string>& dataArray() const { return dataArray_; }
  std::int64_t idx() const { return idx_; }
  std::int64_t viewHeight() const { return viewHeight_; }
  platform::TableView& tableView() const { return *tableView_; }
  platform::Toolbar* toolbar() const { return toolbar_.get(); }
  platform::Control* cover() const { return cover_.lock().get(); }

  std::int64_t numberOfSectionsInTableView(platform::TableView& tableView) override;
  std::int64_t tableViewNumberOfRowsInSection(platform::TableView& tableView, std::int64_t section) override;
  std::shared_ptr<platform::TableViewCell> tableViewCellForRowAtIndexPath(platform::TableView& tableView,
                                                                          platform::IndexPath indexPath) override;
  std::optional<double> tableViewHeightForRowAtIndexPath(platform::TableView& tableView,
                                                         platform::IndexPath indexPath) override;
  std::optional<double> tableViewHeightForHeaderInSection(platform::TableView&, std::int64_t) override { return 0; }
  std::optional<double> tableViewHeightForFooterInSection(platform::TableView&, std::int64_t) override { return 0; }
  void tableViewDidSelectRowAtIndexPath(platform::TableView& tableView, platform::IndexPath indexPath) override;
  void layoutSubviews() override;

 private:
  void didDismiss(bool finished);

  std::vector<std::string> dataArray_;
  std::int64_t idx_ = 0;
  TapBlock tapBlock_;
  std::shared_ptr<platform::TableView> tableView_;
  std::shared_ptr<platform::Toolbar> toolbar_;
  std::weak_ptr<platform::Control> cover_;
  std::int64_t viewHeight_ = 0;
};
