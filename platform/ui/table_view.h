// TableView: a scroll view (scroll_view.h) of rows in sections, realised
// as cells for the rows that show.
//
// Geometry: from the top, the table header view, then each section (its
// header, its rows, its footer), then the table footer view; the content
// size is the table's width by the sum. The delegate's heights are asked for
// every row and every section header and footer when the table loads its
// data (nullopt: the table's `rowHeight`, 44 by default; a header or footer
// with a title or a view takes `sectionHeaderHeight` or
// `sectionFooterHeight`, 22 by default in the plain style and 10 in the
// grouped one, and none takes 0).
//
// Headers and footers: in the grouped style they scroll with the rows. In
// the plain style they stay pinned while rows of their section pass under
// them: a header's top is the visible top (the bounds' top less the content
// inset's top), but never above its place in the content and never below
// its section's end less its height, so the next section's header pushes it
// up; a footer's bottom is the visible bottom (the bounds' bottom less the
// inset's bottom), never below its place and never above its section's
// header. `rectForHeaderInSection`, `rectForFooterInSection` and the views'
// frames give where they are now; headers and footers lie in front of the
// cells. A row scrolled to (`scrollToRowAtIndexPath`, `offsetShowingRow`)
// shows between its section's pinned header and footer.
//
// Loading: the data is loaded at the first layout pass, and again at the
// next pass after `reloadData` (which also clears the selection); a query
// that needs the counts or the geometry loads it at once when it is due.
//
// Realisation: each layout pass asks the data source for the cells of the
// rows that intersect the bounds, and only those; a realised cell stays
// until its row leaves the bounds, then goes to the pool of its reuse
// identifier (a cell without one is dropped). Cells, headers and footers are
// subviews of the table itself, added at the front, so a view inserted at
// index 0 stays below them. Before a cell is shown the delegate hears
// `willDisplayCell`; the cell's selection is set from the table's.
// `dequeueReusableCellWithIdentifier(id)` answers a pooled cell (after
// `prepareForReuse`), else a new one from the class or nib registered for
// `id`, else nullptr; the index-path form raises kInternalInconsistencyException
// when nothing is registered for `id`. The same holds for header and footer
// views. A data source answering no cell raises kInternalInconsistencyException.
//
// Updates: `insertRowsAtIndexPaths`, `deleteRowsAtIndexPaths`,
// `reloadRowsAtIndexPaths`, `moveRowAtIndexPath` and the same for sections
// are recorded, with their row animation (`lastUpdates()`), in a batch: the
// calls between the outermost `beginUpdates` and `endUpdates`, or a single
// call outside them. At the batch's end the table asks the data source for
// the new counts and checks them as the platform does, raising
// platform::Exception (kInternalInconsistencyException) when
//   - the number of sections is not the number before plus the sections
//     inserted less those deleted ("invalid number of sections");
//   - in a section that existed before, the rows are not the rows before
//     plus those inserted less those deleted, plus those moved in less those
//     moved out ("invalid number of rows in section N"), the reason naming
//     the counts after and before, inserted, deleted, moved in and out;
//   - a row or section deleted does not exist before, or one inserted does
//     not exist after.
// A failed check leaves the table as it was before the batch. A good batch
// reloads the geometry, keeps the realised cells of surviving rows (moved to
// their new index paths, the selection too) and pools those of deleted and
// reloaded rows.
//
// Selection: a finger that touches a row highlights its cell when
// `shouldHighlightRowAtIndexPath` allows it (the scroll view holds the touch
// back for kScrollContentTouchDelay first, scroll_view.h); when it lifts the
// highlight goes and, when selection is allowed (`allowsSelection`, or
// `allowsSelectionDuringEditing` while editing), `willSelectRowAtIndexPath`
// answers the row to select (another one: that one; nullopt: none). With
// single selection the row selected before is deselected
// (`willDeselectRowAtIndexPath` may redirect or refuse, then the cell's
// `setSelected(false)` and `didDeselectRowAtIndexPath`); then the cell's
// `setSelected(true, false)` and `didSelectRowAtIndexPath`. With multiple
// selection a touch on a selected row deselects it. A drag cancels the touch
// and selects nothing; so does a finger that went more than
// kGestureAllowableMovement from where it landed (scroll_view.h), though no
// drag took it (a sideways pan on a list that scrolls only up and down): its
// highlight goes as it moves away and its lift selects nothing. `selectRowAtIndexPath` and `deselectRowAtIndexPath`
// change the selection by code with no delegate calls (the first scrolls to
// the row by its scroll position). A touch while a delete confirmation shows
// only hides it.
//
// Editing: a leftward swipe on a row whose editing style is delete
// (`editingStyleForRowAtIndexPath`, delete by default, and
// `canEditRowAtIndexPath`, yes by default) shows the cell's delete
// confirmation, a button titled by
// `titleForDeleteConfirmationButtonForRowAtIndexPath` (nullopt:
// kTableViewDefaultDeleteTitle), provided the data source commits edits
// (`commitsEditingStyle`, the data source's own answer; no by default). A tap
// on it hides it and calls `commitEditingStyle(delete, indexPath)`.
// `setEditing(editing, animated)` passes the state to the visible cells and
// those realised later.
//
// Reordering: while the table is editing, each realised row asks
// `tableViewCanMoveRowAtIndexPath` (no by default) and, when it answers yes,
// its cell shows its reorder control (table_view_cell.h), asked again when
// editing begins and after a move. A person's drag of the control lifts the
// cell in front of the others; the cell follows the finger (its top kept
// within the content), and the row under the cell's centre in the table as
// it was before the drag proposes the destination: in the row's own section
// that row's place; in another section the place before a row whose upper
// half is under the centre, after it for the lower half; its first place on
// a section's header and its last on its footer. `rowCentreProposing`
// answers where a centre proposes a destination. Each new proposal goes to the delegate's
// `tableViewTargetIndexPathForMoveFromRowAtIndexPath` (nullopt, the default:
// the proposal stands), whose answer is the destination; an answer that is
// no place for the row keeps it where it was. The other rows, headers and
// footers stand as they will after the move, leaving the destination free.
// When the finger lifts at a destination other than the start, the data
// source's `tableViewMoveRowAtIndexPath(from, to)` is called once, then the
// table moves the row's cell, the cells between and the selection to their
// new index paths and asks the counts and heights again, with no consistency
// check (the data source has made the move). Dropped where it started, or
// cancelled, nothing is called. A reload or an update batch while a row is
// dragged ends the drag with no move.
//
// Kept without an effect of their own in this model: separator style, colour
// and inset, the section index titles (asked by `sectionIndexTitles`), and
// row animations (recorded only).
//
// A dump shows "rows=" and the rows per section ("rows=3,5") and, on each
// realised cell, "at=" section.row ("at=0.2"), and "moving" on the cell a
// person drags by its reorder control.
//
// Threads: main thread only. Ownership: the data source and delegate are
// held weakly; the table owns its cells, headers, footers and pools.
// Failure: programming mistakes raise platform::Exception (exception.h).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/index_path.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/table_view_cell.h"

