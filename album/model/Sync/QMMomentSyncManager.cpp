/*
 * Keeps one process-wide sync manager in a locked slot and turns each sync request into an
 * operation on a serial queue. Each request cancels the queued operations that have not started,
 * then queues a sync that fetches when forced or when the last fetch is old enough. Its progress
 * and completion callbacks are wrapped so they read the operation's own progress and result.
 * Background and foreground notifications, observed through weak references, begin a platform
 * background task and queue a block behind the running sync that ends it. An atomic task id lets
 * only one holder end each task.
 */
#include "album/model/Sync/QMMomentSyncManager.h"


#include "album/model/Cache/PXMomentsCache.h"
#include "album/model/Sync/QMMomentFetchRunner.h"
#include "album/model/Sync/QMMomentScanRunner.h"
#include "platform/core/background_task.h"
#include "platform/core/clock.h"
#include "platform/core/guarded.h"
#include "platform/core/log.h"
#include "platform/text/format.h"
#include "platform/ui/application.h"

namespace {

const platform::LogCategory kSyncLog{"moment sync"};

// The slot is allocated on the heap and never deleted, so it stays usable during static
// destruction. The Guarded wrapper serialises every read and swap.
platform::Guarded<std::shared_ptr<QMMomentSyncManager>>& sharedSlot() {
  static auto* slot = new platform::Guarded<std::shared_ptr<QMMomentSyncManager>>();
  return *slot;
}

}  // namespace

std::shared_ptr<QMMomentSyncManager> QMMomentSyncManager::reInitializeSharedInstance() {
  auto manager = create();
  std::shared_ptr<QMMomentSyncManager> previous;
  {
    auto slot = sharedSlot().lock();
    // Only the swap happens under the lock. The old manager is invalidated after the lock is
    // released, so cancelling its queue never holds the slot.
    previous = std::exchange(*slot, manager);
  }
  if (previous) previous->invalidate();
  return manager;
}

std::shared_ptr<QMMomentSyncManager> QMMomentSyncManager::sharedInstance() {
  // The pointer is copied under the lock. The caller's copy keeps the manager alive even if
  // another thread replaces it afterwards.
  auto manager = *sharedSlot().lock();
  if (!manager)
    platform::logWarning(kSyncLog, platform::stringWithFormat("%@ warning sharedInstance called before sharedInstanceWithToken:",
                                                              std::string("QMMomentSyncManager")));
  return manager;
}

void QMMomentSyncManager::releaseSharedInstance() {
  // The lock guard is a temporary and is released at the end of this statement, before
  // `invalidate` runs.
  std::shared_ptr<QMMomentSyncManager> previous = std::exchange(*sharedSlot().lock(), nullptr);
  if (previous) previous->invalidate();
  PXMomentsCache::releaseSharedInstance();
}

std::shared_ptr<QMMomentSyncManager> QMMomentSyncManager::create() {
  auto manager = std::make_shared<QMMomentSyncManager>();
  // The observers need `weak_from_this`, which is empty inside the constructor. They can only be
  // installed after `make_shared` has returned.
  manager->observeApplication();
  return manager;
}

// A width of 1 makes the queue serial, so syncs and ending blocks run one at a time in the order
// they were added.
QMMomentSyncManager::QMMomentSyncManager()
    : syncQueue_(platform::OperationQueue::create("QMMomentSyncManager.syncQueue", 1)),
      taskId_(platform::kBackgroundTaskIdInvalid) {
  // Only the call matters here; the returned cache pointer is discarded.
  PXMomentsCache::sharedMomentCache();
}

QMMomentSyncManager::~QMMomentSyncManager() { invalidate(); }

void QMMomentSyncManager::invalidate() {
  didEnterBackground_.remove();
  willEnterForeground_.remove();
  syncQueue_->cancelAllOperations();
}

void QMMomentSyncManager::observeApplication() {
  auto& center = platform::NotificationCenter::defaultCenter();
  const std::weak_ptr<QMMomentSyncManager> weak = weak_from_this();
  didEnterBackground_ = center.addObserver(platform::kApplicationDidEnterBackgroundNotification, nullptr, nullptr,
                                           [weak](const platform::Notification&) {
                                             if (auto me = weak.lock()) me->_applicationDidEnterBackground();
                                           });
  willEnterForeground_ = center.addObserver(platform::kApplicationWillEnterForegroundNotification, nullptr, nullptr,
                                            [weak](const platform::Notification&) {
                                              if (auto me = weak.lock()) me->_applicationWillEnterForeground();
                                            });
}

bool QMMomentSyncManager::haveEverSynced() const { return lastFetchAt() > 0; }

double QMMomentSyncManager::lastFetchAt() const { return QMMomentFetchRunner::lastFetchAt(); }

double QMMomentSyncManager::lastScanAt() const { return static_cast<double>(QMMomentScanRunner::lastScanedAt()); }

bool QMMomentSyncManager::_isLongEnoughToFetchRemote() const {
  // With now at 1000 and the last fetch at 400, the age is 600 and 600 >= 600, so it fetches. With
  // the last fetch at 401, the age is 599 and the sync only scans.
  return platform::Clock::now() - lastFetchAt() >= kFetchRemoteInterval;
}

