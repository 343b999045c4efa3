// UiDriver: drives the UI model from tests as a person and a clock would.
//
// Making a driver starts a clean model on the calling thread (which becomes
// the main thread): virtual time (Clock::useVirtualTime), an empty main loop,
// the screen profile given (portrait), the status bar, keyboard, first
// responder, gesture recognisers, animation journal, application
// (application.h), the modal items on screen (modal_registry.h) and the simulated
// location device (location_manager.h) reset, and a key,
// visible window that fills the screen (`window()`). Destroying it resets the
// same state and returns the clock to real time.
//
// Time and the loop:
//   - `settle()` runs the main loop, the work due at the current virtual time
//     and the layout passes until nothing is left to run now; time does not
//     move.
//   - `advance(seconds)` moves virtual time, running everything due on the
//     way in order, then settles.
//
// Touches (through a TouchInjector, at points of the screen): `tap`,
// `longPress` and `pan` aim at a view (its centre unless a point of its
// bounds is given), check first that a person could reach it there, then
// send the touches and settle. A view that a person could not reach fails
// the call with UiDriverError naming why: not in a window, its window hidden,
// the view or an ancestor hidden, transparent (alpha 0.01 or less) or not
// taking user interaction, the point outside an ancestor's bounds or outside
// the window, or another view covering it (named, with its frame). A thrown
// UiDriverError fails the test that made the call, with that message.
//
//   - `tap`: the finger goes down and up at once (no time passes).
//   - `tapLink(label, textOrURL)`: a tap at the middle of the first line of
//     the link (attributed_label.h) whose text or URL is given; it fails
//     when the label holds no such link or the link does not show.
//   - `tapBarItem(item)`: a tap on the view that shows the bar button item
//     (in a navigation bar or toolbar), then `settle`; it fails when no view
//     of the window shows the item.
//   - `longPress`: down, `seconds` of virtual time (default
//     kLongPressMinimumDuration), up.
//   - `pan`: down at the start, then for each sample the clock moves by its
//     `dt` and the finger moves to start + `offset` (screen points); up after
//     the last sample. A recogniser's velocity therefore comes from the last
//     two samples.
//
// A disabled control (control.h), or one inside a disabled control, cannot
// be reached either: the call fails naming it ("a disabled control").
//
// Scrolling (scroll_view.h), as a finger would, from the scroll view's centre:
//   - `drag(scrollView, delta, velocity)`: a pan whose finger moves by
//     `delta` (screen points) in samples 1/60 s apart, none longer than
//     kDriverDragStep points, the last one moving velocity / 60 so that the
//     finger lifts at `velocity` (points per second); time then stands at
//     the lift, before any deceleration.
//   - `scrollTo(scrollView, offset)`: a drag that moves the content offset
//     to `offset` and lifts at rest, then lets the scroll view come to rest
//     (a spring back or a page snap runs its kScrollDecelerationDuration).
//     An offset within the range is reached exactly; past an edge the
//     resistance leaves it short.
//   - `tapRow(table, indexPath)`: when the row does not show whole, a
//     `scrollTo` that brings it in by the least move (table_view.h), then a
//     tap on its cell. `swipeToDelete(table, indexPath)`: the same scroll,
//     then a quick leftward swipe across the cell (the confirmation, if the
//     table offers it, is then tapped by its title like any button).
//   - `tapItem(collection, indexPath)`: as `tapRow`, for an item of a
//     collection view (collection_view.h): the least scroll that shows it
//     whole, then a tap on its cell.
//   - `moveRow(table, from, to)`: the same scroll for `from`, then, when the
//     place where the row's centre proposes `to` (table_view.h) does not
//     show, a `scrollTo` that shows it with the row; then a drag of the
//     row's reorder control that takes the row's centre there and lifts at
//     rest. It fails when the row shows no reorder control, when `to` is no
//     place for the row, or when the two cannot show at once (the table
//     does not scroll while a row is dragged).
//
// Wheels (picker_view.h): `spin(picker, component, row)` checks that a
// person could reach the component's column at its middle, as `tap` does,
// turns the wheel to the row as a finger does (the picker's `spinToRow`: the
// delegate hears `pickerViewDidSelectRow` once) and settles. A component or
// row that does not exist fails the call with UiDriverError naming it.
//
// The keyboard (acting on the first responder, as a person's typing does;
// each call settles after every key, and fails with UiDriverError when no
// first responder takes text, naming the first responder if there is one):
//   - `type(text)`: one `insertText` per grapheme cluster (a line feed is
//     the return key);
//   - `backspace(times)`: `deleteBackward`;
//   - `pressReturn()`: the return key ("\n");
//   - `paste(text)`: the edit menu's paste of `text`, when the responder
//     takes "paste:" (canPerformAction), else it fails;
//   - `select(range)`: a selection the user makes, in UTF-16 units (a range
//     past the end fails);
//   - `clearField()`: a tap on the first responder's clear button (it fails
//     when the responder is not a text field showing one).
//
// Composers and pickers (compose_controllers.h, people_picker.h), answered
// as a person answers them (driver_support.h says when each call fails):
//   - `composer()`: the composer on top, for assertions;
//   - `finishComposer(result, error)`: a person finishes it with the
//     result's number (a message: 0 cancelled, 1 sent, 2 failed; a mail:
//     0 cancelled, 1 saved, 2 sent, 3 failed, with `error` or a default
//     send error), then the loop settles;
//   - `pickPerson(recordId)`: `tapRow` on the person's row of the people
//     picker on top; `pickPerson(recordId, property, index)`: the same, the
//     push of the person's values (kPushTransitionDuration), then `tapRow`
//     on the value at `index` of `property`;
//   - `pickAsset(url)`: the photo of the asset URL picked in the image
//     picker on top (presented, or in a popover on a tablet), read from the
//     picker's photo library as the phone's picker reads it (a bounded wait
//     for the library's answer); an unknown URL fails the call, naming it;
//   - `cancelPicker()`: a tap on the cancel button of the people picker or
//     image picker on top.
//
// Queries cover every view of the visible windows, back to front, each tree in
// pre-order, hidden views included: by class (dynamic type), tag,
// accessibility label or displayed text. A view that shows the same text as
// its superview (a button's title label) is part of it and is not found by
// that text. `one` answers the single match and throws UiDriverError when
// there are none or several.
//
// `dump()` writes the visible tree as indented text, one line per shown view
// (hidden views and their subtrees are left out): the class, the tag, the
// accessibility label and displayed text when set, the frame in the
// superview, alpha when not 1, "clips" when it clips, "flip-horizontal" on
// the view of a presented controller that enters so, then the view's own
// facts (View::dumpFacts: a control's state, a field's caret); a line feed
// in a text shows as "\n". Running layer animations follow their view on
// lines starting with "~". After the windows, one "alerts:" line per item of
// the modal registry, back to front: its kind and description
// (modal_registry.h; for alerts and sheets the tag, title, buttons with
// their indices and marks, and facts such as "first-other-disabled" or
// where a sheet was shown from). While the keyboard is up, a last line
// gives its frame on the screen and the first responder:
//
//   Window {{0, 0}, {320, 480}} key
//     View {{0, 0}, {320, 480}}
//       PXBadge tag=7 label="badge" {{10, 20}, {44, 44}} alpha=0.5
//         ~ basic position from {32, 42} to {40, 42} (0.35s left)
//       TextField text="ab" {{10, 80}, {200, 31}} first-responder caret=2
//   alerts: alert title="删除?" buttons=[0 "取消" cancel, 1 "删除"]
//   keyboard: {{0, 264}, {320, 216}} for TextField text="ab" {{10, 80}, {200, 31}}
//
// Threads: the test's thread, which is the main thread from the driver on.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/addressbook/person.h"
#include "platform/core/error.h"
#include "platform/text/utf16.h"
#include "platform/ui/durations.h"
#include "platform/ui/screen.h"
#include "platform/ui/touch.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"

