/*
 * Draws a custom vertical scroll bar beside a scroll view, and lets the user drag or tap its
 * handle, a small clock face showing a date's time and day. The bar observes the scroll view's
 * content offset and size and lays itself out again on each change. Each layout places the handle
 * in proportion to the offset and records the handle's frame as the bar's only touch area.
 * Dragging the handle scrolls the view; a tap hides the handle and opens a PXTableScrollBar month
 * list, whose choice goes to the delegate. growHandleIfNeeded fades the handle in and
 * shrinkHandleIfNeeded fades it out after a delay, and the moments drawer's pan stays off while
 * the handle shows.
 */
#include "album/screens/scrollBar/PXVerticalScrollBar.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "album/screens/PXAlbumKitResources.h"
#include "album/screens/PXMomentsDataProvider.h"
#include "album/screens/scrollBar/PXTableScrollBar.h"
#include "app/Navigation/QMBaseNav.h"
#include "platform/core/log.h"
#include "platform/core/weak_ptr.h"
#include "platform/image/named_images.h"
#include "platform/text/date_format.h"
#include "platform/text/format.h"
#include "platform/text/string_ops.h"
#include "platform/ui/font.h"
#include "platform/ui/view_animation.h"

using namespace platform;

namespace {

constexpr LogCategory kLog{"album"};
// The constructor keeps this much space free at both the top and the bottom of the frame it is
// given.
constexpr double kBarInset = 14;
constexpr Size kHandleSize{91, 28};

const Color& handColor() {
  static const Color color = Color::rgba(18.0 / 255, 135.0 / 255, 1, 1);
  return color;
}

// Makes a 1-point-wide bar anchored at its bottom middle and centred at (14,14), so a rotation
// turns it about that point like a clock hand. A length of 5 makes the hour hand and 10 the minute
// hand.
std::shared_ptr<View> makeHand(double length) {
  auto hand = std::make_shared<View>();
  hand->setBounds(Rect::make(0, 0, 1, length));
  hand->layer().setAnchorPoint(Point{0.5, 1});
  hand->setCenter(Point{14, 14});
  hand->setBackgroundColor(handColor());
  return hand;
}

}  // namespace

PXAccessoryView::PXAccessoryView(const Rect& frame) : View(frame) {
  registerAlbumScreensResources();
  setBackgroundColor(Color::clearColor());
  background_ = std::make_shared<ImageView>(bounds());
  background_->setImage(imageNamed("icon_clock_bg"));
  addSubview(background_);
  hourHand_ = makeHand(5);
  addSubview(hourHand_);
  minuteHand_ = makeHand(10);
  addSubview(minuteHand_);

  // The time label sits just above the vertical middle and the date label just below it. With the
  // 28-point-tall handle, mid is 14, so the time spans y 3 to 13 and the date y 13 to 25.
  const double mid = bounds().midY();
  timeLabel_ = std::make_shared<Label>(Rect::make(30, mid - 11, 45, 10));
  timeLabel_->setBackgroundColor(Color::clearColor());
  timeLabel_->setFont(Font::systemFontOfSize(9));
  timeLabel_->setTextColor(Color::whiteColor());
  addSubview(timeLabel_);
  dateLabel_ = std::make_shared<Label>(Rect::make(30, mid - 1, 45, 12));
  dateLabel_->setBackgroundColor(Color::clearColor());
  dateLabel_->setFont(Font::systemFontOfSize(10));
  dateLabel_->setTextColor(Color::rgba(0.6, 0.6, 0.6039, 1));
  addSubview(dateLabel_);
}

