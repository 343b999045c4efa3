// The moment sync manager over a folder photo library, a real database file,
// the real upload engine and the local gateway, drive, file storage and
// photo service over real HTTP, on the virtual clock.
#include "album/model/Sync/QMMomentSyncManager.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <set>

#include "album/model/Cache/PXMomentsCache.h"
#include "album/model/Models/PXBasePhoto.h"
#include "album/model/Models/PXMoment.h"
#include "album/model/PXAlbumModule.h"
#include "album/model/Sync/QMMomentFetchRunner.h"
#include "album/model/Sync/test_support.h"
#include "platform/core/background_task.h"
#include "platform/core/log.h"

namespace {

using namespace scantest;

// 2014-03-05 08:00 in Asia/Shanghai.
constexpr double kSyncDay1 = 1393977600 + 8 * 3600;

// The seed feeds both the length argument and the byte pattern, so photos made with different
// seeds get different inputs.
assettest::Asset syncPhoto(const std::string& id, double date, std::uint64_t seed) {
  return {id, "IMG_" + id + ".JPG", uploadtest::patternBytes(2'000 + seed, seed), platform::ALAssetTypePhoto, date};
}

// What a sync's callbacks were told. Completions arrive on the main thread
// (this one); progress on the sync queue's worker.
// Shared with the callbacks, which may come after a failed test's end.
struct Outcome : std::enable_shared_from_this<Outcome> {
  // Counting completions lets a test tell a single call from none (a cancelled sync) or from a
  // duplicate.
  int completions = 0;
  bool succeeded = false;
  bool changed = false;
  platform::OptionalError error;
  // Guards only `progress`, which the worker thread appends to. The other fields are written on
  // the main thread.
  std::mutex mu;
  std::vector<float> progress;

  QMMomentSyncManager::Completion completion() {
    // `shared_from_this` requires the Outcome to be owned by a `shared_ptr`, which is why tests
    // build it through `newOutcome`.
    return [self = shared_from_this()](bool ok, bool dataChanged, const platform::OptionalError& e) {
      EXPECT_TRUE(platform::isMainThread());
      ++self->completions;
      self->succeeded = ok;
      self->changed = dataChanged;
      self->error = e;
    };
  }
  QMMomentSyncManager::Progress progressCallback() {
    return [self = shared_from_this()](float p) {
      std::lock_guard lock(self->mu);
      self->progress.push_back(p);
    };
  }
};

class MomentSyncTest : public ScanTest {
 protected:
  void SetUp() override {
    ScanTest::SetUp();
    // Drops any cache left by an earlier test, so each test starts with a cache at status 0.
    PXMomentsCache::releaseSharedInstance();
    // A private manager is used, so the shared slot is touched only by the tests about it.
    sync_ = QMMomentSyncManager::create();
    // Counts cache-change notifications. Each reload that publishes adds one.
    cacheChanges_ = platform::NotificationCenter::defaultCenter().addObserver(
        QMMomentCacheDidChangedNotification, nullptr, nullptr, [this](const platform::Notification&) {
          EXPECT_TRUE(platform::isMainThread());
          ++cacheChanges;
        });
  }
  void TearDown() override {
    // Stalls are released first because `invalidate` does not stop a running sync. A stalled sync
    // would otherwise keep the queue from draining before the 30 s limit.
    service_->releaseStalls();
    sync_->invalidate();
    loop().runUntil([&] { return sync_->syncQueue()->operationCount() == 0; }, 30);
    settle();
    cacheChanges_.remove();
    // The manager is dropped only after its observers are gone and its queue is empty.
    sync_.reset();
    PXMomentsCache::releaseSharedInstance();
    // Restores the active state, so a test that went to the background leaves none behind for the
    // next test.
    setState(platform::ApplicationState::Active);
    ScanTest::TearDown();
  }

  // Runs the main loop (the cache publishes and completions arrive there)
  // until the queue has run out.
  bool waitForQueue(double seconds = 60) {
    const bool done = loop().runUntil([&] { return sync_->syncQueue()->operationCount() == 0; }, seconds);
    // After the queue empties, the last operation's completions and cache notifications are still
    // waiting on the main loop; this delivers them.
    loop().runUntilIdle();
    return done;
  }
  int callsOf(const std::string& action) {
    const auto calls = gateway_->calls();
    // Counts the recorded gateway calls whose action matches, for example the number of
    // moment-list fetches.
    return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const auto& c) { return c.action == action; }));
  }
  // The next gateway request gets no answer until `releaseStalls`.
  void stallNextGatewayRequest() {
    localsvc::ScriptedAnswer stall;
    stall.fault = localsvc::Fault::Stall;
    // The stall applies once, so only this sync's request hangs and later requests are answered
    // normally.
    stall.times = 1;
    service_->script("POST", "/apple1", stall);
  }
  // A sync that waits in the service for `releaseStalls`.
  std::shared_ptr<QMMomentSyncOperation> startStalledSync(const std::shared_ptr<Outcome>& outcome) {
    stallNextGatewayRequest();
    // Clearing first makes `waitForRequests(1)` count only this sync's request.
    service_->clearRequests();
    // Forcing the fetch makes sure the sync reaches the gateway and hits the stall.
    auto op = sync_->syncWithForceFetchRemote(true, false, true, nullptr, outcome->completion());
    EXPECT_TRUE(service_->waitForRequests(1, 10));
    // Once executing, this sync is out of reach of the cancellation that later requests perform.
    EXPECT_TRUE(op->isExecuting());
    return op;
  }
  static double now() { return platform::Clock::now(); }
  static std::shared_ptr<Outcome> newOutcome() { return std::make_shared<Outcome>(); }
  // The application's state, its notifications delivered.
  static void setState(platform::ApplicationState state) {
    platform::Application::shared().setApplicationState(state);
    // Notifications are posted on the main loop, so it is run until the observers have handled
    // them.
    loop().runUntilIdle();
  }

