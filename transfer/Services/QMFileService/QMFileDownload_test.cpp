// A listed file's download association through the extra-info cache, over a
// real database file: the lookup order, what is remembered, deletions and
// insertions, whether the file is on the device, and its named link.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/core/main_loop.h"
#include "platform/db/sqlite_database.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/file_util.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/test_support.h"
#include "service/Core/Common/CommonUtil.h"
#include "service/Core/QMDataBase/QMDBManager.h"
#include "transfer/Services/QMFileService/QMFile+Download.h"
#include "platform/text/url.h"
#include "transfer/Services/QMUploadManager/QMUploadTask.h"

namespace {

class QMFileDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::MainLoop::shared().bindToCurrentThread();
    ASSERT_TRUE(QMDBManager::reInitializeSharedInstanceWithUserId("U-assoc"));
    QMDownloadTask::setDownloadDirectoryPath(root_.path() + "/Downloads");
  }
  void TearDown() override {
    platform::MainLoop::shared().runUntilIdle();
    QMDBManager::releaseSharedInstance();
    platform::RecordStore::shared().close();
    QMDownloadTask::setDownloadDirectoryPath(std::nullopt);
  }

  // An entry as a listing makes it.
  static std::shared_ptr<QMFile> entry(const std::string& folder, const std::string& name, const std::string& id) {
    auto f = std::make_shared<QMFile>();
    f->parentPath = folder;
    f->fileName = name;
    f->tesselId = id;
    f->parentPathHash = CommonUtil::getKeyWithPath(folder);
    f->pathHash = CommonUtil::getKeyWithPath(f->path());
    return f;
  }
  // A stored task for the entry, in `state`, with its file when completed.
  static std::shared_ptr<QMDownloadTask> task(const QMFile& file, std::uint64_t state) {
    auto t = QMDownloadTask::create();
    t->tesselId = *file.tesselId;
    t->fileName = file.fileName;
    t->remoteURL = file.path();
    t->filePath = QMFileIdPath(t->tesselId);
    t->state = state;
    t->options = QMDownloadTaskOptionPersist;
    t->didInit();
    EXPECT_TRUE(t->save());
    if (state == QMDownloadTaskStateCompleted) platform::writeFileAtomically(*t->localURL(), "content of " + file.fileName);
    return t;
  }
  // A row the database holds but the record layer never announced.
  static void insertSilently(const QMFile& file) {
    platform::RecordStore::shared().inDatabase([&](platform::SQLiteDatabase* db) {
      ASSERT_TRUE(db->execute("INSERT INTO QMDownloadTask (tesselId, gcid, remoteURL, state) VALUES (?, '', ?, 6)",
                              {*file.tesselId, file.path()}));
    });
  }
  static void settle() { platform::MainLoop::shared().runUntilIdle(); }

  platform::TemporaryRoot root_;
  QMFileExtraInfoCache cache_;
};

TEST_F(QMFileDownloadTest, LookupsGoFromTheCacheToTheFolderMapToTheDatabaseAndAreRemembered) {
  auto nested = entry("/a/b", "c.txt", "nested01");
  auto nestedTask = task(*nested, QMDownloadTaskStateCompleted);
  auto listed = entry("/a", "d.txt", "listed01");
  auto listedTask = task(*listed, QMDownloadTaskStateWaiting);
  settle();
  cache_.retainDownloadTasks({nestedTask, listedTask}, CommonUtil::getKeyWithPath("/a"));

  // In the retained folder: the task of /a/d.txt; none for /a/c.txt, which is
  // not /a/b/c.txt; and the database is not asked for it.
  auto sameName = entry("/a", "c.txt", "other001");
  insertSilently(*sameName);
  EXPECT_EQ(associatedDownloadTask(*listed, cache_), listedTask);
  EXPECT_EQ(associatedDownloadTaskInCache(*sameName, cache_), QMDownloadTaskLookup(nullptr));
  EXPECT_FALSE(associatedDownloadTask(*sameName, cache_));

  // Outside retained folders: the database answers once, and its "none" is remembered.
  auto loose = entry("/n", "x.txt", "loose001");
  EXPECT_FALSE(associatedDownloadTaskInCache(*loose, cache_));
  EXPECT_FALSE(associatedDownloadTask(*loose, cache_));
  insertSilently(*loose);
  EXPECT_FALSE(associatedDownloadTask(*loose, cache_));
  EXPECT_TRUE(associatedDownloadTaskInDb(*loose, cache_));

  // A task stored later is seen through its insert notification.
  auto later = entry("/n", "y.txt", "later001");
  EXPECT_FALSE(associatedDownloadTask(*later, cache_));
  auto laterTask = task(*later, QMDownloadTaskStateWaiting);
  settle();
  EXPECT_EQ(associatedDownloadTask(*later, cache_), laterTask);

  // A deleted task reads as none at once, and its memory-cache entry goes.
  ASSERT_TRUE(listedTask->deleteRecord());
  EXPECT_FALSE(associatedDownloadTask(*listed, cache_));
  EXPECT_FALSE(cache_.queryDownloadTaskWithPathHash(listed->pathHash));
  settle();
  EXPECT_EQ(cache_.queryRetainedDownloadTaskWithFolderPathHash(listed->parentPathHash, "d.txt"),
            QMDownloadTaskLookup(nullptr));

  cache_.releaseDownloadTasksWithFolderPathHash(CommonUtil::getKeyWithPath("/a"));
  EXPECT_FALSE(cache_.queryRetainedDownloadTaskWithFolderPathHash(listed->parentPathHash, "d.txt"));
  // Another user's folder: nothing of this user's is remembered.
  QMDownloadTask::setDownloadDirectoryPath(root_.path() + "/Other");
  EXPECT_FALSE(cache_.queryDownloadTaskWithPathHash(later->pathHash));
}

