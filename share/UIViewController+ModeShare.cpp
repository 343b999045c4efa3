/*
 * Attaches one PXModeShare helper to a screen through the screen's attributes and runs shares from
 * it. shareObject stores the object, source type and asset size under kParaDictKey, then branches:
 * files go straight to a share link, albums commit with template 0, and photos are checked for
 * upload and then offered a selection sheet whose buttons commit with template 0 or 1. Photo and
 * album commits load a cover image first, then ask the picture client for a share key and show a
 * preview or call ViewUtil's shareModel; an empty album instead pushes a bound-list screen. Every
 * async callback holds the helper weakly and gives up once it or its screen is gone.
 */
#include "share/UIViewController+ModeShare.h"

#include <string>

#include "album/model/Cache/PXAssetCacheManager.h"
#include "album/model/Client/QMPictureClient.h"
#include "album/model/Models/PXPhoto.h"
#include "album/model/Models/QMAlbum.h"
#include "album/screens/PXMomentsViewController.h"
#include "app/Categories/QMViewControllerExtensions.h"
#include "app/Utilities/UIHelper.h"
#include "app/View/ViewUtil.h"
#include "platform/core/check.h"
#include "platform/core/log.h"
#include "platform/image/named_images.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/storyboard.h"
#include "platform/ui/window.h"
#include "share/PXShareModel.h"
#include "share/PXSharePreviewViewController.h"
#include "share/TVViewController/QMTVBindedListViewController.h"
#include "transfer/Services/QMFileService/QMFileService.h"

using namespace platform;

namespace {

const LogCategory kShare{"share"};
constexpr const char* kFetchingLink = "正在获取分享链接";
constexpr const char* kShareFailed = "分享时出错，请稍后重试";

// The screen must already be owned by a shared_ptr for shared_from_this to succeed.
std::shared_ptr<ViewController> strongOf(ViewController& screen) {
  return std::static_pointer_cast<ViewController>(screen.shared_from_this());
}

void showAlert(const std::string& title, const std::string& message, const std::string& button) {
  AlertView::create(title, message, {}, button)->show();
}

// The server-error alert for the error, or the share failure when that alert
// does not show one.
void showShareError(ViewController& screen, const Error& error) {
  if (!UIHelper::presentAlertViewForServerError(error)) showErrorMsg(screen, kShareFailed);
}

// A cover that cannot even be asked for (a photo with neither id): the load
// answers nothing, so the share ends here.
void coverMissing(ViewController& screen, const PXPhoto& cover) {
  logWarning(kShare, "failed, cannot fetch coverPhoto: " + cover.description());
  hideLoadingTip(screen);
}

}  // namespace

void shareObject(ViewController& screen, const QMShareObject& object, int sourceType, int assetSize) {
  // Every call on the same screen reuses the one helper cached in its attributes.
  PXModeShare::forScreen(screen)->shareObject(object, sourceType, assetSize);
}

std::shared_ptr<PXModeShare> PXModeShare::forScreen(ViewController& screen) {
  // A helper cached by an earlier call is returned as is, so a screen gets one helper.
  if (auto existing = screen.attributes().get(kPXModeShareKey).object<PXModeShare>()) return existing;
  auto helper = std::make_shared<PXModeShare>(strongOf(screen));
  screen.attributes().set(kPXModeShareKey, Value::object(helper));
  return helper;
}

std::shared_ptr<QMShareObject> PXModeShare::sharedObjectOf(const ViewController& screen) {
  // This reads back the object that shareObject stored under kParaDictKey.
  return screen.attributes().get(kParaDictKey)["object"].object<QMShareObject>();
}

std::optional<int> PXModeShare::sourceTypeOf(const ViewController& screen) {
  const Value source = screen.attributes().get(kParaDictKey)["source"];
  // A missing or non-numeric source answers nothing rather than 0.
  if (!source.isNumber()) return std::nullopt;
  return static_cast<int>(source.intValue());
}

void PXModeShare::shareObject(const QMShareObject& object, int sourceType, int assetSize) {
  assertOnMain();
  auto s = screen();
  if (!s) return;
  // The parameters are stored before branching, because commitShareWithTemplatedId, reached later
  // from the selection sheet, reads object, source and size back from here. A copy of the object
  // is stored.
  s->attributes().set(kParaDictKey, Value(Dict{{"object", Value::object(std::make_shared<QMShareObject>(object))},
                                               {"source", sourceType},
                                               {"size", assetSize}}));
  // Unknown source types reach the sheet, but a commit from there finds no matching source and
  // does nothing.
  switch (sourceType) {
    case kQMShareSourceFile: return comomitShareWithFile(object.file);
    case kQMShareSourceAlbum: return commitShareWithTemplatedId(0);
    case kQMShareSourcePhotos: return checkLocalPhotos(object.photos);
    default: return showShareSelectionView();
  }
}