namespace platform {

class TableView;

enum class TableViewStyle { Plain = 0, Grouped = 1 };
enum class TableViewRowAnimation { Fade = 0, Right = 1, Left = 2, Top = 3, Bottom = 4, None = 5, Middle = 6, Automatic = 100 };
enum class TableViewScrollPosition { None = 0, Top = 1, Middle = 2, Bottom = 3 };
enum class TableViewCellSeparatorStyle { None = 0, SingleLine = 1, SingleLineEtched = 2 };

inline constexpr double kTableViewDefaultRowHeight = 44;

class TableViewDataSource {
 public:
  virtual ~TableViewDataSource() = default;
  virtual std::int64_t numberOfSectionsInTableView(TableView& tableView) { return 1; }
  virtual std::int64_t tableViewNumberOfRowsInSection(TableView& tableView, std::int64_t section) = 0;
  virtual std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& tableView, IndexPath indexPath) = 0;
  virtual std::optional<std::string> tableViewTitleForHeaderInSection(TableView& tableView, std::int64_t section) {
    return std::nullopt;
  }
  virtual std::optional<std::string> tableViewTitleForFooterInSection(TableView& tableView, std::int64_t section) {
    return std::nullopt;
  }
  virtual bool tableViewCanEditRowAtIndexPath(TableView& tableView, IndexPath indexPath) { return true; }
  // Whether this data source commits edits (a swipe to delete is offered only then).
  virtual bool commitsEditingStyle() const { return false; }
  virtual void tableViewCommitEditingStyle(TableView& tableView, TableViewCellEditingStyle style, IndexPath indexPath) {}
  virtual bool tableViewCanMoveRowAtIndexPath(TableView& tableView, IndexPath indexPath) { return false; }
  virtual void tableViewMoveRowAtIndexPath(TableView& tableView, IndexPath from, IndexPath to) {}
  virtual std::vector<std::string> sectionIndexTitlesForTableView(TableView& tableView) { return {}; }
};

