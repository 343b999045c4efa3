// PXPrintPhotoViewController: the print queue, a full-screen grid of the
// photos on the print list (PXPrintPhotoService.h) from which the user
// removes photos and starts an order. Shown as the root of its own
// navigation controller, presented modally.
//
// - Normal mode: left "icon_navbar_cancel" (shows the floating button again
//   and closes), right "icon_navbar_print" (print) and "icon_navbar_select"
//   (selecting mode); the bottom bar "清空冲印队列" asks "确定清空冲印队列?"
//   ("取消", "清空") and, confirmed, empties the list and closes.
// - Selecting mode (the select item, or a long press on a cell): taps toggle
//   the cells; right "icon_navbar_cancel" leaves the mode; the bottom bar
//   "从冲印队列删除" removes the selected photos from the list, reloads, and
//   deletes their items with animation (or reloads the grid when its counts
//   do not match the list), then returns to normal mode.
// - Print: the camera-roll photos without a stored copy are uploaded as one
//   group of the upload engine (source 4, priority 1) under the progress
//   panel ("正在上传冲印照片"). After the group the list is reloaded and
//   checked once more: photos still without a stored copy bring the alert
//   "提示" / "上传文件失败" / "知道了" (so does a failed task), never a
//   second round; a cancel just reloads. Then the order is submitted: event
//   3084, the loading tip "正在生成订单...", a new entry object of the kit
//   with this screen as its delegate, the user's gifts and "sdk_launch"
//   granted, the file-storage token checked, a prints project (product type
//   1, auto-rotation allowed) of the photos' public image addresses handed
//   to the kit, and the kit's order screen presented. A photo with neither
//   a file-storage id nor a gcid forms no address and is left out.
// - "glwBackToAppButtonClicked" dismisses the presentation this screen
//   belongs to; `viewWillAppear` closes the screen when the list is empty.
// - Coupon tips (until "CouponTipsClosedByUser" is "YES") above the bottom
//   bar; its button (tag 1) closes them for good.
//
// Public image address: <scheme>://<download host>/rest/1.0/image?token=
// <token>&fileIds=<storage id>&timestamp=<ms>&uID=&acl=<md5>&zoom=original
// (for a photo known only by its gcid: "fileIds=<gcid>&source=plimbo&"
// before the timestamp); acl = MD5 of the id, the timestamp and the
// file-storage secret. The scheme is the environment table's
// "print_kit.image_scheme", "https" when absent.
//
// Threads: main thread only; the token callback is carried to the main
// queue. Ownership: made shared; completions hold the screen weakly; the
// progress panel belongs to the key window while it shows.
// Failure: an upload failure shows the alert and keeps the list; a token
// failure only hides the loading tip; the kit refusing the project hides
// the loading tip.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "album/screens/PXPhotoSquareCell.h"
#include "platform/core/notification_center.h"
#include "platform/text/url.h"
#include "platform/ui/collection_view.h"
#include "platform/ui/view_controller.h"
#include "print/GLWWidgetController.h"
#include "share/PXProgressLoadingView.h"

namespace platform {
class Button;
}
class GLWWidget;
class PXPhoto;

inline constexpr const char* kPXPrintScreenTitle = "冲印队列";
inline constexpr const char* kPXPrintCellReuseId = "photoSquareCell";
inline constexpr const char* kPXCouponTipsClosedKey = "CouponTipsClosedByUser";
inline constexpr const char* kGLWBackToAppNotification = "glwBackToAppButtonClicked";
inline constexpr std::int32_t kPXPrintUploadSource = 4;
inline constexpr std::int32_t kPXPrintUploadPriority = 1;
inline constexpr int kPXPrintSubmitEvent = 3084;

class PXPrintPhotoViewController : public platform::ViewController,
                                   public platform::CollectionViewDataSource,
                                   public platform::CollectionViewDelegate,
                                   public PXPhotoSquareCellDelegate,
                                   public PXProgressLoadingViewDelegate,
                                   public GLWWidgetDelegate {
 public:
  PXPrintPhotoViewController();
  // Adds the photos to the list first.
  explicit PXPrintPhotoViewController(const std::vector<std::shared_ptr<PXPhoto>>& photosToPrint);
  ~PXPrintPhotoViewController() override;

  const std::vector<std::shared_ptr<PXPhoto>>& photos() const { return photos_; }
  const std::vector<std::string>& photoIDsToRemove() const { return photoIDsToRemove_; }
  bool isSelectingMode() const { return isSelectingMode_; }
  const std::shared_ptr<platform::CollectionView>& photoListCollView() const { return grid_; }
  const std::shared_ptr<platform::Button>& removeButton() const { return removeButton_; }
  const std::shared_ptr<PXProgressLoadingView>& progressView() const { return progress_; }
  const std::shared_ptr<GLWWidget>& widget() const { return widget_; }

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidLayoutSubviews() override;

  void reloadData();
  void removeAllPhotosFromPrintList();
  void doCancel();
  void doSwitchToSelectingMode();
  void doCancelSelecting();
  void doRemove();
  void doRemoveAll();
  void doCheckLocalPhotosAndSubmitToGlimpera();
  void submitPhotosToPrint();
  void doDismissSelf();
  void hideCouponTips();

  // The public image address of a stored photo, or none (no id, or an
  // address that does not parse).
  static std::optional<platform::URL> publicURLForPhoto(const PXPhoto& photo, const std::string& token);
  // The promotion codes granted at a submit: the gifts' "code" values in
  // their order, then "sdk_launch".
  static std::vector<std::string> promotionCodes(const std::optional<platform::Value>& gifts);

  // Grid.
  std::int64_t collectionViewNumberOfItemsInSection(platform::CollectionView& view, std::int64_t section) override;
  std::shared_ptr<platform::CollectionViewCell> collectionViewCellForItemAtIndexPath(
      platform::CollectionView& view, platform::IndexPath indexPath) override;
  // Cells.
  void photoSquareCellDidLongPressed(PXPhotoSquareCell& cell) override;
  void photoSquareCellDidTap(PXPhotoSquareCell& cell);
  // Progress panel.
  void uploadingShareFileViewOnClickedCancelButton(PXProgressLoadingView& view, platform::Button& button) override;
  void uploadingShareFileViewDidFinishAllTasks(PXProgressLoadingView& view) override;
  void uploadingShareFileViewDidFailTasks(PXProgressLoadingView& view) override;
  // The kit.
  int bindUserIdWithPlimbo(const std::string& userIdMD5) override;

 private:
  void setSelectingMode(bool on);
  void applyBarsForMode();
  void removeProgressView();
  void showUploadFailedAlert();
  // Photos of `photos_` without a remote id whose camera-roll record is found.
  std::vector<std::shared_ptr<PXPhoto>> photosToUpload() const;
  void buildProjectWithToken(const std::string& token);
  std::weak_ptr<PXPrintPhotoViewController> weakSelf();

  std::vector<std::shared_ptr<PXPhoto>> photos_;
  std::vector<std::string> photoIDsToRemove_;
  std::vector<platform::IndexPath> photoPathsToRemove_;
  bool isSelectingMode_ = false;
  bool uploadRoundDone_ = false;
  std::shared_ptr<platform::CollectionView> grid_;
  std::shared_ptr<platform::Button> removeButton_;
  std::shared_ptr<platform::View> couponTips_;
  std::shared_ptr<PXProgressLoadingView> progress_;
  std::shared_ptr<GLWWidget> widget_;
  platform::Observation backToApp_;
};