TEST_F(QMFileDownloadTest, AnEntryHasBeenAddedToDownloadWhileATaskIsAssociated) {
  auto file = entry("/h", "a.txt", "added001");
  EXPECT_FALSE(hasAddedToDownload(*file, cache_));
  // Any state counts, and so does a task stored after a remembered "none".
  for (std::uint64_t state : {QMDownloadTaskStateWaiting, QMDownloadTaskStateFailed}) {
    auto t = task(*file, state);
    settle();
    EXPECT_TRUE(hasAddedToDownload(*file, cache_)) << state;
    ASSERT_TRUE(t->deleteRecord());
    EXPECT_FALSE(hasAddedToDownload(*file, cache_)) << state;
    settle();
  }
}

TEST_F(QMFileDownloadTest, TheUploadOfTheSameContentGivesItsLocalPath) {
  const std::string gcid(40, 'A');
  auto upload = [](const std::string& localPath, std::optional<std::string> gcid, std::optional<std::string> id) {
    auto t = QMUploadTask::taskForLocalPath(localPath, "a.jpg", "/up");
    t->gcid = std::move(gcid);
    t->tesselId = std::move(id);
    ASSERT_TRUE(t->save());
  };
  upload("file:///docs/only-gcid.jpg", gcid, "another1");
  upload("file:///docs/first.jpg", gcid, "stored01");
  upload("file:///docs/second.jpg", gcid, "stored01");
  upload("file:///docs/no-ids.jpg", std::nullopt, std::nullopt);
  struct Case {
    const char* name;
    std::optional<std::string> gcid, id;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"both equal: the first such task", gcid, "stored01", "file:///docs/first.jpg"},
      {"the storage id differs", gcid, "stored02", std::nullopt},
      {"the gcid differs", std::string(40, 'B'), "stored01", std::nullopt},
      {"no gcid", std::nullopt, "stored01", std::nullopt},
      {"no storage id", gcid, std::nullopt, std::nullopt},
      {"quotes stay text", "' OR 1=1 --", "stored01", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = entry("/up", "a.jpg", "unused01");
    file->gcid = c.gcid;
    file->tesselId = c.id;
    EXPECT_EQ(assertUrl(*file), c.expected);
  }
}

