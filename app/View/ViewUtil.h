// ViewUtil: the shared view helpers. Class operations make views for screens
// of every subsystem; the shared instance (`sharedInstance`) runs the helpers
// that keep state: the file-link share sheet, the open-in menu, the blur
// over an image view and the fade.
//
// Class operations:
//   - `resizeableImage(image, insets)`: a stretchable image (nullptr for no
//     image): on a 5.x system (`CommonUtil::isIOS5`) the stretchable form
//     with the left cap = the left inset and the top cap = the top inset;
//     otherwise the insets as cap insets in stretch mode.
//   - `barButtonWith(title, action)`: from system 7 (`CommonUtil::isIOS7`) a
//     plain item with the title, its normal-state title colour the blue
//     (0, 122/255, 1); before 7 an item around a 60 × 30 custom button with
//     the title in a 14-point system font in that blue, the action on touch
//     up inside.
//   - `blurryImage(image, level)`: a level outside 0…1 counts as 0.5;
//     n = ⌊100 × level⌋; the box is the largest odd number below n (n − 1
//     for an even n, n − 2 for an odd one), at least 1 (box 1 leaves the
//     picture as it is); both directions are box-averaged over that many
//     pixels with the edge pixels repeated (platform `boxBlur`, radius
//     (box − 1) / 2 pixels). `blurBoxSize(level)` answers the box.
//   - `bounceAnimateButton(view)`: under the layer key "bounceAnimateLayer"
//     (an earlier one removed first) a key-frame animation of
//     "transform.scale" through 0.9, 1.0, 1.1, 0.3 s, reversing, twice.
//   - `getYesterday()`, `getToday()`: "yyyy-MM-dd" in "Asia/Shanghai" of now
//     minus 86,400 s and of now (the overloads take "now").
//   - the button and view factories below (sizes, insets and colours as
//     written beside each).
//
// The shared instance:
//   - `shareFile(file, screen)`: the sheet "请选择分享方式" with "邮件分享",
//     "短信分享", "复制分享链接" and "取消", shown in the screen's view (the
//     modal registry holds it while shown). Cancel forgets the share
//     (`clear`). SMS when the device cannot send texts: the failure
//     "无法发送短信", nothing more; mail when it cannot send mail: the URL
//     "mailto:" opened, nothing more. Otherwise the progress message
//     "正在生成分享链接" while the file service makes the file's share link
//     ("shareUrl" of the answer); an error ends it with "获取分享链接失败", an
//     answer without link with "获取分享连接失败". Then: copy puts the link on
//     the general pasteboard ("复制成功"); SMS presents a message composer
//     whose body is "hi，我通过云舟给你分享了文件'<name>'，点击下边的链接查看："
//     + "\n    " + link; mail presents a mail composer with the subject
//     "你的朋友通过云舟给你分享了文件'<name>'" and the same plain body. A
//     finished composer is dismissed and the share forgotten.
//   - `openInOtherApp(file, screen)`: the file's document link (its
//     downloaded copy); none: the failure "无法打开"; else the options menu
//     of a document hand-off of that file, from the view's bounds (on a
//     tablet from the line x 0, y height − 1, the width, 1 high). The preview
//     is presented by the screen; when the options menu closes the screen
//     updates its status bar; when the open-in menu closes it is forgotten.
//   - `blurImageView(imageView, duration, completion)`: a white glass view
//     and an image view with the image blurred at 0.9 over the image view
//     (both alpha 0, the image view's bounds); the blurred view's alpha goes
//     to 0.9 over the duration, then the completion runs and both go.
//   - `fadeView(view, completion)`: the view hidden at once, a 0.6 s fade
//     transition on its layer; the completion runs when it stops.
//   - `clear()`: forgets the shared file, the screen and the share object.
//   - `shareModel(request, screen)`: the share dispatch that sharing
//     installs behind QMShareBox (QMShareBox.h) shows its box for the request
//     over the screen; without one, a log line and nothing else. The
//     dispatch keeps the screen here (`viewController`) and runs
//     `shareBoxDismissBlock`, when set, on every tap in its box.
//
// Threads: main thread only. Ownership: the shared instance lives for the
// process; it holds the screen weakly, the file, the hand-off and the blur
// views strongly; completions it keeps run once. Failure: as described, by
// the progress overlay's messages; a view-less screen shows nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/ViewController/QMShareBox.h"
#include "platform/core/value.h"
#include "platform/image/image.h"
#include "platform/outside/document_interaction.h"
#include "platform/ui/action_sheet.h"
#include "platform/ui/animation.h"
#include "platform/ui/application.h"
#include "platform/ui/bars.h"
#include "platform/ui/button.h"
#include "platform/ui/compose_controllers.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/view_controller.h"
#include "service/XRFramework/APIClient/XRAPIResponse.h"

