/*
 * Builds and runs the application's single progress overlay: a view over the main window holding a
 * blur view, a black view and the panel, each found again by tag. The class operations set the
 * panel's type and message through prepare, then present, schedule a dismissal, or both.
 * presentProgressView bumps generation_, adds the overlay to the window, draws the blur picture at
 * once and animates in. dismissProgressView animates out and drops the overlay only if no
 * presentation came in the meantime. Delayed dismissals capture generation_, so an earlier timer
 * cannot take away a later display.
 */
#include "app/View/QMProgressController.h"

#include <algorithm>
#include <cmath>

#include "platform/core/check.h"
#include "platform/core/main_loop.h"
#include "platform/image/bitmap_ops.h"
#include "platform/image/effects.h"
#include "platform/image/graphics_context.h"
#include "platform/image/named_images.h"
#include "platform/text/utf16.h"
#include "platform/ui/application.h"
#include "platform/ui/font.h"
#include "platform/ui/screen.h"
#include "platform/ui/snapshot.h"
#include "platform/ui/storyboard.h"
#include "platform/ui/view_animation.h"

using namespace platform;

namespace {

constexpr double kPanelWidth = 205;
constexpr double kPanelHeight = 100;

// Seconds a result stays: 0.1 s per UTF-16 unit, but never under QMProgressDismissDuration. For
// example, 8 units give max(0.8, 0.8) = 0.8, 25 units give 2.5, and the empty message gives 0.8.
double messageDelay(const std::string& message) {
  return std::max(QMProgressDismissDuration, 0.1 * static_cast<double>(utf16Length(message)));
}

// The blur view's picture of what lies beneath it (the overlay left out),
// as its own redraw would show it, made cheaply:
// - under an opaque tint the blurred pixels are all covered, so the picture
//   is the tint alone, pixel for pixel, at the screen's scale, and nothing
//   is rendered or blurred;
// - otherwise the covered rectangle of the underlying view is rendered at
//   kQMProgressBlurDensity pixels per point, blurred there with the view's
//   radius, iterations and tint, and scaled up to one pixel per point.
void drawBlurCheaply(BlurView& blur, View& overlay) {
  // Without an underlying view, or when the blur covers none of it, the layer gets no contents, so
  // no stale picture stays shown.
  View* under = blur.underlyingView();
  const Rect covered = under ? blur.convertRectToView(blur.bounds(), under) : Rect{};
  if (!under || covered.isEmpty()) {
    blur.layer().setContents(nullptr);
    return;
  }
  // An alpha of 1 or more paints over every blurred pixel, so an image of the tint at the covered
  // size and the main screen's scale is the whole picture.
  if (blur.tintColor().alpha >= 1) {
    blur.layer().setContents(Image::withColor(blur.tintColor(), covered.size, Screen::main().scale()));
    return;
  }
  // The small canvas is rounded up per axis: a 375 by 667 point rectangle at density 0.25 gives
  // ceil(93.75) = 94 by ceil(166.75) = 167 pixels.
  const int smallWidth = static_cast<int>(std::ceil(covered.size.width * kQMProgressBlurDensity));
  const int smallHeight = static_cast<int>(std::ceil(covered.size.height * kQMProgressBlurDensity));
  auto context = GraphicsContext::make(Size{static_cast<double>(smallWidth), static_cast<double>(smallHeight)}, false, 1);
  // A failed context leaves the layer empty rather than keeping an old picture.
  if (!context) {
    blur.layer().setContents(nullptr);
    return;
  }
  // The covered rectangle fills the small canvas exactly.
  context->scaleBy(smallWidth / covered.size.width, smallHeight / covered.size.height);
  context->translate(-covered.origin.x, -covered.origin.y);
  // The overlay is hidden while the window renders, so the picture shows only what lies beneath
  // it. Its earlier hidden state is put back right after.
  const bool wasHidden = overlay.layer().isHidden();
  overlay.layer().setHidden(true);
  renderLayerInContext(under->layer(), *context);
  overlay.layer().setHidden(wasHidden);
  ImagePtr snapshot = context->makeImage();
  // The radius in the small picture's pixels (boxBlur scales it by the
  // image's scale, here 1).
  ImagePtr blurred =
      snapshot ? boxBlur(*snapshot, blur.blurRadius() * kQMProgressBlurDensity, blur.iterations(), blur.tintColor())
               : nullptr;
  // The picture is scaled up to one pixel per point, rounded up: 94 by 167 pixels become 375 by
  // 667 at scale 1, so the image's point size equals the covered size.
  const int width = static_cast<int>(std::ceil(covered.size.width));
  const int height = static_cast<int>(std::ceil(covered.size.height));
  // A failed snapshot or blur leaves the layer empty.
  blur.layer().setContents(blurred ? Image::withBitmap(resizeBitmap(blurred->bitmap(), width, height), 1) : nullptr);
}

}  // namespace

