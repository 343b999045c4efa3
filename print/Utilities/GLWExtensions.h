// The kit's small widgets, shared by every kit screen:
//
// - The spinner (`GLWSpinner`): a large white activity indicator in a
//   rounded backdrop over a screen's view, with an optional message label,
//   found again by its tags (kGLWSpinnerIndicatorTag, kGLWSpinnerLabelTag,
//   kGLWSpinnerBackdropTag). Starting while one shows, or stopping while
//   none shows, changes nothing. The message kGLWFullScreenSpinnerMarker is
//   no message: on a tablet it asks for the whole screen's geometry and
//   shows no label (other tablet spinners sit at the form sheet's centre).
// - GLWNavigationController: every orientation on a tablet, portrait only
//   on phones.
// - GLWProtectedTextField: a field that refuses paste, copy and cut.
// - GLWUITextView: a read-only text view with tight line spacing.
// - GLWPicker: the string-picker sheet around a picker view of the
//   caller's, with the kit's "Cancel" and "Done" texts.
//
// Threads: main thread, except `GLWSpinner::stop`, which any thread may
// call: it runs the removal on the main thread and waits for it (at most
// kGLWSpinnerStopWait seconds; a stop that cannot reach the main thread in
// that time is logged and left to run later). Starts and stops exclude each
// other through one recursive lock. Ownership: the spinner's views belong
// to the screen's view and go with it. Failure: none.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/navigation_controller.h"
#include "platform/ui/string_picker_sheet.h"
#include "platform/ui/text_field.h"
#include "platform/ui/text_view.h"

namespace platform {
class ViewController;
}

inline constexpr std::int64_t kGLWSpinnerIndicatorTag = 10000;
inline constexpr std::int64_t kGLWSpinnerLabelTag = 10010;
inline constexpr std::int64_t kGLWSpinnerBackdropTag = 10020;
inline constexpr const char* kGLWFullScreenSpinnerMarker = "is_from_outside_on_ipad";
inline constexpr double kGLWSpinnerStopWait = 10;

class GLWSpinner {
 public:
  static void startActivityIndicator(platform::ViewController& screen) { startActivityIndicator(screen, ""); }
  static void startActivityIndicator(platform::ViewController& screen, const std::string& message);
  // From any thread.
  static void stopActivityIndicator(const std::shared_ptr<platform::ViewController>& screen);
  // On the calling thread (the main thread).
  static void stopActivityIndicatorOnSameThread(platform::ViewController& screen);
  // The top screen of the kit's navigation controller, or nullptr.
  static platform::ViewController* getCurrentViewController();
};

class GLWNavigationController : public platform::NavigationController {
 public:
  using platform::NavigationController::NavigationController;
  bool shouldAutorotateToInterfaceOrientation(platform::InterfaceOrientation orientation) const;
  bool shouldAutorotate() const override;
  platform::InterfaceOrientationMask supportedInterfaceOrientations() const override;
};

class GLWProtectedTextField : public platform::TextField {
 public:
  using platform::TextField::TextField;
  // No for "paste:", "copy:" and "cut:"; otherwise the field's answer.
  bool canPerformAction(const std::string& action, const void* sender) const override;
};

class GLWUITextView : public platform::TextView {
 public:
  GLWUITextView();
  // The style applied to the content: the base style with a tight line
  // height; asking it makes the view not editable.
  std::string styleString(const std::string& baseStyle);
};

class GLWPicker : public platform::StringPickerSheet {
 public:
  // Makes the picker around `customPickerView` and shows it.
  static std::shared_ptr<GLWPicker> showPickerWithTitle(std::string title, DoneBlock done, CancelBlock cancel,
                                                        const std::shared_ptr<platform::View>& origin,
                                                        std::shared_ptr<platform::PickerView> customPickerView);
  static std::shared_ptr<GLWPicker> create(std::string title, std::vector<std::string> rows, long initialSelection,
                                           DoneBlock done, CancelBlock cancel,
                                           const std::shared_ptr<platform::View>& origin,
                                           std::shared_ptr<platform::PickerView> customPickerView);

 protected:
  GLWPicker(std::string title, std::vector<std::string> rows, long initialSelection, DoneBlock done,
            CancelBlock cancel, const std::shared_ptr<platform::View>& origin);
  // The custom picker at (0, 40), the sheet's width by 216.
  std::shared_ptr<platform::PickerView> pickerViewForSheet(double width) override;
};
