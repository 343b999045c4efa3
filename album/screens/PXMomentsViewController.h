// PXMomentsViewController: the moments timeline, every photo of the user,
// local and stored, as day moments (newest first) in a PXMomentCollectionView
// fed by a PXMomentsDataProvider; and, with `isForPickingUp`, the photo
// picker of an album (only stored moments, with all their photos; no sync,
// no covers, no pull to refresh, no empty view; a bottom "添加到相册" button).
//
// The storyboard "Pixory" (`QMRegisterAlbumScreensInterface`): the initial
// scene "pixoryTabBar", a tab-bar controller whose tab 0 is a QMPictureNav
// around the scene "PXMomentsViewController" (this screen) and tab 1 a
// QMPictureNav around a plain screen "相册"; the scene's segue
// "SegueMomentToVenue" presents a navigation controller around the place
// picker (PXVenueViewController.h), whose scene the picker adds.
//
// Timeline mode, from `viewDidLoad`: the loading view at once, the title
// "时光", the menu button, the pull header, the backup tip in the header
// slot (tag 2236962) while the banner wants to show, then the
// permission-and-sync start, again on each "QMMenuDidSelectedPhotoRowNotification":
//   - the photo-library answer (hopped to the main thread) is ignored within
//     kPXPermissionAnswerInterval of the last accepted answer of the process;
//   - denied: the permission cover (tag 2456) over the tab-bar controller's
//     view (brought to the front when there), nothing more; granted: the
//     cover goes;
//   - never synced: the first sync (forced, retrying, reloading) behind the
//     first-sync cover (tag 65427; a cover already there starts nothing),
//     fed the progress on the main thread; success removes it and reloads;
//     a failure (after its retries) removes it too and shows the server
//     error's alert ("网络故障"), so that the next start syncs again;
//   - synced and the provider has a cache: a normal sync (none while one
//     runs); otherwise the loading view after 0.33 s, the shared cache
//     reloaded, then a reload and a normal sync.
// A sync's end removes the loading view, reloads when it changed the data
// and shows the server error's alert for a failure. A pull to refresh runs a
// forced sync; refreshing ends 1 s after it completed.
// `reloadTableView` (main thread) takes the shared cache (its remote-only
// copy in picker mode), shows the empty view "还没有照片呢，赶紧拍一张吧！"
// only when a loaded cache has no moment, reloads the list and removes the
// loading view. "QMMomentCacheDidChangedNotification" reloads;
// "PXShareBoxDismissNotifiction" leaves selection mode and removes the key
// window's view tagged 168899. A tapped photo opens the photo viewer over the
// cache's photos; the place picker's segue records event 3057 in page 3008.
// Selection mode here is the list's multiple selection. Entering it lays an
// edit navigation bar (an item "请选择图片" with a plain "取消") over the
// navigation bar and a type 1 PXToolbar (share, add to album, print,
// delete) over the tab bar, both held weakly and laid out again with the
// screen; leaving removes them. The title follows the selection ("已选中%i张
// 图片"), the toolbar is enabled exactly while a photo is selected. Share
// (event 3028) goes to the sharing module with the selected photos; add to
// album (3031) refuses, with its alert, photos not yet stored ("开启备份"
// pushes "QMSetPhotoUploadViewController" of "QMSettingStoryboard" when
// backup is off), else presents the album picker; print leaves the mode,
// then presents the print module's screen of the photos; delete (3032)
// confirms and deletes through the session, leaving the mode on success.
// In picker mode "添加到相册" adds the selection to the screen's album
// ("QM_NOTIFICATION_ADD_PHOTOS_ALBUM_FINISH"), shows "添加成功" or
// "添加失败", dismisses, and after a success posts
// "AddNewPhotosToAlbumFinishNotification" with the album as object.
//
// Threads: main thread only; the sync's progress and the permission answer
// are moved there. Ownership: the screen owns its list, provider, header,
// banner and button; the covers live in the tab-bar controller's view; sync
// and library callbacks hold the screen weakly.
// Failure: a failed sync shows the server error's alert and keeps what was
// shown; nobody signed in (no sync manager): no sync starts.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "album/model/Models/QMAlbum.h"
#include "album/screens/PXBackupTipView.h"
#include "album/screens/PXExpandableCollectionView.h"
#include "album/screens/PXMomentLayout.h"
#include "album/screens/PXMomentsDataProvider.h"
#include "album/screens/PXVenueViewController.h"
#include "app/Categories/QMObservers.h"
#include "app/Startup/QMOpenURLResponse.h"
#include "app/ViewController/QMBaseViewController.h"
#include "browser/PXToolbar.h"
#include "browser/TavoRefreshTableHeaderView.h"
#include "platform/ui/bars.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"

