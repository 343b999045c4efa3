#include "transfer/Services/QMUploadManager/QMUploadTask.h"

#include "platform/foundation/keyed_archive.h"
#include "transfer/Services/QMFileService/QMFile.h"
#include "transfer/Services/QMUploadManager/QMUploadTaskGroup.h"
#include "transfer/Services/QMUploadManager/test_support.h"

using platform::Value;
using namespace uploadtest;

namespace {

class UploadTaskTest : public UploadEngineTest {
 protected:
  static std::shared_ptr<QMUploadTask> saved(const std::string& folder, const std::string& name,
                                             std::int32_t source = QMUploadTaskSourceTransfer,
                                             std::int32_t state = QMUploadTaskStateWaiting,
                                             const std::string& local = "file:///local/a.jpg") {
    auto task = QMUploadTask::taskForLocalPath(local, name, folder);
    task->taskSource = source;
    task->taskState = state;
    EXPECT_TRUE(task->save());
    return task;
  }
  static std::shared_ptr<QMFile> entry(const std::string& parent, const std::string& name, bool folder) {
    auto file = std::make_shared<QMFile>();
    file->parentPath = parent;
    file->fileName = name;
    file->fileType = folder ? 1 : 0;
    return file;
  }
};

TEST_F(UploadTaskTest, AFreshTaskAndItsDictionaryForm) {
  auto task = QMUploadTask::taskForLocalPath("file:///local/a.jpg", "a.jpg", "/Photos");
  EXPECT_EQ(task->taskState, QMUploadTaskStateWaiting);
  EXPECT_EQ(task->uploadPhase, QMUploadPhaseHash);
  EXPECT_EQ(task->taskPriority, 1);
  EXPECT_EQ(task->taskCreatedTime, static_cast<std::int64_t>(platform::Clock::now()));
  EXPECT_TRUE(task->isFileTask());
  EXPECT_FALSE(task->isAssetTask());
  EXPECT_EQ(task->path(), "/Photos/a.jpg");
  Value json = task->jsonDictionary();
  std::vector<std::string> keys;
  for (const auto& [k, v] : json.dict()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"attempts", "fileName", "fileSize", "groupId", "hasCompleted",
                                            "lastModifyDate", "localPath", "path", "serverDirectoryPath",
                                            "taskCreatedTime", "taskId", "taskPriority", "taskSource", "taskState",
                                            "uploadPhase"}));
  EXPECT_EQ(json["taskId"], Value(task->taskId));
  // Keys come one more than the highest of the table and of unsaved tasks.
  auto next = QMUploadTask::taskForLocalPath("file:///local/b.jpg", "b.jpg", "/Photos");
  EXPECT_EQ(next->taskId, task->taskId + 1);
}

TEST_F(UploadTaskTest, SimilarTasksResetAndTheReloadRule) {
  auto a = saved("/F", "x.jpg");
  auto b = saved("/F", "x.jpg");
  saved("/G", "x.jpg");
  auto similar = a->similarTasks();
  ASSERT_EQ(similar.size(), 1u);
  EXPECT_EQ(similar[0], b);

  a->gcid = "G";
  a->md5 = "M";
  a->tesselId = "T";
  a->photoId = "P";
  a->fastHash = "F";
  a->uploadPhase = QMUploadPhaseCommit;
  a->attemptCount = 2;
  a->resetToFirstPhase();
  EXPECT_EQ(a->uploadPhase, QMUploadPhaseHash);
  EXPECT_EQ(a->attemptCount, 0u);
  EXPECT_FALSE(a->gcid || a->md5 || a->tesselId || a->photoId);
  EXPECT_EQ(a->fastHash, "F");

  // A bulk statement: the row's state wins over an unsaved one, other unsaved fields stay.
  b->taskState = QMUploadTaskStateRunning;
  b->fileName = "renamed.jpg";
  ASSERT_TRUE(b->cancel());
  EXPECT_EQ(b->taskState, QMUploadTaskStateCancelled);
  EXPECT_TRUE(b->hasCompleted);
  EXPECT_EQ(b->fileName, "renamed.jpg");
  EXPECT_FALSE(b->isAvailable());
}

TEST_F(UploadTaskTest, CancellingAPhotoLeavesTheUsersOwnUploadsOfIt) {
  const std::string url = "assets-library://asset/asset.JPG?id=1&ext=JPG";
  std::vector<std::shared_ptr<QMUploadTask>> tasks;
  for (std::int32_t source = QMUploadTaskSourceNone; source <= QMUploadTaskSourceShare; ++source)
    tasks.push_back(saved("/F", "p" + std::to_string(source), source, QMUploadTaskStateWaiting, url));
  ASSERT_TRUE(QMUploadTask::cancelTasksForAssetUrlFromPhotoStream(url));
  for (const auto& t : tasks) {
    SCOPED_TRACE(t->taskSource);
    EXPECT_EQ(t->taskState == QMUploadTaskStateCancelled, t->taskSource >= QMUploadTaskSourceBackup);
  }
}

