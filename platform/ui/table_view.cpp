/*
 * Lays out a scrolling table of rows grouped into sections, taking counts, heights, cells and
 * titles from a data source and an optional delegate. `loadModel` turns those answers into
 * absolute y offsets per section, and every geometry query, hit test and layout pass reads that
 * model. Reloads are lazy: setters and `reloadData` only raise `reloadPending_`, and the next
 * query or layout runs `loadIfNeeded`. `layoutContent` creates cells only for rows that meet the
 * visible band and returns the others to per-identifier pools. Batched updates check the data
 * source's new counts against the old model and carry surviving cells and the selection over, and
 * the swipe-to-delete and drag-to-reorder states shift or overlay rows until they end.
 */
#include "platform/ui/table_view.h"

#include <algorithm>

#include "platform/ui/exception.h"
#include "platform/ui/storyboard.h"
#include "platform/ui/ui_internal.h"

namespace platform {

namespace {

// Default header and footer heights by style, used only when the delegate gives no height and the
// data source gives a title. Footers reuse the same two constants.
constexpr double kPlainSectionHeaderHeight = 22;
constexpr double kGroupedSectionHeaderHeight = 10;

// Marked noreturn so that the nib factory lambdas below can end in this call without a return
// statement.
[[noreturn]] void raiseInconsistency(const std::string& reason) {
  throw Exception(kInternalInconsistencyException, reason);
}

std::string str(std::int64_t v) { return std::to_string(v); }

}  // namespace

// Collects every update recorded between the outermost `beginUpdates` and its matching
// `endUpdates`, so `applyBatch` can check them all against one pair of before and after counts.
struct TableView::Batch {
  std::vector<TableViewUpdate> updates;
};

// The style sets both default section heights: plain gets 22 for header and footer, grouped gets
// 10.
TableView::TableView(const Rect& frame, TableViewStyle style)
    : ScrollView(frame),
      style_(style),
      sectionHeaderHeight_(style == TableViewStyle::Plain ? kPlainSectionHeaderHeight : kGroupedSectionHeaderHeight),
      sectionFooterHeight_(style == TableViewStyle::Plain ? kPlainSectionHeaderHeight : kGroupedSectionHeaderHeight) {
  swipe_ = std::make_shared<SwipeGestureRecognizer>();
  swipe_->direction = SwipeGestureRecognizer::DirectionLeft;
  // Each action of the left swipe recognizer is passed to `swiped` on this table, which decides
  // whether to offer a delete confirmation.
  swipe_->addTarget([this](GestureRecognizer& r) { swiped(r); });
  addGestureRecognizer(swipe_);
}

TableView::~TableView() = default;

// Each setter here ends in `reloadData`, so the change shows at the next layout or query. Several
// setters in a row still cost a single rebuild.
void TableView::setDataSource(std::weak_ptr<TableViewDataSource> dataSource) {
  dataSource_ = std::move(dataSource);
  reloadData();
}

void TableView::setDelegate(std::weak_ptr<TableViewDelegate> delegate) {
  // The delegate is handed to the scroll view base as well as stored as `tableDelegate_`, so
  // scroll and table callbacks reach the same object.
  ScrollView::setDelegate(delegate);
  tableDelegate_ = std::move(delegate);
  reloadData();
}

void TableView::setRowHeight(double height) {
  // `rowHeight_` is the height used for any row whose height the delegate answers with nullopt, or
  // for every row when there is no delegate.
  rowHeight_ = height;
  reloadData();
}

void TableView::setSectionHeaderHeight(double height) {
  sectionHeaderHeight_ = height;
  reloadData();
}

void TableView::setSectionFooterHeight(double height) {
  sectionFooterHeight_ = height;
  reloadData();
}

void TableView::setTableHeaderView(std::shared_ptr<View> view) {
  // The old view is detached only if it is still a child of this table, so a view that was moved
  // elsewhere is left where it is.
  if (tableHeaderView_ && tableHeaderView_->superview() == this) tableHeaderView_->removeFromSuperview();
  tableHeaderView_ = std::move(view);
  if (tableHeaderView_) addSubview(tableHeaderView_);
  reloadData();
}

void TableView::setTableFooterView(std::shared_ptr<View> view) {
  if (tableFooterView_ && tableFooterView_->superview() == this) tableFooterView_->removeFromSuperview();
  tableFooterView_ = std::move(view);
  if (tableFooterView_) addSubview(tableFooterView_);
  reloadData();
}

void TableView::setBackgroundView(std::shared_ptr<View> view) {
  if (backgroundView_ && backgroundView_->superview() == this) backgroundView_->removeFromSuperview();
  backgroundView_ = std::move(view);
  // Index 0 puts the background behind every row, header and footer. It does not change the
  // geometry, so a layout is enough and no reload is requested.
  if (backgroundView_) insertSubviewAtIndex(backgroundView_, 0);
  setNeedsLayout();
}

// Reuse.

void TableView::registerClassForCellReuseIdentifier(CellFactory factory, const std::string& identifier) {
  // Registering an identifier again replaces its factory. Cells already pooled under that
  // identifier stay in the pool.
  cellFactories_[identifier] = std::move(factory);
}

void TableView::registerNibForCellReuseIdentifier(const std::string& nibName, const std::string& identifier) {
  // The nib is loaded again on each call. The first top-level object that is a `TableViewCell` is
  // returned and gets the identifier if it has none. If no such object is found, an inconsistency
  // exception is thrown.
  cellFactories_[identifier] = [nibName](const std::string& id) -> std::shared_ptr<TableViewCell> {
    for (auto& object : Nib::loadNibNamed(nibName, nullptr)) {
      if (auto cell = std::dynamic_pointer_cast<TableViewCell>(object)) {
        if (cell->reuseIdentifier_.empty()) cell->reuseIdentifier_ = id;
        return cell;
      }
    }
    raiseInconsistency("invalid nib registered for identifier (" + id + ") - nib must contain exactly one top level "
                       "object which must be a table view cell");
  };
}

void TableView::registerClassForHeaderFooterViewReuseIdentifier(HeaderFooterFactory factory, const std::string& identifier) {
  headerFooterFactories_[identifier] = std::move(factory);
}

void TableView::registerNibForHeaderFooterViewReuseIdentifier(const std::string& nibName, const std::string& identifier) {
  // Works the same way as the cell nib factory, but looks for a `TableViewHeaderFooterView`.
  headerFooterFactories_[identifier] = [nibName](const std::string& id) -> std::shared_ptr<TableViewHeaderFooterView> {
    for (auto& object : Nib::loadNibNamed(nibName, nullptr)) {
      if (auto view = std::dynamic_pointer_cast<TableViewHeaderFooterView>(object)) {
        if (view->reuseIdentifier_.empty()) view->reuseIdentifier_ = id;
        return view;
      }
    }
    raiseInconsistency("invalid nib registered for identifier (" + id + ") - nib must contain exactly one top level "
                       "object which must be a table view header footer view");
  };
}

// A pooled cell is taken from the back of the pool, so the most recently recycled one comes first,
// and it gets `prepareForReuse`. With an empty pool the registered factory builds a new one. The
// result is nullptr when the pool is empty and nothing is registered.
std::shared_ptr<TableViewCell> TableView::dequeueReusableCellWithIdentifier(const std::string& identifier) {
  assertOnMain();
  auto& pool = cellPool_[identifier];
  if (!pool.empty()) {
    auto cell = std::move(pool.back());
    pool.pop_back();
    cell->prepareForReuse();
    return cell;
  }
  auto factory = cellFactories_.find(identifier);
  if (factory == cellFactories_.end()) return nullptr;
  auto cell = factory->second(identifier);
  // Stamping the identifier lets `recycle` pool the cell later. A cell left with an empty
  // identifier is dropped on recycle.
  if (cell && cell->reuseIdentifier_.empty()) cell->reuseIdentifier_ = identifier;
  return cell;
}

std::shared_ptr<TableViewCell> TableView::dequeueReusableCellWithIdentifier(const std::string& identifier,
                                                                           IndexPath indexPath) {
  // Unlike the one-argument form, this one requires a registration and throws without it, even
  // when the pool holds cells.
  if (!cellFactories_.contains(identifier)) {
    throw Exception(kInternalInconsistencyException, "unable to dequeue a cell with identifier " + identifier +
                                                         " - a nib or a class must be registered for the identifier");
  }
  auto cell = dequeueReusableCellWithIdentifier(identifier);
  // The cell is sized to the table width and the row's model height. For an invalid path,
  // `rectForRowAtIndexPath` returns an empty Rect, so the height is 0.
  if (cell) cell->setFrame(Rect::make(0, 0, bounds().size.width, rectForRowAtIndexPath(indexPath).height()));
  return cell;
}

std::shared_ptr<TableViewHeaderFooterView> TableView::dequeueReusableHeaderFooterViewWithIdentifier(
    const std::string& identifier) {
  assertOnMain();
  auto& pool = headerFooterPool_[identifier];
  if (!pool.empty()) {
    auto view = std::move(pool.back());
    pool.pop_back();
    view->prepareForReuse();
    return view;
  }
  auto factory = headerFooterFactories_.find(identifier);
  if (factory == headerFooterFactories_.end()) return nullptr;
  auto view = factory->second(identifier);
  if (view && view->reuseIdentifier_.empty()) view->reuseIdentifier_ = identifier;
  return view;
}

void TableView::recycle(std::shared_ptr<TableViewCell> cell) {
  // Clears the touch and delete-confirmation references that point at this cell, so later touch
  // handling does not act on a row that has left. An open confirmation is closed before the cell
  // is pooled.
  if (cell->superview() == this) cell->removeFromSuperview();
  if (touchedCell_.lock() == cell) touchedCell_.reset();
  if (confirming_.lock() == cell) {
    cell->showDeleteConfirmation(std::nullopt);
    confirming_.reset();
  }
  // Cells with no reuse identifier are only detached here, and the table keeps no reference to
  // them.
  if (!cell->reuseIdentifier_.empty()) cellPool_[cell->reuseIdentifier_].push_back(std::move(cell));
}

void TableView::recycleHeaderFooter(std::shared_ptr<View> view) {
  if (view->superview() == this) view->removeFromSuperview();
  // Views the delegate supplied that are not `TableViewHeaderFooterView`, or that have no
  // identifier, are only detached and never pooled.
  auto reusable = std::dynamic_pointer_cast<TableViewHeaderFooterView>(view);
  if (reusable && !reusable->reuseIdentifier_.empty()) {
    headerFooterPool_[reusable->reuseIdentifier_].push_back(std::move(reusable));
  }
}

// Loading and geometry.

void TableView::reloadData() {
  // Nothing is rebuilt here. `loadIfNeeded` does the work on the next layout pass or on any query
  // that needs the model.
  reloadPending_ = true;
  setNeedsLayout();
}

void TableView::loadIfNeeded() {
  // The flag is cleared before the rebuild, so a query made by the data source during `loadModel`
  // does not start a second rebuild.
  if (!reloadPending_) return;
  reloadPending_ = false;
  endReorder();
  // Each map is moved into a temporary before recycling, so the loop walks a map that nothing else
  // can reach. The emptied members are then cleared explicitly.
  for (auto& [ip, cell] : std::map(std::move(cells_))) recycle(cell);
  cells_.clear();
  for (auto& [s, v] : std::map(std::move(headers_))) recycleHeaderFooter(v);
  for (auto& [s, v] : std::map(std::move(footers_))) recycleHeaderFooter(v);
  headers_.clear();
  footers_.clear();
  // After a full reload no path is assumed to name the same row, so the selection is dropped
  // rather than remapped.
  clearSelection();
  loadModel();
}

// Each section is stored as its top, its header height, `rowTops` with one entry per row plus a
// closing entry where the rows end, and its footer height. Example: a 44-high table header, one
// titled plain section and two rows at `rowHeight_` 44 give top 44, rows starting at 66, `rowTops`
// [66, 110, 154], footer 0 and content height 154.
void TableView::loadModel() {
  loaded_ = true;
  sections_.clear();
  auto ds = dataSource();
  auto d = delegate();
  double y = tableHeaderView_ ? tableHeaderView_->frame().height() : 0;
  // A negative section count is treated as zero, and with no data source there are no sections.
  // Inside the loop `ds` is therefore non-null.
  const std::int64_t count = ds ? std::max<std::int64_t>(0, ds->numberOfSectionsInTableView(*this)) : 0;
  sections_.reserve(static_cast<std::size_t>(count));
  for (std::int64_t s = 0; s < count; ++s) {
    Section section;
    section.top = y;
    auto header = d ? d->tableViewHeightForHeaderInSection(*this, s) : std::nullopt;
    // The delegate's height wins. Without one, the section gets `sectionHeaderHeight_` only if the
    // data source has a title for it, else 0. Negative heights are clamped to 0 on the next line.
    if (!header) header = ds->tableViewTitleForHeaderInSection(*this, s) ? sectionHeaderHeight_ : 0;
    section.header = std::max(0.0, *header);
    y += section.header;
    const std::int64_t rows = std::max<std::int64_t>(0, ds->tableViewNumberOfRowsInSection(*this, s));
    // One more than the row count, for the closing entry pushed after the loop.
    section.rowTops.reserve(static_cast<std::size_t>(rows) + 1);
    for (std::int64_t r = 0; r < rows; ++r) {
      section.rowTops.push_back(y);
      auto h = d ? d->tableViewHeightForRowAtIndexPath(*this, IndexPath::forRow(r, s)) : std::nullopt;
      y += std::max(0.0, h.value_or(rowHeight_));
    }
    // The closing entry marks where the rows end and the footer begins. Every row count in this
    // file is derived as `rowTops.size() - 1`.
    section.rowTops.push_back(y);
    auto footer = d ? d->tableViewHeightForFooterInSection(*this, s) : std::nullopt;
    if (!footer) footer = ds->tableViewTitleForFooterInSection(*this, s) ? sectionFooterHeight_ : 0;
    section.footer = std::max(0.0, *footer);
    y += section.footer;
    sections_.push_back(std::move(section));
  }
  if (tableFooterView_) y += tableFooterView_->frame().height();
  // The content width follows the current bounds, so only vertical scrolling comes from the model.
  setContentSize({bounds().size.width, y});
}

std::int64_t TableView::numberOfSections() {
  // Every public geometry query starts with `loadIfNeeded`, so it never answers from a model with
  // a reload pending.
  loadIfNeeded();
  return static_cast<std::int64_t>(sections_.size());
}

std::int64_t TableView::numberOfRowsInSection(std::int64_t section) {
  loadIfNeeded();
  // An out-of-range section answers 0 rows rather than throwing.
  if (section < 0 || section >= static_cast<std::int64_t>(sections_.size())) return 0;
  return static_cast<std::int64_t>(sections_[section].rowTops.size()) - 1;
}

// Reads `sections_` as they stand and does not load first. `row + 1 < rowTops.size()` is the same
// as `row < rows`, because of the closing entry.
bool TableView::validIndexPath(IndexPath ip) const {
  return ip.section >= 0 && ip.section < static_cast<std::int64_t>(sections_.size()) && ip.row >= 0 &&
         ip.row + 1 < static_cast<std::int64_t>(sections_[ip.section].rowTops.size());
}

Rect TableView::rectForRowAtIndexPath(IndexPath ip) {
  loadIfNeeded();
  if (!validIndexPath(ip)) return Rect{};
  const auto& tops = sections_[ip.section].rowTops;
  // These are model positions, not the shifted positions shown during a row drag.
  return Rect::make(0, tops[ip.row], bounds().size.width, tops[ip.row + 1] - tops[ip.row]);
}

Rect TableView::rectForSection(std::int64_t section) {
  loadIfNeeded();
  if (section < 0 || section >= static_cast<std::int64_t>(sections_.size())) return Rect{};
  const Section& s = sections_[section];
  return Rect::make(0, s.top, bounds().size.width, s.end() - s.top);
}

Rect TableView::rectForHeaderInSection(std::int64_t section) {
  loadIfNeeded();
  if (section < 0 || section >= static_cast<std::int64_t>(sections_.size())) return Rect{};
  return headerFooterRect(static_cast<std::size_t>(section), true);
}

Rect TableView::rectForFooterInSection(std::int64_t section) {
  loadIfNeeded();
  if (section < 0 || section >= static_cast<std::int64_t>(sections_.size())) return Rect{};
  return headerFooterRect(static_cast<std::size_t>(section), false);
}

// Positions go through `shownY`, so they follow the gap opened by a row drag. In plain style the
// header sticks to the visible top but stays within its section. Example: top 100, header 22, end
// 500, visible top 300: y = max(100, min(300, 478)) = 300; at visible top 490 it becomes 478, so
// the next section pushes it up.
Rect TableView::headerFooterRect(std::size_t s, bool header) const {
  const Section& section = sections_[s];
  const double width = bounds().size.width;
  const double top = shownY(section.top), rowsEnd = shownY(section.rowTops.back()), end = shownY(section.end());
  const bool pinned = style_ == TableViewStyle::Plain;
  if (header) {
    double y = top;
    if (pinned) y = std::max(top, std::min(bounds().minY() + contentInset().top, end - section.header));
    return Rect::make(0, y, width, section.header);
  }
  double y = rowsEnd;
  // The plain footer sticks to the visible bottom, but never sinks below its rows' end or rises
  // above the header's bottom. Example: rows end 480, footer 20, visible bottom 400, top+header
  // 122: min(480, max(380, 122)) = 380.
  if (pinned) y = std::min(rowsEnd, std::max(bounds().maxY() - contentInset().bottom - section.footer, top + section.header));
  return Rect::make(0, y, width, section.footer);
}

std::optional<IndexPath> TableView::indexPathForRowAtPoint(Point point) {
  loadIfNeeded();
  // Sections are scanned in order, and rows inside one are found by binary search. A point in a
  // header, in a footer or outside all rows gives nullopt.
  for (std::size_t s = 0; s < sections_.size(); ++s) {
    const auto& tops = sections_[s].rowTops;
    if (point.y < tops.front() || point.y >= tops.back()) continue;
    const auto it = std::upper_bound(tops.begin(), tops.end(), point.y);
    // `upper_bound` finds the first top greater than y, and the row is the one before it, so each
    // row covers [top, next top). Example: `rowTops` [66, 110, 154] with y 110 points at index 2,
    // giving row 1.
    return IndexPath::forRow(static_cast<std::int64_t>(it - tops.begin()) - 1, static_cast<std::int64_t>(s));
  }
  return std::nullopt;
}

std::vector<std::string> TableView::sectionIndexTitles() {
  auto ds = dataSource();
  return ds ? ds->sectionIndexTitlesForTableView(*this) : std::vector<std::string>{};
}

// Realisation.

std::shared_ptr<TableViewCell> TableView::makeCell(IndexPath ip) {
  // A data source that is missing, or that answers nullptr for a visible row, raises an
  // inconsistency exception instead of leaving a hole.
  auto ds = dataSource();
  auto cell = ds ? ds->tableViewCellForRowAtIndexPath(*this, ip) : nullptr;
  if (!cell) {
    raiseInconsistency("the data source answered no cell for row " + str(ip.row) + " in section " + str(ip.section));
  }
  return cell;
}

std::shared_ptr<View> TableView::makeHeaderFooter(std::int64_t section, bool header) {
  auto d = delegate();
  // The delegate's own view comes first. Failing that, a new `TableViewHeaderFooterView` is built
  // from the data source's title. It has no reuse identifier, so recycling only detaches it.
  std::shared_ptr<View> view = d ? (header ? d->tableViewViewForHeaderInSection(*this, section)
                                           : d->tableViewViewForFooterInSection(*this, section))
                                 : nullptr;
  if (view) return view;
  auto ds = dataSource();
  auto title = !ds ? std::nullopt
               : header ? ds->tableViewTitleForHeaderInSection(*this, section)
                        : ds->tableViewTitleForFooterInSection(*this, section);
  // nullptr means the section shows no view. The caller stores that nullptr too, so the section is
  // not asked again while it stays visible.
  if (!title) return nullptr;
  auto titled = std::make_shared<TableViewHeaderFooterView>();
  titled->textLabel().setText(*title);
  return titled;
}

void TableView::layoutSubviews() {
  // Base layout first, then any pending rebuild, so `layoutContent` always works on a current
  // model and current bounds.
  ScrollView::layoutSubviews();
  loadIfNeeded();
  layoutContent();
}

void TableView::layoutContent() {
  const double width = bounds().size.width;
  // While a row is dragged the others stand up to its height from their places.
  const double margin = reorder_ ? reorder_->height : 0;
  const double top = bounds().minY() - margin, bottom = bounds().maxY() + margin;
  if (tableHeaderView_) tableHeaderView_->setFrame(Rect::make(0, 0, width, tableHeaderView_->frame().height()));
  if (tableFooterView_) {
    // With no sections, the table footer sits right below the table header, or at 0 when there is
    // no header.
    const double y = sections_.empty() ? (tableHeaderView_ ? tableHeaderView_->frame().height() : 0) : sections_.back().end();
    tableFooterView_->setFrame(Rect::make(0, y, width, tableFooterView_->frame().height()));
  }
  // `bounds()` moves with the content offset, so the background stays in place on screen while the
  // rows scroll.
  if (backgroundView_) backgroundView_->setFrame(bounds());

  // What shows: rows, headers and footers that meet [top, bottom).
  std::vector<IndexPath> rows;
  // All three lists stay in ascending order, section by section and row by row, and the
  // `binary_search` calls below depend on that.
  std::vector<std::int64_t> headers, footers;  // ascending, as the sections are visited
  // An item counts only if it has a height and overlaps [top, bottom), so zero-height rows,
  // headers and footers are never realised.
  auto meets = [&](double y0, double y1) { return y1 > y0 && y1 > top && y0 < bottom; };
  // The sections follow one another: skip those that end above by a search.
  const auto above = std::partition_point(sections_.begin(), sections_.end(),
                                          [&](const Section& section) { return section.end() <= top; });
  // `partition_point` relies on section ends rising in order, which `loadModel` guarantees, and
  // the loop stops at the first section that starts below the band.
  for (auto s = static_cast<std::size_t>(above - sections_.begin()); s < sections_.size(); ++s) {
    const Section& section = sections_[s];
    if (section.top >= bottom) break;
    const auto sec = static_cast<std::int64_t>(s);
    // These rects include pinning, so a pinned header counts as visible even when its section
    // started above the band.
    const Rect header = headerFooterRect(s, true), footer = headerFooterRect(s, false);
    if (meets(header.minY(), header.maxY())) headers.push_back(sec);
    if (meets(footer.minY(), footer.maxY())) footers.push_back(sec);
    const auto& tops = section.rowTops;
    auto it = std::upper_bound(tops.begin(), tops.end(), top);
    // `upper_bound` finds the first row starting after `top`, and stepping back one gives the row
    // that contains `top`. If `top` lies above the first row, scanning starts at row 0.
    std::size_t r = it == tops.begin() ? 0 : static_cast<std::size_t>(it - tops.begin()) - 1;
    for (; r + 1 < tops.size() && tops[r] < bottom; ++r) {
      if (meets(tops[r], tops[r + 1])) rows.push_back(IndexPath::forRow(static_cast<std::int64_t>(r), sec));
    }
  }
  // The dragged row stays realised even when it has scrolled out of the band. It is inserted at
  // its sorted place so the binary searches still hold.
  if (reorder_ && !std::binary_search(rows.begin(), rows.end(), reorder_->from)) {
    rows.insert(std::upper_bound(rows.begin(), rows.end(), reorder_->from), reorder_->from);
  }

  // Those that left go first, so that the data source can reuse them now.
  for (auto it = cells_.begin(); it != cells_.end();) {
    // Departed cells are recycled before any new cell is requested, so the data source's dequeue
    // calls can get them back in this same pass.
    if (std::binary_search(rows.begin(), rows.end(), it->first)) {
      ++it;
      continue;
    }
    auto cell = std::move(it->second);
    it = cells_.erase(it);
    recycle(std::move(cell));
  }
  auto dropHeadersFooters = [&](std::map<std::int64_t, std::shared_ptr<View>>& views,
                                const std::vector<std::int64_t>& keep) {
    for (auto it = views.begin(); it != views.end();) {
      if (std::binary_search(keep.begin(), keep.end(), it->first)) {
        ++it;
        continue;
      }
      auto view = std::move(it->second);
      it = views.erase(it);
      // Null entries, which stand for sections without a view, are only erased.
      if (view) recycleHeaderFooter(std::move(view));
    }
  };
  dropHeadersFooters(headers_, headers);
  dropHeadersFooters(footers_, footers);

  auto placeHeaderFooter = [&](std::map<std::int64_t, std::shared_ptr<View>>& views, std::int64_t s, bool header) {
    auto it = views.find(s);
    // The view is built only the first time its section comes into view, and is reused from the
    // map while it stays visible.
    if (it == views.end()) it = views.emplace(s, makeHeaderFooter(s, header)).first;
    if (!it->second) return;
    // Going through the public rect methods applies pinning and the drag shift each pass, so
    // pinned headers follow the scroll.
    it->second->setFrame(header ? rectForHeaderInSection(s) : rectForFooterInSection(s));
    if (it->second->superview() != this) addSubview(it->second);
  };
  for (std::int64_t s : headers) placeHeaderFooter(headers_, s, true);
  for (std::int64_t s : footers) placeHeaderFooter(footers_, s, false);

  auto d = delegate();
  // During a drag, the dragged row follows the finger at `reorder_->top`, and every other row is
  // moved by `shownY` to close its old slot and open the target.
  auto rowFrame = [&](IndexPath ip) {
    Rect r = rectForRowAtIndexPath(ip);
    if (reorder_) r.origin.y = ip == reorder_->from ? reorder_->top : shownY(r.origin.y);
    return r;
  };
  for (const IndexPath& ip : rows) {
    auto found = cells_.find(ip);
    // Cells already on screen only get a new frame. Their content is not requested again.
    if (found != cells_.end()) {
      found->second->setFrame(rowFrame(ip));
      continue;
    }
    auto cell = makeCell(ip);
    cells_[ip] = cell;
    cell->setFrame(rowFrame(ip));
    // A new cell is brought into line with the table's editing state, reorder-control permission
    // and the selection in `selected_`, all without animation, before the delegate sees it and
    // before it is added.
    if (cell->isEditing() != editing_) cell->setEditing(editing_, false);
    if (editing_) showReorderControl(*cell, ip);
    if (cell->isSelected() != selected_.contains(ip)) cell->setSelected(selected_.contains(ip), false);
    if (d) d->tableViewWillDisplayCell(*this, *cell, ip);
    if (cell->superview() != this) addSubview(cell);
  }
  // Headers and footers in front of the rows that pass under them; a dragged row in front of all.
  std::vector<View*> front;
  // Headers in section order, then footers, then the dragged cell. Bringing them to the front in
  // that order leaves the dragged row on top and keeps headers and footers above the rows that
  // scroll under them.
  for (const auto& [s, v] : headers_) {
    if (v) front.push_back(v.get());
  }
  for (const auto& [s, v] : footers_) {
    if (v) front.push_back(v.get());
  }
  if (reorder_) {
    if (auto cell = reorder_->cell.lock()) front.push_back(cell.get());
  }
  // Reordering is skipped when the tail of the subviews already matches, so most layout passes do
  // not move views.
  if (!inFrontInOrder(front)) {
    for (View* v : front) bringSubviewToFront(v);
  }
}

// Both the subview list and the layer's sublayers must end with exactly these views in this order.
// Example: subviews [background, cell, header] with views [header] compare index 2 only and pass.
bool TableView::inFrontInOrder(const std::vector<View*>& views) const {
  const auto& mine = subviews();
  const auto& layers = layer().sublayers();
  if (views.size() > mine.size() || views.size() > layers.size()) return false;
  const std::size_t viewAt = mine.size() - views.size(), layerAt = layers.size() - views.size();
  for (std::size_t i = 0; i < views.size(); ++i) {
    if (mine[viewAt + i].get() != views[i] || layers[layerAt + i].get() != &views[i]->layer()) return false;
  }
  return true;
}

std::vector<TableViewCell*> TableView::visibleCells() const {
  std::vector<TableViewCell*> out;
  // Cells come in the map's key order, and the dragged row is included even if it is off screen.
  // The raw pointers are good only while the cells stay in `cells_`.
  for (const auto& [ip, cell] : cells_) out.push_back(cell.get());
  return out;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() const {
  std::vector<IndexPath> out;
  for (const auto& [ip, cell] : cells_) out.push_back(ip);
  return out;
}

TableViewCell* TableView::cellForRowAtIndexPath(IndexPath ip) const {
  // Only realised rows have a cell here. A row outside the visible band gives nullptr even when
  // its path is valid.
  auto it = cells_.find(ip);
  return it == cells_.end() ? nullptr : it->second.get();
}

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell& cell) const {
  for (const auto& [ip, c] : cells_) {
    if (c.get() == &cell) return ip;
  }
  return std::nullopt;
}

View* TableView::headerViewForSection(std::int64_t section) const {
  auto it = headers_.find(section);
  return it == headers_.end() ? nullptr : it->second.get();
}

View* TableView::footerViewForSection(std::int64_t section) const {
  auto it = footers_.find(section);
  return it == footers_.end() ? nullptr : it->second.get();
}

// Updates.

void TableView::beginUpdates() {
  assertOnMain();
  // The pending reload runs before the batch opens, so `sections_` describes the table as it was
  // before the data source changed. `applyBatch` validates against that.
  loadIfNeeded();
  // Nesting is counted, and only the outermost call creates the batch.
  if (updateDepth_++ == 0) batch_ = std::make_shared<Batch>();
}

void TableView::endUpdates() {
  assertOnMain();
  // An unmatched call is ignored. Only the outermost end applies the batch.
  if (updateDepth_ == 0) return;
  if (--updateDepth_ > 0) return;
  auto batch = std::move(batch_);
  // `batch_` is cleared before applying, so an update recorded from a callback during `applyBatch`
  // opens and applies its own batch.
  batch_ = nullptr;
  applyBatch(*batch);
}

void TableView::record(TableViewUpdate update) {
  // Outside any `beginUpdates` this wraps the single update in its own batch and applies it at
  // once. Inside one, it only appends.
  beginUpdates();
  batch_->updates.push_back(std::move(update));
  endUpdates();
}

void TableView::insertRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation animation) {
  record({TableViewUpdate::Kind::InsertRows, paths, {}, animation});
}

