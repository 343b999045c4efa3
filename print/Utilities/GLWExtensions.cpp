/*
 * Small UI pieces for the print kit. The spinner puts a backdrop, an activity indicator and an
 * optional label onto a screen's view, each marked by a tag. Start and stop find the pieces only
 * by those tags, and both run under one process-wide recursive lock. A stop called off the main
 * thread is sent to the main queue and waited for, with a time limit. The navigation controller
 * allows any rotation on tablets and only portrait on phones. The protected field refuses paste,
 * copy and cut. The text view stays read-only. `GLWPicker` wraps the platform string picker sheet,
 * adding localized Cancel and Done buttons and an optional custom wheel placed below the sheet's
 * 40-point bar.
 */
#include "print/Utilities/GLWExtensions.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/core/dispatch.h"
#include "platform/core/log.h"
#include "platform/core/main_loop.h"
#include "platform/ui/bars.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/layer.h"
#include "platform/ui/progress_view.h"
#include "platform/ui/screen.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/view_controller.h"
#include "print/GLWWidgetController.h"
#include "print/Utilities/GLWUIUtils.h"

namespace {

constexpr platform::LogCategory kLog{"print-kit"};

// Starts and stops of spinners exclude each other; held only for the
// views' changes.
std::recursive_mutex& spinnerLock() {
  // A function-local static is built once, on first use, and its construction is thread-safe.
  // Being recursive, the lock can be taken again by a thread that already holds it.
  static std::recursive_mutex lock;
  return lock;
}

}  // namespace

// --- spinner ---

void GLWSpinner::startActivityIndicator(platform::ViewController& screen, const std::string& message) {
  std::lock_guard hold(spinnerLock());
  const auto& view = screen.view();
  // The indicator's tag marks a spinner that is already shown, so a second start on the same
  // screen does nothing. A screen without a view also gets nothing.
  if (!view || view->viewWithTag(kGLWSpinnerIndicatorTag)) return;

  auto backdrop = std::make_shared<platform::ImageView>(
      GLWUIUtils::getSkinImageFromKey("LoadingSpinnerBackground", "spinner_bkgrnd.png"));
  backdrop->setTag(kGLWSpinnerBackdropTag);
  backdrop->layer().setCornerRadius(15);

  // The full-screen marker is never shown as text. It also forces the phone geometry, built from
  // the screen bounds, even on a tablet.
  const bool marker = message == kGLWFullScreenSpinnerMarker;
  double height, visible, centreX;
  // On a tablet with a real message, the spinner uses a fixed 620-point height and a horizontal
  // centre of 270, not the screen's size.
  if (GLWUIUtils::isTablet() && !marker) {
    height = 620;
    visible = 620;
    centreX = 270;
  } else {
    const platform::Rect screenBounds = platform::Screen::main().bounds();
    height = screenBounds.size.height;
    visible = height - platform::StatusBar::shared().height();
    centreX = screenBounds.size.width / 2;
  }
  double navigationBar = 0;
  if (auto* navigation = screen.navigationController(); navigation && !navigation->isNavigationBarHidden())
    navigationBar = navigation->navigationBar().frame().size.height;

  auto indicator = std::make_shared<platform::ActivityIndicatorView>(platform::ActivityIndicatorViewStyle::WhiteLarge);
  indicator->setTag(kGLWSpinnerIndicatorTag);
  const platform::Size size = indicator->frame().size;
  backdrop->setFrame(platform::Rect::make(0, 0, size.width + 40, size.height + 40));
  // Worked example: a height of 812, a 44-point status bar (visible 768) and a 44-point navigation
  // bar give y = 406 - 44 - 44 = 318. The backdrop is 40 points larger than the indicator in each
  // direction.
  backdrop->setCenter({centreX, height / 2 - (height - visible) - navigationBar});
  view->addSubview(backdrop);

  const std::string text = marker ? "" : message;
  const platform::Rect inside = backdrop->bounds();
  // When a label will follow, the indicator is raised 8 points inside the backdrop to leave room
  // for it.
  indicator->setCenter({inside.size.width / 2, inside.size.height / 2 - (text.empty() ? 0 : 8)});
  backdrop->addSubview(indicator);
  indicator->startAnimating();
  view->bringSubviewToFront(backdrop.get());
  backdrop->bringSubviewToFront(indicator.get());

  if (!text.empty()) {
    auto label = std::make_shared<platform::Label>();
    label->setFrame(platform::Rect::make(0, 0, 180, 20));
    label->setOpaque(true);
    label->setBackgroundColor(platform::Color::clearColor());
    label->setFont(platform::Font::fontWithName("Arial-BoldMT", 12));
    label->setAdjustsFontSizeToFitWidth(true);
    label->setTextColor(platform::Color::whiteColor());
    label->setTag(kGLWSpinnerLabelTag);
    label->setText(text);
    const platform::Point centre = backdrop->center();
    // The label is 180 by 20 and centred 70 points right of and 25 points below the backdrop's
    // centre. It is added to the screen's view rather than to the backdrop, which is why stop
    // removes it by its own tag.
    label->setCenter({centre.x + 70, centre.y + 25});
    view->addSubview(label);
    view->bringSubviewToFront(label.get());
  }
}

void GLWSpinner::stopActivityIndicatorOnSameThread(platform::ViewController& screen) {
  std::lock_guard hold(spinnerLock());
  const auto& view = screen.view();
  if (!view) return;
  // The cast checks that the tagged view really is an activity indicator before `stopAnimating` is
  // called. Any other view with that tag is left in place.
  if (auto* indicator = dynamic_cast<platform::ActivityIndicatorView*>(view->viewWithTag(kGLWSpinnerIndicatorTag))) {
    indicator->stopAnimating();
    indicator->removeFromSuperview();
  }
  // The label and the backdrop are looked up separately. Either may be missing (a spinner with no
  // message has no label) and is then skipped.
  for (auto tag : {kGLWSpinnerLabelTag, kGLWSpinnerBackdropTag})
    if (auto* found = view->viewWithTag(tag)) found->removeFromSuperview();
}

