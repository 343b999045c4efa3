#include "platform/core/timer.h"

#include <cmath>

namespace platform {

Timer::Timer(double interval, bool repeats, Handler block, DispatchQueue* queue)
    : interval_(interval > 0.0001 ? interval : 0.0001),
      repeats_(repeats),
      block_(std::move(block)),
      queue_(queue ? queue : &DispatchQueue::main()) {}

Timer::~Timer() {
  std::lock_guard lock(mu_);
  if (pending_) Clock::cancel(pending_);
}

std::shared_ptr<Timer> Timer::scheduled(double interval, bool repeats, Handler block, DispatchQueue* queue) {
  auto t = std::make_shared<Timer>(interval, repeats, std::move(block), queue);
  {
    std::lock_guard lock(t->mu_);
    t->nextFire_ = Clock::monotonic() + t->interval_;
  }
  t->scheduleNext();
  return t;
}

void Timer::scheduleNext() {
  std::weak_ptr<Timer> weak = weak_from_this();
  std::lock_guard lock(mu_);
  if (!valid_) return;
  double delay = nextFire_ - Clock::monotonic();
  pending_ = Clock::schedule(delay, [weak, queue = queue_] {
    queue->async([weak] {
      auto self = weak.lock();
      if (!self) return;
      {
        std::lock_guard lock(self->mu_);
        self->pending_ = 0;
        if (!self->valid_) return;
        if (self->repeats_) {
          // Next slot after now, on the original grid.
          double now = Clock::monotonic();
          double steps = std::floor((now - self->nextFire_) / self->interval_) + 1;
          self->nextFire_ += (steps > 1 ? steps : 1) * self->interval_;
        }
      }
      self->fire();
      bool again;
      {
        std::lock_guard lock(self->mu_);
        again = self->valid_ && self->repeats_;
      }
      if (again) self->scheduleNext();
    });
  });
}

void Timer::fire() {
  Handler block;
  {
    std::lock_guard lock(mu_);
    if (!valid_) return;
    block = block_;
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