void TableView::deleteRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation animation) {
  record({TableViewUpdate::Kind::DeleteRows, paths, {}, animation});
}

void TableView::reloadRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation animation) {
  record({TableViewUpdate::Kind::ReloadRows, paths, {}, animation});
}

void TableView::moveRowAtIndexPath(IndexPath from, IndexPath to) {
  // A move is stored as the pair of index paths (from, to). `moveSection` stores its pair in
  // `sections`.
  record({TableViewUpdate::Kind::MoveRow, {from, to}, {}, TableViewRowAnimation::None});
}

void TableView::insertSections(const std::vector<std::int64_t>& sections, TableViewRowAnimation animation) {
  record({TableViewUpdate::Kind::InsertSections, {}, sections, animation});
}

void TableView::deleteSections(const std::vector<std::int64_t>& sections, TableViewRowAnimation animation) {
  record({TableViewUpdate::Kind::DeleteSections, {}, sections, animation});
}

void TableView::reloadSections(const std::vector<std::int64_t>& sections, TableViewRowAnimation animation) {
  record({TableViewUpdate::Kind::ReloadSections, {}, sections, animation});
}

void TableView::moveSection(std::int64_t from, std::int64_t to) {
  record({TableViewUpdate::Kind::MoveSection, {}, {from, to}, TableViewRowAnimation::None});
}