  std::shared_ptr<QMMomentSyncManager> sync_;
  int cacheChanges = 0;
  platform::Observation cacheChanges_;
};

TEST_F(MomentSyncTest, OnlyTheNewestWaitingSyncRunsAfterTheRunningOne) {
  auto first = newOutcome(), second = newOutcome(), third = newOutcome();
  auto running = startStalledSync(first);
  // Queued behind the running sync; the next request cancels it.
  auto waiting = sync_->syncWithForceFetchRemote(true, false, true, nullptr, second->completion());
  auto newest = sync_->syncWithForceFetchRemote(true, false, true, nullptr, third->completion());
  EXPECT_FALSE(running->isCancelled()) << "the running one goes on";
  EXPECT_TRUE(waiting->isCancelled());
  EXPECT_FALSE(newest->isCancelled());
  // The running sync is still the queue's first operation, and the cancelled one stays in the
  // queue until it finishes.
  EXPECT_EQ(sync_->currentSyncOperation(), running);
  EXPECT_TRUE(sync_->isCurrentSyncUnfinished());

  service_->releaseStalls();
  ASSERT_TRUE(waitForQueue());
  EXPECT_EQ(first->completions, 1);
  // Its stalled request was released with an empty answer, so the sync fails.
  EXPECT_FALSE(first->succeeded) << "its list answer was empty";
  EXPECT_EQ(second->completions, 0) << "a cancelled sync never completes";
  EXPECT_TRUE(waiting->isFinished());
  EXPECT_FALSE(waiting->result()) << "nor runs";
  EXPECT_EQ(third->completions, 1);
  EXPECT_TRUE(third->succeeded);
  EXPECT_EQ(callsOf("getMomentList"), 1) << "the newest's (the stalled one never reached the gateway)";
  EXPECT_FALSE(sync_->currentSyncOperation());
  EXPECT_FALSE(sync_->isCurrentSyncUnfinished());
  EXPECT_TRUE(sync_->haveEverSynced());
}

