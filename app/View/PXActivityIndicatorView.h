// PXActivityIndicatorView: the product's activity indicator, slanted stripes
// in six colours (kPXActivityIndicatorPalette) that slide sideways.
//
// The plain form (the frame constructor, `initWithFrame:`): a clear view
// filled with stripes kPXActivityIndicatorStripeWidth (64) points wide, moved
// by a timer of kPXActivityIndicatorTimerStep (0.002) s; it never hides.
// The product form (the default constructor,
// `initWithPlimboActivityIndicator`): the bounds are the size of the image
// "icon_plimbo_indicator" at origin zero (20 by 20 points while the image is
// not in the bundle), a layer showing that image masks the view's layer, the
// stripes are 15 points wide and the timer's period 0.02 s; it hides while
// stopped.
//
// Steps (each asks for a redraw): `decrementOffset` (left; `increment`
// false) jumps the offset back to 0 once it is at or below minus the stripe
// width, else lowers it by 2; `incrementOffset` (right; `increment` true)
// jumps it to minus the stripe width once it is at or above 0, else raises it
// by 2. `drawRect` fills, from x = offset while x < stripe width + width, one
// parallelogram per stripe through (x, H), (x − w, 0), (x, 0), (x + w, H) in
// palette colour `nextStripColorIndex` + n (mod 6); after a draw at or below
// −w that followed a left step the index moves on by one (mod 6), after a
// draw at or above 0 that followed a right step it moves back by one (5
// after 0). A stripe width of 0 is refused by a check.
//
// `startAnimating` (nothing while the timer runs) starts a repeating timer on
// the platform clock that steps left at each tick; `stopAnimating`
// invalidates it; `isAnimating` is whether it runs. `setProgress(points)`
// follows a finger: larger than the last value steps left, smaller steps
// right, equal starts the animation; then the value is stored.
//
// A dump shows "animating" while it animates and "stripes=<offset>".
//
// Threads: main thread only. Ownership: the view owns its timer; the timer
// holds the view weakly, so a view that goes stops ticking. Failure: none.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "platform/core/timer.h"
#include "platform/ui/progress_view.h"

inline constexpr const char* kPXActivityIndicatorImageName = "icon_plimbo_indicator";
inline constexpr double kPXActivityIndicatorStripeWidth = 64;
inline constexpr double kPXActivityIndicatorTimerStep = 0.002;
inline constexpr double kPXPlimboIndicatorStripeWidth = 15;
inline constexpr double kPXPlimboIndicatorTimerStep = 0.02;
inline constexpr double kPXActivityIndicatorStep = 2;
inline constexpr std::array<std::uint32_t, 6> kPXActivityIndicatorPalette = {0x54E8F5, 0x1BB2F1, 0xDF6565,
                                                                             0xBDF161, 0xFFD87B, 0xFFA65E};

class PXActivityIndicatorView : public platform::ActivityIndicatorView {
 public:
  // initWithPlimboActivityIndicator: the product form.
  PXActivityIndicatorView();
  // initWithFrame: the plain form.
  explicit PXActivityIndicatorView(const platform::Rect& frame);
  ~PXActivityIndicatorView() override;

  bool isPlainForm() const { return plain_; }
  void startAnimating();
  void stopAnimating();
  bool isAnimating() const { return timer_ && timer_->isValid(); }
  // The pull distance in points.
  void setProgress(double points);
  void decrementOffset();
  void incrementOffset();

  double progress() const { return progress_; }
  double stripeWidth() const { return stripeWidth_; }
  void setStripeWidth(double width);
  double animationTimeInterval() const { return animationTimeInterval_; }
  double timerStep() const { return animationTimeInterval_; }
  double offset() const { return offset_; }
  double stripeOffset() const { return offset_; }
  bool increment() const { return increment_; }
  std::int32_t nextStripColorIndex() const { return nextStripColorIndex_; }
  const std::shared_ptr<platform::Timer>& timer() const { return timer_; }

  void drawRect(const platform::Rect& rect) override;
  void dumpFacts(std::vector<std::string>& facts) const override;

 private:
  bool plain_ = false;
  double stripeWidth_ = kPXActivityIndicatorStripeWidth;
  double animationTimeInterval_ = kPXActivityIndicatorTimerStep;
  double offset_ = 0;
  double progress_ = 0;
  bool increment_ = false;
  std::int32_t nextStripColorIndex_ = 0;
  std::shared_ptr<platform::Timer> timer_;
};