namespace {

// The k-th (0-based) index of 0, 1, 2 ... that is not in `taken` (sorted).
std::int64_t kthFree(std::int64_t k, const std::set<std::int64_t>& taken) {
  // Walks the sorted taken values upward, stepping `v` past each one that is not above it.
  // Example: k 2 with taken {1, 3}: v goes 2, 3, 4, so the free indices 0, 2, 4 give 4.
  std::int64_t v = k;
  for (std::int64_t t : taken) {
    if (t <= v) ++v;
    else break;
  }
  return v;
}

// How many of `set` are below `v`.
std::int64_t countBelow(const std::set<std::int64_t>& set, std::int64_t v) {
  // Counts the members strictly below `v`. Example: {1, 3, 5} with v 4 gives 2.
  return static_cast<std::int64_t>(std::distance(set.begin(), set.lower_bound(v)));
}

}  // namespace

void TableView::applyBatch(const Batch& batch) {
  using Kind = TableViewUpdate::Kind;
  // Any drag is ended first, since its `from` and destination paths would not survive the
  // remapping.
  endReorder();
  auto ds = dataSource();
  const auto oldCount = static_cast<std::int64_t>(sections_.size());
  std::vector<std::int64_t> oldRows;
  // Row counts are captured before `loadModel` replaces `sections_`, so they are the counts before
  // the update.
  for (const Section& s : sections_) oldRows.push_back(static_cast<std::int64_t>(s.rowTops.size()) - 1);

  std::set<std::int64_t> deletedSections, insertedSections, reloadedSections;
  std::map<std::int64_t, std::int64_t> movedSections;  // old -> new
  std::map<std::int64_t, std::set<std::int64_t>> deletedRows, reloadedRows;  // by old section
  std::map<std::int64_t, std::set<std::int64_t>> insertedRows;               // by new section
  std::vector<std::pair<IndexPath, IndexPath>> movedRows;
  // Updates are merged into sets, so repeating a path or section counts once, and their order
  // within the batch does not matter.
  for (const TableViewUpdate& u : batch.updates) {
    switch (u.kind) {
      case Kind::InsertRows:
        for (const IndexPath& ip : u.indexPaths) insertedRows[ip.section].insert(ip.row);
        break;
      case Kind::DeleteRows:
        for (const IndexPath& ip : u.indexPaths) deletedRows[ip.section].insert(ip.row);
        break;
      case Kind::ReloadRows:
        for (const IndexPath& ip : u.indexPaths) reloadedRows[ip.section].insert(ip.row);
        break;
      case Kind::MoveRow: movedRows.emplace_back(u.indexPaths[0], u.indexPaths[1]); break;
      case Kind::InsertSections: insertedSections.insert(u.sections.begin(), u.sections.end()); break;
      case Kind::DeleteSections: deletedSections.insert(u.sections.begin(), u.sections.end()); break;
      case Kind::ReloadSections: reloadedSections.insert(u.sections.begin(), u.sections.end()); break;
      // Keyed by old section, so a later move of the same section replaces an earlier one. Row
      // moves are kept as a list instead.
      case Kind::MoveSection: movedSections[u.sections[0]] = u.sections[1]; break;
    }
  }

  // The sections.
  const std::int64_t newCount = ds ? std::max<std::int64_t>(0, ds->numberOfSectionsInTableView(*this)) : 0;
  for (std::int64_t s : deletedSections) {
    if (s < 0 || s >= oldCount) {
      raiseInconsistency("attempt to delete section " + str(s) + ", but there are only " + str(oldCount) +
                         " sections before the update");
    }
  }
  for (std::int64_t s : reloadedSections) {
    if (s < 0 || s >= oldCount) {
      raiseInconsistency("attempt to reload section " + str(s) + ", but there are only " + str(oldCount) +
                         " sections before the update");
    }
  }
  for (std::int64_t s : insertedSections) {
    if (s < 0 || s >= newCount) {
      raiseInconsistency("attempt to insert section " + str(s) + " but there are only " + str(newCount) +
                         " sections after the update");
    }
  }
  for (const auto& [from, to] : movedSections) {
    if (from < 0 || from >= oldCount || to < 0 || to >= newCount) {
      raiseInconsistency("attempt to move section " + str(from) + " to section " + str(to) + ", but there are " +
                         str(oldCount) + " sections before and " + str(newCount) + " after the update");
    }
  }
  const auto inserted = static_cast<std::int64_t>(insertedSections.size());
  const auto deleted = static_cast<std::int64_t>(deletedSections.size());
  // Moves do not change the count. Example: 3 sections before, with 1 inserted and 1 deleted, must
  // leave exactly 3.
  if (newCount != oldCount + inserted - deleted) {
    raiseInconsistency("Invalid update: invalid number of sections. The number of sections after the update (" +
                       str(newCount) + ") must be the number before the update (" + str(oldCount) +
                       "), plus or minus the sections inserted or deleted (" + str(inserted) + " inserted, " +
                       str(deleted) + " deleted)");
  }
  // Where each old section goes: moved ones to their targets, the others in
  // order into the places neither inserted nor moved into.
  std::vector<std::int64_t> newOf(static_cast<std::size_t>(oldCount), -1);
  // -1 in `newOf` marks a deleted old section, and -1 in `oldOf` marks a new one. Example: 3 old
  // sections, delete 1, insert 0: section 0 goes to 1, section 2 to 2, and new 0 has no old one.
  std::vector<std::int64_t> oldOf(static_cast<std::size_t>(newCount), -1);
  std::set<std::int64_t> taken = insertedSections;
  for (const auto& [from, to] : movedSections) {
    newOf[from] = to;
    oldOf[to] = from;
    taken.insert(to);
  }
  std::int64_t next = 0;
  for (std::int64_t s = 0; s < oldCount; ++s) {
    if (deletedSections.contains(s) || movedSections.contains(s)) continue;
    while (next < newCount && taken.contains(next)) ++next;
    // Stops before writing past the new sections if there are fewer free places than surviving
    // sections.
    if (next >= newCount) break;
    newOf[s] = next;
    oldOf[next] = s;
    ++next;
  }

  // The rows.
  std::vector<std::int64_t> newRows;
  // `ds` is non-null whenever `newCount` is above zero, because `newCount` is 0 without a data
  // source.
  for (std::int64_t s = 0; s < newCount; ++s) newRows.push_back(std::max<std::int64_t>(0, ds->tableViewNumberOfRowsInSection(*this, s)));
  auto checkOld = [&](const std::map<std::int64_t, std::set<std::int64_t>>& rows, const char* verb) {
    for (const auto& [s, set] : rows) {
      for (std::int64_t r : set) {
        // Deleted and reloaded rows must exist in the old section. For an out-of-range section,
        // the message reports 0 rows.
        if (s < 0 || s >= oldCount || r < 0 || r >= oldRows[s]) {
          raiseInconsistency(std::string("attempt to ") + verb + " row " + str(r) + " from section " + str(s) +
                             " which only contains " + str(s >= 0 && s < oldCount ? oldRows[s] : 0) +
                             " rows before the update");
        }
      }
    }
  };
  checkOld(deletedRows, "delete");
  checkOld(reloadedRows, "reload");
  for (const auto& [s, set] : insertedRows) {
    for (std::int64_t r : set) {
      if (s < 0 || s >= newCount || r < 0 || r >= newRows[s]) {
        raiseInconsistency("attempt to insert row " + str(r) + " into section " + str(s) + ", but there are only " +
                           str(s >= 0 && s < newCount ? newRows[s] : 0) + " rows in section " + str(s) +
                           " after the update");
      }
    }
  }
  std::map<std::int64_t, std::set<std::int64_t>> movedOut, movedIn;  // old section rows, new section rows
  for (const auto& [from, to] : movedRows) {
    // A move must start at an existing old row and end inside the new section's row count.
    if (from.section < 0 || from.section >= oldCount || from.row < 0 || from.row >= oldRows[from.section] ||
        to.section < 0 || to.section >= newCount || to.row < 0 || to.row >= newRows[to.section]) {
      raiseInconsistency("attempt to move row " + str(from.row) + " of section " + str(from.section) + " to row " +
                         str(to.row) + " of section " + str(to.section) + ", which does not exist");
    }
    movedOut[from.section].insert(from.row);
    movedIn[to.section].insert(to.row);
  }
  for (std::int64_t s = 0; s < newCount; ++s) {
    const std::int64_t o = oldOf[s];
    // Inserted sections and wholly reloaded sections get their rows fresh, so there is no before
    // count to check them against.
    if (o < 0 || reloadedSections.contains(o)) continue;  // new, or reloaded whole
    const auto ins = static_cast<std::int64_t>(insertedRows[s].size());
    const auto del = static_cast<std::int64_t>(deletedRows[o].size());
    std::int64_t in = 0, out = 0;
    for (const auto& [from, to] : movedRows) {
      const bool fromHere = from.section == o, toHere = to.section == s;
      // A move counts in or out only when it crosses sections, so moves within one section leave
      // the count alone. Example: 5 rows, 1 inserted, 2 deleted and 1 moved in must give 5.
      if (toHere && !fromHere) ++in;
      if (fromHere && !toHere) ++out;
    }
    if (newRows[s] != oldRows[o] + ins - del + in - out) {
      raiseInconsistency("Invalid update: invalid number of rows in section " + str(s) +
                         ". The number of rows in this section after the update (" + str(newRows[s]) +
                         ") must be the number before the update (" + str(oldRows[o]) +
                         "), plus or minus the rows inserted or deleted (" + str(ins) + " inserted, " + str(del) +
                         " deleted) and plus or minus the rows moved in or out (" + str(in) + " moved in, " +
                         str(out) + " moved out)");
    }
  }

  // Good: where each surviving old row is now.
  std::map<IndexPath, IndexPath> moves;
  // Explicitly moved rows take their destination directly. `newPath` computes all other positions.
  for (const auto& [from, to] : movedRows) moves[from] = to;
  auto newPath = [&](IndexPath ip) -> std::optional<IndexPath> {
    if (auto m = moves.find(ip); m != moves.end()) return m->second;
    // Deleted sections, reloaded sections and deleted rows have no new place and give nullopt.
    const std::int64_t s = ip.section < oldCount ? newOf[ip.section] : -1;
    if (s < 0 || reloadedSections.contains(ip.section) || deletedRows[ip.section].contains(ip.row)) return std::nullopt;
    std::set<std::int64_t> gone = deletedRows[ip.section];
    gone.insert(movedOut[ip.section].begin(), movedOut[ip.section].end());
    std::set<std::int64_t> occupied = insertedRows[s];
    occupied.insert(movedIn[s].begin(), movedIn[s].end());
    // Rows removed below this one are subtracted to get its rank among the rows that stay. That
    // rank is then placed among the new slots not taken by inserts or moves in. Example: row 4
    // with 1 deleted and 2 moved out gives rank 2, and with {0, 3} occupied `kthFree` gives new
    // row 4.
    const std::int64_t row = kthFree(ip.row - countBelow(gone, ip.row), occupied);
    if (row >= newRows[s]) return std::nullopt;
    return IndexPath::forRow(row, s);
  };
  std::map<IndexPath, std::shared_ptr<TableViewCell>> cells;
  for (auto& [ip, cell] : std::map(std::move(cells_))) {
    auto to = newPath(ip);
    // Surviving cells move to their new keys without being asked for again. Cells of reloaded rows
    // are recycled, so the next layout asks the data source for fresh ones.
    if (to && !reloadedRows[ip.section].contains(ip.row)) {
      cells[*to] = std::move(cell);
    } else {
      recycle(std::move(cell));
    }
  }
  std::set<IndexPath> selected;
  for (const IndexPath& ip : selected_) {
    // The selection follows its rows. Paths whose rows were deleted, or whose section was deleted
    // or reloaded, drop out.
    if (auto to = newPath(ip)) selected.insert(*to);
  }
  // Every header and footer goes back, and the next layout asks for them again, because their
  // sections may have moved.
  for (auto& [s, v] : std::map(std::move(headers_))) {
    if (v) recycleHeaderFooter(v);
  }
  for (auto& [s, v] : std::map(std::move(footers_))) {
    if (v) recycleHeaderFooter(v);
  }
  headers_.clear();
  footers_.clear();
  cells_ = std::move(cells);
  selected_ = std::move(selected);
  lastUpdates_ = batch.updates;
  // The model is rebuilt directly rather than through `reloadData`, which would recycle the cells
  // just carried over.
  loadModel();
  setNeedsLayout();
}