QMProgressView::QMProgressView(const Rect& frame) : View(frame) {}

// Loads the nib on each call. An empty nib, or a first object of another type, yields null.
std::shared_ptr<QMProgressView> QMProgressView::instance() {
  auto objects = Nib::loadNibNamed("QMProgressView", nullptr);
  return objects.empty() ? nullptr : std::dynamic_pointer_cast<QMProgressView>(objects.front());
}

// Clipping keeps the icon, spinner and label inside the rounded corners.
void QMProgressView::initialize() {
  layer().setCornerRadius(6);
  setClipsToBounds(true);
}

// The outlets are held weakly, so the panel never keeps these views alive itself, and the getters
// return null once the views are gone.
void QMProgressView::setOutlets(const std::shared_ptr<ImageView>& icon,
                                const std::shared_ptr<ActivityIndicatorView>& spinner,
                                const std::shared_ptr<Label>& label) {
  icon_ = icon;
  spinner_ = spinner;
  label_ = label;
}

// Type 0 (activity) and any unknown value fall to the default and give the empty name, which
// setProgressType takes as no image.
std::string qmProgressImageName(int type) {
  switch (type) {
    case QMProgressTypeSuccess: return "QMProgressSuccess";
    case QMProgressTypeFail: return "QMProgressFail";
    case QMProgressTypeError: return "QMProgressError";
    default: return {};
  }
}

// The panel is first reset to a neutral state, and only then does the type choose, so a switch
// from activity to a result never leaves the spinner running. For example, type 7 ends with an
// empty, visible icon view and a hidden, stopped spinner.
void QMProgressView::setProgressType(int type) {
  type_ = type;
  ImageView* icon = iconImageView();
  ActivityIndicatorView* spinner = activityIndicator();
  if (spinner) {
    spinner->stopAnimating();
    spinner->setHidden(true);
  }
  if (icon) {
    icon->setImage(nullptr);
    icon->setHidden(false);
  }
  if (type == QMProgressTypeActivity) {
    if (icon) icon->setHidden(true);
    if (spinner) {
      spinner->setHidden(false);
      spinner->startAnimating();
    }
    return;
  }
  const std::string name = qmProgressImageName(type);
  if (icon && !name.empty()) icon->setImage(imageNamed(name));
}

// Created on the first call and never freed, so the `this` captured by animation completions and
// timers stays valid for the whole run.
QMProgressController& QMProgressController::sharedController() {
  static auto* controller = new QMProgressController();
  return *controller;
}

// Asked anew on each call. It is null when the application has no delegate or the delegate has no
// window.
std::shared_ptr<Window> QMProgressController::mainWindow() const {
  auto delegate = Application::shared().delegate();
  return delegate ? delegate->window() : nullptr;
}

