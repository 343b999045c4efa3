// TavoRefreshTableHeaderView: the pull-to-refresh header that sits above the
// content of a scrolling list. It shows the plain striped indicator
// (app/View/PXActivityIndicatorView.h), which fills its bounds: while the
// user pulls, the stripes follow the pull; while the host reloads, they move
// on their own.
//
// The header does not watch the scroll view: its host forwards the drag's
// beginning (`tavoRefreshScrollViewWillBeginScroll`), every scroll
// (`tavoRefreshScrollViewDidScroll`) and the finger's lift
// (`tavoRefreshScrollViewDidEndDragging`), and reports the end of its reload
// (`tavoRefreshScrollViewDataSourceDidFinishedLoading`), failed or not.
// Distances come from the scroll view's vertical offset y; the pull is −y.
//
// States: 1 normal (the start), 0 pulling (beyond the trigger while
// dragging), 2 loading. While dragging and not loading, a pull beyond
// kTavoRefreshProgressThreshold feeds the indicator the pull as progress and
// a pull beyond kTavoRefreshTriggerThreshold makes the state pulling; going
// back under the trigger makes it normal again. A lift at a pull of the
// trigger or more, while the delegate is not loading, tells the delegate
// (`tavoRefreshTableHeaderDidTriggerRefresh`), enters loading (the indicator
// starts) and animates the top inset to kTavoRefreshLoadingInset in
// kTavoRefreshInsetInDuration. While loading, every scroll sets the top inset
// to the pull clamped to [0, kTavoRefreshLoadingInset]; once loading has
// ended, a scroll only lowers it (a scroll before the list has moved up must
// not hold the header open again). The end of loading
// animates the inset back to zero in kTavoRefreshInsetOutDuration and stops
// the indicator kTavoRefreshIndicatorStopDelay later, on the main queue; the
// state stays loading until the next drag begins while the delegate is not
// loading. A delegate that says it is loading holds every change.
//
// Threads: main thread only. Ownership: the delegate is held weakly (no
// delegate counts as not loading); the header owns its indicator; the
// delayed stop holds the header weakly (a header gone has nothing to stop).
// Failure: none.
#pragma once

#include <memory>

#include "app/View/PXActivityIndicatorView.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/view.h"

class TavoRefreshTableHeaderView;

inline constexpr double kTavoRefreshProgressThreshold = 15;
inline constexpr double kTavoRefreshTriggerThreshold = 65;
inline constexpr double kTavoRefreshLoadingInset = 60;
inline constexpr double kTavoRefreshInsetInDuration = 0.2;
inline constexpr double kTavoRefreshInsetOutDuration = 0.3;
inline constexpr double kTavoRefreshIndicatorStopDelay = 0.2;

enum TavoRefreshState : int { TavoRefreshPulling = 0, TavoRefreshNormal = 1, TavoRefreshLoading = 2 };

class TavoRefreshTableHeaderDelegate {
 public:
  virtual ~TavoRefreshTableHeaderDelegate() = default;
  virtual void tavoRefreshTableHeaderDidTriggerRefresh(TavoRefreshTableHeaderView& view) = 0;
  virtual bool tavoRefreshTableHeaderDataSourceIsLoading(TavoRefreshTableHeaderView& view) = 0;
};

class TavoRefreshTableHeaderView : public platform::View {
 public:
  explicit TavoRefreshTableHeaderView(const platform::Rect& frame);

  std::shared_ptr<TavoRefreshTableHeaderDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<TavoRefreshTableHeaderDelegate> delegate) { delegate_ = std::move(delegate); }
  const std::shared_ptr<PXActivityIndicatorView>& indicator() const { return indicator_; }

  int state() const { return state_; }
  // Normal stops the indicator, loading starts it, pulling leaves it.
  void setState(int state);

  // Does nothing (the header shows no date).
  void refreshLastUpdatedDate() {}
  void tavoRefreshScrollViewWillBeginScroll(platform::ScrollView& scrollView);
  void tavoRefreshScrollViewDidScroll(platform::ScrollView& scrollView);
  void tavoRefreshScrollViewDidEndDragging(platform::ScrollView& scrollView);
  void tavoRefreshScrollViewDataSourceDidFinishedLoading(platform::ScrollView& scrollView);

  void layoutSubviews() override;
  void dumpFacts(std::vector<std::string>& facts) const override;

 private:
  bool delegateIsLoading();

  std::weak_ptr<TavoRefreshTableHeaderDelegate> delegate_;
  std::shared_ptr<PXActivityIndicatorView> indicator_;
  int state_ = TavoRefreshNormal;
  bool loadingEnded_ = false;  // reported finished, still in the loading state
};