inline constexpr const char* kPXPixoryStoryboardName = "Pixory";
inline constexpr const char* kPXPixoryTabBarIdentifier = "pixoryTabBar";
inline constexpr const char* kPXMomentsViewControllerIdentifier = "PXMomentsViewController";
inline constexpr const char* kPXVenueNavigationIdentifier = "PXVenueNavigation";
inline constexpr const char* PXShareBoxDismissNotifiction = "PXShareBoxDismissNotifiction";
inline constexpr std::int64_t kPXFirstSyncCoverTag = 65427;
inline constexpr std::int64_t kPXPermissionCoverTag = 2456;
inline constexpr std::int64_t kPXShareBoxLeftoverTag = 168899;
inline constexpr double kPXPermissionAnswerInterval = 0.3;
inline constexpr double kPXRefreshEndDelay = 1;
inline constexpr const char* kPXMomentsEmptyText = "还没有照片呢，赶紧拍一张吧！";
inline constexpr const char* kAddNewPhotosToAlbumFinishNotification = "AddNewPhotosToAlbumFinishNotification";
inline constexpr const char* kPXBackupOnNotStoredText = "部分照片未上传时不能添加到相册哦，请等待上传后再进行添加~";
inline constexpr const char* kPXBackupOffNotStoredText =
    "部分照片未上传时不能添加到相册哦，请你开启自动备份后，再进行添加~";

void QMRegisterAlbumScreensInterface();

// The list with a header slot above its first section.
class PXMomentCollectionView : public PXExpandableCollectionView {
 public:
  using PXExpandableCollectionView::PXExpandableCollectionView;
  platform::View* headerView() const;
  // Nothing changes when `view` is the slot's view already; otherwise the
  // old one goes and `view` (when given) is tagged and added. In both cases
  // the layout drops its decoration flag and is invalidated.
  void setHeaderView(const std::shared_ptr<platform::View>& view);
  void layoutHeaderView();
};

