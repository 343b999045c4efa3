// Removals while tasks run, the finished-group check after a cancel, the
// album follow-up's report, and progress after an interrupted upload.
#include <condition_variable>
#include <mutex>

#include "service/Core/Common/CommonUtil.h"
#include "transfer/Services/QMUploadManager/QMUploadManager.h"
#include "transfer/Services/QMUploadManager/test_support.h"

using platform::Value;
using namespace uploadtest;

namespace {

// A gate that a server handler waits at until the test opens it.
class Gate {
 public:
  // Records the arrival and wakes any waiter, then holds the server handler's thread until open is
  // called. After 20 seconds it returns anyway, so a round that never opens the gate doesn't block
  // the handler for good.
  void arrive() {
    std::unique_lock lock(mu_);
    arrived_ = true;
    cv_.notify_all();
    cv_.wait_for(lock, std::chrono::seconds(20), [&] { return open_; });
  }
  bool arrived() {
    std::lock_guard lock(mu_);
    return arrived_;
  }
  void open() {
    std::lock_guard lock(mu_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool arrived_ = false;
  bool open_ = false;
};

// Picks the add-to-album results out of the logged kUploadAction notifications, in the order they
// were posted.
std::vector<std::shared_ptr<QMNotification>> albumResults(const NotificationLog& log) {
  std::vector<std::shared_ptr<QMNotification>> out;
  for (const auto& info : log.of(kUploadAction)) {
    auto result = QMNotification::fromUserInfo(info);
    if (result && result->extraData["status"].intValue() == QMUploadActionStatusAddToAlbum) out.push_back(result);
  }
  return out;
}

using UploadRemovalTest = UploadEngineTest;

// The commit is held at the gate while the task is removed. The removal makes the engine wait
// until the commit answers. Only a successful commit leads to a "delete" of the file it
// registered; after a refused commit, the user's earlier file of the same name stays.
TEST_F(UploadRemovalTest, RemovingACommittingTaskDeletesOnlyAFileItsOwnCommitRegistered) {
  struct Case {
    const char* name;
    bool commitSucceeds;
  } cases[] = {{"the commit answered success", true}, {"the commit failed", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = std::string("/Docs-") + (c.commitSucceeds ? "ok" : "failed");
    ASSERT_TRUE(drive_->addFolder(kUid, folder));
    // The user's own file of that name, there before the upload.
    ASSERT_TRUE(drive_->addFile(kUid, folder + "/report.txt", "OLDGCID", "OLDTESSEL", 5));
    Gate gate;
    // folder is captured by value, c and gate by reference. Both live until the end of this round,
    // after the handler has returned.
    gateway_->addAction("addFile", [&, folder](const Value& para) {
      gate.arrive();
      if (!c.commitSucceeds) return localsvc::GatewayService::Reply{"10001", Value{{"msg", "refused"}}};
      drive_->addFile(kUid, *CommonUtil::decBase64Str(para["path"].text()), para["gcid"].text(),
                      para["tesselid"].text(), para["fileSize"].intValue());
      return localsvc::GatewayService::Reply{"0", Value{{"photoid", "77"}}};
    });
    gateway_->clearCalls();
    auto task = fileTask(writeFile("report.txt", patternBytes(4'000, 20)), folder);
    auto engine = makeEngine();
    engine->enqueueUploadTask(task);
    ASSERT_TRUE(runUntil([&] { return gate.arrived(); }));

    // Removing while addFile waits at the gate means the removal finds a commit still running,
    // which is the case under test.
    engine->removeUploadTasks({task});
    ASSERT_TRUE(runUntil([&] { return engine->shouldWaitAfterJob(); }));
    // Opening the gate only after shouldWaitAfterJob is true makes sure the commit's answer
    // reaches a removal that is already waiting.
    gate.open();
    ASSERT_TRUE(runUntil([&] { return !engine->shouldWaitAfterJob(); }));
    settle();

    EXPECT_EQ(task->taskState, QMUploadTaskStateCancelled);
    if (c.commitSucceeds) {
      // The delete follows the commit's answer asynchronously, so the test polls for both the call
      // and the entry's disappearance.
      EXPECT_TRUE(runUntil(
          [&] { return gateway_->callCount("delete") == 1 && !drive_->entry(kUid, folder + "/report.txt"); }));
      settle();
    }
    EXPECT_EQ(gateway_->callCount("delete"), c.commitSucceeds ? 1 : 0);
    auto left = drive_->entry(kUid, folder + "/report.txt");
    if (c.commitSucceeds) {
      EXPECT_FALSE(left) << "the file the removed upload registered is gone";
    } else {
      ASSERT_TRUE(left) << "the user's own file stays";
      EXPECT_EQ(left->gcid, "OLDGCID");
    }
    engine->pauseQueue();
    settle();
    engine_.reset();
  }
}

TEST_F(UploadRemovalTest, ARemovalWaitsForARunningCommitOnlyUntilItsTimeLimit) {
  ASSERT_TRUE(drive_->addFolder(kUid, "/Slow"));
  Gate gate;
  gateway_->addAction("addFile", [&](const Value& para) {
    gate.arrive();
    drive_->addFile(kUid, *CommonUtil::decBase64Str(para["path"].text()), para["gcid"].text(),
                    para["tesselid"].text(), para["fileSize"].intValue());
    return localsvc::GatewayService::Reply{"0", Value{{"photoid", "78"}}};
  });
  auto task = fileTask(writeFile("slow.txt", patternBytes(3'000, 21)), "/Slow");
  auto engine = makeEngine();
  engine->enqueueUploadTask(task);
  ASSERT_TRUE(runUntil([&] { return gate.arrived(); }));

  engine->removeUploadTasks({task});
  auto held = [&] { return engine->shouldWaitAfterJob(); };
  // Moves virtual time on in steps while the commit stays at the gate.
  auto advance = [&](double seconds) {
    // Steps of 30 s of virtual time, each followed by a short run of the loop. Stepping stops
    // early once the hold ends. With a limit of 100, advance(70) moves at 0, 30 and 60, reaching
    // 90, still under the limit.
    for (double moved = 0; moved < seconds && held(); moved += 30) {
      loop().advanceTime(30);
      loop().runUntil([&] { return !held(); }, 0.05);
    }
  };
  advance(QMUploadManager::kRemovalWaitLimit - 30);
  EXPECT_TRUE(held()) << "the removal waits for the running commit";
  // Moves up to twice the limit, so the limit surely passes; it stops at the first step where the
  // hold is gone.
  advance(QMUploadManager::kRemovalWaitLimit * 2);
  EXPECT_FALSE(held()) << "the removal let the queues go once its time limit passed";
  // The gate is still closed, so the addFile handler hasn't answered. The engine stopped waiting,
  // but the commit itself goes on.
  EXPECT_TRUE(engine->commitQueue()->isActive()) << "the commit still waits for its answer";

  gate.open();
  ASSERT_TRUE(runUntil([&] { return !engine->commitQueue()->isActive(); }));
  settle();
  // The removal gave up before the commit answered, so the file the commit registered stays in the
  // drive.
  EXPECT_EQ(gateway_->callCount("delete"), 0) << "a commit unanswered at the limit is left alone";
  engine->pauseQueue();
  settle();
}

TEST_F(UploadRemovalTest, AGroupWhoseLastTaskIsCancelledFinishesAndReportsItsFollowUp) {
  struct Case {
    const char* name;
    const char* scriptedErrno;  // none: the album action succeeds
    const char* reported;
  } cases[] = {{"the album action succeeds", nullptr, "0"}, {"the album action fails", "10237", "10237"}};
  std::vector<Value> albumCalls;
  gateway_->addAction("setAlbumPhotoByPhotoId", [&](const Value& para) {
    albumCalls.push_back(para);
    return Value(platform::Dict{});
  });
  ASSERT_TRUE(drive_->addFolder(kUid, "/Album"));
  std::uint64_t seed = 30;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    albumCalls.clear();
    // With an errno scripted, the album action fails, and the follow-up result reports that errno
    // instead of "0".
    if (c.scriptedErrno) gateway_->scriptErrno("setAlbumPhotoByPhotoId", c.scriptedErrno);
    seed += 2;
    auto uploaded = fileTask(writeFile("a" + std::to_string(seed) + ".jpg", patternBytes(2'000, seed - 1)), "/Album");
    auto waiting = fileTask(writeFile("b" + std::to_string(seed) + ".jpg", patternBytes(2'000, seed)), "/Album", 0);
    for (const auto& t : {uploaded, waiting}) {
      t->taskSource = QMUploadTaskSourceAlbum;
      t->taskStore = QMUploadTaskStoreNone;
    }
    NotificationLog log({kUploadAction, QMUploadTaskGroupUpdatedNotification});
    auto engine = makeEngine();
    // The waiting task is enqueued with 0 as its third argument.
    engine->setLowestPriorityAllowed(1);  // the second task waits below the gate
    auto group = engine->enqueueUploadTaskList({uploaded, waiting}, QMLocalPhotoToAlbumOperation::operationForAlbumId(99));
    ASSERT_TRUE(group);
    ASSERT_TRUE(runUntil([&] { return uploaded->hasCompleted; }));
    settle();
    // Only the uploaded task has finished: one group update, 1 of 2, and no album follow-up yet.
    ASSERT_EQ(log.of(QMUploadTaskGroupUpdatedNotification).size(), 1u);
    EXPECT_EQ(log.of(QMUploadTaskGroupUpdatedNotification)[0],
              (Value{{"groupId", Value(group->groupId)}, {"totalCount", Value(2)}, {"completedCount", Value(1)}}));
    EXPECT_TRUE(albumResults(log).empty());

    // Cancelling the last open task finishes the group, which triggers the album follow-up for the
    // one photo that did upload.
    engine->removeUploadTasks({waiting});
    ASSERT_TRUE(runUntil([&] { return !albumResults(log).empty(); }));
    settle();
    auto result = albumResults(log).at(0);
    EXPECT_EQ(result->errNo, c.reported);
    EXPECT_EQ(result->extraData["groupId"], Value(group->groupId));
    EXPECT_EQ(result->extraData["albumId"], Value(99));
    if (!c.scriptedErrno) {
      ASSERT_EQ(albumCalls.size(), 1u);
      // The follow-up sends only the uploaded task's photo id, with setType 1, and reports its
      // local path mapped to that id.
      EXPECT_EQ(albumCalls[0]["photoIdList"], Value(platform::List{Value(*uploaded->photoId)}));
      EXPECT_EQ(albumCalls[0]["setType"], Value(1));
      EXPECT_EQ(result->extraData["remoteInfo"], (Value{{*uploaded->localPath, Value(*uploaded->photoId)}}));
    }
    // The finished group's rows are gone.
    EXPECT_TRUE(group->isDeleted());
    EXPECT_TRUE(uploaded->isDeleted());
    EXPECT_TRUE(waiting->isDeleted());
    engine->pauseQueue();
    settle();
    engine_.reset();
  }
}

TEST_F(UploadRemovalTest, AnUploadStartedAgainAnnouncesItsProgressFromTheStart) {
  ASSERT_TRUE(drive_->addFolder(kUid, "/Big"));
  auto task = fileTask(writeFile("big.bin", patternBytes(6'000'000, 40)), "/Big");
  // Without a times limit, the stall holds every storage upload request until the scripts are
  // cleared.
  hosts_.upload().script("POST", "/rest/1.0/file", {.fault = localsvc::Fault::Stall});
  NotificationLog log({QMUploadTaskUpdatedNotification, QMUploadTaskBeginNotification});
  auto engine = makeEngine();
  engine->enqueueUploadTask(task);
  auto announced = [&] {
    std::vector<std::int64_t> out;
    for (const auto& u : log.of(QMUploadTaskUpdatedNotification)) out.push_back(u["progress"].intValue());
    return out;
  };
  // The stalled request's body is read whole before the service holds its
  // answer back, so the first upload announces every byte sent (99).
  ASSERT_TRUE(runUntil([&] { return !announced().empty() && announced().back() >= 99; }));
  const std::int64_t before = announced().back();
  const std::size_t count = announced().size();

  // Pausing while the request stalls, then clearing the script and releasing the stall, lets the
  // running upload end so the queue can go idle.
  engine->pauseQueue();
  hosts_.upload().clearScripts();
  hosts_.upload().releaseStalls();
  ASSERT_TRUE(runUntil([&] { return !engine->tesselUploadQueue()->isActive(); }));
  EXPECT_EQ(task->taskState, QMUploadTaskStateWaiting);
  EXPECT_EQ(task->uploadPhase, QMUploadPhaseTesselUpload);
  EXPECT_EQ(task->attemptCount, 0u) << "a paused upload counts no attempt";

  engine->resumeQueue();
  ASSERT_TRUE(runUntil([&] { return task->hasCompleted; }));
  settle();
  auto after = announced();
  // At least two announcements must come from the second upload, so after[count] is its first one.
  ASSERT_GT(after.size(), count + 1);
  // A mark kept from the first upload would hold back every value up to 99,
  // so the second upload's first announcement would be its 100.
  EXPECT_LE(after[count], before) << "the second upload is announced from its own start";
  EXPECT_EQ(after.back(), 100);
  // One begin per start: the first upload and the resumed one.
  EXPECT_EQ(log.of(QMUploadTaskBeginNotification).size(), 2u);
}

TEST_F(UploadRemovalTest, StoppingTheTransferListCancelsItsRunningUploadUntilItIsResumed) {
  ASSERT_TRUE(drive_->addFolder(kUid, "/List"));
  auto task = fileTask(writeFile("list.bin", patternBytes(10'485'761, 60)), "/List");
  // Only the first chunk request stalls, so the upload is held mid-transfer when the transfer list
  // is stopped.
  hosts_.upload().script("POST", "/rest/1.0/file/chunk", {.fault = localsvc::Fault::Stall, .times = 1});
  auto engine = makeEngine();
  engine->enqueueUploadTask(task);
  ASSERT_TRUE(runUntil([&] {
    for (const auto& r : hosts_.upload().requests())
      if (r.path == "/rest/1.0/file/chunk") return true;
    return false;
  }));
  // Stopping while a chunk is held interrupts the running upload. Releasing the stall afterwards
  // lets its request end, so the queue goes idle.
  engine->stopPersistTasks();
  hosts_.upload().releaseStalls();
  ASSERT_TRUE(runUntil([&] { return !engine->tesselUploadQueue()->isActive(); }));
  settle();
  EXPECT_EQ(task->taskState, QMUploadTaskStateStopped);
  // A stop counts no attempt, and the task stays among the transfer list's uncompleted tasks.
  EXPECT_EQ(task->attemptCount, 0u);
  EXPECT_EQ(QMUploadManager::uncompletedTasksOfStoreType(QMUploadTaskStoreTransferList).size(), 1u);

  // Resuming the transfer list starts the stopped task again. Once complete it is listed as
  // completed until deleteUploadTask removes its row.
  engine->resumePersistTasks();
  ASSERT_TRUE(runUntil([&] { return task->hasCompleted; }));
  EXPECT_EQ(QMUploadManager::completedTasksOfStoreType(QMUploadTaskStoreTransferList),
            QMUploadManager::TaskList{task});
  engine->deleteUploadTask(task);
  EXPECT_TRUE(task->isDeleted());
}

TEST_F(UploadRemovalTest, ARemovedGroupRunsNoFollowUpAndItsRowsGoAtTheDrain) {
  std::vector<Value> albumCalls;
  gateway_->addAction("setAlbumPhotoByPhotoId", [&](const Value& para) {
    albumCalls.push_back(para);
    return Value(platform::Dict{});
  });
  auto engine = makeEngine();
  engine->setLowestPriorityAllowed(1);
  QMUploadManager::TaskList tasks;
  for (int i = 0; i < 2; ++i) {
    auto t = fileTask(writeFile("s" + std::to_string(i) + ".jpg", patternBytes(1'000, 70 + i)), "/Share", 0);
    t->taskSource = QMUploadTaskSourceShare;
    t->taskStore = QMUploadTaskStoreNone;
    tasks.push_back(t);
  }
  // An empty list yields no group.
  EXPECT_FALSE(engine->enqueueUploadTaskList({}, nullptr)) << "no group for an empty list";
  auto group = engine->enqueueUploadTaskList(tasks, QMLocalPhotoToAlbumOperation::operationForAlbumId(5));
  ASSERT_TRUE(group);
  EXPECT_EQ(group->taskSource, QMUploadTaskSourceShare);
  EXPECT_EQ(group->totalTaskCount, 2u);
  settle();
  // The share group is cancelled with its tasks, but its rows stay, and no album follow-up runs
  // for it.
  engine->removeUploadTaskGroupsWithTaskSource(QMUploadTaskSourceShare);
  EXPECT_TRUE(group->isCanceled());
  for (const auto& t : tasks) EXPECT_EQ(t->taskState, QMUploadTaskStateCancelled);
  EXPECT_FALSE(group->isDeleted()) << "a cancelled group stays until the drain";

  // A user upload runs; its queues drain with nothing left at the gate.
  ASSERT_TRUE(drive_->addFolder(kUid, "/Mine"));
  auto mine = fileTask(writeFile("mine.txt", patternBytes(1'000, 80)), "/Mine");
  // A user upload makes the queues run and drain. At that drain the cancelled group and its tasks
  // are deleted, with no album call made.
  engine->enqueueUploadTask(mine);
  ASSERT_TRUE(runUntil([&] { return group->isDeleted(); }));
  for (const auto& t : tasks) EXPECT_TRUE(t->isDeleted());
  EXPECT_TRUE(albumCalls.empty());
}

}  // namespace
