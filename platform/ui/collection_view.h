// CollectionView: a scroll view (scroll_view.h) of items in sections whose
// places a layout (collection_view_layout.h) decides, realised as cells for
// the items that show, with supplementary views (section headers and
// footers, kinds kCollectionElementKindSectionHeader and ...Footer) from the
// data source and decoration views from the layout.
//
// Loading: the counts of sections and items are asked of the data source at
// the first layout pass, and again at the next pass after `reloadData`
// (which also clears the selection); a query that needs them loads them at
// once when they are due. The layout asks the view for them
// (`numberOfSections`, `numberOfItemsInSection`), which answers the counts
// loaded, not the data source's answers of the moment
// (`numberOfItemsInSections` answers them all at once). A data source may
// answer every section's count in one call
// (`collectionViewNumberOfItemsInSections`, optional: it fills the array, one
// count a section, and answers true; then neither per-section question is
// asked, the array's size being the number of sections); otherwise the view
// asks `numberOfSectionsInCollectionView`, then each section's count. Both
// loads and the batch check below take the same path. The layout is
// prepared (`prepareLayout`, then `collectionViewContentSize`, which becomes
// the content size) before geometry is needed after it was made invalid:
// at first, after a load, after a batch of updates, by `invalidateLayout`,
// or when it answers true to `shouldInvalidateLayoutForBoundsChange` at a
// layout pass that finds the bounds changed.
//
// Realisation: each layout pass asks the layout for the elements in the
// bounds (`layoutAttributesForElementsInRect`) and realises those whose
// frames meet the bounds, and only those: a cell from the data source
// (`collectionViewCellForItemAtIndexPath`), a supplementary view from the
// data source (`collectionViewViewForSupplementaryElementOfKind`; nullptr:
// none), a decoration view from the class the layout registered for its kind
// (none registered raises kInternalInconsistencyException). Each realised
// view takes its attributes (size, centre, transform, alpha, hidden; then
// `applyLayoutAttributes`) at every pass; an element that is no longer
// answered goes to the pool of its reuse identifier (cells by identifier,
// supplementary views by kind and identifier, decorations by kind) and gets
// `prepareForReuse` when it is handed out again. Before a cell shows, the
// delegate hears `collectionViewWillDisplayCell`; the cell's selection is
// set from the view's. An element the layout no longer answers stays
// realised while its frame, as last answered, meets the bounds, until the
// layout is next prepared: a layout may hand an element out once per
// preparation (a decoration under the whole content). The realised views
// are subviews of the collection
// view, stacked by their zIndex (ties in the order the layout answered
// them), in front of other subviews (a view inserted at index 0 stays
// behind them all). `dequeueReusableCellWithReuseIdentifier(id, indexPath)`
// answers a pooled cell, else a new one from the class registered for `id`,
// laid out by the attributes of the element being realised, and raises
// kInternalInconsistencyException when nothing is registered for `id`; the
// supplementary form is the same for a kind and an identifier. A data
// source answering no cell raises kInternalInconsistencyException.
//
// Updates: `insertItemsAtIndexPaths`, `deleteItemsAtIndexPaths`,
// `reloadItemsAtIndexPaths` and the same for sections are recorded in a
// batch: the calls inside the `updates` block of `performBatchUpdates`
// (nested blocks join the outermost batch), or a single call outside one.
// A pending reload is loaded before a batch starts. At the batch's end the
// view asks the data source for the new counts and checks them, raising
// platform::Exception (kInternalInconsistencyException) when
//   - the number of sections is not the number before plus the sections
//     inserted less those deleted ("invalid number of sections");
//   - in a section that existed before and is not reloaded, the items are
//     not the items before plus those inserted less those deleted ("invalid
//     number of items in section N"), the reason naming the counts after and
//     before, inserted and deleted;
//   - an item or section deleted or reloaded does not exist before, or one
//     inserted does not exist after.
// A failed check leaves the view as it was before the batch and calls no
// completion. A good batch keeps the realised cells of surviving items
// (moved to their new index paths, the selection too), pools those of
// deleted and reloaded items and every supplementary and decoration view,
// takes the new counts, invalidates the layout and asks for layout (so the
// next pass realises the new items); each completion of the batch gets true
// kBatchUpdateAnimationDuration later on the clock (durations.h), on a later
// main-loop turn. Nothing animates in this model.
//
// Selection: a finger that touches a cell highlights it when selection is
// allowed and `collectionViewShouldHighlightItemAtIndexPath` agrees (the
// scroll view holds the touch back for kScrollContentTouchDelay first); when
// it lifts the highlight goes and, with multiple selection, a selected item
// is deselected (`collectionViewDidDeselectItemAtIndexPath`); otherwise
// `collectionViewShouldSelectItemAtIndexPath` is asked, with single selection
// the items selected before are deselected (each with did-deselect), then
// the item is selected (`setSelected(true)` on its cell,
// `collectionViewDidSelectItemAtIndexPath`). A drag cancels the touch and
// selects nothing. `selectItemAtIndexPath` and `deselectItemAtIndexPath`
// change the selection by code with no delegate calls (the first scrolls to
// the item by its position). `indexPathsForSelectedItems` answers the
// selection in the order it was made; it is kept by index path, so it
// survives the reuse of cells. `setAllowsMultipleSelection` announces
// "allowsMultipleSelection" (View::observe) once for each set that changes
// it.
//
// Scrolling to an item: `offsetShowingItem(indexPath, position)` is the
// offset that shows the item's frame as `position` asks on each axis (top,
// centred or bottom; left, centred or right; nothing named on an axis: the
// least move that shows it), within the content inset and clamped to the
// range; `scrollToItemAtIndexPath` moves there (an index path that is no
// item raises kInvalidArgumentException).
//
// A dump shows the scroll view's facts, "items=" and the items per section
// ("items=9,30"), and the realised views as subviews in their stacking
// order: each cell with "at=" section.item and "selected" or "highlighted"
// when they hold; each supplementary view with its kind and "at="; each
// decoration with "decoration=" its kind.
//
// Threads: main thread only. Ownership: the data source and delegate are
// held weakly; the view owns its layout, its realised views and its pools.
// Failure: programming mistakes raise platform::Exception (exception.h).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/collection_view_layout.h"
#include "platform/ui/index_path.h"
#include "platform/ui/scroll_view.h"