class TableViewDelegate : public ScrollViewDelegate {
 public:
  virtual std::optional<double> tableViewHeightForRowAtIndexPath(TableView& tableView, IndexPath indexPath) {
    return std::nullopt;
  }
  virtual std::optional<double> tableViewHeightForHeaderInSection(TableView& tableView, std::int64_t section) {
    return std::nullopt;
  }
  virtual std::optional<double> tableViewHeightForFooterInSection(TableView& tableView, std::int64_t section) {
    return std::nullopt;
  }
  virtual std::shared_ptr<View> tableViewViewForHeaderInSection(TableView& tableView, std::int64_t section) {
    return nullptr;
  }
  virtual std::shared_ptr<View> tableViewViewForFooterInSection(TableView& tableView, std::int64_t section) {
    return nullptr;
  }
  virtual void tableViewWillDisplayCell(TableView& tableView, TableViewCell& cell, IndexPath indexPath) {}
  virtual std::optional<IndexPath> tableViewWillSelectRowAtIndexPath(TableView& tableView, IndexPath indexPath) {
    return indexPath;
  }
  virtual void tableViewDidSelectRowAtIndexPath(TableView& tableView, IndexPath indexPath) {}
  virtual std::optional<IndexPath> tableViewWillDeselectRowAtIndexPath(TableView& tableView, IndexPath indexPath) {
    return indexPath;
  }
  virtual void tableViewDidDeselectRowAtIndexPath(TableView& tableView, IndexPath indexPath) {}
  virtual bool tableViewShouldHighlightRowAtIndexPath(TableView& tableView, IndexPath indexPath) { return true; }
  virtual TableViewCellEditingStyle tableViewEditingStyleForRowAtIndexPath(TableView& tableView, IndexPath indexPath) {
    return TableViewCellEditingStyle::Delete;
  }
  virtual std::optional<std::string> tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath(TableView& tableView,
                                                                                              IndexPath indexPath) {
    return std::nullopt;
  }
  virtual void tableViewAccessoryButtonTappedForRowWithIndexPath(TableView& tableView, IndexPath indexPath) {}
  // Where a row dragged from `from` goes when `proposed` is proposed (nullopt: `proposed`).
  virtual std::optional<IndexPath> tableViewTargetIndexPathForMoveFromRowAtIndexPath(TableView& tableView,
                                                                                     IndexPath from,
                                                                                     IndexPath proposed) {
    return std::nullopt;
  }
};

// One recorded update of a batch.
struct TableViewUpdate {
  enum class Kind { InsertRows, DeleteRows, ReloadRows, MoveRow, InsertSections, DeleteSections, ReloadSections, MoveSection };
  Kind kind;
  std::vector<IndexPath> indexPaths;       // rows; a move: from, to
  std::vector<std::int64_t> sections;      // sections; a move: from, to
  TableViewRowAnimation animation = TableViewRowAnimation::None;
};

