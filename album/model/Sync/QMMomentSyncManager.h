// QMMomentSyncManager: the signed-in user's moment sync. Each sync is a
// QMMomentSyncOperation (QMMomentSyncOperation.h) on `syncQueue`, which runs
// one operation at a time off the main thread. It is the session's moment
// sync (session/QMAlbumModule.h): the album module makes a new shared manager
// at each sign-in (`reInitializeSharedInstance`) and drops it at the sign-out
// (`releaseSharedInstance`, which also empties the moments cache).
//
// `syncWithForceFetchRemote(force, autoRetry, reload, progress, completion)`:
// every operation of the queue that has not started is cancelled first (it
// never runs and never completes; the background's ending blocks too); the
// new sync fetches from the service when forced or when the last fetch is at
// least 600 s old (`_isLongEnoughToFetchRemote`, platform clock), retrying
// then as `autoRetry` says; otherwise it only scans. `progress` gets the
// operation's progress on the sync queue's worker; `completion` (success,
// data changed, the error) is called once on the main thread.
// `performSync(completion)` is a sync neither forced nor retrying that
// reloads the cache when the data changed.
//
// Background: entering the background begins a platform background task
// (`taskId`; its expiration ends it) and queues a block that ends it, so that
// a sync under way goes on until it and the block have run; entering the
// foreground queues the same ending block. A sync requested after such a block
// was queued cancels it; the task then ends when its time runs out. Without a
// background-task host (a program without an application object) no task is
// begun.
//
// Release (the shared manager replaced or dropped, or `invalidate`): the
// queue's operations are cancelled (a running sync goes on to its end) and
// the application's notifications no longer observed.
//
// Threads: every call from any thread; the application's notifications are
// handled where they are posted (the main thread).
// Ownership: the shared slot holds the shared manager (the session holds it
// too); the queue holds its operations.
// Failure: reported through each sync's completion; `sharedInstance` before
// any sign-in logs a warning and answers nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "album/model/Sync/QMMomentSyncOperation.h"
#include "platform/core/notification_center.h"
#include "platform/core/operation_queue.h"
#include "platform/core/value.h"
#include "session/QMAlbumModule.h"

class QMMomentSyncManager : public QMMomentSyncing, public std::enable_shared_from_this<QMMomentSyncManager> {
 public:
  using Progress = std::function<void(float progress)>;
  using Completion = QMMomentSyncing::SyncCompletion;

  // How old the last fetch must be before a sync that is not forced fetches.
  static constexpr double kFetchRemoteInterval = 600;

  // A new shared manager; the previous one is released.
  static std::shared_ptr<QMMomentSyncManager> reInitializeSharedInstance();
  // The shared manager, or nothing (with a warning).
  static std::shared_ptr<QMMomentSyncManager> sharedInstance();
  // Drops the shared manager (released) and empties the moments cache.
  static void releaseSharedInstance();

  // A manager that is not the shared one (what `init` makes).
  static std::shared_ptr<QMMomentSyncManager> create();
  QMMomentSyncManager();
  ~QMMomentSyncManager() override;

  const platform::OperationQueuePtr& syncQueue() const { return syncQueue_; }
  std::uint64_t taskId() const { return taskId_.load(); }
  // Kept, never set or read.
  platform::Value currentSyncInfo;

  bool haveEverSynced() const override;
  double lastFetchAt() const;
  double lastScanAt() const;

  std::shared_ptr<QMMomentSyncOperation> syncWithForceFetchRemote(bool forceFetchRemote, bool fetchRemoteAutoRetry,
                                                                  bool reloadMomentCacheIfChanged, Progress progress,
                                                                  Completion completion);
  std::shared_ptr<QMMomentSyncOperation> performSync(Completion completion);
  // The first operation of the queue (a sync or an ending block), or nothing.
  platform::OperationPtr currentSyncOperation() const;

  // QMMomentSyncing
  bool isCurrentSyncUnfinished() const override;
  void startSync(bool forceFetchRemote, bool fetchRemoteAutoRetry, bool reloadMomentCacheIfChanged,
                 SyncCompletion completion) override;

  void _cancelNotStartedOperation();
  bool _isLongEnoughToFetchRemote() const;
  void _applicationDidEnterBackground();
  void _applicationWillEnterForeground();

  // Cancels the queue's operations and stops observing; for good.
  void invalidate();

 private:
  void observeApplication();
  // Queues the block that ends the background task still held.
  void queueEndingBlock();
  // Ends the task `id` when it is still the one held.
  void endBackgroundTask(std::uint64_t id);

  const platform::OperationQueuePtr syncQueue_;
  std::atomic<std::uint64_t> taskId_;
  platform::Observation didEnterBackground_;
  platform::Observation willEnterForeground_;
};