TEST_F(UploadTaskTest, RemovingAFolderCancelsTheWaitingUploadsIntoItAndBelowItOnly) {
  struct Case {
    const char* folder;
    std::int32_t state;
    bool cancelled;
  } cases[] = {
      {"/a", QMUploadTaskStateWaiting, true},       {"/a/b", QMUploadTaskStateWaiting, true},
      {"/a/b/c", QMUploadTaskStateWaiting, true},   {"/ab", QMUploadTaskStateWaiting, false},
      {"/A", QMUploadTaskStateWaiting, false},      {"/a_", QMUploadTaskStateWaiting, false},
      {"/", QMUploadTaskStateWaiting, false},
      {"/a", QMUploadTaskStateRunning, false},      {"/a/b", QMUploadTaskStateCompleted, false},
  };
  std::vector<std::shared_ptr<QMUploadTask>> tasks;
  for (const auto& c : cases) tasks.push_back(saved(c.folder, "f.txt", QMUploadTaskSourceTransfer, c.state));
  // A folder whose name holds wildcard characters matches only itself.
  auto wild = saved("/a%", "g.txt");
  auto wildSibling = saved("/ab%", "g.txt");

  std::vector<std::shared_ptr<QMFile>> toDelete{std::make_shared<QMFile>()};
  QMUploadTask::cancelUploadTaskWithFileList({entry("/", "a", true), entry("/", "a%", true)}, nullptr,
                                             [&](const platform::OptionalError& e, const auto& remote) {
                                               EXPECT_FALSE(e);
                                               toDelete = remote;
                                             });
  EXPECT_TRUE(toDelete.empty());
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    SCOPED_TRACE(std::string(cases[i].folder) + " state " + std::to_string(cases[i].state));
    EXPECT_EQ(tasks[i]->taskState == QMUploadTaskStateCancelled, cases[i].cancelled);
  }
  EXPECT_EQ(wild->taskState, QMUploadTaskStateCancelled);
  EXPECT_EQ(wildSibling->taskState, QMUploadTaskStateWaiting);
}

TEST_F(UploadTaskTest, RemovingTheFileACommitWritesHandsItsRemoteCounterpartBack) {
  struct Case {
    const char* name;
    std::shared_ptr<QMFile> removed;
    bool matches;
  } cases[] = {
      {"the file itself", entry("/d", "f.txt", false), true},
      {"its folder", entry("/", "d", true), true},
      {"a sibling folder", entry("/", "dd", true), false},
      {"another file", entry("/d", "g.txt", false), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto committing = saved("/d", "f.txt", QMUploadTaskSourceTransfer, QMUploadTaskStateRunning);
    std::vector<std::shared_ptr<QMFile>> remote;
    QMUploadTask::cancelUploadTaskWithFileList({c.removed}, committing,
                                               [&](const platform::OptionalError&, const auto& r) { remote = r; });
    ASSERT_EQ(remote.size(), c.matches ? 1u : 0u);
    EXPECT_EQ(committing->isDeleted(), c.matches);
    if (c.matches) {
      EXPECT_EQ(remote[0]->path(), "/d/f.txt");
    }
  }
}

TEST_F(UploadTaskTest, AGroupKeepsItsFollowUpAcrossArchives) {
  auto group = QMUploadTaskGroup::create();
  EXPECT_FALSE(group->operation());
  group->setOperation(QMLocalPhotoToAlbumOperation::operationForAlbumId(4711));
  group->setOperation(nullptr);  // keeps the archive
  ASSERT_TRUE(group->save());
  auto tasks = std::vector{saved("/F", "1.jpg"), saved("/F", "2.jpg")};
  group->associateWithUploadTasks(tasks);
  EXPECT_EQ(tasks[1]->groupId, group->groupId);
  EXPECT_EQ(tasks[0]->group(), group);
  EXPECT_EQ(group->numberOfUncompletedTasks(), 2);

  auto album = std::dynamic_pointer_cast<QMLocalPhotoToAlbumOperation>(group->operation());
  ASSERT_TRUE(album);
  EXPECT_EQ(album->albumId, 4711);
  group->setOperation(std::make_shared<QMLocalPhotoToShareOperation>());
  EXPECT_TRUE(std::dynamic_pointer_cast<QMLocalPhotoToShareOperation>(group->operation()));
  // An unreadable archive yields no operation.
  group->operationArchiveData = platform::Bytes{1, 2, 3};
  EXPECT_FALSE(group->operation());
  // No group for id 0, even when a row with key 0 exists.
  auto none = saved("/F", "3.jpg");
  EXPECT_FALSE(none->group());
}

TEST_F(UploadTaskTest, AnEngineStartingAfterACrashSetsRunningTasksBackToWaiting) {
  auto running = saved("/F", "1.jpg", QMUploadTaskSourceTransfer, QMUploadTaskStateRunning);
  running->uploadPhase = QMUploadPhaseCommit;
  ASSERT_TRUE(running->save());
  auto done = saved("/F", "2.jpg", QMUploadTaskSourceTransfer, QMUploadTaskStateCompleted);
  platform::NetworkMonitor::shared().setStatus(platform::NetworkStatus::ReachableViaWWAN);  // nothing starts
  auto engine = makeEngine();
  EXPECT_EQ(running->taskState, QMUploadTaskStateWaiting);
  EXPECT_EQ(running->uploadPhase, QMUploadPhaseCommit);
  EXPECT_EQ(done->taskState, QMUploadTaskStateCompleted);
  // Without Wi-Fi an enqueued task is saved and waits.
  auto task = fileTask(writeFile("w.txt", patternBytes(10)), "/F");
  engine->enqueueUploadTask(task);
  settle();
  EXPECT_TRUE(task->isSaved());
  EXPECT_EQ(task->taskState, QMUploadTaskStateWaiting);
  EXPECT_TRUE(engine->isAllQueuePaused());
}

}  // namespace