class TableView : public ScrollView {
 public:
  using CellFactory = std::function<std::shared_ptr<TableViewCell>(const std::string& reuseIdentifier)>;
  using HeaderFooterFactory = std::function<std::shared_ptr<TableViewHeaderFooterView>(const std::string& reuseIdentifier)>;
  // A factory that makes a `T` in the default style (a registered cell class).
  template <typename T>
  static CellFactory cellClass() {
    return [](const std::string& id) { return std::make_shared<T>(TableViewCellStyle::Default, id); };
  }
  template <typename T>
  static HeaderFooterFactory headerFooterClass() {
    return [](const std::string& id) { return std::make_shared<T>(id); };
  }

  explicit TableView(const Rect& frame = {}, TableViewStyle style = TableViewStyle::Plain);
  ~TableView() override;

  TableViewStyle style() const { return style_; }
  std::shared_ptr<TableViewDataSource> dataSource() const { return dataSource_.lock(); }
  void setDataSource(std::weak_ptr<TableViewDataSource> dataSource);
  std::shared_ptr<TableViewDelegate> delegate() const { return tableDelegate_.lock(); }
  void setDelegate(std::weak_ptr<TableViewDelegate> delegate);

  // Geometry settings.
  double rowHeight() const { return rowHeight_; }
  void setRowHeight(double height);
  double sectionHeaderHeight() const { return sectionHeaderHeight_; }
  void setSectionHeaderHeight(double height);
  double sectionFooterHeight() const { return sectionFooterHeight_; }
  void setSectionFooterHeight(double height);
  const std::shared_ptr<View>& tableHeaderView() const { return tableHeaderView_; }
  void setTableHeaderView(std::shared_ptr<View> view);
  const std::shared_ptr<View>& tableFooterView() const { return tableFooterView_; }
  void setTableFooterView(std::shared_ptr<View> view);
  const std::shared_ptr<View>& backgroundView() const { return backgroundView_; }
  void setBackgroundView(std::shared_ptr<View> view);
  TableViewCellSeparatorStyle separatorStyle() const { return separatorStyle_; }
  void setSeparatorStyle(TableViewCellSeparatorStyle style) { separatorStyle_ = style; }
  const std::optional<Color>& separatorColor() const { return separatorColor_; }
  void setSeparatorColor(std::optional<Color> color) { separatorColor_ = color; }
  const EdgeInsets& separatorInset() const { return separatorInset_; }
  void setSeparatorInset(const EdgeInsets& insets) { separatorInset_ = insets; }

  // Reuse.
  void registerClassForCellReuseIdentifier(CellFactory factory, const std::string& identifier);
  void registerNibForCellReuseIdentifier(const std::string& nibName, const std::string& identifier);
  void registerClassForHeaderFooterViewReuseIdentifier(HeaderFooterFactory factory, const std::string& identifier);
  void registerNibForHeaderFooterViewReuseIdentifier(const std::string& nibName, const std::string& identifier);
  std::shared_ptr<TableViewCell> dequeueReusableCellWithIdentifier(const std::string& identifier);
  std::shared_ptr<TableViewCell> dequeueReusableCellWithIdentifier(const std::string& identifier, IndexPath indexPath);
  std::shared_ptr<TableViewHeaderFooterView> dequeueReusableHeaderFooterViewWithIdentifier(const std::string& identifier);