// The transform is replaced rather than added to, so each call points the hand at an absolute
// position; the last two flags are never read.
void PXAccessoryView::setClockHandWithType(int type, unsigned value, bool, bool) {
  View* hand = nullptr;
  double fraction = 0;
  if (type == 1) {
    // Minute values above 60 leave the hand where it is; 60 itself is a full turn and looks the
    // same as 0.
    if (value > 60) return;
    hand = minuteHand_.get();
    fraction = value / 60.0;
  } else {
    // Whole hours of the 24-hour clock on a 12-hour face: 15:00 points as 3:00.
    hand = hourHand_.get();
    fraction = (value % 12) / 12.0;
  }
  // Example: 15 minutes give 15/60 = 0.25 of a turn, π/2, and hour 15 gives 15 % 12 = 3, also
  // 0.25.
  const AffineTransform turn = AffineTransform::rotation(fraction * 2 * std::numbers::pi);
  // Starting from the current state lets a new date interrupt a turn in progress without a jump.
  View::animateWithDuration(kPXClockHandTurnDuration, 0, kViewAnimationOptionBeginFromCurrentState,
                            [hand, turn] { hand->setTransform(turn); });
}

void PXAccessoryView::setDate(Date date) {
  // The same date as last time redraws nothing.
  if (date_ && *date_ == date) return;
  static const DateFormatter formatter("H:mm");
  const std::string time = formatter.stringFromDate(date);
  const auto parts = componentsSeparatedByString(time, ":");
  if (parts.size() == 2) {
    // Example: 9:05 formats as "9:05" and splits into "9" and "05", turning the hour hand to 9/12
    // and the minute hand to 5/60. A negative parse result is clamped to 0.
    setClockHandWithType(0, static_cast<unsigned>(std::max(0, intValue(parts[0]))), false, true);
    setClockHandWithType(1, static_cast<unsigned>(std::max(0, intValue(parts[1].substr(0, 2)))), false, true);
  }
  timeLabel_->setText(time);
  // Month and day are read in the device time zone.
  const DateComponents c = Calendar(TimeZone::device()).components(date);
  dateLabel_->setText(stringWithFormat("%d月%d日", c.month, c.day));
  date_ = date;
}

std::shared_ptr<PXVerticalScrollBar> PXVerticalScrollBar::make(const Rect& frame,
                                                               const std::shared_ptr<ScrollView>& scrollView,
                                                               std::weak_ptr<PXVerticalScrollBarDelegate> delegate) {
  return std::make_shared<PXVerticalScrollBar>(frame, scrollView, std::move(delegate));
}

PXVerticalScrollBar::PXVerticalScrollBar(const Rect& frame, const std::shared_ptr<ScrollView>& scrollView,
                                         std::weak_ptr<PXVerticalScrollBarDelegate> delegate)
    : Control(Rect::make(frame.origin.x, frame.origin.y + kBarInset, frame.size.width,
                         frame.size.height - 2 * kBarInset)),
      tableView_(scrollView),
      delegate_(std::move(delegate)) {
  accessoryView_ = std::make_shared<PXAccessoryView>(Rect::make(0, 0, kHandleSize.width, kHandleSize.height));
  accessoryView_->setAlpha(0);
  // With anchor (1, 0.5), the handle's position is the middle of its right edge, so layout can pin
  // it to the bar's right side at any y.
  accessoryView_->layer().setAnchorPoint(Point{1, 0.5});
  // The handle is a layer of the bar: it shows with the bar and takes no touch.
  layer().addSublayer(accessoryView_->layer().shared_from_this());
  accessoryView_->setUserInteractionEnabled(false);
  // The hit area stays empty until the first layout, so pointInside turns down every touch before
  // the handle is placed.
  hitArea_ = Rect{};
  setTag(kPXVerticalScrollBarTag);
  // The bar starts disabled and is only enabled when the handle grows.
  setEnabled(false);
  if (scrollView) {
    // The observations are the bar's own and end with it.
    offsetObservation_ = scrollView->observe("contentOffset", [this](View&) { setNeedsLayout(); });
    sizeObservation_ = scrollView->observe("contentSize", [this](View&) { setNeedsLayout(); });
    // The bar replaces the scroll view's own indicator.
    scrollView->setShowsVerticalScrollIndicator(false);
  }
  setNeedsLayout();
}

PXVerticalScrollBar::~PXVerticalScrollBar() {
  if (shrinkTimer_) shrinkTimer_->invalidate();
}

