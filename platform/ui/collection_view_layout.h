// Collection view layouts: the attributes of one element, the layout base
// that a collection view (collection_view.h) asks where its elements go, and
// the flow layout, which places items in lines.
//
// CollectionViewLayoutAttributes: where one element goes and how it shows:
// its frame (the centre and size follow from it, and setting either moves or
// resizes it about its centre),
// alpha, hidden, zIndex (the collection view stacks its elements by it, the
// lowest behind) and transform, and what it is: its index path, its category
// (cell, supplementary view, decoration view) and, for the last two, its
// kind. Attributes are shared objects (`CollectionViewLayoutAttributesPtr`):
// a layout may hand out its own cached ones, and whoever changes one changes
// it for every holder.
//
// CollectionViewLayout, the base: the collection view calls `prepareLayout`
// before it needs geometry after the layout was made invalid (at first, by
// `invalidateLayout`, by a reload or a batch of updates, or when
// `shouldInvalidateLayoutForBoundsChange` answers true for the new bounds,
// asked at each layout pass that finds the bounds changed), then
// `collectionViewContentSize`, then, at every layout pass, the elements in
// its bounds (`layoutAttributesForElementsInRect`). The per-element queries
// answer nullptr for an element the layout does not have. The base lays
// nothing out. Decoration views, which no data source supplies, are made
// from the classes registered on the layout by kind
// (`registerClassForDecorationViewOfKind`).
//
// CollectionViewFlowLayout: items in lines that follow one another along the
// scroll direction (vertical by default: lines are rows from the top; a
// horizontal layout makes columns from the left, the same rules with the
// axes swapped). Each section is, in order: its header (the header reference
// size's height across the whole width; none when it is 0), the section
// inset's top, its lines with `minimumLineSpacing` between them, the inset's
// bottom, and its footer. Within the width less the content inset's and the
// section inset's left and right (the line's length L), the line rule:
//   - items join the current line while the sum of their sizes with the
//     minimum interitem spacing between them fits in L; the first item of a
//     line always joins it;
//   - a line that is not its section's last is justified: its first item at
//     the start, its last at the end, the free length shared evenly between
//     them; a line of one item centres it;
//   - the section's last line is left-aligned at the minimum interitem
//     spacing;
//   - a line is as tall as its tallest item, and each item is centred
//     vertically in it.
// When the sizes fill L exactly, every rule gives the minimum spacing.
// Item sizes, insets, spacings and header and footer sizes come from the
// collection view's delegate's flow questions (collection_view.h) for each
// section or item, and from the layout's own properties where it answers
// nullopt; a delegate that answers the sections at once
// (`collectionViewLayoutUniformSectionMetrics`: one inset, spacings and
// footer for all, an array of header lengths) is asked that alone, once per
// preparation. The content is the width less the content inset's left and
// right by the sum of the sections.
//
// The flow layout computes the frames in `prepareLayout` and keeps each
// section's extent along the scroll axis and its lines; a rectangle query
// finds the first section it meets by a binary search and walks on only
// while sections meet it, so it costs what it answers, not the whole
// content. A subclass whose item sizes follow from a section's item count
// alone says so through `itemSizeClassOfSection`: sections of one class and
// count, with the same insets and spacings, take the same lines, so the
// preparation asks the delegate for the sizes of the first such section only
// and places the others by shifting its lines (a preparation then costs the
// sections, not the items). One whose every section is of one class says so
// through `itemSizeClassOfEverySection` (then `itemSizeClassOfSection` is not
// asked); with the delegate's bulk answer, a preparation is then one pass
// over arrays: the item counts the collection view loaded and the header
// lengths, each section's place the sum of those before it. The attribute objects it answers (from the rectangle and the
// per-element queries) are its own cached ones: one object per element from
// its first query until the next `prepareLayout`, shared and mutable, so a
// subclass that changes the frames of the objects a query answered changes
// what later queries answer and where the collection view places the
// elements, until the layout is invalidated. The layout answers true to
// `shouldInvalidateLayoutForBoundsChange` when the size of the bounds is not
// the one it was prepared for.
//
// Threads: main thread only. Ownership: a layout belongs to the one
// collection view it lays out (which it reaches through a plain back
// pointer, cleared when the view goes); attributes are shared. Failure: none;
// negative sizes and spacings count as 0.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/geometry.h"
#include "platform/ui/index_path.h"

namespace platform {

class CollectionView;
class CollectionReusableView;

enum class CollectionElementCategory { Cell = 0, SupplementaryView = 1, DecorationView = 2 };

class CollectionViewLayoutAttributes {
 public:
  static std::shared_ptr<CollectionViewLayoutAttributes> layoutAttributesForCellWithIndexPath(IndexPath indexPath);
  static std::shared_ptr<CollectionViewLayoutAttributes> layoutAttributesForSupplementaryViewOfKind(
      const std::string& kind, IndexPath indexPath);
  static std::shared_ptr<CollectionViewLayoutAttributes> layoutAttributesForDecorationViewOfKind(
      const std::string& kind, IndexPath indexPath);

