// The upload engine's mutation queue: every change the engine makes to an
// upload task or group runs here, one at a time (an operation queue of width
// 1 named "com.plimbo.uploadManager.dispatchQueue", made on first use and
// kept for the process), and the serialised mutation that tasks and groups
// offer on it.
//
// `inAvailable(record, block, otherwise, wait)`: when the record is not
// available and `otherwise` is given, `otherwise` runs at once on the
// caller's thread. Otherwise one operation is added to the queue (and waited
// for when `wait` is set); when it runs it tests availability again and runs
// `block` when the record is available, else `otherwise` when given.
//
// Threads: any thread may add work; a block running on the queue must not
// wait for the queue itself (`inQueueSync` from the queue runs the block at
// once instead of deadlocking).
// Ownership: the operations hold the record until they have run.
#pragma once

#include <functional>
#include <memory>

#include "platform/core/operation_queue.h"

const platform::OperationQueuePtr& QMUploadDispatchQueue();

// Adds `block` to the mutation queue without waiting.
void QMUploadDispatchAsync(std::function<void()> block);
// Runs `block` on the mutation queue and waits for it (at once when called
// from the queue itself).
void QMUploadInQueueSync(const std::function<void()>& block);

template <typename R>
void QMUploadInAvailable(const std::shared_ptr<R>& record, std::function<void()> block,
                         std::function<void()> otherwise, bool waitUntilFinished) {
  if (!record->isAvailable() && otherwise) {
    otherwise();
    return;
  }
  auto run = [record, block = std::move(block), otherwise = std::move(otherwise)] {
    if (record->isAvailable()) {
      if (block) block();
    } else if (otherwise) {
      otherwise();
    }
  };
  if (waitUntilFinished) {
    QMUploadInQueueSync(run);
  } else {
    QMUploadDispatchAsync(std::move(run));
  }
}