void QMMomentSyncManager::_cancelNotStartedOperation() {
  // Executing operations are left alone, so the running sync continues. Waiting syncs and queued
  // ending blocks are cancelled.
  syncQueue_->cancelOperations([](const platform::Operation& op) { return !op.isExecuting(); });
}

std::shared_ptr<QMMomentSyncOperation> QMMomentSyncManager::syncWithForceFetchRemote(
    bool forceFetchRemote, bool fetchRemoteAutoRetry, bool reloadMomentCacheIfChanged, Progress progress,
    Completion completion) {
  _cancelNotStartedOperation();
  auto op = QMMomentSyncOperation::create();
  // The retry flag is set only together with the fetch. A scan-only sync keeps the operation's
  // defaults for both flags.
  if (forceFetchRemote || _isLongEnoughToFetchRemote()) {
    op->fetchRemote = true;
    op->fetchRemoteAutoRetry = fetchRemoteAutoRetry;
  }
  // The wrapper reads the operation's progress at call time and tolerates an empty callback.
  op->progressBlock = [progress = std::move(progress)](QMMomentSyncOperation& o) {
    if (progress) progress(o.progress());
  };
  op->reloadMomentCacheIfChanged = reloadMomentCacheIfChanged;
  op->syncCompletionBlock = [completion = std::move(completion)](QMMomentSyncOperation& o) {
    if (!completion) return;
    // If there is no result, success and changed are both false and an empty error is passed.
    const auto result = o.result();
    completion(result && result->isSuccessed, result && result->dataShouldReload,
               result ? result->error : platform::OptionalError());
  };
  // The operation is added after the cancellation, so it is never among the operations just
  // cancelled.
  syncQueue_->addOperation(op);
  return op;
}

std::shared_ptr<QMMomentSyncOperation> QMMomentSyncManager::performSync(Completion completion) {
  return syncWithForceFetchRemote(false, false, true, nullptr, std::move(completion));
}

platform::OperationPtr QMMomentSyncManager::currentSyncOperation() const {
  auto ops = syncQueue_->operations();
  // `front` is the oldest remaining operation. On this serial queue, that is the running one
  // whenever one is running.
  return ops.empty() ? nullptr : ops.front();
}

bool QMMomentSyncManager::isCurrentSyncUnfinished() const {
  auto op = currentSyncOperation();
  return op && !op->isFinished();
}

void QMMomentSyncManager::startSync(bool forceFetchRemote, bool fetchRemoteAutoRetry, bool reloadMomentCacheIfChanged,
                                    SyncCompletion completion) {
  syncWithForceFetchRemote(forceFetchRemote, fetchRemoteAutoRetry, reloadMomentCacheIfChanged, nullptr,
                           std::move(completion));
}

void QMMomentSyncManager::_applicationDidEnterBackground() {
  // Without a host, no task is begun, but the ending block is still queued below.
  if (auto* host = platform::backgroundTaskHost()) {
    const std::weak_ptr<QMMomentSyncManager> weak = weak_from_this();
    // The handler learns its own id through the shared cell (it is answered
    // after the handler was handed over).
    auto id = std::make_shared<std::atomic<std::uint64_t>>(platform::kBackgroundTaskIdInvalid);
    *id = host->beginBackgroundTask("QMMomentSyncManager", [weak, id] {
      // If the manager is already gone, the handler ends its task directly through the host.
      if (auto me = weak.lock())
        me->endBackgroundTask(id->load());
      else if (auto* h = platform::backgroundTaskHost())
        h->endBackgroundTask(id->load());
    });
    // The new id is stored before the old one is ended. After this swap,
    // `endBackgroundTask(earlier)` no longer matches `taskId_`, so the earlier task is ended only
    // here.
    const std::uint64_t earlier = taskId_.exchange(id->load());
    // A task still held from an earlier stay in the background is not needed twice.
    if (earlier != platform::kBackgroundTaskIdInvalid) host->endBackgroundTask(earlier);
  }
  // The block is queued behind any running sync, so the task stays held until that sync has
  // finished.
  queueEndingBlock();
}

void QMMomentSyncManager::_applicationWillEnterForeground() { queueEndingBlock(); }

void QMMomentSyncManager::queueEndingBlock() {
  const std::weak_ptr<QMMomentSyncManager> weak = weak_from_this();
  auto block = platform::BlockOperation::create([weak] {
    // The block reads `taskId` when it runs, not when it is queued.
    if (auto me = weak.lock()) me->endBackgroundTask(me->taskId());
  });
  block->name = "QMMomentSyncManager.endBackgroundTask";
  syncQueue_->addOperation(block);
}

void QMMomentSyncManager::endBackgroundTask(std::uint64_t id) {
  if (id == platform::kBackgroundTaskIdInvalid) return;
  std::uint64_t expected = id;
  // Only a caller whose id still matches clears it and ends the task. For example, if the
  // expiration handler and the ending block both hold id 7, the first to arrive swaps 7 out and
  // the other's compare fails.
  if (!taskId_.compare_exchange_strong(expected, platform::kBackgroundTaskIdInvalid)) return;
  if (auto* host = platform::backgroundTaskHost()) host->endBackgroundTask(id);
}