namespace platform {

class CollectionView;

inline constexpr const char* kCollectionElementKindSectionHeader = "header";
inline constexpr const char* kCollectionElementKindSectionFooter = "footer";

// A view a collection view places by layout attributes and reuses.
class CollectionReusableView : public View {
 public:
  explicit CollectionReusableView(const Rect& frame = {});

  const std::string& reuseIdentifier() const { return reuseIdentifier_; }
  // Called as the view is handed out of its pool again.
  virtual void prepareForReuse() {}
  // Called after the collection view placed the view by `attributes`.
  virtual void applyLayoutAttributes(const CollectionViewLayoutAttributes& attributes) {}
  // The collection view this view is realised in, or nullptr.
  CollectionView* collectionView() const;

  void dumpFacts(std::vector<std::string>& facts) const override;

 private:
  friend class CollectionView;
  std::string reuseIdentifier_;
  // What the view stands for while it is realised.
  CollectionElementCategory category_ = CollectionElementCategory::Cell;
  std::string kind_;
  IndexPath indexPath_;
  CollectionViewLayoutAttributesPtr attributes_;  // as last placed
  bool realised_ = false;
};

// A cell: a content view (where screens add their subviews) and background
// views that fill it; the selected background view is in the tree only while
// the cell is selected or highlighted. `setSelected` and `setHighlighted`
// are the hooks subclasses override (calling the base); both announce
// "selected" or "highlighted" (view.h). The base `prepareForReuse` clears
// both.
class CollectionViewCell : public CollectionReusableView {
 public:
  explicit CollectionViewCell(const Rect& frame = {});

  View& contentView() const { return *contentView_; }
  const std::shared_ptr<View>& backgroundView() const { return backgroundView_; }
  void setBackgroundView(std::shared_ptr<View> view);
  const std::shared_ptr<View>& selectedBackgroundView() const { return selectedBackgroundView_; }
  void setSelectedBackgroundView(std::shared_ptr<View> view);
  bool isSelected() const { return selected_; }
  virtual void setSelected(bool selected);
  bool isHighlighted() const { return highlighted_; }
  virtual void setHighlighted(bool highlighted);

  void prepareForReuse() override;
  void layoutSubviews() override;
  void dumpFacts(std::vector<std::string>& facts) const override;
  void touchesBegan(const TouchList& touches, const Event* event) override;
  void touchesEnded(const TouchList& touches, const Event* event) override;
  void touchesCancelled(const TouchList& touches, const Event* event) override;

 private:
  void placeSelectedBackground();

