// Clock: the one source of "now" for the whole system, and the scheduler of
// everything that should happen later (delayed posts, timers).
//
// In production the clock is real: `now()` is the system's wall time and the
// scheduler's own thread fires due work. Tests switch it to virtual time with
// `useVirtualTime`: time then stands still until `advance` moves it, firing the
// due work in deadline order, so that rules of seconds or days run in
// milliseconds and always in the same order.
//
// Threads: every call may be made from any thread. `fire` callbacks run on the
// scheduler's thread (real time) or on the thread that calls `advance`
// (virtual time); they must only hand work on (post it to a queue).
// Failure: none; a cancelled or unknown id is ignored.
#pragma once

#include <cstdint>
#include <functional>

namespace platform {

class Clock {
 public:
  using TimerId = std::uint64_t;

  // Wall time: seconds since 1970-01-01 UTC, with fraction.
  static double now();
  // Monotonic seconds for measuring intervals; never goes back.
  static double monotonic();

  // Runs `fire` once `delaySeconds` have passed on the monotonic clock.
  static TimerId schedule(double delaySeconds, std::function<void()> fire);
  static void cancel(TimerId id);

  // Virtual time (tests). `wallStart` is the wall time the virtual clock shows.
  static void useVirtualTime(double wallStart = 1'700'000'000.0);
  static void useRealTime();
  static bool isVirtual();
  // Moves virtual time forward by `seconds`, firing due work in deadline order;
  // before each firing the clock reads that work's deadline, and `afterEach`
  // (if given) runs after each firing, for instance to pump the main loop.
  static void advance(double seconds, const std::function<void()>& afterEach = {});
  // Number of scheduled, not yet fired items.
  static std::size_t pendingCount();
  // Seconds until the earliest scheduled item is due (0 when overdue, or
  // while the scheduler's thread is firing one), or a negative number when
  // nothing is scheduled.
  static double nextDueIn();
};

}  // namespace platform
