// QMMomentSyncOperation: one moment sync, run on the sync manager's queue
// (QMMomentSyncManager.h). `main`, on the queue's worker:
//   1. with `fetchRemote`: the moment fetch (QMMomentFetchRunner.h), with
//      `fetchRemoteAutoRetry` retrying (limit 100, 5 s between attempts, the
//      network polled every second); its offline wait ends when this
//      operation is cancelled;
//   2. when there was no fetch or it succeeded: the camera-roll scan
//      (QMMomentScanRunner.h); the result is the scan's, with
//      `dataShouldReload` also set when the fetch changed data; then, when the
//      moments cache was never loaded (`status` 0) or `reloadMomentCacheIfChanged`
//      is set and the data changed, the shared cache is reloaded and the
//      worker waits for it, after which "QMMomentCacheDidChangedNotification"
//      (no object) is posted on the main thread;
//   3. after a failed fetch the result is the fetch's and nothing else runs;
//   4. the result is stored and `syncCompletionBlock` called with the
//      operation on the main thread.
// Once started, a sync runs to its end whatever cancellation says (only the
// fetch's wait for a network ends); a sync cancelled before it started never
// runs and never calls its completion.
//
// Progress (`progress`, 0 to 1): with `fetchRemote` the fetch fills 0 to 0.88
// (0.88 × p) and the scan 0.88 to 1 (0.88 + 0.12 × p); without, the scan's
// progress as it is. Each value is stored and `progressBlock` called with the
// operation on the sync queue's worker.
//
// Threads: the flags and blocks are set before the operation is queued;
// `progress`, `result` and `isCancelled` may be read from any thread.
// Ownership: the queue holds the operation until it finished; the operation
// owns its runners for the run only and is their delegate.
// Failure: reported through `result` (the failed runner's result).
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "album/model/Sync/QMRunerBase.h"
#include "platform/core/guarded.h"
#include "platform/core/operation_queue.h"

inline constexpr const char* QMMomentCacheDidChangedNotification = "QMMomentCacheDidChangedNotification";

class QMMomentFetchRunner;
class QMMomentScanRunner;

class QMMomentSyncOperation : public platform::Operation, public QMRunnerDelegate {
 public:
  using Block = std::function<void(QMMomentSyncOperation&)>;

  // The share of the whole progress that the fetch fills.
  static constexpr float kFetchProgressShare = 0.88f;
  // The fetch's retries when `fetchRemoteAutoRetry` is set.
  static constexpr std::int64_t kAutoRetryLimit = 100;
  static constexpr std::int64_t kAutoRetryInterval = 5;            // seconds
  static constexpr std::int64_t kAutoRetryConnectionInterval = 1;  // seconds

  static std::shared_ptr<QMMomentSyncOperation> create() { return std::make_shared<QMMomentSyncOperation>(); }

  bool fetchRemote = false;
  bool fetchRemoteAutoRetry = false;
  bool reloadMomentCacheIfChanged = false;
  Block progressBlock;
  Block syncCompletionBlock;

  float progress() const { return progress_.load(); }
  // Nothing until the run ended.
  std::shared_ptr<QMRunerResult> result() const { return *result_.lock(); }

  void qmRunnerProgressUpdated(QMRunerBase& runner, float progress) override;
  // Stores the result and calls `syncCompletionBlock` on the main thread
  // (directly when already there).
  void _invokeCompleteBlock(std::shared_ptr<QMRunerResult> result);

 protected:
  void main() override;

 private:
  std::shared_ptr<QMMomentSyncOperation> self();

  std::atomic<float> progress_{0};
  platform::Guarded<std::shared_ptr<QMRunerResult>> result_;
  // The runners of the run (set and read on the worker only).
  std::shared_ptr<QMMomentFetchRunner> fetchRunner_;
  std::shared_ptr<QMMomentScanRunner> scanRunner_;
};