TEST_F(QMFileDownloadTest, AFileIsDownloadedWhenItsTaskCompletedOrItsCachedCopyExists) {
  struct Case {
    const char* name;
    std::optional<std::uint64_t> taskState;
    bool removeTaskFile, cachedCopy;
    bool downloaded;
    bool storedAtTask;  // else at the cached copy
  };
  const Case cases[] = {
      {"completed", QMDownloadTaskStateCompleted, false, false, true, true},
      {"completed, its file removed since", QMDownloadTaskStateCompleted, true, false, true, true},
      {"no task, a cached copy", std::nullopt, false, true, true, false},
      {"waiting, a cached copy", QMDownloadTaskStateWaiting, false, true, true, false},
      {"waiting", QMDownloadTaskStateWaiting, false, false, false, false},
      {"no task", std::nullopt, false, false, false, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = entry("/d", "f" + std::to_string(n) + ".txt", "id" + std::to_string(n) + "abcdef");
    ++n;
    std::shared_ptr<QMDownloadTask> t;
    if (c.taskState) t = task(*file, *c.taskState);
    if (c.removeTaskFile) platform::fileSystem().remove(*t->localURL());
    if (c.cachedCopy) platform::writeFileAtomically(*file->storeCachePath(), "cached");
    EXPECT_EQ(isDownloaded(*file, cache_), c.downloaded);
    if (!c.downloaded) {
      EXPECT_FALSE(storePath(*file, cache_));
    } else {
      EXPECT_EQ(storePath(*file, cache_), c.storedAtTask ? t->localURL() : file->storeCachePath());
    }
  }
}

TEST_F(QMFileDownloadTest, TheDocumentLinkNamesTheStoredFileOrIsNothing) {
  auto linked = [&](const std::string& name, const std::string& id) -> std::optional<std::string> {
    auto file = entry("/docs", name, id);
    task(*file, QMDownloadTaskStateCompleted);
    return createDocumentLink(*file, cache_);
  };
  const std::string caches = platform::Paths::caches() + "/Links";
  auto path = linked("report.pdf", "report01");
  ASSERT_EQ(path, caches + "/report01/report.pdf");
  EXPECT_EQ(platform::readFile(*path), platform::readFile(root_.path() + "/Downloads/re/report01"));
  // A second link replaces the first.
  EXPECT_EQ(createDocumentLink(*entry("/docs", "report.pdf", "report01"), cache_), path);

  // Only a plain last component of the server's name names the link.
  struct Case {
    const char* name;
    std::optional<std::string> link;
  };
  const Case names[] = {
      {"../../escape.txt", caches + "/name0xx/escape.txt"},
      {"sub/inner.txt", caches + "/name1xx/inner.txt"},
      {"..", std::nullopt},
      {"a/..", std::nullopt},
  };
  int n = 0;
  for (const Case& c : names) EXPECT_EQ(linked(c.name, "name" + std::to_string(n++) + "xx"), c.link) << c.name;

  // Not downloaded, or its stored file gone: no link.
  auto waiting = entry("/docs", "waiting.txt", "waiting1");
  task(*waiting, QMDownloadTaskStateWaiting);
  EXPECT_FALSE(createDocumentLink(*waiting, cache_));
  auto gone = entry("/docs", "gone.txt", "gone0001");
  platform::fileSystem().remove(*task(*gone, QMDownloadTaskStateCompleted)->localURL());
  EXPECT_FALSE(createDocumentLink(*gone, cache_));
  EXPECT_FALSE(platform::fileSystem().exists(caches + "/gone0001/gone.txt"));

  // A link that cannot be made answers nothing.
  platform::FaultInjectingFileSystem faults;
  platform::ScopedFileSystem use(faults);
  faults.inject(platform::FileOperation::Link, platform::FileFault::NoPermission);
  EXPECT_FALSE(linked("denied.txt", "denied01"));
  EXPECT_FALSE(platform::fileSystem().exists(caches + "/denied01/denied.txt"));
}

TEST_F(QMFileDownloadTest, TwoFilesOfOneNameHaveLinksOfTheirOwn) {
  auto first = entry("/a", "same.txt", "first001");
  auto second = entry("/b", "same.txt", "second01");
  task(*first, QMDownloadTaskStateCompleted);
  task(*second, QMDownloadTaskStateCompleted);
  auto firstLink = createDocumentLink(*first, cache_);
  auto secondLink = createDocumentLink(*second, cache_);
  ASSERT_TRUE(firstLink && secondLink);
  EXPECT_NE(*firstLink, *secondLink);
  // Removing one link leaves the other, and takes its own folder along.
  removeDocumentLink(*first);
  EXPECT_FALSE(platform::fileSystem().exists(*firstLink));
  EXPECT_FALSE(platform::fileSystem().exists(platform::deletingLastPathComponent(*firstLink)));
  EXPECT_TRUE(platform::fileSystem().exists(*secondLink));
  // No id that can name a folder: no link.
  auto unsafe = entry("/c", "x.txt", "..");
  EXPECT_FALSE(docLocation(*unsafe));
}

}  // namespace
