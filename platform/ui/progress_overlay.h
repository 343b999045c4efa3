// ProgressOverlay: the ready-made progress overlay: a view over its host
// view (it is a subview of the host, filling it) with a rounded panel in the
// middle that shows an activity indicator, a progress bar, a custom view or
// nothing, above a label and a details label.
//
// Modes: indeterminate (a spinning ActivityIndicatorView), determinate (a
// ProgressView showing `progress`), custom view (the `customView`), text
// only (the labels alone). The panel is as wide and high as what it shows
// (an empty label takes no room) plus `margin` (20) on every side, centred
// in the overlay and moved down by `yOffset`. Nothing is drawn.
//
// Showing and hiding:
//   - `showOverlayAddedTo(view, animated)` makes an overlay, adds it to the
//     view's front and shows it; `show(animated)` shows one already added.
//     Animated, the overlay's alpha goes from 0 to 1 in
//     kProgressOverlayAnimationDuration (view animations: the value is final
//     at once).
//   - `hide(animated)` hides it: animated, its alpha goes to 0 and, when the
//     animation ends (kProgressOverlayAnimationDuration later), it is hidden;
//     not animated, at once. Once hidden it leaves its host when
//     `removeFromSuperViewOnHide` is set, and the completion runs.
//   - `hide(animated, afterDelay)` hides it after the delay on the platform
//     clock (virtual in tests), unless it has been hidden or shown again
//     since.
//   - `hideOverlayForView(view, animated)` hides the front-most overlay of
//     the view (its direct subviews) with `removeFromSuperViewOnHide` set and
//     answers whether there was one; `hideAllOverlaysForView` hides every
//     overlay of the view so and answers how many.
// A dump line of the overlay reads "mode=text-only" (and "progress=0.5" in
// the determinate mode); its labels are subviews found by their texts.
//
// Threads: main thread only (checked). Ownership: the host keeps its
// overlay while it is a subview; a delayed hide refers to it weakly.
// Failure: none.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/view.h"

namespace platform {

class ActivityIndicatorView;
class Label;
class ProgressView;

inline constexpr double kProgressOverlayAnimationDuration = 0.3;

enum class ProgressOverlayMode { Indeterminate = 0, Determinate = 1, CustomView = 2, Text = 3 };

class ProgressOverlay : public View {
 public:
  explicit ProgressOverlay(const Rect& frame = {});

  static std::shared_ptr<ProgressOverlay> showOverlayAddedTo(View& view, bool animated);
  static bool hideOverlayForView(View& view, bool animated);
  static std::size_t hideAllOverlaysForView(View& view, bool animated);
  // The view's overlays (its direct subviews), back to front.
  static std::vector<std::shared_ptr<ProgressOverlay>> allOverlaysForView(const View& view);

  ProgressOverlayMode mode() const { return mode_; }
  void setMode(ProgressOverlayMode mode);
  const std::string& labelText() const { return labelText_; }
  void setLabelText(std::string text);
  const std::string& detailsLabelText() const { return detailsText_; }
  void setDetailsLabelText(std::string text);
  double margin() const { return margin_; }
  void setMargin(double margin);
  double yOffset() const { return yOffset_; }
  void setYOffset(double offset);
  double progress() const { return progress_; }
  void setProgress(double progress);
  const std::shared_ptr<View>& customView() const { return customView_; }
  void setCustomView(std::shared_ptr<View> view);
  bool removeFromSuperViewOnHide() const { return removeOnHide_; }
  void setRemoveFromSuperViewOnHide(bool removes) { removeOnHide_ = removes; }
  // Runs once each time the overlay has been hidden.
  void setCompletion(std::function<void()> completion) { completion_ = std::move(completion); }

  void show(bool animated);
  void hide(bool animated);
  void hide(bool animated, double afterDelay);
  bool isShowing() const { return showing_; }
  // The panel's frame in the overlay.
  Rect panelFrame() const;

  void layoutSubviews() override;
  void dumpFacts(std::vector<std::string>& facts) const override;

 private:
  void hideNow(bool animated, std::uint64_t generation);
  void hideAnimationEnded(std::uint64_t generation, bool finished);
  void didHide();
  void updateContent();

  ProgressOverlayMode mode_ = ProgressOverlayMode::Indeterminate;
  std::string labelText_;
  std::string detailsText_;
  double margin_ = 20;
  double yOffset_ = 0;
  double progress_ = 0;
  bool removeOnHide_ = false;
  bool showing_ = false;
  std::uint64_t generation_ = 0;  // counts shows and hides, so a late delayed hide does nothing
  std::function<void()> completion_;
  std::shared_ptr<View> panel_;
  std::shared_ptr<ActivityIndicatorView> indicator_;
  std::shared_ptr<ProgressView> bar_;
  std::shared_ptr<View> customView_;
  std::shared_ptr<Label> label_;
  std::shared_ptr<Label> details_;
};

}  // namespace platform