class QMFile;

// The blue of the bar buttons' titles.
platform::Color viewUtilBarTitleBlue();

class ViewUtil : public platform::ActionSheetDelegate,
                 public platform::MessageComposeViewControllerDelegate,
                 public platform::MailComposeViewControllerDelegate,
                 public platform::DocumentInteractionControllerDelegate,
                 public platform::AnimationDelegate,
                 public std::enable_shared_from_this<ViewUtil> {
 public:
  enum ShareType : std::int32_t { kShareByMail = 0, kShareBySMS = 1, kShareByCopy = 2 };

  static std::shared_ptr<ViewUtil> sharedInstance();

  // --- class operations ---
  static platform::ImagePtr resizeableImage(const platform::ImagePtr& image, const platform::EdgeInsets& insets);
  // barButtonWith:andTarget:andSelect: (the action is bound to its target).
  static std::shared_ptr<platform::BarButtonItem> barButtonWith(const std::string& title,
                                                                platform::ControlAction action);
  static int blurBoxSize(double level);
  static platform::ImagePtr blurryImage(const platform::ImagePtr& image, double level);
  static void bounceAnimateButton(platform::View& view);
  static std::string getYesterday();
  static std::string getToday();
  static std::string getYesterday(platform::Date now);
  static std::string getToday(platform::Date now);

  // 24 × 30, image insets {4, 0, 4, 0}; the pressed icon highlighted and selected.
  static std::shared_ptr<platform::Button> getCustomButton(const std::string& icon, const std::string& pressedIcon,
                                                           platform::ControlAction action);
  static std::shared_ptr<platform::Button> getCustomBarButtonWithImageName(const std::string& icon,
                                                                           platform::ControlAction action);
  // The 24 × 30 button with image insets {4, 1, 4, 1} in a bar button item.
  static std::shared_ptr<platform::BarButtonItem> barButtounWithImage(const std::string& icon,
                                                                      const std::string& pressedIcon,
                                                                      platform::ControlAction action);
  // 60 × 30, a 12-point white title, clear background.
  static std::shared_ptr<platform::Button> getCustomTitleButton(const std::string& title,
                                                                platform::ControlAction action);
  // The frame given, an 18-point title, the content aligned left.
  static std::shared_ptr<platform::Button> getCustomTitleButton(const std::string& title,
                                                                platform::ControlAction action,
                                                                const platform::Rect& frame);
  // Content insets {17.5, 26.5, 17.5, 26.5}.
  static std::shared_ptr<platform::Button> getFolderButton(const std::string& icon, const std::string& pressedIcon,
                                                           platform::ControlAction action, const platform::Rect& frame);
  // Text "666666", 10 points, centred, clear background.
  static std::shared_ptr<platform::Label> getFolderLabel(const platform::Rect& frame);
  // Background "9CD3FD".
  static std::shared_ptr<platform::Button> getFolderTagButton(const platform::Rect& frame,
                                                              platform::ControlAction action, std::int64_t tag);
  // Content insets {43, 43, 4, 4}, clear background, hidden.
  static std::shared_ptr<platform::Button> getFolderGridSelButton(const platform::Rect& frame,
                                                                  platform::ControlAction action, std::int64_t tag,
                                                                  const std::string& image);
  static std::shared_ptr<platform::Button> getPhotoButton(const platform::Rect& frame, platform::ControlAction action,
                                                          std::int64_t tag);
  static std::shared_ptr<platform::ImageView> getTagView(const platform::Rect& frame, const std::string& imageName);
  // Images set (normal, highlighted), title cleared, the touch-up-inside
  // actions replaced by `action`.
  static void setBtn(platform::Button& button, const std::string& image, const std::string& pressed,
                     platform::ControlAction action);
  // Title set, images cleared, the actions replaced the same way.
  static void setBtn(platform::Button& button, const std::string& title, platform::ControlAction action);

  // --- the shared instance ---
  std::shared_ptr<platform::ViewController> viewController() const { return viewController_.lock(); }
  void setViewController(const std::shared_ptr<platform::ViewController>& controller) { viewController_ = controller; }
  const std::shared_ptr<QMFile>& shareFile() const { return shareFile_; }
  std::int32_t shareType() const { return shareType_; }
  void setShareObject(const std::shared_ptr<void>& object) { shareObject_ = object; }
  bool hasShareObject() const { return !shareObject_.expired(); }
  void clear();

  void shareModel(const QMShareRequest& request, platform::ViewController& screen);
  const std::function<void()>& shareBoxDismissBlock() const { return shareBoxDismissBlock_; }
  void setShareBoxDismissBlock(std::function<void()> block) { shareBoxDismissBlock_ = std::move(block); }

  void shareFile(const std::shared_ptr<QMFile>& file, const std::shared_ptr<platform::ViewController>& screen);
  void didGetShareLinkWithShareLink(const std::optional<std::string>& link, const platform::OptionalError& error);
  void openInOtherApp(const std::shared_ptr<QMFile>& file, const std::shared_ptr<platform::ViewController>& screen);
  const std::shared_ptr<platform::DocumentInteractionController>& docInteractionController() const {
    return docInteractionController_;
  }

  void blurImageView(const std::shared_ptr<platform::ImageView>& imageView, double duration,
                     std::function<void()> completion);
  void fadeView(platform::View& view, std::function<void()> completion);

  // Delegates.
  void actionSheetClickedButtonAtIndex(platform::ActionSheet& sheet, long buttonIndex) override;
  void actionSheetCancel(platform::ActionSheet& sheet) override;
  void messageComposeViewControllerDidFinishWithResult(platform::MessageComposeViewController& controller,
                                                       platform::MessageComposeResult result) override;
  void mailComposeControllerDidFinishWithResult(platform::MailComposeViewController& controller,
                                                platform::MailComposeResult result,
                                                const platform::OptionalError& error) override;
  platform::ViewController* documentInteractionControllerViewControllerForPreview(
      platform::DocumentInteractionController& controller) override;
  void documentInteractionControllerDidDismissOptionsMenu(platform::DocumentInteractionController& controller) override;
  void documentInteractionControllerDidDismissOpenInMenu(platform::DocumentInteractionController& controller) override;
  void animationDidStop(const platform::Animation& animation, bool finished) override;

 private:
  void didAnswerShareLink(const XRAPIResponsePtr& response, bool success, const platform::Value& data);
  void didBlur(std::function<void()> completion, bool finished);

  std::weak_ptr<platform::ViewController> viewController_;
  std::shared_ptr<QMFile> shareFile_;
  std::int32_t shareType_ = 0;
  std::weak_ptr<void> shareObject_;
  std::shared_ptr<platform::DocumentInteractionController> docInteractionController_;
  std::shared_ptr<platform::View> backgroundGlassView_;
  std::shared_ptr<platform::ImageView> backgroundImageView_;
  std::function<void()> completeBlock_;
  std::function<void()> shareBoxDismissBlock_;
};
