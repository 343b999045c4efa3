/*
 * A source keeps at most one clock entry, in pending, and takeDueLocked is the single place that
 * decides whether a firing is due and that schedules the next one. setTimer, resume and the
 * clock's fireDue call it under the state's lock and post runHandler to the queue when a firing is
 * due. suspend and cancel drop the clock entry, and runHandler reads the cancelled flag again on
 * the queue.
 */
#include "platform/core/timer_source.h"

#include <cmath>

#include "platform/core/check.h"
#include "platform/core/weak_ptr.h"

namespace platform {

TimerSource::TimerSource(DispatchQueuePtr queue) : queue_(queue ? std::move(queue) : DispatchQueue::mainQueue()) {}

std::shared_ptr<TimerSource> TimerSource::create(DispatchQueuePtr queue) {
  return std::make_shared<TimerSource>(std::move(queue));
}

TimerSource::~TimerSource() {
  auto s = state_.lock();
  if (s->pending) Clock::cancel(s->pending);
}

bool TimerSource::takeDueLocked(State& s) {
  // Any block here, including an entry already pending, means no second entry is ever scheduled.
  if (!s.armed || s.cancelled || s.suspensions > 0 || s.pending) return false;
  const double now = Clock::monotonic();
  bool due = false;
  if (s.nextFire <= now) {
    due = true;
    if (s.interval <= 0) {
      s.armed = false;
      return true;
    }
    // The next slot after now, on the grid of the start.
    double steps = std::floor((now - s.nextFire) / s.interval) + 1;
    s.nextFire += steps * s.interval;
  }
  // This is either the first slot not yet due or the slot after the one taken; the clock holds the
  // source weakly.
  s.pending = Clock::schedule(s.nextFire - now, bindWeak(weak_from_this(), &TimerSource::fireDue));
  return due;
}

void TimerSource::post() { queue_->async(bindWeak(weak_from_this(), &TimerSource::runHandler)); }

void TimerSource::fireDue() {
  bool due = state_.with([&](State& s) {
    // pending is cleared first, because takeDueLocked does nothing while it is set.
    s.pending = 0;
    return takeDueLocked(s);
  });
  if (due) post();
}

void TimerSource::setTimer(double startAfterSeconds, double intervalSeconds, double leewaySeconds) {
  bool due = state_.with([&](State& s) {
    if (s.pending) Clock::cancel(s.pending);
    s.pending = 0;
    s.nextFire = Clock::monotonic() + (startAfterSeconds > 0 ? startAfterSeconds : 0);
    s.interval = intervalSeconds;
    s.leeway = leewaySeconds;
    s.armed = true;
    return takeDueLocked(s);
  });
  if (due) post();
}

void TimerSource::setEventHandler(std::function<void()> handler) {
  state_.with([&](State& s) {
    // A cancelled source refuses a new handler; after the swap, the local `handler` holds
    // whichever of the two is not kept.
    if (!s.cancelled) std::swap(s.handler, handler);
  });
  // The old handler (or a refused one) goes here, outside the lock.
}

void TimerSource::resume() {
  bool unbalanced = false;
  bool due = state_.with([&](State& s) {
    if (s.suspensions == 0) {
      unbalanced = true;
      return false;
    }
    --s.suspensions;
    return takeDueLocked(s);
  });
  // The failed check is reported outside the lock.
  if (unbalanced) checkFailed("timer source resumed more often than suspended");
  if (due) post();
}

void TimerSource::suspend() {
  state_.with([](State& s) {
    ++s.suspensions;
    if (s.pending) Clock::cancel(s.pending);
    s.pending = 0;
  });
}

void TimerSource::cancel() {
  std::function<void()> handler;
  state_.with([&](State& s) {
    s.cancelled = true;
    if (s.pending) Clock::cancel(s.pending);
    s.pending = 0;
    // The handler is moved out and destroyed after the lock is released, when cancel returns.
    std::swap(s.handler, handler);
  });
}

void TimerSource::runHandler() {
  std::function<void()> handler = state_.with([](State& s) {
    // The handler is copied so it runs outside the lock; a cancel after posting leaves an empty
    // function here, and that firing is dropped.
    return s.cancelled ? std::function<void()>() : s.handler;
  });
  if (handler) handler();
}

bool TimerSource::isCancelled() const { return state_.lock()->cancelled; }
bool TimerSource::isSuspended() const { return state_.lock()->suspensions > 0; }
double TimerSource::leeway() const { return state_.lock()->leeway; }

}  // namespace platform
