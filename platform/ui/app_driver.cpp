/*
 * Drives the live application from inside its own process by running the shared main loop on the
 * calling thread. Each touch, key or alert answer is injected and then followed by settle(), which
 * drains ready work for a bounded number of rounds. advance lets real seconds pass. waitFor runs
 * the loop until a predicate holds, and throws AppDriverTimeout with the screen dump when it does
 * not. Gestures, keys, scrolling, pickers and composers go through driver_support, which gets this
 * driver's own tap, advance and settle as callbacks, so its steps pass time in the same way.
 */
#include "platform/ui/app_driver.h"

#include <algorithm>

#include "platform/core/clock.h"
#include "platform/core/main_loop.h"
#include "platform/ui/geometry.h"
#include "platform/ui/modal_registry.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/table_view.h"

namespace platform {

// The message is built from the wait's name and its limit: awaiting "the second answer" with a
// limit of 0.05 gives "no the second answer within 0.05 s". The screen is the dump taken at the
// moment the limit passed.
AppDriverTimeout::AppDriverTimeout(std::string awaited, double limit, std::string screen)
    : UiDriverError("no " + awaited + " within " + formatNumber(limit) + " s"),
      awaited_(std::move(awaited)),
      screen_(std::move(screen)) {}

AppDriver::AppDriver() {
  // advance and waitFor count real seconds of the running main loop, so construction is refused
  // while the clock is virtual.
  if (Clock::isVirtual()) throw UiDriverError("the application's driver runs on the real clock, not a virtual one");
  MainLoop& loop = MainLoop::shared();
  // A thread that is already the main thread is left as it is, so the driver must be made on that
  // thread.
  if (!loop.hasMainThread()) loop.bindToCurrentThread();
}

void AppDriver::settle() {
  MainLoop& loop = MainLoop::shared();
  // Stops at the first round that reports no work run. After kAppDriverSettleRounds (100) busy
  // rounds it returns without error, because timers and animation frames can keep making work.
  for (int round = 0; round < kAppDriverSettleRounds; ++round) {
    // runUntilIdle is asked how much it ran; zero means nothing was ready.
    if (loop.runUntilIdle() == 0) return;
  }
}

void AppDriver::advance(double seconds) {
  MainLoop& loop = MainLoop::shared();
  // The predicate never holds, so the loop runs for the whole of `seconds`.
  loop.runUntil([] { return false; }, seconds);
  // The clock's own thread fires due work and may lag behind this one.
  loop.runUntil([] { return Clock::nextDueIn() != 0; }, kAppDriverDueWorkLimit);
  settle();
}

void AppDriver::waitFor(const std::string& what, const std::function<bool()>& predicate, double limit) {
  const bool held = MainLoop::shared().runUntil(predicate, limit);
  // The dump is taken before any settling, so it shows the screen exactly as it stood when the
  // wait failed.
  if (!held) throw AppDriverTimeout(what, limit, dump());
  settle();
}

// Taps the centre of the view's bounds; bounds of {0, 0, 200, 31} give the point {100, 15.5}.
void AppDriver::tap(const View& view) { tap(view, Point{view.bounds().midX(), view.bounds().midY()}); }

void AppDriver::tap(const View& view, Point pointInView) {
  // Throws UiDriverError when a person could not reach this point, before any touch goes down.
  const Point p = driver_support::reachablePoint(view, pointInView);
  // Down and up follow each other with no loop run between them. The settle after the lift is what
  // delivers the touch's effects.
  const int finger = touches_.touchDown(p);
  touches_.touchUp(finger);
  settle();
}

void AppDriver::longPress(const View& view, double seconds) {
  // Passing advance makes the finger stay down for real seconds, so the recogniser's timer can
  // fire before the lift.
  driver_support::longPress(
      touches_, view, seconds, [this](double s) { advance(s); }, [this] { settle(); });
}

// Each sample's offset is measured from the start point, not from the previous sample. Offsets
// {20,0}, {60,0}, {100,0} therefore end 100 points right of the start. Each sample's dt passes as
// real time before its move. An empty list gives a bare down and up.
void AppDriver::pan(const View& view, const std::vector<PanSample>& samples, std::optional<Point> startInView) {
  // A missing startInView lets reachablePoint choose the point.
  const Point start = driver_support::reachablePoint(view, startInView);
  const int finger = touches_.touchDown(start);
  for (const PanSample& s : samples) {
    advance(s.dt);
    touches_.touchMove(finger, {start.x + s.offset.x, start.y + s.offset.y});
  }
  touches_.touchUp(finger);
  settle();
}

void AppDriver::type(const std::string& text) {
  driver_support::typeKeys(text, [this] { settle(); });
}

void AppDriver::backspace(std::size_t times) {
  driver_support::deleteKeys(times, [this] { settle(); });
}

void AppDriver::pressReturn() {
  driver_support::returnKey([this] { settle(); });
}

void AppDriver::select(Range range) {
  driver_support::selectText(range, [this] { settle(); });
}

// Answers only the front item of the modal registry. When there is none, the error carries the
// dump so the screen can be read.
void AppDriver::tapAlertButton(const std::string& title) {
  auto front = ModalRegistry::front();
  if (!front) throw UiDriverError("no alert or sheet on screen to answer \"" + title + "\" in:\n" + dump());
  const auto buttons = front->modalButtons();
  const auto at = std::find(buttons.begin(), buttons.end(), title);
  // The title must occur exactly once and its button must be tappable. A duplicated title is
  // refused rather than tapping the first match.
  if (at == buttons.end() || std::count(buttons.begin(), buttons.end(), title) != 1 ||
      !front->modalButtonTappable(at - buttons.begin())) {
    throw UiDriverError("no single button \"" + title + "\" to tap on " + front->modalKind() + " " +
                        front->modalDescription());
  }
  // The button's index is its distance from the start of the list, the same index checked for
  // tappability.
  front->modalTap(at - buttons.begin());
  settle();
}

void AppDriver::drag(const ScrollView& scrollView, Point delta, Point velocity) {
  // The drag becomes pan samples built from delta and velocity, so it runs through the same
  // real-time pan.
  pan(scrollView, driver_support::dragSamples(delta, velocity));
}

void AppDriver::scrollTo(const ScrollView& scrollView, Point offset) {
  const Point now = scrollView.contentOffset();
  // The finger moves by the current offset minus the target, converted to the screen. From offset
  // {0, 300} to target {0, 100}, the vector is {0, 200}: the content moves back by 200 points.
  drag(scrollView, driver_support::screenVector(scrollView, {now.x - offset.x, now.y - offset.y}));
  // A scroll still gliding after the lift is given kScrollDecelerationDuration of real time before
  // returning.
  if (scrollView.isDecelerating()) advance(kScrollDecelerationDuration);
}

void AppDriver::tapRow(TableView& table, IndexPath indexPath) {
  // rowShown brings the row into view with this driver's scrollTo, settles, and returns the view
  // that is then tapped.
  tap(driver_support::rowShown(
      table, indexPath, [this](const ScrollView& s, Point offset) { scrollTo(s, offset); }, [this] { settle(); }));
}

namespace {

// Wraps tap, tapRow, advance and settle of one driver. The lambdas hold the driver by reference,
// so the Hands are valid only while that driver lives.
driver_support::Hands handsOf(AppDriver& driver) {
  return {[&driver](const View& v) { driver.tap(v); },
          [&driver](TableView& t, IndexPath ip) { driver.tapRow(t, ip); },
          [&driver](double seconds) { driver.advance(seconds); }, [&driver] { driver.settle(); }};
}

}  // namespace

ComposerViewController& AppDriver::composer() const { return driver_support::topComposer(); }

void AppDriver::finishComposer(long result, OptionalError error) {
  driver_support::finishComposer(result, std::move(error), handsOf(*this));
}

void AppDriver::pickPerson(ABRecordID recordId) { driver_support::pickPerson(recordId, std::nullopt, handsOf(*this)); }

void AppDriver::pickPerson(ABRecordID recordId, ABPropertyID property, std::size_t index) {
  driver_support::pickPerson(recordId, std::make_pair(property, index), handsOf(*this));
}

void AppDriver::cancelPicker() { driver_support::cancelPicker(handsOf(*this)); }

void AppDriver::pickAsset(const std::string& url) { driver_support::pickAsset(url, handsOf(*this)); }

std::vector<View*> AppDriver::withText(const std::string& text) const { return driver_support::viewsWithText(text); }

// Runs the same check as tap at the default point, without touching anything. Only UiDriverError
// becomes false; other exceptions pass through.
bool AppDriver::reachable(const View& view) const {
  try {
    driver_support::reachablePoint(view, std::nullopt);
    return true;
  } catch (const UiDriverError&) {
    return false;
  }
}

std::string AppDriver::dump() const { return driver_support::dumpScreen(); }

}  // namespace platform
