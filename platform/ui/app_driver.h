// AppDriver: drives the running application as a person would, from inside
// its own process: touches, typing, queries and the dump as the tests'
// driver makes them (ui_driver.h; the code is shared, driver_support.h) over
// whatever the application shows, with time passing for real. The main job
// uses it to walk the application's screens against a running service.
//
// Unlike UiDriver it makes nothing and resets nothing: the clock, the main
// loop, the application, its windows and modal items stay as they are. It
// works on the real clock: made while the clock is virtual, it throws
// UiDriverError. Made on a thread while no thread is the main thread yet,
// it makes that thread the main thread.
//
// Time passes while the main loop runs on the calling thread:
// Touches (`tap`, `pan`) aim at a view as UiDriver's do and fail the same
// way when a person could not reach it; `reachable` asks without touching.
// `spin(picker, component, row)` turns a picker's wheel as UiDriver's does
// and fails the same way.
// `tapItem(collection, indexPath)` brings a collection view's item into view
// by a person's drag and taps its cell, as UiDriver's does.
// Keys (`type`, `backspace`, `pressReturn`, `select`) go to the first
// responder as UiDriver's do. `tapAlertButton(title)` answers the front item
// of the modal registry (an alert or an action sheet) with its button of that
// title, failing when there is none or no such button.
//
// Scrolling (`drag`, `scrollTo`, `tapRow`) and the composers and pickers
// (`composer`, `finishComposer`, `pickPerson`, `pickAsset`, `cancelPicker`) act as
// UiDriver's calls of the same names (ui_driver.h), on the real clock.
//
//   - `settle()` runs the main loop until nothing is ready now, at most
//     kAppDriverSettleRounds rounds (in real time, timers and animation
//     frames may keep coming; it never fails);
//   - `advance(seconds)` runs the main loop for `seconds` of real time, waits
//     (at most kAppDriverDueWorkLimit seconds) until the clock's thread has
//     handed on the work that fell due meanwhile, then settles. So a pan's
//     samples come `dt` apart with the loop running between them (a
//     recogniser's velocity is that of real time), and a long press lasts
//     its seconds and its recogniser's timer has fired before the finger
//     lifts;
//   - `waitFor(what, predicate, limit)` runs the main loop until `predicate`
//     holds (asked after each block run and at least every few
//     milliseconds), at most `limit` seconds of real time, then settles.
//     When the limit passes first it throws AppDriverTimeout, which names
//     `what` and the limit and carries the dump of that moment.
//
// Queries (`find<T>`, `withText`) and `dump()` cover the application's
// windows back to front, then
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
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/driver_support.h"
#include "platform/ui/touch.h"
#include "platform/ui/ui_driver.h"

namespace platform {

class PickerView;

inline constexpr int kAppDriverSettleRounds = 100;
inline constexpr double kAppDriverDueWorkLimit = 1.0;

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

class AppDriver {
 public:
  AppDriver();
  AppDriver(const AppDriver&) = delete;
  AppDriver& operator=(const AppDriver&) = delete;

  void settle();
  void advance(double seconds);
  void waitFor(const std::string& what, const std::function<bool()>& predicate, double limit);

  void tap(const View& view);
  void tap(const View& view, Point pointInView);
  // A finger held on the view for `seconds` (a long press), then lifted.
  void longPress(const View& view, double seconds = kLongPressMinimumDuration);
  void pan(const View& view, const std::vector<PanSample>& samples, std::optional<Point> startInView = {});
  void spin(PickerView& picker, long component, long row);
  void type(const std::string& text);
  void backspace(std::size_t times = 1);
  void pressReturn();
  void select(Range range);
  void tapAlertButton(const std::string& title);
  void tapItem(CollectionView& collection, IndexPath indexPath);
  void drag(const ScrollView& scrollView, Point delta, Point velocity = {});
  void scrollTo(const ScrollView& scrollView, Point offset);
  void tapRow(TableView& table, IndexPath indexPath);

  ComposerViewController& composer() const;
  void finishComposer(long result, OptionalError error = std::nullopt);
  void pickPerson(ABRecordID recordId);
  void pickPerson(ABRecordID recordId, ABPropertyID property, std::size_t index);
  void pickAsset(const std::string& url);
  void cancelPicker();

  template <typename T = View>
  std::vector<T*> find() const {
    std::vector<T*> out;
    driver_support::visitWindows([&](View& v) {
      if (auto* t = dynamic_cast<T*>(&v)) out.push_back(t);
    });
    return out;
  }
  std::vector<View*> withText(const std::string& text) const;
  bool reachable(const View& view) const;
  std::string dump() const;

 private:
  TouchInjector touches_;
};

}  // namespace platform
