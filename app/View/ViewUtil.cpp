/*
 * Gathers the app's view helpers: static factories for custom buttons, labels, bar items, and
 * stretchable or blurred images, plus day strings in the Asia/Shanghai zone. A process-wide
 * instance drives sharing, opening in other apps, blurring and fading. Sharing is a chain on that
 * instance. shareFile stores the file and screen and shows an action sheet. The sheet's choice
 * sets shareType_ and requests a link. didAnswerShareLink turns the reply into a link or an error.
 * didGetShareLinkWithShareLink then copies the link or presents a composer whose finish calls
 * clear. The screen is held weakly in viewController_.
 */
#include "app/View/ViewUtil.h"

#include <cmath>

#include "app/Categories/UIKitExtensions.h"
#include "app/View/QMProgressController.h"
#include "platform/core/check.h"
#include "platform/core/clock.h"
#include "platform/core/log.h"
#include "platform/core/weak_ptr.h"
#include "platform/foundation/device.h"
#include "platform/image/effects.h"
#include "platform/image/named_images.h"
#include "platform/outside/general_pasteboard.h"
#include "platform/text/date_format.h"
#include "platform/text/string_ops.h"
#include "platform/ui/layer.h"
#include "platform/ui/view.h"
#include "service/Core/Common/CommonUtil.h"
#include "transfer/Services/QMFileService/QMFile+Download.h"
#include "transfer/Services/QMFileService/QMFileService.h"

using namespace platform;

namespace {

constexpr LogCategory kLog{"view-util"};

constexpr const char* kShareSheetTitle = "请选择分享方式";
constexpr const char* kShareByMailTitle = "邮件分享";
constexpr const char* kShareBySMSTitle = "短信分享";
constexpr const char* kShareByCopyTitle = "复制分享链接";
constexpr const char* kCancelTitle = "取消";
constexpr const char* kBounceKey = "bounceAnimateLayer";

// Shared by the SMS body and the mail body, so both carry the file name and the link in the same
// text.
std::string shareBody(const std::string& name, const std::string& link) {
  return "hi，我通过云舟给你分享了文件'" + name + "'，点击下边的链接查看：\n    " + link;
}

// The zone is looked up once and reused. The POSIX locale fixes the digits and calendar of
// "yyyy-MM-dd" regardless of the user's settings.
std::string shanghaiDay(Date date) {
  static const std::optional<TimeZone> zone = TimeZone::named("Asia/Shanghai");
  return DateFormatter("yyyy-MM-dd", "en_US_POSIX", zone).stringFromDate(date);
}

std::shared_ptr<Button> customButton(const Rect& frame) {
  auto button = Button::buttonWithType(ButtonType::Custom);
  button->setFrame(frame);
  return button;
}

std::shared_ptr<Button> iconButton(const std::string& icon, const std::optional<std::string>& pressed,
                                   const EdgeInsets& insets, ControlAction action) {
  // Every icon button made here is 24 by 30, whatever its image size.
  auto button = customButton(Rect::make(0, 0, 24, 30));
  button->setImageEdgeInsets(insets);
  button->setImage(imageNamed(icon), kControlStateNormal);
  // Without a pressed image, the highlighted and selected images are left unset.
  if (pressed) {
    button->setImage(imageNamed(*pressed), kControlStateHighlighted);
    button->setImage(imageNamed(*pressed), kControlStateSelected);
  }
  button->addTarget(std::move(action), kControlEventTouchUpInside);
  return button;
}

}  // namespace

Color viewUtilBarTitleBlue() { return Color::rgba(0, 122 / 255.0, 1.0, 1); }

std::shared_ptr<ViewUtil> ViewUtil::sharedInstance() {
  static auto* instance = new std::shared_ptr<ViewUtil>(std::make_shared<ViewUtil>());  // lives for the process
  return *instance;
}

// Class operations.

