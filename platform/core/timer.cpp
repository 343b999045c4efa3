/*
 * A timer places a weakly held entry on the platform clock; when that entry is due, it posts
 * fireScheduled to the timer's queue, again weakly. fireScheduled moves nextFire_ to the next slot
 * on the grid, runs the block through fire, and places the next entry if the timer is still valid
 * and repeats. One mutex guards all state, but the block always runs outside it, so it may call
 * invalidate or fire.
 */
#include "platform/core/timer.h"

#include <cmath>

#include "platform/core/weak_ptr.h"

namespace platform {

// Intervals below 0.0001, zero and negative ones included, are raised to it, so a repeating grid
// always moves forward.
Timer::Timer(double interval, bool repeats, Handler block, DispatchQueuePtr queue)
    : interval_(interval > 0.0001 ? interval : 0.0001),
      repeats_(repeats),
      block_(std::move(block)),
      queue_(queue ? std::move(queue) : DispatchQueue::mainQueue()) {}

Timer::~Timer() {
  std::lock_guard lock(mu_);
  if (pending_) Clock::cancel(pending_);
}

std::shared_ptr<Timer> Timer::scheduled(double interval, bool repeats, Handler block, DispatchQueuePtr queue) {
  auto t = std::make_shared<Timer>(interval, repeats, std::move(block), std::move(queue));
  {
    std::lock_guard lock(t->mu_);
    t->nextFire_ = Clock::monotonic() + t->interval_;
  }
  t->scheduleNext();
  return t;
}

void Timer::scheduleNext() {
  std::lock_guard lock(mu_);
  if (!valid_) return;
  double delay = nextFire_ - Clock::monotonic();
  // Only weakly held: a timer nobody keeps stops.
  pending_ = Clock::schedule(delay, [weak = weak_from_this(), queue = queue_] {
    queue->async(bindWeak(weak, &Timer::fireScheduled));
  });
}

void Timer::fireScheduled() {
  {
    std::lock_guard lock(mu_);
    pending_ = 0;
    if (!valid_) return;
    if (repeats_) {
      // Next slot after now, on the original grid.
      double now = Clock::monotonic();
      // With interval 30 and a slot at 30 fired late at 95: floor(65 / 30) + 1 = 3, so the next
      // slot is 120, and 60 and 90 are skipped. At least one step is always taken.
      double steps = std::floor((now - nextFire_) / interval_) + 1;
      nextFire_ += (steps > 1 ? steps : 1) * interval_;
    }
  }
  fire();
  bool again;
  {
    std::lock_guard lock(mu_);
    // valid_ is read again because the block may have invalidated the timer.
    again = valid_ && repeats_;
  }
  if (again) scheduleNext();
}

void Timer::fire() {
  Handler block;
  {
    std::lock_guard lock(mu_);
    if (!valid_) return;
    block = block_;
    // A one-shot is invalidated before its block runs, and its clock entry is cancelled, so
    // calling fire directly leaves no later scheduled run.
    if (!repeats_) {
      valid_ = false;
      if (pending_) Clock::cancel(pending_);
      pending_ = 0;
    }
  }
  if (block) block(*this);
}

void Timer::invalidate() {
  std::lock_guard lock(mu_);
  valid_ = false;
  if (pending_) Clock::cancel(pending_);
  pending_ = 0;
  block_ = nullptr;
}

bool Timer::isValid() const {
  std::lock_guard lock(mu_);
  return valid_;
}

}  // namespace platform