TEST_F(MomentSyncTest, ASyncNotForcedFetchesOnlySixHundredSecondsAfterTheLastFetch) {
  struct Case {
    double age;
    bool fetches;
  };
  // `std::floor` keeps the age within one second of the case value. At 599 the age is under 600,
  // so the sync only scans; at 600 it reaches the boundary and fetches.
  for (const Case c : {Case{599, false}, Case{600, true}}) {
    SCOPED_TRACE(c.age);
    QMMomentFetchRunner::setLastFetchAt(std::floor(now()) - c.age);
    gateway_->clearCalls();
    auto outcome = newOutcome();
    auto op = sync_->syncWithForceFetchRemote(false, true, true, nullptr, outcome->completion());
    EXPECT_EQ(op->fetchRemote, c.fetches);
    // `autoRetry` is passed as true every time, yet it is set only when the fetch happens.
    EXPECT_EQ(op->fetchRemoteAutoRetry, c.fetches) << "retries only with the fetch";
    EXPECT_TRUE(op->reloadMomentCacheIfChanged);
    ASSERT_TRUE(waitForQueue());
    EXPECT_EQ(outcome->completions, 1);
    EXPECT_TRUE(outcome->succeeded);
    EXPECT_EQ(callsOf("getMomentList"), c.fetches ? 1 : 0);
  }
  // `performSync` is neither forced nor retrying, and reloads when changed.
  QMMomentFetchRunner::setLastFetchAt(std::floor(now()));
  auto op = sync_->performSync(nullptr);
  EXPECT_FALSE(op->fetchRemote);
  EXPECT_TRUE(op->reloadMomentCacheIfChanged);
  ASSERT_TRUE(waitForQueue());
}

TEST_F(MomentSyncTest, TheFetchFillsTheProgressToPoint88AndTheScanTheRest) {
  struct Case {
    const char* name;
    bool fetch;
    std::vector<float> scanSteps;
  };
  // With the fetch, the scan fills the range from 0.88 to 1 in steps of 0.12 × 0.3, giving 0.916,
  // 0.952, 0.988 and then 1. Scan-only reports 0.3, 0.6, 0.9 and then 1.
  const Case cases[] = {{"with the fetch", true, {0.916f, 0.952f, 0.988f, 1.0f}},
                        {"scan only", false, {0.3f, 0.6f, 0.9f, 1.0f}}};
  std::uint64_t seed = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One photo at the service (a moment to fetch), one new in the camera roll.
    const auto held = syncPhoto("H" + std::to_string(seed), kSyncDay1, seed);
    holdAtService(held.bytes, held.file);
    assettest::writeLibrary({syncPhoto("N" + std::to_string(seed), kSyncDay1 + 60 * static_cast<double>(seed), seed + 1)});
    ++seed;
    // In the scan-only case, marking the fetch as just done keeps the non-forced sync from
    // fetching.
    if (!c.fetch) QMMomentFetchRunner::setLastFetchAt(std::floor(now()));
    auto outcome = newOutcome();
    auto op = sync_->syncWithForceFetchRemote(c.fetch, false, true, outcome->progressCallback(), outcome->completion());
    ASSERT_TRUE(waitForQueue());
    ASSERT_EQ(outcome->completions, 1);
    EXPECT_TRUE(outcome->succeeded);
    EXPECT_TRUE(outcome->changed);
    std::lock_guard lock(outcome->mu);
    ASSERT_GE(outcome->progress.size(), c.scanSteps.size());
    // The scan's reports are the last ones, so they are compared from the end of the list.
    const std::size_t scanStart = outcome->progress.size() - c.scanSteps.size();
    for (std::size_t i = 0; i < c.scanSteps.size(); ++i)
      EXPECT_NEAR(outcome->progress[scanStart + i], c.scanSteps[i], 1e-5) << i;
    if (c.fetch) {
      ASSERT_GT(scanStart, 0u) << "the fetch reported";
      // Every report made during the fetch stays at or below 0.88.
      for (std::size_t i = 0; i < scanStart; ++i) EXPECT_LE(outcome->progress[i], 0.88f + 1e-6f);
      EXPECT_NEAR(outcome->progress[scanStart - 1], 0.88f, 1e-5) << "the fetch ends at 0.88";
    }
    EXPECT_FLOAT_EQ(op->progress(), 1.0f);
  }
}

TEST_F(MomentSyncTest, AFirstRunReloadsTheEmptyCacheEvenWithNothingChanged) {
  QMMomentFetchRunner::setLastFetchAt(std::floor(now()));
  assettest::writeLibrary({});
  ASSERT_EQ(PXMomentsCache::sharedMomentCache()->status(), 0);
  // `cacheChanges` is not reset between runs, so a total of 1 after the second run means that run
  // did not reload.
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    auto outcome = newOutcome();
    sync_->performSync(outcome->completion());
    ASSERT_TRUE(waitForQueue());
    EXPECT_EQ(outcome->completions, 1);
    EXPECT_TRUE(outcome->succeeded);
    EXPECT_FALSE(outcome->changed);
    // The cache moves from status 0 to 2 on the first run even though `changed` is false.
    EXPECT_EQ(PXMomentsCache::sharedMomentCache()->status(), 2);
    EXPECT_EQ(cacheChanges, 1) << "only the first run reloads";
  }
}

