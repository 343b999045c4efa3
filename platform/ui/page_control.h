// PageControl: the row of dots that shows which of several pages is shown.
//
// `currentPage` stays within 0 and numberOfPages - 1 (0 without pages). A
// tap (a touch that lifts inside, slop included: control.h) left of the
// centre moves one page back, right of it one page on, and sends value
// changed when the page changed. With `hidesForSinglePage` a control of one
// page (or none) shows nothing and takes no touch. The two dot tints are
// kept.
//
// A dump shows "page=N pages=M", and "not shown" when it hides.
//
// Threads: main thread only. Failure: none.
#pragma once

#include <optional>

#include "platform/ui/control.h"

namespace platform {

class PageControl : public Control {
 public:
  PageControl();
  explicit PageControl(const Rect& frame);

  long numberOfPages() const { return pages_; }
  void setNumberOfPages(long pages);
  long currentPage() const { return current_; }
  void setCurrentPage(long page);
  bool hidesForSinglePage() const { return hidesForSinglePage_; }
  void setHidesForSinglePage(bool hides) { hidesForSinglePage_ = hides; }
  const std::optional<Color>& pageIndicatorTintColor() const { return tint_; }
  void setPageIndicatorTintColor(std::optional<Color> color) { tint_ = color; }
  const std::optional<Color>& currentPageIndicatorTintColor() const { return currentTint_; }
  void setCurrentPageIndicatorTintColor(std::optional<Color> color) { currentTint_ = color; }
  // Whether it shows nothing (one page or none, hidden for a single page).
  bool isHiddenForSinglePage() const { return hidesForSinglePage_ && pages_ <= 1; }

  bool pointInside(Point point, const Event* event) const override;
  void endTrackingWithTouch(const Touch& touch, const Event* event) override;
  void dumpFacts(std::vector<std::string>& facts) const override;

 private:
  long pages_ = 0;
  long current_ = 0;
  bool hidesForSinglePage_ = false;
  std::optional<Color> tint_;
  std::optional<Color> currentTint_;
};

}  // namespace platform
