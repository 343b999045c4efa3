#include "transfer/Services/QMDownloadManager/QMDownloadManager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <csignal>
#include <functional>
#include <utility>

#include <unistd.h>

#include "platform/foundation/file_system.h"
#include "platform/foundation/paths.h"
#include "platform/ui/application.h"
#include "platform/foundation/test_support.h"
#include "transfer/Services/QMDownloadManager/test_support.h"
#include "transfer/Services/QMFileService/QMFile.h"
#include "transfer/Tessel/TesselDownloadRequestOperation.h"
#include "transfer/Tessel/test_support.h"

using downloadtest::DownloadFixture;
using downloadtest::fileBytes;
using platform::Bytes;
using tesseltest::patternBytes;

namespace {

class QMDownloadManagerTest : public DownloadFixture {
 protected:
  // Downloads `bytes` (stored already under `id`) to `remote`, whose answer
  // stops after its first `piece` bytes until the stalls are released; answers
  // the task once its partial file holds that piece.
  QMDownloadTaskPtr downloadFirstPiece(const Bytes& bytes, const std::string& id, const std::string& remote,
                                       std::size_t piece) {
    hosts_.download().script("GET", downloadtest::kFilePath,
                             {.body = std::string(bytes.begin(), bytes.end()),
                              .contentType = "application/octet-stream",
                              .fault = localsvc::Fault::SplitBody,
                              .times = 1,
                              .firstPieceLength = piece});
    auto task = download(id, remote);
    const std::string partial = partialFile(*task);
    waitFor([&] { return TesselDownloadRequestOperation::fileSizeForPath(partial) == std::int64_t(piece); },
            "the first piece");
    return task;
  }
  // Runs a download until it completes, fails or pauses; each time it waits
  // to go on after a connection that ended early, the clock moves past the
  // wait, and nothing is asked of the storage meanwhile.
  void runToTheEnd(const QMDownloadTaskPtr& task) {
    const auto ended = [&] {
      return task->state == QMDownloadTaskStateCompleted || task->state == QMDownloadTaskStateFailed ||
             task->state == QMDownloadTaskStatePaused;
    };
    for (std::uint64_t waits = 0;; ++waits) {
      waitFor([&] { return ended() || task->retries > waits; }, "the download's end or its next wait");
      if (ended()) return;
      EXPECT_EQ(task->state, QMDownloadTaskStateWaiting);
      loop().runUntilIdle();
      EXPECT_EQ(requestsTo(hosts_.download(), downloadtest::kFilePath).size(), waits + 1);
      loop().advanceTime(QMDownloadRetryDelay);
    }
  }
  static std::string partialFile(const QMDownloadTask& task) {
    return platform::Paths::tmp() + "/Incomplete/" +
           TesselDownloadRequestOperation::md5StringForString(*task.localURL());
  }
};

TEST_F(QMDownloadManagerTest, ADownloadByIdOrByGcidIsQueuedRunsAndLandsUnderItsId) {
  const Bytes bytes = patternBytes(3'000'000, 1);
  const auto stored = backend_->addContent(bytes, "a.bin");
  struct Case {
    const char* name;
    std::optional<std::string> tesselId, gcid;
    std::string transferId, source;
  };
  const Case cases[] = {
      {"by storage id", stored.id, stored.gcid, stored.id, ""},
      {"by gcid alone", std::nullopt, stored.gcid, stored.gcid, "plimbo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hosts_.clearRequests();
    states_.clear();
    std::size_t observed = 0;
    manager_->setTaskObserveBlock([&](const std::vector<QMDownloadTaskPtr>& tasks) { observed += tasks.size(); });
    std::vector<platform::Value> changes;
    auto changed = platform::NotificationCenter::defaultCenter().addObserver(
        QMDownloadTasksChangedNotification, nullptr, nullptr,
        [&](const platform::Notification& n) { changes.push_back(n.userInfo); });

    auto task = manager_->downloadWithTesselId(c.tesselId, c.gcid, "/docs/a.bin", "a.bin", QMDownloadTaskOptionPersist);
    ASSERT_TRUE(task);
    EXPECT_EQ(task->state, QMDownloadTaskStateWaiting);
    EXPECT_EQ(task->attempts, 1u);
    EXPECT_EQ(task->tesselId, c.tesselId.value_or(""));
    EXPECT_EQ(task->filePath, c.transferId.substr(0, 2) + "/" + c.transferId);
    EXPECT_EQ(manager_->cacheTaskWithTesselId(c.transferId), task);
    EXPECT_EQ(states_, std::vector<std::int64_t>{QMTransferTaskStateRunning});
    waitForState(task, QMDownloadTaskStateCompleted);

    EXPECT_EQ(fileBytes(*task->localURL()), bytes);
    EXPECT_EQ(*task->localURL(), downloads() + "/" + *task->filePath);
    EXPECT_EQ(task->percentage, 100);
    EXPECT_EQ(task->totalBytes, 3'000'000);
    EXPECT_GT(task->lastReceiveTime, 0) << "no progress stored";
    EXPECT_GT(task->partialBytes(), 0);
    EXPECT_TRUE(posted(QMTransferTaskStateFinished));
    const auto requests = requestsTo(hosts_.download(), downloadtest::kFilePath);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].queryValue("fileIds"), c.transferId);
    EXPECT_EQ(requests[0].queryValue("source"), c.source);
    loop().runUntilIdle();
    // Running and completed at least: the enqueue is the task's insert, and a
    // download done before the main thread takes its first report is running
    // only once, at 100.
    EXPECT_GE(observed, 2u);
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(changes.back().find(QMDownloadTasksChangedKey)->list().front().object<QMDownloadTask>(), task);

    // Asked again: the same task, nothing fetched again.
    EXPECT_EQ(manager_->downloadWithTesselId(c.tesselId, c.gcid, "/docs/a.bin", "a.bin", QMDownloadTaskOptionPersist),
              task);
    loop().runUntilIdle();
    EXPECT_EQ(requestsTo(hosts_.download(), downloadtest::kFilePath).size(), 1u);
    EXPECT_EQ(task->attempts, 1u);
    manager_->setTaskObserveBlock(nullptr);
  }
  // The two tasks are stored, newest first, and neither is cached under an empty id.
  const auto all = QMDownloadManager::allTasks();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0]->tesselId, "");
  EXPECT_EQ(QMDownloadManager::numberOfCompletedTasks(), 2u);
  EXPECT_EQ(QMDownloadManager::numberOfUncompletedTasks(), 0u);
  EXPECT_EQ(QMDownloadManager::tasksFromServerDirectoryPath("/docs/").size(), 2u);
  EXPECT_TRUE(QMDownloadManager::tasksFromServerDirectoryPath("/other/").empty());
  EXPECT_FALSE(manager_->cacheTaskWithTesselId(""));
}

