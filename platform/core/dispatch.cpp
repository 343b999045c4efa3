#include "platform/core/dispatch.h"

#include <pthread.h>

#include <deque>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "platform/core/check.h"
#include "platform/core/clock.h"
#include "platform/core/main_loop.h"

namespace platform {
namespace {

thread_local DispatchQueue* tCurrentQueue = nullptr;
// True on the pool's worker threads.
thread_local bool tPoolWorker = false;

// Sets the current queue for the duration of a block.
struct CurrentQueueScope {
  DispatchQueue* saved;
  explicit CurrentQueueScope(DispatchQueue* q) : saved(tCurrentQueue) { tCurrentQueue = q; }
  ~CurrentQueueScope() { tCurrentQueue = saved; }
};

// Worker threads shared by every non-main queue. A new worker starts whenever
// work arrives and no worker is idle; a worker idle for 10 s ends. The pool
// counts the workers running a job and those of them parked in a virtual
// sleep, for `waitUntilWorkersIdle`. A forked child has none of the parent's
// threads: the pool starts it afresh (its lock, conditions and counts; the
// parent's queued jobs are not the child's to run), so that work submitted
// in the child gets workers of its own.
class WorkerPool {
 public:
  static WorkerPool& shared() {
    static WorkerPool* p = [] {
      auto* pool = new WorkerPool();  // lives for the whole process
      ::pthread_atfork([] { shared().mu_.lock(); }, [] { shared().mu_.unlock(); }, [] { shared().restartInChild(); });
      return pool;
    }();
    return *p;
  }
  WorkerPool() = default;
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void submit(Block work) {
    std::unique_lock lock(mu_);
    jobs_.push_back(std::move(work));
    // Every queued job needs a worker of its own: a job may block until a
    // later one runs.
    if (idle_ >= static_cast<int>(jobs_.size())) {
      cv_.notify_one();
      return;
    }
    ++threads_;
    lock.unlock();
    std::thread([this] { loop(); }).detach();
  }

  // A worker enters (+1) or leaves (-1) a virtual sleep.
  void park(int delta) {
    std::lock_guard lock(mu_);
    parked_ += delta;
    quiet_.notify_all();
  }

  bool waitUntilQuiet(double timeoutSeconds) {
    std::unique_lock lock(mu_);
    return quiet_.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                           [this] { return jobs_.empty() && busy_ == parked_; });
  }

 private:
  // In the forked child, on its only thread; the prepare step holds the lock.
  // The parent's conditions may count waiters that do not exist here, so
  // they are made anew (the old ones are left as they are).
  void restartInChild() {
    new (&mu_) std::mutex();
    new (&cv_) std::condition_variable();
    new (&quiet_) std::condition_variable();
    new (&jobs_) std::deque<Block>();
    idle_ = threads_ = busy_ = parked_ = 0;
  }

