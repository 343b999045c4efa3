// The timeline's time scroll bar: a handle at the right edge that shows the
// time and day of the moment at the top of the screen, follows the
// scrolling, drags the timeline in proportion and, tapped, opens the month
// list.
//
// PXVerticalScrollBar (a control, tag 99999, disabled until the handle
// shows) lies over the scrolled view; its handle (`accesoryView`, a
// PXAccessoryView of 91 × 28 points) is a layer of the bar, not a subview,
// hanging by its right edge (anchor (1, 0.5)) at the bar's right edge.
//   - Made with `initWithFrame` (frame, scroll view, delegate): the bar's
//     frame is the given one moved down by 14 points and 28 shorter; it
//     watches the scroll view's "contentOffset" and "contentSize" and lays
//     itself out again on each change; the scroll view's own indicator goes.
//     `updateFrame` gives the given frame moved down by 14 and 14 shorter.
//   - Layout, with H the content height, V the scroll view's height, B and W
//     the bar's height and width: when H ≤ V the handle turns transparent
//     and nothing else changes; else f = offset y / (H − V), the virtual
//     length L = B·V / H within [1, B], y = f·B − f·L within [0, B − L], the
//     handle's position (W, y), and `hitArea` becomes its frame. A point is
//     inside the bar only in `hitArea` (empty until such a layout), so every
//     other touch passes to what lies below.
//   - A drag of the handle (only while it shows) moves the offset by the
//     finger's move / B · H, within [0, H − V], at once; it leaves the
//     handle shown. A tap without a move hides the handle as the shrink does
//     (disabled, transparent, the side menu's pan back on; at once) and,
//     when the delegate answers the month list and its index, shows the
//     month list (PXTableScrollBar.h) whose choice goes to the delegate's
//     `verticalScrollBarDidSelectIndex`.
//   - `growHandleIfNeeded` cancels a pending shrink (so a fling that comes
//     while the handle still shows keeps it) and, when the handle is hidden,
//     enables the bar, fades the handle in over kPXScrollBarFadeDuration and
//     then switches the side menu's pan of `momentsNav` off.
//     `shrinkHandleIfNeeded` (handle shown): in kPXScrollBarShrinkDelay, a
//     one-shot timer that a growth cancels, disables the bar, fades the
//     handle out over kPXScrollBarFadeDuration and then switches the pan on.
//   - `momentsNav`: the QMBaseNav of the delegate's screen when the delegate
//     is the moments data provider; else nothing.
//   - A dump line of the bar shows, while the handle shows, "handle=" its
//     frame, its time and its day.
//
// PXAccessoryView, the handle: the clock background, an hour and a minute
// hand turning about (14, 14), the time ("H:mm", white) and the day
// ("%d月%d日", grey) beside it. `setDate` of a date other than the shown one
// turns the hands (the hour hand by whole hours of 12, the minute hand by
// minutes of 60; 0.2 s from the current state) and sets both texts, in the
// device's zone.
//
// Threads: main thread only. Ownership: the bar owns its handle, its
// observations and its pending timer; the scroll view and the delegate are
// held weakly; the timer and the fades hold the bar weakly. Failure: none; a
// gone scroll view lays nothing out.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/timer.h"
#include "platform/core/value.h"
#include "platform/ui/control.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/scroll_view.h"

class PXVerticalScrollBar;
class QMBaseNav;

inline constexpr std::int64_t kPXVerticalScrollBarTag = 99999;
inline constexpr double kPXScrollBarFadeDuration = 0.3;
inline constexpr double kPXScrollBarShrinkDelay = 1.0;
inline constexpr double kPXClockHandTurnDuration = 0.2;

class PXVerticalScrollBarDelegate {
 public:
  virtual ~PXVerticalScrollBarDelegate() = default;
  // Nothing: the delegate does not answer (no month list then).
  virtual std::optional<std::vector<std::string>> verticalScrollBarDataArrayForExpandedTable() { return std::nullopt; }
  virtual std::optional<std::int64_t> verticalScrollBarselectedIndexForExpandedTable() { return std::nullopt; }
  virtual void verticalScrollBarDidSelectIndex(PXVerticalScrollBar& bar, std::int64_t index) {}
};

