// PXPhotoViewController: the full-screen photo viewer. It pages sideways
// over a list of display photos (`photos`, PXPhoto.h), one zoomable page
// each (`PXPhotoPage`, reuse id "photoPage", on platform::PagingPhotoView),
// with a two-line title (`PXNavTitleView`), the information button
// ("icon_navbar_info") and the action toolbar (PXToolbar.h) of its source:
//
//   previewType 0  the moments timeline   controllerWithPhoto            toolbar 6
//   previewType 1  one album              controllerWithPhoto + setAlbum  toolbar 7
//   previewType 2  a cloud folder listing controllerWithFileIndex         toolbar 5
//   previewType 3  finished downloads     controllerWithDownloadTaskIndex toolbar 8
//
// An album set before the view loads makes the type 1. The file and task
// sources take the image entries of their lists in order (`isImage`, the
// file-type detector's type 3) and open at the chosen one. Openers push the
// viewer with the navigation controller's default animation.
//
// Titles: "详细信息" while the information panel shows; album: "%d/%d" of
// the photo in view; files and tasks: the photo's name; moments: the
// photo's date and time over its moment's place (a photo without a moment
// keeps the title it had).
//
// Images: the asset cache's large image (size code 2) when cached, else its
// thumbnail (code 0, possibly none: "icon_pic_big_default" shows) and a load
// of the large image, handed to the pager when it comes.
//
// Toolbar operations act on the photo in view through the shared toolbar
// operations (UIViewController+ToobarOperation.h): 0 share, 1 add to album,
// 2 download, 3 save to the camera roll, 5 print, 6 delete, 7 the more sheet
// ("设为封面", "删除", "取消"); 4 and others do nothing. Deletion by source:
// moments and album photos after the operation's confirmation; cloud files
// after it, telling `controllerDelegate` the outcome first (while the
// deleted photo is still `currentPhoto`), failures included; download tasks
// at once, without confirmation. A successful deletion removes the page;
// the last one pops the viewer.
//
// A single tap on a page toggles full screen (status bar, navigation bar and
// toolbar hidden, black background), as does appearing with
// `fullScreenWhenPushed`; leaving the viewer always shows the status bar
// again. The information button shows the panel (PXInfoView.h) below the
// navigation bar on a phone, with the cancel button "icon_navbar_cancel", and
// as a 460 × 920 popover from the button on a tablet.
//
// Threads: main thread only. Ownership: the viewer owns its photos, pager,
// title view and panel; the delegate is held weakly; the asset cache's and
// the operations' completions hold the viewer (or the pager) weakly.
// Failure: an index outside the list or a list without images opens an
// empty viewer (no page, the title left empty); a photo whose loads fail
// keeps its thumbnail or the loading image; a failed deletion changes
// nothing.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "album/model/Models/PXPhoto.h"
#include "album/model/Models/QMAlbum.h"
#include "app/ViewController/QMBaseViewController.h"
#include "browser/PXToolbar.h"
#include "platform/ui/label.h"
#include "platform/ui/paging_photo_view.h"
#include "platform/ui/popover_controller.h"
#include "transfer/Services/QMDownloadManager/QMDownloadTask.h"
#include "transfer/Services/QMFileService/QMFile.h"

class PXInfoView;
class PXPhotoViewController;

inline constexpr const char* kPXPhotoPageReuseIdentifier = "photoPage";
inline constexpr const char* kPXPhotoViewerInfoTitle = "详细信息";
inline constexpr const char* kPXPhotoViewerSetCoverTitle = "设为封面";
inline constexpr const char* kPXPhotoViewerDeleteTitle = "删除";
inline constexpr const char* kPXPhotoViewerCancelTitle = "取消";
inline constexpr double kPXInfoPopoverWidth = 460;
inline constexpr double kPXInfoPopoverHeight = 920;
inline constexpr unsigned long kPXPrintPhotoEvent = 3083;

enum PXPhotoPreviewType : unsigned {
  PXPhotoPreviewMoments = 0,
  PXPhotoPreviewAlbum = 1,
  PXPhotoPreviewFiles = 2,
  PXPhotoPreviewDownloadTasks = 3,
};

class PXPhotoViewControllerDelegate {
 public:
  virtual ~PXPhotoViewControllerDelegate() = default;
  // A cloud-file deletion ended: `deleted` is whether it succeeded. Told
  // while `viewer.currentPhoto()` is still the photo concerned.
  virtual void photoViewController(PXPhotoViewController& viewer, bool deleted) {}
};

// The two-line title: the title label (system font 15) over the detail
// label (system font 10), both centred.
class PXNavTitleView : public platform::View {
 public:
  explicit PXNavTitleView(const platform::Rect& frame);
  platform::Label& titleLabel() const { return *titleLabel_; }
  platform::Label& detailLabel() const { return *detailLabel_; }
  void setTitle(const std::string& title, const std::optional<std::string>& detail);
  void layoutSubviews() override;

 private:
  std::shared_ptr<platform::Label> titleLabel_;
  std::shared_ptr<platform::Label> detailLabel_;
};

// A page of the viewer: the zoomable page with the photo it shows.
class PXPhotoPage : public platform::ZoomingPhotoPage {
 public:
  PXPhotoPage() : ZoomingPhotoPage(kPXPhotoPageReuseIdentifier) {}
  std::shared_ptr<PXPhoto> photo;
  std::weak_ptr<platform::PagingPhotoView> baseView;
  std::weak_ptr<PXPhotoViewController> baseVC;
  void prepareForReuse() override;
};