void PXModeShare::checkLocalPhotos(const std::vector<std::shared_ptr<PXPhoto>>& photos) {
  for (const auto& photo : photos) {
    // A photo without a remote id has not been uploaded; a single such photo (or a null entry)
    // stops the whole share with an alert.
    if (!photo || !photo->remoteID.get()) {
      showAlert("分享提示", "部分照片未上传时不能分享哦，请等待上传后再进行分享~", "好的");
      return;
    }
  }
  // An empty list passes the loop untouched, so it is caught here and only logged.
  if (photos.empty()) return logInfo(kShare, "no photos to share");
  showShareSelectionView();
}

View* PXModeShare::parentViewForPopup() const {
  auto s = screen();
  if (!s) return nullptr;
  // The navigation controller is preferred when there is one; either way the sheet goes into the
  // window of that controller's view, so it covers the whole window.
  ViewController* holder = s->navigationController() ? static_cast<ViewController*>(s->navigationController()) : s.get();
  // Without a loaded view there is no window to host the sheet, and the caller logs and gives up.
  if (!holder->isViewLoaded()) return nullptr;
  return holder->view()->window();
}

void PXModeShare::showShareSelectionView() {
  View* parent = parentViewForPopup();
  if (!parent) return logInfo(kShare, "no window for the share selection");
  // The sheet reports button taps back to this helper through a weak reference.
  auto sheet = PXShareSelectionView::instanceWithDelegate(weak_from_this());
  if (!sheet) return;
  sheet->setFrame(parent->bounds());
  parent->addSubview(sheet);
}

void PXModeShare::shareSelectionViewOnClickedNormalBtn(PXShareSelectionView& view, Button&) {
  view.removeFromSuperview();
  // The normal button commits with template 0, and the moment button below commits with 1.
  commitShareWithTemplatedId(0);
}

void PXModeShare::shareSelectionViewOnClickedMomentBtn(PXShareSelectionView& view, Button&) {
  view.removeFromSuperview();
  commitShareWithTemplatedId(1);
}

void PXModeShare::shareSelectionViewOnClickedCancelBtn(PXShareSelectionView& view, Button*) {
  view.removeFromSuperview();
}

void PXModeShare::commitShareWithTemplatedId(std::int64_t templateId) {
  auto s = screen();
  if (!s) return;
  const Value para = s->attributes().get(kParaDictKey);
  // These are the parameters from the last shareObject call on this screen.
  auto object = para["object"].object<QMShareObject>();
  if (!object) return logInfo(kShare, "no share parameters to commit");
  const int size = static_cast<int>(para["size"].intValue());
  // Only photos and albums are committed from here; files are shared directly by shareObject.
  switch (para["source"].intValue()) {
    case kQMShareSourcePhotos: return sharePhotos(object->photos, templateId, size);
    case kQMShareSourceAlbum: return shareAlbum(object->album, templateId, size);
    default: return;
  }
}

void PXModeShare::sharePhotos(const std::vector<std::shared_ptr<PXPhoto>>& photos, std::int64_t templateId,
                              int assetSize) {
  auto s = screen();
  // Only the first photo is the cover; a null first photo ends the share before any loading tip
  // appears.
  if (!s || photos.empty() || !photos.front()) return;
  showLoadingTip(*s, kFetchingLink);
  // The share request is sent only after the cover image arrives, and that image becomes the
  // preview's cover.
  withCover(photos.front(), assetSize, [photos, templateId](PXModeShare& self, ImagePtr image) {
    std::weak_ptr<PXModeShare> weak = self.weak_from_this();
    QMPictureClient::sharedClient()->sharePhotos(
        photos, templateId, [weak, image](const std::optional<std::string>& key, const OptionalError& error) {
          auto self = weak.lock();
          auto s = self ? self->screen() : nullptr;
          if (!s) return;
          hideLoadingTip(*s);
          if (!key || key->empty()) return showErrorMsg(*s, kShareFailed);
          if (error) return showShareError(*s, *error);
          self->showSharePreview(*key, image);
        });
  });
}

void PXModeShare::showSharePreview(const std::string& key, ImagePtr cover) {
  auto s = screen();
  if (!s) return;
  auto board = Storyboard::storyboardWithName(kPXPixoryStoryboardName);
  // A missing storyboard and a scene of another class both end in the logged warning.
  auto preview = std::dynamic_pointer_cast<PXSharePreviewViewController>(
      board ? board->instantiateViewControllerWithIdentifier(kPXSharePreviewViewControllerIdentifier) : nullptr);
  if (!preview) return logWarning(kShare, "no share preview scene in the storyboard");
  preview->setShareModel(std::make_shared<PXShareModel>(key, kPXShareSourcePhotos, std::move(cover)));
  // An existing navigation stack gets the preview pushed; a screen outside one presents it wrapped
  // in a new navigation controller.
  if (auto* navigation = s->navigationController()) {
    navigation->pushViewController(preview, true);
    return;
  }
  s->presentViewController(std::make_shared<NavigationController>(preview), true);
}

