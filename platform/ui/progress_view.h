// ProgressView and ActivityIndicatorView: a bar of progress and a spinner.
//
// ProgressView: `progress` from 0 to 1 (values outside are clamped, NaN is
// 0), set animated or not (the model's value is final at once either way);
// the style (default or bar), the progress and track tints and the progress
// and track images are kept (nothing is drawn). It is 2 points high:
// `sizeThatFits` keeps the width. A dump shows "progress=0.5" and, when
// set, "progress-image=<name>" and "track-image=<name>".
//
// ActivityIndicatorView: a style (large white 37 by 37 points, white and
// gray 20 by 20; made at its size, `sizeThatFits` answers it), a colour,
// `startAnimating` and `stopAnimating`; with `hidesWhenStopped` (the
// default) it is hidden while it does not animate, from the start. A dump
// shows "animating".
//
// Threads: main thread only. Failure: none.
#pragma once

#include <optional>

#include "platform/image/image.h"
#include "platform/ui/view.h"

namespace platform {

enum class ProgressViewStyle { Default = 0, Bar = 1 };

class ProgressView : public View {
 public:
  explicit ProgressView(ProgressViewStyle style = ProgressViewStyle::Default);
  explicit ProgressView(const Rect& frame);

  ProgressViewStyle progressViewStyle() const { return style_; }
  void setProgressViewStyle(ProgressViewStyle style) { style_ = style; }
  double progress() const { return progress_; }
  void setProgress(double progress, bool animated = false);
  const std::optional<Color>& progressTintColor() const { return progressTint_; }
  void setProgressTintColor(std::optional<Color> color) { progressTint_ = color; }
  const std::optional<Color>& trackTintColor() const { return trackTint_; }
  void setTrackTintColor(std::optional<Color> color) { trackTint_ = color; }
  const ImagePtr& progressImage() const { return progressImage_; }
  void setProgressImage(ImagePtr image) { progressImage_ = std::move(image); }
  const ImagePtr& trackImage() const { return trackImage_; }
  void setTrackImage(ImagePtr image) { trackImage_ = std::move(image); }

  Size sizeThatFits(Size size) const override;
  void dumpFacts(std::vector<std::string>& facts) const override;

 private:
  ProgressViewStyle style_ = ProgressViewStyle::Default;
  double progress_ = 0;
  std::optional<Color> progressTint_;
  std::optional<Color> trackTint_;
  ImagePtr progressImage_;
  ImagePtr trackImage_;
};

enum class ActivityIndicatorViewStyle { WhiteLarge = 0, White = 1, Gray = 2 };

class ActivityIndicatorView : public View {
 public:
  explicit ActivityIndicatorView(ActivityIndicatorViewStyle style = ActivityIndicatorViewStyle::White);

  ActivityIndicatorViewStyle activityIndicatorViewStyle() const { return style_; }
  // Changes the style and the size.
  void setActivityIndicatorViewStyle(ActivityIndicatorViewStyle style);
  const std::optional<Color>& color() const { return color_; }
  void setColor(std::optional<Color> color) { color_ = color; }
  bool hidesWhenStopped() const { return hidesWhenStopped_; }
  void setHidesWhenStopped(bool hides);
  void startAnimating();
  void stopAnimating();
  bool isAnimating() const { return animating_; }

  Size sizeThatFits(Size size) const override;
  void dumpFacts(std::vector<std::string>& facts) const override;

 private:
  ActivityIndicatorViewStyle style_;
  std::optional<Color> color_;
  bool hidesWhenStopped_ = true;
  bool animating_ = false;
};

}  // namespace platform
