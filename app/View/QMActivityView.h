// QMActivityView: the older overlay of the application, used two ways.
//
// As a view a screen places itself (the four initialisers): a view with
// corner radius 10, flexible margins on all four sides and autoresizing
// subviews, holding a black inner box centred on the view's centre:
//   - `initWithFrameNoLabel`: box 90 x 90 (radius 9, opacity 0.6) with a
//     large white spinner at its centre, animating;
//   - `initWithFrame(frame)`: the same box at opacity 0.7 with the spinner
//     and, at (0, 65, 90, 25), the localized "LabelActivityViewLoading"
//     (bold system 14, white, centred);
//   - `initWithFrame(frame, state, message)`: box 180 x 120 (radius 8,
//     opacity 0.9), "successIcon.png" for state 2, "errorIcon.png" for state
//     1 (else no image) centred at (90, 40), and the message at (10, 60,
//     160, 60), up to 3 lines, word wrapped, bold 14, white, centred;
//   - `initWithFrame(frame, message)`: box 240 x 140 (radius 8, opacity 0.9),
//     kept as `contantview`, with a large white spinner at (120, 140/3)
//     animating, `firstLabel` at (10, 75, 220, 30) "正在准备同步 不要退出" and
//     `secondLabel` at (10, 100, 220, 30) "请稍后....."; both bold 16, white,
//     centred, up to 3 lines, word wrapped. The message is not used: callers
//     write both labels. On a tablet the view also has flexible width and
//     height.
//
// As messages over the key window (class operations): a layer of the key
// window's bounds carries one box, loaded from the nib "QMActivityView"
// (registered by QMRegisterAppInterface through `QMActivityViewNib`):
// object 0 (spinner tag 20, label tag 21, result icon tag 22) for
// `showActivityMessage` and the two `hideActivity...` operations, object 1
// (icon tag 20, label tag 21) for `showMessage`. The key window is the
// application delegate's `window()`; without one nothing is shown.
//   - `showActivityMessage`: layer black at 0.6, the spinner running, the
//     label set; a message narrower than the label (measured in the system
//     font of 15 within 320 by 20) makes the box 15 x (UTF-16 units) + 85
//     wide.
//   - `hideActivityMessage`: takes the shared layer off at once.
//   - `hideActivitySuccessMessage` / `hideActivityFaildMessage`: on the main
//     queue the shared box's spinner stops and hides, its icon shows
//     "icon_successful" / "icon_error_01", its label the message (a failure
//     wider than twice the label gets the system font of 12); the shared
//     layer goes 0.8 s / the message delay later. Nothing before any
//     message; afterwards they act on the last box, shown or not.
//   - `showMessage(message, iconType)`: takes any shown message off, layer
//     black at 0.3, icon by type (0 "icon_error_01", 1 "icon_error_02", 2
//     "icon_successful", 3 "icon_x"; any other: no icon, the label over the
//     whole box); a message narrower than the label makes the box its
//     measured width + 85 wide, one wider than twice the label gets the
//     system font of 11; removed after the message delay.
//     `showSuccessMessage`, `showFaildMessage`, `showErrorMessage` are types
//     2, 0 and 3. `showMessage(message, delay)` shows no icon and is removed
//     after `delay` seconds.
// Every shown box is turned to the device orientation (+pi/2 landscape-left,
// -pi/2 landscape-right). The message delay is the larger of
// QMActivityViewDismissDuration (0.8 s) and 0.1 s per UTF-16 unit. A timed
// removal removes only the layer it was scheduled for.
//
// Threads: main thread only; removals run on the main loop after their
// delays (the platform clock, virtual in tests). Ownership: the class keeps
// the shared box and layer (the last ones, also after their removal); a
// shown layer is held by its window. Failure: none; a missing nib or image
// leaves the box without it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/label.h"
#include "platform/ui/responder.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"

inline constexpr double QMActivityViewDismissDuration = 0.8;
inline constexpr const char* kQMActivityViewNibName = "QMActivityView";
// Tags inside the nib's boxes.
inline constexpr std::int64_t kQMActivityViewFirstTag = 20;   // spinner (object 0), icon (object 1)
inline constexpr std::int64_t kQMActivityViewLabelTag = 21;
inline constexpr std::int64_t kQMActivityViewResultIconTag = 22;  // object 0 only

class QMActivityView : public platform::View {
 public:
  explicit QMActivityView(const platform::Rect& frame = {});

  static std::shared_ptr<QMActivityView> initWithFrameNoLabel(const platform::Rect& frame);
  static std::shared_ptr<QMActivityView> initWithFrame(const platform::Rect& frame);
  static std::shared_ptr<QMActivityView> initWithFrame(const platform::Rect& frame, int state,
                                                       const std::string& message);
  static std::shared_ptr<QMActivityView> initWithFrame(const platform::Rect& frame, const std::string& message);

  const std::shared_ptr<platform::View>& contantview() const { return contantview_; }
  const std::shared_ptr<platform::Label>& firstLabel() const { return firstLabel_; }
  const std::shared_ptr<platform::Label>& secondLabel() const { return secondLabel_; }

  static void showActivityMessage(const std::string& message);
  static void hideActivityMessage();
  static void hideActivitySuccessMessage(const std::string& message);
  static void hideActivityFaildMessage(const std::string& message);
  static void showMessage(const std::string& message, int iconType);
  static void showSuccessMessage(const std::string& message);
  static void showFaildMessage(const std::string& message);
  static void showErrorMessage(const std::string& message);
  static void showMessage(const std::string& message, double delay);

  static std::shared_ptr<platform::View> sharedActivityView();
  static std::shared_ptr<platform::View> sharedBackgroundView();
  static void setSharedActivityView(const std::shared_ptr<platform::View>& box,
                                    const std::shared_ptr<platform::View>& layer);
  static std::shared_ptr<platform::Window> getKeyWindow();

  // The larger of QMActivityViewDismissDuration and 0.1 s per UTF-16 unit.
  static double messageDelay(const std::string& message);
  // The message's width in the system font of 15 within 320 by 20.
  static double measuredWidth(const std::string& message);
  // The image name of an icon type, "" for none.
  static std::string iconName(int iconType);

 private:
  // The common set-up of the initialisers: the view's own settings and a
  // black inner box of `boxSize`, corner radius and opacity, centred.
  static std::shared_ptr<QMActivityView> makeWithBox(const platform::Rect& frame, platform::Size boxSize,
                                                     double radius, double opacity);
  // On the main queue: the shared spinner box shows the result icon and the
  // message (in the system font of `smallFontSize` when wider than twice
  // its label); its layer goes `delay` seconds later.
  static void showResultInSharedBox(const std::string& message, const std::string& icon,
                                    std::optional<double> smallFontSize, double delay);
  // Shows the message box (object 1 of the nib) with the icon, removed after `delay`.
  static void showMessageBox(const std::string& message, const std::string& icon, double delay);
  // The shown box turned to the device orientation.
  static void turnToDeviceOrientation(platform::View& box);
  // Removes `layer` from its window after `delay` seconds.
  static void removeLater(const std::shared_ptr<platform::View>& layer, double delay);

  std::shared_ptr<platform::View> contantview_;
  std::shared_ptr<platform::Label> firstLabel_;
  std::shared_ptr<platform::Label> secondLabel_;
};

// The nib "QMActivityView": its two boxes (see above).
std::vector<std::shared_ptr<platform::Responder>> QMActivityViewNib(platform::Responder* owner);
