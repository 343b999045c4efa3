// PXPictureListViewController: the photos of one album as a grid of square
// thumbnails (a collection view controller laid out by `defaultLayout`:
// three columns, four on a 736-point-high phone; spacing 5; insets 5 at the
// top and sides, 50 at the bottom; background 0xEFECE9), in one of three
// modes:
//   - normal (`initWithAlbum`): an add tile (a null item) and then every
//     photo of the album (stored ones, then camera-roll ones); a stored
//     photo opens the photo viewer on the album's stored photos; the add
//     tile and the placeholder "点击来添加照片吧" (behind the cells, shown
//     while the album is empty) start adding photos; the bar carries back,
//     share and more (the album menu, PXNavigationBarMenuView.h);
//   - select (the menu's "选择文件"): the stored photos only, ticked in
//     tapping order; a type 2 PXToolbar (share, print, delete) enabled while
//     something is ticked; the title "已选择%d张图片" or "请选择图片";
//     `doCancelEdit` leaves it (the share preview calls it after a share);
//   - change cover (`initForChangeCoverWithAlbum`, or the menu's "更换封面"):
//     the stored photos less the current cover; "确定" is enabled by a pick
//     and disabled again by a reload that leaves nothing picked; a confirm
//     with nothing picked sends nothing.
// The grid refreshes on "AddNewPhotosToAlbumFinishNotification" and
// "AlbumMembershipDidUpdate" for its own album only, and on
// "QM_NOTIFICATION_DEL_PHOTOS_ALBUM_FINISH"; it answers the results of
// cancelling the album's share link and of removing it from its TV box.
// The menu's entries record events 3060, 3047, 3062, 3063 and 3064 in page
// 3011. A rename takes the typed name with its blanks removed and must be
// non-empty and differ from the current name.
//
// Threads: main thread only; the album manager's and picture client's
// completions arrive on the main queue. Ownership: the screen holds its
// album, photos and selection; the menu and toolbar are held weakly (their
// views own them); completions and observers hold the screen weakly, except
// the first photo fetch, which keeps it until it answered. Failure: service
// refusals are shown to the person ("获取列表失败", "删除失败",
// "更换封面失败", "重命名失败", the result's error message); nothing throws.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "album/model/Models/PXPhoto.h"
#include "album/model/Models/QMAlbum.h"
#include "album/screens/PXNavigationBarMenuView.h"
#include "album/screens/PXPlaceholderView.h"
#include "app/Categories/QMObservers.h"
#include "browser/PXToolbar.h"
#include "platform/ui/collection_view_controller.h"
#include "platform/ui/collection_view_layout.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"

inline constexpr const char* kPXPictureCellIdentifier = "PictureCell";
inline constexpr const char* kPXChangeCoverCellIdentifier = "ChangeCoverCell";
inline constexpr unsigned long kPXAlbumPage = 3011;
inline constexpr int kPXPictureCellAssetSize = 160;

class PXPictureListViewController;

class PXAddPictureView : public platform::View {
 public:
  PXAddPictureView(const platform::Rect& frame, platform::ImagePtr image, const std::string& title);
  const std::shared_ptr<platform::ImageView>& imageView() const { return imageView_; }
  const std::shared_ptr<platform::Label>& label() const { return label_; }
  void layoutSubviews() override;

 private:
  std::shared_ptr<platform::ImageView> imageView_;
  std::shared_ptr<platform::Label> label_;
};

class PXBasePictureCell : public platform::CollectionViewCell {
 public:
  explicit PXBasePictureCell(const platform::Rect& frame = {});
  const std::shared_ptr<platform::ImageView>& imageView() const { return imageView_; }
  const std::shared_ptr<PXPhoto>& photo() const { return photo_; }
  // Null: the add tile (only PXPictureCell shows one).
  virtual void setPhoto(const std::shared_ptr<PXPhoto>& photo);
  void layoutSubviews() override;

 private:
  std::shared_ptr<platform::ImageView> imageView_;
  std::shared_ptr<PXPhoto> photo_;
};

class PXPictureCell : public PXBasePictureCell {
 public:
  explicit PXPictureCell(const platform::Rect& frame = {});
  const std::shared_ptr<platform::ImageView>& checkLayerView() const { return checkLayerView_; }
  const std::shared_ptr<platform::ImageView>& uploadingIconView() const { return uploadingIconView_; }
  const std::shared_ptr<PXAddPictureView>& addPictureView() const { return addPictureView_; }
  void setBaseVC(std::weak_ptr<PXPictureListViewController> grid) { baseVC_ = std::move(grid); }
  void setPhoto(const std::shared_ptr<PXPhoto>& photo) override;
  void setSelected(bool selected) override;
  void layoutSubviews() override;

