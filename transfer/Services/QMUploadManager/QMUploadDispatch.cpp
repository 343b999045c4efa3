/*
 * Serialises upload mutations on one operation queue of width 1, and a thread-local flag marks
 * when a block runs on it so that a sync call from inside runs at once.
 */
#include "transfer/Services/QMUploadManager/QMUploadDispatch.h"

namespace {
thread_local bool onDispatchQueue = false;

std::function<void()> marked(std::function<void()> block) {
  return [block = std::move(block)] {
    onDispatchQueue = true;
    block();
    onDispatchQueue = false;
  };
}
}  // namespace

const platform::OperationQueuePtr& QMUploadDispatchQueue() {
  static const platform::OperationQueuePtr queue =
      platform::OperationQueue::create("com.plimbo.uploadManager.dispatchQueue", 1);
  return queue;
}

void QMUploadDispatchAsync(std::function<void()> block) { QMUploadDispatchQueue()->addOperation(marked(std::move(block))); }

void QMUploadInQueueSync(const std::function<void()>& block) {
  // Already on the queue: waiting for a new operation would block the queue's only slot forever.
  if (onDispatchQueue) {
    block();
    return;
  }
  auto op = platform::BlockOperation::create(marked(block));
  QMUploadDispatchQueue()->addOperation(op);
  op->waitUntilFinished();
}
