// VDHDHorizontalScrollView: a horizontal scroll view showing a row of
// full-height columns given by a data source, keeping only the columns in
// view as subviews and recycling the others through a pool keyed by reuse
// identifier (a table view turned on its side). A delegate gives each
// column's width and hears of taps on columns. Paging, bouncing and the
// scroll view's own delegate stay the user's; the view only hides the
// scroll indicators.
//
// Measuring: the count, the content size (the columns' widths summed in
// single precision, by the view's height) and the columns' origins (single
// precision) are taken at the first layout and again at `reloadData`; a
// change of count, width or height takes effect only then.
//
// In view: left = the offset's x (0 when negative), right = the smaller of
// offset x + width and the content width; a column is the first in view
// when its origin ≤ left, the last when its origin < right. Columns that
// leave that range go to the pool under their identifier; the data source
// is asked for each column that enters it (and should dequeue first).
//
// A column view is any view; a `platform::TableViewCell` files itself under
// its reuse identifier, any other view under "".
//
// A tap: when the scroll view hands a quick tap (already ended) to a column
// view that is not a control, the column whose span holds the tap's x
// strictly inside (origin < x < origin + width) is reported to the
// delegate; a tap on a border reports nothing. The touch still reaches the
// column view.
//
// Threads: main thread only. Ownership: the data source and the delegate
// are held weakly; the view owns its shown and pooled column views.
// Failure: no data source answers 0 columns; no width answers 100; a
// data source that gives no view for a column leaves that column empty.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/scroll_view.h"

class VDHDHorizontalScrollView;

class VDHDHorizontalScrollViewDataSource {
 public:
  virtual ~VDHDHorizontalScrollViewDataSource() = default;
  // Nothing: the data source does not answer (no columns).
  virtual std::optional<std::size_t> numberOfColumnsInHorizontalScrollView(VDHDHorizontalScrollView& view) {
    return std::nullopt;
  }
  virtual std::shared_ptr<platform::View> horizontalScrollViewViewForColumn(VDHDHorizontalScrollView& view,
                                                                           std::size_t index) = 0;
};

class VDHDHorizontalScrollViewDelegate {
 public:
  virtual ~VDHDHorizontalScrollViewDelegate() = default;
  // Nothing: the delegate does not answer (100 points).
  virtual std::optional<double> horizontalScrollViewWidthForColumn(VDHDHorizontalScrollView& view,
                                                                   std::size_t index) {
    return std::nullopt;
  }
  virtual void horizontalScrollViewDidSelectColumn(VDHDHorizontalScrollView& view, std::size_t index) {}
};

class VDHDHorizontalScrollView : public platform::ScrollView {
 public:
  static constexpr float kDefaultColumnWidth = 100;

  explicit VDHDHorizontalScrollView(const platform::Rect& frame = {});

  void setViewDataSource(std::weak_ptr<VDHDHorizontalScrollViewDataSource> dataSource) {
    dataSource_ = std::move(dataSource);
  }
  void setViewDelegate(std::weak_ptr<VDHDHorizontalScrollViewDelegate> delegate) { delegate_ = std::move(delegate); }

  // Forgets every shown and pooled column, measures again and asks for a
  // layout; the offset stays.
  void reloadData();
  // Any one pooled view of the identifier, taken out of the pool; or nothing.
  std::shared_ptr<platform::View> dequeueReusableCellWithIdentifier(const std::string& identifier);
  // The view shown now for the column, or nothing.
  std::shared_ptr<platform::View> cellForColumn(std::size_t index) const;
  float columnWidthAtIndex(std::size_t index);
  // The data source's count (0 when it does not answer).
  std::size_t askNumberOfColumns();
  // The sum of the widths in single precision; stores the count.
  float contentSizeWidth();

  std::size_t numberOfColumns() const { return numberOfColumns_; }
  const std::vector<float>& originPointList() const { return origins_; }
  std::size_t startIndex() const { return startIndex_; }
  std::size_t endIndex() const { return endIndex_; }
  const std::map<std::size_t, std::shared_ptr<platform::View>>& onScreenViews() const { return onScreen_; }
  // The number of pooled views of the identifier.
  std::size_t pooledCount(const std::string& identifier) const;
  std::size_t pooledCount() const;

  void layoutSubviews() override;
  bool touchesShouldBegin(const platform::TouchList& touches, const platform::Event* event,
                          platform::View* contentView) override;

  static std::string reuseIdentifierOf(const platform::View& view);

 private:
  void calculateAllItemsOrigin();
  void calculateItemIndexRange();
  void addSubviewsOnScreen();

  std::weak_ptr<VDHDHorizontalScrollViewDataSource> dataSource_;
  std::weak_ptr<VDHDHorizontalScrollViewDelegate> delegate_;
  std::size_t numberOfColumns_ = 0;
  std::vector<float> origins_;
  std::map<std::size_t, std::shared_ptr<platform::View>> onScreen_;
  std::map<std::string, std::vector<std::shared_ptr<platform::View>>> pool_;
  std::size_t startIndex_ = 0;
  std::size_t endIndex_ = 0;
};