ImagePtr ViewUtil::resizeableImage(const ImagePtr& image, const EdgeInsets& insets) {
  if (!image) return nullptr;
  // This branch passes only the left and top insets, truncated to whole points, as the cap sizes;
  // right and bottom are not used.
  if (CommonUtil::isIOS5())
    return image->stretchableImage(static_cast<int>(insets.left), static_cast<int>(insets.top));
  return image->resizableImageWithCapInsets(insets, ImageResizingMode::Stretch);
}

std::shared_ptr<BarButtonItem> ViewUtil::barButtonWith(const std::string& title, ControlAction action) {
  // Two builds of the same blue title. When isIOS7 holds, it is a plain bar item with a blue title
  // attribute. Otherwise it is a 60 by 30 custom button with a 14-point blue title, wrapped as the
  // item's view.
  if (CommonUtil::isIOS7()) {
    auto item = std::make_shared<BarButtonItem>(title, BarButtonItemStyle::Plain, std::move(action));
    TextAttributes attributes;
    attributes.foregroundColor = viewUtilBarTitleBlue();
    item->setTitleTextAttributes(attributes, kControlStateNormal);
    return item;
  }
  auto button = customButton(Rect::make(0, 0, 60, 30));
  button->setTitle(title, kControlStateNormal);
  button->titleLabel().setFont(Font::systemFontOfSize(14));
  button->setTitleColor(viewUtilBarTitleBlue(), kControlStateNormal);
  button->addTarget(std::move(action), kControlEventTouchUpInside);
  return std::make_shared<BarButtonItem>(button);
}

int ViewUtil::blurBoxSize(double level) {
  // Levels outside 0 to 1 fall back to 0.5, and so does NaN, since every comparison with it is
  // false.
  if (!(level >= 0 && level <= 1)) level = 0.5;
  const int n = static_cast<int>(std::floor(level * 100));
  // The box is kept odd and below level * 100. For example, 0.9 gives n = 90 and a box of 89, and
  // 0.95 gives 95 and a box of 93. A level of 0 gives -1, which is raised to 1.
  const int box = n % 2 == 0 ? n - 1 : n - 2;
  return box < 1 ? 1 : box;
}

ImagePtr ViewUtil::blurryImage(const ImagePtr& image, double level) {
  if (!image) return nullptr;
  const int box = blurBoxSize(level);
  // The radius is half the box less its centre: a box of 89 gives 44 pixels. That is divided by
  // the image scale to get points, so 22 on a 2x image.
  const double radiusInPixels = (box - 1) / 2;
  return boxBlur(*image, radiusInPixels / image->scale(), 1, Color::clearColor());
}

void ViewUtil::bounceAnimateButton(View& view) {
  // Removing by key first makes a repeated call restart the bounce from its first frame.
  view.layer().removeAnimationForKey(kBounceKey);
  auto bounce = KeyframeAnimation::animationWithKeyPath("transform.scale");
  bounce->values = {0.9, 1.0, 1.1};
  bounce->duration = 0.3;
  bounce->autoreverses = true;
  // Each repeat runs forward and back, 0.6 s, so the two repeats take 1.2 s in all.
  bounce->repeatCount = 2;
  view.layer().addAnimation(*bounce, kBounceKey);
}

// Yesterday is now minus 86,400 seconds, formatted in the Shanghai zone like today. The overloads
// that take a Date give a fixed result for a given instant.
std::string ViewUtil::getYesterday(Date now) { return shanghaiDay(Date{now.seconds - 86400}); }
std::string ViewUtil::getToday(Date now) { return shanghaiDay(now); }
std::string ViewUtil::getYesterday() { return getYesterday(Date{Clock::now()}); }
std::string ViewUtil::getToday() { return getToday(Date{Clock::now()}); }

std::shared_ptr<Button> ViewUtil::getCustomButton(const std::string& icon, const std::string& pressedIcon,
                                                  ControlAction action) {
  return iconButton(icon, pressedIcon, EdgeInsets{4, 0, 4, 0}, std::move(action));
}

std::shared_ptr<Button> ViewUtil::getCustomBarButtonWithImageName(const std::string& icon, ControlAction action) {
  return iconButton(icon, std::nullopt, EdgeInsets{4, 0, 4, 0}, std::move(action));
}