// Selection.

void TableView::clearSelection() {
  // Visible cells are unselected without animation. Rows that are not realised only leave the set.
  for (const IndexPath& ip : selected_) {
    if (TableViewCell* cell = cellForRowAtIndexPath(ip)) cell->setSelected(false, false);
  }
  selected_.clear();
}

std::optional<IndexPath> TableView::indexPathForSelectedRow() const {
  if (selected_.empty()) return std::nullopt;
  // `selected_` is an ordered set, so with several rows selected this returns the smallest path.
  return *selected_.begin();
}

std::vector<IndexPath> TableView::indexPathsForSelectedRows() const { return {selected_.begin(), selected_.end()}; }

void TableView::selectRowAtIndexPath(std::optional<IndexPath> ip, bool animated, TableViewScrollPosition position) {
  assertOnMain();
  loadIfNeeded();
  // A nullopt path clears the whole selection. In single-selection mode the old selection is
  // cleared even when the new path then fails validation.
  if (!ip || !allowsMultipleSelection_) clearSelection();
  if (!ip || !validIndexPath(*ip)) return;
  // Programmatic selection never asks the delegate's will-select or did-select callbacks.
  selected_.insert(*ip);
  if (TableViewCell* cell = cellForRowAtIndexPath(*ip)) cell->setSelected(true, animated);
  if (position != TableViewScrollPosition::None) scrollToRowAtIndexPath(*ip, position, animated);
}

