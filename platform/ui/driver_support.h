// What the tests' driver (ui_driver.h) and the driver over a running
// application (app_driver.h) share: how a view is reached as a person would
// reach it, the walk over the windows, the dump, and the keys typed into the
// first responder. Each driver adds how time passes (`settle`).
//
//   - `reachablePoint`: the screen point where a touch on `view` lands (its
//     centre unless a point of its bounds is given), or UiDriverError naming
//     why a person could not touch it there (ui_driver.h lists the reasons);
//   - `visitWindows`: every view of the windows, back to front, each tree in
//     pre-order, hidden views included;
//   - `viewsWithText`: the views showing `text` (a part showing its
//     superview's text is the superview's);
//   - `dumpScreen`: the windows, the "alerts:" lines and the keyboard, as
//     `UiDriver::dump()` describes; `dumpTree` one tree;
//   - `longPress`: a finger held on `view` for `seconds` (the time moved by
//     `advance`), then lifted, then `settle`;
//   - the keys (`typeKeys`, `deleteKeys`, `returnKey`, `selectText`): as the
//     UiDriver calls of the same meaning, `settle` run after each key; they
//     throw UiDriverError when no first responder takes them;
//   - scrolling: `dragSamples` (the finger of `drag`), `screenVector` (a
//     vector of a view's coordinates on the screen), `rowShown` (a row
//     brought into view by the least scroll, as `tapRow` does before its
//     tap) and `itemShown` (the cell of a collection view's item after the
//     least scroll that shows the item whole: `scrollTo`, a person's drag
//     that moves the content offset there, then `settle`; UiDriverError
//     when there is no such item or no cell shows it);
//   - the composers and pickers a person answers (compose_controllers.h,
//     people_picker.h), with the driver's own hands (`Hands`):
//     `topComposer` (the composer at the top of a window's presentations,
//     shown and not being presented or dismissed), `finishComposer` (its
//     finish with a result), `pickPerson` (a tap on the person's row of the
//     people picker on top, and with a property a tap on the value's row of
//     the person's screen that follows), `pickAsset` (a photo of the photo
//     library picked in the image picker on top, presented or in a popover)
//     and `cancelPicker` (a tap on the cancel button of the people or image
//     picker on top). Each fails with UiDriverError
//     naming why a person could not do it: no such composer or picker, one
//     covered by a later presentation, finished already, still moving, a
//     picker waiting for access or without access, no such person or value,
//     a pick the delegate ended at the person, an asset URL the library
//     does not know (named) or whose picture does not decode.
//
// Threads: the main thread. Ownership: answers point into the view tree.
// Failure: UiDriverError as above.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/addressbook/person.h"
#include "platform/core/error.h"
#include "platform/text/utf16.h"
#include "platform/ui/index_path.h"
#include "platform/ui/ui_driver.h"
#include "platform/ui/view.h"

namespace platform {
class CollectionView;
class CollectionViewCell;
struct IndexPath;
struct PanSample;
class ComposerViewController;
class ScrollView;
class TableView;
class TableViewCell;
}  // namespace platform

namespace platform::driver_support {

Point reachablePoint(const View& view, std::optional<Point> pointInView);
void visitWindows(const std::function<void(View&)>& f);
std::vector<View*> viewsWithText(const std::string& text);
std::string dumpTree(const View& root);
std::string dumpScreen();
std::string describe(const View& view);

void longPress(TouchInjector& touches, const View& view, double seconds, const std::function<void(double)>& advance,
               const std::function<void()>& settle);
void typeKeys(const std::string& text, const std::function<void()>& settle);
void deleteKeys(std::size_t times, const std::function<void()>& settle);
void returnKey(const std::function<void()>& settle);
void selectText(Range range, const std::function<void()>& settle);

std::vector<PanSample> dragSamples(Point delta, Point velocity);
CollectionViewCell& itemShown(CollectionView& collection, IndexPath indexPath,
                              const std::function<void(Point offset)>& scrollTo, const std::function<void()>& settle);
// A vector of `view`'s coordinates on the screen.
Point screenVector(const View& view, Point v);
TableViewCell& rowShown(TableView& table, IndexPath indexPath,
                        const std::function<void(const ScrollView&, Point)>& scrollTo,
                        const std::function<void()>& settle);

// What a driver's hands do, for the calls below.
struct Hands {
  std::function<void(const View&)> tap;
  std::function<void(TableView&, IndexPath)> tapRow;
  std::function<void(double)> advance;
  std::function<void()> settle;
};

ComposerViewController& topComposer();
void finishComposer(long result, OptionalError error, const Hands& hands);
void pickPerson(ABRecordID id, std::optional<std::pair<ABPropertyID, std::size_t>> value, const Hands& hands);
void pickAsset(const std::string& url, const Hands& hands);
void cancelPicker(const Hands& hands);

}  // namespace platform::driver_support
