/*
 * Implements pull-to-refresh. On entering a scroll view, the control puts itself above the content
 * and observes the scroll view's content offset. Each offset change goes to `scrolled`, which
 * starts refreshing and sends value changed at most once per drag. The class-wide tint is
 * registered through Appearance and applied to each new control in its constructor.
 */
#include "platform/ui/refresh_control.h"

#include "platform/ui/appearance.h"
#include "platform/ui/scroll_view.h"

namespace platform {

void RefreshControl::AppearanceProxy::setTintColor(const Color& color) {
  // Stores a setter under "tintColor"; every RefreshControl made afterwards runs it from its
  // constructor.
  Appearance<RefreshControl>::of().set("tintColor", [color](RefreshControl& c) { c.setTintColor(color); });
}

RefreshControl::RefreshControl() { Appearance<RefreshControl>::of().applyTo(*this); }

void RefreshControl::didMoveToSuperview() {
  Control::didMoveToSuperview();
  // Drops any earlier observation before anything else, so a control moved out of a scroll view
  // stops hearing its offsets.
  offset_.reset();
  auto* scrollView = dynamic_cast<ScrollView*>(superview());
  if (!scrollView) return;
  setFrame(Rect::make(0, -kRefreshControlHeight, scrollView->bounds().size.width, kRefreshControlHeight));
  setAutoresizingMask(kViewAutoresizingFlexibleWidth);
  // The observation lives in `offset_`, so it is replaced or reset each time the superview
  // changes.
  offset_ = scrollView->observe("contentOffset", [this](View& v) { scrolled(v); });
}

void RefreshControl::scrolled(View& view) {
  auto& scrollView = static_cast<ScrollView&>(view);
  if (!scrollView.isDragging()) {
    // When the drag ends, the once-per-drag latch is cleared so that the next drag may fire again.
    pulledInThisDrag_ = false;
    return;
  }
  // How far the offset lies above the top of its range. With a top inset of 0, an offset y of −60
  // gives 60 and fires; −59 does not.
  const double pulled = scrollView.minimumContentOffset().y - scrollView.contentOffset().y;
  if (pulled < kRefreshControlPullDistance || refreshing_ || pulledInThisDrag_) return;
  refreshing_ = true;
  pulledInThisDrag_ = true;
  sendActionsForControlEvents(kControlEventValueChanged);
}

void RefreshControl::dumpFacts(std::vector<std::string>& facts) const {
  Control::dumpFacts(facts);
  if (refreshing_) facts.push_back("refreshing");
}

}  // namespace platform
