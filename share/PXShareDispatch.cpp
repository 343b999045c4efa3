/*
 * Routes a share to one outside target. shareModel keeps the sharing screen in ViewUtil and shows
 * a PXShareBox whose tap handler calls handleTap, which maps the button's code to one per-target
 * method. Each target reads the title, description, link and preview from the PXShareModel. It
 * shrinks the picture through pxSharePicture where it sends one, then hands the result to a share
 * client, the messaging kit, a composer or the pasteboard. Composers are presented from the screen
 * kept in ViewUtil, and both composer callbacks dismiss them and clear ViewUtil, so a new share
 * needs shareModel again.
 */
#include "share/PXShareDispatch.h"

#include <string>

#include "album/model/Models/QMAlbum.h"
#include "app/Categories/QMViewControllerExtensions.h"
#include "app/Categories/UIKitExtensions.h"
#include "app/View/QMProgressController.h"
#include "app/View/ViewUtil.h"
#include "platform/core/check.h"
#include "platform/core/log.h"
#include "platform/core/weak_ptr.h"
#include "platform/image/codec.h"
#include "platform/outside/general_pasteboard.h"
#include "platform/outside/share_client.h"
#include "platform/text/url.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/application.h"
#include "platform/ui/navigation_controller.h"
#include "share/CVApiSDK/CVApiMessage.h"
#include "share/CVApiSDK/CVApiSDK.h"
#include "share/TVViewController/QMTVBindedListViewController.h"

using namespace platform;

namespace {

// One category for the info lines written when a target has no album or no link.
const LogCategory kShare{"share"};

// The screen stored by shareModel in ViewUtil. It is null once a composer callback has run clear,
// and each caller then stops without presenting or pushing.
std::shared_ptr<ViewController> keptScreen() { return ViewUtil::sharedInstance()->viewController(); }

// JPEG at quality 1.0 moved into a shared buffer. It is null when there is no picture or the
// encoder returns nothing, which callers treat as "attach nothing".
std::shared_ptr<Bytes> jpegOf(const ImagePtr& picture) {
  if (!picture) return nullptr;
  auto bytes = imageJPEGRepresentation(*picture, 1.0);
  return bytes ? std::make_shared<Bytes>(std::move(*bytes)) : nullptr;
}

// One-button alert with an empty title, used when the SMS target or the messaging application
// refuses.
void showPlainAlert(const std::string& message, const std::string& button) {
  AlertView::create("", message, {}, button)->show();
}

}  // namespace

// No preview gives null, reduce false gives the preview untouched, and otherwise the codec reduces
// it under byteLimit. In the tests a 640×480 preview comes back as a 200×200 JPEG for both the
// 32,768-byte and 1,048,576-byte limits.
ImagePtr pxSharePicture(const PXShareModel& model, bool reduce, std::uint64_t byteLimit) {
  const auto& preview = model.previewImage();
  if (!preview) return nullptr;
  if (!reduce) return preview;
  return compressedImageUnderByteSize(*preview, byteLimit);
}

// Adapts the QMShareBox interface by building a model from the request's key, source type (cast to
// the model's unsigned type) and preview, then taking the model path.
void PXShareDispatch::shareModel(const QMShareRequest& request, ViewController& controller) {
  shareModel(std::make_shared<PXShareModel>(request.shareKey, static_cast<std::uint64_t>(request.sourceType),
                                            request.previewImage),
             controller);
}

void PXShareDispatch::shareModel(std::shared_ptr<PXShareModel> model, ViewController& controller) {
  assertOnMain();
  // Stored before the box shows so that the TV push and the composers later find the screen
  // through keptScreen. controller must already be owned by a shared_ptr for shared_from_this to
  // work.
  ViewUtil::sharedInstance()->setViewController(std::static_pointer_cast<ViewController>(controller.shared_from_this()));
  hideLoadingTip(controller);
  // Only an album gets the TV button, and only a model with a link to send gets the link buttons.
  // The tests see 1,2,3,5,6,7,8,9,10 for photos, 0 added before 10 for an album, and only 5 to 9
  // for a footprint or an empty key.
  const bool tv = model->sourceType() == kPXShareSourceAlbum;
  const bool links = model->hasShareLink();
  auto box = PXShareBox::defautInstanceContainsTV(
      tv,
      [weak = weak_from_this(), model](std::int64_t code) {
        if (auto self = weak.lock()) self->handleTap(model, code);
      },
      links);
  // Kept weakly. handleTap closes the box through it, and shareBox() returns null once the box's
  // owner lets it go.
  shareBox_ = box;
  box->showInController(&controller);
}

