// PXActivityIndicatorView: the product's activity indicator, in two forms.
//
// The product form (the default constructor): an activity indicator whose
// bounds are the size of the product's indicator image
// ("px_activity_indicator" of the application's images), at origin zero; 20
// by 20 points while the image is not in the bundle. `startAnimating` starts
// its movement.
//
// The plain form (the frame constructor): a clear view of moving stripes,
// each kPXActivityIndicatorStripeWidth points wide, that is never hidden.
// `startAnimating` (once: a second call while it runs does nothing) starts a
// repeating timer of kPXActivityIndicatorTimerStep seconds on the platform
// clock; each tick moves the stripes one point back (`stripeOffset`, kept
// within [0, stripe width)). `stopAnimating` invalidates the timer.
// `setProgress(points)` follows a finger: a value larger than the last moves
// the stripes one point back, a smaller one one point forward, the same one
// starts the animation; the value is then stored (`progress`). Drawing the
// stripes is left to the renderer; the model keeps their offset.
//
// A dump shows "animating" while it animates and, for the plain form,
// "stripes=<offset>".
//
// Threads: main thread only. Ownership: the view owns its timer; the timer
// holds the view weakly, so a view that goes stops ticking. Failure: none.
#pragma once

#include <memory>

#include "platform/core/timer.h"
#include "platform/ui/progress_view.h"

inline constexpr const char* kPXActivityIndicatorImageName = "px_activity_indicator";
inline constexpr double kPXActivityIndicatorStripeWidth = 64;
inline constexpr double kPXActivityIndicatorTimerStep = 0.002;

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
  // The pull distance in points (plain form).
  void setProgress(double points);
  double progress() const { return progress_; }
  double stripeWidth() const { return stripeWidth_; }
  double timerStep() const { return timerStep_; }
  // Where the stripes stand, in [0, stripe width).
  double stripeOffset() const { return stripeOffset_; }

  void dumpFacts(std::vector<std::string>& facts) const override;

 private:
  void moveStripes(double points);

  bool plain_ = false;
  double stripeWidth_ = kPXActivityIndicatorStripeWidth;
  double timerStep_ = kPXActivityIndicatorTimerStep;
  double stripeOffset_ = 0;
  double progress_ = 0;
  std::shared_ptr<platform::Timer> timer_;
};
