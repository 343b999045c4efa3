// TimerSource: the platform's timer source, a handler that a queue runs at a
// start time and then every interval, on the platform clock (virtual in
// tests), with a leeway, and that can be suspended, resumed and cancelled.
//
//   auto source = platform::TimerSource::create(uploadQueue);
//   source->setTimer(platform::TimerSource::kNow, 30, 0);
//   source->setEventHandler([] { upload(); });
//   source->resume();  // fires at once, then every 30 s, on uploadQueue
//
// A source is made suspended, as the platform makes it: nothing fires before
// the first `resume`. Suspensions count: each `suspend` needs one `resume`.
// A repeating source fires at start + k * interval; a late firing does not
// shift later ones, and firings missed while the source was suspended come as
// one firing when it is resumed. An interval of 0 or less fires once. The
// leeway is kept as the caller's allowance; firings here are never late on
// purpose. `setTimer` on an armed source starts the new schedule from now.
//
// Threads: every call from any thread; the handler runs on the source's queue
// (one firing at a time when that queue is serial).
// Ownership: the source is shared; the schedule holds it only weakly, so a
// source whose last owner lets go stops, as if cancelled (owners keep a
// `std::shared_ptr<TimerSource>`). A cancelled source never fires again and
// drops its handler (and what it captured) at once; firings already handed to
// the queue are dropped too.
// Failure: a `resume` without a matching suspension is a caller's error: a
// failed check (check.h), otherwise ignored.
#pragma once

#include <functional>
#include <memory>

#include "platform/core/clock.h"
#include "platform/core/dispatch.h"
#include "platform/core/guarded.h"

namespace platform {

class TimerSource : public std::enable_shared_from_this<TimerSource> {
 public:
  // The start of `setTimer` that means "now".
  static constexpr double kNow = 0;

  // A suspended source whose handler runs on `queue` (nullptr: the main queue).
  static std::shared_ptr<TimerSource> create(DispatchQueuePtr queue);
  ~TimerSource();
  TimerSource(const TimerSource&) = delete;
  TimerSource& operator=(const TimerSource&) = delete;

  // First firing `startAfterSeconds` from now (kNow: at once), then every
  // `intervalSeconds` (0 or less: once).
  void setTimer(double startAfterSeconds, double intervalSeconds, double leewaySeconds);
  void setEventHandler(std::function<void()> handler);
  void resume();
  void suspend();
  void cancel();

  bool isCancelled() const;
  bool isSuspended() const;
  double leeway() const;

  explicit TimerSource(DispatchQueuePtr queue);

 private:
  struct State {
    std::function<void()> handler;
    int suspensions = 1;
    bool cancelled = false;
    bool armed = false;
    double nextFire = 0;  // on the monotonic clock
    double interval = 0;
    double leeway = 0;
    Clock::TimerId pending = 0;
  };

  // With the state locked: when the source is armed and running and no
  // firing is scheduled, takes a firing that is due (answering true, the
  // caller posts it) and schedules the next one.
  bool takeDueLocked(State& s);
  // Hands one firing to the queue.
  void post();
  // The clock's firing.
  void fireDue();
  // On the queue: runs the handler unless the source was cancelled meanwhile.
  void runHandler();

  const DispatchQueuePtr queue_;
  Guarded<State> state_;
};

using TimerSourcePtr = std::shared_ptr<TimerSource>;

}  // namespace platform