void TableView::deselectRowAtIndexPath(IndexPath ip, bool animated) {
  assertOnMain();
  // Nothing happens if the row was not selected. This path makes no delegate calls either.
  if (selected_.erase(ip) == 0) return;
  if (TableViewCell* cell = cellForRowAtIndexPath(ip)) cell->setSelected(false, animated);
}

Point TableView::offsetShowingRow(IndexPath ip, TableViewScrollPosition position) {
  const Rect row = rectForRowAtIndexPath(ip);
  EdgeInsets inset = contentInset();
  // In plain style the section's pinned header and footer cover part of the view, so they are
  // added to the insets the row must clear.
  if (style_ == TableViewStyle::Plain && validIndexPath(ip)) {
    // The pinned header and footer of the row's section cover the edges.
    inset.top += sections_[ip.section].header;
    inset.bottom += sections_[ip.section].footer;
  }
  const double height = bounds().size.height;
  Point target = contentOffset();
  switch (position) {
    // Example: row top 300 with plain header 22 and no content inset gives offset 278, which shows
    // the row just below the pinned header.
    case TableViewScrollPosition::Top: target.y = row.minY() - inset.top; break;
    case TableViewScrollPosition::Middle: target.y = row.midY() - height / 2; break;
    case TableViewScrollPosition::Bottom: target.y = row.maxY() - height + inset.bottom; break;
    // `None` scrolls only when the row sticks out, and then only enough to bring it to the nearer
    // edge. A row already fully shown keeps the current offset.
    case TableViewScrollPosition::None:
      if (row.minY() < target.y + inset.top) {
        target.y = row.minY() - inset.top;
      } else if (row.maxY() > target.y + height - inset.bottom) {
        target.y = row.maxY() - height + inset.bottom;
      }
      break;
  }
  // Clamping keeps rows near either end of the content from asking for an offset past the
  // scrollable range.
  target.y = std::clamp(target.y, minimumContentOffset().y, maximumContentOffset().y);
  return target;
}