TEST_F(MomentSyncTest, AChangeReloadsTheCacheOnlyWhenAsked) {
  struct Case {
    bool reload;
    int cacheChanges;
  };
  // The cache is loaded beforehand, so any later reload comes from a change and not from the
  // first-run rule.
  PXMomentsCache::sharedMomentCache()->tickReload(nullptr, false);
  ASSERT_TRUE(loop().runUntil([] { return PXMomentsCache::sharedMomentCache()->status() == 2; }, 10));
  QMMomentFetchRunner::setLastFetchAt(std::floor(now()));
  std::vector<assettest::Asset> library;
  std::uint64_t seed = 1;
  // With reload false, the change is reported but the cache stays without photos and posts
  // nothing. With reload true, one notification arrives and the cache holds the whole library.
  for (const Case c : {Case{false, 0}, Case{true, 1}}) {
    SCOPED_TRACE(c.reload);
    cacheChanges = 0;
    // The library grows by one photo per case, so each sync sees a change.
    library.push_back(syncPhoto("P" + std::to_string(seed), kSyncDay1 + static_cast<double>(seed), seed));
    ++seed;
    assettest::writeLibrary(library);
    auto outcome = newOutcome();
    sync_->syncWithForceFetchRemote(false, false, c.reload, nullptr, outcome->completion());
    ASSERT_TRUE(waitForQueue());
    EXPECT_TRUE(outcome->changed);
    EXPECT_EQ(cacheChanges, c.cacheChanges);
    EXPECT_EQ(PXMomentsCache::sharedMomentCache()->allPhotos().size(), c.reload ? library.size() : 0u);
  }
}

TEST_F(MomentSyncTest, AFailedFetchSkipsTheScan) {
  assettest::writeLibrary({syncPhoto("A", kSyncDay1, 1)});
  // The scripted errno comes back as the completion's error code.
  gateway_->scriptErrno("getMomentList", "10500");
  auto outcome = newOutcome();
  sync_->syncWithForceFetchRemote(true, false, true, nullptr, outcome->completion());
  ASSERT_TRUE(waitForQueue());
  EXPECT_EQ(outcome->completions, 1);
  EXPECT_FALSE(outcome->succeeded);
  EXPECT_FALSE(outcome->changed);
  ASSERT_TRUE(outcome->error);
  EXPECT_EQ(outcome->error->code, 10500);
  EXPECT_EQ(PXLocalPhoto::countWhere(), 0) << "no scan";
  EXPECT_EQ(callsOf("getPhotoInfo"), 0);
  EXPECT_EQ(PXMomentsCache::sharedMomentCache()->status(), 0) << "no reload";
  EXPECT_EQ(cacheChanges, 0);
  // A failed fetch does not advance the last fetch time, so the manager still counts as never
  // synced.
  EXPECT_FALSE(sync_->haveEverSynced());
}

TEST_F(MomentSyncTest, ASyncUnderWayFinishesInTheBackground) {
  // Records begins and ends while passing them on to the existing host.
  platform::RecordingBackgroundTaskHost tasks(platform::backgroundTaskHost());
  platform::ScopedBackgroundTaskHost scoped(&tasks);
  auto outcome = newOutcome();
  auto running = startStalledSync(outcome);
  // Entering the background begins a task and queues the ending block behind the stalled sync.
  setState(platform::ApplicationState::Background);
  const auto id = sync_->taskId();
  ASSERT_NE(id, platform::kBackgroundTaskIdInvalid);
  ASSERT_EQ(sync_->syncQueue()->operationCount(), 2u) << "the sync and the ending block";
  loop().runUntilIdle();
  EXPECT_TRUE(tasks.ended().empty()) << "held while the sync runs";

  service_->releaseStalls();
  ASSERT_TRUE(waitForQueue());
  EXPECT_EQ(outcome->completions, 1);
  // The block ran after the sync and ended exactly the task that was begun.
  EXPECT_EQ(tasks.ended(), std::vector<std::uint64_t>{id}) << "ended by the block after the sync";
  EXPECT_EQ(sync_->taskId(), platform::kBackgroundTaskIdInvalid);

  // Back in the foreground the block is queued again and finds nothing to end.
  setState(platform::ApplicationState::Active);
  ASSERT_TRUE(waitForQueue());
  EXPECT_EQ(tasks.ended().size(), 1u);
}

