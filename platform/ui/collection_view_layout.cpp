/*
 * Lays items out in lines across the scroll axis. prepareLayout reads the item counts and asks the
 * delegate for sizes, insets, spacings and header and footer lengths, then records where each
 * section starts and ends along the axis. Placed frames are grouped into shapes. Sections that
 * share a size class, count and line rule reuse one shape and keep only a shift along the scroll
 * axis. Attribute objects are made on demand and cached in slots that prepareLayout resets. Rect
 * queries binary-search the sections and then a shape's lines, both ordered along the axis. The
 * setters mark the collection view's layout invalid and request layout.
 */
#include "platform/ui/collection_view_layout.h"

#include <algorithm>

#include "platform/core/check.h"
#include "platform/ui/collection_view.h"

namespace platform {

namespace {

// Whether two rectangles share some area (touching edges do not).
bool meets(const Rect& a, const Rect& b) {
  return a.minX() < b.maxX() && a.maxX() > b.minX() && a.minY() < b.maxY() && a.maxY() > b.minY();
}

// How much an exact fill may exceed the line by through rounding.
constexpr double kFitTolerance = 1e-9;

// Shared shapes looked up by count in an array below this count; above it,
// through the map.
constexpr std::int64_t kShapesByCount = 1024;
// All bits set marks a count's slot in shapeOfCount_ that has no shape yet.
constexpr std::uint32_t kNoShape = ~std::uint32_t{0};

// A section's lines: their length, where they start across the scroll
// axis, and the minimum spacings.
struct LineRule {
  // Room across the scroll axis for a line, after the insets.
  double length;
  // Cross-axis coordinate of each line's first item, which is the leading inset.
  double crossStart;
  double interitem;
  // Gap between consecutive lines along the scroll axis.
  double lineSpacing;
};

// Places the items (whose sizes are set) in lines from `start` along the
// scroll axis by the line rule, appends the lines, and answers where the
// last line ends (`start` when there is none).
// (Inlined into its callers: it is the preparation's inner loop.)
template <bool Vertical, typename Lines>
__attribute__((always_inline)) inline double placeLines(Rect* items, std::int64_t count, const LineRule& rule,
                                                        double start, Lines& lines) {
  // Vertical scrolling fills lines across the width and stacks them down the height; horizontal
  // swaps the two.
  auto crossOf = [](const Rect& r) { return Vertical ? r.size.width : r.size.height; };
  auto alongOf = [](const Rect& r) { return Vertical ? r.size.height : r.size.width; };
  double lineStart = start, end = start;
  std::int64_t i = 0;
  // Each line takes at least its first item, even one wider than the line length, so the loop
  // always advances.
  while (i < count) {
    // Items join the line while they fit with the minimum spacing.
    double used = crossOf(items[i]), sizes = used, tallest = alongOf(items[i]);
    std::int64_t j = i + 1;
    for (; j < count; ++j) {
      const double c = crossOf(items[j]);
      const double next = used + rule.interitem + c;
      // The tolerance lets an exact fill that rounds a hair over still fit. For example, three
      // items of 100 with no spacing fill a line of 300.
      if (next > rule.length + kFitTolerance) break;
      used = next;
      sizes += c;
      tallest = std::max(tallest, alongOf(items[j]));
    }
    // The final line keeps the minimum spacing from the leading edge; only earlier lines are
    // spread out.
    const bool last = j == count;
    double cross = rule.crossStart;
    double spacing = rule.interitem;
    // A lone item on a non-final line is centred: in a line of 300, an item of 200 starts 50 past
    // crossStart.
    if (!last && j - i == 1) {
      cross += (rule.length - sizes) / 2;
    } else if (!last && used < rule.length) {
      // Leftover room is shared among the gaps so the line ends flush. For a line of 300 holding
      // three items of 80, the spacing is (300-240)/2 = 30, putting the items at 0, 110 and 220.
      spacing = (rule.length - sizes) / static_cast<double>(j - i - 1);
    }
    for (std::int64_t k = i; k < j; ++k) {
      Rect& r = items[k];
      const double a = alongOf(r), c = crossOf(r);
      // Items shorter than the line's tallest are centred along the scroll axis within the line.
      const double along = lineStart + (tallest - a) / 2;
      if (Vertical) {
        r.origin = {cross, along};
      } else {
        r.origin = {along, cross};
      }
      cross += c + spacing;
    }
    // A line extends as far as its tallest item. The next line starts lineSpacing later, so the
    // returned end never includes trailing spacing.
    end = lineStart + tallest;
    // firstItem is an index within the section, which the rect query uses to find a line's items.
    lines.push_back({lineStart, end, i});
    lineStart = end + rule.lineSpacing;
    i = j;
  }
  return end;
}

}  // namespace

// Attributes.

CollectionViewLayoutAttributesPtr CollectionViewLayoutAttributes::layoutAttributesForCellWithIndexPath(
    IndexPath indexPath) {
  return CollectionViewLayoutAttributesPtr(
      new CollectionViewLayoutAttributes(CollectionElementCategory::Cell, {}, indexPath));
}

CollectionViewLayoutAttributesPtr CollectionViewLayoutAttributes::layoutAttributesForSupplementaryViewOfKind(
    const std::string& kind, IndexPath indexPath) {
  return CollectionViewLayoutAttributesPtr(
      new CollectionViewLayoutAttributes(CollectionElementCategory::SupplementaryView, kind, indexPath));
}

CollectionViewLayoutAttributesPtr CollectionViewLayoutAttributes::layoutAttributesForDecorationViewOfKind(
    const std::string& kind, IndexPath indexPath) {
  return CollectionViewLayoutAttributesPtr(
      new CollectionViewLayoutAttributes(CollectionElementCategory::DecorationView, kind, indexPath));
}

void CollectionViewLayoutAttributes::setFrame(const Rect& frame) {
  const Rect r = frame.standardized();
  origin_ = r.origin;
  size_ = r.size;
}

void CollectionViewLayoutAttributes::setCenter(Point center) {
  // The centre is not stored, so the origin is recomputed from the current size; set the size
  // before the centre.
  origin_ = {center.x - size_.width / 2, center.y - size_.height / 2};
}

void CollectionViewLayoutAttributes::setSize(Size size) {
  // Resizing keeps the centre fixed: a 100×100 frame at (0,0) resized to 50×50 moves to origin
  // (25,25).
  const Point c = center();
  size_ = size;
  setCenter(c);
}

// The base.

CollectionViewLayout::~CollectionViewLayout() = default;

void CollectionViewLayout::invalidateLayout() {
  assertOnMain();
  // With no collection view attached, invalidating does nothing.
  if (!collectionView_) return;
  collectionView_->layoutInvalid_ = true;
  collectionView_->setNeedsLayout();
}

void CollectionViewLayout::registerClassForDecorationViewOfKind(DecorationFactory factory, const std::string& kind) {
  // A later registration for the same kind replaces the earlier factory.
  decorationFactories_[kind] = std::move(factory);
}

const CollectionViewLayout::DecorationFactory* CollectionViewLayout::decorationFactory(const std::string& kind) const {
  auto it = decorationFactories_.find(kind);
  // Returns null for a kind never registered.
  return it == decorationFactories_.end() ? nullptr : &it->second;
}

// The flow layout.

void CollectionViewFlowLayout::setScrollDirection(CollectionViewScrollDirection direction) {
  // Each setter stores the value and invalidates, even when the value is unchanged.
  scrollDirection_ = direction;
  invalidateLayout();
}

void CollectionViewFlowLayout::setItemSize(Size size) {
  itemSize_ = size;
  invalidateLayout();
}

void CollectionViewFlowLayout::setMinimumLineSpacing(double spacing) {
  minimumLineSpacing_ = spacing;
  invalidateLayout();
}

void CollectionViewFlowLayout::setMinimumInteritemSpacing(double spacing) {
  minimumInteritemSpacing_ = spacing;
  invalidateLayout();
}

void CollectionViewFlowLayout::setSectionInset(const EdgeInsets& inset) {
  sectionInset_ = inset;
  invalidateLayout();
}

void CollectionViewFlowLayout::setHeaderReferenceSize(Size size) {
  headerReferenceSize_ = size;
  invalidateLayout();
}

void CollectionViewFlowLayout::setFooterReferenceSize(Size size) {
  footerReferenceSize_ = size;
  invalidateLayout();
}

void CollectionViewFlowLayout::AttributeCache::reset(std::size_t count) {
  // Only the slots recorded in filled are cleared, so a reset costs as much as the number of
  // attributes made since the last one, not the number of slots. Resize then trims or adds null
  // slots.
  for (std::size_t at : filled) {
    if (at < slots.size()) slots[at] = nullptr;
  }
  filled.clear();
  slots.resize(count);
}

void CollectionViewFlowLayout::prepareLayout() {
  // sections_ is emptied by the pass that fills it (the bulk pass writes
  // over the places it had).
  shapes_.clear();
  frames_.clear();
  lines_.clear();
  sharedShapes_.clear();
  contentSize_ = {};
  across_ = 0;
  CollectionView* cv = collectionView();
  // Without a collection view, every store and cache is emptied and the content size stays zero.
  if (!cv) {
    sections_.clear();
    counts_.clear();
    headerLengths_.clear();
    footerLengths_.clear();
    itemAttributes_.reset(0);
    supplementaryAttributes_.reset(0);
    return;
  }
  const bool v = vertical();
  const Rect bounds = cv->bounds();
  const EdgeInsets& ci = cv->contentInset();
  // Kept for shouldInvalidateLayoutForBoundsChange, which compares sizes only.
  preparedBoundsSize_ = bounds.size;
  // For vertical scrolling this is the bounds width less the left and right content insets,
  // clamped at zero.
  across_ = std::max(0.0, v ? bounds.width() - ci.left - ci.right : bounds.height() - ci.top - ci.bottom);
  auto d = cv->delegate();
  // A copy: a delegate's answer that reloads the view must not change them under the pass.
  counts_ = cv->numberOfItemsInSections();
  const std::vector<std::int64_t>& counts = counts_;
  const auto sectionCount = static_cast<std::int64_t>(counts.size());
  shapes_.reserve(counts.size());

  // The delegate's answer for every section at once, when it gives one.
  CollectionViewFlowSectionMetrics uniform;
  headerLengths_.clear();
  // The bulk answer is used only when the delegate gives one with exactly one header length per
  // section; otherwise every section is asked for separately.
  const bool bulk = d && d->collectionViewLayoutUniformSectionMetrics(*cv, *this, uniform, headerLengths_) &&
                    headerLengths_.size() == counts.size();
  const std::optional<std::int64_t> everyClass = itemSizeClassOfEverySection();
  // One class and one line rule for all: shapes found by count.
  const bool byCount = bulk && everyClass;
  // The count-indexed array is filled with kNoShape only for the by-count pass; otherwise it is
  // emptied.
  shapeOfCount_.assign(byCount ? static_cast<std::size_t>(kShapesByCount) : 0, kNoShape);

  // Places a section's items (sizes from the delegate, else the item size)
  // in lines from `base` by `rule`, as a new shape.
  auto placeShape = [&](std::int64_t s, std::int64_t count, const LineRule& rule,
                        double base) __attribute__((always_inline)) {
    Shape shape;
    shape.base = base;
    shape.firstFrame = frames_.size();
    shape.firstLine = lines_.size();
    // Frames are taken after the resize, because growing frames_ can move its storage.
    frames_.resize(shape.firstFrame + static_cast<std::size_t>(count));
    Rect* items = frames_.data() + shape.firstFrame;
    // Negative sizes are clamped to zero, both for the default size and for the delegate's
    // answers.
    const double itemWidth = std::max(0.0, itemSize_.width), itemHeight = std::max(0.0, itemSize_.height);
    for (std::int64_t i = 0; i < count; ++i) {
      items[i].size.width = itemWidth;
      items[i].size.height = itemHeight;
    }
    if (d) {
      for (std::int64_t i = 0; i < count; ++i) {
        // An item the delegate gives no size for keeps the default item size.
        if (auto answer = d->collectionViewLayoutSizeForItemAtIndexPath(*cv, *this, IndexPath::forItem(i, s))) {
          items[i].size.width = std::max(0.0, answer->width);
          items[i].size.height = std::max(0.0, answer->height);
        }
      }
    }
    shape.end = v ? placeLines<true>(items, count, rule, base, lines_)
                  : placeLines<false>(items, count, rule, base, lines_);
    shape.lineCount = lines_.size() - shape.firstLine;
    shapes_.push_back(shape);
    // The new shape's index in shapes_.
    return shapes_.size() - 1;
  };

  // The bulk answer's shared values.
  const double uniformLineSpacing = std::max(0.0, uniform.minimumLineSpacing);
  const double uniformInteritem = std::max(0.0, uniform.minimumInteritemSpacing);
  const double uniformFooter =
      std::max(0.0, v ? uniform.footerReferenceSize.height : uniform.footerReferenceSize.width);

  double pos = 0;
  std::size_t itemsBefore = 0;
  if (byCount) {
    // One rule and one class for every section: a pass over the counts and
    // the header lengths, the same sums as the general pass below.
    const EdgeInsets& inset = uniform.inset;
    const double lead = v ? inset.top : inset.left;
    const double trail = v ? inset.bottom : inset.right;
    const double crossStart = v ? inset.left : inset.top;
    // For example, with across_ 320 and left and right insets of 10, lines are 300 long and start
    // at 10.
    const double lineLength = std::max(0.0, across_ - crossStart - (v ? inset.right : inset.bottom));
    const LineRule rule{lineLength, crossStart, uniformInteritem, uniformLineSpacing};
    const double footer = uniformFooter;
    sections_.resize(counts.size());
    Section* const out = sections_.data();
    const std::int64_t* const countOf = counts.data();
    const std::size_t n = counts.size();
    sectionShapes_.resize(n);
    // First each section's shape, placing the shape of a count met for the
    // first time (from 0: the sections take it shifted) ...
    for (std::size_t s = 0; s < n; ++s) {
      const std::int64_t count = countOf[s];
      // Counts below kShapesByCount are looked up in the array first; larger counts always go
      // through the map.
      std::uint32_t shapeAt = count < kShapesByCount ? shapeOfCount_[static_cast<std::size_t>(count)] : kNoShape;
      if (shapeAt == kNoShape) {
        const ShapeKey key{*everyClass, count, lineLength, crossStart, uniformInteritem, uniformLineSpacing};
        auto found = sharedShapes_.find(key);
        if (found == sharedShapes_.end())
          found = sharedShapes_.emplace(key, placeShape(static_cast<std::int64_t>(s), count, rule, 0.0)).first;
        shapeAt = static_cast<std::uint32_t>(found->second);
        // Caching the index by count lets the next section with this count skip the map.
        if (count < kShapesByCount) shapeOfCount_[static_cast<std::size_t>(count)] = shapeAt;
      }
      sectionShapes_[s] = shapeAt;
    }
    // ... then the places: a pass of sums that calls nothing.
    const double* const headerOf = headerLengths_.data();
    const Shape* const shapes = shapes_.data();
    double at = 0;
    std::size_t items = 0;
    for (std::size_t s = 0; s < n; ++s) {
      const std::int64_t count = countOf[s];
      // Negative header lengths from the bulk answer are clamped to zero.
      const double header = std::max(0.0, headerOf[s]);
      const double before = header + lead;
      Section& section = out[s];
      section.shape = sectionShapes_[s];
      const Shape& shape = shapes[section.shape];
      section.start = at;
      section.firstItem = items;
      // The shift moves the shape's frames from its base to this section's lines.
      section.shift = (at + before) - shape.base;
      at += before + (shape.end - shape.base) + trail + footer;
      section.end = at;
      items += static_cast<std::size_t>(count);
    }
    pos = at;
    itemsBefore = items;
  }
  // Per-section footer lengths are kept only on the per-section path; the bulk footer lives in
  // uniformFooter_.
  footerLengths_.clear();
  uniformFooter_ = uniformFooter;
  if (!byCount) {
    sections_.clear();
    sections_.reserve(counts.size());
    if (!bulk) {
      // The per-section answers (the delegate may have begun an array it did not give).
      headerLengths_.resize(counts.size());
      footerLengths_.resize(counts.size());
    }
  }
  // Points into sharedShapes_ at the previous section's entry.
  const std::pair<const ShapeKey, std::size_t>* lastShared = nullptr;  // neighbours are often alike
  // After the by-count pass this loop starts at the end and places nothing.
  for (std::int64_t s = byCount ? sectionCount : 0; s < sectionCount; ++s) {
    const std::int64_t count = counts[static_cast<std::size_t>(s)];
    // The bulk answer's values, else the delegate's for this section, else the layout's own.
    const EdgeInsets inset =
        bulk ? uniform.inset
             : (d ? d->collectionViewLayoutInsetForSectionAtIndex(*cv, *this, s) : std::nullopt).value_or(sectionInset_);
    const double lineSpacing =
        bulk ? uniformLineSpacing
             : std::max(0.0, (d ? d->collectionViewLayoutMinimumLineSpacingForSectionAtIndex(*cv, *this, s)
                                : std::nullopt)
                                 .value_or(minimumLineSpacing_));
    const double interitem =
        bulk ? uniformInteritem
             : std::max(0.0, (d ? d->collectionViewLayoutMinimumInteritemSpacingForSectionAtIndex(*cv, *this, s)
                                : std::nullopt)
                                 .value_or(minimumInteritemSpacing_));
    const Size headerSize =
        bulk ? Size{}
             : (d ? d->collectionViewLayoutReferenceSizeForHeaderInSection(*cv, *this, s) : std::nullopt)
                   .value_or(headerReferenceSize_);
    const Size footerSize =
        bulk ? Size{}
             : (d ? d->collectionViewLayoutReferenceSizeForFooterInSection(*cv, *this, s) : std::nullopt)
                   .value_or(footerReferenceSize_);
    // Header and footer come from the bulk answer when there is one, otherwise from the size along
    // the scroll axis.
    const double header = bulk ? std::max(0.0, headerLengths_[static_cast<std::size_t>(s)])
                               : std::max(0.0, v ? headerSize.height : headerSize.width);
    const double footer = bulk ? uniformFooter : std::max(0.0, v ? footerSize.height : footerSize.width);

    Section section;
    section.start = pos;
    section.firstItem = itemsBefore;
    if (!bulk) {
      headerLengths_[static_cast<std::size_t>(s)] = header;
      footerLengths_[static_cast<std::size_t>(s)] = footer;
    }

    const double crossStart = v ? inset.left : inset.top;
    const double lineLength = std::max(0.0, across_ - crossStart - (v ? inset.right : inset.bottom));
    const double before = header + (v ? inset.top : inset.left);
    const double linesStart = pos + before;
    const LineRule rule{lineLength, crossStart, interitem, lineSpacing};
    // A class for every section takes precedence; a section with no class gets a shape of its own.
    if (auto sizeClass = everyClass ? everyClass : itemSizeClassOfSection(s, count)) {
      // Placed once per class, count and rule; the others are that shape shifted.
      const ShapeKey key{*sizeClass, count, lineLength, crossStart, interitem, lineSpacing};
      // Comparing against the previous key first skips the map lookup for runs of alike sections.
      if (lastShared && lastShared->first == key) {
        section.shape = static_cast<std::uint32_t>(lastShared->second);
      } else {
        auto found = sharedShapes_.find(key);
        // A new shared shape is placed at this section's own linesStart, so that section's shift
        // is 0.
        if (found == sharedShapes_.end()) found = sharedShapes_.emplace(key, placeShape(s, count, rule, linesStart)).first;
        lastShared = &*found;
        section.shape = static_cast<std::uint32_t>(found->second);
      }
    } else {
      section.shape = static_cast<std::uint32_t>(placeShape(s, count, rule, linesStart));
    }
    const Shape& shape = shapes_[section.shape];
    section.shift = linesStart - shape.base;
    // The section's length first, apart from where it starts, so that each
    // section adds one term to the running place.
    pos += before + (shape.end - shape.base) + (v ? inset.bottom : inset.right) + footer;
    section.end = pos;
    sections_.push_back(section);
    itemsBefore += static_cast<std::size_t>(count);
  }
  // There is one null slot per item and two per section (header and footer); attributes are filled
  // in on demand.
  itemAttributes_.reset(itemsBefore);
  supplementaryAttributes_.reset(2 * sections_.size());
  // Content runs pos along the scroll axis and across_ across it.
  contentSize_ = v ? Size{across_, pos} : Size{pos, across_};
}

Rect CollectionViewFlowLayout::itemFrame(const Section& section, std::int64_t item) const {
  // Stored frames are relative to the shape's base; the section's shift moves them along the
  // scroll axis only.
  Rect frame = frames_[shapes_[section.shape].firstFrame + static_cast<std::size_t>(item)];
  if (section.shift != 0) {
    if (vertical()) {
      frame.origin.y += section.shift;
    } else {
      frame.origin.x += section.shift;
    }
  }
  return frame;
}

CollectionViewLayoutAttributesPtr CollectionViewFlowLayout::itemAttributes(std::size_t section, std::int64_t item) {
  const Section& s = sections_[section];
  // Slots are indexed by running item number, so the item must be below the section's count;
  // public callers check this.
  const std::size_t at = s.firstItem + static_cast<std::size_t>(item);
  auto& attributes = itemAttributes_.slots[at];
  if (!attributes) {
    attributes = CollectionViewLayoutAttributes::layoutAttributesForCellWithIndexPath(
        IndexPath::forItem(item, static_cast<std::int64_t>(section)));
    attributes->setFrame(itemFrame(s, item));
    // Recorded so the next reset clears this slot.
    itemAttributes_.filled.push_back(at);
  }
  return attributes;
}

CollectionViewLayoutAttributesPtr CollectionViewFlowLayout::supplementaryAttributes(std::size_t section, bool header) {
  const Section& s = sections_[section];
  const double length = header ? headerLength(section) : footerLength(section);
  // A zero length or zero room across gives no attributes, and nothing is cached for it.
  if (length <= 0 || across_ <= 0) return nullptr;
  // The header sits at the section's start; the footer ends at the section's end.
  const double along = header ? s.start : s.end - length;
  const Rect frame = vertical() ? Rect::make(0, along, across_, length) : Rect::make(along, 0, length, across_);
  // Two slots per section: the even one for the header, the odd one for the footer.
  const std::size_t at = 2 * section + (header ? 0 : 1);
  auto& attributes = supplementaryAttributes_.slots[at];
  if (!attributes) {
    supplementaryAttributes_.filled.push_back(at);
    attributes = CollectionViewLayoutAttributes::layoutAttributesForSupplementaryViewOfKind(
        header ? kCollectionElementKindSectionHeader : kCollectionElementKindSectionFooter,
        IndexPath::forItem(0, static_cast<std::int64_t>(section)));
    attributes->setFrame(frame);
  }
  return attributes;
}

std::vector<CollectionViewLayoutAttributesPtr> CollectionViewFlowLayout::layoutAttributesForElementsInRect(
    const Rect& query) {
  std::vector<CollectionViewLayoutAttributesPtr> out;
  if (query.isNull()) return out;
  const Rect r = query.standardized();
  const double lo = vertical() ? r.minY() : r.minX();
  const double hi = vertical() ? r.maxY() : r.maxX();
  // Finds the first section ending after lo; a section ending exactly at lo is skipped, matching
  // how meets treats touching edges.
  auto first = std::upper_bound(sections_.begin(), sections_.end(), lo,
                                [](double y, const Section& s) { return y < s.end; });
  // Sections are contiguous and ordered, so the walk stops at the first one starting at or after
  // hi.
  for (auto it = first; it != sections_.end() && it->start < hi; ++it) {
    const auto s = static_cast<std::size_t>(it - sections_.begin());
    if (auto header = supplementaryAttributes(s, true); header && meets(header->frame(), r)) out.push_back(header);
    // The shape's lines, shifted to the section.
    const Shape& shape = shapes_[it->shape];
    const double shift = it->shift;
    const auto lines = lines_.begin() + static_cast<std::ptrdiff_t>(shape.firstLine);
    const auto linesEnd = lines + static_cast<std::ptrdiff_t>(shape.lineCount);
    // The same search within the shape's lines, with each end moved by the section's shift.
    auto line = std::upper_bound(lines, linesEnd, lo, [shift](double y, const Line& l) { return y < l.end + shift; });
    for (; line != linesEnd && line->start + shift < hi; ++line) {
      // A line's items run up to the next line's first item, or to the section's count for the
      // last line.
      const std::int64_t end = line + 1 == linesEnd ? counts_[s] : (line + 1)->firstItem;
      for (std::int64_t item = line->firstItem; item < end; ++item) {
        auto attributes = itemAttributes(s, item);
        // Lines are matched only along the scroll axis, so each item is also tested against the
        // rect across it.
        if (meets(attributes->frame(), r)) out.push_back(std::move(attributes));
      }
    }
    if (auto footer = supplementaryAttributes(s, false); footer && meets(footer->frame(), r)) out.push_back(footer);
  }
  return out;
}

CollectionViewLayoutAttributesPtr CollectionViewFlowLayout::layoutAttributesForItemAtIndexPath(IndexPath ip) {
  if (ip.section < 0 || ip.section >= static_cast<std::int64_t>(sections_.size())) return nullptr;
  const auto s = static_cast<std::size_t>(ip.section);
  // An out-of-range section or row answers null instead of indexing.
  if (ip.row < 0 || ip.row >= counts_[s]) return nullptr;
  return itemAttributes(s, ip.row);
}

CollectionViewLayoutAttributesPtr CollectionViewFlowLayout::layoutAttributesForSupplementaryViewOfKind(
    const std::string& kind, IndexPath ip) {
  if (ip.section < 0 || ip.section >= static_cast<std::int64_t>(sections_.size())) return nullptr;
  const auto s = static_cast<std::size_t>(ip.section);
  if (kind == kCollectionElementKindSectionHeader) return supplementaryAttributes(s, true);
  if (kind == kCollectionElementKindSectionFooter) return supplementaryAttributes(s, false);
  // Any kind other than header or footer answers null.
  return nullptr;
}

bool CollectionViewFlowLayout::shouldInvalidateLayoutForBoundsChange(const Rect& newBounds) {
  // Only a change of size makes the layout prepare again; a change of origin alone keeps it.
  return newBounds.size != preparedBoundsSize_;
}

}  // namespace platform
