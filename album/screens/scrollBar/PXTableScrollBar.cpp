/*
 * Shows a list of strings as a panel that slides in from the right edge of the key window and
 * reports which string is chosen. `show` builds a transparent cover control over the whole window,
 * sizes the panel to at most six rows, places it just off screen inside the cover and animates it
 * in. Each string is its own one-row section, so a section number is that string's index. A row
 * tap calls the tap block with that index and then dismisses; a tap on the cover dismisses without
 * calling it.
 */
#include "album/screens/scrollBar/PXTableScrollBar.h"

#include <cmath>

#include "app/Categories/UIKitExtensions.h"
#include "platform/core/weak_ptr.h"
#include "platform/foundation/device.h"
#include "platform/text/string_ops.h"
#include "platform/ui/font.h"
#include "platform/ui/screen.h"
#include "platform/ui/view_animation.h"
#include "platform/ui/window.h"

using namespace platform;

namespace {
// One reuse identifier serves every row; cells are configured once, when first made, and on reuse
// only their text changes.
constexpr const char* kCellId = "CellId";
}  // namespace

PXScrollBarCell::PXScrollBarCell(std::string reuseIdentifier)
    : TableViewCell(TableViewCellStyle::Default, std::move(reuseIdentifier)) {
  setSelectionStyle(TableViewCellSelectionStyle::None);
  textLabel().setTextColor(Color::whiteColor());
}

void PXScrollBarCell::setSelected(bool selected, bool animated) {
  TableViewCell::setSelected(selected, animated);
  // With the selection style set to None, this colour swap is the only visible mark of the chosen
  // row.
  textLabel().setTextColor(selected ? px_blueColor() : Color::whiteColor());
}

void PXScrollBarCell::layoutSubviews() {
  TableViewCell::layoutSubviews();
  // The label fills the content view, so centred text sits in the middle of the row.
  textLabel().setFrame(contentView().bounds());
}

PXTableScrollBar::PXTableScrollBar(std::vector<std::string> dataArray, std::int64_t selectedIndex, TapBlock tapBlock)
    : dataArray_(std::move(dataArray)), idx_(selectedIndex), tapBlock_(std::move(tapBlock)) {
  tableView_ = std::make_shared<TableView>(Rect{}, TableViewStyle::Plain);
  tableView_->setRowHeight(kPXMonthListRowHeight);
  tableView_->setBackgroundColor(Color::clearColor());
  tableView_->setSeparatorStyle(TableViewCellSeparatorStyle::None);
  // Below 7.0 the panel itself is a semi-opaque black; from 7.0 it is clear, over a black-style
  // toolbar that layoutSubviews stretches to the bounds.
  if (numericCompare(Device::current().systemVersion(), "7.0") < 0) {
    setBackgroundColor(Color::blackColor().withAlpha(0.9));
  } else {
    setBackgroundColor(Color::clearColor());
    toolbar_ = std::make_shared<Toolbar>();
    toolbar_->setBarStyle(BarStyle::Black);
    addSubview(toolbar_);
  }
  addSubview(tableView_);
}

void PXTableScrollBar::show() {
  Window* window = Window::keyWindow();
  if (!window) return;
  // The table takes its rows and selection callbacks from this object only from here on, and holds
  // it weakly in both roles.
  tableView_->setDataSource(weakFrom(this));
  tableView_->setDelegate(weakFrom(this));

  // The cover spans the whole window, so any touch outside the panel lands on it and dismisses
  // without calling tapBlock_.
  auto cover = std::make_shared<Control>(window->bounds());
  cover->setBackgroundColor(Color::clearColor());
  cover->addTarget(ControlAction{"doTapCoverControl:", bindWeak(weakFrom(this), &PXTableScrollBar::doTapCoverControl)},
                   kControlEventTouchUpInside);
  cover_ = cover;

  const Rect screen = Screen::main().bounds();
  const std::int64_t count = static_cast<std::int64_t>(dataArray_.size());
  // Example: 3 strings give 3 rows and 108 points. Any count above 5 gives 6 rows and 216 points,
  // and the remaining rows scroll.
  const std::int64_t rows = count <= 5 ? count : 6;
  viewHeight_ = static_cast<std::int64_t>(kPXMonthListRowHeight * static_cast<double>(rows));
  const double height = static_cast<double>(viewHeight_);
  // The panel starts just past the right edge of the screen, centred vertically in the screen
  // height less 20.
  setFrame(Rect::make(screen.size.width, (screen.size.height - 20 - height) / 2, kPXMonthListWidth, height));
  // The cover holds the panel and the window holds the cover; cover_ is weak, so the panel does
  // not keep its own owner alive.
  cover->addSubview(shared_from_this());
  window->addSubview(cover);
  // Layout runs first so the table has its frame before a row is selected and scrolled to.
  layoutIfNeeded();
  if (idx_ >= 0 && idx_ < count) {
    // This is row 0 of section idx_, because each string is a section of one row. An out-of-range
    // idx_ leaves nothing selected.
    tableView_->selectRowAtIndexPath(IndexPath::forRow(0, idx_), false, TableViewScrollPosition::Top);
  }
  View::animateWithDuration(kPXMonthListSlideDuration, [this, screen] {
    Rect f = frame();
    f.origin.x = screen.size.width - kPXMonthListWidth;
    setFrame(f);
  });
}

void PXTableScrollBar::dismiss() {
  const Rect screen = Screen::main().bounds();
  View::animateWithDuration(
      kPXMonthListSlideDuration,
      [this, screen] {
        Rect f = frame();
        f.origin.x = screen.size.width;
        setFrame(f);
      },
      bindWeak(weakFrom(this), &PXTableScrollBar::didDismiss));
}

void PXTableScrollBar::didDismiss(bool) {
  // Removing the cover takes the panel off the window with it.
  if (auto cover = cover_.lock()) cover->removeFromSuperview();
}

std::int64_t PXTableScrollBar::numberOfSectionsInTableView(TableView&) {
  return static_cast<std::int64_t>(dataArray_.size());
}

std::int64_t PXTableScrollBar::tableViewNumberOfRowsInSection(TableView&, std::int64_t) { return 1; }

std::shared_ptr<TableViewCell> PXTableScrollBar::tableViewCellForRowAtIndexPath(TableView& tableView,
                                                                                IndexPath indexPath) {
  auto cell = tableView.dequeueReusableCellWithIdentifier(kCellId);
  if (!cell) {
    cell = std::make_shared<PXScrollBarCell>(kCellId);
    cell->textLabel().setTextAlignment(TextAlignment::Center);
    cell->setBackgroundColor(Color::clearColor());
    cell->contentView().setBackgroundColor(Color::clearColor());
    cell->textLabel().setFont(Font::systemFontOfSize(12));
  }
  const auto section = static_cast<std::size_t>(indexPath.section);
  // A section past the end of dataArray_ gets an empty label instead of reading out of bounds.
  cell->textLabel().setText(section < dataArray_.size() ? dataArray_[section] : std::string());
  return cell;
}

std::optional<double> PXTableScrollBar::tableViewHeightForRowAtIndexPath(TableView&, IndexPath) {
  return kPXMonthListRowHeight;
}

void PXTableScrollBar::tableViewDidSelectRowAtIndexPath(TableView&, IndexPath indexPath) {
  // The block gets the section, which is the string's index in dataArray_, before the panel slides
  // out.
  if (tapBlock_) tapBlock_(indexPath.section);
  dismiss();
}

void PXTableScrollBar::layoutSubviews() {
  View::layoutSubviews();
  tableView_->setFrame(bounds());
  if (toolbar_) toolbar_->setFrame(bounds());
}
