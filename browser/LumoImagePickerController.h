// The photo and video multi-picker that the folder browser presents for an
// upload: a navigation container (LumoImagePickerController) whose root is
// the album list (LumoAlbumPickerController); a tapped album pushes its grid
// of tiles (LumoAssetTablePicker.h); the grid's "上传" hands the ticked
// assets, in the album's order, back through the container to its delegate.
// The picker only selects; the delegate uploads and dismisses it.
//
// Album list: titled "载入中..." until the first group arrives, then "照片"
// (or "视频" with `isVideo`). On the main loop's next pass after it loaded
// it enumerates the photo library's groups of all types; the library
// answers on its own queue, so each group hops to the main queue, where it
// is appended and the table reloads before the title changes. Before a group
// is counted or shown its filter is set on the group object (photos, or
// videos), and groups holding nothing under the filter are never listed. Row
// k ("LumoAlbumPickCell", below) reads "%@ (%d)" (name, count) with the group's
// poster image, or, for videos, the thumbnail of its newest video. A tap
// pushes the group's grid. The back button (the base screen's) dismisses
// the picker without a word to the delegate.
//
// A failed enumeration shows the alert tag 1000, "出错", message "%@ - %@"
// (the error's description and: "请允许云舟使用定位服务(在设置-定位服务或隐私中修改)"
// for −3312 or a 5.x system, "请允许云舟访问相册(在隐私中修改)" for −3311, else
// the error's recovery suggestion), button "我知道了", which cancels the
// picker (the delegate hears the cancel).
//
// Threads: main thread only; the library's answers are taken on its queue
// and hopped to the main queue, holding the list weakly. Ownership: the
// container holds its screens; the delegate, the container (`parent`) and
// the library are held weakly. Failure: library failures show the alert
// above; a library that never answers leaves "载入中...".
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/ViewController/QMBaseViewController.h"
#include "platform/photos/asset_library.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/screen.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/table_view_cell.h"

inline constexpr const char* kLumoAlbumPickCellIdentifier = "LumoAlbumPickCell";
inline constexpr double kLumoAlbumPickRowHeight = 83;
inline constexpr const char* kLumoAlbumPickBackgroundImage = "Photo-album_small_bg";
inline constexpr const char* kLumoAlbumPickerLoadingTitle = "载入中...";
inline constexpr const char* kLumoAlbumPickerPhotosTitle = "照片";
inline constexpr const char* kLumoAlbumPickerVideosTitle = "视频";
inline constexpr long kLumoAlbumPickerAlertTag = 1000;
inline constexpr const char* kLumoAccessDeniedByUserText = "请允许云舟访问相册(在隐私中修改)";
inline constexpr const char* kLumoAccessDeniedGloballyText = "请允许云舟使用定位服务(在设置-定位服务或隐私中修改)";

class LumoImagePickerController;

class LumoImagePickerControllerDelegate {
 public:
  virtual ~LumoImagePickerControllerDelegate() = default;
  virtual void lumoImagePickerController(LumoImagePickerController& picker,
                                         const std::vector<std::shared_ptr<platform::ALAsset>>& info) = 0;
  virtual void lumoImagePickerControllerDidCancel(LumoImagePickerController& picker) = 0;
};

class LumoImagePickerController : public platform::NavigationController {
 public:
  explicit LumoImagePickerController(std::shared_ptr<platform::ViewController> root);

  std::shared_ptr<LumoImagePickerControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<LumoImagePickerControllerDelegate> delegate) { delegate_ = std::move(delegate); }

  // Back to the root without animation, then the delegate hears the assets.
  void selectedAssets(const std::vector<std::shared_ptr<platform::ALAsset>>& assets);
  void cancelImagePicker();

  platform::StatusBarStyle preferredStatusBarStyle() const override { return platform::StatusBarStyle::LightContent; }
  platform::InterfaceOrientationMask supportedInterfaceOrientations() const override {
    return platform::kInterfaceOrientationMaskPortrait;
  }
  platform::InterfaceOrientation preferredInterfaceOrientationForPresentation() const override {
    return platform::InterfaceOrientation::Portrait;
  }
  void didReceiveMemoryWarning() override;

 private:
  std::weak_ptr<LumoImagePickerControllerDelegate> delegate_;
};

// A row of the album list (kLumoAlbumPickRowHeight high, with the
// disclosure indicator): a frame picture "Photo-album_small_bg" (stretched,
// caps of 7) at (12, 5), 68 × 72, under the album's picture at (12, 9),
// 68 × 69 (placed again at every layout pass), and the text after them in
// the system font of 16 points, grey 0.2, on a clear background.
class LumoAlbumPickCell : public platform::TableViewCell {
 public:
  LumoAlbumPickCell();
  const platform::ImageView& backgroundImageView() const { return *backgroundImageView_; }
  void layoutSubviews() override;

 private:
  std::shared_ptr<platform::ImageView> backgroundImageView_;
};

class LumoAlbumPickerController : public QMBaseTableViewController, public platform::AlertViewDelegate {
 public:
  LumoAlbumPickerController() = default;

  LumoImagePickerController* parent() const { return parent_.lock().get(); }
  void setParent(std::weak_ptr<LumoImagePickerController> parent) { parent_ = std::move(parent); }
  bool isVideo() const { return isVideo_; }
  void setIsVideo(bool video) { isVideo_ = video; }
  const std::vector<std::shared_ptr<platform::ALAssetsGroup>>& assetGroups() const { return assetGroups_; }
  // The listed groups: those holding anything under the filter, in order.
  std::vector<std::shared_ptr<platform::ALAssetsGroup>> shownGroups() const;

  void selectedAssets(const std::vector<std::shared_ptr<platform::ALAsset>>& assets);

  void viewDidLoad() override;
  void viewDidLayoutSubviews() override;
  std::int64_t tableViewNumberOfRowsInSection(platform::TableView& tableView, std::int64_t section) override;
  std::shared_ptr<platform::TableViewCell> tableViewCellForRowAtIndexPath(platform::TableView& tableView,
                                                                         platform::IndexPath indexPath) override;
  void tableViewDidSelectRowAtIndexPath(platform::TableView& tableView, platform::IndexPath indexPath) override;
  void alertViewClickedButtonAtIndex(platform::AlertView& alert, long buttonIndex) override;

  // The alert's second text for a failure of the library.
  static std::string accessFailureText(const platform::Error& error);

 private:
  void loadGroups();
  void groupArrived(const std::shared_ptr<platform::ALAssetsGroup>& group);
  void showFailure(const platform::Error& error);
  void applyFilter(platform::ALAssetsGroup& group) const;

  std::weak_ptr<LumoImagePickerController> parent_;
  bool isVideo_ = false;
  std::vector<std::shared_ptr<platform::ALAssetsGroup>> assetGroups_;
  std::weak_ptr<platform::ALAssetsLibrary> library_;
};