  // Data and queries.
  void reloadData();
  std::int64_t numberOfSections();
  std::int64_t numberOfRowsInSection(std::int64_t section);
  std::vector<TableViewCell*> visibleCells() const;
  std::vector<IndexPath> indexPathsForVisibleRows() const;
  // The realised cell of the row, or nullptr.
  TableViewCell* cellForRowAtIndexPath(IndexPath indexPath) const;
  std::optional<IndexPath> indexPathForCell(const TableViewCell& cell) const;
  std::optional<IndexPath> indexPathForRowAtPoint(Point point);
  Rect rectForRowAtIndexPath(IndexPath indexPath);
  Rect rectForSection(std::int64_t section);
  Rect rectForHeaderInSection(std::int64_t section);
  Rect rectForFooterInSection(std::int64_t section);
  View* headerViewForSection(std::int64_t section) const;
  View* footerViewForSection(std::int64_t section) const;
  std::vector<std::string> sectionIndexTitles();

  // Updates.
  void beginUpdates();
  void endUpdates();
  void insertRowsAtIndexPaths(const std::vector<IndexPath>& indexPaths, TableViewRowAnimation animation);
  void deleteRowsAtIndexPaths(const std::vector<IndexPath>& indexPaths, TableViewRowAnimation animation);
  void reloadRowsAtIndexPaths(const std::vector<IndexPath>& indexPaths, TableViewRowAnimation animation);
  void moveRowAtIndexPath(IndexPath from, IndexPath to);
  void insertSections(const std::vector<std::int64_t>& sections, TableViewRowAnimation animation);
  void deleteSections(const std::vector<std::int64_t>& sections, TableViewRowAnimation animation);
  void reloadSections(const std::vector<std::int64_t>& sections, TableViewRowAnimation animation);
  void moveSection(std::int64_t from, std::int64_t to);
  // The updates of the last batch that passed the check.
  const std::vector<TableViewUpdate>& lastUpdates() const { return lastUpdates_; }

  // Selection.
  bool allowsSelection() const { return allowsSelection_; }
  void setAllowsSelection(bool allows) { allowsSelection_ = allows; }
  bool allowsMultipleSelection() const { return allowsMultipleSelection_; }
  void setAllowsMultipleSelection(bool allows) { allowsMultipleSelection_ = allows; }
  bool allowsSelectionDuringEditing() const { return allowsSelectionDuringEditing_; }
  void setAllowsSelectionDuringEditing(bool allows) { allowsSelectionDuringEditing_ = allows; }
  std::optional<IndexPath> indexPathForSelectedRow() const;
  std::vector<IndexPath> indexPathsForSelectedRows() const;
  void selectRowAtIndexPath(std::optional<IndexPath> indexPath, bool animated, TableViewScrollPosition position);
  void deselectRowAtIndexPath(IndexPath indexPath, bool animated);
  void scrollToRowAtIndexPath(IndexPath indexPath, TableViewScrollPosition position, bool animated);
  // The offset that shows the row by `position` (None: the least move), clamped to the range.
  Point offsetShowingRow(IndexPath indexPath, TableViewScrollPosition position);

  // Editing.
  bool isEditing() const { return editing_; }
  void setEditing(bool editing) { setEditing(editing, false); }
  virtual void setEditing(bool editing, bool animated);
  // Closes every open swipeable cell, not animated (swipeable_table_view_cell.h).
  void hideSwipedUtilityButtons();
  // Where (content y) the centre of the row at `from`, dragged by its reorder
  // control, proposes `to` as its destination; nullopt when no place does.
  std::optional<double> rowCentreProposing(IndexPath from, IndexPath to);

  void layoutSubviews() override;
  void dumpFacts(std::vector<std::string>& facts) const override;

 private:
  friend class TableViewCell;
  struct Section {
    double top = 0;
    double header = 0;
    std::vector<double> rowTops;  // rows + 1 entries: each row's top, then the rows' end
    double footer = 0;
    double end() const { return rowTops.back() + footer; }
  };
  struct Batch;
  // A row a person drags by its reorder control.
  struct Reorder {
    IndexPath from;
    IndexPath destination;
    std::optional<IndexPath> proposed;  // the last proposal the delegate heard
    std::weak_ptr<TableViewCell> cell;
    double startTop = 0;  // the row's top when the drag began
    double top = 0;       // the dragged cell's top now
    double height = 0;
  };