// Returns the cached overlay or builds one. Without a window, the overlay and its views start at
// zero size, and presentProgressView refits the frame later. The order blur, black, panel draws
// the panel in front and lets the black view dim the blur.
const std::shared_ptr<View>& QMProgressController::backgroundView() {
  if (backgroundView_) return backgroundView_;
  auto window = mainWindow();
  const Rect bounds = window ? window->bounds() : Rect{};
  auto overlay = std::make_shared<View>(bounds);
  overlay->setAutoresizingMask(kViewAutoresizingFlexibleWidth | kViewAutoresizingFlexibleHeight);

  auto blur = std::make_shared<BlurView>(overlay->bounds());
  blur->setTag(kQMProgressBlurViewTag);
  blur->setTintColor(Color::blackColor());
  blur->setBlurRadius(20);
  blur->setDynamic(false);
  if (window) blur->setUnderlyingView(window);
  blur->setAutoresizingMask(kViewAutoresizingFlexibleWidth | kViewAutoresizingFlexibleHeight);
  overlay->addSubview(blur);

  auto black = std::make_shared<View>(overlay->bounds());
  black->setTag(kQMProgressBlackViewTag);
  black->setBackgroundColor(Color::blackColor());
  black->setAutoresizingMask(kViewAutoresizingFlexibleWidth | kViewAutoresizingFlexibleHeight);
  overlay->addSubview(black);

  // The nib's panel when it loads; otherwise a bare panel without outlets, whose getters return
  // null, so setMessage and setProgressType change nothing on it.
  std::shared_ptr<View> panel = QMProgressView::instance();
  if (!panel) panel = std::make_shared<QMProgressView>(Rect{});
  panel->setTag(kQMProgressPanelTag);
  // Bounds plus centre place the 205 by 100 panel around the middle; in a 375 by 667 window its
  // origin is (85, 283.5).
  panel->setBounds(Rect::make(0, 0, kPanelWidth, kPanelHeight));
  panel->setCenter(Point{bounds.size.width / 2, bounds.size.height / 2});
  panel->setAutoresizingMask(kViewAutoresizingFlexibleLeftMargin | kViewAutoresizingFlexibleRightMargin |
                             kViewAutoresizingFlexibleTopMargin | kViewAutoresizingFlexibleBottomMargin);
  overlay->addSubview(panel);
  // The overlay must be stored before setMessage, because setMessage finds the panel through
  // backgroundView(), which would otherwise start building again.
  backgroundView_ = std::move(overlay);
  setMessage("");
  return backgroundView_;
}

// These lookups all go through backgroundView(), so any of them builds the overlay when it is
// absent. The casts give null when a tagged view has another type.
BlurView* QMProgressController::backgroundBlurView() {
  return dynamic_cast<BlurView*>(backgroundView()->viewWithTag(kQMProgressBlurViewTag));
}

View* QMProgressController::blackTransparentView() { return backgroundView()->viewWithTag(kQMProgressBlackViewTag); }

QMProgressView* QMProgressController::progressView() {
  return dynamic_cast<QMProgressView*>(backgroundView()->viewWithTag(kQMProgressPanelTag));
}

void QMProgressController::setMessage(const std::string& message) {
  if (QMProgressView* panel = progressView()) {
    if (Label* label = panel->messageLabel()) label->setText(message);
  }
}

// Showing means the overlay is a direct subview of the main window. With no overlay, this call
// builds one that is in no window, so the answer is false.
bool QMProgressController::isShowing() {
  auto window = mainWindow();
  return window && backgroundView()->superview() == window.get();
}

void QMProgressController::prepare(int type, const std::string& message) {
  if (QMProgressView* panel = progressView()) panel->setProgressType(type);
  setMessage(message);
}

void QMProgressController::presentProgressView() {
  assertOnMain();
  auto window = mainWindow();
  // Without a main window nothing is presented, and generation_ stays unchanged.
  if (!window) return;
  std::shared_ptr<View> overlay = backgroundView();
  View* black = blackTransparentView();
  QMProgressView* panel = progressView();
  // Starts a new display: delayed dismissals and dismissal completions captured with the old count
  // now do nothing.
  ++generation_;
  // The start values are set before the overlay joins the window, so the animation runs from
  // opacity 0 and scale 1.2.
  overlay->setAlpha(0);
  black->setAlpha(0);
  panel->setTransform(AffineTransform::scale(kQMProgressPresentScale, kQMProgressPresentScale));
  // The overlay is refit to the window's current bounds, since it may have been built earlier,
  // e.g. at zero size before a window existed.
  overlay->setFrame(window->bounds());
  window->addSubview(overlay);
  // The picture is drawn after the overlay joins the window, so the blur's bounds convert into the
  // window's coordinates, and before the fade-in begins.
  if (BlurView* blur = backgroundBlurView()) drawBlurCheaply(*blur, *overlay);
  // The completion holds the panel weakly, so a dropped overlay's panel is not kept alive. The
  // completion sets identity whether or not the animation finished, since the flag is ignored.
  std::weak_ptr<View> weakPanel = std::static_pointer_cast<View>(panel->shared_from_this());
  View::transitionWithView(
      overlay, kQMProgressAnimationDuration, kViewAnimationOptionTransitionCrossDissolve,
      [overlay, black, panel] {
        overlay->setAlpha(1);
        black->setAlpha(0.1);
        panel->setTransform(AffineTransform::identity());
      },
      [weakPanel](bool) {
        if (auto shown = weakPanel.lock()) shown->setTransform(AffineTransform::identity());
      });
}