void PXVerticalScrollBar::updateFrame(const Rect& frame) {
  // Unlike the constructor, this takes off only the top inset: a 500-tall frame gives a 486-tall
  // bar.
  setFrame(Rect::make(frame.origin.x, frame.origin.y + kBarInset, frame.size.width, frame.size.height - kBarInset));
}

// Only a fully faded-in handle counts as visible; during a fade alpha is between 0 and 1, so
// touches then are turned down.
bool PXVerticalScrollBar::visible() const { return accessoryView_->alpha() == 1; }

void PXVerticalScrollBar::layoutSubviews() {
  Control::layoutSubviews();
  auto scrollView = tableView_.lock();
  if (!scrollView) return;
  const double H = scrollView->contentSize().height;
  const double V = scrollView->frame().size.height;
  const double B = bounds().size.height;
  const double W = bounds().size.width;
  // When the content is no taller than the viewport there is nothing to scroll, so the handle is
  // hidden.
  if (H <= V) {
    accessoryView_->setAlpha(0);
    return;
  }
  // Example: content 2000, viewport 500 and bar 400 give L = 400×500/2000 = 100, and an offset of
  // 750 gives f = 0.5 and y = 0.5×(400−100) = 150. L stays at least 1 point unless the bar itself
  // is shorter, and y is clamped so overscroll cannot push the anchor outside 0 to B−L.
  const double f = scrollView->contentOffset().y / (H - V);
  const double L = std::clamp(B * V / H, std::min(1.0, B), std::max(1.0, B));
  const double y = std::clamp(f * B - f * L, 0.0, std::max(0.0, B - L));
  handleLength_ = L;
  accessoryView_->layer().setPosition(Point{W, y});
  // Only the handle's frame takes touches, through pointInside.
  hitArea_ = accessoryView_->layer().frame();
}

bool PXVerticalScrollBar::pointInside(Point point, const Event*) const { return hitArea_.contains(point); }

bool PXVerticalScrollBar::beginTrackingWithTouch(const Touch& touch, const Event*) {
  if (!visible()) return false;
  isTap_ = true;
  // The touch counts as a tap until it first moves, and that first move is measured from this
  // point.
  lastTouchPoint_ = touch.locationInView(this);
  handleDragged_ = true;
  setNeedsLayout();
  return true;
}

bool PXVerticalScrollBar::continueTrackingWithTouch(const Touch& touch, const Event*) {
  auto scrollView = tableView_.lock();
  const Point point = touch.locationInView(this);
  if (scrollView && lastTouchPoint_) {
    const double H = scrollView->contentSize().height;
    const double V = scrollView->frame().size.height;
    const double B = bounds().size.height;
    const Point offset = scrollView->contentOffset();
    // Finger travel is scaled by content height over bar height: with a 400-point bar and 2000
    // points of content, a 10-point drag scrolls 50 points, clamped to the scrollable range.
    double y = offset.y + (point.y - lastTouchPoint_->y) / B * H;
    y = std::clamp(y, 0.0, std::max(0.0, H - V));
    scrollView->setContentOffset(Point{offset.x, y}, false);
  }
  // Any move, however small, turns the touch into a drag.
  isTap_ = false;
  lastTouchPoint_ = point;
  return true;
}

void PXVerticalScrollBar::cancelTrackingWithEvent(const Event*) { logInfo(kLog, "cancell"); }

void PXVerticalScrollBar::endTrackingWithTouch(const Touch&, const Event*) {
  if (!isTap_) {
    // A drag only clears its tracking state and leaves the handle shown.
    lastTouchPoint_.reset();
    handleDragged_ = false;
    return;
  }
  // A tap hides the handle the way the shrink does, so the bar does not stay
  // enabled (over the timeline) nor the side menu's pan off.
  hideHandle(false);
  showMonthList();
}

