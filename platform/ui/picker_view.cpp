/*
 * Lays out a spinning-wheel picker: one column view per component side by side, rows realised
 * around each component's selected row, and a selection indicator across the middle. Component
 * counts, row counts, widths and row heights are read from the data source and delegate lazily, on
 * the first query or layout after `loaded_` is cleared by setting the source or delegate or by a
 * reload. `layoutSubviews` then sizes the columns and realises row views, which the delegate
 * supplies as views or as titles. Selecting only stores the row and marks layout; `spinToRow`
 * alone tells the delegate.
 */
#include "platform/ui/picker_view.h"

#include <algorithm>
#include <cmath>

#include "platform/core/check.h"
#include "platform/ui/button_modal.h"
#include "platform/ui/label.h"

namespace platform {

PickerView::PickerView() : PickerView(Rect::make(0, 0, 320, kPickerViewHeight)) {}

PickerView::PickerView(const Rect& frame) : View(frame) {
  // Starts hidden; layout shows it when `showsIndicator_` is set.
  indicator_ = std::make_shared<PickerSelectionIndicator>();
  indicator_->setHidden(true);
  addSubview(indicator_);
}

void PickerView::setDataSource(std::weak_ptr<PickerViewDataSource> dataSource) {
  assertOnMain();
  dataSource_ = std::move(dataSource);
  // The stored counts are now stale; clearing `loaded_` makes the next query or layout reload
  // them.
  loaded_ = false;
  setNeedsLayout();
}

void PickerView::setDelegate(std::weak_ptr<PickerViewDelegate> delegate) {
  assertOnMain();
  delegate_ = std::move(delegate);
  loaded_ = false;
  setNeedsLayout();
}

void PickerView::loadIfNeeded() {
  if (loaded_) return;
  // Marked loaded before the source is asked, so a query made from inside its answers reads the
  // current components instead of reloading again.
  loaded_ = true;
  auto source = dataSource();
  const long count = source ? std::max(0L, source->numberOfComponentsInPickerView(*this)) : 0;
  // Columns of components past the new count are taken out of the view before `resize` drops them.
  for (std::size_t i = static_cast<std::size_t>(count); i < components_.size(); ++i) {
    if (components_[i].column) components_[i].column->removeFromSuperview();
  }
  components_.resize(static_cast<std::size_t>(count));
  for (long i = 0; i < count; ++i) loadComponent(i, components_[static_cast<std::size_t>(i)], source.get());
  setNeedsLayout();
}

void PickerView::loadComponent(long index, Component& component, PickerViewDataSource* source) {
  component.rows = source ? std::max(0L, source->pickerViewNumberOfRowsInComponent(*this, index)) : 0;
  if (component.rows == 0) {
    // An empty component has no selection (-1); otherwise the kept selection is clamped into
    // range, e.g. row 7 in a component now holding 5 rows becomes row 4.
    component.selected = -1;
  } else {
    component.selected = std::clamp(component.selected, 0L, component.rows - 1);
  }
  component.askedWidth.reset();
  component.rowHeight = kPickerViewDefaultRowHeight;
  if (auto d = delegate()) {
    // A width counts only if finite and not negative; otherwise the component shares the free
    // width.
    if (auto width = d->pickerViewWidthForComponent(*this, index); width && std::isfinite(*width) && *width >= 0) {
      component.askedWidth = *width;
    }
    // A height must be finite and positive, else the default stays; `realise` divides by it.
    if (auto height = d->pickerViewRowHeightForComponent(*this, index);
        height && std::isfinite(*height) && *height > 0) {
      component.rowHeight = *height;
    }
  }
  // Forces the next `realise` to ask the delegate again for every shown row.
  component.reask = true;
}

long PickerView::numberOfComponents() {
  assertOnMain();
  loadIfNeeded();
  return static_cast<long>(components_.size());
}

long PickerView::numberOfRowsInComponent(long component) {
  assertOnMain();
  loadIfNeeded();
  if (component < 0 || component >= static_cast<long>(components_.size())) return 0;
  return components_[static_cast<std::size_t>(component)].rows;
}

std::vector<double> PickerView::widths() const {
  double given = 0;
  long open = 0;
  for (const auto& c : components_) {
    if (c.askedWidth) {
      given += *c.askedWidth;
    } else {
      ++open;
    }
  }
  // Components with an asked width keep it and the rest split what is left equally: width 320 with
  // asked widths 100, none, none leaves 220, so 110 each; asked widths beyond the bounds leave the
  // rest zero.
  const double share = open > 0 ? std::max(0.0, bounds().width() - given) / static_cast<double>(open) : 0;
  std::vector<double> out;
  for (const auto& c : components_) out.push_back(c.askedWidth.value_or(share));
  return out;
}

Size PickerView::rowSizeForComponent(long component) {
  assertOnMain();
  loadIfNeeded();
  if (component < 0 || component >= static_cast<long>(components_.size())) return {};
  return {widths()[static_cast<std::size_t>(component)], components_[static_cast<std::size_t>(component)].rowHeight};
}

void PickerView::reloadAllComponents() {
  assertOnMain();
  loaded_ = false;
  loadIfNeeded();
}

void PickerView::reloadComponent(long component) {
  assertOnMain();
  loadIfNeeded();
  if (component < 0 || component >= static_cast<long>(components_.size())) return;
  auto source = dataSource();
  loadComponent(component, components_[static_cast<std::size_t>(component)], source.get());
  setNeedsLayout();
}

void PickerView::selectRow(long row, long component, bool) {
  assertOnMain();
  loadIfNeeded();
  if (component < 0 || component >= static_cast<long>(components_.size())) return;
  Component& c = components_[static_cast<std::size_t>(component)];
  // Out-of-range rows are ignored, and unlike `spinToRow` no delegate is told.
  if (row < 0 || row >= c.rows) return;
  c.selected = row;
  setNeedsLayout();
}

long PickerView::selectedRowInComponent(long component) {
  assertOnMain();
  loadIfNeeded();
  if (component < 0 || component >= static_cast<long>(components_.size())) return -1;
  return components_[static_cast<std::size_t>(component)].selected;
}

bool PickerView::spinToRow(long component, long row) {
  assertOnMain();
  loadIfNeeded();
  if (component < 0 || component >= static_cast<long>(components_.size())) return false;
  Component& c = components_[static_cast<std::size_t>(component)];
  if (row < 0 || row >= c.rows) return false;
  c.selected = row;
  setNeedsLayout();
  layoutIfNeeded();  // the wheel rests at the row before the delegate hears of it
  if (auto d = delegate()) d->pickerViewDidSelectRow(*this, row, component);
  return true;
}

std::shared_ptr<View> PickerView::viewForRow(long row, long component) const {
  if (component < 0 || component >= static_cast<long>(components_.size())) return nullptr;
  // Only rows realised by the last layout have views; any other row gives nullptr.
  const auto& shown = components_[static_cast<std::size_t>(component)].shown;
  auto it = shown.find(row);
  return it == shown.end() ? nullptr : it->second;
}

std::shared_ptr<PickerColumnView> PickerView::columnView(long component) const {
  if (component < 0 || component >= static_cast<long>(components_.size())) return nullptr;
  return components_[static_cast<std::size_t>(component)].column;
}

std::optional<std::string> PickerView::titleForRow(long row, long component) {
  assertOnMain();
  loadIfNeeded();
  if (component < 0 || component >= static_cast<long>(components_.size())) return std::nullopt;
  if (row < 0 || row >= components_[static_cast<std::size_t>(component)].rows) return std::nullopt;
  if (auto d = delegate()) {
    // The delegate's title wins; otherwise the realised row view's text is used, so an unrealised
    // row without a title gives nothing.
    if (auto title = d->pickerViewTitleForRow(*this, row, component)) return title;
  }
  if (auto view = viewForRow(row, component); view && !view->displayedText().empty()) return view->displayedText();
  return std::nullopt;
}

void PickerView::setShowsSelectionIndicator(bool shows) {
  assertOnMain();
  showsIndicator_ = shows;
  setNeedsLayout();
}

void PickerView::layoutSubviews() {
  View::layoutSubviews();
  loadIfNeeded();
  const std::vector<double> w = widths();
  double total = 0;
  for (double width : w) total += width;
  // Columns are centred as a group: width 320 with widths totalling 200 starts the first at 60;
  // when they overflow they start at 0.
  double x = std::max(0.0, (bounds().width() - total) / 2);
  for (std::size_t i = 0; i < components_.size(); ++i) {
    Component& c = components_[i];
    if (!c.column) {
      c.column = std::make_shared<PickerColumnView>(static_cast<long>(i));
      // Created lazily, and kept under the indicator.
      insertSubviewBelow(c.column, indicator_.get());
    }
    c.column->setFrame(Rect::make(x, 0, w[i], bounds().height()));
    x += w[i];
    realise(static_cast<long>(i));
  }
  const double rowHeight = components_.empty() ? kPickerViewDefaultRowHeight : components_.front().rowHeight;
  // One row tall, using the first component's row height, and centred vertically.
  indicator_->setFrame(Rect::make(0, (bounds().height() - rowHeight) / 2, bounds().width(), rowHeight));
  indicator_->setHidden(!showsIndicator_);
  bringSubviewToFront(indicator_.get());
}

void PickerView::realise(long index) {
  Component& c = components_[static_cast<std::size_t>(index)];
  const double height = c.column->bounds().height();
  const double width = c.column->bounds().width();
  const double h = c.rowHeight;
  const double middleTop = (height - h) / 2;
  long first = 0, last = -1;
  if (c.selected >= 0) {
    // Rows within half the column height of the selection are realised: a column 216 high with
    // rows 44 high gives middleTop 86 and around ceil(86/44) = 2, so selection 5 in 10 rows
    // realises rows 3 to 7. No selection realises none (first 0, last -1).
    const long around = static_cast<long>(std::ceil(std::max(0.0, middleTop) / h));
    first = std::max(0L, c.selected - around);
    last = std::min(c.rows - 1, c.selected + around);
  }
  for (auto it = c.shown.begin(); it != c.shown.end();) {
    if (it->first < first || it->first > last) {
      it->second->removeFromSuperview();
      it = c.shown.erase(it);
    } else {
      ++it;
    }
  }
  for (long row = first; row <= last; ++row) {
    auto it = c.shown.find(row);
    std::shared_ptr<View> view = it == c.shown.end() ? nullptr : it->second;
    // A shown view is kept unless `reask` is set; it is offered back to the delegate for reuse.
    if (!view || c.reask) {
      std::shared_ptr<View> made = makeRowView(row, index, view);
      if (view && view != made) view->removeFromSuperview();
      // A row the delegate gives nothing for is left empty.
      if (!made) {
        c.shown.erase(row);
        continue;
      }
      view = made;
      c.shown[row] = view;
      if (view->superview() != c.column.get()) c.column->addSubview(view);
    }
    // The selected row sits at middleTop; every other row is offset by its distance from it times
    // the row height.
    view->setFrame(Rect::make(0, middleTop + static_cast<double>(row - c.selected) * h, width, h));
  }
  c.reask = false;
}

std::shared_ptr<View> PickerView::makeRowView(long row, long index, std::shared_ptr<View> reusing) {
  auto d = delegate();
  if (!d) return nullptr;
  // A view from the delegate wins over a title, which is shown in a centred label.
  if (auto view = d->pickerViewViewForRow(*this, row, index, std::move(reusing))) return view;
  auto title = d->pickerViewTitleForRow(*this, row, index);
  if (!title) return nullptr;
  auto label = std::make_shared<Label>();
  label->setText(std::move(*title));
  label->setTextAlignment(TextAlignment::Center);
  return label;
}

void PickerView::dumpFacts(std::vector<std::string>& facts) const {
  View::dumpFacts(facts);
  // `titleForRow` is non-const because it may load and ask the delegate.
  auto& self = const_cast<PickerView&>(*this);  // the titles are the delegate's answers
  std::string selected = "selected=[";
  for (std::size_t i = 0; i < components_.size(); ++i) {
    if (i > 0) selected += ", ";
    // Each component adds its selected row, then its quoted title when one exists; -1 entries get
    // no title.
    const long row = components_[i].selected;
    selected += std::to_string(row);
    if (row < 0) continue;
    if (auto title = self.titleForRow(row, static_cast<long>(i))) {
      selected += ' ';
      selected += modalQuoted(*title);
    }
  }
  selected += ']';
  facts.push_back(std::move(selected));
  if (showsIndicator_) facts.emplace_back("indicator");
}

}  // namespace platform
