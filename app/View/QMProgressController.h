// QMProgressController: the one progress overlay of the application, and
// QMProgressView, its panel.
//
// The overlay (`backgroundView`) is a view of the main window's bounds,
// pinned to the window's edges, built on first use and dropped after each
// dismissal, with three subviews found by tag: 1 a static BlurView (black
// tint, radius 20) of the main window, 2 a black view (opacity 0.1 while
// shown), 3 the QMProgressView panel (205 by 100, centred; the first object
// of the nib "QMProgressView", which QMRegisterAppInterface registers). The
// main window is the application delegate's `window()`
// (platform::ApplicationDelegate), asked anew on every use; without one
// nothing is shown.
//
// Class operations (all on the shared controller): each with a type sets the
// panel's type and message, then presents and/or schedules the dismissal:
//   `showProgressMessage` type 0, shown until dismissed;
//   `showSuccessMessage` / `showFailMessage` / `showErrorMessage` types 1, 2,
//     3, shown, then dismissed after the message delay;
//   `dismissWithSuccessMessage` type 1 in place, dismissed after exactly
//     QMProgressDismissDuration; `dismissWithFailMessage` /
//     `dismissWithErrorMessage` types 2 and 3 in place, after the message
//     delay;
//   `dismiss` dismisses at once (animated); `hasProgressShowing` answers
//   whether the overlay is in the main window.
// The message delay is the larger of QMProgressDismissDuration (0.8 s) and
// 0.1 s per UTF-16 unit of the message.
//
// Presenting: overlay and black view at opacity 0, the panel scaled 1.2, the
// overlay added (in front) to the main window, the blur view's picture drawn
// at once from what the window shows beneath the overlay, then
// a 0.1 s cross-dissolve transition of the overlay to opacity 1, the black
// view to 0.1 and the panel to identity. Dismissing: a 0.1 s animation to
// opacity 0 and scale 1.2; at its end the overlay leaves the window and is
// dropped.
//
// The picture shows what the blur view's own redraw would (its radius,
// iterations and tint, the window's point size), made cheaply: under an
// opaque tint (the overlay's black) every blurred pixel is covered, so the
// picture is the tint alone, pixel for pixel the same, with nothing rendered
// or blurred; under a translucent tint it is blurred from a snapshot of
// kQMProgressBlurDensity pixels per point and scaled up to one pixel per
// point (a blur of 20 points keeps nothing finer than the few points a small
// pixel spans). Blurring a snapshot at the screen's density cost the overlay
// several times the work it waits for.
//
// Each presentation is a new display (a generation count): a delayed
// dismissal, and the end of a dismissal's animation, act only on the
// display they were started for, so a message shown after a result is not
// taken away by the result's timer or by a dismissal that was running when
// it came.
//
// Threads: main thread only; delayed dismissals run on the main loop (the
// platform clock, virtual in tests). Ownership: the controller lives for the
// whole run and owns the overlay while it exists. Failure: none.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/blur_view.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/progress_view.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"

inline constexpr double QMProgressDismissDuration = 0.8;
inline constexpr double kQMProgressAnimationDuration = 0.1;
inline constexpr double kQMProgressPresentScale = 1.2;
inline constexpr double kQMProgressBlurDensity = 0.25;  // snapshot pixels per point
inline constexpr std::int64_t kQMProgressBlurViewTag = 1;
inline constexpr std::int64_t kQMProgressBlackViewTag = 2;
inline constexpr std::int64_t kQMProgressPanelTag = 3;

enum QMProgressType : int { QMProgressTypeActivity = 0, QMProgressTypeSuccess = 1, QMProgressTypeFail = 2, QMProgressTypeError = 3 };

class QMProgressView : public platform::View {
 public:
  explicit QMProgressView(const platform::Rect& frame);

  // The panel as the nib makes it (its first object).
  static std::shared_ptr<QMProgressView> instance();

  // Rounds the corners (radius 6); the nib calls it when the panel wakes.
  void initialize();

  // Stops and hides the spinner, clears the icon and shows the icon view;
  // then 0 hides the icon view and starts the spinner, 1 to 3 show
  // "QMProgressSuccess", "QMProgressFail", "QMProgressError", and any other
  // value leaves the empty icon view shown.
  void setProgressType(int type);
  int progressType() const { return type_; }

  platform::ImageView* iconImageView() const { return icon_.lock().get(); }
  platform::ActivityIndicatorView* activityIndicator() const { return spinner_.lock().get(); }
  platform::Label* messageLabel() const { return label_.lock().get(); }
  void setOutlets(const std::shared_ptr<platform::ImageView>& icon,
                  const std::shared_ptr<platform::ActivityIndicatorView>& spinner,
                  const std::shared_ptr<platform::Label>& label);

 private:
  int type_ = -1;
  std::weak_ptr<platform::ImageView> icon_;
  std::weak_ptr<platform::ActivityIndicatorView> spinner_;
  std::weak_ptr<platform::Label> label_;
};

// The image name of a panel type, "" for none.
std::string qmProgressImageName(int type);

class QMProgressController {
 public:
  static QMProgressController& sharedController();

  static void showProgressMessage(const std::string& message);
  static void showSuccessMessage(const std::string& message);
  static void showFailMessage(const std::string& message);
  static void showErrorMessage(const std::string& message);
  static void dismissWithSuccessMessage(const std::string& message);
  static void dismissWithFailMessage(const std::string& message);
  static void dismissWithErrorMessage(const std::string& message);
  static void dismiss();
  static bool hasProgressShowing();

  // The overlay, built when absent.
  const std::shared_ptr<platform::View>& backgroundView();
  platform::BlurView* backgroundBlurView();
  platform::View* blackTransparentView();
  QMProgressView* progressView();
  std::shared_ptr<platform::Window> mainWindow() const;
  void setMessage(const std::string& message);
  void presentProgressView();
  void dismissProgressView();
  void dismissProgressViewDelayedWithMessage(const std::string& message);
  void dismissProgressViewAfterSecounds(double seconds);
  bool isShowing();
  void setViewsInitialState() {}

 private:
  QMProgressController() = default;
  // Sets type and message on the panel.
  void prepare(int type, const std::string& message);
  // Shown, then dismissed after the message delay.
  static void showResult(int type, const std::string& message);
  // Changed in place, then dismissed after the message delay.
  static void dismissWithResult(int type, const std::string& message);

  std::shared_ptr<platform::View> backgroundView_;
  std::uint64_t generation_ = 0;
};
