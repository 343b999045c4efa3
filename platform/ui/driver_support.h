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
//   - the keys (`typeKeys`, `deleteKeys`, `returnKey`, `selectText`): as the
//     UiDriver calls of the same meaning, `settle` run after each key; they
//     throw UiDriverError when no first responder takes them;
//   - `dragSamples`: the pan samples of `UiDriver::drag`; `screenVector`: a
//     vector of a view's coordinates on the screen;
//   - `itemShown`: the cell of a collection view's item after the least
//     scroll that shows the item whole (`scrollTo`: a person's drag that
//     moves the content offset there), then `settle`; UiDriverError when
//     there is no such item or no cell shows it.
//
// Threads: the main thread. Ownership: answers point into the view tree.
// Failure: UiDriverError as above.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/text/utf16.h"
#include "platform/ui/view.h"

namespace platform {
class CollectionView;
class CollectionViewCell;
struct IndexPath;
struct PanSample;
}  // namespace platform

namespace platform::driver_support {

Point reachablePoint(const View& view, std::optional<Point> pointInView);
void visitWindows(const std::function<void(View&)>& f);
std::vector<View*> viewsWithText(const std::string& text);
std::string dumpTree(const View& root);
std::string dumpScreen();
std::string describe(const View& view);

void typeKeys(const std::string& text, const std::function<void()>& settle);
void deleteKeys(std::size_t times, const std::function<void()>& settle);
void returnKey(const std::function<void()>& settle);
void selectText(Range range, const std::function<void()>& settle);

std::vector<PanSample> dragSamples(Point delta, Point velocity);
Point screenVector(const View& view, Point v);
CollectionViewCell& itemShown(CollectionView& collection, IndexPath indexPath,
                              const std::function<void(Point offset)>& scrollTo, const std::function<void()>& settle);

}  // namespace platform::driver_support
