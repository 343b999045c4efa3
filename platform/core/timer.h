// Timer: a block that fires after an interval, once or repeatedly, on a queue
// (the main loop unless another queue is given), on the platform clock, so
// tests drive timers with virtual time.
//
// Threads: create, fire and invalidate from any thread; the block runs on the
// timer's queue. A repeating timer fires at start + k * interval; a late firing
// does not shift later ones and missed firings are not made up.
// Ownership: the timer is shared; the schedule holds it only weakly, so a timer
// whose last owner lets go stops, as if invalidated (owners keep a
// `std::shared_ptr<Timer>` and invalidate it in their destructor).
// Failure: none.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "platform/core/clock.h"
#include "platform/core/dispatch.h"

namespace platform {

class Timer : public std::enable_shared_from_this<Timer> {
 public:
  using Handler = std::function<void(Timer&)>;

  // Makes and schedules a timer. `queue` nullptr means the main loop.
  static std::shared_ptr<Timer> scheduled(double intervalSeconds, bool repeats, Handler block,
                                          DispatchQueuePtr queue = nullptr);
  ~Timer();

  // Runs the block now (on the calling thread); a one-shot timer is then invalid.
  void fire();
  void invalidate();
  bool isValid() const;
  double timeInterval() const { return interval_; }

  Timer(double interval, bool repeats, Handler block, DispatchQueuePtr queue);
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

 private:
  void scheduleNext();
  // A scheduled firing, on the timer's queue.
  void fireScheduled();

  mutable std::mutex mu_;
  double interval_;
  bool repeats_;
  Handler block_;
  DispatchQueuePtr queue_;
  bool valid_ = true;
  double nextFire_ = 0;
  Clock::TimerId pending_ = 0;
};

using TimerPtr = std::shared_ptr<Timer>;

}  // namespace platform