void TableView::scrollToRowAtIndexPath(IndexPath ip, TableViewScrollPosition position, bool animated) {
  assertOnMain();
  loadIfNeeded();
  if (!validIndexPath(ip)) {
    throw Exception(kInvalidArgumentException, "invalid index path for scrolling: row " + str(ip.row) +
                                                   " of section " + str(ip.section));
  }
  const Point target = offsetShowingRow(ip, position);
  // An unchanged target skips `setContentOffset`, so an animated scroll is not started for
  // nothing.
  if (target != contentOffset()) setContentOffset(target, animated);
}

void TableView::cellTouchBegan(TableViewCell& cell) {
  touchedCell_ = std::static_pointer_cast<TableViewCell>(cell.shared_from_this());
  // With a delete confirmation open, this touch is used to close it (see `cellTouchEnded`), so the
  // row is neither highlighted nor selected.
  if (confirming_.lock()) return;  // the touch only hides the confirmation
  const bool allowed = editing_ ? allowsSelectionDuringEditing_ : allowsSelection_;
  auto ip = indexPathForCell(cell);
  if (!allowed || !ip) return;
  auto d = delegate();
  // Highlighting needs selection to be allowed in the current mode, a realised row, and the
  // delegate's consent. With no delegate it is granted.
  if (!d || d->tableViewShouldHighlightRowAtIndexPath(*this, *ip)) cell.setHighlighted(true, false);
}