TEST_F(MomentSyncTest, ASyncRequestedAfterTheEndingBlockCancelsItAndTheTimeEndsTheTask) {
  platform::RecordingBackgroundTaskHost tasks(platform::backgroundTaskHost());
  platform::ScopedBackgroundTaskHost scoped(&tasks);
  auto first = newOutcome(), second = newOutcome();
  startStalledSync(first);
  setState(platform::ApplicationState::Background);
  const auto id = sync_->taskId();
  ASSERT_NE(id, platform::kBackgroundTaskIdInvalid);
  auto ops = sync_->syncQueue()->operations();
  ASSERT_EQ(ops.size(), 2u);
  // The ending block sits behind the running sync.
  const auto endingBlock = ops[1];
  // This request cancels every operation that has not started, including the ending block.
  sync_->performSync(second->completion());
  EXPECT_TRUE(endingBlock->isCancelled());

  service_->releaseStalls();
  ASSERT_TRUE(waitForQueue());
  EXPECT_EQ(first->completions, 1);
  EXPECT_EQ(second->completions, 1);
  EXPECT_TRUE(tasks.ended().empty());
  EXPECT_EQ(sync_->taskId(), id) << "still held";

  // The background time runs out: the expiration handler ends it.
  loop().advanceTime(platform::kBackgroundTimeAllowance + 1);
  loop().runUntilIdle();
  EXPECT_EQ(tasks.ended(), std::vector<std::uint64_t>{id});
  EXPECT_EQ(sync_->taskId(), platform::kBackgroundTaskIdInvalid);
}

TEST_F(MomentSyncTest, TheSharedManagerIsReplacedAndReleasedWithTheCache) {
  {
    platform::LogCapture log;
    EXPECT_FALSE(QMMomentSyncManager::sharedInstance());
    // The warning text is built from the class name and the fixed format.
    EXPECT_TRUE(log.contains("QMMomentSyncManager warning sharedInstance called before sharedInstanceWithToken:"));
  }
  auto first = QMMomentSyncManager::reInitializeSharedInstance();
  EXPECT_EQ(QMMomentSyncManager::sharedInstance(), first);
  // A queued sync of the first manager never runs once it is replaced.
  first->syncQueue()->setSuspended(true);
  auto outcome = newOutcome();
  auto queued = first->performSync(outcome->completion());
  auto second = QMMomentSyncManager::reInitializeSharedInstance();
  EXPECT_NE(second, first);
  EXPECT_EQ(QMMomentSyncManager::sharedInstance(), second);
  EXPECT_TRUE(queued->isCancelled());
  first->syncQueue()->setSuspended(false);
  // A cancelled operation still reaches the finished state once the queue resumes.
  loop().runUntil([&] { return queued->isFinished(); }, 10);
  loop().runUntilIdle();
  EXPECT_EQ(outcome->completions, 0);

  auto cache = PXMomentsCache::sharedMomentCache();
  QMMomentSyncManager::releaseSharedInstance();
  // Releasing the shared manager also releases the cache, so the next call makes a new one.
  EXPECT_NE(PXMomentsCache::sharedMomentCache(), cache) << "a new, empty cache";
  EXPECT_EQ(PXMomentsCache::sharedMomentCache()->status(), 0);
  platform::LogCapture log;
  EXPECT_FALSE(QMMomentSyncManager::sharedInstance());
}