  void loop() {
    tPoolWorker = true;
    std::unique_lock lock(mu_);
    for (;;) {
      if (jobs_.empty()) {
        ++idle_;
        bool woke = cv_.wait_for(lock, std::chrono::seconds(10), [this] { return !jobs_.empty(); });
        --idle_;
        if (!woke) {
          --threads_;
          return;
        }
      }
      Block job = std::move(jobs_.front());
      jobs_.pop_front();
      ++busy_;
      lock.unlock();
      job();
      job = nullptr;  // release captures before taking the lock again
      lock.lock();
      --busy_;
      quiet_.notify_all();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::condition_variable quiet_;
  std::deque<Block> jobs_;
  int idle_ = 0;
  int threads_ = 0;
  int busy_ = 0;
  int parked_ = 0;
};

class SerialQueue final : public DispatchQueue {
 public:
  explicit SerialQueue(std::string label) : DispatchQueue(std::move(label), Kind::Serial) {}

  void async(Block block) override {
    std::lock_guard lock(mu_);
    pending_.push_back(std::move(block));
    if (draining_) return;
    draining_ = true;
    WorkerPool::shared().submit([self = std::static_pointer_cast<SerialQueue>(shared_from_this())] { self->drain(); });
  }

 private:
  void drain() {
    CurrentQueueScope scope(this);
    std::unique_lock lock(mu_);
    while (!pending_.empty()) {
      Block b = std::move(pending_.front());
      pending_.pop_front();
      lock.unlock();
      b();
      b = nullptr;
      lock.lock();
    }
    draining_ = false;
  }

  std::mutex mu_;
  std::deque<Block> pending_;
  bool draining_ = false;
};

class ConcurrentQueue final : public DispatchQueue {
 public:
  explicit ConcurrentQueue(std::string label) : DispatchQueue(std::move(label), Kind::Concurrent) {}

  void async(Block block) override {
    // A queue lives while its blocks are queued.
    WorkerPool::shared().submit([this, keep = shared_from_this(), b = std::move(block)] {
      CurrentQueueScope scope(this);
      b();
    });
  }
};

class MainQueue final : public DispatchQueue {
 public:
  MainQueue() : DispatchQueue("main", Kind::Main) {}
  void async(Block block) override {
    MainLoop::shared().post([this, b = std::move(block)] {
      CurrentQueueScope scope(this);
      b();
    });
  }
  void sync(Block block) override {
    MainLoop::shared().sync([this, b = std::move(block)] {
      CurrentQueueScope scope(this);
      b();
    });
  }
};

}  // namespace

std::shared_ptr<DispatchQueue> DispatchQueue::serial(std::string label) {
  return std::make_shared<SerialQueue>(std::move(label));
}

std::shared_ptr<DispatchQueue> DispatchQueue::concurrent(std::string label) {
  return std::make_shared<ConcurrentQueue>(std::move(label));
}

std::shared_ptr<DispatchQueue> DispatchQueue::mainQueue() {
  // Held for the whole process (never destroyed, so usable until exit).
  static auto* q = new std::shared_ptr<DispatchQueue>(std::make_shared<MainQueue>());
  return *q;
}

std::shared_ptr<DispatchQueue> DispatchQueue::globalQueue() {
  static auto* q = new std::shared_ptr<DispatchQueue>(std::make_shared<ConcurrentQueue>("global.default"));
  return *q;
}

DispatchQueue& DispatchQueue::main() {
  static DispatchQueue* q = mainQueue().get();
  return *q;
}

DispatchQueue& DispatchQueue::global() {
  static DispatchQueue* q = globalQueue().get();
  return *q;
}

DispatchQueue* DispatchQueue::current() { return tCurrentQueue; }

bool DispatchQueue::isCurrent() const {
  if (kind_ == Kind::Main) return MainLoop::shared().isMainThread();
  return tCurrentQueue == this;
}

void DispatchQueue::sync(Block block) {
  if (isCurrent() || kind_ == Kind::Concurrent) {
    CurrentQueueScope scope(this);
    block();
    return;
  }
  Semaphore done;
  async([&] {
    block();
    done.signal();
  });
  done.wait();
}

void DispatchQueue::after(double seconds, Block block) {
  // A queue that went meanwhile drops the block.
  Clock::schedule(seconds, [weak = weak_from_this(), b = std::move(block)]() mutable {
    if (auto q = weak.lock()) q->async(std::move(b));
  });
}

void sleepFor(double seconds) {
  if (seconds <= 0) return;
  if (!Clock::isVirtual()) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    return;
  }
  if (MainLoop::shared().isMainThread()) {
    checkFailed("a virtual sleep on the thread that moves the clock");
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    return;
  }
  // The gate opens when the deadline fires, and also when the clock drops
  // its schedule (switching between real and virtual time), which destroys
  // the firing unfired. A worker counts as parked only once its deadline is
  // scheduled, and no longer once its gate opens, so that a test's wait
  // never sees it parked before it can be woken or after it may run.
  struct Gate {
    std::mutex mu;
    std::condition_variable cv;
    bool open = false;
    bool parked = false;
    void release() {
      std::lock_guard lock(mu);
      open = true;
      if (std::exchange(parked, false)) WorkerPool::shared().park(-1);
      cv.notify_all();
    }
  };
  struct Opener {
    std::shared_ptr<Gate> gate;
    ~Opener() { gate->release(); }
  };
  auto gate = std::make_shared<Gate>();
  std::shared_ptr<Opener> opener(new Opener{gate});
  Clock::schedule(seconds, [opener] { opener->gate->release(); });
  opener.reset();
  std::unique_lock lock(gate->mu);
  if (!gate->open && tPoolWorker) {
    gate->parked = true;
    WorkerPool::shared().park(+1);
  }
  gate->cv.wait(lock, [&] { return gate->open; });
}

bool waitUntilWorkersIdle(double timeoutSeconds) { return WorkerPool::shared().waitUntilQuiet(timeoutSeconds); }

void Semaphore::signal() {
  std::lock_guard lock(mu_);
  ++value_;
  cv_.notify_one();
}

bool Semaphore::wait(double timeoutSeconds) {
  std::unique_lock lock(mu_);
  auto ready = [this] { return value_ > 0; };
  if (timeoutSeconds < 0) {
    cv_.wait(lock, ready);
  } else if (!cv_.wait_for(lock, std::chrono::duration<double>(timeoutSeconds), ready)) {
    return false;
  }
  --value_;
  return true;
}

void DispatchGroup::enter() {
  std::lock_guard lock(mu_);
  ++count_;
}

void DispatchGroup::leave() {
  std::vector<std::pair<std::shared_ptr<DispatchQueue>, Block>> run;
  {
    std::lock_guard lock(mu_);
    if (--count_ > 0) return;
    count_ = 0;
    run.swap(waiting_);
    cv_.notify_all();
  }
  for (auto& [q, b] : run) q->async(std::move(b));
}

void DispatchGroup::async(DispatchQueue& queue, Block block) {
  enter();
  queue.async([this, b = std::move(block)] {
    b();
    leave();
  });
}

void DispatchGroup::notify(DispatchQueue& queue, Block block) {
  {
    std::lock_guard lock(mu_);
    if (count_ > 0) {
      waiting_.emplace_back(queue.shared_from_this(), std::move(block));
      return;
    }
  }
  queue.async(std::move(block));
}

bool DispatchGroup::wait(double timeoutSeconds) {
  std::unique_lock lock(mu_);
  auto done = [this] { return count_ == 0; };
  if (timeoutSeconds < 0) {
    cv_.wait(lock, done);
    return true;
  }
  return cv_.wait_for(lock, std::chrono::duration<double>(timeoutSeconds), done);
}

}  // namespace platform