  Rect frame() const { return Rect{origin_, size_}; }
  void setFrame(const Rect& frame);
  Point center() const { return {origin_.x + size_.width / 2, origin_.y + size_.height / 2}; }
  // Moves the frame; its size stays.
  void setCenter(Point center);
  Size size() const { return size_; }
  // Resizes the frame about its centre.
  void setSize(Size size);
  double alpha() const { return alpha_; }
  void setAlpha(double alpha) { alpha_ = alpha; }
  bool isHidden() const { return hidden_; }
  void setHidden(bool hidden) { hidden_ = hidden; }
  std::int64_t zIndex() const { return zIndex_; }
  void setZIndex(std::int64_t zIndex) { zIndex_ = zIndex; }
  const AffineTransform& transform() const { return transform_; }
  void setTransform(const AffineTransform& transform) { transform_ = transform; }
  IndexPath indexPath() const { return indexPath_; }
  void setIndexPath(IndexPath indexPath) { indexPath_ = indexPath; }
  // Empty for a cell.
  const std::string& representedElementKind() const { return kind_; }
  CollectionElementCategory representedElementCategory() const { return category_; }

 private:
  CollectionViewLayoutAttributes(CollectionElementCategory category, std::string kind, IndexPath indexPath)
      : indexPath_(indexPath), kind_(std::move(kind)), category_(category) {}

  Point origin_;  // the frame is kept as set, so frames read back exactly
  Size size_;
  double alpha_ = 1;
  bool hidden_ = false;
  std::int64_t zIndex_ = 0;
  AffineTransform transform_;
  IndexPath indexPath_;
  std::string kind_;
  CollectionElementCategory category_;
};

using CollectionViewLayoutAttributesPtr = std::shared_ptr<CollectionViewLayoutAttributes>;

class CollectionViewLayout {
 public:
  // Makes a decoration view; it gets the kind as its reuse identifier.
  using DecorationFactory = std::function<std::shared_ptr<CollectionReusableView>(const std::string& kind)>;

  CollectionViewLayout() = default;
  CollectionViewLayout(const CollectionViewLayout&) = delete;
  CollectionViewLayout& operator=(const CollectionViewLayout&) = delete;
  virtual ~CollectionViewLayout();

  // The collection view laid out, or nullptr.
  CollectionView* collectionView() const { return collectionView_; }

  virtual void prepareLayout() {}
  virtual Size collectionViewContentSize() const { return {}; }
  virtual std::vector<CollectionViewLayoutAttributesPtr> layoutAttributesForElementsInRect(const Rect& rect) {
    return {};
  }
  virtual CollectionViewLayoutAttributesPtr layoutAttributesForItemAtIndexPath(IndexPath indexPath) { return nullptr; }
  virtual CollectionViewLayoutAttributesPtr layoutAttributesForSupplementaryViewOfKind(const std::string& kind,
                                                                                      IndexPath indexPath) {
    return nullptr;
  }
  virtual CollectionViewLayoutAttributesPtr layoutAttributesForDecorationViewOfKind(const std::string& kind,
                                                                                   IndexPath indexPath) {
    return nullptr;
  }
  virtual bool shouldInvalidateLayoutForBoundsChange(const Rect& newBounds) { return false; }
  // Makes the layout invalid: the collection view prepares it again before
  // it next needs geometry, and lays itself out.
  void invalidateLayout();

  void registerClassForDecorationViewOfKind(DecorationFactory factory, const std::string& kind);
  // The factory registered for `kind`, or nullptr.
  const DecorationFactory* decorationFactory(const std::string& kind) const;

 private:
  friend class CollectionView;
  CollectionView* collectionView_ = nullptr;
  std::map<std::string, DecorationFactory> decorationFactories_;
};

enum class CollectionViewScrollDirection { Vertical = 0, Horizontal = 1 };

class CollectionViewFlowLayout : public CollectionViewLayout {
 public:
  CollectionViewScrollDirection scrollDirection() const { return scrollDirection_; }
  void setScrollDirection(CollectionViewScrollDirection direction);
  Size itemSize() const { return itemSize_; }
  void setItemSize(Size size);
  double minimumLineSpacing() const { return minimumLineSpacing_; }
  void setMinimumLineSpacing(double spacing);
  double minimumInteritemSpacing() const { return minimumInteritemSpacing_; }
  void setMinimumInteritemSpacing(double spacing);
  const EdgeInsets& sectionInset() const { return sectionInset_; }
  void setSectionInset(const EdgeInsets& inset);
  Size headerReferenceSize() const { return headerReferenceSize_; }
  void setHeaderReferenceSize(Size size);
  Size footerReferenceSize() const { return footerReferenceSize_; }
  void setFooterReferenceSize(Size size);

