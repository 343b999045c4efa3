/*
 * Runs a pull-to-refresh header from its scroll view's callbacks, with an activity indicator
 * filling its bounds. A drag past the trigger threshold moves it from Normal to Pulling, and
 * letting go there tells the weakly held delegate to refresh, moves to Loading and animates the
 * top inset open. A drag back above the threshold before release returns it to Normal. When
 * loading finishes, the inset animates closed and the indicator stops after a delay. Each move
 * first asks the delegate whether it is already loading.
 */
#include "browser/TavoRefreshTableHeaderView.h"

#include <algorithm>
#include <string>

#include "platform/core/check.h"
#include "platform/core/dispatch.h"
#include "platform/core/weak_ptr.h"

using namespace platform;

TavoRefreshTableHeaderView::TavoRefreshTableHeaderView(const Rect& frame) : View(frame) {
  indicator_ = std::make_shared<PXActivityIndicatorView>(bounds());
  addSubview(indicator_);
  setState(TavoRefreshNormal);
}

void TavoRefreshTableHeaderView::layoutSubviews() {
  View::layoutSubviews();
  indicator_->setFrame(bounds());
}

// Normal stops the indicator and Loading starts it; Pulling leaves the indicator as it is.
void TavoRefreshTableHeaderView::setState(int state) {
  assertOnMain();
  if (state == TavoRefreshNormal)
    indicator_->stopAnimating();
  else if (state == TavoRefreshLoading)
    indicator_->startAnimating();
  state_ = state;
}

bool TavoRefreshTableHeaderView::delegateIsLoading() {
  auto delegate = delegate_.lock();
  // No delegate counts as not loading.
  return delegate && delegate->tavoRefreshTableHeaderDataSourceIsLoading(*this);
}

void TavoRefreshTableHeaderView::tavoRefreshScrollViewWillBeginScroll(ScrollView&) {
  if (!delegateIsLoading()) setState(TavoRefreshNormal);
}

void TavoRefreshTableHeaderView::tavoRefreshScrollViewDidScroll(ScrollView& scrollView) {
  const double y = scrollView.contentOffset().y;
  if (state_ == TavoRefreshLoading) {
    // While loading, the inset follows the pull, clamped from 0 to the loading inset. With an
    // inset of 60 and y = -30, top is 30. Once loading has ended, it can only shrink.
    double top = std::min(std::max(-y, 0.0), kTavoRefreshLoadingInset);
    if (loadingEnded_) top = std::min(top, scrollView.contentInset().top);
    scrollView.setContentInset({top, 0, 0, 0});
    return;
  }
  // Only a user drag changes state; scrolling without a drag stops here.
  if (!scrollView.isDragging()) return;
  const bool loading = delegateIsLoading();
  // A drag back between the trigger threshold and the top cancels Pulling.
  if (state_ == TavoRefreshPulling && y > -kTavoRefreshTriggerThreshold && y < 0 && !loading) {
    setState(TavoRefreshNormal);
  } else if (state_ == TavoRefreshNormal && y < -kTavoRefreshProgressThreshold && !loading) {
    // The pull distance drives the indicator's progress before the trigger is reached.
    indicator_->setProgress(-y);
    if (y < -kTavoRefreshTriggerThreshold) setState(TavoRefreshPulling);
  }
  if (scrollView.contentInset().top != 0) scrollView.setContentInset({});
}

void TavoRefreshTableHeaderView::tavoRefreshScrollViewDidEndDragging(ScrollView& scrollView) {
  // A release above the trigger, or one made while the delegate is already loading, does nothing.
  if (scrollView.contentOffset().y > -kTavoRefreshTriggerThreshold || delegateIsLoading()) return;
  if (auto delegate = delegate_.lock()) delegate->tavoRefreshTableHeaderDidTriggerRefresh(*this);
  setState(TavoRefreshLoading);
  loadingEnded_ = false;
  // The shared pointer in the block keeps the scroll view alive until the animation runs.
  std::shared_ptr<ScrollView> scroll = std::static_pointer_cast<ScrollView>(scrollView.shared_from_this());
  View::animateWithDuration(kTavoRefreshInsetInDuration,
                            [scroll] { scroll->setContentInset({kTavoRefreshLoadingInset, 0, 0, 0}); });
}

void TavoRefreshTableHeaderView::tavoRefreshScrollViewDataSourceDidFinishedLoading(ScrollView& scrollView) {
  loadingEnded_ = true;
  std::shared_ptr<ScrollView> scroll = std::static_pointer_cast<ScrollView>(scrollView.shared_from_this());
  View::animateWithDuration(kTavoRefreshInsetOutDuration, [scroll] { scroll->setContentInset({}); });
  // Held weakly: a header that is gone has nothing to stop, and a pending
  // block must never be the last owner of a view with a timer.
  std::weak_ptr<TavoRefreshTableHeaderView> weak =
      std::static_pointer_cast<TavoRefreshTableHeaderView>(shared_from_this());
  DispatchQueue::main().after(kTavoRefreshIndicatorStopDelay,
                              platform::bindWeak(weak, [](TavoRefreshTableHeaderView& header) {
                                header.indicator_->stopAnimating();
                              }));
}

void TavoRefreshTableHeaderView::dumpFacts(std::vector<std::string>& facts) const {
  View::dumpFacts(facts);
  // Adds the state number to the view's debug facts.
  facts.push_back("state=" + std::to_string(state_));
}