  std::shared_ptr<View> contentView_;
  std::shared_ptr<View> backgroundView_;
  std::shared_ptr<View> selectedBackgroundView_;
  bool selected_ = false;
  bool highlighted_ = false;
};

class CollectionViewDataSource {
 public:
  virtual ~CollectionViewDataSource() = default;
  virtual std::int64_t numberOfSectionsInCollectionView(CollectionView& collectionView) { return 1; }
  virtual std::int64_t collectionViewNumberOfItemsInSection(CollectionView& collectionView, std::int64_t section) = 0;
  // Optional: every section's item count at once, for data sources of many
  // sections. Fills `counts` (handed in empty, its storage kept from load to
  // load) with one count a section and answers true; the default answers
  // false and the view asks section by section. Negative counts count as 0.
  virtual bool collectionViewNumberOfItemsInSections(CollectionView& collectionView,
                                                     std::vector<std::int64_t>& counts) {
    return false;
  }
  virtual std::shared_ptr<CollectionViewCell> collectionViewCellForItemAtIndexPath(CollectionView& collectionView,
                                                                                   IndexPath indexPath) = 0;
  virtual std::shared_ptr<CollectionReusableView> collectionViewViewForSupplementaryElementOfKind(
      CollectionView& collectionView, const std::string& kind, IndexPath indexPath) {
    return nullptr;
  }
};

// What every section of a flow layout shares when the delegate answers the
// sections at once (`collectionViewLayoutUniformSectionMetrics`).
struct CollectionViewFlowSectionMetrics {
  EdgeInsets inset;
  double minimumLineSpacing = 0;
  double minimumInteritemSpacing = 0;
  Size footerReferenceSize;
};

// The delegate: selection, display, the scroll view's events, and the flow
// layout's questions (collection_view_layout.h; nullopt: the layout's own
// property). The per-section questions have an optional bulk form for many
// sections, `collectionViewLayoutUniformSectionMetrics`: when every section
// has the same inset, spacings and footer size, the delegate fills `metrics`
// with them and `headerLengths` (handed in empty) with each section's header
// length along the layout's scroll axis (one a section, as many as the
// collection view's sections) and answers true; the layout then asks none of
// the per-section inset, spacing, header and footer questions. The default
// answers false; an array of another size counts as false too.
class CollectionViewDelegate : public ScrollViewDelegate {
 public:
  virtual bool collectionViewShouldHighlightItemAtIndexPath(CollectionView& collectionView, IndexPath indexPath) {
    return true;
  }
  virtual bool collectionViewShouldSelectItemAtIndexPath(CollectionView& collectionView, IndexPath indexPath) {
    return true;
  }
  virtual void collectionViewDidSelectItemAtIndexPath(CollectionView& collectionView, IndexPath indexPath) {}
  virtual void collectionViewDidDeselectItemAtIndexPath(CollectionView& collectionView, IndexPath indexPath) {}
  virtual void collectionViewWillDisplayCell(CollectionView& collectionView, CollectionViewCell& cell,
                                             IndexPath indexPath) {}

