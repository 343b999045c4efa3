// The folder listing through the cache, over real HTTP against the local
// drive, on the user's real database file.
#include <gtest/gtest.h>

#include "transfer/Services/QMFileService/QMFileListPage.h"
#include "transfer/Services/QMFileService/test_support.h"

namespace file_service_test {
namespace {

using platform::Value;

// ListingTest adds, over DriveFixture, seeding of a folder, a change by a second client of the
// same user, and a count of QMFile rows inserted.
class ListingTest : public DriveFixture {
 protected:
  // A folder with `files` files f000... and the folder "sub".
  void seedFolder(const std::string& folder, int files) {
    // The folder sub comes first; the zero-padded names f000, f001, ... keep their order as text
    // for up to 1000 files.
    ASSERT_TRUE(drive_->addFolder(kUid, folder + "/sub"));
    for (int i = 0; i < files; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "f%03d", i);
      ASSERT_TRUE(drive_->addFile(kUid, folder + "/" + name, "GCID" + std::to_string(i), "T" + std::to_string(i),
                                  100 + i, 1'420'070'400));
    }
  }
  // A change by another client of the same user, through its own session.
  void addFolderFromAnotherClient(const std::string& path) {
    // A second client with its own session adds the folder straight through addDir, so the
    // folder's stamp changes without fileService_ or its cache seeing it.
    auto other = XRAPIClient::create<QMRPCClient>();
    other->rpcCredentialProvider()->setUserId(kUid);
    other->rpcCredentialProvider()->setSessionId(gateway_->openSession(kUid));
    Answer a;
    other->invokeAction("addDir", Value{{"path", b64(path)}}, QMRPCCallOptions{}, capture(a));
    waitFor(a);
    ASSERT_TRUE(a.success);
  }
  // Inserts of QMFile rows announced by the record layer.
  std::size_t insertedRows() {
    // Runs the main loop until idle so insert notifications still queued are counted.
    platform::MainLoop::shared().runUntilIdle();
    return inserted_;
  }
  void countInserts() {
    // The observation is kept in a member so the observer stays registered; each insert
    // notification adds the number of records it carries.
    insertObservation_ = platform::NotificationCenter::defaultCenter().addObserver(
        platform::kRecordsDidInsertNotification, platform::classObject<QMFile>(), nullptr,
        [this](const platform::Notification& n) { inserted_ += platform::recordsIn(n).size(); });
  }

  platform::Observation insertObservation_;
  std::size_t inserted_ = 0;
};

TEST_F(ListingTest, FirstOpenAsksTheServerAndKeepsItsPageAndStamp) {
  seedFolder("/Docs", 3);
  int calls = 0;
  Answer a;
  // Counting calls checks the completion fires exactly once for a first open.
  fileService_->fetchFilesWithPath("/Docs", {0, 50}, [&](const XRAPIResponsePtr& r, bool ok, const Value& d) {
    ++calls;
    capture(a)(r, ok, d);
  });
  waitFor(a);
  settle();
  EXPECT_EQ(calls, 1);
  ASSERT_TRUE(a.success);
  EXPECT_EQ(listingCalls(), 1);
  EXPECT_EQ(a.names(), (std::vector<std::string>{"sub", "f000", "f001", "f002"}));
  // Index 1 because the folder sub sorts first.
  auto first = a.result()->items()[1];
  EXPECT_EQ(first->path(), "/Docs/f000");
  EXPECT_EQ(first->gcid, "GCID0");
  EXPECT_EQ(first->tesselId, "T0");
  EXPECT_EQ(first->fileSize, 100u);
  EXPECT_EQ(first->lastModifyDate, 1'420'070'400);
  EXPECT_EQ(first->shareId, "0");
  EXPECT_TRUE(first->uploaded);
  EXPECT_EQ(first->nodeId, std::to_string(drive_->entry(kUid, "/Docs/f000")->nodeId));
  EXPECT_TRUE(a.result()->items()[0]->isDir());

  // A first open sends modiTime "0" with orderType "3" and the range as text.
  EXPECT_EQ(lastPara("getFileListWithSorting"),
            (Value{{"orderType", "3"}, {"limitOffset", "0"}, {"limitNum", "50"}, {"path", b64("/Docs")},
                   {"modiTime", "0"}, {"uid", kUid}, {"sid", sid_}}));
  // The folder's cache info, keyed by its path, holds the drive's stamp for /Docs.
  auto info = QMFileCacheInfo::findByPrimaryKey(CommonUtil::getKeyWithPath("/Docs"));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->cacheStamp, drive_->folderStamp(kUid, "/Docs"));
  EXPECT_FALSE(info->hasFullCached);  // a first page never marks the folder complete
  EXPECT_EQ(storedNames("/Docs"), (std::vector<std::string>{"sub", "f000", "f001", "f002"}));
  // No notification, since the completion already received the page.
  EXPECT_TRUE(notifications_.empty());

  // Node ids live on the parsed objects only.
  a.data = Value();
  first.reset();
  auto loaded = QMFile::fileWithPath("/Docs/f000");
  EXPECT_TRUE(loaded->isSaved());
  EXPECT_FALSE(loaded->nodeId);
}

TEST_F(ListingTest, ReopeningAnUnchangedFolderCostsOneStampCheck) {
  seedFolder("/Docs", 3);
  list("/Docs");
  settle();
  countInserts();
  const int callsBefore = listingCalls();

  // The reopen answers from the database with no response object; one stamp check follows, sending
  // the stored stamp as modiTime.
  Answer reopen = list("/Docs");
  EXPECT_TRUE(reopen.success);
  EXPECT_FALSE(reopen.response);  // from the database, at once
  EXPECT_EQ(reopen.names(), (std::vector<std::string>{"sub", "f000", "f001", "f002"}));
  settle();
  EXPECT_EQ(listingCalls(), callsBefore + 1);
  EXPECT_EQ(lastPara("getFileListWithSorting")["modiTime"].text(), drive_->folderStamp(kUid, "/Docs"));
  // An unchanged stamp inserts no rows and announces nothing.
  EXPECT_EQ(insertedRows(), 0u);  // nothing re-read, nothing re-stored
  EXPECT_TRUE(notifications_.empty());
}

TEST_F(ListingTest, AChangeByAnotherClientBringsTheFreshPageAsANotification) {
  seedFolder("/Docs", 3);
  list("/Docs");
  settle();
  // Another client's change moves the folder's stamp, so the next stamp check finds a difference.
  addFolderFromAnotherClient("/Docs/New");

  Answer reopen = list("/Docs");
  EXPECT_EQ(reopen.names(), (std::vector<std::string>{"sub", "f000", "f001", "f002"}));  // the stored page first
  // After the stored page, the stamp check brings one notification with the fresh page, New first;
  // the stored rows and the stamp are replaced by it.
  settle();
  ASSERT_EQ(notifications_.size(), 1u);
  EXPECT_EQ(notifications_[0][QMFileServiceFetchPathKey].text(), "/Docs");
  auto fresh = notifications_[0][QMFileServiceFetchResultKey].object<QMFetchResult>();
  ASSERT_TRUE(fresh);
  std::vector<std::string> names;
  for (const auto& f : fresh->items()) names.push_back(f->fileName);
  EXPECT_EQ(names, (std::vector<std::string>{"New", "sub", "f000", "f001", "f002"}));
  EXPECT_EQ(storedNames("/Docs"), names);
  EXPECT_EQ(QMFileCacheInfo::findByPrimaryKey(CommonUtil::getKeyWithPath("/Docs"))->cacheStamp,
            drive_->folderStamp(kUid, "/Docs"));
}

TEST_F(ListingTest, LaterPagesComeFromTheDatabaseOnceStored) {
  // 119 files and sub make 120 entries: pages of 50, 50 and 20, three in all.
  seedFolder("/Big", 119);  // 120 entries
  auto all = QMFetchResult::beginResult();
  // nextResultRange gives the offset after the pages appended so far, and appendResult adds each
  // new page.
  while (!all->hasAllPages()) {
    Answer page = list("/Big", all->nextResultRange());
    ASSERT_TRUE(page.success);
    ASSERT_TRUE(all->appendResult(*page.result()));
    settle();
  }
  EXPECT_EQ(all->numberOfTotalEntries(), 120u);
  EXPECT_EQ(all->numberOfPages(), 3u);
  // After the last page the folder is marked fully cached; that last request had offset 100 and
  // still sent modiTime "0".
  EXPECT_TRUE(QMFileCacheInfo::findByPrimaryKey(CommonUtil::getKeyWithPath("/Big"))->hasFullCached);
  EXPECT_EQ(lastPara("getFileListWithSorting")["limitOffset"].text(), "100");
  EXPECT_EQ(lastPara("getFileListWithSorting")["modiTime"].text(), "0");

  const int calls = listingCalls();
  // Offset 50 now comes from the database: index 0 is sub and index k is f with k-1, so index 50
  // is f049.
  Answer second = list("/Big", {50, 50});
  EXPECT_FALSE(second.response);
  EXPECT_EQ(second.result()->items().front()->fileName, "f049");
  // Past the end of a fully cached folder the result is empty, and no request is sent for it or
  // for offset 50.
  Answer beyond = list("/Big", {150, 50});  // past the end of a complete folder
  EXPECT_TRUE(beyond.result()->isEmptyResult());
  settle();
  EXPECT_EQ(listingCalls(), calls);
}

TEST_F(ListingTest, ALaterPageOfAFolderThatChangedMeanwhileIsTheDirtyError) {
  seedFolder("/Big", 119);
  list("/Big");
  settle();
  addFolderFromAnotherClient("/Big/Another");
  // Only page one is stored; the other client's change makes the page asked at offset 50 fail with
  // the dirty-cache error and null data.
  Answer second = list("/Big", {50, 50});
  EXPECT_FALSE(second.success);
  EXPECT_TRUE(second.hasError(QMFileListErrorDomain, QMFileListLocalCacheIsDirtyError));
  EXPECT_TRUE(second.data.isNull());
  settle();
  // None of page 2 is stored: 50 rows remain.
  EXPECT_EQ(storedNames("/Big").size(), 50u);  // nothing of page 2 stored
}

TEST_F(ListingTest, AnEmptyFolderIsAskedForEveryTime) {
  ASSERT_TRUE(drive_->addFolder(kUid, "/Empty"));
  // An empty folder is asked for both times, each with modiTime "0", so nothing is served from the
  // database.
  for (int i = 0; i < 2; ++i) {
    Answer a = list("/Empty");
    EXPECT_TRUE(a.result()->isEmptyResult());
    settle();
  }
  EXPECT_EQ(listingCalls(), 2);
  EXPECT_EQ(lastPara("getFileListWithSorting")["modiTime"].text(), "0");
}

TEST_F(ListingTest, AListingWithoutCompletionStoresAndAnnounces) {
  seedFolder("/Docs", 2);
  // With no completion, the page is still stored and announced with its 3 entries, the two files
  // and sub.
  fileService_->fetchFilesWithPath("/Docs", {0, 50}, nullptr);
  // runUntil returns true once a notification has arrived.
  ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return !notifications_.empty(); }));
  settle();
  EXPECT_EQ(notifications_[0][QMFileServiceFetchPathKey].text(), "/Docs");
  EXPECT_EQ(notifications_[0][QMFileServiceFetchResultKey].object<QMFetchResult>()->items().size(), 3u);
  EXPECT_EQ(storedNames("/Docs").size(), 3u);
}