void PXVerticalScrollBar::showMonthList() {
  auto d = delegate_.lock();
  if (!d) return;
  auto months = d->verticalScrollBarDataArrayForExpandedTable();
  auto index = d->verticalScrollBarselectedIndexForExpandedTable();
  // If the delegate withholds either the months or the index, no list appears.
  if (!months || !index) return;
  auto list = std::make_shared<PXTableScrollBar>(
      std::move(*months), *index,
      bindWeak(weakFrom(this), [](PXVerticalScrollBar& bar, std::int64_t chosen) {
        if (auto delegate = bar.delegate_.lock()) delegate->verticalScrollBarDidSelectIndex(bar, chosen);
      }));
  list->show();
}

void PXVerticalScrollBar::growHandleIfNeeded() {
  // A new fling while the handle still shows keeps it: the pending shrink
  // of the last rest goes.
  if (shrinkTimer_) shrinkTimer_->invalidate();
  shrinkTimer_.reset();
  if (visible()) return;
  // The bar is enabled at once, but touches still fail beginTracking until the fade ends and alpha
  // reaches 1.
  setEnabled(true);
  View::animateWithDuration(kPXScrollBarFadeDuration, [this] { accessoryView_->setAlpha(1); },
                            bindWeak(weakFrom(this), &PXVerticalScrollBar::didGrow));
}

// The drawer pan stays off while the handle is fully shown, and hideHandle turns it back on.
void PXVerticalScrollBar::didGrow(bool) { setDrawerPanEnabled(false); }

void PXVerticalScrollBar::shrinkHandleIfNeeded() {
  if (!visible()) return;
  if (shrinkTimer_) shrinkTimer_->invalidate();
  // Each call restarts the delay, so the handle fades kPXScrollBarShrinkDelay after the last call.
  shrinkTimer_ = Timer::scheduled(kPXScrollBarShrinkDelay, false, bindWeak(weakFrom(this), &PXVerticalScrollBar::shrinkNow));
}

void PXVerticalScrollBar::shrinkNow(Timer&) { hideHandle(true); }

void PXVerticalScrollBar::hideHandle(bool animated) {
  if (shrinkTimer_) shrinkTimer_->invalidate();
  shrinkTimer_.reset();
  // The bar is disabled before any fade starts. When animated, the drawer pan returns only after
  // the fade completes; otherwise it returns at once.
  setEnabled(false);
  if (!animated) {
    accessoryView_->setAlpha(0);
    setDrawerPanEnabled(true);
    return;
  }
  View::animateWithDuration(kPXScrollBarFadeDuration, [this] { accessoryView_->setAlpha(0); },
                            bindWeak(weakFrom(this), &PXVerticalScrollBar::didHide));
}

void PXVerticalScrollBar::didHide(bool) { setDrawerPanEnabled(true); }

QMBaseNav* PXVerticalScrollBar::momentsNav() const {
  // Only a delegate that is a PXMomentsDataProvider with a main controller leads to a navigation.
  // Otherwise this gives nullptr and setDrawerPanEnabled does nothing.
  auto provider = std::dynamic_pointer_cast<PXMomentsDataProvider>(delegate_.lock());
  if (!provider) return nullptr;
  auto screen = provider->mainController();
  if (!screen) return nullptr;
  return dynamic_cast<QMBaseNav*>(screen->momentsViewController().navigationController());
}

void PXVerticalScrollBar::setDrawerPanEnabled(bool enabled) const {
  if (QMBaseNav* nav = momentsNav()) nav->setDrawerPanGestureEnable(enabled);
}

void PXVerticalScrollBar::dumpFacts(std::vector<std::string>& facts) const {
  Control::dumpFacts(facts);
  // A hidden handle adds nothing beyond the control's own facts, and empty labels are left out.
  if (!visible()) return;
  facts.push_back("handle=" + toString(accessoryView_->layer().frame()));
  if (!accessoryView_->timeLabel().text().empty()) facts.push_back("time=" + accessoryView_->timeLabel().text());
  if (!accessoryView_->dateLabel().text().empty()) facts.push_back("day=" + accessoryView_->dateLabel().text());
}
