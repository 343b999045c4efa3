// PickerView: the platform's wheel picker as a model: components (wheels)
// side by side, each a column of rows with one selected row shown at the
// middle of the picker.
//
// The data source answers the number of components and the rows of each
// (a negative answer counts as none). The delegate, whose every call is
// optional, answers a component's width and row height (by default the
// components share the picker's width equally and rows are
// kPickerViewDefaultRowHeight high), a title or a view for a row, and hears
// `pickerViewDidSelectRow` when a person has turned a wheel to a row.
//
// Loading: the counts are asked at the first layout pass or the first query
// that needs them, and again after `reloadAllComponents` (every component)
// or `reloadComponent` (that one). A reload keeps each selection within the
// new rows: a selected row past the new end becomes the last row, a
// component that gains rows from none selects row 0, and one left without
// rows selects none (-1).
//
// Showing: each component is a column (PickerColumnView, clipping) with its
// rows stacked around the selected one, which sits at the middle of the
// picker; only the rows that intersect the column are realised. A row shows
// the delegate's view for it (asked with the view it replaces, which the
// delegate may reuse or not), else a centred Label with its title, else
// nothing. A row is asked each time it comes to show: when it enters the
// column, and for every shown row after a reload; a row that stays in view
// keeps its view. `showsSelectionIndicator` shows a bar across the middle row
// (PickerSelectionIndicator, taking no touches).
//
// Selection: `selectRow(row, component, animated)` is the program's: the
// delegate hears nothing, and a row or component out of range is ignored
// (the selection stays). `spinToRow(component, row)` is what a person's
// finger does (the drivers' `spin`, ui_driver.h and app_driver.h): the
// wheel turns to the row and, once it rests, the delegate hears
// `pickerViewDidSelectRow(row, component)` once; it answers false and does
// nothing for a row or component out of range.
// `selectedRowInComponent` is -1 for a component without rows or out of
// range.
//
// The dump (View::dumpFacts) names each component's selected row and its
// title (the delegate's title, else the text the row's view shows):
//   selected=[2 "2016", 4 "May"]        (-1 for a component without rows)
// and "indicator" while the selection indicator shows.
//
// Threads: main thread only (checked). Ownership: the data source and the
// delegate are held weakly (a picker that is its own data source passes a
// weak pointer to itself once made); the picker owns its columns and the row
// views it shows. Failure: none; bad counts, rows and components are
// ignored as above, and a picker without a data source has no components.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/view.h"

namespace platform {

class PickerView;

inline constexpr double kPickerViewDefaultRowHeight = 32;
// The height of the platform's picker.
inline constexpr double kPickerViewHeight = 216;

class PickerViewDataSource {
 public:
  virtual ~PickerViewDataSource() = default;
  virtual long numberOfComponentsInPickerView(PickerView& picker) = 0;
  virtual long pickerViewNumberOfRowsInComponent(PickerView& picker, long component) = 0;
};

class PickerViewDelegate {
 public:
  virtual ~PickerViewDelegate() = default;
  virtual std::optional<double> pickerViewWidthForComponent(PickerView& picker, long component) {
    return std::nullopt;
  }
  virtual std::optional<double> pickerViewRowHeightForComponent(PickerView& picker, long component) {
    return std::nullopt;
  }
  virtual std::optional<std::string> pickerViewTitleForRow(PickerView& picker, long row, long component) {
    return std::nullopt;
  }
  // The view of a row; `reusing` is the view the row showed before, if any.
  virtual std::shared_ptr<View> pickerViewViewForRow(PickerView& picker, long row, long component,
                                                     std::shared_ptr<View> reusing) {
    return nullptr;
  }
  virtual void pickerViewDidSelectRow(PickerView& picker, long row, long component) {}
};

// One component's column of rows (for dumps and the drivers' reach checks).
class PickerColumnView : public View {
 public:
  explicit PickerColumnView(long component) : component_(component) { setClipsToBounds(true); }
  long component() const { return component_; }

 private:
  long component_;
};

class PickerSelectionIndicator : public View {
 public:
  PickerSelectionIndicator() { setUserInteractionEnabled(false); }
};

class PickerView : public View {
 public:
  PickerView();
  explicit PickerView(const Rect& frame);

  std::shared_ptr<PickerViewDataSource> dataSource() const { return dataSource_.lock(); }
  void setDataSource(std::weak_ptr<PickerViewDataSource> dataSource);
  std::shared_ptr<PickerViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<PickerViewDelegate> delegate);

  long numberOfComponents();
  long numberOfRowsInComponent(long component);
  // A component's row size (its width and row height); {0, 0} out of range.
  Size rowSizeForComponent(long component);

  void reloadAllComponents();
  void reloadComponent(long component);

  void selectRow(long row, long component, bool animated);
  long selectedRowInComponent(long component);
  // A person's finger turns the wheel to the row (see above).
  bool spinToRow(long component, long row);

  // The view shown for a row, or nullptr while it does not show.
  std::shared_ptr<View> viewForRow(long row, long component) const;
  // The column of a component, or nullptr before the picker is laid out.
  std::shared_ptr<PickerColumnView> columnView(long component) const;
  // The title of a row: the delegate's, else the text its view shows.
  std::optional<std::string> titleForRow(long row, long component);

  bool showsSelectionIndicator() const { return showsIndicator_; }
  void setShowsSelectionIndicator(bool shows);

  void layoutSubviews() override;
  void dumpFacts(std::vector<std::string>& facts) const override;

 private:
  struct Component {
    long rows = 0;
    long selected = -1;
    std::optional<double> askedWidth;  // the delegate's width, if it gave one
    double rowHeight = kPickerViewDefaultRowHeight;
    std::shared_ptr<PickerColumnView> column;
    std::map<long, std::shared_ptr<View>> shown;
    bool reask = false;  // every shown row is asked again
  };

  void loadIfNeeded();
  void loadComponent(long index, Component& component, PickerViewDataSource* source);
  // Each component's width: the delegate's, else an equal share of the rest.
  std::vector<double> widths() const;
  void realise(long index);
  std::shared_ptr<View> makeRowView(long row, long index, std::shared_ptr<View> reusing);

  std::weak_ptr<PickerViewDataSource> dataSource_;
  std::weak_ptr<PickerViewDelegate> delegate_;
  std::vector<Component> components_;
  std::shared_ptr<PickerSelectionIndicator> indicator_;
  bool loaded_ = false;
  bool showsIndicator_ = false;
};

}  // namespace platform