void TableView::cellTouchMoved(TableViewCell& cell) {
  // Once `trackedFingerMovedAway` reports true, the highlight goes, so a drag that started on a
  // row does not look like a tap.
  if (trackedFingerMovedAway() && cell.isHighlighted()) cell.setHighlighted(false, false);
}

void TableView::cellTouchEnded(TableViewCell& cell) {
  touchedCell_.reset();
  // Order matters: the touch reference is cleared first, and a touch that closed a delete
  // confirmation ends here without selecting.
  if (hideDeleteConfirmation()) return;
  if (cell.isHighlighted()) cell.setHighlighted(false, false);
  if (trackedFingerMovedAway()) return;  // a pan, not a tap
  if (auto ip = indexPathForCell(cell)) userSelect(*ip);
}

void TableView::cellTouchCancelled(TableViewCell& cell) {
  touchedCell_.reset();
  if (cell.isHighlighted()) cell.setHighlighted(false, false);
}

void TableView::userSelect(IndexPath ip) {
  if (!(editing_ ? allowsSelectionDuringEditing_ : allowsSelection_)) return;
  // Holds the table alive through the delegate callbacks below, which could otherwise drop the
  // last owner of the table.
  auto keep = shared_from_this();
  auto d = delegate();
  auto deselect = [&](IndexPath p) {
    // The delegate may redirect a deselection to another path or cancel it with nullopt. A
    // redirect to a row that is not selected does nothing.
    auto target = d ? d->tableViewWillDeselectRowAtIndexPath(*this, p) : std::optional(p);
    if (!target || !selected_.contains(*target)) return;
    deselectRowAtIndexPath(*target, false);
    if (d) d->tableViewDidDeselectRowAtIndexPath(*this, *target);
  };
  // With multiple selection, tapping a selected row only deselects it.
  if (allowsMultipleSelection_ && selected_.contains(ip)) {
    deselect(ip);
    return;
  }
  auto target = d ? d->tableViewWillSelectRowAtIndexPath(*this, ip) : std::optional(ip);
  // The will-select answer may point at another row or cancel. A redirected path must still be
  // valid.
  if (!target || !validIndexPath(*target)) return;
  if (!allowsMultipleSelection_) {
    // Iterates a copy, because each deselection erases from `selected_`. The target itself is
    // kept, so tapping the selected row in single mode reselects it and did-select fires again.
    for (const IndexPath& p : indexPathsForSelectedRows()) {
      if (p != *target) deselect(p);
    }
  }
  selected_.insert(*target);
  if (TableViewCell* cell = cellForRowAtIndexPath(*target)) cell->setSelected(true, false);
  if (d) d->tableViewDidSelectRowAtIndexPath(*this, *target);
}

// Editing.

void TableView::setEditing(bool editing, bool animated) {
  assertOnMain();
  // Entering editing closes any open delete confirmation, and leaving it ends any drag in
  // progress.
  editing_ = editing;
  if (editing) hideDeleteConfirmation();
  if (!editing) endReorder();
  for (auto& [ip, cell] : cells_) {
    cell->setEditing(editing, animated);
    // Reorder controls are asked for only when entering editing.
    if (editing) showReorderControl(*cell, ip);
  }
}

// Reordering.

void TableView::showReorderControl(TableViewCell& cell, IndexPath ip) {
  auto ds = dataSource();
  // With no data source, the control is hidden.
  cell.setShowsReorderControl(ds && ds->tableViewCanMoveRowAtIndexPath(*this, ip));
}

// Maps a model y to where it shows during a drag: everything below the dragged row moves up by its
// height, and everything at or below the insertion point moves down again. Example: rows of 44
// from 0, dragging row 1 to row 3 gives insertAt 176 - 44 = 132. Row 2 at 88 shows at 44, row 3 at
// 132 shows at 88, and row 4 at 176 stays, which leaves 132 to 176 open.
double TableView::shownY(double y) const {
  if (!reorder_) return y;
  // Take the dragged row out, then make room for it at its destination.
  const IndexPath from = reorder_->from, to = reorder_->destination;
  const double h = reorder_->height;
  const double fromTop = sections_[from.section].rowTops[from.row];
  const auto& tops = sections_[to.section].rowTops;
  // Within the same section, a target at or past the dragged row sits one slot later in the old
  // layout, because the dragged row's own slot is still counted there.
  const std::int64_t place = to.row + (to.section == from.section && to.row >= from.row ? 1 : 0);
  // The index is capped at the closing entry, so the last slot of a section maps to where its rows
  // end.
  const double ref = tops[std::min(static_cast<std::size_t>(place), tops.size() - 1)];
  const bool afterFrom = to.section > from.section || (to.section == from.section && place > from.row);
  const double insertAt = ref - (afterFrom ? h : 0);
  if (y > fromTop) y -= h;
  if (y >= insertAt) y += h;
  return y;
}

bool TableView::isDestination(IndexPath to, IndexPath from) const {
  if (to.section < 0 || to.section >= static_cast<std::int64_t>(sections_.size()) || to.row < 0) return false;
  const auto rows = static_cast<std::int64_t>(sections_[to.section].rowTops.size()) - 1;
  // In its own section a row may go to any existing row. In another section it may also go one
  // past the end, to append.
  return to.row <= (to.section == from.section ? rows - 1 : rows);
}

IndexPath TableView::proposedDestination(double centre) const {
  const IndexPath from = reorder_->from;
  std::size_t s = 0;
  while (s + 1 < sections_.size() && sections_[s + 1].top <= centre) ++s;
  const Section& section = sections_[s];
  const auto sec = static_cast<std::int64_t>(s);
  const auto& tops = section.rowTops;
  const auto rows = static_cast<std::int64_t>(tops.size()) - 1;
  // Above the rows, in the header, the proposal is row 0. Below them it is the last allowed slot,
  // which is one past the end only in another section.
  if (centre < tops.front()) return IndexPath::forRow(0, sec);
  if (centre >= tops.back()) return IndexPath::forRow(sec == from.section ? rows - 1 : rows, sec);
  const auto r = static_cast<std::int64_t>(std::upper_bound(tops.begin(), tops.end(), centre) - tops.begin()) - 1;
  if (sec == from.section) return IndexPath::forRow(r, sec);
  // In another section the row's upper half proposes that row and the lower half the one after it.
  // Example: `rowTops` [100, 144] with centre 130 is past the midpoint 122, so it proposes row 1.
  return IndexPath::forRow(centre < (tops[r] + tops[r + 1]) / 2 ? r : r + 1, sec);
}