 private:
  std::shared_ptr<platform::ImageView> checkLayerView_;
  std::shared_ptr<platform::ImageView> uploadingIconView_;
  std::shared_ptr<PXAddPictureView> addPictureView_;
  std::weak_ptr<PXPictureListViewController> baseVC_;
};

class PXChangeCoverCell : public PXBasePictureCell {
 public:
  explicit PXChangeCoverCell(const platform::Rect& frame = {});
  const std::shared_ptr<platform::ImageView>& coverLayerView() const { return coverLayerView_; }
  void setSelected(bool selected) override;
  void layoutSubviews() override;

 private:
  std::shared_ptr<platform::ImageView> coverLayerView_;
};

class PXPictureListViewController : public platform::CollectionViewController,
                                    public PXToobarDelegate,
                                    public QMObservers {
 public:
  static std::shared_ptr<platform::CollectionViewFlowLayout> defaultLayout();
  static std::shared_ptr<PXPictureListViewController> initWithAlbum(std::shared_ptr<QMAlbum> album);
  static std::shared_ptr<PXPictureListViewController> initForChangeCoverWithAlbum(std::shared_ptr<QMAlbum> album);

  explicit PXPictureListViewController(std::shared_ptr<QMAlbum> album = nullptr);
  ~PXPictureListViewController() override;

  const std::shared_ptr<QMAlbum>& album() const { return album_; }
  // The items in order; a null item is the add tile.
  const std::vector<std::shared_ptr<PXPhoto>>& photos() const { return photos_; }
  // Select mode's ticks in tapping order; none outside it.
  const std::optional<std::vector<std::shared_ptr<PXPhoto>>>& selectedPhotos() const { return selectedPhotos_; }
  bool isChangeCoverMode() const { return isChangeCoverMode_; }
  bool shouldShowBindTVTip() const { return shouldShowBindTVTip_; }
  void setShouldShowBindTVTip(bool show) { shouldShowBindTVTip_ = show; }
  const std::shared_ptr<PXPlaceholderView>& placeholderView() const { return placeholderView_; }
  std::shared_ptr<PXToolbar> toolBar() const { return toolBar_.lock(); }
  std::shared_ptr<PXNavigationBarMenuView> navigationMenuView() const { return navigationMenuView_.lock(); }

  void viewDidLoad() override;
  void viewDidLayoutSubviews() override;
  void setEditing(bool editing, bool animated) override;

  void refreshList();
  void onClickedSelectFileButton();
  void doCancelEdit(bool animated);
  void onClickedChangeCoverButton();
  void onClickedConfirmChangeCoverButton();
  void doCancelChangeCover();
  void doBack();
  void addPlaceholderView();

  // The bar, the menu and its operations.
  void addRightItems();
  void doShareAlbum();
  void doMore();
  void createAndShowNavgationMenu();
  void onMenuItem(std::int64_t type);
  void chooseAndAddPicture();
  void onClickedRenameAlbumButton();
  void onClickedPrintButton();
  void onClickedDeleteAlbumButton();
  void onClickedLinkButton();
  void onClickedTVButton();
  void showBindTVTipIfNeeded();

  std::int64_t collectionViewNumberOfItemsInSection(platform::CollectionView& collectionView,
                                                    std::int64_t section) override;
  std::shared_ptr<platform::CollectionViewCell> collectionViewCellForItemAtIndexPath(
      platform::CollectionView& collectionView, platform::IndexPath indexPath) override;
  void collectionViewDidSelectItemAtIndexPath(platform::CollectionView& collectionView,
                                              platform::IndexPath indexPath) override;
  void collectionViewDidDeselectItemAtIndexPath(platform::CollectionView& collectionView,
                                                platform::IndexPath indexPath) override;
  void scrollViewDidScroll(platform::ScrollView& scrollView) override;
  void toolbarOnClickedButtonWithOperation(PXToolbar& toolbar, int operation, PXToolbarButton& sender) override;

 private:
  std::weak_ptr<PXPictureListViewController> weakSelf();
  void toggleSelection(std::size_t item);
  void updateSelectionState();
  void addBackItem();
  void placeToolbar();
  void addChangeCoverItems();
  void confirmRemovePhotos();
  bool isOwnAlbum(std::int64_t remoteID) const;
  std::shared_ptr<PXPhoto> pickedCoverPhoto();

  std::shared_ptr<QMAlbum> album_;
  std::vector<std::shared_ptr<PXPhoto>> photos_;
  std::optional<std::vector<std::shared_ptr<PXPhoto>>> selectedPhotos_;
  bool isChangeCoverMode_ = false;
  bool shouldShowBindTVTip_ = false;
  std::shared_ptr<PXPlaceholderView> placeholderView_;
  std::weak_ptr<PXToolbar> toolBar_;
  std::weak_ptr<PXNavigationBarMenuView> navigationMenuView_;
  std::shared_ptr<platform::BarButtonItem> confirmItem_;
};
