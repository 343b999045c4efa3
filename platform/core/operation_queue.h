// Operations and operation queues.
//
// An Operation is one piece of work with a life cycle: ready (its dependencies
// have finished) → executing → finished, or cancelled at any point. A
// synchronous operation finishes when `main()` returns; an asynchronous one
// (`isAsynchronous()` true) starts its work in `main()` and calls `finish()`
// itself, from any thread, when the work is done.
//
// An OperationQueue starts ready operations in the order they were added, at
// most `maxConcurrentOperationCount` at a time (-1: no limit), each on a worker
// of the shared pool. A cancelled operation that has not started is finished
// without running `main()` as soon as its dependencies allow, without taking a
// slot. Dependencies may cross queues.
//
// Threads: every call from any thread. `main()` runs on a worker thread;
// completion blocks run on the thread that finished the operation.
// Ownership: a queue holds its operations until they finish; an operation
// holds its dependencies. A queue destroyed with work still in it cancels that
// work; running operations finish on their own.
// Failure: none; adding an operation twice, or one that finished, is ignored.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/dispatch.h"

namespace platform {

class OperationQueue;

class Operation : public std::enable_shared_from_this<Operation> {
 public:
  Operation() = default;
  virtual ~Operation() = default;
  Operation(const Operation&) = delete;
  Operation& operator=(const Operation&) = delete;

  void cancel();
  bool isCancelled() const { return cancelled_.load(); }
  bool isExecuting() const;
  bool isFinished() const;
  bool isReady() const;
  virtual bool isAsynchronous() const { return false; }

  void addDependency(std::shared_ptr<Operation> op);
  void removeDependency(const std::shared_ptr<Operation>& op);
  std::vector<std::shared_ptr<Operation>> dependencies() const;

  // Runs once, after the operation finished (cancelled or not).
  void setCompletionBlock(Block block);
  void waitUntilFinished();

  std::string name;

  // Runs the operation on the calling thread (what a queue does on a worker).
  void start();

 protected:
  // The work. Check `isCancelled()` at sensible points.
  virtual void main() {}
  // Asynchronous operations call this when their work is done.
  void finish();

 private:
  friend class OperationQueue;
  enum class State { Pending, Executing, Finished };

  mutable std::mutex mu_;
  std::condition_variable finishedCv_;
  State state_ = State::Pending;
  std::atomic<bool> cancelled_{false};
  std::vector<std::shared_ptr<Operation>> dependencies_;
  std::vector<std::weak_ptr<Operation>> dependents_;
  std::weak_ptr<OperationQueue> queue_;
  Block completion_;
  // Guarded by the queue's lock.
  bool dispatched_ = false;
  bool holdsSlot_ = false;
};

using OperationPtr = std::shared_ptr<Operation>;

// An operation made of one block.
class BlockOperation : public Operation {
 public:
  static std::shared_ptr<BlockOperation> create(Block block) {
    auto op = std::make_shared<BlockOperation>();
    op->block_ = std::move(block);
    return op;
  }

 protected:
  void main() override {
    if (block_) block_();
  }

 private:
  Block block_;
};

class OperationQueue : public std::enable_shared_from_this<OperationQueue> {
 public:
  static std::shared_ptr<OperationQueue> create(std::string name = {}, int maxConcurrentOperationCount = -1);
  ~OperationQueue();

  void addOperation(OperationPtr op);
  OperationPtr addOperation(Block block);
  void addOperations(const std::vector<OperationPtr>& ops, bool waitUntilFinished);

  void cancelAllOperations();
  // Cancels the queued or running operations for which `pred` answers true.
  void cancelOperations(const std::function<bool(const Operation&)>& pred);
  void waitUntilAllOperationsAreFinished();

  std::vector<OperationPtr> operations() const;
  std::size_t operationCount() const;
  int maxConcurrentOperationCount() const;
  void setMaxConcurrentOperationCount(int count);
  bool isSuspended() const;
  void setSuspended(bool suspended);
  const std::string& name() const { return name_; }

  OperationQueue(std::string name, int maxConcurrent);

 private:
  friend class Operation;
  void schedule();
  void operationFinished(Operation* op);

  std::string name_;
  mutable std::mutex mu_;
  std::condition_variable idleCv_;
  std::vector<OperationPtr> ops_;  // not yet finished, in order of adding
  int maxConcurrent_;
  int running_ = 0;
  bool suspended_ = false;
};

using OperationQueuePtr = std::shared_ptr<OperationQueue>;

}  // namespace platform