void QMProgressController::dismissProgressView() {
  assertOnMain();
  // Reads the member directly so that dismissing with nothing shown builds no overlay and has no
  // effect.
  if (!backgroundView_) return;
  std::shared_ptr<View> overlay = backgroundView_;
  View* black = blackTransparentView();
  QMProgressView* panel = progressView();
  // The display this dismissal belongs to. A presentation during the 0.1 s animation bumps
  // generation_, and the completion then leaves the overlay in place.
  const std::uint64_t display = generation_;
  View::animateWithDuration(
      kQMProgressAnimationDuration,
      [overlay, black, panel] {
        overlay->setAlpha(0);
        black->setAlpha(0);
        panel->setTransform(AffineTransform::scale(kQMProgressPresentScale, kQMProgressPresentScale));
      },
      [this, overlay, display](bool) {
        // A presentation since the dismissal began keeps its overlay.
        if (display != generation_) return;
        // Undoes the 1.2 scale that the dismissal animation left on the panel.
        if (auto* panel = dynamic_cast<QMProgressView*>(overlay->viewWithTag(kQMProgressPanelTag))) {
          panel->setTransform(AffineTransform::identity());
        }
        overlay->removeFromSuperview();
        // Cleared only if it is still the same overlay; the next show then builds a fresh one.
        if (backgroundView_ == overlay) backgroundView_ = nullptr;
      });
}

void QMProgressController::dismissProgressViewDelayedWithMessage(const std::string& message) {
  dismissProgressViewAfterSecounds(messageDelay(message));
}

// The timer runs on the main loop and compares the captured generation. For example, a result
// shown at 0 s is dismissed at 0.8 s only if no presentation happened in between.
void QMProgressController::dismissProgressViewAfterSecounds(double seconds) {
  const std::uint64_t display = generation_;
  MainLoop::shared().postAfter(seconds, [this, display] {
    // Only the display this dismissal was scheduled for.
    if (display == generation_) dismissProgressView();
  });
}

// A progress message gets no timer; it stays until it is dismissed.
void QMProgressController::showProgressMessage(const std::string& message) {
  auto& c = sharedController();
  c.prepare(QMProgressTypeActivity, message);
  c.presentProgressView();
}

// The timer is scheduled after presenting, so it captures the generation that this presentation
// has just set.
void QMProgressController::showResult(int type, const std::string& message) {
  auto& c = sharedController();
  c.prepare(type, message);
  c.presentProgressView();
  c.dismissProgressViewDelayedWithMessage(message);
}

void QMProgressController::showSuccessMessage(const std::string& message) { showResult(QMProgressTypeSuccess, message); }
void QMProgressController::showFailMessage(const std::string& message) { showResult(QMProgressTypeFail, message); }
void QMProgressController::showErrorMessage(const std::string& message) { showResult(QMProgressTypeError, message); }

// Changes the panel in place without presenting, so no new display starts. The delay is a fixed
// QMProgressDismissDuration whatever the message's length.
void QMProgressController::dismissWithSuccessMessage(const std::string& message) {
  auto& c = sharedController();
  c.prepare(QMProgressTypeSuccess, message);
  c.dismissProgressViewAfterSecounds(QMProgressDismissDuration);
}

// Unlike the success case, the delay grows with the message: 12 units give 1.2 s.
void QMProgressController::dismissWithResult(int type, const std::string& message) {
  auto& c = sharedController();
  c.prepare(type, message);
  c.dismissProgressViewDelayedWithMessage(message);
}

void QMProgressController::dismissWithFailMessage(const std::string& message) {
  dismissWithResult(QMProgressTypeFail, message);
}
void QMProgressController::dismissWithErrorMessage(const std::string& message) {
  dismissWithResult(QMProgressTypeError, message);
}

// Animated and immediate; with no overlay it does nothing.
void QMProgressController::dismiss() { sharedController().dismissProgressView(); }

bool QMProgressController::hasProgressShowing() { return sharedController().isShowing(); }
