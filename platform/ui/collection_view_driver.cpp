// The drivers' reach into collection views (ui_driver.h, app_driver.h):
// bringing an item into view as a person would, then tapping its cell.
#include "platform/ui/app_driver.h"
#include "platform/ui/collection_view.h"
#include "platform/ui/driver_support.h"
#include "platform/ui/ui_driver.h"

namespace platform {

// Throws UiDriverError naming the collection if the index path is not an existing item. Otherwise
// it scrolls through the caller's scrollTo, but only when the offset that shows the item differs
// from the current one. It then lets the caller settle and returns the cell now shown, throwing if
// there still is none.
CollectionViewCell& driver_support::itemShown(CollectionView& collection, IndexPath indexPath,
                                              const std::function<void(Point offset)>& scrollTo,
                                              const std::function<void()>& settle) {
  if (indexPath.section < 0 || indexPath.section >= collection.numberOfSections() || indexPath.row < 0 ||
      indexPath.row >= collection.numberOfItemsInSection(indexPath.section)) {
    throw UiDriverError("no item " + std::to_string(indexPath.row) + " in section " +
                        std::to_string(indexPath.section) + " of " + describe(collection));
  }
  const Point target = collection.offsetShowingItem(indexPath, CollectionViewScrollPosition::None);
  if (target != collection.contentOffset()) scrollTo(target);
  // Settle runs even when no scroll was needed, so the cell lookup always follows it.
  settle();
  CollectionViewCell* cell = collection.cellForItemAtIndexPath(indexPath);
  if (!cell) {
    throw UiDriverError("item " + std::to_string(indexPath.row) + " in section " + std::to_string(indexPath.section) +
                        " has no cell after scrolling " + describe(collection));
  }
  return *cell;
}

// Scrolls by handing the target offset straight to the driver's scrollTo rather than by a gesture.
void UiDriver::tapItem(CollectionView& collection, IndexPath indexPath) {
  tap(driver_support::itemShown(
      collection, indexPath, [&](Point offset) { scrollTo(collection, offset); }, [this] { settle(); }));
}

void AppDriver::tapItem(CollectionView& collection, IndexPath indexPath) {
  // Scrolls as a finger would: a pan by the current offset minus the target, turned into a screen
  // vector. Going from offset 0 to 300 drags by -300, since content moves against the offset.
  auto scrollTo = [&](Point offset) {
    const Point now = collection.contentOffset();
    pan(collection, driver_support::dragSamples(
                        driver_support::screenVector(collection, {now.x - offset.x, now.y - offset.y}), {}));
    // If the pan left the view decelerating, time is advanced by the deceleration duration so the
    // scroll finishes before settling.
    if (collection.isDecelerating()) advance(kScrollDecelerationDuration);
  };
  tap(driver_support::itemShown(collection, indexPath, scrollTo, [this] { settle(); }));
}

}  // namespace platform