namespace platform {

class UiDriverError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class AttributedLabel;
class BarButtonItem;
class CollectionView;
class PickerView;
class ComposerViewController;
class ScrollView;
class TableView;
class TextField;
class ModalItem;
class UiDriver;
struct IndexPath;

// The front item of the modal registry (modal_registry.h) as a person
// answers it: from `UiDriver::alert()`. Each call fails with UiDriverError,
// naming the item, when a person could not do it: a tap on an index that is
// no button, a button not shown or disabled, a title that names no button
// (or several), a tap outside an item that takes none (an alert, a sheet on
// a phone), `field` or `type` on an item without that field. `tap`,
// `tapOutside` and `type` settle after acting; `type` gives the first
// field the focus first when it lacks it, then types as `UiDriver::type`.
class DriverModal {
 public:
  std::string title() const;
  std::string message() const;
  std::vector<std::string> buttons() const;
  long tag() const;
  TextField& field(long index) const;
  void tap(long index);
  void tap(const std::string& title);
  void type(const std::string& text);
  void tapOutside();
  ModalItem& item() const { return *item_; }

 private:
  friend class UiDriver;
  DriverModal(UiDriver& driver, std::shared_ptr<ModalItem> item) : driver_(driver), item_(std::move(item)) {}
  std::string name() const;