std::shared_ptr<BarButtonItem> ViewUtil::barButtounWithImage(const std::string& icon, const std::string& pressedIcon,
                                                             ControlAction action) {
  // Unlike the two button factories above, the remaining image insets here are 1 instead of 0. The
  // button is also wrapped as a bar item's custom view.
  return std::make_shared<BarButtonItem>(iconButton(icon, pressedIcon, EdgeInsets{4, 1, 4, 1}, std::move(action)));
}

std::shared_ptr<Button> ViewUtil::getCustomTitleButton(const std::string& title, ControlAction action) {
  auto button = customButton(Rect::make(0, 0, 60, 30));
  button->setTitle(title, kControlStateNormal);
  button->titleLabel().setFont(Font::systemFontOfSize(12));
  button->setTitleColor(Color::whiteColor(), kControlStateNormal);
  button->setBackgroundColor(Color::clearColor());
  button->addTarget(std::move(action), kControlEventTouchUpInside);
  return button;
}

std::shared_ptr<Button> ViewUtil::getCustomTitleButton(const std::string& title, ControlAction action,
                                                       const Rect& frame) {
  // Builds the 12-point white title button first, then overrides its frame, font (18 points) and
  // alignment, so these later settings win.
  auto button = getCustomTitleButton(title, std::move(action));
  button->setFrame(frame);
  button->titleLabel().setFont(Font::systemFontOfSize(18));
  button->setContentHorizontalAlignment(ContentHorizontalAlignment::Left);
  return button;
}

std::shared_ptr<Button> ViewUtil::getFolderButton(const std::string& icon, const std::string& pressedIcon,
                                                  ControlAction action, const Rect& frame) {
  auto button = customButton(frame);
  button->setImage(imageNamed(icon), kControlStateNormal);
  button->setImage(imageNamed(pressedIcon), kControlStateHighlighted);
  button->setImage(imageNamed(pressedIcon), kControlStateSelected);
  // The insets are symmetric in each pair, so the image stays centred in whatever frame is passed.
  button->setContentEdgeInsets(EdgeInsets{17.5, 26.5, 17.5, 26.5});
  button->addTarget(std::move(action), kControlEventTouchUpInside);
  return button;
}

std::shared_ptr<Label> ViewUtil::getFolderLabel(const Rect& frame) {
  auto label = std::make_shared<Label>(frame);
  label->setTextColor(colorWithHexString("666666"));
  label->setFont(Font::systemFontOfSize(10));
  label->setTextAlignment(TextAlignment::Center);
  label->setBackgroundColor(Color::clearColor());
  return label;
}

std::shared_ptr<Button> ViewUtil::getFolderTagButton(const Rect& frame, ControlAction action, std::int64_t tag) {
  auto button = customButton(frame);
  button->addTarget(std::move(action), kControlEventTouchUpInside);
  button->setBackgroundColor(colorWithHexString("9CD3FD"));
  button->setTag(tag);
  return button;
}

std::shared_ptr<Button> ViewUtil::getFolderGridSelButton(const Rect& frame, ControlAction action, std::int64_t tag,
                                                         const std::string& image) {
  auto button = customButton(frame);
  button->addTarget(std::move(action), kControlEventTouchUpInside);
  button->setImage(imageNamed(image), kControlStateNormal);
  button->setTag(tag);
  button->setContentEdgeInsets(EdgeInsets{43, 43, 4, 4});
  button->setBackgroundColor(Color::clearColor());
  // Created hidden; it shows only after a caller unhides it.
  button->setHidden(true);
  return button;
}

std::shared_ptr<Button> ViewUtil::getPhotoButton(const Rect& frame, ControlAction action, std::int64_t tag) {
  auto button = customButton(frame);
  button->addTarget(std::move(action), kControlEventTouchUpInside);
  button->setTag(tag);
  return button;
}

std::shared_ptr<ImageView> ViewUtil::getTagView(const Rect& frame, const std::string& imageName) {
  auto view = std::make_shared<ImageView>(frame);
  view->setImage(imageNamed(imageName));
  return view;
}