TEST_F(QMDownloadManagerTest, PausingStoppingAndResumingTheQueue) {
  const auto first = backend_->addContent(patternBytes(200'000, 2), "p.bin");
  const auto second = backend_->addContent(patternBytes(200'000, 3), "s.bin");
  // Both answers stall: the transfers are under way.
  hosts_.download().script("GET", downloadtest::kFilePath, {.fault = localsvc::Fault::Stall});
  auto paused = download(first.id, "/docs/p.bin");
  auto stopped = download(second.id, "/docs/s.bin");
  waitFor([&] { return requestsTo(hosts_.download(), downloadtest::kFilePath).size() == 2; }, "both requests");

  states_.clear();
  manager_->pauseQueue();
  EXPECT_EQ(paused->state, QMDownloadTaskStatePaused);
  EXPECT_EQ(stopped->state, QMDownloadTaskStatePaused);
  EXPECT_EQ(states_, std::vector<std::int64_t>{QMTransferTaskStateIdle});
  waitFor([&] { return client_->operations().empty(); }, "the transfers' cancellation");
  hosts_.download().releaseStalls();
  hosts_.download().clearScripts();

  manager_->stopTask(stopped);
  EXPECT_EQ(QMDownloadManager::stopTasks(), std::vector<QMDownloadTaskPtr>{stopped});
  EXPECT_EQ(QMDownloadManager::awaitTasks(), std::vector<QMDownloadTaskPtr>{paused});
  manager_->resumeQueue();
  waitForState(paused, QMDownloadTaskStateCompleted);
  EXPECT_EQ(stopped->state, QMDownloadTaskStateStopped);
  EXPECT_EQ(paused->attempts, 2u);

  manager_->startQueue();
  waitForState(stopped, QMDownloadTaskStateCompleted);
  EXPECT_EQ(fileBytes(*stopped->localURL()), patternBytes(200'000, 3));

  // A cancelled task stays so until it is enqueued again.
  manager_->cancelTaskWithTesselId(first.id);
  EXPECT_EQ(paused->state, QMDownloadTaskStateCancelled);
  manager_->startQueue();
  EXPECT_EQ(paused->state, QMDownloadTaskStateCancelled);
}

TEST_F(QMDownloadManagerTest, ATransportErrorPausesAServerOrFileErrorFails) {
  const Bytes bytes = patternBytes(2'000'000, 4);
  const auto stored = backend_->addContent(bytes, "e.bin");
  platform::FaultInjectingFileSystem faults;
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::uint64_t state;
    const char* domain;
  };
  const Case cases[] = {
      {"the service answers an error",
       [&] {
         hosts_.api().script("GET", "/rest/1.0/file/meta",
                             {.body = localsvc::StorageService::envelope(localsvc::kStorageCodeNotFound, "no file"),
                              .times = 1});
       },
       QMDownloadTaskStateFailed, TesselErrorDomain},
      // A server whose answer is shorter than the file (it says so itself;
      // asked without a range, which the local server would honour itself).
      {"the answer is shorter than the file",
       [&] {
         platform::removeItem(platform::Paths::tmp() + "/Incomplete");
         hosts_.download().script("GET", downloadtest::kFilePath,
                                  {.body = "cut short", .contentType = "application/octet-stream", .times = 1});
       },
       QMDownloadTaskStatePaused, platform::kURLErrorDomain},
      {"the file cannot be moved into place",
       [&] { faults.inject(platform::FileOperation::Rename, platform::FileFault::NoPermission, 1, "/Downloads/"); },
       QMDownloadTaskStateFailed, platform::kCocoaErrorDomain},
      // Last: the host stays away.
      {"the download host cannot be reached", [&] { hosts_.download().stop(); }, QMDownloadTaskStatePaused,
       platform::kURLErrorDomain},
  };
  platform::ScopedFileSystem use(faults);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    states_.clear();
    c.arrange();
    auto task = download(stored.id, "/docs/e" + std::to_string(n++) + ".bin");
    ASSERT_NO_FATAL_FAILURE(waitFor([&] { return task->state == c.state && task->error; }, "the failure"));
    EXPECT_EQ(task->error->domain, c.domain);
    EXPECT_EQ(posted(QMTransferTaskStateFailed), c.state == QMDownloadTaskStateFailed);
    EXPECT_FALSE(posted(QMTransferTaskStateFinished));
    EXPECT_FALSE(platform::fileSystem().exists(*task->localURL()));
    // Stored as it ended.
    EXPECT_EQ(QMDownloadManager::tasksOfState(c.state).front(), task);
    manager_->deleteTask(task);
  }
}

// A paused download resumes with the queue, from the bytes it holds.
TEST_F(QMDownloadManagerTest, APausedDownloadResumesWithTheQueueFromItsBytes) {
  const Bytes bytes = patternBytes(2'000'000, 14);
  const auto stored = backend_->addContent(bytes, "p.bin");
  constexpr std::size_t kPiece = 700'000;
  auto task = downloadFirstPiece(bytes, stored.id, "/docs/resumed.bin", kPiece);
  manager_->pauseQueue();
  EXPECT_EQ(task->state, QMDownloadTaskStatePaused);
  waitFor([&] { return client_->operations().empty(); }, "the transfer's cancellation");
  hosts_.download().releaseStalls();
  hosts_.clearRequests();
  manager_->resumeQueue();
  waitForState(task, QMDownloadTaskStateCompleted);
  EXPECT_EQ(fileBytes(*task->localURL()), bytes);
  EXPECT_EQ(requestsTo(hosts_.download(), downloadtest::kFilePath).at(0).header("Range"),
            "bytes=" + std::to_string(kPiece - 1) + "-");
}

// The server closes the connection half-way through the body, or the
// connection is reset there (as a lost network ends it). The task waits a
// moment, the queue enqueues it again and the client asks for the rest with
// a range; when every connection of its transfers ends early, the task is
// paused with that error and keeps its bytes, and the queue's resume (as
// when the network comes back) goes on from them.
TEST_F(QMDownloadManagerTest, ADownloadWhoseConnectionEndsEarlyGoesOnFromItsBytesOrPausesWithinItsAttempts) {
  using Cut = localsvc::StorageBackend::DownloadCut;
  struct Case {
    const char* name;
    int drops;  // downloads cut off half-way; -1: every one
    Cut cut;
    std::uint64_t state;
    std::size_t requests;
  };
  const Case cases[] = {
      {"closed once", 1, Cut::Close, QMDownloadTaskStateCompleted, 2},
      {"closed always", -1, Cut::Close, QMDownloadTaskStatePaused, QMDownloadAttemptLimit},
      {"reset three times", 3, Cut::Reset, QMDownloadTaskStatePaused, QMDownloadAttemptLimit},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hosts_.clearRequests();
    states_.clear();
    // Files of their own: a task of a file another task holds takes that one.
    const Bytes bytes = patternBytes(1'000'001, 13 + n);
    const auto stored = backend_->addContent(bytes, "half.bin");
    backend_->dropDownloadsHalfway(c.drops, c.cut);
    auto task = download(stored.id, "/docs/half" + std::to_string(n++) + ".bin");
    const std::string partial = partialFile(*task);
    ASSERT_NO_FATAL_FAILURE(runToTheEnd(task));
    backend_->clearDownloadDrops();
    ASSERT_EQ(task->state, c.state);
    EXPECT_EQ(task->attempts, c.requests);
    // Every transfer after the first goes on from the bytes the one before left.
    const auto requests = requestsTo(hosts_.download(), downloadtest::kFilePath);
    ASSERT_EQ(requests.size(), c.requests);
    std::uint64_t held = 0;
    for (std::size_t k = 0; k < requests.size(); ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(requests[k].header("Range"), k == 0 ? "" : "bytes=" + std::to_string(held - 1) + "-");
      const std::uint64_t start = k == 0 ? 0 : held - 1;
      held = start + (bytes.size() - start) / 2;
    }
    EXPECT_FALSE(posted(QMTransferTaskStateFailed));
    if (c.state == QMDownloadTaskStateCompleted) {
      EXPECT_EQ(fileBytes(*task->localURL()), bytes);
      EXPECT_FALSE(task->error);
      EXPECT_TRUE(posted(QMTransferTaskStateFinished));
      continue;
    }
    ASSERT_TRUE(task->error);
    EXPECT_EQ(task->error->domain, platform::kURLErrorDomain);
    EXPECT_EQ(task->error->code, platform::kURLErrorNetworkConnectionLost);
    EXPECT_EQ(task->error->userInfo["NSUnderlyingErrorDescription"].text().find("reset") != std::string::npos,
              c.cut == Cut::Reset)
        << task->error->userInfo["NSUnderlyingErrorDescription"].text();
    EXPECT_FALSE(platform::fileSystem().exists(*task->localURL()));
    EXPECT_EQ(QMDownloadManager::tasksOfState(QMDownloadTaskStatePaused), std::vector<QMDownloadTaskPtr>{task});
    EXPECT_EQ(TesselDownloadRequestOperation::fileSizeForPath(partial), static_cast<std::int64_t>(held));
    // Nothing starts it again until the queue resumes.
    loop().advanceTime(QMDownloadRetryDelay);
    EXPECT_EQ(requestsTo(hosts_.download(), downloadtest::kFilePath).size(), c.requests);

    hosts_.clearRequests();
    manager_->resumeQueue();
    waitForState(task, QMDownloadTaskStateCompleted);
    EXPECT_EQ(fileBytes(*task->localURL()), bytes);
    const auto resumed = requestsTo(hosts_.download(), downloadtest::kFilePath);
    ASSERT_EQ(resumed.size(), 1u);
    EXPECT_EQ(resumed[0].header("Range"), "bytes=" + std::to_string(held - 1) + "-");
  }
}

// A task paused and enqueued again while it waits to go on: the enqueue
// starts the one transfer; the end of the wait starts none.
TEST_F(QMDownloadManagerTest, ATaskEnqueuedWhileItWaitsToGoOnIsTransferredOnce) {
  const Bytes bytes = patternBytes(400'001, 15);
  const auto stored = backend_->addContent(bytes, "w.bin");
  backend_->dropDownloadsHalfway(1);
  auto task = download(stored.id, "/docs/w.bin");
  waitFor([&] { return task->retries == 1; }, "the wait to go on");
  manager_->pauseQueue();
  EXPECT_EQ(task->state, QMDownloadTaskStatePaused);
  manager_->resumeQueue();
  loop().advanceTime(QMDownloadRetryDelay);
  waitForState(task, QMDownloadTaskStateCompleted);
  loop().runUntilIdle();
  EXPECT_EQ(fileBytes(*task->localURL()), bytes);
  EXPECT_EQ(task->attempts, 2u);
  const auto requests = requestsTo(hosts_.download(), downloadtest::kFilePath);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].header("Range"), "bytes=" + std::to_string(bytes.size() / 2 - 1) + "-");
}

// A task paused, stopped or deleted while it waits to go on: the end of the
// wait starts no transfer, and the task stays as it was left.
TEST_F(QMDownloadManagerTest, APauseStopOrDeletionDuringTheWaitToGoOnStartsNothing) {
  struct Case {
    const char* name;
    std::function<void(const QMDownloadTaskPtr&)> act;
    std::optional<std::uint64_t> state;  // none: deleted
  };
  const Case cases[] = {
      {"paused", [&](const QMDownloadTaskPtr& t) { manager_->pauseTask(t); }, QMDownloadTaskStatePaused},
      {"stopped", [&](const QMDownloadTaskPtr& t) { manager_->stopTask(t); }, QMDownloadTaskStateStopped},
      {"deleted", [&](const QMDownloadTaskPtr& t) { manager_->deleteTask(t); }, std::nullopt},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hosts_.clearRequests();
    const Bytes bytes = patternBytes(400'001, 30 + n);
    const auto stored = backend_->addContent(bytes, "wait.bin");
    backend_->dropDownloadsHalfway(1);
    auto task = download(stored.id, "/docs/wait" + std::to_string(n++) + ".bin");
    waitFor([&] { return task->retries == 1; }, "the wait to go on");
    ASSERT_EQ(task->state, QMDownloadTaskStateWaiting);
    c.act(task);
    loop().advanceTime(QMDownloadRetryDelay);
    loop().runUntilIdle();
    EXPECT_EQ(requestsTo(hosts_.download(), downloadtest::kFilePath).size(), 1u);
    EXPECT_TRUE(client_->operations().empty());
    EXPECT_EQ(task->attempts, 1u);
    if (c.state) {
      EXPECT_EQ(task->state, *c.state);
      EXPECT_EQ(QMDownloadManager::tasksOfState(*c.state), std::vector<QMDownloadTaskPtr>{task});
    } else {
      EXPECT_TRUE(task->isDeleted());
      EXPECT_FALSE(manager_->cacheTaskWithTesselId(stored.id));
    }
    backend_->clearDownloadDrops();
  }
}

TEST_F(QMDownloadManagerTest, TasksSharingAFileKeepItUntilTheLastIsDeleted) {
  const Bytes bytes = patternBytes(100'000, 5);
  const auto stored = backend_->addContent(bytes, "x.bin");
  auto first = download(stored.id, "/a/x.bin");
  waitForState(first, QMDownloadTaskStateCompleted);
  // The same file in another folder: its task completes from the file at hand.
  auto second = download(stored.id, "/b/x.bin");
  ASSERT_NE(second, first);
  EXPECT_EQ(second->state, QMDownloadTaskStateCompleted);
  EXPECT_EQ(second->localURL(), first->localURL());
  EXPECT_EQ(requestsTo(hosts_.download(), downloadtest::kFilePath).size(), 1u);
  const std::string path = *first->localURL();

  manager_->deleteTask(first);
  EXPECT_TRUE(first->isDeleted());
  EXPECT_EQ(fileBytes(path), bytes);
  EXPECT_EQ(QMDownloadManager::allTasks(), std::vector<QMDownloadTaskPtr>{second});
  manager_->deleteTaskWithTesselId(stored.id);
  EXPECT_TRUE(second->isDeleted());
  EXPECT_FALSE(platform::fileSystem().exists(path));
  EXPECT_TRUE(QMDownloadManager::allTasks().empty());
}

// A file in a task's place is reused only at the size a completed task
// holds it with; a cut-off or stray file is fetched again.
TEST_F(QMDownloadManagerTest, AFileInPlaceIsReusedOnlyAtTheSizeItCompletedWith) {
  const Bytes bytes = patternBytes(100'000, 7);
  const auto stored = backend_->addContent(bytes, "r.bin");
  auto first = download(stored.id, "/a/r.bin");
  waitForState(first, QMDownloadTaskStateCompleted);
  EXPECT_EQ(first->totalBytes, 100'000);
  const std::string path = *first->localURL();

  // Whole: the completed task asked again, and another task of the file, take it as it is.
  manager_->enqueueTask(first);
  EXPECT_EQ(first->state, QMDownloadTaskStateCompleted);
  auto second = download(stored.id, "/b/r.bin");
  EXPECT_EQ(second->state, QMDownloadTaskStateCompleted);
  EXPECT_EQ(requestsTo(hosts_.download(), downloadtest::kFilePath).size(), 1u);

  // Cut off: fetched again, whole.
  platform::writeFileAtomically(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), 40'000));
  auto third = download(stored.id, "/c/r.bin");
  EXPECT_NE(third->state, QMDownloadTaskStateCompleted);
  waitForState(third, QMDownloadTaskStateCompleted);
  EXPECT_EQ(fileBytes(path), bytes);
  EXPECT_EQ(requestsTo(hosts_.download(), downloadtest::kFilePath).size(), 2u);

  // A stray file where no completed task holds one (an older run's): fetched again too.
  const Bytes other = patternBytes(30'000, 8);
  const auto strayStored = backend_->addContent(other, "s.bin");
  const std::string strayPath = downloads() + "/" + strayStored.id.substr(0, 2) + "/" + strayStored.id;
  platform::fileSystem().makeFolder(strayPath.substr(0, strayPath.rfind('/')));
  platform::writeFileAtomically(strayPath, "not the file");
  auto fourth = download(strayStored.id, "/d/s.bin");
  waitForState(fourth, QMDownloadTaskStateCompleted);
  EXPECT_EQ(fileBytes(strayPath), other);
}

TEST_F(QMDownloadManagerTest, ATaskThatDoesNotPersistIsAnnouncedButNeverStored) {
  const auto stored = backend_->addContent(patternBytes(50'000, 6), "t.bin");
  std::vector<platform::Value> changes;
  auto changed = platform::NotificationCenter::defaultCenter().addObserver(
      QMDownloadTasksChangedNotification, nullptr, nullptr,
      [&](const platform::Notification& n) { changes.push_back(n.userInfo); });
  auto task = download(stored.id, "/docs/t.bin", 0);
  EXPECT_FALSE(task->shouldPersist);
  waitForState(task, QMDownloadTaskStateCompleted);
  loop().runUntilIdle();
  EXPECT_TRUE(QMDownloadManager::allTasks().empty());
  EXPECT_EQ(QMDownloadManager::numberOfUncompletedTasks(), 0u);
  ASSERT_FALSE(changes.empty());
  for (const auto& c : changes) EXPECT_TRUE(c.find(QMDownloadTasksChangedFieldKey)->list().empty());
  // Only the queue's own notices: enqueued, finished; none from the broadcast.
  EXPECT_EQ(states_, (std::vector<std::int64_t>{QMTransferTaskStateRunning, QMTransferTaskStateFinished}));
}

TEST_F(QMDownloadManagerTest, TheManualCheckHookChangesNothing) {
  const auto stored = backend_->addContent(patternBytes(20'000, 9), "h.bin");
  auto done = download(stored.id, "/docs/h.bin");
  waitForState(done, QMDownloadTaskStateCompleted);
  manager_->stopTask(download(stored.id, "/docs/other.bin"));
  loop().runUntilIdle();
  const std::size_t requests = hosts_.download().requests().size() + hosts_.api().requests().size();
  states_.clear();
  std::size_t changes = 0;
  auto changed = platform::NotificationCenter::defaultCenter().addObserver(
      QMDownloadTasksChangedNotification, nullptr, nullptr, [&](const platform::Notification&) { ++changes; });

  manager_->testDownloadTasks();
  loop().runUntilIdle();
  EXPECT_EQ(changes, 0u);
  EXPECT_TRUE(states_.empty());
  EXPECT_EQ(hosts_.download().requests().size() + hosts_.api().requests().size(), requests);
  EXPECT_EQ(QMDownloadManager::completedTasks(), std::vector<QMDownloadTaskPtr>{done});
  EXPECT_EQ(QMDownloadManager::stopTasks().size(), 1u);
  EXPECT_EQ(QMDownloadManager::allTasks().size(), 2u);
}

TEST_F(QMDownloadManagerTest, ADownloadOutOfBackgroundTimeIsPausedAndResumesFromItsBytes) {
  auto& app = platform::Application::shared();
  app.reset();
  const Bytes bytes = patternBytes(2'000'000, 12);
  const auto stored = backend_->addContent(bytes, "late.bin");
  constexpr std::size_t kPiece = 600'000;
  auto task = downloadFirstPiece(bytes, stored.id, "/docs/late.bin", kPiece);
  const std::string partial = partialFile(*task);
  EXPECT_EQ(app.backgroundTaskCount(), 1u);

  app.setApplicationState(platform::ApplicationState::Background);
  loop().runUntilIdle();
  loop().advanceTime(platform::kBackgroundTimeAllowance);
  waitForState(task, QMDownloadTaskStatePaused);
  EXPECT_EQ(app.backgroundTaskCount(), 0u);
  EXPECT_FALSE(posted(QMTransferTaskStateFailed));
  EXPECT_EQ(TesselDownloadRequestOperation::fileSizeForPath(partial), std::int64_t{kPiece});
  hosts_.download().releaseStalls();

  app.setApplicationState(platform::ApplicationState::Active);
  loop().runUntilIdle();
  manager_->resumeQueue();
  waitForState(task, QMDownloadTaskStateCompleted);
  EXPECT_EQ(fileBytes(*task->localURL()), bytes);
  const auto requests = requestsTo(hosts_.download(), downloadtest::kFilePath);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].header("Range"), "bytes=" + std::to_string(kPiece - 1) + "-");
  EXPECT_EQ(app.backgroundTaskCount(), 0u);
  app.reset();
  loop().runUntilIdle();
}

TEST_F(QMDownloadManagerTest, ProgressIsStoredPerPointOrHalfSecondWithTheSpeed) {
  auto task = QMDownloadTask::create();
  task->tesselId = "ab12";
  task->filePath = QMDownloadManager::filePathForTask(*task);
  task->options = QMDownloadTaskOptionPersist;
  task->didInit();
  ASSERT_TRUE(task->save());
  struct Step {
    double at;  // seconds after the first step
    double percentage;
    std::int64_t received;
    bool stored;
    std::int64_t storedPercentage, speed;
  };
  const Step steps[] = {
      {0.0, 40.0, 400, true, 40, 0},    // the first step is stored, with no speed yet
      {0.2, 40.7, 407, false, 40, 0},   // neither a point more nor half a second later
      {0.4, 41.5, 415, true, 41, 37},   // more than a point: 15 bytes in 0.4 s
      {0.8, 41.6, 430, false, 41, 37},  // 0.4 s since the last stored step
      {1.0, 41.6, 415, true, 41, 37},   // 0.6 s: stored; no new bytes, so the speed stays
  };
  const double start = platform::Clock::now();
  for (const Step& s : steps) {
    SCOPED_TRACE(s.at);
    loop().advanceTime(start + s.at - platform::Clock::now());
    const double before = task->lastReceiveTime;
    manager_->didReceiveProgress("ab12", s.received, 1000, s.percentage);
    EXPECT_EQ(task->lastReceiveTime != before, s.stored);
    EXPECT_EQ(task->percentage, s.storedPercentage);
    EXPECT_EQ(task->speed, s.speed);
    EXPECT_EQ(task->state, QMDownloadTaskStateRunning);
    EXPECT_EQ(QMDownloadTask::findByPrimaryKey(task->taskId)->percentage, s.storedPercentage);
  }
  EXPECT_EQ(task->partialBytes(), 415);
  // Paused, stopped, cancelled and completed tasks take no progress.
  for (std::uint64_t state : {QMDownloadTaskStatePaused, QMDownloadTaskStateStopped, QMDownloadTaskStateCancelled,
                              QMDownloadTaskStateCompleted}) {
    task->state = state;
    loop().advanceTime(1);
    manager_->didReceiveProgress("ab12", 900, 1000, 90);
    EXPECT_EQ(task->state, state);
    EXPECT_EQ(task->percentage, 41);
  }
}

TEST_F(QMDownloadManagerTest, TasksWithoutAnIdOrASafeLocalPathFailAtOnce) {
  EXPECT_FALSE(manager_->downloadWithTesselId(std::nullopt, std::string(), "/x", "x", 2));
  struct Case {
    std::string id;
    std::optional<std::string> path;
  };
  const Case paths[] = {{"ab12", "ab/ab12"}, {"a", std::nullopt}, {"", std::nullopt},
                        {"../etc", std::nullopt}, {"..", std::nullopt}, {"ab/../../x", std::nullopt}};
  for (const Case& c : paths) {
    QMDownloadTask task;
    task.gcid = c.id;
    EXPECT_EQ(QMDownloadManager::filePathForTask(task), c.path) << c.id;
  }
  auto unsafe = download("../../etc/passwd");
  EXPECT_EQ(unsafe->state, QMDownloadTaskStateFailed);
  EXPECT_FALSE(unsafe->filePath);
  auto noIds = QMDownloadTask::create();
  manager_->enqueueTask(noIds);
  EXPECT_EQ(noIds->state, QMDownloadTaskStateFailed);
  EXPECT_TRUE(client_->operations().empty());
}

TEST_F(QMDownloadManagerTest, ASignInOfAnotherUserStartsTheQueueOver) {
  auto task = QMDownloadTask::create();
  task->tesselId = "cd34";
  task->options = QMDownloadTaskOptionPersist;
  task->didInit();
  task->state = QMDownloadTaskStateRunning;
  ASSERT_TRUE(task->save());
  EXPECT_EQ(manager_->cacheTaskWithTesselId("cd34"), task);
  downloadtest::openUser("U-other");
  EXPECT_FALSE(manager_->cacheTaskWithTesselId("cd34"));
  downloadtest::openUser();
  auto again = manager_->cacheTaskWithTesselId("cd34");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->state, QMDownloadTaskStateWaiting);
}

// A download interrupted by the death of its process: the task is stored as
// running and the partial file holds bytes. The next process finds it waiting,
// transfers nothing until the queue resumes, and then goes on from those bytes.
class QMDownloadRestartTest : public tesseltest::TesselTransferTest {};

constexpr const char* kChildEnv = "PLIMBO_DOWNLOAD_RESTART_CHILD";

TEST_F(QMDownloadRestartTest, ADownloadResumesAfterARestartOfTheProcess) {
  const Bytes bytes = patternBytes(3'000'000, 7);
  const auto stored = backend_->addContent(bytes, "big.bin");
  char exe[4096] = {};
  ASSERT_GT(::readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
  const std::string setting = root_.path() + "|" + hosts_.apiHost() + "|" + hosts_.uploadHost() + "|" +
                              hosts_.downloadHost() + "|" + stored.id;
  const auto statuses = platform::runInChildProcesses(1, [&](int) {
    ::setenv(kChildEnv, setting.c_str(), 1);
    ::execl(exe, exe, "--gtest_filter=QMDownloadRestartChild.DISABLED_Run", "--gtest_also_run_disabled_tests",
            static_cast<char*>(nullptr));
    return false;
  });
  ASSERT_TRUE(WIFSIGNALED(statuses[0]) && WTERMSIG(statuses[0]) == SIGKILL) << "the child was not killed mid-way";
  const std::size_t requestsBefore = requestsTo(hosts_.download(), downloadtest::kFilePath).size();
  ASSERT_EQ(requestsBefore, 1u);

  downloadtest::openUser();
  auto manager = QMDownloadManager::create(client_);
  auto task = QMDownloadTask::taskWithTesselId(stored.id);
  ASSERT_TRUE(task);
  EXPECT_EQ(task->state, QMDownloadTaskStateWaiting);
  const std::string partial =
      platform::Paths::tmp() + "/Incomplete/" + TesselDownloadRequestOperation::md5StringForString(*task->localURL());
  EXPECT_GT(TesselDownloadRequestOperation::fileSizeForPath(partial), 0);
  loop().runUntil([] { return false; }, 0.2);
  EXPECT_EQ(requestsTo(hosts_.download(), downloadtest::kFilePath).size(), requestsBefore);

  manager->resumeQueue();
  ASSERT_TRUE(loop().runUntil([&] { return task->state == QMDownloadTaskStateCompleted; }, 60));
  EXPECT_EQ(fileBytes(*task->localURL()), bytes);
  const auto requests = requestsTo(hosts_.download(), downloadtest::kFilePath);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[1].header("Range"), "") << "the download started over";
  manager.reset();
  downloadtest::closeUser();
}

// The process that dies: run only by the test above, through its own program.
TEST(QMDownloadRestartChild, DISABLED_Run) {
  const char* setting = std::getenv(kChildEnv);
  if (!setting) GTEST_SKIP();
  platform::Clock::useVirtualTime();
  platform::MainLoop::shared().bindToCurrentThread();
  std::vector<std::string> parts;
  std::string text = setting;
  for (std::size_t at = 0, next; at <= text.size(); at = next + 1) {
    next = std::min(text.find('|', at), text.size());
    parts.push_back(text.substr(at, next - at));
  }
  ASSERT_EQ(parts.size(), 5u);
  platform::Paths::setRoot(parts[0]);
  downloadtest::openUser();
  TesselConfig config = TesselConfig::onlineConfig();
  config.apiServerHost = parts[1];
  config.uploadServerHost = parts[2];
  config.downloadServerHost = parts[3];
  auto client = HttpTesselClient::initWithConfig(config);
  client->setAppKey("test-app", "test-secret");
  auto manager = QMDownloadManager::create(client);
  // Writes of the partial download after the first one wait (a minute at
  // most): the transfer never gets past its first piece.
  tesseltest::HeldPartialWritesFileSystem files(2, 60);
  platform::ScopedFileSystem use(files);
  // The process dies once the queue has stored its first progress step (the task runs).
  auto progress = client->downloadProcessiveBlock();
  client->setDownloadProcessiveBlock([progress](const std::optional<std::string>& id, std::int64_t done,
                                                std::int64_t total, double percentage) {
    progress(id, done, total, percentage);
    ::kill(::getpid(), SIGKILL);
  });
  manager->downloadWithTesselId(parts[4], std::nullopt, "/big.bin", "big.bin", QMDownloadTaskOptionPersist);
  platform::MainLoop::shared().runUntil([] { return false; }, 60);
  FAIL() << "the download was not interrupted";
}

}  // namespace
