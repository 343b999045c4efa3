/*
 * Implements PageControl: it clamps the page count and the current page, and turns a lifted touch
 * into a one-page step toward the side of the centre where it landed.
 */
#include "platform/ui/page_control.h"

#include <algorithm>

#include "platform/core/check.h"

namespace platform {

PageControl::PageControl() = default;

PageControl::PageControl(const Rect& frame) : Control(frame) {}

void PageControl::setNumberOfPages(long pages) {
  assertOnMain();
  pages_ = std::max(0L, pages);
  setCurrentPage(current_);
}

void PageControl::setCurrentPage(long page) {
  assertOnMain();
  // The upper bound is pages_ - 1, or 0 without pages; with 3 pages, 5 clamps to 2.
  current_ = std::clamp(page, 0L, std::max(0L, pages_ - 1));
  setNeedsDisplay();
}

bool PageControl::pointInside(Point point, const Event* event) const {
  return !isHiddenForSinglePage() && Control::pointInside(point, event);
}

void PageControl::endTrackingWithTouch(const Touch& touch, const Event* event) {
  const Point p = touch.locationInView(this);
  if (!isInsideWithSlop(p)) return;
  const double middle = bounds().midX();
  // With a width of 100 and page 2 of 5, lifting at x = 30 gives page 1, and lifting at x = 50
  // keeps page 2.
  const long page = p.x < middle ? current_ - 1 : p.x > middle ? current_ + 1 : current_;
  // There is no wrap at either end, and no event when the page stays.
  if (page < 0 || page >= pages_ || page == current_) return;
  current_ = page;
  setNeedsDisplay();
  sendActionsForControlEvents(kControlEventValueChanged, event);
}

void PageControl::dumpFacts(std::vector<std::string>& facts) const {
  Control::dumpFacts(facts);
  facts.push_back("page=" + std::to_string(current_) + " pages=" + std::to_string(pages_));
  if (isHiddenForSinglePage()) facts.push_back("not shown");
}

}  // namespace platform