TEST_F(ListingTest, FailuresReachOnlyACompletionNotYetSpent) {
  seedFolder("/Docs", 2);
  // A failed first open reaches the completion as a 10723 server error with null data.
  gateway_->scriptErrno("getFileListWithSorting", "10723", 1, "gone");
  Answer failed = list("/Docs");
  EXPECT_FALSE(failed.success);
  EXPECT_TRUE(failed.hasError(QMRPCServerErrorDomain, 10723));
  EXPECT_TRUE(failed.data.isNull());

  // After a stored listing, a failing stamp check comes after the cached page was answered: the
  // failure reaches no completion and no notification, and the rows stay.
  list("/Docs");
  settle();
  gateway_->scriptErrno("getFileListWithSorting", "10723", 1, "gone");
  Answer cached = list("/Docs");
  EXPECT_TRUE(cached.success);
  settle();
  EXPECT_TRUE(notifications_.empty());  // the failed stamp check is dropped
  EXPECT_EQ(storedNames("/Docs").size(), 3u);
}

TEST_F(ListingTest, FoldersNotListedFor30DaysExpireWhenTheServiceStarts) {
  // Virtual time lets advanceTime move the clock that dates each listing.
  platform::Clock::useVirtualTime();
  seedFolder("/Old", 1);
  seedFolder("/Recent", 1);
  list("/Old");
  settle();
  // /Old is listed a day before /Recent; after 29 days and 1 s more, /Old is 30 days and 1 s old
  // and /Recent 29 days and 1 s.
  platform::MainLoop::shared().advanceTime(86'400);
  list("/Recent");
  settle();
  platform::MainLoop::shared().advanceTime(29 * 86'400.0 + 1);  // /Old: 30 days and 1 s; /Recent: 29 days and 1 s

  // Creating the service removes /Old's cache info and rows and keeps /Recent with its two rows,
  // f000 and sub.
  QMFileService::create();
  EXPECT_FALSE(QMFileCacheInfo::findByPrimaryKey(CommonUtil::getKeyWithPath("/Old")));
  EXPECT_TRUE(storedNames("/Old").empty());
  EXPECT_TRUE(QMFileCacheInfo::findByPrimaryKey(CommonUtil::getKeyWithPath("/Recent")));
  EXPECT_EQ(storedNames("/Recent").size(), 2u);
}

TEST_F(ListingTest, CleaningAFolderForcesAFreshListing) {
  seedFolder("/Docs", 2);
  list("/Docs");
  settle();
  // Cleaning drops the rows, resets the stamp to "0" and clears full caching, so the next list
  // asks the drive again with modiTime "0".
  fileService_->cleanFilesWithPath("/Docs");
  EXPECT_TRUE(storedNames("/Docs").empty());
  auto info = QMFileCacheInfo::findByPrimaryKey(CommonUtil::getKeyWithPath("/Docs"));
  EXPECT_EQ(info->cacheStamp, "0");
  EXPECT_FALSE(info->hasFullCached);
  list("/Docs");
  EXPECT_EQ(listingCalls(), 2);
  EXPECT_EQ(lastPara("getFileListWithSorting")["modiTime"].text(), "0");
}

TEST_F(ListingTest, APageArrivingAfterTheUserChangedIsNotStoredInTheNewUsersDatabase) {
  seedFolder("/Docs", 2);
  fileService_->fetchFilesWithPath("/Docs", {0, 50}, nullptr);
  // The request has reached the server when the database switches user, before the main loop runs
  // the answer.
  ASSERT_TRUE(service_->waitForRequests(1));
  QMDBManager::reInitializeSharedInstanceWithUserId("U-bob");  // the main loop has not run the answer yet
  settle();
  // The late page leaves no QMFile or cache info row in the new user's database, and announces
  // nothing.
  EXPECT_EQ(QMFile::countWhere(), 0);
  EXPECT_EQ(QMFileCacheInfo::countWhere(), 0);
  EXPECT_TRUE(notifications_.empty());
}

TEST_F(ListingTest, HostileNamesFromTheServerNeverNameALocalPath) {
  ASSERT_TRUE(drive_->addFolder(kUid, "/Docs"));
  // plantEntry puts names onto the drive that addFile would not; all four come back in the
  // listing.
  for (const char* name : {"..", "a/b", ".", "ok.txt"}) ASSERT_TRUE(drive_->plantEntry(kUid, "/Docs", name, false));
  Answer a = list("/Docs");
  ASSERT_TRUE(a.success);
  settle();
  ASSERT_EQ(a.result()->items().size(), 4u);
  for (const auto& f : a.result()->items()) {
    // Only ok.txt has a safe name, yet none has a store cache path, and nothing appears at
    // caches/escape.
    EXPECT_EQ(f->hasSafeFileName(), f->fileName == "ok.txt") << f->fileName;
    EXPECT_FALSE(f->storeCachePath()) << f->fileName;  // the planted storage id is "../../escape"
  }
  EXPECT_FALSE(std::filesystem::exists(platform::Paths::caches() + "/escape"));
}

TEST_F(ListingTest, MalformedRowsAreLeftOutButStillCountAsRows) {
  // The parser alone, on an answer as a faulty server could send it.
  auto page = std::make_shared<QMFileListPage>();
  // The range asks for 4 rows; the request item's base64 path gives the parent of each parsed row.
  page->range = {0, 4};
  auto item = std::make_shared<XRAPIRequestItem>();
  item->params = Value{{"path", b64("/Docs")}};
  XRAPIResponse response;
  response.requestItem = item;
  response.success = true;
  // fList holds one full row, a bare string, a row whose name is asterisks, a row with an empty
  // name, and a one-field row.
  const std::string body =
      R"({"ERRNO":"0","DATA":{"modiTime":7,"status":"1","fList":[)"
      R"([")" + b64("a.txt") + R"(","0","n1","n0","G",12,1,"0",1,2,"T"],)"
      R"("not a row",["***"],[""],)"
      R"([")" + b64("short") + R"("]]}})";
  response.data.assign(body.begin(), body.end());
  QMFileListPageParser(page).parseObjectFromResponse(response, nullptr);
  // modiTime 7 is kept as the text "7", and with status "1" the page is not a cache match.
  EXPECT_EQ(page->responseTimestamp, "7");
  EXPECT_FALSE(page->cacheMatched);
  // rowCount counts all 5 elements of fList, malformed ones too, while fileList keeps only the
  // full row and "short".
  EXPECT_EQ(page->rowCount, 5u);
  ASSERT_EQ(page->fileList.size(), 2u);
  EXPECT_EQ(page->fileList[0]->path(), "/Docs/a.txt");
  EXPECT_EQ(page->fileList[0]->fileSize, 12u);
  EXPECT_EQ(page->fileList[1]->fileName, "short");  // missing positions give empty values
  EXPECT_FALSE(page->fileList[1]->gcid);
  EXPECT_EQ(page->fileList[1]->fileSize, 0u);
  EXPECT_TRUE(page->isVorl());  // 5 rows for a limit of 4
}

// A hostile listing: rows beyond the page asked for are not the page's, and
// an answer far beyond what a page can need is refused before it is read whole.
TEST_F(ListingTest, ListingsHoldNoMoreThanThePageAskedFor) {
  // 700 characters give a base64 name of about 936, so each row is near 1 KB.
  const std::string longName = b64(std::string(700, 'n'));
  gateway_->addAction("getFileListWithSorting", [&](const Value& para) {
    // A page of 3 is answered with 8 rows; any other request gets 6000 long rows, about 6 MB.
    const int rows = para["limitNum"].stringValue() == "3" ? 8 : 6000;  // ~1 KB a row
    platform::List list;
    for (int i = 0; i < rows; ++i) {
      list.push_back(platform::List{rows == 8 ? b64("r" + std::to_string(i)) : longName, "0", "n" + std::to_string(i),
                                    "n0", "G", 1, 1, "0", 1, 2, "T" + std::to_string(i)});
    }
    return Value{{"modiTime", "7"}, {"status", "1"}, {"fList", std::move(list)}};
  });
  Answer page;
  fileService_->fetchFilesWithPath("/Docs", {0, 3}, capture(page));
  waitFor(page);
  ASSERT_TRUE(page.success);
  // Only the first three of the eight rows are kept.
  EXPECT_EQ(page.names(), (std::vector<std::string>{"r0", "r1", "r2"}));

  Answer flood;
  fileService_->fetchFilesWithPath("/Big", {0, 50}, capture(flood));
  waitFor(flood);
  EXPECT_FALSE(flood.success);
  // The 50-row answer exceeds its limit and fails with the URL error for too much data.
  EXPECT_TRUE(flood.hasError(platform::kURLErrorDomain, platform::kURLErrorDataLengthExceedsMaximum));
  EXPECT_EQ(QMFileListPage::maximumAnswerLength(50), platform::kDefaultMaximumResponseLength);
  // For 50 rows the limit equals the platform default; for 10,000 it is 2048 bytes a row plus
  // 65,536, that is 20,545,536.
  EXPECT_EQ(QMFileListPage::maximumAnswerLength(10'000), 10'000 * 2048 + 65536);
}

}  // namespace
}  // namespace file_service_test
