// The share flows that any screen starts with one call:
// `shareObject(screen, object, sourceType, assetSize)` (source types of
// QMSharingModule.h: 0 display photos, 1 an album, 2 a cloud file; the asset
// size is the photo image cache's size code, 2 the large image).
//
// The call keeps the share parameters on the screen (its `attributes()`
// under "kParaDictKey": {"object", "source", "size"}), replacing earlier
// ones, and then:
//   - photos: if any has no remote id, the alert "分享提示" / "部分照片未上传时
//     不能分享哦，请等待上传后再进行分享~" / "好的" ends the share, nothing is
//     requested; otherwise the selection sheet (PXShareSelectionView) on the
//     window holding the screen: normal commits template 0, moment template
//     1, cancel (or a touch beside the buttons) ends it;
//   - an album: template 0 at once; an album with pictures: "正在获取分享链接",
//     the cover (the album's cover photo at the asset size), the share key,
//     then the share box with the TV target; an empty album: the key, then
//     the bound-TV list for the album pushed; an error: the server-error
//     alert (or "分享时出错，请稍后重试" for an error that alert does not show),
//     an answer with neither key nor error: "分享时出错，请稍后重试";
//   - a cloud file: "正在获取分享链接", the file's share link from the file
//     service, then the share box with the picture "icon29"; a failure or an
//     answer without "shareKey": "获取分享链接失败";
//   - any other source type: the selection sheet, whose choice leads nowhere.
// A photo commit: "正在获取分享链接", the first photo's image at the asset size
// (none: a log line, the tip hidden, the end), the share key for the photos
// with the template; no key: "分享时出错，请稍后重试"; a key with an error: the
// server-error alert; a key: the share preview (PXSharePreviewViewController
// of the storyboard "Pixory", with the model: key, type 0, the cover) pushed
// on the screen's navigation controller (so that the share clients' answer,
// handed by the URL routing to the top screen, reaches it), or presented in
// a navigation controller of its own when the screen has none.
//
// `PXModeShare::forScreen(screen)` is the screen's share helper (kept in its
// attributes): the delegate of the selection sheet and the default delegate
// of a progress panel (PXProgressLoadingView) for the screen: cancel removes
// the panel; all finished removes it and shows the selection sheet; failed
// removes it and shows the alert "提示" / "上传文件失败" / "知道了". A screen
// that is itself a PXProgressLoadingViewDelegate hears the panel instead.
//
// Threads: main thread only; the services answer on the main thread.
// Ownership: the screen's attributes hold the parameters and the helper; the
// helper and every waiting completion hold the screen weakly (a screen gone
// ends its share quietly). Failure: as above, by alerts and the progress
// overlay.
#pragma once

#include <functional>

#include <cstdint>
#include <memory>
#include <vector>

#include "app/Startup/QMSharingModule.h"
#include "platform/core/value.h"
#include "platform/ui/view_controller.h"
#include "share/PXProgressLoadingView.h"
#include "share/PXShareSelectionView.h"

inline constexpr const char* kParaDictKey = "kParaDictKey";
inline constexpr const char* kPXModeShareKey = "PXModeShare";

void shareObject(platform::ViewController& screen, const QMShareObject& object, int sourceType, int assetSize);

class PXModeShare : public PXShareSelectionViewDelegate,
                    public PXProgressLoadingViewDelegate,
                    public std::enable_shared_from_this<PXModeShare> {
 public:
  static std::shared_ptr<PXModeShare> forScreen(platform::ViewController& screen);
  explicit PXModeShare(std::weak_ptr<platform::ViewController> screen) : screen_(std::move(screen)) {}

  // The screen's share parameters, or nothing.
  static std::shared_ptr<QMShareObject> sharedObjectOf(const platform::ViewController& screen);
  static std::optional<int> sourceTypeOf(const platform::ViewController& screen);

  void shareObject(const QMShareObject& object, int sourceType, int assetSize);
  void checkLocalPhotos(const std::vector<std::shared_ptr<PXPhoto>>& photos);
  void showShareSelectionView();
  void comomitShareWithFile(const std::shared_ptr<QMFile>& file);
  void commitShareWithTemplatedId(std::int64_t templateId);
  void sharePhotos(const std::vector<std::shared_ptr<PXPhoto>>& photos, std::int64_t templateId, int assetSize);
  void shareAlbum(const std::shared_ptr<QMAlbum>& album, std::int64_t templateId, int assetSize);
  platform::View* parentViewForPopup() const;

  void shareSelectionViewOnClickedNormalBtn(PXShareSelectionView& view, platform::Button& button) override;
  void shareSelectionViewOnClickedMomentBtn(PXShareSelectionView& view, platform::Button& button) override;
  void shareSelectionViewOnClickedCancelBtn(PXShareSelectionView& view, platform::Button* button) override;
  void uploadingShareFileViewOnClickedCancelButton(PXProgressLoadingView& view, platform::Button& button) override;
  void uploadingShareFileViewDidFinishAllTasks(PXProgressLoadingView& view) override;
  void uploadingShareFileViewDidFailTasks(PXProgressLoadingView& view) override;

 private:
  std::shared_ptr<platform::ViewController> screen() const { return screen_.lock(); }
  PXProgressLoadingViewDelegate* screenAsPanelDelegate() const;
  void showSharePreview(const std::string& key, platform::ImagePtr cover);
  // Loads the cover at `assetSize`, then calls `then` with this share and the
  // picture while the screen is there; a cover that cannot be had ends the
  // share with the loading tip hidden.
  void withCover(const std::shared_ptr<PXPhoto>& cover, int assetSize,
                 std::function<void(PXModeShare& self, platform::ImagePtr image)> then);

  std::weak_ptr<platform::ViewController> screen_;
};
