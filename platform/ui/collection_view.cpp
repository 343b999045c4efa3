/*
 * Implements the reusable cell and view classes and a collection view that keeps its item counts,
 * shown views, selection and batched updates in step with a data source and a layout. A reload
 * only marks work as pending. The next query, layout pass or batch runs `loadIfNeeded`, and
 * `prepareIfNeeded` then prepares the layout. `layoutContent` asks the layout for the elements
 * meeting the bounds, keeps views that are still answered, and recycles the rest into pools keyed
 * by category, kind and identifier before realising new ones. `performBatchUpdates` gathers
 * updates, checks them against the item counts before and after, and moves surviving cells and
 * selected paths to their new index paths. Selection is a list of index paths, mirrored onto the
 * cells that are currently shown.
 */
#include "platform/ui/collection_view.h"

#include <algorithm>
#include <set>
#include <span>
#include <unordered_map>
#include <utility>

#include "platform/core/check.h"
#include "platform/ui/durations.h"
#include "platform/ui/exception.h"
#include "platform/ui/ui_internal.h"

namespace platform {

namespace {

// Marked noreturn, so callers can go on using a value that is null only on the path that throws,
// as the dequeue methods do after a failed factory call.
[[noreturn]] void raiseInconsistency(const std::string& reason) {
  throw Exception(kInternalInconsistencyException, reason);
}

std::string str(std::int64_t v) { return std::to_string(v); }

// A place as "section.row": section 2, row 5 gives "2.5".
std::string place(IndexPath ip) { return str(ip.section) + "." + str(ip.row); }

// Whether a frame shares some area with the bounds.
bool meets(const Rect& frame, const Rect& bounds) {
  // The comparisons are strict, so a frame that only touches an edge does not count: a frame from
  // x 10 to 20 does not meet bounds from 0 to 10, because 10 < 10 is false.
  return frame.minX() < bounds.maxX() && frame.maxX() > bounds.minX() && frame.minY() < bounds.maxY() &&
         frame.maxY() > bounds.minY();
}

// The pools' keys: cells by identifier, supplementary views by kind and
// identifier, decorations by kind.
std::string cellPool(const std::string& identifier) { return "cell\x1f" + identifier; }
// The 0x1F separator keeps ("a","bc") and ("ab","c") as different keys, provided neither part
// contains that character.
std::string supplementaryKey(const std::string& kind, const std::string& identifier) {
  return kind + "\x1f" + identifier;
}
// The category prefixes let cells, supplementary views and decorations share the one pools_ map
// without their keys colliding.
std::string supplementaryPool(const std::string& kind, const std::string& identifier) {
  return "supplementary\x1f" + supplementaryKey(kind, identifier);
}
std::string decorationPool(const std::string& kind) { return "decoration\x1f" + kind; }

// The k-th (0-based) index of 0, 1, 2 ... that is not in `taken` (sorted,
// without repeats).
std::int64_t kthFree(std::int64_t k, std::span<const std::int64_t> taken) {
  // Each taken index at or below the candidate pushes it one place up. For k=2 and taken {0,3}:
  // v=2, then 0≤2 gives 3, then 3≤3 gives 4. The free indexes are 1, 2, 4, so index 2 of them is
  // 4.
  std::int64_t v = k;
  for (std::int64_t t : taken) {
    if (t <= v) ++v;
    else break;
  }
  return v;
}

// How many of `sorted` are below `v`.
std::int64_t countBelow(std::span<const std::int64_t> sorted, std::int64_t v) {
  // The lower bound counts only values strictly below v: for {1,4,6} and v=5 the answer is 2, and
  // for v=4 it is 1.
  return std::lower_bound(sorted.begin(), sorted.end(), v) - sorted.begin();
}

// Binary search, so the span must already be sorted. Both sets below guarantee this only after
// seal().
bool holds(std::span<const std::int64_t> sorted, std::int64_t v) {
  return std::binary_search(sorted.begin(), sorted.end(), v);
}

// Numbers sorted, without repeats (a batch's sections of one kind).
class NumberSet {
 public:
  // Appends in any order, duplicates included. seal() must run before contains(), size() or
  // iteration give meaningful answers.
  void add(std::span<const std::int64_t> numbers) { numbers_.insert(numbers_.end(), numbers.begin(), numbers.end()); }
  // Sorts and then drops adjacent repeats: {3,1,3} becomes {1,3}.
  void seal() {
    std::sort(numbers_.begin(), numbers_.end());
    numbers_.erase(std::unique(numbers_.begin(), numbers_.end()), numbers_.end());
  }
  bool contains(std::int64_t v) const { return holds(numbers_, v); }
  std::int64_t size() const { return static_cast<std::int64_t>(numbers_.size()); }
  auto begin() const { return numbers_.begin(); }
  auto end() const { return numbers_.end(); }

 private:
  std::vector<std::int64_t> numbers_;
};

// Index paths sorted, without repeats, read a section at a time as the
// sorted rows of that section (a batch's items of one kind). A batch may
// name thousands of items: they are gathered and sorted once rather than
// put one by one into trees.
class PathSet {
 public:
  // Unordered and unchecked until seal(). rows(), contains() and all() read the index that seal()
  // builds.
  void add(std::span<const IndexPath> paths) { paths_.insert(paths_.end(), paths.begin(), paths.end()); }
  void seal() {
    std::sort(paths_.begin(), paths_.end());
    paths_.erase(std::unique(paths_.begin(), paths_.end()), paths_.end());
    rows_.reserve(paths_.size());
    for (const IndexPath& ip : paths_) {
      // A new section entry begins wherever the section changes between neighbours. This relies on
      // the sort placing all of a section's paths next to each other.
      if (sections_.empty() || sections_.back() != ip.section) {
        sections_.push_back(ip.section);
        starts_.push_back(rows_.size());
      }
      rows_.push_back(ip.row);
    }
    // A closing start lets starts_[i + 1] - starts_[i] work for the last section too. For paths
    // (0,1), (0,4), (2,0): sections_ is {0,2}, starts_ is {0,2,3} and rows_ is {1,4,0}.
    starts_.push_back(rows_.size());
  }
  // The rows of `section`, ascending (none when it has none).
  std::span<const std::int64_t> rows(std::int64_t section) const {
    // Binary search over the sections that have rows. A section absent from the batch answers an
    // empty span.
    const auto at = std::lower_bound(sections_.begin(), sections_.end(), section);
    if (at == sections_.end() || *at != section) return {};
    const auto i = static_cast<std::size_t>(at - sections_.begin());
    // Continuing the example above, rows(2) is the subspan at 2 of length 3-2, which is {0}.
    return std::span<const std::int64_t>(rows_).subspan(starts_[i], starts_[i + 1] - starts_[i]);
  }
  bool contains(IndexPath ip) const { return holds(rows(ip.section), ip.row); }
  const std::vector<IndexPath>& all() const { return paths_; }

