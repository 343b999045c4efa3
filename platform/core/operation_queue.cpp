/*
 * Each operation moves Pending → Executing → Finished under its own mutex. The queue keeps
 * unfinished operations in `ops_`, and `schedule()` dispatches ready ones, in list order, to the
 * global dispatch queue, counting slots in `running_`. `finish()` runs the completion block, then
 * calls `operationFinished`, which frees the slot, drops the operation and schedules again; the
 * queues of dependents on other queues are also scheduled. Every change that can make an operation
 * ready ends in `schedule()`.
 */
#include "platform/core/operation_queue.h"

#include <algorithm>

namespace platform {

// The flag is set first so the pass sees it: a pending cancelled operation is dispatched without a
// slot, while a running one only notices through `isCancelled()`.
void Operation::cancel() {
  cancelled_.store(true);
  // The queue is taken under the lock, and the lock is released before `schedule()`, which takes
  // this same mutex again through `isReady()`.
  if (auto q = [this] {
        std::lock_guard lock(mu_);
        return queue_.lock();
      }()) {
    q->schedule();
  }
}

bool Operation::isExecuting() const {
  std::lock_guard lock(mu_);
  return state_ == State::Executing;
}

bool Operation::isFinished() const {
  std::lock_guard lock(mu_);
  return state_ == State::Finished;
}

bool Operation::isReady() const {
  std::vector<std::shared_ptr<Operation>> deps;
  {
    std::lock_guard lock(mu_);
    if (state_ != State::Pending) return false;
    deps = dependencies_;
  }
  return std::all_of(deps.begin(), deps.end(), [](const auto& d) { return d->isFinished(); });
}

// Recording this as `op`'s dependent lets `op`'s `finish()` schedule this operation's queue.
void Operation::addDependency(std::shared_ptr<Operation> op) {
  if (!op || op.get() == this) return;
  {
    std::lock_guard lock(op->mu_);
    op->dependents_.push_back(weak_from_this());
  }
  std::lock_guard lock(mu_);
  dependencies_.push_back(std::move(op));
}

void Operation::removeDependency(const std::shared_ptr<Operation>& op) {
  {
    std::lock_guard lock(mu_);
    std::erase(dependencies_, op);
  }
  if (auto q = [this] {
        std::lock_guard lock(mu_);
        return queue_.lock();
      }()) {
    q->schedule();
  }
}

std::vector<std::shared_ptr<Operation>> Operation::dependencies() const {
  std::lock_guard lock(mu_);
  return dependencies_;
}

void Operation::setCompletionBlock(Block block) {
  std::lock_guard lock(mu_);
  completion_ = std::move(block);
}

void Operation::waitUntilFinished() {
  std::unique_lock lock(mu_);
  finishedCv_.wait(lock, [this] { return state_ == State::Finished; });
}

// A second call, or a call after finishing, returns at once. An asynchronous operation stays
// Executing after `main()` until it calls `finish()`.
void Operation::start() {
  {
    std::lock_guard lock(mu_);
    if (state_ != State::Pending) return;
    state_ = State::Executing;
  }
  if (isCancelled()) {
    finish();
    return;
  }
  main();
  if (!isAsynchronous()) finish();
}

// A second call stops at the Finished check, so the completion block and the queue bookkeeping
// happen once, outside the lock.
void Operation::finish() {
  Block completion;
  std::vector<std::weak_ptr<Operation>> dependents;
  std::shared_ptr<OperationQueue> queue;
  {
    std::lock_guard lock(mu_);
    if (state_ == State::Finished) return;
    state_ = State::Finished;
    completion = std::move(completion_);
    completion_ = nullptr;
    dependents.swap(dependents_);
    queue = queue_.lock();
    finishedCv_.notify_all();
  }
  if (completion) completion();
  if (queue) queue->operationFinished(this);
  for (auto& w : dependents) {
    if (auto d = w.lock()) {
      std::shared_ptr<OperationQueue> dq;
      {
        std::lock_guard lock(d->mu_);
        dq = d->queue_.lock();
      }
      // The finishing operation's own queue is skipped because `operationFinished` already
      // scheduled it.
      if (dq && dq != queue) dq->schedule();
    }
  }
}

OperationQueue::OperationQueue(std::string name, int maxConcurrent)
    : name_(std::move(name)), maxConcurrent_(maxConcurrent) {}

std::shared_ptr<OperationQueue> OperationQueue::create(std::string name, int maxConcurrent) {
  return std::make_shared<OperationQueue>(std::move(name), maxConcurrent);
}

OperationQueue::~OperationQueue() {
  for (auto& op : ops_) op->cancelled_.store(true);
}

// Ignored when the operation is no longer Pending or is already on a live queue; `queue_` is set
// first so `finish()` can report back.
void OperationQueue::addOperation(OperationPtr op) {
  if (!op) return;
  {
    std::lock_guard opLock(op->mu_);
    if (op->state_ != Operation::State::Pending || !op->queue_.expired()) return;
    op->queue_ = weak_from_this();
  }
  {
    std::lock_guard lock(mu_);
    ops_.push_back(std::move(op));
  }
  schedule();
}

OperationPtr OperationQueue::addOperation(Block block) {
  auto op = BlockOperation::create(std::move(block));
  addOperation(op);
  return op;
}

void OperationQueue::addOperations(const std::vector<OperationPtr>& ops, bool wait) {
  for (const auto& op : ops) addOperation(op);
  if (wait) {
    for (const auto& op : ops) op->waitUntilFinished();
  }
}

void OperationQueue::cancelAllOperations() {
  cancelOperations([](const Operation&) { return true; });
}

// The flag is set directly, not through `cancel()`, so the whole batch costs one scheduling pass.
void OperationQueue::cancelOperations(const std::function<bool(const Operation&)>& pred) {
  std::vector<OperationPtr> ops = operations();
  for (auto& op : ops) {
    if (pred(*op)) op->cancelled_.store(true);
  }
  schedule();
}

void OperationQueue::waitUntilAllOperationsAreFinished() {
  std::unique_lock lock(mu_);
  idleCv_.wait(lock, [this] { return ops_.empty(); });
}

std::vector<OperationPtr> OperationQueue::operations() const {
  std::lock_guard lock(mu_);
  return ops_;
}

std::size_t OperationQueue::operationCount() const {
  std::lock_guard lock(mu_);
  return ops_.size();
}

int OperationQueue::maxConcurrentOperationCount() const {
  std::lock_guard lock(mu_);
  return maxConcurrent_;
}

// Any negative count means no limit; lowering it stops nothing that is running and only holds back
// new starts.
void OperationQueue::setMaxConcurrentOperationCount(int count) {
  {
    std::lock_guard lock(mu_);
    maxConcurrent_ = count;
  }
  schedule();
}

bool OperationQueue::isSuspended() const {
  std::lock_guard lock(mu_);
  return suspended_;
}

void OperationQueue::setSuspended(bool suspended) {
  {
    std::lock_guard lock(mu_);
    suspended_ = suspended;
  }
  if (!suspended) schedule();
}

// Example: with a limit of 2, one operation running, and A, B, C ready in that order, A takes the
// second slot and B and C wait for a finish. Starts are posted after the lock is released because
// a start may finish and call `operationFinished`, which takes the same lock.
void OperationQueue::schedule() {
  std::vector<OperationPtr> toStart;
  {
    std::lock_guard lock(mu_);
    if (suspended_) return;
    for (auto& op : ops_) {
      if (op->dispatched_ || !op->isReady()) continue;
      if (op->isCancelled()) {
        op->dispatched_ = true;  // finished at once, without a slot
        toStart.push_back(op);
        continue;
      }
      if (maxConcurrent_ >= 0 && running_ >= maxConcurrent_) continue;
      op->dispatched_ = true;
      op->holdsSlot_ = true;
      ++running_;
      toStart.push_back(op);
    }
  }
  for (auto& op : toStart) {
    DispatchQueue::global().async([op] { op->start(); });
  }
}

// The operation is found by address since `finish()` has only `this`; one that finished without a
// slot (cancelled, or started directly) frees none.
void OperationQueue::operationFinished(Operation* op) {
  {
    std::lock_guard lock(mu_);
    auto it = std::find_if(ops_.begin(), ops_.end(), [op](const OperationPtr& p) { return p.get() == op; });
    if (it != ops_.end()) {
      if ((*it)->holdsSlot_) --running_;
      ops_.erase(it);
    }
    if (ops_.empty()) idleCv_.notify_all();
  }
  schedule();
}

}  // namespace platform
