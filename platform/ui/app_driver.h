// AppDriver: drives the running application as a person would, from inside
// its own process: the touches, scrolling, typing, queries and dump of the
// tests' driver (ViewDriver, ui_driver.h) over whatever the application
// shows, with time passing for real. The main job uses it to walk the
// application's screens against a running service.
//
// Unlike UiDriver it makes nothing and resets nothing: the clock, the main
// loop, the application, its windows and modal items stay as they are. It
// works on the real clock: made while the clock is virtual, it throws
// UiDriverError. Made on a thread while no thread is the main thread yet,
// it makes that thread the main thread.
//
// Time passes while the main loop runs on the calling thread:
//   - `settle()` runs the main loop until nothing is ready now, at most
//     kAppDriverSettleRounds rounds (in real time, timers and animation
//     frames may keep coming; it never fails);
//   - `advance(seconds)` runs the main loop for `seconds` of real time, then
//     settles. So a pan's samples come `dt` apart with the loop running
//     between them (a recogniser's velocity is that of real time), and a
//     long press lasts its seconds;
//   - `waitFor(what, predicate, limit)` runs the main loop until `predicate`
//     holds (asked after each block run and at least every few
//     milliseconds), at most `limit` seconds of real time, then settles.
//     When the limit passes first it throws AppDriverTimeout, which names
//     `what` and the limit and carries the dump of that moment.
//
// Queries and `dump()` cover the application's windows back to front, then
// the items of the modal registry (the "alerts:" lines: alerts and action
// sheets on screen, with their titles, messages and buttons), then the
// keyboard, as ui_driver.h describes.
//
// Threads: the main thread only. Ownership: the driver holds no view; what
// a query answers belongs to the view tree and is valid until the next
// call that runs the main loop.
// Failure: UiDriverError for a view a person could not reach or a key no
// responder takes (ui_driver.h); AppDriverTimeout for a wait past its limit.
#pragma once

#include <functional>
#include <string>

#include "platform/ui/ui_driver.h"

namespace platform {

inline constexpr int kAppDriverSettleRounds = 100;

// A wait of `AppDriver::waitFor` that ran past its limit.
class AppDriverTimeout : public UiDriverError {
 public:
  AppDriverTimeout(std::string awaited, double limit, std::string screen);
  // The `what` of the wait.
  const std::string& awaited() const { return awaited_; }
  // The dump when the limit passed.
  const std::string& screen() const { return screen_; }

 private:
  std::string awaited_;
  std::string screen_;
};

class AppDriver : public ViewDriver {
 public:
  AppDriver();

  void settle() override;
  void advance(double seconds) override;
  void waitFor(const std::string& what, const std::function<bool()>& predicate, double limit);
};

}  // namespace platform
