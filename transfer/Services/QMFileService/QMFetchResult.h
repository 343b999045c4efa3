// QMFetchRange and QMFetchResult: a folder listing as the screens hold it,
// page by page.
//
// A reader starts from `beginResult()`, asks the listing for
// `nextResultRange()` ({0, 50} first), `appendResult`s each answer and stops
// when `hasAllPages` is set. A result made from a page (`resultWithItems`)
// holds that page alone.
//
// Threads: a result is a plain value holder, not locked; it is handed from
// the listing's background work to the main queue and used there.
// Failure: none; `appendResult` answers false for a page that does not follow.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class QMFile;

struct QMFetchRange {
  std::uint64_t offset = 0;  // index of the first entry
  std::uint64_t limit = 0;   // number of entries asked for
  friend bool operator==(const QMFetchRange&, const QMFetchRange&) = default;
};

class QMFetchResult {
 public:
  using Items = std::vector<std::shared_ptr<QMFile>>;
  static constexpr std::uint64_t kDefaultPageSize = 50;

  // Holds nothing (not a valid result).
  QMFetchResult() = default;

  // No items, page size 50, range {0, 0}.
  static std::shared_ptr<QMFetchResult> beginResult();
  // The items (copied), page size = range.limit, one page, `hasAllPages` =
  // `isTailResult()`.
  static std::shared_ptr<QMFetchResult> resultWithItems(Items items, QMFetchRange range);

  const Items& items() const { return items_; }
  std::uint64_t pageSize() const { return pageSize_; }
  std::uint64_t numberOfPages() const { return numberOfPages_; }
  std::uint64_t numberOfTotalEntries() const { return numberOfTotalEntries_; }
  QMFetchRange range() const { return range_; }
  bool hasAllPages() const { return hasAllPages_; }

  const std::shared_ptr<QMFile>& objectAtIndex(std::size_t i) const { return items_.at(i); }
  // The index of the object, or -1.
  std::int64_t indexOfObject(const std::shared_ptr<QMFile>& object) const;
  void removeObjects(const Items& objects);
  void removeObjectAtIndex(std::size_t i);

  // Appends the next page: when `other` is valid and its range starts where
  // this one ends, its items are appended, its limit added to this range's,
  // one more page counted and `hasAllPages` = other's `isTailResult()`.
  bool appendResult(const QMFetchResult& other);
  // {offset + limit, pageSize}.
  QMFetchRange nextResultRange() const;
  bool isNextPageRange(QMFetchRange range) const;

  bool isValidResult() const { return valid_; }
  bool isEmptyResult() const { return valid_ && items_.empty(); }
  bool resultHasEntries() const { return !items_.empty(); }
  // Valid and fewer items than the page size.
  bool isTailResult() const { return valid_ && items_.size() < pageSize_; }
  // The folders alone, with this result's range.
  std::shared_ptr<QMFetchResult> onlyDirResult() const;

 private:
  Items items_;
  bool valid_ = false;
  std::uint64_t pageSize_ = 0;
  std::uint64_t numberOfPages_ = 0;
  std::uint64_t numberOfTotalEntries_ = 0;
  QMFetchRange range_;
  bool hasAllPages_ = false;
};

// A row of a table section.
struct QMIndexPath {
  std::int64_t section = 0;
  std::int64_t row = 0;
  friend bool operator==(const QMIndexPath&, const QMIndexPath&) = default;
};
// `limit` index paths for the rows offset ... offset + limit - 1 of the section.
std::vector<QMIndexPath> indexPathsWithOffset(std::uint64_t offset, std::uint64_t limit, std::int64_t section);