  virtual std::optional<Size> collectionViewLayoutSizeForItemAtIndexPath(CollectionView& collectionView,
                                                                        CollectionViewLayout& layout,
                                                                        IndexPath indexPath) {
    return std::nullopt;
  }
  virtual std::optional<EdgeInsets> collectionViewLayoutInsetForSectionAtIndex(CollectionView& collectionView,
                                                                              CollectionViewLayout& layout,
                                                                              std::int64_t section) {
    return std::nullopt;
  }
  virtual std::optional<double> collectionViewLayoutMinimumLineSpacingForSectionAtIndex(
      CollectionView& collectionView, CollectionViewLayout& layout, std::int64_t section) {
    return std::nullopt;
  }
  virtual std::optional<double> collectionViewLayoutMinimumInteritemSpacingForSectionAtIndex(
      CollectionView& collectionView, CollectionViewLayout& layout, std::int64_t section) {
    return std::nullopt;
  }
  virtual std::optional<Size> collectionViewLayoutReferenceSizeForHeaderInSection(CollectionView& collectionView,
                                                                                 CollectionViewLayout& layout,
                                                                                 std::int64_t section) {
    return std::nullopt;
  }
  virtual std::optional<Size> collectionViewLayoutReferenceSizeForFooterInSection(CollectionView& collectionView,
                                                                                 CollectionViewLayout& layout,
                                                                                 std::int64_t section) {
    return std::nullopt;
  }
  virtual bool collectionViewLayoutUniformSectionMetrics(CollectionView& collectionView, CollectionViewLayout& layout,
                                                         CollectionViewFlowSectionMetrics& metrics,
                                                         std::vector<double>& headerLengths) {
    return false;
  }
};

// Where `scrollToItemAtIndexPath` puts an item: at most one per axis.
enum class CollectionViewScrollPosition : unsigned {
  None = 0,
  Top = 1u << 0,
  CenteredVertically = 1u << 1,
  Bottom = 1u << 2,
  Left = 1u << 3,
  CenteredHorizontally = 1u << 4,
  Right = 1u << 5,
};
constexpr CollectionViewScrollPosition operator|(CollectionViewScrollPosition a, CollectionViewScrollPosition b) {
  return static_cast<CollectionViewScrollPosition>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}

// One recorded update of a batch.
struct CollectionViewUpdate {
  enum class Kind { InsertItems, DeleteItems, ReloadItems, InsertSections, DeleteSections, ReloadSections };
  Kind kind;
  std::vector<IndexPath> indexPaths;
  std::vector<std::int64_t> sections;
};

class CollectionView : public ScrollView {
 public:
  using CellFactory = std::function<std::shared_ptr<CollectionViewCell>(const std::string& reuseIdentifier)>;
  using ReusableViewFactory = std::function<std::shared_ptr<CollectionReusableView>(const std::string& reuseIdentifier)>;
  // A factory that makes a `T` (a registered class).
  template <typename T>
  static CellFactory cellClass() {
    return [](const std::string&) { return std::make_shared<T>(); };
  }
  template <typename T>
  static ReusableViewFactory reusableViewClass() {
    return [](const std::string&) { return std::make_shared<T>(); };
  }

  CollectionView(const Rect& frame, std::shared_ptr<CollectionViewLayout> layout);
  ~CollectionView() override;

  std::shared_ptr<CollectionViewDataSource> dataSource() const { return dataSource_.lock(); }
  void setDataSource(std::weak_ptr<CollectionViewDataSource> dataSource);
  std::shared_ptr<CollectionViewDelegate> delegate() const { return collectionDelegate_.lock(); }
  void setDelegate(std::weak_ptr<CollectionViewDelegate> delegate);
  CollectionViewLayout& collectionViewLayout() const { return *layout_; }
  // A new layout takes over at once (no animation in this model).
  void setCollectionViewLayout(std::shared_ptr<CollectionViewLayout> layout);
  const std::shared_ptr<View>& backgroundView() const { return backgroundView_; }
  void setBackgroundView(std::shared_ptr<View> view);

  // Reuse.
  void registerClassForCellWithReuseIdentifier(CellFactory factory, const std::string& identifier);
  void registerClassForSupplementaryViewOfKind(ReusableViewFactory factory, const std::string& kind,
                                               const std::string& identifier);
  std::shared_ptr<CollectionViewCell> dequeueReusableCellWithReuseIdentifier(const std::string& identifier,
                                                                            IndexPath indexPath);
  std::shared_ptr<CollectionReusableView> dequeueReusableSupplementaryViewOfKind(const std::string& kind,
                                                                                const std::string& identifier,
                                                                                IndexPath indexPath);

  // Data and queries.
  void reloadData();
  std::int64_t numberOfSections();
  std::int64_t numberOfItemsInSection(std::int64_t section);
  // Every section's item count as loaded (one a section), loading them when due.
  const std::vector<std::int64_t>& numberOfItemsInSections();
  std::vector<CollectionViewCell*> visibleCells() const;
  std::vector<IndexPath> indexPathsForVisibleItems() const;
  // The realised cell of the item, or nullptr.
  CollectionViewCell* cellForItemAtIndexPath(IndexPath indexPath) const;
  std::optional<IndexPath> indexPathForCell(const CollectionViewCell& cell) const;
  // The item whose frame holds `point` (content coordinates), the front one first.
  std::optional<IndexPath> indexPathForItemAtPoint(Point point);
  CollectionViewLayoutAttributesPtr layoutAttributesForItemAtIndexPath(IndexPath indexPath);
  CollectionViewLayoutAttributesPtr layoutAttributesForSupplementaryElementOfKind(const std::string& kind,
                                                                                 IndexPath indexPath);
  Point offsetShowingItem(IndexPath indexPath, CollectionViewScrollPosition position);
  void scrollToItemAtIndexPath(IndexPath indexPath, CollectionViewScrollPosition position, bool animated);

