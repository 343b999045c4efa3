/*
 * Lays out a row of full-height columns in a scroll view and keeps subviews only for the columns
 * that touch the visible span. The weak data source gives the count and the views, and the weak
 * delegate gives the widths. layoutSubviews measures once (count, content size, origin list), then
 * addSubviewsOnScreen pools the views that left the index range and asks the source for those that
 * entered it. reloadData drops every view and measures again, so a new count, width or height
 * shows only after it. Tap reporting walks the widths again to find the column under an ended
 * touch.
 */
#include "share/TVViewController/VDHDHorizontalScrollView.h"

#include <algorithm>

#include "platform/core/check.h"
#include "platform/core/log.h"
#include "platform/ui/control.h"
#include "platform/ui/table_view_cell.h"
#include "platform/ui/touch.h"

using namespace platform;

namespace {
const LogCategory kColumns{"share"};
}  // namespace

VDHDHorizontalScrollView::VDHDHorizontalScrollView(const Rect& frame) : ScrollView(frame) {
  setShowsHorizontalScrollIndicator(false);
  setShowsVerticalScrollIndicator(false);
}

std::string VDHDHorizontalScrollView::reuseIdentifierOf(const View& view) {
  // Only table view cells carry an identifier; every other view goes into the one pool bucket
  // keyed by the empty identifier.
  if (auto* cell = dynamic_cast<const TableViewCell*>(&view)) return cell->reuseIdentifier();
  return {};
}

std::size_t VDHDHorizontalScrollView::askNumberOfColumns() {
  auto source = dataSource_.lock();
  if (!source) return 0;
  // A source that answers nullopt counts as zero columns, the same as a missing source.
  return source->numberOfColumnsInHorizontalScrollView(*this).value_or(0);
}

float VDHDHorizontalScrollView::columnWidthAtIndex(std::size_t index) {
  auto delegate = delegate_.lock();
  if (!delegate) return kDefaultColumnWidth;
  // The delegate answers in double; it is narrowed to float because origins and the content width
  // are kept in single precision.
  if (auto width = delegate->horizontalScrollViewWidthForColumn(*this, index)) return static_cast<float>(*width);
  return kDefaultColumnWidth;
}

float VDHDHorizontalScrollView::contentSizeWidth() {
  // The stored count is refreshed as a side effect, and calculateAllItemsOrigin then reads it.
  numberOfColumns_ = askNumberOfColumns();
  float width = 0;
  for (std::size_t i = 0; i < numberOfColumns_; ++i) width += columnWidthAtIndex(i);
  return width;
}

void VDHDHorizontalScrollView::calculateAllItemsOrigin() {
  origins_.clear();
  if (numberOfColumns_ == 0) return;
  origins_.reserve(numberOfColumns_);
  float origin = 0;
  origins_.push_back(origin);
  // Each origin is the running sum of the widths before it: widths {100, 220, 50.5} give origins
  // {0, 100, 320}.
  for (std::size_t i = 1; i < numberOfColumns_; ++i) {
    origin += columnWidthAtIndex(i - 1);
    origins_.push_back(origin);
  }
}

void VDHDHorizontalScrollView::calculateItemIndexRange() {
  // Worked case: bounds 320, offset 50.5 and origins {0, 100, 320, 370.5} give left 50.5 and right
  // 370.5. A negative bounce offset counts as 0.
  const double x = contentOffset().x;
  const double left = std::max(0.0, x);
  const double right = std::min(x + bounds().size.width, contentSize().width);
  for (std::size_t i = 0; i < origins_.size(); ++i) {
    // Origins ascend, so the last match wins. In the worked case the start is index 0 (the last
    // origin ≤ 50.5) and the end is index 2 (origin 320 < 370.5, but 370.5 is not), so a column
    // that starts exactly on the right edge is out of view.
    if (origins_[i] <= left) startIndex_ = i;
    if (origins_[i] < right) endIndex_ = i;
  }
}

void VDHDHorizontalScrollView::layoutSubviews() {
  ScrollView::layoutSubviews();
  // Each step runs only while its value is unset, so later layouts reuse the first measurement.
  if (numberOfColumns_ == 0) numberOfColumns_ = askNumberOfColumns();
  if (contentSize().width == 0) setContentSize({contentSizeWidth(), bounds().size.height});
  if (origins_.empty() && numberOfColumns_ > 0) calculateAllItemsOrigin();
  addSubviewsOnScreen();
}