void ViewUtil::setBtn(Button& button, const std::string& image, const std::string& pressed, ControlAction action) {
  button.setImage(imageNamed(image), kControlStateNormal);
  button.setImage(imageNamed(pressed), kControlStateHighlighted);
  // Image mode clears the normal title, and the title overload below clears both images. A button
  // switched between the two overloads therefore drops the other mode's normal-state content.
  button.setTitle(std::nullopt, kControlStateNormal);
  button.removeTarget("", kControlEventTouchUpInside);
  button.addTarget(std::move(action), kControlEventTouchUpInside);
}

void ViewUtil::setBtn(Button& button, const std::string& title, ControlAction action) {
  button.setTitle(title, kControlStateNormal);
  button.setImage(nullptr, kControlStateNormal);
  button.setImage(nullptr, kControlStateHighlighted);
  button.removeTarget("", kControlEventTouchUpInside);
  button.addTarget(std::move(action), kControlEventTouchUpInside);
}

// The shared instance.

void ViewUtil::clear() {
  // Ends a share or open session by dropping the file, the screen and the share object. shareType_
  // keeps its last value until the next choice sets it.
  shareFile_.reset();
  viewController_.reset();
  shareObject_.reset();
}

void ViewUtil::shareFile(const std::shared_ptr<QMFile>& file, const std::shared_ptr<ViewController>& screen) {
  assertOnMain();
  shareFile_ = file;
  viewController_ = screen;
  // The file and screen are kept even when there is no view to show the sheet in; the next clear
  // drops them.
  if (!screen || !screen->view()) return;
  // The sheet's delegate is this instance through a weak reference. Its buttons are mail, SMS and
  // copy in that order, with cancel separate.
  auto sheet = ActionSheet::create(kShareSheetTitle, weakFrom(this), kCancelTitle, std::nullopt,
                                   {kShareByMailTitle, kShareBySMSTitle, kShareByCopyTitle});
  sheet->showInView(*screen->view());
}

void ViewUtil::shareModel(const QMShareRequest& request, ViewController& screen) {
  assertOnMain();
  auto box = QMShareBox::shared();
  // With no share box installed, the request is logged and dropped, and nothing is shown to the
  // user.
  if (!box) {
    logInfo(LogCategory{"app"}, "no share box installed: shareModel");
    return;
  }
  box->shareModel(request, screen);
}

void ViewUtil::actionSheetCancel(ActionSheet&) { clear(); }

void ViewUtil::actionSheetClickedButtonAtIndex(ActionSheet& sheet, long buttonIndex) {
  // A cancel, or a choice made after clear has dropped the file, ends the session.
  if (buttonIndex == sheet.cancelButtonIndex() || !shareFile_) {
    clear();
    return;
  }
  const std::string title = sheet.buttonTitleAtIndex(buttonIndex);
  if (title == kShareByCopyTitle) {
    shareType_ = kShareByCopy;
  } else if (title == kShareBySMSTitle) {
    shareType_ = kShareBySMS;
    // SMS availability is checked before the link is requested, and again when the link arrives.
    if (!MessageComposeViewController::canSendText()) {
      QMProgressController::showFailMessage("无法发送短信");
      return;
    }
  } else if (title == kShareByMailTitle) {
    shareType_ = kShareByMail;
    if (!MailComposeViewController::canSendMail()) {
      // Without the ability to send mail, the mailto: URL is opened instead and no link is
      // requested.
      Application::shared().openURL(*URL::parse("mailto:"));
      return;
    }
  } else {
    // Titles other than the three share titles leave the state unchanged.
    return;
  }
  QMProgressController::showProgressMessage("正在生成分享链接");
  // The reply reaches didAnswerShareLink only while this instance is alive. The progress message
  // stays up until then.
  QMFileService::sharedService()->getFileShareLink(
      shareFile_, bindWeak(weakFrom(this), &ViewUtil::didAnswerShareLink));
}