TEST_F(MomentSyncTest, TheAlbumModuleMakesAndDropsTheSharedManager) {
  auto module = PXAlbumModule::install([engine = std::weak_ptr<QMUploadManager>(engine_)] { return engine.lock(); });
  auto made = module->reInitializeMomentSync();
  ASSERT_TRUE(made);
  EXPECT_EQ(made, std::static_pointer_cast<QMMomentSyncing>(QMMomentSyncManager::sharedInstance()));
  EXPECT_FALSE(made->haveEverSynced());
  module->releaseMomentSync();
  platform::LogCapture log;
  EXPECT_FALSE(QMMomentSyncManager::sharedInstance());
  // Clears the installed module, so later tests see none.
  QMAlbumModule::install(nullptr);
}

// The main road: photos added to the camera roll are backed up by a sync
// started when the application becomes active; the next sync shows them in
// the timeline as the service's photos in its day moments.
TEST_F(MomentSyncTest, PhotosOfTheCameraRollEndUpAsStoredPhotosInTheServicesDayMoments) {
  // Auto-backup lets the photos the scan finds be uploaded.
  QMConfig::sharedInstance().setAutoBackupEnable(true);
  loop().runUntilIdle();
  const std::vector<assettest::Asset> roll = {syncPhoto("A", kSyncDay1, 1), syncPhoto("B", kSyncDay1 + 60, 2),
                                              syncPhoto("C", kSyncDay1 + 86400, 3)};
  assettest::writeLibrary(roll);

  // What the application does on becoming active (the moments screen's first
  // sync while it never synced, the life cycle's sync after). It becomes
  // active from inactive: coming from the background would queue the
  // manager's ending block first, and the life cycle starts nothing while the
  // queue's first operation has not finished.
  auto outcome = newOutcome();
  auto becameActive = platform::NotificationCenter::defaultCenter().addObserver(
      platform::kApplicationDidBecomeActiveNotification, nullptr, nullptr, [&](const platform::Notification&) {
        // Mirrors the life-cycle rule: nothing is started while the queue's first operation is
        // unfinished.
        if (sync_->isCurrentSyncUnfinished()) return;
        // The first sync ever is forced and retrying; later syncs are neither.
        if (sync_->haveEverSynced())
          sync_->startSync(false, false, true, outcome->completion());
        else
          sync_->startSync(true, true, true, outcome->completion());
      });
  // Going from inactive to active posts did-become-active without the background step that would
  // queue an ending block.
  setState(platform::ApplicationState::Inactive);
  setState(platform::ApplicationState::Active);
  ASSERT_TRUE(waitForQueue());
  ASSERT_EQ(outcome->completions, 1);
  ASSERT_TRUE(outcome->succeeded);
  EXPECT_EQ(PXMomentsCache::sharedMomentCache()->allPhotos().size(), roll.size()) << "the local photos";
  // Waits up to 120 s until no upload is pending and there is one picture row for each roll photo.
  ASSERT_TRUE(runUntil([&] {
    return QMUploadTask::countWhere("hasCompleted = ?", {0}) == 0 &&
           QMPicture::countWhere() == static_cast<std::int64_t>(roll.size());
  }, 120));
  settle();
  const auto held = photos_->photos(uploadtest::kUid);
  std::set<std::string> hashes;
  // The set of hashes matching the roll size shows no photo was stored twice.
  for (const auto& p : held) hashes.insert(p.fastHash);
  EXPECT_EQ(held.size(), roll.size());
  EXPECT_EQ(hashes.size(), roll.size()) << "each photo once";

  // The next sync (the fetch due again) brings the service's day moments.
  platform::Clock::advance(QMMomentSyncManager::kFetchRemoteInterval);
  setState(platform::ApplicationState::Inactive);
  setState(platform::ApplicationState::Active);
  ASSERT_TRUE(waitForQueue());
  ASSERT_EQ(outcome->completions, 2);
  EXPECT_TRUE(outcome->succeeded);
  auto cache = PXMomentsCache::sharedMomentCache();
  EXPECT_EQ(cache->allPhotos().size(), roll.size());
  for (const auto& p : cache->allPhotos()) EXPECT_TRUE(p->remoteID.get().has_value()) << "a stored photo";
  EXPECT_FALSE(cache->moments().empty());
  for (const auto& m : cache->moments()) EXPECT_TRUE(m->remoteID()) << "the service's moment";
  // After the fetch, every moment row carries a remote ID.
  EXPECT_EQ(PXMoment::countWhere("remoteID IS NULL"), 0) << "the local moments gone";
}

}  // namespace