  void prepareLayout() override;
  Size collectionViewContentSize() const override { return contentSize_; }
  std::vector<CollectionViewLayoutAttributesPtr> layoutAttributesForElementsInRect(const Rect& rect) override;
  CollectionViewLayoutAttributesPtr layoutAttributesForItemAtIndexPath(IndexPath indexPath) override;
  CollectionViewLayoutAttributesPtr layoutAttributesForSupplementaryViewOfKind(const std::string& kind,
                                                                              IndexPath indexPath) override;
  bool shouldInvalidateLayoutForBoundsChange(const Rect& newBounds) override;

 protected:
  // Sections for which this answers the same class and that have the same
  // item count take the same item sizes from the delegate (and the layout's
  // item size); nullopt (the default): the section's sizes are its own, asked
  // item by item. Asked once per section at each preparation.
  virtual std::optional<std::int64_t> itemSizeClassOfSection(std::int64_t section, std::int64_t count) {
    return std::nullopt;
  }
  // The class of every section when all have one (then the per-section
  // question is not asked); nullopt (the default): asked section by section.
  // Asked once per preparation.
  virtual std::optional<std::int64_t> itemSizeClassOfEverySection() { return std::nullopt; }

 private:
  struct Line {
    double start = 0;  // along the scroll axis, as placed in its shape
    double end = 0;
    std::int64_t firstItem = 0;
  };
  // The items and lines of one section or of sections placed alike, from
  // where the lines were placed (`base` along the scroll axis).
  struct Shape {
    std::size_t firstFrame = 0;  // its items' frames in frames_
    std::size_t firstLine = 0;   // its lines in lines_
    std::size_t lineCount = 0;
    double base = 0;
    double end = 0;  // where the last line ends (`base` when there is none)
  };
  // A section's place; its item count is in counts_, its header's and
  // footer's lengths along the scroll axis (0: none) in headerLengths_ and
  // footerLengths_ (kept small: a preparation writes one a section).
  struct Section {
    double start = 0;  // along the scroll axis: the header's start ...
    double end = 0;    // ... to the footer's end
    std::size_t firstItem = 0;  // index of item 0 among all items
    double shift = 0;           // added along the scroll axis to the shape's frames and lines
    std::uint32_t shape = 0;    // in shapes_
  };
  // What decides a shared shape: the section's class and count and its line rule.
  struct ShapeKey {
    std::int64_t sizeClass;
    std::int64_t count;
    double length, crossStart, interitem, lineSpacing;
    auto operator<=>(const ShapeKey&) const = default;
  };
  // Attribute objects made on first query, dropped by the next preparation
  // (which clears only the slots that were filled).
  struct AttributeCache {
    std::vector<CollectionViewLayoutAttributesPtr> slots;
    std::vector<std::size_t> filled;
    void reset(std::size_t count);
  };

  bool vertical() const { return scrollDirection_ == CollectionViewScrollDirection::Vertical; }
  Rect itemFrame(const Section& section, std::int64_t item) const;
  double headerLength(std::size_t section) const { return std::max(0.0, headerLengths_[section]); }
  double footerLength(std::size_t section) const {
    return footerLengths_.empty() ? uniformFooter_ : footerLengths_[section];
  }
  CollectionViewLayoutAttributesPtr itemAttributes(std::size_t section, std::int64_t item);
  CollectionViewLayoutAttributesPtr supplementaryAttributes(std::size_t section, bool header);

  CollectionViewScrollDirection scrollDirection_ = CollectionViewScrollDirection::Vertical;
  Size itemSize_{50, 50};
  double minimumLineSpacing_ = 10;
  double minimumInteritemSpacing_ = 10;
  EdgeInsets sectionInset_;
  Size headerReferenceSize_;
  Size footerReferenceSize_;

  std::vector<Section> sections_;
  std::vector<Shape> shapes_;
  std::vector<Rect> frames_;  // the shapes' frames, shape after shape
  std::vector<Line> lines_;   // the shapes' lines, shape after shape
  std::map<ShapeKey, std::size_t> sharedShapes_;  // in shapes_
  // With one class and one line rule for every section: the shared shape by
  // item count (kNoShape: not placed yet), for the smaller counts.
  std::vector<std::uint32_t> shapeOfCount_;
  // The item counts laid out, and each section's header length (the
  // delegate's bulk answer, read as at least 0, or the per-section answers).
  std::vector<std::int64_t> counts_;
  std::vector<double> headerLengths_;
  // Each section's footer length; empty: every section's is uniformFooter_.
  std::vector<double> footerLengths_;
  double uniformFooter_ = 0;
  std::vector<std::uint32_t> sectionShapes_;  // the bulk pass's shapes, section by section
  AttributeCache itemAttributes_;  // by index among all items
  AttributeCache supplementaryAttributes_;  // two a section: header, footer
  Size contentSize_;
  Size preparedBoundsSize_;
  double across_ = 0;  // the content's extent across the scroll axis
};

}  // namespace platform