// The dismiss block runs and the box closes before any dispatch, so every tap counts one
// dismissal, cancel and mask included.
void PXShareDispatch::handleTap(const std::shared_ptr<PXShareModel>& model, std::int64_t code) {
  assertOnMain();
  if (const auto& block = ViewUtil::sharedInstance()->shareBoxDismissBlock()) block();
  if (auto box = shareBox_.lock()) box->dismiss();
  // Reinterpreting as unsigned turns a negative code such as the cancel bar's -1 into a huge
  // value. That value stops at the check below along with every code of 11 and above, so only 0 to
  // 10 reach the switch.
  const auto target = static_cast<std::uint64_t>(code);
  if (target >= 11) return;
  // Codes 3 and 4 both go to QQ, while 1/2 and 6/7 pick scene 0 or 1 of the same target.
  switch (target) {
    case 0: return shareModelToTV(*model);
    case 1: return shareModelToWeiXinForScene(*model, 0);
    case 2: return shareModelToWeiXinForScene(*model, 1);
    case 3:
    case 4: return shareToQQWithModel(*model);
    case 5: return shareToWeiboWithModel(*model);
    case 6: return shareModelToCorVaneForSceen(*model, 0);
    case 7: return shareModelToCorVaneForSceen(*model, 1);
    case 8: return shareToMessageWithModel(*model);
    case 9: return shareToMailWithModel(*model);
    case 10: return copyLinkOfModel(*model);
    default: return;
  }
}

// Looks up the first stored album whose shareKey equals the model's key. Without it, or without a
// kept screen, it logs and returns. Without a navigation controller the push is skipped with no
// log.
void PXShareDispatch::shareModelToTV(const PXShareModel& model) {
  auto album = QMAlbum::firstInstanceWhere("shareKey = ?", {model.shareKey()});
  auto screen = keptScreen();
  if (!album || !screen) {
    logInfo(kShare, "no album of the share key for the TV list: " + model.shareKey());
    return;
  }
  if (auto* navigation = screen->navigationController())
    navigation->pushViewController(QMTVBindedListViewController::initWithAlbum(album), true);
}

// Needs linkToSend, which is absent for a footprint, an empty key or an empty activity address.
// The thumbnail is always reduced under the WeChat limit whatever shouldCompressImage says, and is
// null when the model has no preview.
void PXShareDispatch::shareModelToWeiXinForScene(const PXShareModel& model, int scene) {
  auto link = model.linkToSend();
  if (!link) return logInfo(kShare, "no link to send to WeChat");
  ShareMessage message;
  message.kind = ShareMessage::Kind::WebPage;
  message.title = model.title();
  message.description = model.description().value_or("");
  message.url = *link;
  message.thumbnail = pxSharePicture(model, true, kPXWeChatThumbnailByteLimit);
  message.scene = scene;
  ShareClient::weChat().sendMessage(message);
}

// Reduction here follows shouldCompressImage before JPEG encoding. scene is fixed at 1, and the
// client's return code goes to handleQQSendResult, which shows nothing for 0.
void PXShareDispatch::shareToQQWithModel(const PXShareModel& model) {
  auto link = model.linkToSend();
  if (!link) return logInfo(kShare, "no link to send to QQ zone");
  ShareMessage message;
  message.kind = ShareMessage::Kind::WebPage;
  message.title = "分享一个相册";
  message.description = model.description().value_or("");
  message.url = *link;
  if (auto bytes = jpegOf(pxSharePicture(model, model.shouldCompressImage, kPXSharePictureByteLimit)))
    message.imageData = *bytes;
  message.scene = 1;
  handleQQSendResult(ShareClient::qq().sendMessage(message));
}

// Needs no link, so Weibo stays in every box. The picture is the unreduced preview as PNG (640×480
// in the tests), and a model without a preview sends text only.
void PXShareDispatch::shareToWeiboWithModel(const PXShareModel& model) {
  ShareMessage message;
  message.kind = ShareMessage::Kind::Image;
  message.text = model.description().value_or("");
  if (model.previewImage())
    if (auto png = imagePNGRepresentation(*model.previewImage())) message.imageData = std::move(*png);
  ShareClient::weibo().sendMessage(message);
}