void ViewUtil::didAnswerShareLink(const XRAPIResponsePtr& response, bool success, const Value& data) {
  OptionalError error = response ? response->error : OptionalError();
  // A failure reported without an error still becomes one, so the next step treats it as failed.
  // An error in the response wins over this default.
  if (!success && !error) error = Error("QMShareLinkError", -1);
  std::optional<std::string> link;
  // The link must be non-empty text under "shareUrl" in a dictionary. Anything else is passed on
  // as no link.
  if (data.isDict() && data["shareUrl"].isText() && !data["shareUrl"].text().empty()) link = data["shareUrl"].text();
  didGetShareLinkWithShareLink(link, error);
}

void ViewUtil::didGetShareLinkWithShareLink(const std::optional<std::string>& link, const OptionalError& error) {
  assertOnMain();
  if (error) {
    QMProgressController::dismissWithFailMessage("获取分享链接失败");
    return;
  }
  if (!link) {
    QMProgressController::dismissWithFailMessage("获取分享连接失败");
    return;
  }
  // The name falls back to empty when clear has already dropped the file. The screen may be gone,
  // because it is held weakly.
  const std::string name = shareFile_ ? shareFile_->fileName : std::string();
  auto screen = viewController_.lock();
  switch (shareType_) {
    case kShareByCopy:
      // Copy needs no screen: the link goes to the pasteboard and the progress message closes with
      // success.
      GeneralPasteboard::setString(*link);
      QMProgressController::dismissWithSuccessMessage("复制成功");
      return;
    case kShareBySMS: {
      QMProgressController::dismiss();
      // The progress message is dismissed first, so a missing screen or a lost ability to send SMS
      // ends quietly.
      if (!MessageComposeViewController::canSendText() || !screen) return;
      auto composer = std::make_shared<MessageComposeViewController>();
      composer->setMessageComposeDelegate(weakFrom(this));
      composer->setBody(shareBody(name, *link));
      screen->presentViewController(composer, true);
      return;
    }
    case kShareByMail: {
      if (!MailComposeViewController::canSendMail()) {
        Application::shared().openURL(*URL::parse("mailto:"));
        return;
      }
      QMProgressController::dismiss();
      if (!screen) return;
      auto composer = std::make_shared<MailComposeViewController>();
      composer->setMailComposeDelegate(weakFrom(this));
      composer->setSubject("你的朋友通过云舟给你分享了文件'" + name + "'");
      composer->setMessageBody(shareBody(name, *link), false);
      screen->presentViewController(composer, true);
      return;
    }
    default:
      return;
  }
}

void ViewUtil::messageComposeViewControllerDidFinishWithResult(MessageComposeViewController& controller,
                                                               MessageComposeResult) {
  // Either composer's finish dismisses it and ends the session through clear, whatever the result.
  controller.dismissViewControllerAnimated(true);
  clear();
}

void ViewUtil::mailComposeControllerDidFinishWithResult(MailComposeViewController& controller, MailComposeResult,
                                                        const OptionalError&) {
  controller.dismissViewControllerAnimated(true);
  clear();
}

void ViewUtil::openInOtherApp(const std::shared_ptr<QMFile>& file, const std::shared_ptr<ViewController>& screen) {
  assertOnMain();
  viewController_ = screen;
  // A missing file, document link or file URL each end in the same fail message, before any screen
  // check.
  const std::optional<std::string> link = file ? createDocumentLink(*file) : std::nullopt;
  auto url = link ? URL::fileURL(*link) : std::nullopt;
  if (!url) {
    QMProgressController::showFailMessage("无法打开");
    return;
  }
  if (!screen || !screen->view()) return;
  // Held in a member, so the controller stays referenced while its menu is on screen.
  docInteractionController_ = DocumentInteractionController::interactionControllerWithURL(*url);
  docInteractionController_->setDelegate(weakFrom(this));
  const View& view = *screen->view();
  const Rect bounds = view.bounds();
  // On a pad, the menu is anchored to a one-point strip along the view's bottom edge; elsewhere it
  // is anchored to the whole bounds.
  const Rect from = Device::current().userInterfaceIdiom() == UserInterfaceIdiom::Pad
                        ? Rect::make(0, bounds.size.height - 1, bounds.size.width, 1)
                        : bounds;
  docInteractionController_->presentOptionsMenuFromRect(from, view, true);
}