class PXMomentsViewController : public QMBaseViewController,
                                public QMObservers,
                                public QMMomentsSelecting,
                                public PXMomentsDataProviderDelegate,
                                public PXBackupTipViewDelegate,
                                public PXToobarDelegate {
 public:
  PXMomentsViewController();
  ~PXMomentsViewController() override;

  static std::optional<std::string> storyboardName() { return std::string(kPXPixoryStoryboardName); }
  static std::optional<std::string> storyboardIdentifier() {
    return std::string(kPXMomentsViewControllerIdentifier);
  }
  // Forgets the process's last accepted permission answer.
  static void resetPermissionAnswerTime();

  bool isForPickingUp() const { return isForPickingUp_; }
  void setIsForPickingUp(bool picking) { isForPickingUp_ = picking; }
  const std::shared_ptr<QMAlbum>& album() const { return album_; }
  void setAlbum(std::shared_ptr<QMAlbum> album) { album_ = std::move(album); }
  const std::shared_ptr<PXMomentsDataProvider>& dataProvider() const { return dataProvider_; }
  const std::shared_ptr<PXBackupTipView>& backupTipView() const { return backupTipView_; }
  const std::shared_ptr<platform::Label>& titleLabel() const { return titleLabel_; }
  const std::shared_ptr<platform::Button>& addToAlbumButton() const { return addToAlbumButton_; }
  std::shared_ptr<PXMomentCollectionView> momentCollectionView() const { return tableView_; }

  void loadView() override;
  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  void viewDidLayoutSubviews() override;
  void setEditing(bool editing, bool animated) override;
  void prepareForSegue(platform::StoryboardSegue& segue, const platform::Value& sender) override;

  // QMMomentsSelecting
  bool isSelectingMode() const override;
  void enterSelectingModeAndReciveDataReloadEvent() override;

  // PXMomentsDataProviderDelegate
  void momentsDataProviderSelectedPhotosChanged(PXMomentsDataProvider& provider) override;
  void momentsDataProviderDidSelectPhotoCell(PXMomentsDataProvider& provider, PXPhotoSquareCell& cell) override;
  std::shared_ptr<PXExpandableCollectionView> tableView() override { return tableView_; }
  platform::ViewController& momentsViewController() override { return *this; }
  void reloadTableView() override;
  void toggleSelectingMode(bool on) override;
  std::shared_ptr<TavoRefreshTableHeaderView> refreshHeaderView() override { return refreshHeaderView_; }
  void pullToRefresh() override;
  bool isRefreshing() override { return isRefreshing_; }

  // PXBackupTipViewDelegate
  void backupTipViewActionButtonClicked(PXBackupTipView& view, platform::Control& sender) override;
  void backupTipViewShowTipViewWithAnimated(PXBackupTipView& view, bool animated) override;
  void backupTipViewHideTipViewWithAnimated(PXBackupTipView& view, bool animated, double delay) override;

  void requestPermissionAndInvokeSyncManagerAndBlockUI(bool blockUI);

  // Selection mode's bars (nothing outside the mode).
  std::shared_ptr<platform::NavigationBar> editNavigationBar() const { return editNavigationBar_.lock(); }
  const std::shared_ptr<platform::NavigationItem>& editNavigationItem() const { return editNavigationItem_; }
  std::shared_ptr<PXToolbar> toolbar() const { return toolbar_.lock(); }
  void onClickedCancelEditItem();
  void refreshToolbarButtons();
  // PXToobarDelegate
  void toolbarOnClickedButtonWithOperation(PXToolbar& toolbar, int operation, PXToolbarButton& sender) override;
  void toolbarShareButtonClicked();
  void addPhotosToAlbum(const std::vector<std::shared_ptr<PXPhoto>>& photos);
  void onClickedAddToAlbumButton();

 private:
  platform::View* coverHost();
  void permissionAnswered(const platform::OptionalError& error);
  void toggleRequestPermissionCover(bool show);
  void startNormalMomentSync();
  void startFirstMomentSync();
  void firstSyncCompleted(bool success, bool changed, const platform::OptionalError& error);
  void performSyncFinished(bool success, bool changed, const platform::OptionalError& error);
  void pullSyncFinished(bool success, bool changed, const platform::OptionalError& error);
  void doneLoadingTableViewData();
  void shareBoxDismissed();

  bool isForPickingUp_ = false;
  std::shared_ptr<QMAlbum> album_;
  std::shared_ptr<PXMomentCollectionView> tableView_;
  std::shared_ptr<PXMomentLayout> layout_;
  std::shared_ptr<PXMomentsDataProvider> dataProvider_;
  std::shared_ptr<TavoRefreshTableHeaderView> refreshHeaderView_;
  bool isRefreshing_ = false;
  std::shared_ptr<platform::Label> titleLabel_;
  std::shared_ptr<PXBackupTipView> backupTipView_;
  std::shared_ptr<platform::Button> addToAlbumButton_;
  std::weak_ptr<platform::NavigationBar> editNavigationBar_;
  std::shared_ptr<platform::NavigationItem> editNavigationItem_;
  std::weak_ptr<PXToolbar> toolbar_;
};