 private:
  std::vector<IndexPath> paths_;
  std::vector<std::int64_t> sections_;  // those with rows, ascending
  std::vector<std::size_t> starts_;     // where each one's rows start in rows_, and the end
  std::vector<std::int64_t> rows_;
};

}  // namespace

// Reusable views and cells.

CollectionReusableView::CollectionReusableView(const Rect& frame) : View(frame) {}

// The superview, or null when the view is not a direct subview of a collection view.
CollectionView* CollectionReusableView::collectionView() const { return dynamic_cast<CollectionView*>(superview()); }

void CollectionReusableView::dumpFacts(std::vector<std::string>& facts) const {
  View::dumpFacts(facts);
  // Pooled views have realised_ false, so only views currently placed by a collection view report
  // their place and kind.
  if (!realised_ || !collectionView()) return;
  switch (category_) {
    case CollectionElementCategory::Cell: facts.push_back("at=" + place(indexPath_)); break;
    case CollectionElementCategory::SupplementaryView:
      facts.push_back(kind_);
      facts.push_back("at=" + place(indexPath_));
      break;
    case CollectionElementCategory::DecorationView: facts.push_back("decoration=" + kind_); break;
  }
}

// The content view starts at the cell's size with a zero origin and a clear colour. layoutSubviews
// keeps it filling the bounds.
CollectionViewCell::CollectionViewCell(const Rect& frame)
    : CollectionReusableView(frame), contentView_(std::make_shared<View>(Rect{{}, frame.size})) {
  contentView_->setBackgroundColor(Color::clearColor());
  addSubview(contentView_);
}

void CollectionViewCell::setBackgroundView(std::shared_ptr<View> view) {
  // The old background view is removed only if it is still this cell's subview, so a view moved
  // elsewhere is left alone.
  if (backgroundView_ && backgroundView_->superview() == this) backgroundView_->removeFromSuperview();
  backgroundView_ = std::move(view);
  if (backgroundView_) {
    // Index 0 puts the background behind the content view and everything else.
    insertSubviewAtIndex(backgroundView_, 0);
    backgroundView_->setFrame(bounds());
  }
}

void CollectionViewCell::setSelectedBackgroundView(std::shared_ptr<View> view) {
  if (selectedBackgroundView_ && selectedBackgroundView_->superview() == this) {
    selectedBackgroundView_->removeFromSuperview();
  }
  selectedBackgroundView_ = std::move(view);
  // Puts the new view in place at once if the cell is already selected or highlighted.
  placeSelectedBackground();
}

void CollectionViewCell::placeSelectedBackground() {
  if (!selectedBackgroundView_) return;
  // The selected background shows only while the cell is selected or highlighted, and is removed
  // once it is neither.
  if (!selected_ && !highlighted_) {
    if (selectedBackgroundView_->superview() == this) selectedBackgroundView_->removeFromSuperview();
    return;
  }
  // Already in place: returning here avoids moving it again among the subviews.
  if (selectedBackgroundView_->superview() == this) return;
  if (backgroundView_ && backgroundView_->superview() == this) {
    // It sits directly above the background view when there is one, otherwise at the very bottom,
    // so it stays behind the content.
    insertSubviewAbove(selectedBackgroundView_, backgroundView_.get());
  } else {
    insertSubviewAtIndex(selectedBackgroundView_, 0);
  }
  selectedBackgroundView_->setFrame(bounds());
}

void CollectionViewCell::setSelected(bool selected) {
  selected_ = selected;
  placeSelectedBackground();
  // Announces on every call, including when the value did not change.
  announce("selected");
}

void CollectionViewCell::setHighlighted(bool highlighted) {
  highlighted_ = highlighted;
  placeSelectedBackground();
  announce("highlighted");
}

void CollectionViewCell::prepareForReuse() {
  CollectionReusableView::prepareForReuse();
  // Both states are cleared so a pooled cell starts plain. layoutContent then sets the selection
  // again for the cell's new path.
  if (highlighted_) setHighlighted(false);
  if (selected_) setSelected(false);
}

void CollectionViewCell::layoutSubviews() {
  CollectionReusableView::layoutSubviews();
  const Rect b = bounds();
  contentView_->setFrame(b);
  if (backgroundView_) backgroundView_->setFrame(b);
  // The selected background is resized only while it is attached, since it is detached whenever
  // the cell is neither selected nor highlighted.
  if (selectedBackgroundView_ && selectedBackgroundView_->superview() == this) selectedBackgroundView_->setFrame(b);
}

void CollectionViewCell::dumpFacts(std::vector<std::string>& facts) const {
  CollectionReusableView::dumpFacts(facts);
  if (selected_) facts.push_back("selected");
  if (highlighted_) facts.push_back("highlighted");
}

void CollectionViewCell::touchesBegan(const TouchList& touches, const Event* event) {
  // Touches are passed to the owning collection view, and are ignored when the cell is not inside
  // one.
  if (CollectionView* c = collectionView()) c->cellTouchBegan(*this);
}

void CollectionViewCell::touchesEnded(const TouchList& touches, const Event* event) {
  if (CollectionView* c = collectionView()) c->cellTouchEnded(*this);
}

void CollectionViewCell::touchesCancelled(const TouchList& touches, const Event* event) {
  if (CollectionView* c = collectionView()) c->cellTouchCancelled(*this);
}

// The collection view.

struct CollectionView::Batch {
  // One batch collects the updates and completions of every nested performBatchUpdates call until
  // the outermost call returns.
  std::vector<CollectionViewUpdate> updates;
  std::vector<std::function<void(bool)>> completions;
};

CollectionView::CollectionView(const Rect& frame, std::shared_ptr<CollectionViewLayout> layout)
    : ScrollView(frame), layout_(std::move(layout)) {
  if (!layout_) {
    // A null layout is refused here and in setCollectionViewLayout, so layout_ is never null
    // afterwards.
    throw Exception(kInvalidArgumentException, "a collection view must be made with a layout");
  }
  // The layout gets a back pointer to its view, which is cleared when the view goes away or the
  // layout is replaced.
  layout_->collectionView_ = this;
}

CollectionView::~CollectionView() {
  // Cleared only while it still points here, so a layout already given to another view keeps its
  // new owner.
  if (layout_ && layout_->collectionView_ == this) layout_->collectionView_ = nullptr;
}

void CollectionView::setDataSource(std::weak_ptr<CollectionViewDataSource> dataSource) {
  dataSource_ = std::move(dataSource);
  reloadData();
}

void CollectionView::setDelegate(std::weak_ptr<CollectionViewDelegate> delegate) {
  ScrollView::setDelegate(delegate);
  collectionDelegate_ = std::move(delegate);
  layoutInvalid_ = true;
  setNeedsLayout();
}

void CollectionView::setCollectionViewLayout(std::shared_ptr<CollectionViewLayout> layout) {
  assertOnMain();
  if (!layout) throw Exception(kInvalidArgumentException, "a collection view's layout cannot be nil");
  // The old layout is detached before the new one takes the back pointer.
  if (layout_->collectionView_ == this) layout_->collectionView_ = nullptr;
  layout_ = std::move(layout);
  layout_->collectionView_ = this;
  // Iterating a moved-out temporary lets recycle run on each view; the clear calls below then give
  // the moved-from members a known empty state. Cells stay, while supplementary and decoration
  // views are recycled because the new layout may place other kinds.
  for (auto& [key, view] : std::map(std::move(supplementaries_))) recycle(view);
  for (auto& [key, view] : std::map(std::move(decorations_))) recycle(view);
  supplementaries_.clear();
  decorations_.clear();
  layoutInvalid_ = true;
  setNeedsLayout();
}

void CollectionView::setBackgroundView(std::shared_ptr<View> view) {
  if (backgroundView_ && backgroundView_->superview() == this) backgroundView_->removeFromSuperview();
  backgroundView_ = std::move(view);
  // The frame is set in layoutSubviews, which the call below schedules.
  if (backgroundView_) insertSubviewAtIndex(backgroundView_, 0);
  setNeedsLayout();
}

// Reuse.

void CollectionView::registerClassForCellWithReuseIdentifier(CellFactory factory, const std::string& identifier) {
  // Registering an identifier again replaces its factory. Cells already pooled under that
  // identifier are still reused.
  cellFactories_[identifier] = std::move(factory);
}

void CollectionView::registerClassForSupplementaryViewOfKind(ReusableViewFactory factory, const std::string& kind,
                                                             const std::string& identifier) {
  supplementaryFactories_[supplementaryKey(kind, identifier)] = std::move(factory);
}

std::shared_ptr<CollectionViewCell> CollectionView::dequeueReusableCellWithReuseIdentifier(
    const std::string& identifier, IndexPath indexPath) {
  assertOnMain();
  auto factory = cellFactories_.find(identifier);
  if (factory == cellFactories_.end()) {
    // An unregistered identifier throws, even when the pool holds cells for it.
    raiseInconsistency("could not dequeue a view of kind: cell with identifier " + identifier +
                       " - a class must be registered for the identifier");
  }
  std::shared_ptr<CollectionViewCell> cell;
  auto& pool = pools_[cellPool(identifier)];
  if (!pool.empty()) {
    // Pools hand out the most recently recycled view first.
    cell = std::static_pointer_cast<CollectionViewCell>(std::move(pool.back()));
    pool.pop_back();
    cell->prepareForReuse();
  } else {
    cell = factory->second(identifier);
    if (!cell) raiseInconsistency("the class registered for identifier " + identifier + " made no cell");
    // The identifier is stamped only on new cells. recycle uses it to choose the pool, and a cell
    // without one is never pooled.
    cell->reuseIdentifier_ = identifier;
  }
  // When the data source dequeues for the element being realised, the cell gets its size, centre
  // and attributes before the data source configures it.
  if (realising_ && realising_->representedElementCategory() == CollectionElementCategory::Cell &&
      realising_->indexPath() == indexPath) {
    place(*cell, *realising_);
  }
  return cell;
}

std::shared_ptr<CollectionReusableView> CollectionView::dequeueReusableSupplementaryViewOfKind(
    const std::string& kind, const std::string& identifier, IndexPath indexPath) {
  assertOnMain();
  // Supplementary factories are keyed by kind and identifier together, so one identifier may serve
  // several kinds.
  auto factory = supplementaryFactories_.find(supplementaryKey(kind, identifier));
  if (factory == supplementaryFactories_.end()) {
    raiseInconsistency("could not dequeue a view of kind: " + kind + " with identifier " + identifier +
                       " - a class must be registered for the kind and identifier");
  }
  std::shared_ptr<CollectionReusableView> view;
  auto& pool = pools_[supplementaryPool(kind, identifier)];
  if (!pool.empty()) {
    view = std::move(pool.back());
    pool.pop_back();
    view->prepareForReuse();
  } else {
    view = factory->second(identifier);
    if (!view) raiseInconsistency("the class registered for kind " + kind + " made no view");
    view->reuseIdentifier_ = identifier;
  }
  // Matches on kind as well as path, because several supplementary kinds can share an index path.
  if (realising_ && realising_->representedElementCategory() == CollectionElementCategory::SupplementaryView &&
      realising_->representedElementKind() == kind && realising_->indexPath() == indexPath) {
    place(*view, *realising_);
  }
  return view;
}

void CollectionView::recycle(const std::shared_ptr<CollectionReusableView>& view) {
  if (!view) return;
  // The view leaves the hierarchy only if this view is still its parent.
  if (view->superview() == this) view->removeFromSuperview();
  // A recycled cell must not stay recorded as the cell under a touch.
  if (touchedCell_.lock() == view) touchedCell_.reset();
  view->realised_ = false;
  // Dropping the attributes keeps layoutContent's keep-while-shown pass from picking up a pooled
  // view.
  view->attributes_ = nullptr;
  // Views without a reuse identifier are released here instead of being pooled.
  if (view->reuseIdentifier_.empty()) return;
  switch (view->category_) {
    case CollectionElementCategory::Cell: pools_[cellPool(view->reuseIdentifier_)].push_back(view); break;
    case CollectionElementCategory::SupplementaryView:
      pools_[supplementaryPool(view->kind_, view->reuseIdentifier_)].push_back(view);
      break;
    case CollectionElementCategory::DecorationView: pools_[decorationPool(view->kind_)].push_back(view); break;
  }
}

void CollectionView::recycleAll() {
  // Every shown view is recycled through a moved-out copy; the clears below empty the members.
  for (auto& [ip, cell] : std::map(std::move(cells_))) recycle(cell);
  for (auto& [key, view] : std::map(std::move(supplementaries_))) recycle(view);
  for (auto& [key, view] : std::map(std::move(decorations_))) recycle(view);
  cells_.clear();
  supplementaries_.clear();
  decorations_.clear();
}

// Loading and geometry.

void CollectionView::reloadData() {
  // Only marks the reload. Several calls in a row load once, on the next query or layout pass.
  reloadPending_ = true;
  setNeedsLayout();
}

void CollectionView::loadIfNeeded() {
  if (!reloadPending_) return;
  reloadPending_ = false;
  // A reload drops the whole selection and every shown view before asking the counts again.
  clearSelection();
  recycleAll();
  auto ds = dataSource();
  askItemCounts(ds.get(), itemCounts_);
  loaded_ = true;
  layoutInvalid_ = true;
}

void CollectionView::askItemCounts(CollectionViewDataSource* ds, std::vector<std::int64_t>& counts) {
  counts.clear();
  if (!ds) return;
  // The bulk call is tried first. A false answer means the data source does not offer it, and the
  // per-section calls are used instead.
  if (ds->collectionViewNumberOfItemsInSections(*this, counts)) {
    // Negative counts become 0: an answer of -3 items is read as an empty section.
    for (std::int64_t& n : counts) n = std::max<std::int64_t>(0, n);
    return;
  }
  // Cleared again in case the bulk call wrote some counts before it answered false.
  counts.clear();
  // No data source, or a negative section count, leaves zero sections.
  const std::int64_t sections = std::max<std::int64_t>(0, ds->numberOfSectionsInCollectionView(*this));
  counts.reserve(static_cast<std::size_t>(sections));
  for (std::int64_t s = 0; s < sections; ++s) {
    counts.push_back(std::max<std::int64_t>(0, ds->collectionViewNumberOfItemsInSection(*this, s)));
  }
}

void CollectionView::prepareIfNeeded() {
  // Loading comes first, because a reload invalidates the layout and the layout reads the new
  // counts.
  loadIfNeeded();
  if (!layoutInvalid_) return;
  layoutInvalid_ = false;
  // Tells the next layoutContent pass that the layout has fresh answers, so views it no longer
  // answers are not kept.
  preparedSinceLayout_ = true;
  layout_->prepareLayout();
  const Size size = layout_->collectionViewContentSize();
  // The content size is set only when it differs, which avoids needless scroll view changes.
  if (size != contentSize()) setContentSize(size);
}

std::int64_t CollectionView::numberOfSections() {
  loadIfNeeded();
  return static_cast<std::int64_t>(itemCounts_.size());
}

std::int64_t CollectionView::numberOfItemsInSection(std::int64_t section) {
  loadIfNeeded();
  // A section out of range answers 0 items instead of throwing.
  if (section < 0 || section >= static_cast<std::int64_t>(itemCounts_.size())) return 0;
  return itemCounts_[static_cast<std::size_t>(section)];
}

const std::vector<std::int64_t>& CollectionView::numberOfItemsInSections() {
  loadIfNeeded();
  return itemCounts_;
}

bool CollectionView::validIndexPath(IndexPath ip) const {
  // Reads itemCounts_ without loading, so callers run loadIfNeeded or prepareIfNeeded first.
  return ip.section >= 0 && ip.section < static_cast<std::int64_t>(itemCounts_.size()) && ip.row >= 0 &&
         ip.row < itemCounts_[static_cast<std::size_t>(ip.section)];
}

CollectionViewLayoutAttributesPtr CollectionView::layoutAttributesForItemAtIndexPath(IndexPath indexPath) {
  assertOnMain();
  prepareIfNeeded();
  return layout_->layoutAttributesForItemAtIndexPath(indexPath);
}

CollectionViewLayoutAttributesPtr CollectionView::layoutAttributesForSupplementaryElementOfKind(const std::string& kind,
                                                                                               IndexPath indexPath) {
  assertOnMain();
  prepareIfNeeded();
  return layout_->layoutAttributesForSupplementaryViewOfKind(kind, indexPath);
}

std::optional<IndexPath> CollectionView::indexPathForItemAtPoint(Point point) {
  assertOnMain();
  prepareIfNeeded();
  std::optional<IndexPath> found;
  std::int64_t z = 0;
  // Only elements in a 1×1 rect at the point are asked for. Each hit must be a visible cell whose
  // frame contains the point.
  for (const auto& a : layout_->layoutAttributesForElementsInRect(Rect{point, {1, 1}})) {
    if (a->representedElementCategory() != CollectionElementCategory::Cell || a->isHidden()) continue;
    if (!a->frame().contains(point)) continue;
    // The highest zIndex wins, and because of >= a tie goes to the cell answered later. Cells at z
    // 0 and z 1 both under the point give the z 1 cell.
    if (!found || a->zIndex() >= z) {
      found = a->indexPath();
      z = a->zIndex();
    }
  }
  return found;
}

Point CollectionView::offsetShowingItem(IndexPath indexPath, CollectionViewScrollPosition position) {
  assertOnMain();
  Point target = contentOffset();
  auto attributes = layoutAttributesForItemAtIndexPath(indexPath);
  // An item the layout gives no attributes for leaves the offset as it is.
  if (!attributes) return target;
  const Rect item = attributes->frame();
  const EdgeInsets& inset = contentInset();
  const Size size = bounds().size;
  const auto has = [position](CollectionViewScrollPosition p) {
    // The position is a bit set, so one value can carry a horizontal and a vertical choice
    // together.
    return (static_cast<unsigned>(position) & static_cast<unsigned>(p)) != 0;
  };
  // One axis: the leading, centred or trailing place, else the least move.
  auto axis = [](double lo, double hi, double offset, double length, double insetLo, double insetHi, bool leading,
                 bool centred, bool trailing) {
    if (leading) return lo - insetLo;
    // Centring ignores the insets. For an item from 300 to 400 in a length of 200 it answers 350 -
    // 100 = 250.
    if (centred) return (lo + hi) / 2 - length / 2;
    if (trailing) return hi - length + insetHi;
    const double visibleLo = offset + insetLo, visibleHi = offset + length - insetHi;
    // With no explicit choice the view moves as little as possible. An item above the visible
    // part, or one larger than it, is aligned to its leading edge.
    if (lo < visibleLo || hi - lo > visibleHi - visibleLo) return lo - insetLo;
    // For an item from 300 to 400 with offset 0, length 200 and no insets: the visible part is 0
    // to 200, so the item's end 400 gives 400 - 200 = 200.
    if (hi > visibleHi) return hi - length + insetHi;
    return offset;
  };
  target.x = axis(item.minX(), item.maxX(), target.x, size.width, inset.left, inset.right,
                  has(CollectionViewScrollPosition::Left), has(CollectionViewScrollPosition::CenteredHorizontally),
                  has(CollectionViewScrollPosition::Right));
  target.y = axis(item.minY(), item.maxY(), target.y, size.height, inset.top, inset.bottom,
                  has(CollectionViewScrollPosition::Top), has(CollectionViewScrollPosition::CenteredVertically),
                  has(CollectionViewScrollPosition::Bottom));
  const Point lo = minimumContentOffset(), hi = maximumContentOffset();
  // The result is clamped to the scroll view's offset limits, so items near the ends can't ask for
  // an offset out of range.
  return {std::clamp(target.x, lo.x, hi.x), std::clamp(target.y, lo.y, hi.y)};
}

void CollectionView::scrollToItemAtIndexPath(IndexPath indexPath, CollectionViewScrollPosition position,
                                             bool animated) {
  assertOnMain();
  prepareIfNeeded();
  // The path is checked after loading, and an invalid one throws an invalid-argument exception.
  if (!validIndexPath(indexPath)) {
    throw Exception(kInvalidArgumentException,
                    "attempt to scroll to invalid index path: item " + str(indexPath.row) + " of section " +
                        str(indexPath.section));
  }
  const Point target = offsetShowingItem(indexPath, position);
  // An unchanged offset is not set again.
  if (target != contentOffset()) setContentOffset(target, animated);
}

// Realisation.

void CollectionView::layoutSubviews() {
  ScrollView::layoutSubviews();
  loadIfNeeded();
  const Rect b = bounds();
  // The first pass only records the bounds. Later bounds changes invalidate the layout only when
  // the layout asks for it and it is not already invalid.
  if (laidOutBounds_ && *laidOutBounds_ != b && !layoutInvalid_ && layout_->shouldInvalidateLayoutForBoundsChange(b)) {
    layoutInvalid_ = true;
  }
  laidOutBounds_ = b;
  prepareIfNeeded();
  if (backgroundView_) backgroundView_->setFrame(b);
  layoutContent();
}

void CollectionView::place(CollectionReusableView& view, const CollectionViewLayoutAttributes& a) {
  const Rect b = view.bounds();
  // Size goes through the bounds, keeping their origin, and position goes through the centre, so a
  // transform is not disturbed. Each property is set only when it differs.
  if (b.size != a.size()) view.setBounds(Rect{b.origin, a.size()});
  if (view.center() != a.center()) view.setCenter(a.center());
  if (view.transform() != a.transform()) view.setTransform(a.transform());
  if (view.alpha() != a.alpha()) view.setAlpha(a.alpha());
  if (view.isHidden() != a.isHidden()) view.setHidden(a.isHidden());
  // The view's own hook runs last and sees the standard properties already applied.
  view.applyLayoutAttributes(a);
}

std::shared_ptr<CollectionReusableView> CollectionView::realise(const CollectionViewLayoutAttributes& a) {
  std::shared_ptr<CollectionReusableView> view;
  const IndexPath ip = a.indexPath();
  // While realising_ is set, dequeue calls made by the data source for this element place the view
  // at once. Done clears it on every exit, including a throw.
  realising_ = &a;
  struct Done {
    const CollectionViewLayoutAttributes*& slot;
    ~Done() { slot = nullptr; }
  } done{realising_};
  switch (a.representedElementCategory()) {
    case CollectionElementCategory::Cell: {
      auto ds = dataSource();
      view = ds ? ds->collectionViewCellForItemAtIndexPath(*this, ip) : nullptr;
      // A missing cell is an inconsistency. A missing supplementary view is allowed and leaves the
      // element out.
      if (!view) {
        raiseInconsistency("the data source answered no cell for item " + str(ip.row) + " in section " +
                           str(ip.section));
      }
      break;
    }
    case CollectionElementCategory::SupplementaryView: {
      auto ds = dataSource();
      view = ds ? ds->collectionViewViewForSupplementaryElementOfKind(*this, a.representedElementKind(), ip) : nullptr;
      break;
    }
    case CollectionElementCategory::DecorationView: {
      const std::string& kind = a.representedElementKind();
      // Decorations never go through the data source. They come from their pool, or else from the
      // factory registered on the layout.
      auto& pool = pools_[decorationPool(kind)];
      if (!pool.empty()) {
        view = std::move(pool.back());
        pool.pop_back();
        view->prepareForReuse();
        break;
      }
      const auto* factory = layout_->decorationFactory(kind);
      if (!factory) {
        raiseInconsistency("could not dequeue a view of kind: " + kind +
                           " - a class must be registered on the layout for the decoration kind");
      }
      view = (*factory)(kind);
      if (!view) raiseInconsistency("the class registered for decoration kind " + kind + " made no view");
      // The kind doubles as the reuse identifier, so recycle pools decorations by kind.
      view->reuseIdentifier_ = kind;
      break;
    }
  }
  if (!view) return nullptr;
  // Category, kind and path are kept on the view for recycle, dumpFacts and indexPathForCell.
  view->category_ = a.representedElementCategory();
  view->kind_ = a.representedElementKind();
  view->indexPath_ = ip;
  view->realised_ = true;
  return view;
}

void CollectionView::layoutContent() {
  // Holds this view alive while data source and delegate callbacks run during the pass.
  auto keep = shared_from_this();
  const Rect visible = bounds();
  std::vector<CollectionViewLayoutAttributesPtr> answer = layout_->layoutAttributesForElementsInRect(visible);

  // What shows, in the order answered; the views that stay are taken over.
  struct Shown {
    CollectionViewLayoutAttributesPtr attributes;
    std::shared_ptr<CollectionReusableView> view;
  };
  std::vector<Shown> shown;
  shown.reserve(answer.size());
  std::set<IndexPath> seenCells;
  std::set<ElementKey> seenSupplementaries, seenDecorations;
  for (auto& a : answer) {
    // Null attributes and frames outside the bounds are skipped, as are cells whose path is not
    // valid for the current counts.
    if (!a || !meets(a->frame(), visible)) continue;
    const IndexPath ip = a->indexPath();
    switch (a->representedElementCategory()) {
      case CollectionElementCategory::Cell: {
        // Only the first answer for a path is used, and later duplicates are dropped.
        if (!validIndexPath(ip) || !seenCells.insert(ip).second) continue;
        auto found = cells_.find(ip);
        std::shared_ptr<CollectionViewCell> cell;
        if (found != cells_.end()) {
          // Views still answered are moved out of the maps, so whatever stays in the maps
          // afterwards is exactly what the layout no longer answers.
          cell = std::move(found->second);
          cells_.erase(found);
        }
        shown.push_back({std::move(a), std::move(cell)});
        break;
      }
      case CollectionElementCategory::SupplementaryView:
      case CollectionElementCategory::DecorationView: {
        const bool decoration = a->representedElementCategory() == CollectionElementCategory::DecorationView;
        ElementKey key{a->representedElementKind(), ip};
        auto& seen = decoration ? seenDecorations : seenSupplementaries;
        if (!seen.insert(key).second) continue;
        auto& old = decoration ? decorations_ : supplementaries_;
        std::shared_ptr<CollectionReusableView> view;
        if (auto found = old.find(key); found != old.end()) {
          view = std::move(found->second);
          old.erase(found);
        }
        shown.push_back({std::move(a), std::move(view)});
        break;
      }
    }
  }
  // Elements no longer answered stay while they show, until the layout is prepared again.
  if (!std::exchange(preparedSinceLayout_, false)) {
    auto keepShown = [&](auto& views) {
      for (auto it = views.begin(); it != views.end();) {
        const auto& view = it->second;
        if (view && view->attributes_ && meets(view->attributes_->frame(), visible)) {
          shown.push_back({view->attributes_, view});
          it = views.erase(it);
        } else {
          ++it;
        }
      }
    };
    keepShown(cells_);
    keepShown(supplementaries_);
    keepShown(decorations_);
  }
  // Those that left go first, so that the data source can reuse them now.
  for (auto& [ip, cell] : std::map(std::move(cells_))) recycle(cell);
  for (auto& [key, view] : std::map(std::move(supplementaries_))) recycle(view);
  for (auto& [key, view] : std::map(std::move(decorations_))) recycle(view);
  cells_.clear();
  supplementaries_.clear();
  decorations_.clear();

  auto d = delegate();
  for (Shown& s : shown) {
    const CollectionViewLayoutAttributes& a = *s.attributes;
    // Views kept from the maps are only placed again. Views without one are realised, and a null
    // supplementary view is skipped.
    const bool fresh = !s.view;
    if (fresh) s.view = realise(a);
    if (!s.view) continue;
    s.view->attributes_ = s.attributes;
    place(*s.view, a);
    const IndexPath ip = a.indexPath();
    switch (a.representedElementCategory()) {
      case CollectionElementCategory::Cell: {
        auto cell = std::static_pointer_cast<CollectionViewCell>(s.view);
        cells_[ip] = cell;
        // Selection state and the will-display call go only to newly realised cells. A cell kept
        // across passes gets neither again.
        if (fresh) {
          const bool selected = isSelected(ip);
          if (cell->isSelected() != selected) cell->setSelected(selected);
          if (d) d->collectionViewWillDisplayCell(*this, *cell, ip);
        }
        break;
      }
      case CollectionElementCategory::SupplementaryView: supplementaries_[{a.representedElementKind(), ip}] = s.view; break;
      case CollectionElementCategory::DecorationView: decorations_[{a.representedElementKind(), ip}] = s.view; break;
    }
    // Adding is skipped for views that are already subviews, so kept views don't move in the stack
    // here.
    if (s.view->superview() != this) addSubview(s.view);
  }

  // Stacked by zIndex, ties in the order answered; reordered only when out of order.
  std::vector<const Shown*> order;
  order.reserve(shown.size());
  for (const Shown& s : shown) {
    if (s.view) order.push_back(&s);
  }
  // stable_sort keeps the layout's answer order among equal zIndex values.
  std::stable_sort(order.begin(), order.end(),
                   [](const Shown* a, const Shown* b) { return a->attributes->zIndex() < b->attributes->zIndex(); });
  std::unordered_map<const View*, std::size_t> rank;
  rank.reserve(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) rank.emplace(order[i]->view.get(), i);
  std::size_t expected = 0;
  bool inOrder = true;
  // Subviews not placed by this pass, such as the background view, are skipped in the check.
  // Current order [bg, A(z0), B(z1)] already matches, so nothing moves.
  for (const auto& subview : subviews()) {
    auto it = rank.find(subview.get());
    if (it == rank.end()) continue;
    if (it->second != expected) {
      inOrder = false;
      break;
    }
    ++expected;
  }
  if (!inOrder || expected != order.size()) {
    // Bringing each to front in ascending order leaves the highest zIndex on top. A new C at z0
    // answered before A gives the order C, A, B; the subviews [bg, A, B, C] fail the check, so all
    // three are restacked.
    for (const Shown* s : order) bringSubviewToFront(s->view.get());
  }
}

std::vector<CollectionViewCell*> CollectionView::visibleCells() const {
  std::vector<CollectionViewCell*> out;
  out.reserve(cells_.size());
  // cells_ is ordered by index path, so the answer is in section and row order, not in screen
  // order.
  for (const auto& [ip, cell] : cells_) out.push_back(cell.get());
  return out;
}

std::vector<IndexPath> CollectionView::indexPathsForVisibleItems() const {
  std::vector<IndexPath> out;
  out.reserve(cells_.size());
  for (const auto& [ip, cell] : cells_) out.push_back(ip);
  return out;
}

CollectionViewCell* CollectionView::cellForItemAtIndexPath(IndexPath ip) const {
  auto it = cells_.find(ip);
  return it == cells_.end() ? nullptr : it->second.get();
}

std::optional<IndexPath> CollectionView::indexPathForCell(const CollectionViewCell& cell) const {
  // A cell answers a path only while it is realised, a subview here, and still the cell stored for
  // its path.
  if (!cell.realised_ || cell.superview() != this) return std::nullopt;
  if (cellForItemAtIndexPath(cell.indexPath_) != &cell) return std::nullopt;
  return cell.indexPath_;
}

// Updates.

void CollectionView::performBatchUpdates(const std::function<void()>& updates,
                                         std::function<void(bool finished)> completion) {
  assertOnMain();
  // Only the outermost call loads and starts a batch, and nested calls add to the same one.
  if (updateDepth_ == 0) {
    loadIfNeeded();
    batch_ = std::make_shared<Batch>();
  }
  ++updateDepth_;
  // The local reference keeps the batch alive after batch_ is reset below.
  auto batch = batch_;
  try {
    if (updates) updates();
  } catch (...) {
    // If the updates block throws, the depth is unwound and, at the outermost level, the gathered
    // batch is discarded without being applied.
    if (--updateDepth_ == 0) batch_.reset();
    throw;
  }
  if (completion) batch->completions.push_back(std::move(completion));
  if (--updateDepth_ > 0) return;
  batch_.reset();
  // Applied once, when the outermost call finishes, and before the completions are scheduled.
  applyBatch(*batch);
  for (auto& done : batch->completions) {
    // Each call's completion runs after the batch animation duration, always with true, in the
    // order the calls finished.
    ui_internal::runOnMainAfter(kBatchUpdateAnimationDuration, [done = std::move(done)] { done(true); });
  }
}

void CollectionView::record(CollectionViewUpdate update) {
  // Outside a batch this makes a one-update batch that applies at once. Inside one it joins the
  // open batch.
  performBatchUpdates([&] { batch_->updates.push_back(std::move(update)); }, nullptr);
}

void CollectionView::insertItemsAtIndexPaths(const std::vector<IndexPath>& indexPaths) {
  record({CollectionViewUpdate::Kind::InsertItems, indexPaths, {}});
}

void CollectionView::deleteItemsAtIndexPaths(const std::vector<IndexPath>& indexPaths) {
  record({CollectionViewUpdate::Kind::DeleteItems, indexPaths, {}});
}

void CollectionView::reloadItemsAtIndexPaths(const std::vector<IndexPath>& indexPaths) {
  record({CollectionViewUpdate::Kind::ReloadItems, indexPaths, {}});
}

void CollectionView::insertSections(const std::vector<std::int64_t>& sections) {
  record({CollectionViewUpdate::Kind::InsertSections, {}, sections});
}

void CollectionView::deleteSections(const std::vector<std::int64_t>& sections) {
  record({CollectionViewUpdate::Kind::DeleteSections, {}, sections});
}

void CollectionView::reloadSections(const std::vector<std::int64_t>& sections) {
  record({CollectionViewUpdate::Kind::ReloadSections, {}, sections});
}

void CollectionView::applyBatch(Batch& batch) {
  using Kind = CollectionViewUpdate::Kind;
  auto ds = dataSource();
  // oldItems refers to itemCounts_, which stays unchanged until the new counts replace it at the
  // end.
  const auto oldCount = static_cast<std::int64_t>(itemCounts_.size());
  const std::vector<std::int64_t>& oldItems = itemCounts_;

  NumberSet deletedSections, insertedSections, reloadedSections;
  // Deleted and reloaded items name old sections, while inserted items name new sections, matching
  // how newPath reads them.
  PathSet deletedItems, reloadedItems;  // by old section
  PathSet insertedItems;                // by new section
  for (const CollectionViewUpdate& u : batch.updates) {
    switch (u.kind) {
      case Kind::InsertItems: insertedItems.add(u.indexPaths); break;
      case Kind::DeleteItems: deletedItems.add(u.indexPaths); break;
      case Kind::ReloadItems: reloadedItems.add(u.indexPaths); break;
      case Kind::InsertSections: insertedSections.add(u.sections); break;
      case Kind::DeleteSections: deletedSections.add(u.sections); break;
      case Kind::ReloadSections: reloadedSections.add(u.sections); break;
    }
  }
  for (NumberSet* set : {&deletedSections, &insertedSections, &reloadedSections}) set->seal();
  for (PathSet* set : {&deletedItems, &reloadedItems, &insertedItems}) set->seal();

  // The sections and their items.
  std::vector<std::int64_t> newItems;
  // The new counts are asked of the data source after the updates block, so it must already
  // describe the state after the update.
  askItemCounts(ds.get(), newItems);
  const auto newCount = static_cast<std::int64_t>(newItems.size());
  for (const auto* set : {&deletedSections, &reloadedSections}) {
    for (std::int64_t s : *set) {
      // Deleted and reloaded sections must exist before the update, and inserted ones must exist
      // after it.
      if (s < 0 || s >= oldCount) {
        raiseInconsistency(std::string("attempt to ") + (set == &deletedSections ? "delete" : "reload") +
                           " section " + str(s) + ", but there are only " + str(oldCount) +
                           " sections before the update");
      }
    }
  }
  for (std::int64_t s : insertedSections) {
    if (s < 0 || s >= newCount) {
      raiseInconsistency("attempt to insert section " + str(s) + " but there are only " + str(newCount) +
                         " sections after the update");
    }
  }
  const std::int64_t inserted = insertedSections.size();
  const std::int64_t deleted = deletedSections.size();
  // For 3 sections before, {1} inserted and {0,2} deleted, the data source must now answer 3 + 1 -
  // 2 = 2 sections.
  if (newCount != oldCount + inserted - deleted) {
    raiseInconsistency("Invalid update: invalid number of sections. The number of sections after the update (" +
                       str(newCount) + ") must be the number before the update (" + str(oldCount) +
                       "), plus or minus the sections inserted or deleted (" + str(inserted) + " inserted, " +
                       str(deleted) + " deleted)");
  }
  // Where each old section goes: in order into the places not inserted.
  std::vector<std::int64_t> newOf(static_cast<std::size_t>(oldCount), -1);
  std::vector<std::int64_t> oldOf(static_cast<std::size_t>(newCount), -1);
  std::int64_t next = 0;
  // Surviving old sections fill the new places not inserted, in order. With 4 old sections, {1}
  // deleted and {0} inserted: 0→1, 2→2, 3→3, so oldOf is [-1,0,2,3].
  for (std::int64_t s = 0; s < oldCount; ++s) {
    if (deletedSections.contains(s)) continue;
    while (next < newCount && insertedSections.contains(next)) ++next;
    // Stops rather than write out of range. The earlier count check means this is reached only
    // when no surviving section is left unplaced.
    if (next >= newCount) break;
    newOf[static_cast<std::size_t>(s)] = next;
    oldOf[static_cast<std::size_t>(next)] = s;
    ++next;
  }

  auto checkOld = [&](const PathSet& items, const char* verb) {
    for (const auto [s, r] : items.all()) {
      // A section out of range reports 0 items in the message, so the lookup itself stays in
      // range.
      if (s < 0 || s >= oldCount || r < 0 || r >= oldItems[static_cast<std::size_t>(s)]) {
        raiseInconsistency(std::string("attempt to ") + verb + " item " + str(r) + " from section " + str(s) +
                           " which only contains " +
                           str(s >= 0 && s < oldCount ? oldItems[static_cast<std::size_t>(s)] : 0) +
                           " items before the update");
      }
    }
  };
  checkOld(deletedItems, "delete");
  checkOld(reloadedItems, "reload");
  for (const auto [s, r] : insertedItems.all()) {
    if (s < 0 || s >= newCount || r < 0 || r >= newItems[static_cast<std::size_t>(s)]) {
      raiseInconsistency("attempt to insert item " + str(r) + " into section " + str(s) + ", but there are only " +
                         str(s >= 0 && s < newCount ? newItems[static_cast<std::size_t>(s)] : 0) +
                         " items in section " + str(s) + " after the update");
    }
  }
  for (std::int64_t s = 0; s < newCount; ++s) {
    const std::int64_t o = oldOf[static_cast<std::size_t>(s)];
    // Sections new in this batch or reloaded whole are not compared against their old counts.
    if (o < 0 || reloadedSections.contains(o)) continue;  // new, or reloaded whole
    const auto ins = static_cast<std::int64_t>(insertedItems.rows(s).size());
    const auto del = static_cast<std::int64_t>(deletedItems.rows(o).size());
    const std::int64_t before = oldItems[static_cast<std::size_t>(o)];
    const std::int64_t after = newItems[static_cast<std::size_t>(s)];
    // A section with 5 items, 2 inserted and 1 deleted, must now answer 6.
    if (after != before + ins - del) {
      raiseInconsistency("Invalid update: invalid number of items in section " + str(s) +
                         ". The number of items in this section after the update (" + str(after) +
                         ") must be the number before the update (" + str(before) +
                         "), plus or minus the items inserted or deleted (" + str(ins) + " inserted, " + str(del) +
                         " deleted)");
    }
  }

  // Good: where each surviving old item is now.
  auto newPath = [&](IndexPath ip) -> std::optional<IndexPath> {
    const std::int64_t s = ip.section < oldCount ? newOf[static_cast<std::size_t>(ip.section)] : -1;
    // Paths in deleted or reloaded sections have no new place. Their cells are recycled and their
    // selection is dropped.
    if (s < 0 || reloadedSections.contains(ip.section)) return std::nullopt;
    const auto gone = deletedItems.rows(ip.section);
    if (holds(gone, ip.row)) return std::nullopt;
    // Surviving rows close up, then skip the inserted places. For old row 5 with {1,3} deleted: 5
    // - 2 = 3. With {0,4} inserted, kthFree(3) gives 5.
    const std::int64_t item = kthFree(ip.row - countBelow(gone, ip.row), insertedItems.rows(s));
    // A computed place beyond the new count is treated as gone.
    if (item >= newItems[static_cast<std::size_t>(s)]) return std::nullopt;
    return IndexPath::forItem(item, s);
  };
  std::map<IndexPath, std::shared_ptr<CollectionViewCell>> cells;
  for (auto& [ip, cell] : std::map(std::move(cells_))) {
    auto to = newPath(ip);
    // Reloaded items are recycled even when they survive, so the next layout realises them afresh
    // from the data source. Moved cells only get their new path.
    if (to && !reloadedItems.contains(ip)) {
      cell->indexPath_ = *to;
      cells[*to] = std::move(cell);
    } else {
      recycle(cell);
    }
  }
  std::vector<IndexPath> selected;
  for (const IndexPath& ip : selected_) {
    // Selection follows the same mapping. Reloaded items stay selected, while deleted items and
    // items in deleted or reloaded sections drop out.
    if (auto to = newPath(ip)) selected.push_back(*to);
  }
  // All supplementary and decoration views are recycled, and the next layout pass realises the
  // ones still answered.
  for (auto& [key, view] : std::map(std::move(supplementaries_))) recycle(view);
  for (auto& [key, view] : std::map(std::move(decorations_))) recycle(view);
  supplementaries_.clear();
  decorations_.clear();
  cells_ = std::move(cells);
  selected_ = std::move(selected);
  itemCounts_ = std::move(newItems);
  lastUpdates_ = std::move(batch.updates);
  layoutInvalid_ = true;
  setNeedsLayout();
}

// Selection.

bool CollectionView::isSelected(IndexPath ip) const {
  // Linear search. selected_ keeps the order in which items were selected.
  return std::find(selected_.begin(), selected_.end(), ip) != selected_.end();
}

void CollectionView::clearSelection() {
  for (const IndexPath& ip : selected_) {
    // Only cells currently shown are told. No delegate is called.
    if (CollectionViewCell* cell = cellForItemAtIndexPath(ip)) cell->setSelected(false);
  }
  selected_.clear();
}

void CollectionView::setAllowsMultipleSelection(bool allows) {
  if (allows == allowsMultipleSelection_) return;
  allowsMultipleSelection_ = allows;
  // Announces only on a real change.
  announce("allowsMultipleSelection");
}

void CollectionView::selectItemAtIndexPath(std::optional<IndexPath> ip, bool animated,
                                           CollectionViewScrollPosition position) {
  assertOnMain();
  loadIfNeeded();
  // A null path, or single selection, deselects everything else. The given path stays if it is
  // already selected, so reselecting it does not clear it.
  if (!ip || !allowsMultipleSelection_) {
    for (const IndexPath& p : std::vector(selected_)) {
      if (!ip || p != *ip) deselectItemAtIndexPath(p, animated);
    }
  }
  // An invalid path still clears the others above and then selects nothing. None of this calls the
  // delegate.
  if (!ip || !validIndexPath(*ip)) return;
  if (!isSelected(*ip)) selected_.push_back(*ip);
  if (CollectionViewCell* cell = cellForItemAtIndexPath(*ip); cell && !cell->isSelected()) cell->setSelected(true);
  // Scrolling happens only for a position other than None.
  if (position != CollectionViewScrollPosition::None) scrollToItemAtIndexPath(*ip, position, animated);
}

void CollectionView::deselectItemAtIndexPath(IndexPath ip, bool animated) {
  assertOnMain();
  auto it = std::find(selected_.begin(), selected_.end(), ip);
  // Deselecting a path that is not selected does nothing.
  if (it == selected_.end()) return;
  selected_.erase(it);
  if (CollectionViewCell* cell = cellForItemAtIndexPath(ip)) cell->setSelected(false);
}

void CollectionView::cellTouchBegan(CollectionViewCell& cell) {
  // The cell is recorded even when selection is off. Highlighting needs a valid path, allowed
  // selection, and the delegate's consent when there is a delegate.
  touchedCell_ = std::static_pointer_cast<CollectionViewCell>(cell.shared_from_this());
  auto ip = indexPathForCell(cell);
  if (!allowsSelection_ || !ip) return;
  auto d = delegate();
  if (!d || d->collectionViewShouldHighlightItemAtIndexPath(*this, *ip)) cell.setHighlighted(true);
}

void CollectionView::cellTouchEnded(CollectionViewCell& cell) {
  touchedCell_.reset();
  // The highlight is cleared before selecting, so the selected background stays only if the
  // selection takes.
  if (cell.isHighlighted()) cell.setHighlighted(false);
  // A touch that ends on a cell which is no longer placed selects nothing.
  if (auto ip = indexPathForCell(cell)) userSelect(*ip);
}

void CollectionView::cellTouchCancelled(CollectionViewCell& cell) {
  touchedCell_.reset();
  if (cell.isHighlighted()) cell.setHighlighted(false);
}

void CollectionView::userSelect(IndexPath ip) {
  if (!allowsSelection_) return;
  auto keep = shared_from_this();
  auto d = delegate();
  // In multiple selection, touching a selected item deselects it without asking the delegate
  // whether it should select.
  if (allowsMultipleSelection_ && isSelected(ip)) {
    deselectItemAtIndexPath(ip, false);
    if (d) d->collectionViewDidDeselectItemAtIndexPath(*this, ip);
    return;
  }
  // The delegate can veto a selection before anything changes.
  if (d && !d->collectionViewShouldSelectItemAtIndexPath(*this, ip)) return;
  if (!allowsMultipleSelection_) {
    for (const IndexPath& p : std::vector(selected_)) {
      // Paths already deselected, for example by an earlier delegate callback in this loop, are
      // skipped.
      if (p == ip || !isSelected(p)) continue;
      deselectItemAtIndexPath(p, false);
      if (d) d->collectionViewDidDeselectItemAtIndexPath(*this, p);
    }
  }
  // Checked after the others are deselected, so an invalid path still clears a single selection.
  if (!validIndexPath(ip)) return;
  if (!isSelected(ip)) selected_.push_back(ip);
  if (CollectionViewCell* cell = cellForItemAtIndexPath(ip); cell && !cell->isSelected()) cell->setSelected(true);
  // In single selection, didSelect is sent even when the touched item was already selected.
  if (d) d->collectionViewDidSelectItemAtIndexPath(*this, ip);
}

// Dumps.

void CollectionView::dumpFacts(std::vector<std::string>& facts) const {
  ScrollView::dumpFacts(facts);
  // Nothing is added before the first load. After it, counts such as [3,0,5] read "items=3,0,5",
  // and zero sections read "items=none".
  if (!loaded_) return;
  std::string items;
  for (std::int64_t n : itemCounts_) items += (items.empty() ? "" : ",") + str(n);
  facts.push_back("items=" + (items.empty() ? std::string("none") : items));
}

}  // namespace platform