// Gives a centre y that `proposedDestination` would turn into `to`. In the row's own section that
// is a row's middle. In another section it is a quarter into the row, or a quarter before the end
// of the last row to append. An empty section uses its header or footer middle, or has no answer.
std::optional<double> TableView::rowCentreProposing(IndexPath from, IndexPath to) {
  loadIfNeeded();
  if (!validIndexPath(from) || !isDestination(to, from)) return std::nullopt;
  const auto& tops = sections_[to.section].rowTops;
  const auto rows = static_cast<std::int64_t>(tops.size()) - 1;
  if (to.section == from.section) return (tops[to.row] + tops[to.row + 1]) / 2;
  if (to.row < rows) return tops[to.row] + (tops[to.row + 1] - tops[to.row]) / 4;
  if (rows > 0) return tops[rows] - (tops[rows] - tops[rows - 1]) / 4;
  // An empty section: its header, else its footer.
  const Section& section = sections_[to.section];
  if (section.header > 0) return section.top + section.header / 2;
  if (section.footer > 0) return tops.back() + section.footer / 2;
  return std::nullopt;
}

void TableView::reorderPanned(TableViewCell& cell, PanGestureRecognizer& pan) {
  const auto state = pan.state();
  if (state == GestureRecognizerState::Began) {
    // Any earlier drag is ended first. A drag starts only while editing and on a realised row,
    // recording the row's path, top and height.
    endReorder();
    auto ip = indexPathForCell(cell);
    if (!editing_ || !ip) return;
    const Rect row = rectForRowAtIndexPath(*ip);
    reorder_ = Reorder{*ip, *ip, std::nullopt, std::static_pointer_cast<TableViewCell>(cell.shared_from_this()),
                       row.minY(), row.minY(), row.height()};
  }
  // Pans from any cell other than the one being dragged are ignored.
  if (!reorder_ || reorder_->cell.lock().get() != &cell) return;
  auto keep = shared_from_this();
  if (state == GestureRecognizerState::Began || state == GestureRecognizerState::Changed) {
    Reorder& r = *reorder_;
    // The row follows the finger but stays within the content. Example: start top 88 and a
    // translation of -120 clamp to 0.
    r.top = std::clamp(r.startTop + pan.translationInView(this).y, 0.0, std::max(0.0, contentSize().height - r.height));
    const IndexPath proposed = proposedDestination(r.top + r.height / 2);
    // The delegate is asked only when the proposal changes. An answer that `isDestination` rejects
    // falls back to `from`, which means no move.
    if (proposed != r.proposed) {
      r.proposed = proposed;
      const IndexPath from = r.from;
      auto d = delegate();
      const auto answer = d ? d->tableViewTargetIndexPathForMoveFromRowAtIndexPath(*this, from, proposed) : std::nullopt;
      // The delegate's callback may have reloaded or updated the table, which ends the drag, so
      // `reorder_` is checked again before use.
      if (!reorder_) return;  // the delegate reloaded or updated the table
      const IndexPath to = answer.value_or(proposed);
      reorder_->destination = isDestination(to, from) ? to : from;
    }
    setNeedsLayout();
    return;
  }
  // A copy is taken because `endReorder` resets `reorder_`. Only an ended pan to another place
  // reaches the data source. A cancelled or failed pan just restores the rows.
  const Reorder r = *reorder_;
  endReorder();
  if (state != GestureRecognizerState::Ended || r.destination == r.from) return;
  auto ds = dataSource();
  if (ds) ds->tableViewMoveRowAtIndexPath(*this, r.from, r.destination);
  // The row leaves its place and takes its destination; the rows between close up behind it.
  auto moved = [&](IndexPath ip) {
    // The dragged row takes its destination. Rows after its old place close up by one, and rows at
    // or after the destination open up by one. Example: moving (0, 1) to (0, 3) sends rows 2 and 3
    // to 1 and 2, and row 4 stays at 4.
    if (ip == r.from) return r.destination;
    if (ip.section == r.from.section && ip.row > r.from.row) --ip.row;
    if (ip.section == r.destination.section && ip.row >= r.destination.row) ++ip.row;
    return ip;
  };
  std::map<IndexPath, std::shared_ptr<TableViewCell>> cells;
  // Cells and the selection are re-keyed in place rather than recycled, so the move keeps every
  // visible cell.
  for (auto& [ip, c] : cells_) cells[moved(ip)] = std::move(c);
  cells_ = std::move(cells);
  std::set<IndexPath> selected;
  for (const IndexPath& ip : selected_) selected.insert(moved(ip));
  selected_ = std::move(selected);
  loadModel();
  // Every path may have changed, so each realised cell is asked again whether it can move.
  for (auto& [ip, c] : cells_) showReorderControl(*c, ip);
  setNeedsLayout();
}

void TableView::endReorder() {
  if (!reorder_) return;
  reorder_.reset();
  // Layout is requested so that rows shifted by `shownY` go back to their model places.
  setNeedsLayout();
}

void TableView::swiped(GestureRecognizer& swipe) {
  // Swipes count only once ended and outside editing mode, and only when the data source commits
  // edits.
  if (swipe.state() != GestureRecognizerState::Ended || editing_) return;
  auto ds = dataSource();
  if (!ds || !ds->commitsEditingStyle()) return;
  auto ip = indexPathForRowAtPoint(swipe.locationInView(this));
  TableViewCell* cell = ip ? cellForRowAtIndexPath(*ip) : nullptr;
  if (!cell || !ds->tableViewCanEditRowAtIndexPath(*this, *ip)) return;
  auto d = delegate();
  // With no delegate the style is Delete. Any other style means the swipe is ignored.
  const auto style = d ? d->tableViewEditingStyleForRowAtIndexPath(*this, *ip) : TableViewCellEditingStyle::Delete;
  if (style != TableViewCellEditingStyle::Delete) return;
  // Only one row shows a confirmation at a time, so any other row's confirmation is closed first.
  hideDeleteConfirmation();
  auto title = d ? d->tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath(*this, *ip) : std::nullopt;
  cell->showDeleteConfirmation(title.value_or(kTableViewDefaultDeleteTitle));
  confirming_ = std::static_pointer_cast<TableViewCell>(cell->shared_from_this());
  // Laid out at once so the confirmation button appears without waiting for the next pass.
  cell->layoutIfNeeded();
}

// Returns whether a confirmation was open, which `cellTouchEnded` uses to treat the tap as only
// closing it.
bool TableView::hideDeleteConfirmation() {
  auto cell = confirming_.lock();
  confirming_.reset();
  if (!cell) return false;
  cell->showDeleteConfirmation(std::nullopt);
  return true;
}

void TableView::deleteConfirmed(TableViewCell& cell) {
  auto keep = shared_from_this();
  // The path is taken before the confirmation is hidden, and `keep` holds the table alive while
  // the data source's commit callback runs.
  auto ip = indexPathForCell(cell);
  hideDeleteConfirmation();
  auto ds = dataSource();
  if (ip && ds) ds->tableViewCommitEditingStyle(*this, TableViewCellEditingStyle::Delete, *ip);
}

// Dumps.

void TableView::dumpFacts(std::vector<std::string>& facts) const {
  ScrollView::dumpFacts(facts);
  // Nothing is added before the first `loadModel`, so an unloaded table does not report a row
  // list.
  if (!loaded_) return;
  std::string rows;
  // Row counts per section, separated by commas. Example: two sections with 2 and 0 rows give
  // "rows=2,0", and a loaded table with no sections gives "rows=none".
  for (const Section& s : sections_) rows += (rows.empty() ? "" : ",") + str(static_cast<std::int64_t>(s.rowTops.size()) - 1);
  facts.push_back("rows=" + (rows.empty() ? std::string("none") : rows));
}

}  // namespace platform