void PXModeShare::shareAlbum(const std::shared_ptr<QMAlbum>& album, std::int64_t templateId, int assetSize) {
  auto s = screen();
  if (!s || !album) return;
  showLoadingTip(*s, kFetchingLink);
  std::weak_ptr<PXModeShare> weak = weak_from_this();
  // An empty album has no cover to load, so the share is requested at once. On success its
  // bound-list screen is pushed, but only when the screen sits in a navigation stack.
  if (album->pictureCount == 0) {
    QMPictureClient::sharedClient()->shareAlbum(
        album, templateId, [weak, album](const std::optional<std::string>& key, const OptionalError& error) {
          auto self = weak.lock();
          auto s = self ? self->screen() : nullptr;
          if (!s) return;
          hideLoadingTip(*s);
          if (error) return showShareError(*s, *error);
          if (!key || key->empty()) return showErrorMsg(*s, kShareFailed);
          if (auto* navigation = s->navigationController())
            navigation->pushViewController(QMTVBindedListViewController::initWithAlbum(album), true);
        });
    return;
  }
  // Other albums load their cover first, as photos do, then pass the key and image to ViewUtil's
  // shareModel.
  withCover(coverPhotoWithAlbum(*album), assetSize, [album, templateId](PXModeShare& self, ImagePtr image) {
    std::weak_ptr<PXModeShare> weak = self.weak_from_this();
    QMPictureClient::sharedClient()->shareAlbum(
        album, templateId, [weak, image](const std::optional<std::string>& key, const OptionalError& error) {
          auto self = weak.lock();
          auto s = self ? self->screen() : nullptr;
          if (!s) return;
          hideLoadingTip(*s);
          if (error) return showShareError(*s, *error);
          if (!key || key->empty()) return showErrorMsg(*s, kShareFailed);
          ViewUtil::sharedInstance()->shareModel(QMShareRequest{*key, kQMShareSourceAlbum, image}, *s);
        });
  });
}

void PXModeShare::withCover(const std::shared_ptr<PXPhoto>& cover, int assetSize,
                            std::function<void(PXModeShare& self, ImagePtr image)> then) {
  auto s = screen();
  if (!s) return;
  // No load callback will come without a cover, so the tip is hidden here.
  if (!cover) {
    logWarning(kShare, "failed, no cover photo");
    return hideLoadingTip(*s);
  }
  std::weak_ptr<PXModeShare> weak = weak_from_this();
  auto load = PXAssetCacheManager::sharedInstance().downloadPhoto(
      *cover, assetSize,
      [weak, cover, then = std::move(then)](ImagePtr image, OptionalError, ImageCacheType, std::optional<std::string>) {
        auto self = weak.lock();
        auto s = self ? self->screen() : nullptr;
        if (!s) return;
        if (!image) return coverMissing(*s, *cover);
        then(*self, std::move(image));
      });
  // When downloadPhoto returns no load, the share ends at once and the tip is hidden.
  if (!load) coverMissing(*s, *cover);
}

void PXModeShare::comomitShareWithFile(const std::shared_ptr<QMFile>& file) {
  auto s = screen();
  if (!s || !file) return;
  showLoadingTip(*s, kFetchingLink);
  std::weak_ptr<PXModeShare> weak = weak_from_this();
  QMFileService::sharedService()->getFileShareLink(file, [weak](const XRAPIResponsePtr&, bool success,
                                                                const Value& data) {
    auto self = weak.lock();
    auto s = self ? self->screen() : nullptr;
    if (!s) return;
    const Value key = data["shareKey"];
    // The link must come back as nonempty text under "shareKey".
    if (!success || !key.isText() || key.stringValue().empty()) return showErrorMsg(*s, "获取分享链接失败");
    hideLoadingTip(*s);
    // Files are shared with a bundled icon instead of a cover image.
    ViewUtil::sharedInstance()->shareModel(QMShareRequest{key.stringValue(), kQMShareSourceFile, imageNamed("icon29")},
                                           *s);
  });
}

PXProgressLoadingViewDelegate* PXModeShare::screenAsPanelDelegate() const {
  auto s = screen();
  // A screen that implements the panel delegate handles the panel's events itself; otherwise the
  // helper's defaults below apply.
  return s ? dynamic_cast<PXProgressLoadingViewDelegate*>(s.get()) : nullptr;
}

void PXModeShare::uploadingShareFileViewOnClickedCancelButton(PXProgressLoadingView& view, Button& button) {
  // Forwarding comes first, so a screen with its own handling fully replaces the default.
  if (auto* own = screenAsPanelDelegate()) return own->uploadingShareFileViewOnClickedCancelButton(view, button);
  view.removeFromSuperview();
}

void PXModeShare::uploadingShareFileViewDidFinishAllTasks(PXProgressLoadingView& view) {
  if (auto* own = screenAsPanelDelegate()) return own->uploadingShareFileViewDidFinishAllTasks(view);
  view.removeFromSuperview();
  // Once every upload finishes, the default moves on to the share selection sheet.
  showShareSelectionView();
}

void PXModeShare::uploadingShareFileViewDidFailTasks(PXProgressLoadingView& view) {
  if (auto* own = screenAsPanelDelegate()) return own->uploadingShareFileViewDidFailTasks(view);
  view.removeFromSuperview();
  showAlert("提示", "上传文件失败", "知道了");
}