class PXAccessoryView : public platform::View {
 public:
  explicit PXAccessoryView(const platform::Rect& frame);

  // Type 0 the hour hand, 1 the minute hand; the flags are not consulted.
  void setClockHandWithType(int type, unsigned value, bool inFuture, bool animated);
  void setDate(platform::Date date);
  const std::optional<platform::Date>& date() const { return date_; }

  platform::ImageView& backgroundView() const { return *background_; }
  platform::View& hourHand() const { return *hourHand_; }
  platform::View& minuteHand() const { return *minuteHand_; }
  platform::Label& timeLabel() const { return *timeLabel_; }
  platform::Label& dateLabel() const { return *dateLabel_; }

 private:
  std::shared_ptr<platform::ImageView> background_;
  std::shared_ptr<platform::View> hourHand_;
  std::shared_ptr<platform::View> minuteHand_;
  std::shared_ptr<platform::Label> timeLabel_;
  std::shared_ptr<platform::Label> dateLabel_;
  std::optional<platform::Date> date_;
};

class PXVerticalScrollBar : public platform::Control {
 public:
  // `initWithFrame:scrollView:delegate:`; made with make_shared.
  static std::shared_ptr<PXVerticalScrollBar> make(const platform::Rect& frame,
                                                  const std::shared_ptr<platform::ScrollView>& scrollView,
                                                  std::weak_ptr<PXVerticalScrollBarDelegate> delegate);
  PXVerticalScrollBar(const platform::Rect& frame, const std::shared_ptr<platform::ScrollView>& scrollView,
                      std::weak_ptr<PXVerticalScrollBarDelegate> delegate);
  ~PXVerticalScrollBar() override;

  void updateFrame(const platform::Rect& frame);
  void setDate(platform::Date date) { accessoryView_->setDate(date); }
  void growHandleIfNeeded();
  void shrinkHandleIfNeeded();
  bool visible() const;
  bool handleVisible() const { return visible(); }
  QMBaseNav* momentsNav() const;

  PXAccessoryView& accesoryView() const { return *accessoryView_; }
  const platform::Rect& hitArea() const { return hitArea_; }
  // L of the last layout with content taller than the view.
  double virtualHandleLength() const { return handleLength_; }
  bool isShrinkPending() const { return shrinkTimer_ && shrinkTimer_->isValid(); }
  std::shared_ptr<platform::ScrollView> tableView() const { return tableView_.lock(); }
  std::shared_ptr<PXVerticalScrollBarDelegate> delegate() const { return delegate_.lock(); }

  void layoutSubviews() override;
  bool pointInside(platform::Point point, const platform::Event* event) const override;
  bool beginTrackingWithTouch(const platform::Touch& touch, const platform::Event* event) override;
  bool continueTrackingWithTouch(const platform::Touch& touch, const platform::Event* event) override;
  void endTrackingWithTouch(const platform::Touch& touch, const platform::Event* event) override;
  void cancelTrackingWithEvent(const platform::Event* event) override;
  void dumpFacts(std::vector<std::string>& facts) const override;

 private:
  void didGrow(bool finished);
  void shrinkNow(platform::Timer& timer);
  // The shrink's end state: disabled, transparent (faded or at once), the
  // side menu's pan back on.
  void hideHandle(bool animated);
  void didHide(bool finished);
  void setDrawerPanEnabled(bool enabled) const;
  void showMonthList();

  std::weak_ptr<platform::ScrollView> tableView_;
  std::weak_ptr<PXVerticalScrollBarDelegate> delegate_;
  std::shared_ptr<PXAccessoryView> accessoryView_;
  platform::Rect hitArea_;
  double handleLength_ = 0;
  bool isTap_ = false;
  std::optional<platform::Point> lastTouchPoint_;
  bool handleDragged_ = false;
  platform::TimerPtr shrinkTimer_;
  platform::KeyValueObservation offsetObservation_;
  platform::KeyValueObservation sizeObservation_;
};
