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
  origin_ = {center.x - size_.width / 2, center.y - size_.height / 2};
}

void CollectionViewLayoutAttributes::setSize(Size size) {
  const Point c = center();
  size_ = size;
  setCenter(c);
}

// The base.

CollectionViewLayout::~CollectionViewLayout() = default;

void CollectionViewLayout::invalidateLayout() {
  assertOnMain();
  if (!collectionView_) return;
  collectionView_->layoutInvalid_ = true;
  collectionView_->setNeedsLayout();
}

void CollectionViewLayout::registerClassForDecorationViewOfKind(DecorationFactory factory, const std::string& kind) {
  decorationFactories_[kind] = std::move(factory);
}

const CollectionViewLayout::DecorationFactory* CollectionViewLayout::decorationFactory(const std::string& kind) const {
  auto it = decorationFactories_.find(kind);
  return it == decorationFactories_.end() ? nullptr : &it->second;
}

// The flow layout.

void CollectionViewFlowLayout::setScrollDirection(CollectionViewScrollDirection direction) {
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

void CollectionViewFlowLayout::prepareLayout() {
  sections_.clear();
  frames_.clear();
  itemAttributes_.clear();
  contentSize_ = {};
  CollectionView* cv = collectionView();
  if (!cv) return;
  const bool v = vertical();
  const Rect bounds = cv->bounds();
  const EdgeInsets& ci = cv->contentInset();
  preparedBoundsSize_ = bounds.size;
  // The content's extent across the scroll axis.
  const double across =
      std::max(0.0, v ? bounds.width() - ci.left - ci.right : bounds.height() - ci.top - ci.bottom);
  // A rectangle from lengths along and across the scroll axis.
  auto rect = [v](double along, double cross, double alongLength, double crossLength) {
    return v ? Rect::make(cross, along, crossLength, alongLength) : Rect::make(along, cross, alongLength, crossLength);
  };
  auto d = cv->delegate();
  const std::int64_t sectionCount = cv->numberOfSections();
  std::size_t total = 0;
  for (std::int64_t s = 0; s < sectionCount; ++s) total += static_cast<std::size_t>(cv->numberOfItemsInSection(s));
  frames_.reserve(total);
  sections_.reserve(static_cast<std::size_t>(sectionCount));

  double pos = 0;
  for (std::int64_t s = 0; s < sectionCount; ++s) {
    Section section;
    section.start = pos;
    section.firstFrame = frames_.size();
    section.items = cv->numberOfItemsInSection(s);
    const EdgeInsets inset =
        (d ? d->collectionViewLayoutInsetForSectionAtIndex(*cv, *this, s) : std::nullopt).value_or(sectionInset_);
    const double lineSpacing = std::max(
        0.0, (d ? d->collectionViewLayoutMinimumLineSpacingForSectionAtIndex(*cv, *this, s) : std::nullopt)
                 .value_or(minimumLineSpacing_));
    const double interitem = std::max(
        0.0, (d ? d->collectionViewLayoutMinimumInteritemSpacingForSectionAtIndex(*cv, *this, s) : std::nullopt)
                 .value_or(minimumInteritemSpacing_));
    const Size headerSize =
        (d ? d->collectionViewLayoutReferenceSizeForHeaderInSection(*cv, *this, s) : std::nullopt)
            .value_or(headerReferenceSize_);
    const Size footerSize =
        (d ? d->collectionViewLayoutReferenceSizeForFooterInSection(*cv, *this, s) : std::nullopt)
            .value_or(footerReferenceSize_);

    const double headerLength = v ? headerSize.height : headerSize.width;
    if (headerLength > 0) section.header = rect(pos, 0, headerLength, across);
    pos += std::max(0.0, headerLength);
    const double crossStart = v ? inset.left : inset.top;
    const double crossEnd = v ? inset.right : inset.bottom;
    const double lineLength = std::max(0.0, across - crossStart - crossEnd);
    pos += v ? inset.top : inset.left;

    // The items' sizes first (the frames' origins follow line by line).
    for (std::int64_t i = 0; i < section.items; ++i) {
      Size size = (d ? d->collectionViewLayoutSizeForItemAtIndexPath(*cv, *this, IndexPath::forItem(i, s))
                     : std::nullopt)
                      .value_or(itemSize_);
      size = {std::max(0.0, size.width), std::max(0.0, size.height)};
      frames_.push_back(Rect{{}, size});
    }
    Rect* items = frames_.data() + section.firstFrame;
    auto crossOf = [v](const Rect& r) { return v ? r.size.width : r.size.height; };
    auto alongOf = [v](const Rect& r) { return v ? r.size.height : r.size.width; };
    std::int64_t i = 0;
    double lineStart = pos;
    while (i < section.items) {
      // Items join the line while they fit with the minimum spacing.
      double used = crossOf(items[i]), sizes = used, tallest = alongOf(items[i]);
      std::int64_t j = i + 1;
      for (; j < section.items; ++j) {
        const double next = used + interitem + crossOf(items[j]);
        if (next > lineLength + kFitTolerance) break;
        used = next;
        sizes += crossOf(items[j]);
        tallest = std::max(tallest, alongOf(items[j]));
      }
      const std::int64_t count = j - i;
      const bool last = j == section.items;
      double cross = crossStart;
      double spacing = interitem;
      if (!last && count == 1) {
        cross = crossStart + (lineLength - sizes) / 2;
      } else if (!last && used < lineLength) {
        spacing = (lineLength - sizes) / static_cast<double>(count - 1);
      }
      for (std::int64_t k = i; k < j; ++k) {
        const double a = alongOf(items[k]), c = crossOf(items[k]);
        items[k] = rect(lineStart + (tallest - a) / 2, cross, a, c);
        cross += c + spacing;
      }
      section.lines.push_back({lineStart, lineStart + tallest, i});
      lineStart += tallest + lineSpacing;
      i = j;
    }
    if (!section.lines.empty()) pos = section.lines.back().end;
    pos += v ? inset.bottom : inset.right;
    const double footerLength = v ? footerSize.height : footerSize.width;
    if (footerLength > 0) section.footer = rect(pos, 0, footerLength, across);
    pos += std::max(0.0, footerLength);
    section.end = pos;
    sections_.push_back(std::move(section));
  }
  itemAttributes_.resize(frames_.size());
  contentSize_ = v ? Size{across, pos} : Size{pos, across};
}

CollectionViewLayoutAttributesPtr CollectionViewFlowLayout::itemAttributes(std::size_t section, std::int64_t item) {
  const std::size_t at = sections_[section].firstFrame + static_cast<std::size_t>(item);
  auto& attributes = itemAttributes_[at];
  if (!attributes) {
    attributes = CollectionViewLayoutAttributes::layoutAttributesForCellWithIndexPath(
        IndexPath::forItem(item, static_cast<std::int64_t>(section)));
    attributes->setFrame(frames_[at]);
  }
  return attributes;
}

CollectionViewLayoutAttributesPtr CollectionViewFlowLayout::supplementaryAttributes(std::size_t section, bool header) {
  Section& s = sections_[section];
  const Rect& frame = header ? s.header : s.footer;
  if (frame.isEmpty()) return nullptr;
  auto& attributes = header ? s.headerAttributes : s.footerAttributes;
  if (!attributes) {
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
  auto first = std::upper_bound(sections_.begin(), sections_.end(), lo,
                                [](double y, const Section& s) { return y < s.end; });
  for (auto it = first; it != sections_.end() && it->start < hi; ++it) {
    const auto s = static_cast<std::size_t>(it - sections_.begin());
    if (auto header = supplementaryAttributes(s, true); header && meets(header->frame(), r)) out.push_back(header);
    auto line = std::upper_bound(it->lines.begin(), it->lines.end(), lo,
                                 [](double y, const Line& l) { return y < l.end; });
    for (; line != it->lines.end() && line->start < hi; ++line) {
      const std::int64_t end = line + 1 == it->lines.end() ? it->items : (line + 1)->firstItem;
      for (std::int64_t item = line->firstItem; item < end; ++item) {
        auto attributes = itemAttributes(s, item);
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
  if (ip.row < 0 || ip.row >= sections_[s].items) return nullptr;
  return itemAttributes(s, ip.row);
}

CollectionViewLayoutAttributesPtr CollectionViewFlowLayout::layoutAttributesForSupplementaryViewOfKind(
    const std::string& kind, IndexPath ip) {
  if (ip.section < 0 || ip.section >= static_cast<std::int64_t>(sections_.size())) return nullptr;
  const auto s = static_cast<std::size_t>(ip.section);
  if (kind == kCollectionElementKindSectionHeader) return supplementaryAttributes(s, true);
  if (kind == kCollectionElementKindSectionFooter) return supplementaryAttributes(s, false);
  return nullptr;
}

bool CollectionViewFlowLayout::shouldInvalidateLayoutForBoundsChange(const Rect& newBounds) {
  return newBounds.size != preparedBoundsSize_;
}

}  // namespace platform