  UiDriver& driver_;
  std::shared_ptr<ModalItem> item_;
};

// The longest step of a finger in `drag` and `scrollTo`, in points.
inline constexpr double kDriverDragStep = 100;

struct PanSample {
  Point offset;          // from the start point, in screen points
  double dt = 1.0 / 60;  // seconds since the previous sample
};

class UiDriver {
 public:
  explicit UiDriver(const ScreenProfile& profile = ScreenProfile::phone375x667);
  ~UiDriver();
  UiDriver(const UiDriver&) = delete;
  UiDriver& operator=(const UiDriver&) = delete;

  Window& window() const { return *window_; }
  TouchInjector& touches() { return touches_; }

  void settle();
  void advance(double seconds);

  void tap(const View& view);
  void tap(const View& view, Point pointInView);
  void tapLink(const AttributedLabel& label, const std::string& textOrURL);
  void tapBarItem(const BarButtonItem& item);
  void longPress(const View& view, double seconds = kLongPressMinimumDuration);
  void pan(const View& view, const std::vector<PanSample>& samples, std::optional<Point> startInView = {});
  void drag(const ScrollView& scrollView, Point delta, Point velocity = {});
  void scrollTo(const ScrollView& scrollView, Point offset);
  void tapRow(TableView& table, IndexPath indexPath);
  void tapItem(CollectionView& collection, IndexPath indexPath);
  void swipeToDelete(TableView& table, IndexPath indexPath);
  void moveRow(TableView& table, IndexPath from, IndexPath to);
  void spin(PickerView& picker, long component, long row);

  ComposerViewController& composer() const;
  void finishComposer(long result, OptionalError error = std::nullopt);
  void pickPerson(ABRecordID recordId);
  void pickPerson(ABRecordID recordId, ABPropertyID property, std::size_t index);
  void pickAsset(const std::string& url);
  void cancelPicker();

  void type(const std::string& text);
  void backspace(std::size_t times = 1);
  void pressReturn();
  void paste(const std::string& text);
  void select(Range range);
  void clearField();

  // The front item of the modal registry; fails with the dump when none.
  DriverModal alert() const;

  template <typename T = View>
  std::vector<T*> find() const {
    std::vector<T*> out;
    visit([&](View& v) {
      if (auto* t = dynamic_cast<T*>(&v)) out.push_back(t);
    });
    return out;
  }
  std::vector<View*> withTag(std::int64_t tag) const;
  std::vector<View*> withLabel(const std::string& accessibilityLabel) const;
  std::vector<View*> withText(const std::string& text) const;
  template <typename T>
  T& one() const {
    auto all = find<T>();
    if (all.size() != 1) failCount(all.size(), "of class " + classNameOf(typeid(T)));
    return *all.front();
  }
  View& oneWithTag(std::int64_t tag) const;
  View& oneWithLabel(const std::string& accessibilityLabel) const;
  View& oneWithText(const std::string& text) const;

  std::string dump() const;
  static std::string dump(const View& root);
  // "PXBadge tag=7 label="badge" text="3" {{10, 20}, {44, 44}}" (frame in the window).
  static std::string describe(const View& view);

 private:
  void visit(const std::function<void(View&)>& f) const;
  Point reachablePoint(const View& view, std::optional<Point> pointInView) const;
  View& single(const std::vector<View*>& views, const std::string& what) const;
  [[noreturn]] void failCount(std::size_t count, const std::string& what) const;

  TouchInjector touches_;
  std::shared_ptr<Window> window_;
};

}  // namespace platform