class PXPhotoViewController : public QMBaseViewController,
                              public platform::PagingPhotoViewDataSource,
                              public platform::PagingPhotoViewDelegate,
                              public PXToobarDelegate {
 public:
  PXPhotoViewController();
  ~PXPhotoViewController() override;

  static std::shared_ptr<PXPhotoViewController> controllerWithPhoto(const std::shared_ptr<PXPhoto>& photo,
                                                                    const std::vector<std::shared_ptr<PXPhoto>>& allPhotos);
  static std::shared_ptr<PXPhotoViewController> controllerWithFileIndex(std::size_t index,
                                                                        const std::vector<std::shared_ptr<QMFile>>& files);
  static std::shared_ptr<PXPhotoViewController> controllerWithDownloadTaskIndex(
      std::size_t index, const std::vector<std::shared_ptr<QMDownloadTask>>& tasks);

  const std::vector<std::shared_ptr<PXPhoto>>& photos() const { return photos_; }
  const std::shared_ptr<PXPhoto>& initialPhoto() const { return initialPhoto_; }
  unsigned previewType() const { return previewType_; }
  bool forBrowsingFiles() const { return forBrowsingFiles_; }
  const std::shared_ptr<QMAlbum>& album() const { return album_; }
  void setAlbum(std::shared_ptr<QMAlbum> album) { album_ = std::move(album); }
  std::shared_ptr<PXPhotoViewControllerDelegate> controllerDelegate() const { return delegate_.lock(); }
  void setControllerDelegate(std::weak_ptr<PXPhotoViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }
  bool fullScreenWhenPushed() const { return fullScreenWhenPushed_; }
  void setFullScreenWhenPushed(bool fullScreen) { fullScreenWhenPushed_ = fullScreen; }

  const std::shared_ptr<platform::PagingPhotoView>& mainPageScroll() const { return mainPageScroll_; }
  const std::shared_ptr<PXNavTitleView>& titleView() const { return titleView_; }
  std::shared_ptr<PXToolbar> toolbar() const { return toolbar_.lock(); }
  const std::shared_ptr<PXInfoView>& infoView() const { return infoView_; }
  const std::shared_ptr<platform::PopoverController>& infoPopover() const { return infoPopover_; }
  // The photo in view, or none without photos.
  std::shared_ptr<PXPhoto> currentPhoto() const;
  PXPhotoPage* currentPhotoPage() const;
  platform::ImageView* centerImageView() const;
  bool isFullScreen() const;

  void refreshNavgationTitle();
  void toggleFullScreen();
  void onClickedInfoBtn();
  void toggleInfoMode(bool on);
  // The place picker of the photo's moment (from the album screens' module),
  // presented in a new navigation controller; nothing without a moment or a
  // module that offers one.
  void photoInfoViewOnClickedLocationButton();

  // --- view controller ---
  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidLayoutSubviews() override;
  void didReceiveMemoryWarning() override;

  // --- paging view ---
  std::size_t numberOfPagesInPhotoView(platform::PagingPhotoView& view) override;
  std::shared_ptr<platform::ZoomingPhotoPage> photoViewPageAtIndex(platform::PagingPhotoView& view,
                                                                   std::size_t index) override;
  platform::ImagePtr photoViewImageAtIndex(platform::PagingPhotoView& view, std::size_t index,
                                           platform::PhotoImageKind& kind) override;
  void photoViewDidChangeCenterPage(platform::PagingPhotoView& view, std::size_t index) override;

  // --- toolbar ---
  void toolbarOnClickedButtonWithOperation(PXToolbar& toolbar, int operation, PXToolbarButton& sender) override;

 private:
  void setupWithFiles(const std::vector<std::shared_ptr<QMFile>>& files, std::size_t selectedIndex);
  void setupWithDownloadTasks(const std::vector<std::shared_ptr<QMDownloadTask>>& tasks, std::size_t selectedIndex);
  std::shared_ptr<PXPhotoViewController> self();

  void onShareBtnClicked(PXToolbarButton& sender);
  void onAddToAlbumBtnClicked(PXToolbarButton& sender);
  void onDownloadBtnClicked(PXToolbarButton& sender);
  void onSaveBtnClicked(PXToolbarButton& sender);
  void onPrintBtnClicked(PXToolbarButton& sender);
  void onDeleteBtnClicked(const platform::View* sender);
  void onMoreBtnClicked(PXToolbarButton& sender);
  void setCover();
  void doInfoCancel();
  void didDeleteFile(std::shared_ptr<PXPhoto> photo, bool success);
  void didDeletePhoto(std::shared_ptr<PXPhoto> photo, bool success);
  void scrollToNextPageWhenDeleteSuccess();
  void addInfoButton();

  std::vector<std::shared_ptr<PXPhoto>> photos_;
  std::shared_ptr<PXPhoto> initialPhoto_;
  unsigned previewType_ = PXPhotoPreviewMoments;
  std::shared_ptr<QMAlbum> album_;
  bool forBrowsingFiles_ = false;
  std::weak_ptr<PXPhotoViewControllerDelegate> delegate_;
  bool fullScreenWhenPushed_ = false;
  std::shared_ptr<platform::PagingPhotoView> mainPageScroll_;
  std::shared_ptr<PXNavTitleView> titleView_;
  std::weak_ptr<PXToolbar> toolbar_;
  std::shared_ptr<PXInfoView> infoView_;
  std::shared_ptr<platform::PopoverController> infoPopover_;
  bool infoMode_ = false;
};
