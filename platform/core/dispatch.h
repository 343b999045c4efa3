// Dispatch queues: where work runs.
//
// - `DispatchQueue::main()` is the main loop (see main_loop.h): the phone's main
//   thread, on which screens, notification delivery and most completions run.
// - `DispatchQueue::global()` is the process-wide concurrent queue of default
//   priority.
// - `DispatchQueue::serial(label)` / `concurrent(label)` make labelled queues.
//   A serial queue runs one block at a time in the order they were added; a
//   concurrent queue starts blocks in order and runs them side by side.
//
// Blocks of non-main queues run on a shared pool of worker threads that grows
// when every worker is busy (so a block that waits on another queue does not
// starve it) and shrinks when workers stay idle.
//
// Threads: every operation may be called from any thread.
// Ownership: queues are shared; a queue lives while a block is queued on it or
// someone holds it. Whoever keeps a queue after a call returns (a timer, an
// observer, a group's waiting block) holds a `DispatchQueuePtr`; the main and
// global queues are shared too (`mainQueue()`, `globalQueue()`, or
// `shared_from_this()` of any queue) and live for the whole process.
// Failure: none. `sync` on the queue the caller is already running on runs the
// block at once instead of deadlocking.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

using Block = std::function<void()>;

class DispatchQueue : public std::enable_shared_from_this<DispatchQueue> {
 public:
  enum class Kind { Serial, Concurrent, Main };

  static std::shared_ptr<DispatchQueue> serial(std::string label);
  static std::shared_ptr<DispatchQueue> concurrent(std::string label);
  static DispatchQueue& main();
  static DispatchQueue& global();
  static std::shared_ptr<DispatchQueue> mainQueue();
  static std::shared_ptr<DispatchQueue> globalQueue();
  // The queue whose block the calling thread is running, or nullptr.
  static DispatchQueue* current();

  virtual ~DispatchQueue() = default;
  DispatchQueue(const DispatchQueue&) = delete;
  DispatchQueue& operator=(const DispatchQueue&) = delete;

  // Adds the block and returns at once.
  virtual void async(Block block) = 0;
  // Adds the block and waits until it has run.
  virtual void sync(Block block);
  // Adds the block after `seconds` (on the platform clock, so virtual in tests).
  void after(double seconds, Block block);

  const std::string& label() const { return label_; }
  Kind kind() const { return kind_; }
  // True when the calling thread is running a block of this queue.
  bool isCurrent() const;

 protected:
  DispatchQueue(std::string label, Kind kind) : label_(std::move(label)), kind_(kind) {}

 private:
  std::string label_;
  Kind kind_;
};

using DispatchQueuePtr = std::shared_ptr<DispatchQueue>;

// Blocks the calling thread for `seconds` of platform clock time: real
// seconds, or, in virtual time, until the clock has been moved past the
// deadline (or switched between real and virtual time). A worker of the pool
// that sleeps in virtual time counts as parked (see `waitUntilWorkersIdle`).
// In virtual time the thread that moves the clock (the main thread in tests)
// must not sleep: it would wait for itself (a failed check, then a real sleep).
void sleepFor(double seconds);

// Test surface: waits until no block waits for a worker and every worker of
// the pool is idle or parked in `sleepFor`, so that a test moves virtual time
// only once the work it started has run as far as it can. False when
// `timeoutSeconds` (real time) passed first, for instance because a worker
// waits for the main thread.
bool waitUntilWorkersIdle(double timeoutSeconds = 10);

// Counting semaphore.
class Semaphore {
 public:
  explicit Semaphore(long value = 0) : value_(value) {}
  void signal();
  // Waits for a signal; false when `timeoutSeconds` (real time; negative:
  // forever) passed first.
  bool wait(double timeoutSeconds = -1);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  long value_;
};

// Group of blocks whose end can be waited for or announced.
class DispatchGroup {
 public:
  void enter();
  void leave();
  void async(DispatchQueue& queue, Block block);
  // Runs `block` on `queue` once every entered block has left (at once if none).
  void notify(DispatchQueue& queue, Block block);
  bool wait(double timeoutSeconds = -1);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  long count_ = 0;
  std::vector<std::pair<std::shared_ptr<DispatchQueue>, Block>> waiting_;
};

}  // namespace platform
