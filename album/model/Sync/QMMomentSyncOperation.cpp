/*
 * Runs one moment sync as a queued operation. main builds the optional fetch runner and the scan
 * runner, registers itself as their delegate, and runs the fetch. The scan runs only when there
 * was no fetch or the fetch succeeded, and may be followed by a reload of the shared moments
 * cache. The result then goes to _invokeCompleteBlock. Runner progress comes back through
 * qmRunnerProgressUpdated and is mapped into one overall value.
 */
#include "album/model/Sync/QMMomentSyncOperation.h"

#include "album/model/Cache/PXMomentsCache.h"
#include "album/model/Sync/QMMomentFetchRunner.h"
#include "album/model/Sync/QMMomentScanRunner.h"
#include "platform/core/dispatch.h"
#include "platform/core/main_loop.h"
#include "platform/core/notification_center.h"

namespace {

// Runs the block on the main thread: at once when already there.
void onMain(platform::Block block) {
  // When already on the main thread the block runs inline, so its effect is visible before onMain
  // returns.
  if (platform::isMainThread())
    block();
  else
    platform::DispatchQueue::main().async(std::move(block));
}

}  // namespace

std::shared_ptr<QMMomentSyncOperation> QMMomentSyncOperation::self() {
  // shared_from_this yields the Operation base pointer; casting it back lets the runners' delegate
  // and the completion lambda hold this type.
  return std::static_pointer_cast<QMMomentSyncOperation>(shared_from_this());
}

void QMMomentSyncOperation::main() {
  const auto me = self();
  if (fetchRemote) {
    fetchRunner_ = std::make_shared<QMMomentFetchRunner>();
    if (fetchRemoteAutoRetry) {
      fetchRunner_->shouldAutoRetry = 1;
      fetchRunner_->retryLimit = kAutoRetryLimit;
      fetchRunner_->retryInterval = kAutoRetryInterval;
      fetchRunner_->waitConnectionInterval = kAutoRetryConnectionInterval;
    }
    // The check holds the operation weakly so the runner never keeps it alive; an operation
    // already gone counts as cancelled.
    fetchRunner_->cancellationCheck = [weak = std::weak_ptr<QMMomentSyncOperation>(me)] {
      auto op = weak.lock();
      return !op || op->isCancelled();
    };
    fetchRunner_->setDelegate(me);
  }
  scanRunner_ = std::make_shared<QMMomentScanRunner>();
  scanRunner_->setDelegate(me);

  if (fetchRunner_) fetchRunner_->execute();

  std::shared_ptr<QMRunerResult> result;
  if (!fetchRunner_ || (fetchRunner_->result() && fetchRunner_->result()->isSuccessed)) {
    scanRunner_->execute();
    // The scan result is copied, so raising dataShouldReload below leaves the scan runner's own
    // result untouched.
    result = scanRunner_->result() ? std::make_shared<QMRunerResult>(*scanRunner_->result())
                                   : QMRunerResult::resultWith(false, std::nullopt);
    if (fetchRunner_ && fetchRunner_->result()->dataShouldReload) result->dataShouldReload = true;

    auto cache = PXMomentsCache::sharedMomentCache();
    // A cache that was never loaded is reloaded unconditionally; otherwise the reload needs both
    // the flag and changed data.
    if (cache->status() == 0 || (reloadMomentCacheIfChanged && result->dataShouldReload)) {
      cache->tickReload(nullptr, true);
      onMain([] { platform::NotificationCenter::defaultCenter().post(QMMomentCacheDidChangedNotification); });
    }
  } else {
    result = fetchRunner_->result();
  }
  // The runners go with the run: the scan's holds the user's backup manager.
  fetchRunner_.reset();
  scanRunner_.reset();
  _invokeCompleteBlock(std::move(result));
}

void QMMomentSyncOperation::qmRunnerProgressUpdated(QMRunerBase& runner, float progress) {
  float mapped = progress;
  if (fetchRemote) {
    // With the 0.88 share, fetch progress 0.5 maps to 0.44, and scan progress 0.5 maps to 0.88 +
    // 0.12 × 0.5 = 0.94.
    mapped = &runner == fetchRunner_.get() ? kFetchProgressShare * progress
                                           : kFetchProgressShare + (1 - kFetchProgressShare) * progress;
  }
  progress_ = mapped;
  if (progressBlock) progressBlock(*this);
}

void QMMomentSyncOperation::_invokeCompleteBlock(std::shared_ptr<QMRunerResult> result) {
  *result_.lock() = std::move(result);
  if (!syncCompletionBlock) return;
  // The lambda holds a strong reference, so the operation stays alive until its completion has run
  // on the main thread.
  onMain([me = self()] { me->syncCompletionBlock(*me); });
}