  void loadIfNeeded();
  // Asks the data source for the counts and the delegate for the heights.
  void loadModel();
  void layoutContent();
  // Whether `views` are already the last subviews, in this order, their layers too.
  bool inFrontInOrder(const std::vector<View*>& views) const;
  bool validIndexPath(IndexPath indexPath) const;
  // Takes a realised cell out of the tree into its pool.
  void recycle(std::shared_ptr<TableViewCell> cell);
  void recycleHeaderFooter(std::shared_ptr<View> view);
  std::shared_ptr<TableViewCell> makeCell(IndexPath indexPath);
  std::shared_ptr<View> makeHeaderFooter(std::int64_t section, bool header);
  // Where a header or footer of a section lies now (pinned in the plain style).
  Rect headerFooterRect(std::size_t section, bool header) const;
  // A content y of the table before a drag, where it stands during the drag.
  double shownY(double y) const;
  IndexPath proposedDestination(double centre) const;
  bool isDestination(IndexPath to, IndexPath from) const;
  void reorderPanned(TableViewCell& cell, PanGestureRecognizer& pan);
  void showReorderControl(TableViewCell& cell, IndexPath indexPath);
  // Ends a drag by the reorder control with no move.
  void endReorder();
  void record(TableViewUpdate update);
  void applyBatch(const Batch& batch);
  void clearSelection();

  // From the cells: touches and the delete confirmation.
  void cellTouchBegan(TableViewCell& cell);
  void cellTouchMoved(TableViewCell& cell);
  void cellTouchEnded(TableViewCell& cell);
  void cellTouchCancelled(TableViewCell& cell);
  void userSelect(IndexPath indexPath);
  void swiped(GestureRecognizer& swipe);
  void deleteConfirmed(TableViewCell& cell);
  bool hideDeleteConfirmation();

  TableViewStyle style_;
  std::weak_ptr<TableViewDataSource> dataSource_;
  std::weak_ptr<TableViewDelegate> tableDelegate_;
  double rowHeight_ = kTableViewDefaultRowHeight;
  double sectionHeaderHeight_;
  double sectionFooterHeight_;
  std::shared_ptr<View> tableHeaderView_;
  std::shared_ptr<View> tableFooterView_;
  std::shared_ptr<View> backgroundView_;
  TableViewCellSeparatorStyle separatorStyle_ = TableViewCellSeparatorStyle::SingleLine;
  std::optional<Color> separatorColor_;
  EdgeInsets separatorInset_{0, kTableViewCellTextInset, 0, 0};

  std::map<std::string, CellFactory> cellFactories_;
  std::map<std::string, HeaderFooterFactory> headerFooterFactories_;
  std::map<std::string, std::vector<std::shared_ptr<TableViewCell>>> cellPool_;
  std::map<std::string, std::vector<std::shared_ptr<TableViewHeaderFooterView>>> headerFooterPool_;

  bool loaded_ = false;
  bool reloadPending_ = true;
  std::vector<Section> sections_;
  std::map<IndexPath, std::shared_ptr<TableViewCell>> cells_;
  std::map<std::int64_t, std::shared_ptr<View>> headers_;
  std::map<std::int64_t, std::shared_ptr<View>> footers_;
  std::set<IndexPath> selected_;
  std::shared_ptr<Batch> batch_;
  int updateDepth_ = 0;
  std::vector<TableViewUpdate> lastUpdates_;
  std::shared_ptr<SwipeGestureRecognizer> swipe_;
  std::weak_ptr<TableViewCell> touchedCell_;
  std::weak_ptr<TableViewCell> confirming_;  // the cell showing its delete confirmation
  bool allowsSelection_ = true;
  bool allowsMultipleSelection_ = false;
  bool allowsSelectionDuringEditing_ = false;
  bool editing_ = false;
  std::optional<Reorder> reorder_;
};

}  // namespace platform