void GLWSpinner::stopActivityIndicator(const std::shared_ptr<platform::ViewController>& screen) {
  if (!screen) return;
  // On the main thread the stop runs directly. Queuing it to the main queue and then waiting would
  // block the very thread that has to run it.
  if (platform::isMainThread()) {
    stopActivityIndicatorOnSameThread(*screen);
    return;
  }
  struct Done {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
  };
  // `Done` is shared with the block, so it stays alive if the wait times out and this function
  // returns before the block runs.
  auto done = std::make_shared<Done>();
  platform::DispatchQueue::main().async([screen, done] {
    stopActivityIndicatorOnSameThread(*screen);
    std::lock_guard hold(done->mutex);
    done->done = true;
    done->changed.notify_all();
  });
  std::unique_lock hold(done->mutex);
  // The wait lasts at most `kGLWSpinnerStopWait` seconds, counted as a double. The predicate
  // guards against spurious wake-ups. On timeout only a warning is logged, and the queued stop
  // still runs later.
  if (!done->changed.wait_for(hold, std::chrono::duration<double>(kGLWSpinnerStopWait), [&] { return done->done; }))
    platform::logWarning(kLog, "the spinner's stop did not reach the main thread in time");
}

platform::ViewController* GLWSpinner::getCurrentViewController() {
  const auto& navigation = GLWWidgetController::sharedController().navigationController();
  // Gives the top screen of the kit's navigation controller, or null when the controller has none.
  return navigation ? navigation->topViewController() : nullptr;
}

// --- navigation controller ---

bool GLWNavigationController::shouldAutorotateToInterfaceOrientation(
    platform::InterfaceOrientation orientation) const {
  // Tablets accept every orientation. Phones accept only the two portrait orientations, matching
  // the masks returned below.
  if (GLWUIUtils::isTablet()) return true;
  return orientation == platform::InterfaceOrientation::Portrait ||
         orientation == platform::InterfaceOrientation::PortraitUpsideDown;
}

bool GLWNavigationController::shouldAutorotate() const { return GLWUIUtils::isTablet(); }

platform::InterfaceOrientationMask GLWNavigationController::supportedInterfaceOrientations() const {
  return GLWUIUtils::isTablet() ? platform::kInterfaceOrientationMaskAll : platform::kInterfaceOrientationMaskPortrait;
}

// --- protected field ---

bool GLWProtectedTextField::canPerformAction(const std::string& action, const void* sender) const {
  // Actions are matched by their selector names. Every other action is decided by the base text
  // field.
  if (action == "paste:" || action == "copy:" || action == "cut:") return false;
  return platform::TextField::canPerformAction(action, sender);
}

// --- text view ---

GLWUITextView::GLWUITextView() { setEditable(false); }

std::string GLWUITextView::styleString(const std::string& baseStyle) {
  // Each call also makes the view non-editable again, then appends a line height to the caller's
  // style.
  setEditable(false);
  return baseStyle + "; line-height: 0.2em";
}

// --- picker ---

GLWPicker::GLWPicker(std::string title, std::vector<std::string> rows, long initialSelection, DoneBlock done,
                     CancelBlock cancel, const std::shared_ptr<platform::View>& origin)
    : platform::StringPickerSheet(std::move(title), std::move(rows), initialSelection, std::move(done),
                                  std::move(cancel), origin) {}

std::shared_ptr<GLWPicker> GLWPicker::create(std::string title, std::vector<std::string> rows, long initialSelection,
                                             DoneBlock done, CancelBlock cancel,
                                             const std::shared_ptr<platform::View>& origin,
                                             std::shared_ptr<platform::PickerView> customPickerView) {
  std::shared_ptr<GLWPicker> picker(new GLWPicker(std::move(title), std::move(rows), initialSelection,
                                                  std::move(done), std::move(cancel), origin));
  picker->setCustomPickerView(std::move(customPickerView));
  // Both buttons take their titles from `GLWUIUtils::text`, so they follow the kit's locale. Their
  // actions are left empty.
  picker->setCancelButton(std::make_shared<platform::BarButtonItem>(
      GLWUIUtils::text("Cancel"), platform::BarButtonItemStyle::Plain, platform::ControlAction{}));
  picker->setDoneButton(std::make_shared<platform::BarButtonItem>(
      GLWUIUtils::text("Done"), platform::BarButtonItemStyle::Plain, platform::ControlAction{}));
  return picker;
}

std::shared_ptr<GLWPicker> GLWPicker::showPickerWithTitle(std::string title, DoneBlock done, CancelBlock cancel,
                                                          const std::shared_ptr<platform::View>& origin,
                                                          std::shared_ptr<platform::PickerView> customPickerView) {
  // The sheet gets no rows and selection 0, because the custom wheel, when one is given, supplies
  // its own rows.
  auto picker = create(std::move(title), {}, 0, std::move(done), std::move(cancel), origin,
                       std::move(customPickerView));
  picker->show();
  return picker;
}

std::shared_ptr<platform::PickerView> GLWPicker::pickerViewForSheet(double width) {
  const auto& custom = customPickerView();
  if (!custom) return platform::StringPickerSheet::pickerViewForSheet(width);
  // A custom wheel is placed 40 points down, below the sheet's button bar, at the sheet's full
  // width and 216 points high. The sheet test's dump shows it as {0, 40}, {375, 216}.
  custom->setFrame(platform::Rect::make(0, 40, width, 216));
  return custom;
}
