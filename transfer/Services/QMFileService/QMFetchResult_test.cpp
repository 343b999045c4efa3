/*
 * Exercises QMFetchResult as a reader builds it page by page: an empty begin result asks for the
 * first range, and each page that follows the entries already held is appended. A page shorter
 * than its limit closes the result. Lookups, removals, the folder-only copy and the index paths of
 * a range are checked too.
 */
#include "transfer/Services/QMFileService/QMFetchResult.h"

#include <gtest/gtest.h>

#include "transfer/Services/QMFileService/QMFile.h"

namespace {

// Makes n entries named e0, e1 and so on; the first `folders` of them are folders (fileType 1),
// the rest are files.
QMFetchResult::Items entries(int n, int folders = 0) {
  QMFetchResult::Items out;
  for (int i = 0; i < n; ++i) {
    auto f = std::make_shared<QMFile>();
    f->fileName = "e" + std::to_string(i);
    f->fileType = i < folders ? 1 : 0;
    out.push_back(f);
  }
  return out;
}

TEST(QMFetchResult, AReaderPagesUntilTheTailPage) {
  auto all = QMFetchResult::beginResult();
  EXPECT_TRUE(all->isValidResult());
  EXPECT_TRUE(all->isEmptyResult());
  EXPECT_EQ(all->pageSize(), 50u);
  EXPECT_EQ(all->numberOfPages(), 0u);
  EXPECT_FALSE(all->hasAllPages());
  EXPECT_EQ(all->nextResultRange(), (QMFetchRange{0, 50}));

  auto first = QMFetchResult::resultWithItems(entries(50), {0, 50});
  EXPECT_FALSE(first->hasAllPages());
  EXPECT_TRUE(all->appendResult(*first));
  // Offset 50 follows the 50 entries held, so only a page at {50, 50} can be appended next; a page
  // at offset 100 would leave a gap.
  EXPECT_EQ(all->nextResultRange(), (QMFetchRange{50, 50}));

  // A page that does not follow changes nothing.
  EXPECT_FALSE(all->appendResult(*QMFetchResult::resultWithItems(entries(50), {100, 50})));
  EXPECT_FALSE(all->appendResult(QMFetchResult()));  // holds nothing
  EXPECT_EQ(all->numberOfTotalEntries(), 50u);

  // This page holds 12 entries in a range of limit 50, fewer than asked for, so it is the tail.
  auto tail = QMFetchResult::resultWithItems(entries(12), {50, 50});
  EXPECT_TRUE(tail->isTailResult());
  EXPECT_TRUE(all->appendResult(*tail));
  EXPECT_TRUE(all->hasAllPages());
  EXPECT_EQ(all->numberOfPages(), 2u);
  EXPECT_EQ(all->numberOfTotalEntries(), 62u);
  // Two pages of limit 50 from offset 0 give the range {0, 100}, though only 62 entries are held.
  EXPECT_EQ(all->range(), (QMFetchRange{0, 100}));
  EXPECT_EQ(all->items().size(), 62u);
}

TEST(QMFetchResult, RemovingAndFolders) {
  auto r = QMFetchResult::resultWithItems(entries(5, 2), {0, 50});
  EXPECT_TRUE(r->hasAllPages());
  auto second = r->objectAtIndex(1);
  EXPECT_EQ(r->indexOfObject(second), 1);
  EXPECT_EQ(r->indexOfObject(std::make_shared<QMFile>()), -1);

  auto dirs = r->onlyDirResult();
  EXPECT_EQ(dirs->items().size(), 2u);
  EXPECT_EQ(dirs->range(), (QMFetchRange{0, 50}));

  r->removeObjects({second, r->objectAtIndex(4)});
  EXPECT_EQ(r->numberOfTotalEntries(), 3u);
  r->removeObjectAtIndex(0);
  r->removeObjectAtIndex(7);  // out of range: nothing
  EXPECT_EQ(r->numberOfTotalEntries(), 2u);
  // e1 and e4 were removed by object, then e0 by index, which leaves e2 and e3.
  EXPECT_EQ(r->objectAtIndex(0)->fileName, "e2");
  EXPECT_TRUE(QMFetchResult::resultWithItems({}, {0, 50})->isEmptyResult());
}

TEST(QMFetchResult, IndexPathsOfARange) {
  EXPECT_EQ(indexPathsWithOffset(50, 3, 1), (std::vector<QMIndexPath>{{1, 50}, {1, 51}, {1, 52}}));
  EXPECT_TRUE(indexPathsWithOffset(5, 0, 0).empty());
}

}  // namespace