  // Updates.
  void performBatchUpdates(const std::function<void()>& updates, std::function<void(bool finished)> completion);
  void insertItemsAtIndexPaths(const std::vector<IndexPath>& indexPaths);
  void deleteItemsAtIndexPaths(const std::vector<IndexPath>& indexPaths);
  void reloadItemsAtIndexPaths(const std::vector<IndexPath>& indexPaths);
  void insertSections(const std::vector<std::int64_t>& sections);
  void deleteSections(const std::vector<std::int64_t>& sections);
  void reloadSections(const std::vector<std::int64_t>& sections);
  // The updates of the last batch that passed the check.
  const std::vector<CollectionViewUpdate>& lastUpdates() const { return lastUpdates_; }

  // Selection.
  bool allowsSelection() const { return allowsSelection_; }
  void setAllowsSelection(bool allows) { allowsSelection_ = allows; }
  bool allowsMultipleSelection() const { return allowsMultipleSelection_; }
  void setAllowsMultipleSelection(bool allows);
  std::vector<IndexPath> indexPathsForSelectedItems() const { return selected_; }
  void selectItemAtIndexPath(std::optional<IndexPath> indexPath, bool animated, CollectionViewScrollPosition position);
  void deselectItemAtIndexPath(IndexPath indexPath, bool animated);

  // Editing: a state kept for the screens (nothing in the view changes with it).
  bool isEditing() const { return editing_; }
  void setEditing(bool editing, bool animated) { editing_ = editing; }

  void layoutSubviews() override;
  void dumpFacts(std::vector<std::string>& facts) const override;

 private:
  friend class CollectionViewCell;
  friend class CollectionViewLayout;
  struct Batch;
  // A realised supplementary or decoration view's key: kind and index path.
  using ElementKey = std::pair<std::string, IndexPath>;

  void loadIfNeeded();
  // Asks the data source for every section's count (the bulk form first) into `counts`.
  void askItemCounts(CollectionViewDataSource* ds, std::vector<std::int64_t>& counts);
  void prepareIfNeeded();
  void layoutContent();
  bool validIndexPath(IndexPath indexPath) const;
  void recycle(const std::shared_ptr<CollectionReusableView>& view);
  void recycleAll();
  std::shared_ptr<CollectionReusableView> realise(const CollectionViewLayoutAttributes& attributes);
  void place(CollectionReusableView& view, const CollectionViewLayoutAttributes& attributes);
  void record(CollectionViewUpdate update);
  void applyBatch(Batch& batch);
  void clearSelection();
  bool isSelected(IndexPath indexPath) const;
  void cellTouchBegan(CollectionViewCell& cell);
  void cellTouchEnded(CollectionViewCell& cell);
  void cellTouchCancelled(CollectionViewCell& cell);
  void userSelect(IndexPath indexPath);

  std::weak_ptr<CollectionViewDataSource> dataSource_;
  std::weak_ptr<CollectionViewDelegate> collectionDelegate_;
  std::shared_ptr<CollectionViewLayout> layout_;
  std::shared_ptr<View> backgroundView_;

  std::map<std::string, CellFactory> cellFactories_;
  std::map<std::string, ReusableViewFactory> supplementaryFactories_;  // by kind and identifier
  std::map<std::string, std::vector<std::shared_ptr<CollectionReusableView>>> pools_;  // by pool key

  bool reloadPending_ = true;
  bool loaded_ = false;
  bool layoutInvalid_ = true;
  bool preparedSinceLayout_ = false;  // prepared since the last layout pass
  std::optional<Rect> laidOutBounds_;  // the bounds at the last layout pass
  std::vector<std::int64_t> itemCounts_;
  std::map<IndexPath, std::shared_ptr<CollectionViewCell>> cells_;
  std::map<ElementKey, std::shared_ptr<CollectionReusableView>> supplementaries_;
  std::map<ElementKey, std::shared_ptr<CollectionReusableView>> decorations_;
  const CollectionViewLayoutAttributes* realising_ = nullptr;  // while the data source makes an element
  std::vector<IndexPath> selected_;  // in the order of selection
  std::shared_ptr<Batch> batch_;
  int updateDepth_ = 0;
  std::vector<CollectionViewUpdate> lastUpdates_;
  std::weak_ptr<CollectionViewCell> touchedCell_;
  bool allowsSelection_ = true;
  bool allowsMultipleSelection_ = false;
  bool editing_ = false;
};

}  // namespace platform
