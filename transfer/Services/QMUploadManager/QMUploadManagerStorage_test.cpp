// The upload engine on a database that cannot be written (a full disk under
// "cache.db"), and the reasons it gives for a task it drops.
#include <atomic>

#include "platform/db/sqlite_database.h"
#include "platform/foundation/file_system.h"
#include "platform/text/string_ops.h"
#include "service/Core/Common/CommonUtil.h"
#include "service/Utils/QMGCIDUtils.h"
#include "transfer/Services/QMFileService/QMFile.h"
#include "transfer/Services/QMUploadManager/test_support.h"

using platform::Value;
using namespace uploadtest;

namespace {

// The moment the disk under the database fills up.
enum class Fill { BeforeEnqueue, AtTheHash, AtTheStorageUpload, AtTheCommit };

// A file system whose disk fills (every write of the database fails with
// ENOSPC) the moment a chosen file is opened for reading the nth time.
class FillingDisk : public platform::FaultInjectingFileSystem {
 public:
  void fillNow() { injectAlways(platform::FileOperation::Write, platform::FileFault::DiskFull, "cache.db"); }
  void fillAtOpen(std::string path, int nth) {
    std::lock_guard lock(mu_);
    trigger_ = std::move(path);
    left_ = nth;
  }
  std::unique_ptr<platform::RandomAccessFile> openForReading(const std::string& path,
                                                             platform::OptionalError* error) override {
    bool fill = false;
    {
      std::lock_guard lock(mu_);
      fill = !trigger_.empty() && path == trigger_ && --left_ == 0;
    }
    if (fill) fillNow();
    return FaultInjectingFileSystem::openForReading(path, error);
  }

