// PXShareDispatch: where every share that goes out as a link ends. Installed
// behind QMShareBox (sharing's registering call), so the web screen's
// activity share, `ViewUtil::shareModel` and the share flows reach this one
// dispatch.
//
// `shareModel(model, controller)`: keeps the screen in ViewUtil's
// `viewController` (weakly), sends it `hideLoadingTip`, and shows the share
// box (PXShareBox) over the window, with the TV target for an album (source
// type 1) and with the link targets (WeChat, QQ zone, copy link) only when
// the model has a link to send (`PXShareModel::hasShareLink`). A tap runs
// ViewUtil's `shareBoxDismissBlock` when set, closes the box, and then
// dispatches its code (codes of 11 and above, the cancel bar's -1 and the
// mask's tag among them, end there):
//   0   TV: the first stored album of "shareKey = ?" is handed to the bound-TV
//       list (`QMTVBindedListViewController::initWithAlbum`), pushed on the
//       screen's navigation controller; no album: a log line, nothing else
//   1,2 WeChat scene 0 / 1: a web page (title, description, link) with the
//       preview reduced under 32,768 bytes as thumbnail
//   3,4 QQ zone: a web page titled "分享一个相册" with the description, the
//       link and the JPEG (quality 1.0) of the preview, reduced under
//       1,048,576 bytes when `shouldCompressImage`; the send code goes to
//       `handleQQSendResult`
//   5   Weibo: the description and the preview's PNG
//   6,7 the messaging application, scene 0 / 1: a news card (description,
//       the picture as thumbnail, the link as detail URL); a message the kit
//       refuses shows the alert "生成的柯凡信息无效"
//   8   SMS: the message composer with the description and the picture as
//       "cover.jpg" of type "public.jpeg"; a device that cannot send texts
//       shows the alert "设备无法发送短信" ("我知道了")
//   9   mail: the progress overlay dismissed, the mail composer with the
//       description (plain) and the picture as "cover.jpg" ("image/jpeg"); a
//       device that cannot send mail opens "mailto:"
//   10  copy link: the link on the general pasteboard, "复制分享链接成功"
// A link target never sends or copies an empty link. Composers are presented
// from the kept screen and, when finished, dismissed from it; then ViewUtil
// forgets the share (`clear`).
//
// `handleQQSendResult(code)`: 1 "未安装QQ", 2 "API接口不支持", 3-5 "发送参数错误",
// 6 "App未注册", -1 "发送失败" as error messages; any other code nothing.
//
// Threads: main thread only. Ownership: made with std::make_shared and held
// by the QMShareBox slot; the box's tap handler holds the model strongly and
// the dispatch weakly; the box is held weakly (the window's mask owns it).
// Failure: as above, through alerts and the progress overlay; a screen that
// is gone presents nothing.
#pragma once

#include <cstdint>
#include <memory>

#include "app/ViewController/QMShareBox.h"
#include "platform/ui/compose_controllers.h"
#include "share/PXShareBox.h"
#include "share/PXShareModel.h"

inline constexpr std::uint64_t kPXWeChatThumbnailByteLimit = 32768;
inline constexpr std::uint64_t kPXSharePictureByteLimit = 1048576;

class PXShareDispatch : public QMShareBox,
                        public platform::MessageComposeViewControllerDelegate,
                        public platform::MailComposeViewControllerDelegate,
                        public std::enable_shared_from_this<PXShareDispatch> {
 public:
  void shareModel(const QMShareRequest& request, platform::ViewController& controller) override;
  void shareModel(std::shared_ptr<PXShareModel> model, platform::ViewController& controller);

  void handleTap(const std::shared_ptr<PXShareModel>& model, std::int64_t code);
  void shareModelToWeiXinForScene(const PXShareModel& model, int scene);
  void shareToQQWithModel(const PXShareModel& model);
  void shareToWeiboWithModel(const PXShareModel& model);
  void shareModelToCorVaneForSceen(const PXShareModel& model, int scene);
  void shareToMessageWithModel(const PXShareModel& model);
  void shareToMailWithModel(const PXShareModel& model);
  void copyLinkOfModel(const PXShareModel& model);
  void shareModelToTV(const PXShareModel& model);
  static void handleQQSendResult(int code);

  std::shared_ptr<PXShareBox> shareBox() const { return shareBox_.lock(); }

  void messageComposeViewControllerDidFinishWithResult(platform::MessageComposeViewController& controller,
                                                       platform::MessageComposeResult result) override;
  void mailComposeControllerDidFinishWithResult(platform::MailComposeViewController& controller,
                                                platform::MailComposeResult result,
                                                const platform::OptionalError& error) override;

 private:
  std::weak_ptr<PXShareBox> shareBox_;
};

// The picture a target sends: the preview reduced under `byteLimit` (when
// `reduce`), or the preview itself; nothing without a preview.
platform::ImagePtr pxSharePicture(const PXShareModel& model, bool reduce, std::uint64_t byteLimit);