void VDHDHorizontalScrollView::addSubviewsOnScreen() {
  calculateItemIndexRange();
  // When the range is inverted, nothing is recycled or added.
  if (endIndex_ < startIndex_) return;
  // Views outside [start, end] leave the hierarchy but stay alive in the pool until
  // dequeueReusableCellWithIdentifier hands them out.
  for (auto it = onScreen_.begin(); it != onScreen_.end();) {
    if (it->first >= startIndex_ && it->first <= endIndex_) {
      ++it;
      continue;
    }
    auto view = it->second;
    pool_[reuseIdentifierOf(*view)].push_back(view);
    it = onScreen_.erase(it);
    view->removeFromSuperview();
  }
  auto source = dataSource_.lock();
  if (!source) return;
  // The loop is capped by the count and the origin list as well as the range. Columns already
  // shown keep their views; the source is asked only for new ones and is expected to dequeue from
  // the pool first.
  for (std::size_t i = startIndex_; i <= endIndex_ && i < numberOfColumns_ && i < origins_.size(); ++i) {
    if (onScreen_.count(i)) continue;
    auto view = source->horizontalScrollViewViewForColumn(*this, i);
    if (!view) continue;
    onScreen_[i] = view;
    // The frame combines the stored origin, a fresh width from the delegate and the current bounds
    // height.
    view->setFrame(Rect{origins_[i], 0, columnWidthAtIndex(i), bounds().size.height});
    addSubview(view);
  }
}

void VDHDHorizontalScrollView::reloadData() {
  assertOnMain();
  onScreen_.clear();
  pool_.clear();
  // The list is copied first, because each removal changes the superview's subviews.
  for (const auto& view : std::vector<std::shared_ptr<View>>(subviews())) view->removeFromSuperview();
  numberOfColumns_ = askNumberOfColumns();
  // The height comes from the bounds at this moment, which is how a height change becomes visible
  // after a reload.
  setContentSize({contentSizeWidth(), bounds().size.height});
  calculateAllItemsOrigin();
  // No views are built here; the next layout pass computes the range and asks the source again.
  setNeedsLayout();
}

std::shared_ptr<View> VDHDHorizontalScrollView::dequeueReusableCellWithIdentifier(const std::string& identifier) {
  auto it = pool_.find(identifier);
  if (it == pool_.end() || it->second.empty()) return nullptr;
  // The most recently pooled view is handed out first.
  auto view = std::move(it->second.back());
  it->second.pop_back();
  return view;
}

std::shared_ptr<View> VDHDHorizontalScrollView::cellForColumn(std::size_t index) const {
  auto it = onScreen_.find(index);
  return it == onScreen_.end() ? nullptr : it->second;
}

std::size_t VDHDHorizontalScrollView::pooledCount(const std::string& identifier) const {
  auto it = pool_.find(identifier);
  return it == pool_.end() ? 0 : it->second.size();
}

std::size_t VDHDHorizontalScrollView::pooledCount() const {
  std::size_t n = 0;
  for (const auto& [identifier, views] : pool_) n += views.size();
  return n;
}

bool VDHDHorizontalScrollView::touchesShouldBegin(const TouchList& touches, const Event* event, View* contentView) {
  // The base answer is always returned; reporting a selection is a side effect that never cancels
  // the touch.
  const bool answer = ScrollView::touchesShouldBegin(touches, event, contentView);
  auto delegate = delegate_.lock();
  // A tap on a control inside a column belongs to the control, so no column is reported.
  if (!delegate || touches.empty() || dynamic_cast<Control*>(contentView)) return answer;
  const auto& touch = touches.front();
  // Only a touch that has already ended when it is handed over counts.
  if (touch->phase() != TouchPhase::Ended) return answer;
  const Point point = touch->locationInView(this);
  logDebug(kColumns, "point in self:" + toString(point));
  float x = 0;
  for (std::size_t i = 0; i < numberOfColumns_; ++i) {
    const float width = columnWidthAtIndex(i);
    // The comparisons are strict, so a tap exactly on a border (x = 320 between two 320-wide
    // columns) matches neither column. Widths are asked again rather than read from origins_.
    if (x < point.x && point.x < x + width) {
      delegate->horizontalScrollViewDidSelectColumn(*this, i);
      break;
    }
    x += width;
  }
  return answer;
}
