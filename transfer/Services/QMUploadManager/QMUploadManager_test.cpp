#include "transfer/Services/QMUploadManager/QMUploadManager.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>

#include "platform/text/string_ops.h"
#include "service/Fieldmill/FDAnalytics.h"
#include "service/Utils/DigestAdditions.h"
#include "service/Utils/QMGCIDUtils.h"
#include "transfer/Services/QMFileService/QMFile.h"
#include "transfer/Services/QMUploadManager/test_support.h"

using platform::Value;
using namespace uploadtest;

namespace {

// Reports the NotificationLog records; kUploadAction entries appear as "name:status", so one
// action can be told apart by status, and status 2 is the progress step that
// reportsWithoutProgress strips.
const std::vector<std::string> kReports = {QMUploadTaskBeginNotification,
                                           QMUploadTaskUpdatedNotification,
                                           QMUploadTaskSuccessNotification,
                                           QMUploadTaskFailedNotification,
                                           QMUploadTaskDeletedNotification,
                                           QMUploadTaskGroupUpdatedNotification,
                                           "QMTransferTaskStateNotification",
                                           kUploadAction};

// The content id of a local file, upper case (the independent helper).
std::string gcidOfFile(const std::string& path) {
  // Computed straight from the file on disk, apart from the engine's own hashing, so a test can
  // compare the engine's gcid with it.
  return QMGCIDUtils::stringWithGCID(QMGCIDUtils::gcidForURL(platform::URL::fileURL(path)->absoluteString()));
}

// The entries about one task without the progress steps.
std::vector<std::string> reportsWithoutProgress(const NotificationLog& log, const QMUploadTask& task) {
  // namesFor keeps only entries matching both the task id and the file name, in the order they
  // were posted.
  auto names = log.namesFor(task.taskId, task.fileName.value_or(""));
  // std::erase drops every copy of the progress entry, however many progress steps ran, so the
  // remaining sequence is the same on every run.
  std::erase(names, std::string(kUploadAction) + ":2");
  return names;
}

// Adds a helper that reads a folder back through the file service, so tests check what a client
// would list and not only the engine's own records.
class UploadManagerTest : public UploadEngineTest {
 protected:
  // The folder's entries as the file service lists them: name → (gcid, size).
  std::map<std::string, std::pair<std::string, std::uint64_t>> listing(const std::string& folder) {
    std::map<std::string, std::pair<std::string, std::uint64_t>> out;
    bool done = false;
    std::shared_ptr<QMFetchResult> result;
    // Asks for the first 100 entries; the callback only marks completion, and the rows are read
    // from the store below.
    fileService_->fetchFilesWithPath(folder, {0, 100},
                                     [&](const XRAPIResponsePtr&, bool, const Value& data) {
                                       result = data.object<QMFetchResult>();
                                       done = true;
                                     });
    // Waits for the first answer, which may come from the cache before the server's page arrives.
    EXPECT_TRUE(loop().runUntil([&] { return done; }));
    // Waits until no listing is in flight, so the server's page has been fetched and stored.
    EXPECT_TRUE(loop().runUntil([&] { return fileService_->listingsInFlight() == 0; }));
    // Drains the work left on the loop so the stored rows are written before they are queried.
    loop().runUntilIdle();
    // The first answer may come from the cache; the stored rows are the server's page.
    for (const auto& f : QMFile::instancesWhere("parentPath = ? ORDER BY serverOrder", {folder}))
      out[f->fileName] = {f->gcid.value_or(""), f->fileSize};
    // Keyed by file name, so if two rows shared a name the later row in serverOrder would replace
    // the earlier one.
    return out;
  }
};

// Four files cover the cases: empty (no content id, fails), small, one byte over 10 MiB, and
// held.bin, whose content the backend already has, so it should finish without being sent.
TEST_F(UploadManagerTest, AMixedListGoesThroughTheThreePhasesAndIntoTheListing) {
  ASSERT_TRUE(drive_->addFolder(kUid, "/Uploads"));
  // The same bytes go to the backend and to the local file, so the content ids match and the
  // service can recognise the content as already held.
  const auto held = patternBytes(300'000, 9);
  backend_->addContent(held, "held.bin", kAppKey);
  struct File {
    const char* name;
    platform::Bytes bytes;
  } files[] = {{"empty.bin", {}},
               {"small.txt", patternBytes(1'000, 1)},
               {"big.bin", patternBytes(10'485'761, 2)},
               {"held.bin", held}};
  QMUploadManager::TaskList tasks;
  std::vector<std::string> gcids;
  for (const auto& f : files) {
    const std::string path = writeFile(f.name, f.bytes);
    gcids.push_back(gcidOfFile(path));
    tasks.push_back(fileTask(path, "/Uploads"));
  }
  NotificationLog log(kReports);
  auto engine = makeEngine();
  // active counts the phase queues busy now and mostActive the highest count seen, which shows
  // whether phases of different tasks overlap.
  std::atomic<int> active{0}, mostActive{0};
  std::vector<platform::Observable<bool>::Token> tokens;
  for (const auto& q : {engine->hashQueue(), engine->tesselUploadQueue(), engine->commitQueue()}) {
    tokens.push_back(q->isActiveProperty().observe([&](const bool& was, const bool& is) {
      // Counts only false-to-true and true-to-false changes, so a repeated report of the same
      // state leaves the count unchanged.
      if (is && !was) mostActive.store(std::max(mostActive.load(), ++active));
      if (!is && was) --active;
    }));
  }

  engine->enqueueUploadTaskList(tasks);
  ASSERT_TRUE(runUntil([&] { return allFinished(tasks); }));
  ASSERT_TRUE(runUntil([&] { return engine->status() == QMUploadManagerStatusFinished; }));
  settle();
  // Dropping the tokens ends the observation before the assertions, so later queue changes no
  // longer touch active.
  tokens.clear();

  // At least two of the three queues must have been busy at once; strictly one task at a time
  // would peak at 1.
  EXPECT_GE(mostActive.load(), 2) << "the phases of different tasks overlap";
  // Empty content has no content id: it ends failed, and says why.
  EXPECT_EQ(tasks[0]->taskState, QMUploadTaskStateFailed);
  EXPECT_TRUE(log.of(QMUploadTaskDeletedNotification).empty());
  ASSERT_EQ(log.of(QMUploadTaskFailedNotification).size(), 1u);
  EXPECT_EQ(log.of(QMUploadTaskFailedNotification)[0][QMUploadTaskLocalPathKey], Value(*tasks[0]->localPath));

  auto listed = listing("/Uploads");
  // Three entries: the four files less the empty one that failed.
  EXPECT_EQ(listed.size(), 3u);
  // Starts at 1 to skip the empty file, which has its own checks above.
  for (std::size_t i = 1; i < tasks.size(); ++i) {
    const auto& task = tasks[i];
    SCOPED_TRACE(*task->fileName);
    const std::string& gcid = gcids[i];
    EXPECT_EQ(task->taskState, QMUploadTaskStateCompleted);
    EXPECT_EQ(task->uploadPhase, QMUploadPhaseDone);
    EXPECT_EQ(task->gcid, gcid);
    EXPECT_EQ(task->fileSize, files[i].bytes.size());
    EXPECT_TRUE(task->photoId);
    ASSERT_TRUE(listed.count(*task->fileName));
    // The listing's gcid may be lower case, while gcidOfFile gives upper case, so it is
    // upper-cased first.
    EXPECT_EQ(platform::uppercaseString(listed[*task->fileName].first), gcid);
    EXPECT_EQ(listed[*task->fileName].second, files[i].bytes.size());
    // The backend stores content under the task's tesselId; comparing bytes shows that the content
    // held (or sent) is exactly the file's.
    auto stored = backend_->contentBytes(*task->tesselId);
    ASSERT_TRUE(stored);
    EXPECT_TRUE(*stored == files[i].bytes);
    // In the order of the reports: begin, success.
    EXPECT_EQ(reportsWithoutProgress(log, *task),
              (std::vector<std::string>{std::string(kUploadAction) + ":3", QMUploadTaskBeginNotification,
                                        std::string(kUploadAction) + ":0", QMUploadTaskSuccessNotification}));
    // The uploaded file moved into its entry's file cache.
    EXPECT_FALSE(platform::fileSystem().info(*task->localFilePath()));
    // The local file is gone from its path and found at the cache path of the task's temporary
    // file.
    EXPECT_TRUE(platform::fileSystem().info(*task->temporaryFile()->storeCachePath()));
  }
  // The held content was not sent again: one single upload (small.txt).
  EXPECT_EQ(hosts_.upload().requests().size() > 0, true);
  // held.bin sends nothing and small.txt sends one POST to this path, so big.bin must use other
  // requests, leaving one.
  int singleUploads = 0;
  for (const auto& r : hosts_.upload().requests())
    if (r.method == "POST" && r.path == "/rest/1.0/file") ++singleUploads;
  EXPECT_EQ(singleUploads, 1);

  // Each success ends with progress 100; transfer states 1 and 4 per task, 2 at the end.
  int hundreds = 0;
  // Three tasks succeed and each ends with one progress-100 update; the empty file fails and adds
  // none.
  for (const auto& u : log.of(QMUploadTaskUpdatedNotification)) hundreds += u["progress"].intValue() == 100;
  EXPECT_EQ(hundreds, 3);
  std::vector<std::int64_t> states;
  for (const auto& s : log.of("QMTransferTaskStateNotification")) states.push_back(s["QMTransferTaskStateKey"].intValue());
  // Transfer state 1 and 4 each appear once for each of the three successful tasks, and state 2
  // appears once, when the whole engine finishes.
  EXPECT_EQ(std::count(states.begin(), states.end(), 1), 3);
  EXPECT_EQ(std::count(states.begin(), states.end(), 4), 3);
  EXPECT_EQ(std::count(states.begin(), states.end(), 2), 1) << "finished";
  // Finished transfer-list tasks stay for the list.
  EXPECT_EQ(QMUploadManager::numberOfCompletedTasksOfStoreType(QMUploadTaskStoreTransferList), 3);
}

// A list is handed to the engine as one batch: its tasks are stored together
// (one announcement of their rows) and every one of them runs.
TEST_F(UploadManagerTest, AListIsStoredTogetherAndEveryTaskRuns) {
  ASSERT_TRUE(drive_->addFolder(kUid, "/Batch"));
  QMUploadManager::TaskList tasks;
  for (int i = 0; i < 5; ++i)
    tasks.push_back(fileTask(writeFile("batch" + std::to_string(i) + ".bin", patternBytes(2'000 + i, 40 + i)), "/Batch"));
  std::vector<std::size_t> inserted;
  auto observation = platform::NotificationCenter::defaultCenter().addObserver(
      platform::kRecordsDidInsertNotification, platform::classObject<QMUploadTask>(), nullptr,
      [&](const platform::Notification& n) { inserted.push_back(platform::recordsIn<QMUploadTask>(n).size()); });
  auto engine = makeEngine();
  engine->enqueueUploadTaskList(tasks);
  ASSERT_TRUE(runUntil([&] { return allFinished(tasks); }));
  settle();
  // Removed before the checks so later inserts cannot add entries.
  observation.remove();
  EXPECT_EQ(inserted, std::vector<std::size_t>{5});
  for (const auto& task : tasks) EXPECT_EQ(task->taskState, QMUploadTaskStateCompleted);
  EXPECT_EQ(drive_->names(kUid, "/Batch").size(), 5u);
}

// Gate at 1: the backup task, created with 0, is below it, so the datasource's fetch skips it
// while mine runs.
TEST_F(UploadManagerTest, BackupTasksWaitBelowThePriorityGateAndFinishedOnesGoAtTheDrain) {
  auto engine = makeEngine();
  engine->setLowestPriorityAllowed(1);
  auto backup = fileTask(writeFile("photo.jpg", patternBytes(5'000, 3)), "/Backup", 0);
  backup->taskSource = QMUploadTaskSourceBackup;
  // StoreNone keeps the backup task off the transfer list, so once finished it is deleted at the
  // drain, while mine stays.
  backup->taskStore = QMUploadTaskStoreNone;
  auto mine = fileTask(writeFile("mine.txt", patternBytes(6'000, 4)), "/Mine");
  ASSERT_TRUE(drive_->addFolder(kUid, "/Backup"));
  ASSERT_TRUE(drive_->addFolder(kUid, "/Mine"));
  engine->enqueueUploadTaskList({backup, mine});
  ASSERT_TRUE(runUntil([&] { return mine->hasCompleted; }));
  settle();
  // Still waiting at the hash phase: the gate kept it from being taken at all.
  EXPECT_EQ(backup->taskState, QMUploadTaskStateWaiting);
  EXPECT_EQ(backup->uploadPhase, QMUploadPhaseHash);
  // One addFile call, mine's; the backup task never reached commit.
  EXPECT_EQ(gateway_->callCount("addFile"), 1);

  // Lowered, the gate lets the backup task through at the queues' next cycle.
  engine->setLowestPriorityAllowed(0);
  // Lowering the gate alone starts nothing; resumeQueue makes the queues look for jobs again.
  engine->resumeQueue();
  ASSERT_TRUE(runUntil([&] { return backup->isDeleted(); })) << "a finished backup task goes at the drain";
  EXPECT_TRUE(drive_->entry(kUid, "/Backup/photo.jpg"));
  EXPECT_FALSE(mine->isDeleted());
  // Only mine's row is left; the backup task's row went at the drain.
  EXPECT_EQ(QMUploadTask::countWhere(), 1);
}

// addFile fails with errno 10001 for three calls, which uses up the task's attempts at commit.
TEST_F(UploadManagerTest, UsingUpTheAttemptsPausesTheEngineAndTheTaskStartsOverOnResume) {
  ASSERT_TRUE(drive_->addFolder(kUid, "/Docs"));
  auto task = fileTask(writeFile("doc.txt", patternBytes(2'000, 5)), "/Docs");
  gateway_->scriptErrno("addFile", "10001", 3);
  NotificationLog log(kReports);
  auto engine = makeEngine();
  engine->enqueueUploadTask(task);
  ASSERT_TRUE(runUntil([&] { return !log.of(QMUploadTaskFailedNotification).empty(); }));
  settle();
  // Three attempts, matching the three scripted failures, before the engine gives up.
  EXPECT_EQ(gateway_->callCount("addFile"), 3);
  EXPECT_EQ(engine->status(), QMUploadManagerStatusPaused);
  EXPECT_TRUE(engine->isAllQueuePaused());
  // After the limit the task is reset, not left failed: waiting at the hash phase, attempts back
  // to 0 and gcid cleared, so a resume starts it over.
  EXPECT_EQ(task->taskState, QMUploadTaskStateWaiting);
  EXPECT_EQ(task->uploadPhase, QMUploadPhaseHash);
  EXPECT_EQ(task->attemptCount, 0u);
  EXPECT_FALSE(task->gcid);
  EXPECT_EQ(log.of(QMUploadTaskFailedNotification)[0]["taskId"], Value(task->taskId));

  engine->resumeQueue();
  ASSERT_TRUE(runUntil([&] { return task->hasCompleted; }));
  EXPECT_EQ(task->taskState, QMUploadTaskStateCompleted);
  // The fourth call falls outside the scripted failures and succeeds.
  EXPECT_EQ(gateway_->callCount("addFile"), 4);
}

// A resume (the backup policy calls it whenever it likes) that comes while
// the upload queue's job is ending, after the task's upload failed, leaves the
// task waiting: marked running, no queue would take it again.
TEST_F(UploadManagerTest, AResumeWhileAFailedUploadEndsLeavesTheTaskToBeTakenAgain) {
  ASSERT_TRUE(drive_->addFolder(kUid, "/Docs"));
  auto task = fileTask(writeFile("doc.txt", patternBytes(2'000, 6)), "/Docs");
  hosts_.upload().script("POST", "/rest/1.0/file", {.status = 500, .body = "{}", .times = 1});
  auto engine = makeEngine();
  int resumes = 0;
  // Delivered on the main thread while the queue still holds the failed job.
  auto observation = platform::NotificationCenter::defaultCenter().addObserver(
      JNQueueJobDidFailNotification, engine->tesselUploadQueue().get(), nullptr,
      [&](const platform::Notification&) {
        // Counted to confirm exactly one failure reached the queue and the resume ran once.
        ++resumes;
        engine->resumeQueue();
      });
  engine->enqueueUploadTask(task);
  // The result is kept and the observer removed before asserting, so a failed wait still removes
  // the observer.
  const bool completed = runUntil([&] { return task->hasCompleted; }, 20);
  observation.remove();
  EXPECT_EQ(resumes, 1);
  ASSERT_TRUE(completed) << task->description();
  EXPECT_EQ(task->taskState, QMUploadTaskStateCompleted);
  EXPECT_TRUE(drive_->entry(kUid, "/Docs/doc.txt"));
}

// Each case scripts the storage service's answer about the file it stored and checks whether the
// task goes on or starts over, which gcid it keeps and which analytics event is recorded.
TEST_F(UploadManagerTest, TheStoredDigestsDecideWhetherATaskGoesOnOrStartsOver) {
  auto tracker = FDAnalytics::sharedInstaceWithAppKey(std::string(32, 'k'), std::string(128, 's'));
  // A flush interval of 0 is set so recorded events can be read from eventsQueue after each case.
  tracker->setFlushInterval(0);
  ASSERT_TRUE(drive_->addFolder(kUid, "/Sums"));
  const std::string otherGcid(40, 'a');
  struct Case {
    const char* name;
    Value answer;  // the storage service's record of the stored file
    const char* event;
    bool startsOver;
    bool takesServiceGcid;
  } cases[] = {
      {"gcid differs: the service's id wins", Value{{"id", "T-1"}, {"gcid", otherGcid}, {"size", 3000}}, "E3087",
       false, true},
      {"md5 in other letter case only", Value{{"id", "T-2"}, {"md5", "MD5"}, {"size", 3000}}, "", false, false},
      {"md5 differs", Value{{"id", "T-3"}, {"md5", std::string(32, '0')}, {"size", 3000}}, "", true, false},
      {"no digest", Value{{"id", "T-4"}, {"size", 3000}}, "E3088", true, false},
  };
  std::uint64_t seed = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tracker->reset();
    // ++seed gives each case different content, so the service has not seen it from an earlier
    // case.
    const auto bytes = patternBytes(3'000, ++seed);  // content the service does not hold yet
    const std::string path = writeFile(std::string("sum-") + c.answer["id"].text(), bytes);
    const std::string localGcid = gcidOfFile(path);
    auto task = fileTask(path, "/Sums");
    Value answer = c.answer;
    // The "MD5" marker becomes the real digest in lower case, so the answer matches only when
    // letter case is ignored.
    if (answer["md5"].text() == "MD5") answer["md5"] = platform::lowercaseString(md5HashString(bytes));
    hosts_.upload().script("POST", "/rest/1.0/file",
                           {.body = localsvc::StorageService::envelope(0, "", answer), .times = 1});
    NotificationLog log(kReports);
    auto engine = makeEngine();
    engine->enqueueUploadTask(task);
    ASSERT_TRUE(runUntil([&] { return task->hasCompleted; }));
    settle();
    // A restarted task hashes and uploads again; the second upload is the service's own.
    EXPECT_EQ(log.of(QMUploadTaskBeginNotification).size(), c.startsOver ? 2u : 1u);
    // When the service's gcid wins, the task takes it upper-cased; otherwise it keeps the local
    // one.
    EXPECT_EQ(*task->gcid, c.takesServiceGcid ? platform::uppercaseString(otherGcid) : localGcid);
    if (!c.startsOver) {
      // Only a task that went on keeps the id from the scripted answer; a restarted one got its id
      // from the second upload.
      EXPECT_EQ(*task->tesselId, answer["id"].text());
    }
    std::vector<std::string> events;
    for (const Value& record : tracker->eventsQueue()) events.push_back(record["event"].text());
    EXPECT_EQ(events, std::string(c.event).empty() ? std::vector<std::string>{} : std::vector<std::string>{c.event});
    // For a gcid mismatch the event records both ids: the service's upper-cased and the local one.
    if (std::string(c.event) == "E3087") {
      EXPECT_EQ(tracker->eventsQueue()[0]["properties"],
                (Value{{"tessel_gcid", Value(platform::uppercaseString(otherGcid))}, {"local_gcid", Value(localGcid)}}));
    }
    // Pausing, settling and resetting engine_ makes the next case start with a fresh engine.
    engine->pauseQueue();
    settle();
    engine_.reset();
  }
  tracker->reset();
  // An empty sync on the tracker's serial queue waits for queued work to finish before the test
  // ends.
  tracker->serialQueue()->sync([] {});
}

// A task left hashed whose file is gone (a sign-out emptied the caches) is
// dropped at its storage upload; the engine goes on with the others.
TEST_F(UploadManagerTest, AFileGoneAfterItsHashIsDroppedAndTheEngineGoesOn) {
  ASSERT_TRUE(drive_->addFolder(kUid, "/Gone"));
  const std::string path = writeFile("gone.txt", patternBytes(2'000, 31));
  auto gone = fileTask(path, "/Gone");
  // The task is stored as already hashed, at the storage-upload phase, and never enqueued; the
  // engine finds it in the table through the phase queue's datasource.
  gone->gcid = gcidOfFile(path);
  gone->md5 = platform::uppercaseString(md5HashString(patternBytes(2'000, 31)));
  gone->uploadPhase = QMUploadPhaseTesselUpload;
  ASSERT_TRUE(gone->save());
  // Removed after the row is saved, so the file is missing by the time the storage upload is
  // attempted.
  std::filesystem::remove(path);
  auto kept = fileTask(writeFile("kept.txt", patternBytes(3'000, 32)), "/Gone");
  NotificationLog log(kReports);
  auto engine = makeEngine();
  engine->enqueueUploadTask(kept);
  ASSERT_TRUE(runUntil([&] { return kept->hasCompleted && !log.of(QMUploadTaskDeletedNotification).empty(); }));
  settle();
  EXPECT_TRUE(gone->isDeleted());
  // The deleted report carries the gone file's local path as its asset URL.
  EXPECT_EQ(log.of(QMUploadTaskDeletedNotification)[0][QMUploadTaskDeletedAssetUrlKey].text(), *gone->localPath);
  // Dropped and not failed: no failure report and no pause, so the kept task still runs.
  EXPECT_TRUE(log.of(QMUploadTaskFailedNotification).empty());
  EXPECT_NE(engine->status(), QMUploadManagerStatusPaused);
  EXPECT_EQ(listing("/Gone").size(), 1u);
  std::size_t sent = 0;
  for (const auto& r : hosts_.upload().requests())
    if (r.method == "POST" && r.path == "/rest/1.0/file") ++sent;
  // The gone task never sends its content.
  EXPECT_EQ(sent, 1u);  // the kept file's only
}

// Tasks that can never be uploaded end at once, while another upload still
// runs: an empty file ends failed with its own reason (its row kept for the
// transfer list), a file really removed after its hash is dropped as gone.
// No queue is left waiting on either: the engine finishes.
TEST_F(UploadManagerTest, AnEmptyFileEndsFailedAndARemovedFileIsDroppedAtOnceAndTheEngineFinishes) {
  ASSERT_TRUE(drive_->addFolder(kUid, "/Ends"));
  // The first storage upload hangs until released: the upload queue is busy.
  localsvc::ScriptedAnswer stall;
  // Stall holds the first storage POST open until releaseStalls, keeping the upload queue busy.
  stall.fault = localsvc::Fault::Stall;
  stall.times = 1;
  hosts_.upload().script("POST", "/rest/1.0/file", stall);
  NotificationLog log(kReports);
  auto engine = makeEngine();
  auto blocker = fileTask(writeFile("blocker.bin", patternBytes(2'000, 61)), "/Ends");
  engine->enqueueUploadTask(blocker);
  const auto storing = [&] {
    for (const auto& r : hosts_.upload().requests())
      if (r.method == "POST" && r.path == "/rest/1.0/file") return true;
    return false;
  };
  // Waits until the blocker's POST has arrived, so the upload queue is surely occupied before the
  // next tasks come.
  ASSERT_TRUE(runUntil(storing));

  auto empty = fileTask(writeFile("empty.txt", {}), "/Ends");
  const std::string removedPath = writeFile("removed.txt", patternBytes(3'000, 62));
  auto removed = fileTask(removedPath, "/Ends");
  engine->enqueueUploadTaskList({empty, removed});
  // The empty file ends at its hash, while the blocker still hangs.
  ASSERT_TRUE(runUntil([&] { return !log.of(QMUploadTaskFailedNotification).empty(); }));
  // The removed file hashes normally and then waits at the storage-upload phase behind the
  // blocker.
  ASSERT_TRUE(runUntil([&] { return removed->uploadPhase == QMUploadPhaseTesselUpload; }));
  const Value failed = log.of(QMUploadTaskFailedNotification)[0];
  EXPECT_EQ(failed["taskId"].intValue(), empty->taskId);
  EXPECT_NE(failed[QMUploadTaskFailedErrorKey].stringValue().find("an empty file is not uploaded"), std::string::npos)
      << failed[QMUploadTaskFailedErrorKey].stringValue();
  EXPECT_EQ(empty->taskState, QMUploadTaskStateFailed);
  EXPECT_TRUE(empty->hasCompleted);
  EXPECT_FALSE(empty->isDeleted());
  // The failed empty task is the only failed transfer-list task.
  EXPECT_EQ(QMUploadManager::tasksOfStoreType(QMUploadTaskStoreTransferList, QMUploadTaskStateFailed),
            QMUploadManager::TaskList{empty})
      << "the transfer list shows it failed";
  // No pause reason is set: the empty file's failure does not stop the engine as used-up attempts
  // do.
  EXPECT_FALSE(engine->pauseReason());
  EXPECT_NE(engine->status(), QMUploadManagerStatusPaused) << "nothing else stops for it";

  // Removed after its hash, before its storage upload.
  std::filesystem::remove(removedPath);
  hosts_.upload().releaseStalls();
  ASSERT_TRUE(runUntil([&] { return engine->status() == QMUploadManagerStatusFinished; }));
  settle();
  EXPECT_TRUE(blocker->hasCompleted);
  EXPECT_TRUE(removed->isDeleted());
  const auto dropped = log.of(QMUploadTaskDeletedNotification);
  ASSERT_EQ(dropped.size(), 1u) << "the empty file is not dropped as gone";
  EXPECT_EQ(dropped[0][QMUploadTaskDeletedAssetUrlKey].text(), *removed->localPath);
  EXPECT_NE(dropped[0][QMUploadTaskDeletedErrorKey].stringValue().find("the content is gone"), std::string::npos)
      << dropped[0][QMUploadTaskDeletedErrorKey].stringValue();
  EXPECT_EQ(log.of(QMUploadTaskFailedNotification).size(), 1u);
  EXPECT_THAT(reportsWithoutProgress(log, *empty),
              ::testing::Contains(std::string(kUploadAction) + ":" + std::to_string(QMUploadActionStatusFailure)));
  // All three queues are idle at the end: none waits on the failed or the dropped task.
  for (const auto& queue : {engine->hashQueue(), engine->tesselUploadQueue(), engine->commitQueue()})
    EXPECT_FALSE(queue->isActive());
  EXPECT_FALSE(empty->isDeleted()) << "kept at the drain: the transfer list's";
  EXPECT_EQ(listing("/Ends").size(), 1u) << "only the blocker reached the drive";
}

}  // namespace

// Each status change reaches observers once as a (from, to) pair; a second pause with no change
// adds nothing.
TEST_F(UploadManagerTest, EveryStatusChangeIsToldToTheObserversOnce) {
  ASSERT_TRUE(drive_->addFolder(kUid, "/Docs"));
  auto engine = makeEngine();
  // The observer may run on another thread, so the recorded pairs are guarded.
  std::mutex mu;
  std::vector<std::pair<std::int32_t, std::int32_t>> changes;
  auto token = engine->statusChanges().observe([&](std::int32_t from, std::int32_t to) {
    std::lock_guard lock(mu);
    changes.emplace_back(from, to);
  });
  auto task = fileTask(writeFile("doc.txt", patternBytes(3'000, 9)), "/Docs");
  engine->enqueueUploadTask(task);
  ASSERT_TRUE(runUntil([&] { return engine->status() == QMUploadManagerStatusFinished; }));
  engine->pauseQueue();
  engine->pauseQueue();  // no change: nobody is told
  settle();
  std::lock_guard lock(mu);
  const std::vector<std::pair<std::int32_t, std::int32_t>> expected = {
      {QMUploadManagerStatusNotSet, QMUploadManagerStatusRunning},
      {QMUploadManagerStatusRunning, QMUploadManagerStatusFinished},
      {QMUploadManagerStatusFinished, QMUploadManagerStatusPaused}};
  EXPECT_EQ(changes, expected);
  // The observable's current value agrees with status().
  EXPECT_EQ(engine->statusChanges().get(), engine->status());
}