ViewController* ViewUtil::documentInteractionControllerViewControllerForPreview(DocumentInteractionController&) {
  return viewController_.lock().get();
}

void ViewUtil::documentInteractionControllerDidDismissOptionsMenu(DocumentInteractionController&) {
  // Only when isIOS7 holds is the screen asked to refresh its status bar after the options menu
  // closes.
  if (!CommonUtil::isIOS7()) return;
  if (auto screen = viewController_.lock()) screen->setNeedsStatusBarAppearanceUpdate();
}

void ViewUtil::documentInteractionControllerDidDismissOpenInMenu(DocumentInteractionController&) {
  // Closing the open-in menu releases the screen reference for this flow.
  viewController_.reset();
}

void ViewUtil::blurImageView(const std::shared_ptr<ImageView>& imageView, double duration,
                             std::function<void()> completion) {
  assertOnMain();
  if (!imageView) return;
  const Rect bounds = imageView->bounds();
  // Two overlays are added in order, a white glass view and above it the blurred copy, both
  // starting invisible. Only the blurred copy is animated.
  backgroundGlassView_ = std::make_shared<View>(bounds);
  backgroundGlassView_->setBackgroundColor(Color::whiteColor());
  backgroundGlassView_->setAlpha(0);
  backgroundGlassView_->setAutoresizingMask(kViewAutoresizingFlexibleWidth | kViewAutoresizingFlexibleHeight);
  imageView->addSubview(backgroundGlassView_);
  backgroundImageView_ = std::make_shared<ImageView>(bounds);
  backgroundImageView_->setAlpha(0);
  backgroundImageView_->setContentMode(ContentMode::ScaleToFill);
  backgroundImageView_->setBackgroundColor(Color::clearColor());
  imageView->addSubview(backgroundImageView_);
  // Level 0.9 gives a box of 89, and so a radius of 44 pixels.
  backgroundImageView_->setImage(blurryImage(imageView->image(), 0.9));
  auto blurred = backgroundImageView_;
  // The animation block captures the view, not this instance. The completion goes through a weak
  // binding to didBlur.
  View::animateWithDuration(
      duration, [blurred] { blurred->setAlpha(0.9); },
      bindWeak(weakFrom(this), &ViewUtil::didBlur, std::move(completion)));
}

void ViewUtil::didBlur(std::function<void()> completion, bool) {
  // The caller's completion runs before the overlays are removed, so it still sees the blurred
  // copy in place.
  if (completion) completion();
  if (backgroundGlassView_) backgroundGlassView_->removeFromSuperview();
  if (backgroundImageView_) backgroundImageView_->removeFromSuperview();
  backgroundGlassView_.reset();
  backgroundImageView_.reset();
}

void ViewUtil::fadeView(View& view, std::function<void()> completion) {
  assertOnMain();
  // The view is hidden at once; the fade transition added below animates that change over 0.6 s.
  view.setHidden(true);
  // There is one slot, so a second fadeView before the first stops replaces the first completion.
  completeBlock_ = std::move(completion);
  Transition fade;
  fade.type = kTransitionFade;
  fade.duration = 0.6;
  fade.timingFunction = kMediaTimingFunctionDefault;
  fade.removedOnCompletion = true;
  // shared_from_this requires this instance to be owned by a shared_ptr, as sharedInstance makes
  // it.
  fade.delegate = shared_from_this();
  view.layer().addAnimation(fade, "");
}

void ViewUtil::animationDidStop(const Animation&, bool) {
  // The slot is emptied before the call. A completion that starts another fade therefore stores
  // its own completion without it being cleared afterwards.
  auto completion = std::move(completeBlock_);
  completeBlock_ = nullptr;
  if (completion) completion();
}