// detailURL may be nullopt here, as for a footprint. The kit's isValid then refuses the message
// and the alert shows instead of a send.
void PXShareDispatch::shareModelToCorVaneForSceen(const PXShareModel& model, int scene) {
  auto news = CVApiNewsObject::object();
  news->description = model.description();
  news->thumbImageData = pxSharePicture(model, model.shouldCompressImage, kPXSharePictureByteLimit);
  news->detailURL = model.linkToSend();
  auto message = CVApiMessage::messageWithMedia(news, scene);
  if (!CVApiMessage::isValid(message.get())) return showPlainAlert("生成的柯凡信息无效", "确定");
  CVApiSDK::sendRequest(*CVApiSendMessageRequest::requestWithMessage(message));
}

// The capability check comes first, so its alert shows even without a kept screen. The composer
// reports to this dispatch through a weak delegate, whose callback dismisses it and clears
// ViewUtil.
void PXShareDispatch::shareToMessageWithModel(const PXShareModel& model) {
  if (!MessageComposeViewController::canSendText()) return showPlainAlert("设备无法发送短信", "我知道了");
  auto screen = keptScreen();
  if (!screen) return;
  auto composer = std::make_shared<MessageComposeViewController>();
  composer->setMessageComposeDelegate(weak_from_this());
  composer->setBody(model.description().value_or(""));
  if (auto bytes = jpegOf(pxSharePicture(model, model.shouldCompressImage, kPXSharePictureByteLimit)))
    composer->addAttachmentData(std::move(*bytes), kPasteboardTypeJPEG, "cover.jpg");
  screen->presentViewController(composer, true);
}

// The progress overlay is dismissed before anything else. A device without mail opens the bare
// "mailto:" URL and no composer is made.
void PXShareDispatch::shareToMailWithModel(const PXShareModel& model) {
  QMProgressController::dismiss();
  if (!MailComposeViewController::canSendMail()) {
    Application::shared().openURL(*URL::parse("mailto:"));
    return;
  }
  auto screen = keptScreen();
  if (!screen) return;
  auto composer = std::make_shared<MailComposeViewController>();
  composer->setMailComposeDelegate(weak_from_this());
  // false marks the body as plain text rather than HTML.
  composer->setMessageBody(model.description().value_or(""), false);
  if (auto bytes = jpegOf(pxSharePicture(model, model.shouldCompressImage, kPXSharePictureByteLimit)))
    composer->addAttachmentData(std::move(*bytes), "image/jpeg", "cover.jpg");
  screen->presentViewController(composer, true);
}

// Both a missing and an empty link stop before the pasteboard, which then keeps its previous text.
void PXShareDispatch::copyLinkOfModel(const PXShareModel& model) {
  auto link = model.linkToSend();
  if (!link || link->empty()) return logInfo(kShare, "no link to copy");
  GeneralPasteboard::setString(*link);
  QMProgressController::showSuccessMessage("复制分享链接成功");
}

// Turns the QQ client's send code into an error overlay. 0 and any code not listed return without
// showing anything.
void PXShareDispatch::handleQQSendResult(int code) {
  const char* message = nullptr;
  switch (code) {
    case 1: message = "未安装QQ"; break;
    case 2: message = "API接口不支持"; break;
    case 3:
    case 4:
    case 5: message = "发送参数错误"; break;
    case 6: message = "App未注册"; break;
    case -1: message = "发送失败"; break;
    default: return;
  }
  QMProgressController::showErrorMessage(message);
}

// Dismisses from the kept screen when ViewUtil still has one, otherwise from the composer itself.
// clear then drops the kept screen in both cases.
void PXShareDispatch::messageComposeViewControllerDidFinishWithResult(MessageComposeViewController& controller,
                                                                      MessageComposeResult) {
  if (auto screen = keptScreen()) screen->dismissViewControllerAnimated(true);
  else controller.dismissViewControllerAnimated(true);
  ViewUtil::sharedInstance()->clear();
}

// Same dismissal and clear as the message callback; the result and the error are not read.
void PXShareDispatch::mailComposeControllerDidFinishWithResult(MailComposeViewController& controller,
                                                               MailComposeResult, const OptionalError&) {
  if (auto screen = keptScreen()) screen->dismissViewControllerAnimated(true);
  else controller.dismissViewControllerAnimated(true);
  ViewUtil::sharedInstance()->clear();
}
