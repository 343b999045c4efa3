/*
 * Builds and grows a folder listing page by page. `beginResult` seeds a valid, empty result with
 * range {0, 0}, so `nextResultRange` first asks for {0, 50}. Each appended page must start where
 * the current range ends. It then widens the range, counts one more page and decides `hasAllPages`
 * by whether that page came back short.
 */
#include "transfer/Services/QMFileService/QMFetchResult.h"

#include <algorithm>

#include "transfer/Services/QMFileService/QMFile.h"

std::shared_ptr<QMFetchResult> QMFetchResult::beginResult() {
  auto r = std::make_shared<QMFetchResult>();
  r->valid_ = true;
  r->pageSize_ = kDefaultPageSize;
  return r;
}

std::shared_ptr<QMFetchResult> QMFetchResult::resultWithItems(Items items, QMFetchRange range) {
  auto r = std::make_shared<QMFetchResult>();
  r->items_ = std::move(items);
  r->valid_ = true;
  r->pageSize_ = range.limit;
  r->range_ = range;
  r->numberOfTotalEntries_ = r->items_.size();
  r->numberOfPages_ = 1;
  // For example, range {100, 50} holding 20 items is a tail, so `hasAllPages` is true. With 50
  // items it stays false.
  r->hasAllPages_ = r->isTailResult();
  return r;
}

std::int64_t QMFetchResult::indexOfObject(const std::shared_ptr<QMFile>& object) const {
  auto it = std::find(items_.begin(), items_.end(), object);
  // Matches by pointer, not by file contents.
  return it == items_.end() ? -1 : it - items_.begin();
}

void QMFetchResult::removeObjects(const Items& objects) {
  // Entries are matched by pointer, and the total is recounted from what remains. The range is
  // left unchanged.
  std::erase_if(items_, [&](const auto& item) { return std::find(objects.begin(), objects.end(), item) != objects.end(); });
  numberOfTotalEntries_ = items_.size();
}

void QMFetchResult::removeObjectAtIndex(std::size_t i) {
  if (i >= items_.size()) return;
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
  numberOfTotalEntries_ = items_.size();
}

bool QMFetchResult::appendResult(const QMFetchResult& other) {
  // For example, with a current range of {0, 50}, a page at {50, 50} is accepted and a page at
  // {60, 50} is refused.
  if (!other.isValidResult() || !isNextPageRange(other.range_)) return false;
  items_.insert(items_.end(), other.items_.begin(), other.items_.end());
  // Adds the limit that was asked for, not the number of items received, so the next range follows
  // on from the asked ranges.
  range_.limit += other.range_.limit;
  numberOfPages_ += 1;
  numberOfTotalEntries_ += other.items_.size();
  hasAllPages_ = other.isTailResult();
  return true;
}

QMFetchRange QMFetchResult::nextResultRange() const { return {range_.offset + range_.limit, pageSize_}; }

bool QMFetchResult::isNextPageRange(QMFetchRange range) const { return range.offset == range_.offset + range_.limit; }

std::shared_ptr<QMFetchResult> QMFetchResult::onlyDirResult() const {
  Items dirs;
  // Null entries are dropped as well. The new result's page size is `range_.limit`, so its
  // `hasAllPages` compares the folder count with that limit.
  std::copy_if(items_.begin(), items_.end(), std::back_inserter(dirs), [](const auto& f) { return f && f->isDir(); });
  return resultWithItems(std::move(dirs), range_);
}

std::vector<QMIndexPath> indexPathsWithOffset(std::uint64_t offset, std::uint64_t limit, std::int64_t section) {
  std::vector<QMIndexPath> out;
  out.reserve(limit);
  // For example, offset 50, limit 3 and section 0 give rows 50, 51 and 52.
  for (std::uint64_t i = 0; i < limit; ++i) out.push_back({section, static_cast<std::int64_t>(offset + i)});
  return out;
}