 private:
  std::mutex mu_;
  std::string trigger_;
  int left_ = 0;
};

class UploadStorageTest : public UploadEngineTest {
 protected:
  // The folder's names and content ids as the drive holds them.
  std::map<std::string, std::string> driveGcids(const std::string& folder) {
    std::map<std::string, std::string> out;
    for (const auto& name : drive_->names(kUid, folder))
      out[name] = platform::uppercaseString(drive_->entry(kUid, folder + "/" + name)->gcid);
    return out;
  }
};

// However the disk fills under a running engine, no task runs on with a
// result it could not store: the engine pauses with the disk's error, keeps
// every task as stored (none dropped, none failed, no attempt counted) while
// the disk stays full, and once writes go through again it resumes on its
// own and every file lands once in the drive with its own content.
TEST_F(UploadStorageTest, AFullDiskPausesTheEngineWithItsCauseAndItResumesWhenWritesGoThrough) {
  struct Case {
    const char* name;
    Fill fill;
  } cases[] = {{"before the enqueue", Fill::BeforeEnqueue},
               {"when the hash reads the content", Fill::AtTheHash},
               {"when the storage upload reads the content", Fill::AtTheStorageUpload},
               {"when the commit reaches the drive", Fill::AtTheCommit}};
  FillingDisk disk;
  platform::ScopedFileSystem use(disk);
  std::atomic<bool> fillAtCommit{false};
  gateway_->addAction("addFile", [&](const Value& para) {
    if (fillAtCommit.exchange(false)) disk.fillNow();
    const std::string path = *CommonUtil::decBase64Str(para["path"].text());
    drive_->addFile(kUid, path, para["gcid"].text(), para["tesselid"].text(), para["fileSize"].intValue());
    return localsvc::GatewayService::Reply{"0", Value{{"photoid", std::to_string(drive_->entry(kUid, path)->nodeId)}}};
  });
  auto engine = makeEngine();
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = "/Full" + std::to_string(++round);
    ASSERT_TRUE(drive_->addFolder(kUid, folder));
    std::map<std::string, std::string> gcids;
    QMUploadManager::TaskList tasks;
    for (int i = 0; i < 2; ++i) {
      const std::string name = "f" + std::to_string(round) + "-" + std::to_string(i) + ".bin";
      const std::string path = writeFile(name, patternBytes(20'000 + i, 70 + round * 2 + i));
      gcids[name] = QMGCIDUtils::stringWithGCID(QMGCIDUtils::gcidForURL(platform::URL::fileURL(path)->absoluteString()));
      tasks.push_back(fileTask(path, folder));
    }
    const std::string first = *tasks[0]->localFilePath();
    switch (c.fill) {
      case Fill::BeforeEnqueue: disk.fillNow(); break;
      case Fill::AtTheHash: disk.fillAtOpen(first, 1); break;
      case Fill::AtTheStorageUpload: disk.fillAtOpen(first, 2); break;
      case Fill::AtTheCommit: fillAtCommit = true; break;
    }
    NotificationLog log({QMUploadTaskSuccessNotification, QMUploadTaskFailedNotification,
                         QMUploadTaskDeletedNotification});
    engine->enqueueUploadTaskList(tasks);

    ASSERT_TRUE(runUntil([&] { return engine->pauseReason().has_value(); }));
    settle();
    const auto reason = engine->pauseReason();
    ASSERT_TRUE(reason);
    EXPECT_TRUE(reason->is(platform::kSQLiteErrorDomain, SQLITE_FULL)) << reason->localizedDescription();
    EXPECT_NE(reason->localizedDescription().find("database or disk is full"), std::string::npos);
    EXPECT_EQ(engine->status(), QMUploadManagerStatusPaused);
    EXPECT_TRUE(engine->isAllQueuePaused());

    // Retries while the disk stays full change nothing.
    for (int i = 0; i < 3; ++i) {
      loop().advanceTime(QMUploadManager::kStorageRetryInterval);
      settle();
    }
    EXPECT_TRUE(engine->pauseReason());
    EXPECT_TRUE(engine->isAllQueuePaused());
    EXPECT_TRUE(log.entries().empty()) << log.entries().front().name;
    for (const auto& task : tasks) {
      SCOPED_TRACE(*task->fileName);
      EXPECT_FALSE(task->isDeleted());
      EXPECT_FALSE(task->hasCompleted);
      EXPECT_EQ(task->attemptCount, 0u);
      EXPECT_TRUE(task->unsavedFieldNames().empty() || !task->isSaved()) << "runs only on what is stored";
    }
    // The engine starts on a task as soon as it is stored, so a disk that
    // fills at the first task's reads may come before the second's row: that
    // one waits in memory as well, and is stored at the next retry below.
    const std::int64_t rows = QMUploadTask::countWhere("serverDirectoryPath = ?", {folder});
    if (c.fill == Fill::BeforeEnqueue) {
      EXPECT_EQ(rows, 0) << "an enqueue that was not stored waits in memory";
    } else {
      EXPECT_GE(rows, 1) << "the first task was stored before its content was read";
      EXPECT_LE(rows, 2);
    }

    // Space again: the next retry stores what waits and the engine resumes.
    disk.clear();
    ASSERT_TRUE(runUntil([&] { return allFinished(tasks); }));
    settle();
    EXPECT_FALSE(engine->pauseReason());
    EXPECT_EQ(log.of(QMUploadTaskSuccessNotification).size(), 2u);
    EXPECT_TRUE(log.of(QMUploadTaskFailedNotification).empty());
    EXPECT_TRUE(log.of(QMUploadTaskDeletedNotification).empty());
    for (const auto& task : tasks) {
      EXPECT_FALSE(task->isDeleted());
      EXPECT_EQ(task->taskState, QMUploadTaskStateCompleted);
    }
    EXPECT_EQ(driveGcids(folder), gcids);
    EXPECT_EQ(QMUploadTask::countWhere("serverDirectoryPath = ? AND taskState = ?", {folder, QMUploadTaskStateCompleted}),
              2);
  }
}

// A task dropped for its content says why: the drop notification and the
// log carry the cause (no such file, no permission, not a file URL). An
// empty file is not dropped but ends failed (QMUploadManager_test.cpp).
TEST_F(UploadStorageTest, ADroppedTaskNamesItsCause) {
  ASSERT_TRUE(drive_->addFolder(kUid, "/Causes"));
  platform::FaultInjectingFileSystem faults;
  platform::ScopedFileSystem use(faults);
  const std::string locked = writeFile("locked.bin", patternBytes(3'000, 90));
  faults.injectAlways(platform::FileOperation::OpenForReading, platform::FileFault::NoPermission, "locked.bin");
  struct Case {
    const char* name;
    std::shared_ptr<QMUploadTask> task;
    const char* cause;
  } cases[] = {
      {"missing", fileTask(root_.path() + "/local/missing.bin", "/Causes"), "No such file or directory"},
      {"unreadable", fileTask(locked, "/Causes"), "Permission denied"},
      {"not a file URL", QMUploadTask::taskForLocalURL("file-of-no-kind", "odd.bin", "/Causes"), "not a file URL"},
  };
  NotificationLog log({QMUploadTaskDeletedNotification});
  auto engine = makeEngine();
  for (const auto& c : cases) engine->enqueueUploadTask(c.task);
  ASSERT_TRUE(runUntil([&] { return log.of(QMUploadTaskDeletedNotification).size() == std::size(cases); }));
  const auto dropped = log.of(QMUploadTaskDeletedNotification);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(c.task->isDeleted());
    std::string why;
    for (const auto& d : dropped)
      if (d[QMUploadTaskDeletedAssetUrlKey].stringValue() == c.task->localPath) why = d[QMUploadTaskDeletedErrorKey].stringValue();
    EXPECT_NE(why.find(c.cause), std::string::npos) << why;
  }
  EXPECT_FALSE(engine->pauseReason());
}

}  // namespace
