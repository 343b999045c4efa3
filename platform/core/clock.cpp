/*
 * Every static call of Clock forwards to one process-wide Scheduler, which keeps the time mode and
 * two maps: items_ ordered by deadline then id, and keys_ from id back to that key so that cancel
 * finds an item by id alone. In real time, a detached thread started by the first schedule waits
 * for the earliest deadline and fires it; in virtual time that thread only waits, and advance
 * fires due items on its caller's thread. Both release the lock around each fire, so a callback
 * may schedule or cancel. Switching mode drops every pending item unfired.
 */
#include "platform/core/clock.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace platform {
namespace {

struct Item {
  Clock::TimerId id;
  std::function<void()> fire;
};

// Deadlines on the monotonic clock, with a sequence number so that items of
// one deadline fire in the order they were scheduled.
using Key = std::pair<double, std::uint64_t>;

class Scheduler {
 public:
  static Scheduler& shared() {
    static Scheduler* s = new Scheduler();  // lives for the whole process
    return *s;
  }
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  double monotonic() {
    std::lock_guard lock(mu_);
    return monotonicLocked();
  }
  double wall() {
    std::lock_guard lock(mu_);
    if (virtual_) return virtualWallStart_ + virtualNow_;
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  }

  Clock::TimerId schedule(double delay, std::function<void()> fire) {
    std::lock_guard lock(mu_);
    Clock::TimerId id = ++lastId_;
    // A negative delay counts as zero: at monotonic 5 a delay of -2 gives deadline 5, due at once;
    // the id as second key keeps equal deadlines in scheduling order.
    double deadline = monotonicLocked() + (delay > 0 ? delay : 0);
    Key key{deadline, id};
    items_.emplace(key, Item{id, std::move(fire)});
    keys_.emplace(id, key);
    ensureThreadLocked();
    // Wakes the scheduler's thread, so that a new item earlier than the one it waits for shortens
    // that wait.
    cv_.notify_all();
    return id;
  }

  void cancel(Clock::TimerId id) {
    std::lock_guard lock(mu_);
    auto it = keys_.find(id);
    if (it == keys_.end()) return;
    items_.erase(it->second);
    keys_.erase(it);
  }

  void useVirtual(double wallStart) {
    std::lock_guard lock(mu_);
    virtual_ = true;
    virtualNow_ = 0;
    virtualWallStart_ = wallStart;
    // Pending deadlines were measured on the other clock, so they are dropped along with their
    // callbacks.
    items_.clear();
    keys_.clear();
    cv_.notify_all();
  }

  void useReal() {
    std::lock_guard lock(mu_);
    virtual_ = false;
    items_.clear();
    keys_.clear();
    cv_.notify_all();
  }

  bool isVirtual() {
    std::lock_guard lock(mu_);
    return virtual_;
  }

  std::size_t pending() {
    std::lock_guard lock(mu_);
    return items_.size();
  }

  double nextDueIn() {
    std::lock_guard lock(mu_);
    // While the scheduler's thread runs a fire, that item still counts as due, so a caller polling
    // this waits until the work is handed on.
    if (firing_ > 0) return 0;
    if (items_.empty()) return -1;
    const double in = items_.begin()->first.first - monotonicLocked();
    return in > 0 ? in : 0;
  }

  void advance(double seconds, const std::function<void()>& afterEach) {
    std::unique_lock lock(mu_);
    if (!virtual_) return;
    const double target = virtualNow_ + (seconds > 0 ? seconds : 0);
    // With virtualNow_ 10, advance(5) sets target 15; items due at 12 and 14 fire in turn with the
    // clock reading 12, then 14, and the clock ends at 15.
    while (!items_.empty() && items_.begin()->first.first <= target) {
      auto node = items_.extract(items_.begin());
      keys_.erase(node.mapped().id);
      // Only forward: a nested advance may already have moved past this deadline.
      if (node.key().first > virtualNow_) virtualNow_ = node.key().first;
      lock.unlock();
      node.mapped().fire();
      if (afterEach) afterEach();
      lock.lock();
      // A switch to real time during the fire cleared the items, so the advance ends there.
      if (!virtual_) return;
    }
    // A nested advance (from a firing) may have gone further: time never goes back.
    if (target > virtualNow_) virtualNow_ = target;
  }

 private:
  Scheduler() = default;

  // Virtual monotonic time starts at 0 on each useVirtual; wall adds virtualWallStart_ to it.
  double monotonicLocked() const {
    if (virtual_) return virtualNow_;
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  }

  void ensureThreadLocked() {
    if (threadStarted_) return;
    threadStarted_ = true;
    std::thread([this] { run(); }).detach();
  }

  void run() {
    std::unique_lock lock(mu_);
    for (;;) {
      // In virtual time this thread fires nothing; it sleeps until a notify and checks again.
      if (virtual_ || items_.empty()) {
        cv_.wait(lock);
        continue;
      }
      double due = items_.begin()->first.first;
      double now = monotonicLocked();
      if (due > now) {
        // Returns on timeout or on a notify from schedule or a mode switch; the loop reads the
        // earliest deadline afresh either way.
        cv_.wait_for(lock, std::chrono::duration<double>(due - now));
        continue;
      }
      auto node = items_.extract(items_.begin());
      keys_.erase(node.mapped().id);
      ++firing_;  // still due until its work is handed on
      lock.unlock();
      node.mapped().fire();
      lock.lock();
      --firing_;
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::map<Key, Item> items_;
  std::map<Clock::TimerId, Key> keys_;
  Clock::TimerId lastId_ = 0;
  bool threadStarted_ = false;
  int firing_ = 0;  // items taken by the scheduler's thread, their `fire` not yet returned
  bool virtual_ = false;
  double virtualNow_ = 0;
  double virtualWallStart_ = 0;
};

}  // namespace

double Clock::now() { return Scheduler::shared().wall(); }
double Clock::monotonic() { return Scheduler::shared().monotonic(); }
Clock::TimerId Clock::schedule(double d, std::function<void()> f) { return Scheduler::shared().schedule(d, std::move(f)); }
void Clock::cancel(TimerId id) { Scheduler::shared().cancel(id); }
void Clock::useVirtualTime(double wallStart) { Scheduler::shared().useVirtual(wallStart); }
void Clock::useRealTime() { Scheduler::shared().useReal(); }
bool Clock::isVirtual() { return Scheduler::shared().isVirtual(); }
void Clock::advance(double s, const std::function<void()>& afterEach) { Scheduler::shared().advance(s, afterEach); }
std::size_t Clock::pendingCount() { return Scheduler::shared().pending(); }
double Clock::nextDueIn() { return Scheduler::shared().nextDueIn(); }

}  // namespace platform
