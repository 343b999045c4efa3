/*
 * Runs the photo viewer screen: a pager of photos built from a PXPhoto list, from files or from
 * download tasks, with a two-line title, a bottom toolbar and an information panel. The factories
 * fill `photos_` and `initialPhoto_`. viewDidLoad then builds the pager, which asks this
 * controller for the page count, the pages and the images, and reports centre-page changes that
 * refresh the title. Toolbar buttons dispatch on the operation to share, add, download, save,
 * print, delete or the more sheet, each acting on `currentPhoto`. The info button opens a popover
 * on tablets and an inline panel elsewhere; a successful deletion drops the page and moves on, or
 * leaves the screen.
 */
#include "browser/PXPhotoViewController.h"

#include <algorithm>

#include "album/model/Cache/PXAssetCacheManager.h"
#include "album/model/Cache/PXMomentsCache.h"
#include "app/Categories/QMViewControllerExtensions.h"
#include "app/Startup/QMAlbumScreensModule.h"
#include "app/Startup/QMPrintModule.h"
#include "app/Startup/QMSharingModule.h"
#include "app/Utilities/UIHelper.h"
#include "browser/PXInfoView.h"
#include "browser/UIViewController+ToobarOperation.h"
#include "platform/core/log.h"
#include "platform/core/weak_ptr.h"
#include "platform/foundation/device.h"
#include "platform/image/named_images.h"
#include "platform/text/format.h"
#include "platform/ui/action_sheet.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/screen.h"
#include "platform/ui/status_bar.h"
#include "service/Fieldmill/FDAnalytics.h"
#include "service/Utils/FileTypeDetector.h"

using namespace platform;

namespace {

constexpr LogCategory kLog{"viewer"};
constexpr int kSizeThumbnail = 0;
constexpr int kSizeLarge = 2;
constexpr double kNavigationBarBottom = 64;

// Each preview type picks its own toolbar kind; any other type gets kind 0.
unsigned toolbarTypeFor(unsigned previewType) {
  switch (previewType) {
    case PXPhotoPreviewMoments:
      return 6;
    case PXPhotoPreviewAlbum:
      return 7;
    case PXPhotoPreviewFiles:
      return 5;
    case PXPhotoPreviewDownloadTasks:
      return 8;
    default:
      return 0;
  }
}

// The tablet idiom selects the popover path for the information panel.
bool isTablet() { return Device::current().userInterfaceIdiom() == UserInterfaceIdiom::Pad; }

}  // namespace

// --- the title ---

PXNavTitleView::PXNavTitleView(const Rect& frame) : View(frame) {
  setBackgroundColor(Color::clearColor());
  titleLabel_ = std::make_shared<Label>();
  titleLabel_->setFont(Font::systemFontOfSize(15));
  detailLabel_ = std::make_shared<Label>();
  detailLabel_->setFont(Font::systemFontOfSize(10));
  for (const auto& label : {titleLabel_, detailLabel_}) {
    label->setTextAlignment(TextAlignment::Center);
    label->setBackgroundColor(Color::clearColor());
    addSubview(label);
  }
}

void PXNavTitleView::setTitle(const std::string& title, const std::optional<std::string>& detail) {
  titleLabel_->setText(title);
  // A missing detail becomes empty text, which layoutSubviews treats as the one-line layout;
  // marking layout as needed makes that layout run again.
  detailLabel_->setText(detail.value_or(""));
  setNeedsLayout();
}

void PXNavTitleView::layoutSubviews() {
  View::layoutSubviews();
  const double w = bounds().size.width;
  // The height counts as at least 35, so the two-line offsets still fit in a short bar.
  const double h = std::max(bounds().size.height, 35.0);
  if (!detailLabel_->text().empty()) {
    // With a detail the two lines are centred as a block: in a 44-point bar the title spans 4.5 to
    // 20.5 and the detail 28.5 to 39.5.
    titleLabel_->setFrame(Rect::make(0, h / 2 - 17.5, w, 16));
    detailLabel_->setFrame(Rect::make(0, h / 2 + 6.5, w, 11));
    detailLabel_->setHidden(false);
  } else {
    // On its own the 16-point title is centred: y = 22 - 8 = 14 in a 44-point bar.
    titleLabel_->setFrame(Rect::make(0, h / 2 - 8, w, 16));
    detailLabel_->setHidden(true);
  }
}

void PXPhotoPage::prepareForReuse() {
  // The photo is dropped so that a dequeued page carries none until photoViewPageAtIndex assigns
  // its new one.
  photo.reset();
  ZoomingPhotoPage::prepareForReuse();
}

// --- making ---

PXPhotoViewController::PXPhotoViewController() { setHidesBottomBarWhenPushed(true); }

PXPhotoViewController::~PXPhotoViewController() = default;

std::shared_ptr<PXPhotoViewController> PXPhotoViewController::self() {
  // This needs the controller to be owned by a shared_ptr, as every factory makes it; the pager's
  // data source and delegate are taken from it.
  return std::static_pointer_cast<PXPhotoViewController>(shared_from_this());
}

std::shared_ptr<PXPhotoViewController> PXPhotoViewController::controllerWithPhoto(
    const std::shared_ptr<PXPhoto>& photo, const std::vector<std::shared_ptr<PXPhoto>>& allPhotos) {
  auto viewer = std::make_shared<PXPhotoViewController>();
  // The initial photo need not be in `allPhotos`; viewDidLoad then starts at the first page.
  viewer->initialPhoto_ = photo;
  viewer->photos_ = allPhotos;
  return viewer;
}

std::shared_ptr<PXPhotoViewController> PXPhotoViewController::controllerWithFileIndex(
    std::size_t index, const std::vector<std::shared_ptr<QMFile>>& files) {
  auto viewer = std::make_shared<PXPhotoViewController>();
  viewer->setupWithFiles(files, index);
  return viewer;
}

std::shared_ptr<PXPhotoViewController> PXPhotoViewController::controllerWithDownloadTaskIndex(
    std::size_t index, const std::vector<std::shared_ptr<QMDownloadTask>>& tasks) {
  auto viewer = std::make_shared<PXPhotoViewController>();
  viewer->setupWithDownloadTasks(tasks, index);
  return viewer;
}

void PXPhotoViewController::setupWithFiles(const std::vector<std::shared_ptr<QMFile>>& files,
                                           std::size_t selectedIndex) {
  // `selectedIndex` counts in the input list, not in `photos_`: with files [document, image,
  // image] and index 2, two photos are kept and the second becomes the initial one. If the
  // selected entry is skipped, `initialPhoto_` stays empty and paging starts at 0.
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!files[i] || !files[i]->isImage()) continue;
    photos_.push_back(PXPhoto::photoWithQMFile(files[i]));
    if (i == selectedIndex) initialPhoto_ = photos_.back();
  }
  // File browsing changes what sharing sends.
  forBrowsingFiles_ = true;
  previewType_ = PXPhotoPreviewFiles;
}

void PXPhotoViewController::setupWithDownloadTasks(const std::vector<std::shared_ptr<QMDownloadTask>>& tasks,
                                                   std::size_t selectedIndex) {
  auto& detector = FileTypeDetector::sharedInstance();
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    // Only tasks whose file name the detector types as 3 become photos; the index rule is the same
    // as in setupWithFiles.
    if (!tasks[i] || detector.typeForFileName(tasks[i]->fileName) != 3) continue;
    photos_.push_back(PXPhoto::photoWithDownloadTask(*tasks[i]));
    if (i == selectedIndex) initialPhoto_ = photos_.back();
  }
  previewType_ = PXPhotoPreviewDownloadTasks;
}

// --- the screen ---

void PXPhotoViewController::addInfoButton() {
  navigationItem().setRightBarButtonItem(qm_barButtonItemWithImage(
      "icon_navbar_info",
      ControlAction{"onClickedInfoBtn:", bindWeak(weakFrom(this), &PXPhotoViewController::onClickedInfoBtn)}));
}

void PXPhotoViewController::viewDidLoad() {
  QMBaseViewController::viewDidLoad();
  // A set album overrides the preview type before the toolbar kind and the title depend on it.
  if (album_) previewType_ = PXPhotoPreviewAlbum;
  // This keeps a live shared pointer, from which the weak data-source and delegate pointers below
  // are made.
  auto me = self();
  addBackButton(*this);
  titleView_ = std::make_shared<PXNavTitleView>(Rect::make(0, 0, 200, 44));
  navigationItem().setTitleView(titleView_);
  addInfoButton();

  mainPageScroll_ = std::make_shared<PagingPhotoView>(view()->bounds());
  mainPageScroll_->setAutoresizingMask(kViewAutoresizingFlexibleWidth | kViewAutoresizingFlexibleHeight);
  mainPageScroll_->setClipsToBounds(false);
  mainPageScroll_->setDataSource(std::weak_ptr<PagingPhotoViewDataSource>(me));
  mainPageScroll_->setDelegate(std::weak_ptr<PagingPhotoViewDelegate>(me));
  mainPageScroll_->setLoadingImage(imageNamed("icon_pic_big_default"));
  std::size_t start = initialPhoto_ ? PXIndexOfPhotoInPhotoArray(initialPhoto_, photos_) : 0;
  // Any index at or past the end falls back to the first page.
  if (start >= photos_.size()) start = 0;
  mainPageScroll_->setCenterPageIndex(start, false);
  mainPageScroll_->reloadData();
  mainPageScroll_->scrollView().setBackgroundColor(Color::whiteColor());
  view()->addSubview(mainPageScroll_);

  auto toolbar = PXToolbar::instanceWithType(toolbarTypeFor(previewType_), std::weak_ptr<PXToobarDelegate>(me));
  view()->addSubview(toolbar);
  // `toolbar_` is weak, so the toolbar lives only as long as the view keeps it as a subview.
  toolbar_ = toolbar;

  refreshNavgationTitle();
  if (auto print = QMPrintModule::sharedOrLog("showPrintListButton")) print->showPrintListButton();
}

void PXPhotoViewController::viewDidAppear(bool animated) {
  QMBaseViewController::viewDidAppear(animated);
  // A viewer asked to open in full screen toggles once it is on screen.
  if (fullScreenWhenPushed_) toggleFullScreen();
}

void PXPhotoViewController::viewWillDisappear(bool animated) {
  QMBaseViewController::viewWillDisappear(animated);
  // The status bar is shown again on leaving, since full-screen mode may have hidden it.
  StatusBar::shared().setHidden(false, StatusBarAnimation::Fade);
}

void PXPhotoViewController::viewDidLayoutSubviews() {
  QMBaseViewController::viewDidLayoutSubviews();
  if (auto toolbar = toolbar_.lock()) {
    // The toolbar sits on the view's bottom edge at the screen's full width and is placed again on
    // every layout, so size changes keep it pinned.
    toolbar->setFrame(Rect::make(0, view()->bounds().size.height - kToolbarDefaultHeight,
                                 Screen::main().bounds().size.width, kToolbarDefaultHeight));
  }
  // Setting the same centre index again, without animation, realigns the pager to its new bounds.
  if (mainPageScroll_) mainPageScroll_->setCenterPageIndex(mainPageScroll_->centerPageIndex(), false);
}

void PXPhotoViewController::didReceiveMemoryWarning() {
  QMBaseViewController::didReceiveMemoryWarning();
  logInfo(kLog, stringWithFormat("%s %@", "didReceiveMemoryWarning", className()));
}

std::shared_ptr<PXPhoto> PXPhotoViewController::currentPhoto() const {
  // Before the pager exists, or when there are no photos, the photo given at creation counts as
  // current; a centre index out of range gives nullptr.
  if (!mainPageScroll_ || photos_.empty()) return initialPhoto_;
  const std::size_t index = mainPageScroll_->centerPageIndex();
  return index < photos_.size() ? photos_[index] : nullptr;
}

PXPhotoPage* PXPhotoViewController::currentPhotoPage() const {
  return mainPageScroll_ ? dynamic_cast<PXPhotoPage*>(mainPageScroll_->centerPage()) : nullptr;
}

ImageView* PXPhotoViewController::centerImageView() const {
  auto* page = currentPhotoPage();
  return page ? &page->imageView() : nullptr;
}

bool PXPhotoViewController::isFullScreen() const {
  auto* navigation = navigationController();
  return navigation && navigation->isNavigationBarHidden();
}

// --- the title ---

void PXPhotoViewController::refreshNavgationTitle() {
  if (!titleView_) return;
  if (infoMode_) {
    // In info mode the title is fixed; the photo's title returns when the mode ends.
    titleView_->setTitle(kPXPhotoViewerInfoTitle, std::nullopt);
    return;
  }
  auto photo = currentPhoto();
  switch (previewType_) {
    case PXPhotoPreviewAlbum: {
      if (photos_.empty() || !photo) return;
      const std::size_t position = PXIndexOfPhotoInPhotoArray(photo, photos_);
      // The position is one-based: the third of 10 photos shows "3/10".
      titleView_->setTitle(stringWithFormat("%d/%d", static_cast<int>(position + 1), static_cast<int>(photos_.size())),
                           std::nullopt);
      break;
    }
    case PXPhotoPreviewFiles:
    case PXPhotoPreviewDownloadTasks:
      // Files and download tasks show the photo's name, or empty text when it has none.
      if (photo) titleView_->setTitle(photo->name.value_or(""), std::nullopt);
      break;
    default: {
      if (!photo) return;
      // Other types use the photo's date as the title and the moment's venue as the detail line;
      // an expired moment leaves the title as it was.
      auto wrapper = photo->moment.lock();
      if (!wrapper) return;
      std::optional<std::string> venue;
      if (wrapper->dbMoment) venue = wrapper->dbMoment->venueString();
      titleView_->setTitle(photo->dateTimeString(), venue);
      break;
    }
  }
}

// --- paging ---

std::size_t PXPhotoViewController::numberOfPagesInPhotoView(PagingPhotoView&) { return photos_.size(); }

std::shared_ptr<ZoomingPhotoPage> PXPhotoViewController::photoViewPageAtIndex(PagingPhotoView& view,
                                                                              std::size_t index) {
  // Pages are reused by identifier; only a newly made page needs its back-references and tap
  // handler.
  auto page = std::dynamic_pointer_cast<PXPhotoPage>(view.dequeueReusablePageWithIdentifier(kPXPhotoPageReuseIdentifier));
  if (!page) {
    page = std::make_shared<PXPhotoPage>();
    page->baseVC = self();
    page->baseView = mainPageScroll_;
    // A single tap on any page toggles full screen.
    page->setSingleTapHandler(
        bindWeak(weakFrom(this), [](PXPhotoViewController& viewer, ZoomingPhotoPage&) { viewer.toggleFullScreen(); }));
  }
  // An index out of range yields a page with no photo.
  page->photo = index < photos_.size() ? photos_[index] : nullptr;
  return page;
}

ImagePtr PXPhotoViewController::photoViewImageAtIndex(PagingPhotoView& view, std::size_t index, PhotoImageKind& kind) {
  if (index >= photos_.size() || !photos_[index]) return nullptr;
  const auto photo = photos_[index];
  auto& cache = PXAssetCacheManager::sharedInstance();
  // A cached large image is shown at once, at full quality.
  if (auto large = cache.cachedImageForPhoto(*photo, kSizeLarge)) {
    kind = PhotoImageKind::Full;
    return large;
  }
  kind = PhotoImageKind::Thumbnail;
  struct Answer {
    bool returned = false;
    ImagePtr early;
  };
  // The download callback may run before downloadPhoto returns; `answer` tells it whether this
  // call is still waiting. It is shared so that a later callback can still use it.
  auto answer = std::make_shared<Answer>();
  const std::weak_ptr<PagingPhotoView> pager =
      std::static_pointer_cast<PagingPhotoView>(view.shared_from_this());
  cache.downloadPhoto(*photo, kSizeLarge,
                      [answer, pager, index](ImagePtr image, OptionalError, ImageCacheType, std::optional<std::string>) {
                        if (!image) return;
                        // An answer that comes synchronously is kept and returned directly; every
                        // image also goes to the pager's setLateImage for this page index.
                        if (!answer->returned) answer->early = image;
                        if (auto view = pager.lock()) view->setLateImage(index, image);
                      });
  // From here on, callbacks only feed setLateImage.
  answer->returned = true;
  if (answer->early) {
    kind = PhotoImageKind::Full;
    return answer->early;
  }
  // Otherwise the cached thumbnail is shown until the large image arrives, or nullptr when there
  // is none.
  return cache.cachedImageForPhoto(*photo, kSizeThumbnail);
}

void PXPhotoViewController::photoViewDidChangeCenterPage(PagingPhotoView&, std::size_t) { refreshNavgationTitle(); }

// --- full screen ---

void PXPhotoViewController::toggleFullScreen() {
  auto* navigation = navigationController();
  // The current state is read from the navigation bar, or from the status bar when there is no
  // navigation controller.
  const bool hidden = navigation ? navigation->isNavigationBarHidden() : StatusBar::shared().isHidden();
  const bool hide = !hidden;
  StatusBar::shared().setHidden(hide, StatusBarAnimation::Fade);
  if (navigation) navigation->setNavigationBarHidden(hide, true);
  if (auto toolbar = toolbar_.lock()) toolbar->setHidden(hide);
  // Full screen gives the pager a black background; leaving it restores white.
  if (mainPageScroll_) mainPageScroll_->scrollView().setBackgroundColor(hide ? Color::blackColor() : Color::whiteColor());
  view()->setNeedsLayout();
}

// --- the information panel ---

void PXPhotoViewController::onClickedInfoBtn() {
  auto photo = currentPhoto();
  if (!photo) return;
  // Tablets show the panel in a popover anchored on the info button and do not enter info mode.
  if (isTablet()) {
    auto content = PXInfoViewController::initWithPhoto(photo);
    infoPopover_ = PopoverController::create(content);
    infoPopover_->setPopoverContentSize(Size{kPXInfoPopoverWidth, kPXInfoPopoverHeight});
    if (auto item = navigationItem().rightBarButtonItem())
      infoPopover_->presentPopoverFromBarButtonItem(*item, kPopoverArrowDirectionUp, true);
    return;
  }
  const Size screen = Screen::main().bounds().size;
  infoView_ = PXInfoView::infoView();
  // Elsewhere the panel covers the screen below the 64-point navigation bar: on a 375 by 667
  // screen its frame is 0, 64, 375, 603.
  infoView_->setFrame(Rect::make(0, kNavigationBarBottom, screen.width, screen.height - kNavigationBarBottom));
  view()->addSubview(infoView_);
  // The fetch callback holds the panel weakly, so an answer that arrives after the panel is
  // released is dropped.
  std::weak_ptr<PXInfoView> panel = infoView_;
  PXAssetCacheManager::sharedInstance().fetchExifInfoWithPhoto(
      *photo, bindWeak(weakFrom(this), [panel, photo](PXPhotoViewController&, std::shared_ptr<PXExifInfo> info,
                                                      OptionalError) {
        auto shown = panel.lock();
        if (!shown) return;
        // The photo's own time, when above 0, replaces the EXIF date that is shown.
        if (info && photo->time > 0) info->setDateTimeFromPhoto(photo->dateTimeString());
        shown->setExifInfo(info);
      }));
  // Info mode starts at once, before the EXIF answer, so the cancel button is there while the data
  // loads.
  toggleInfoMode(true);
}

void PXPhotoViewController::toggleInfoMode(bool on) {
  infoMode_ = on;
  if (on) {
    // The back and info buttons give way to a single cancel button that leaves info mode.
    navigationItem().setHidesBackButton(true);
    navigationItem().setLeftBarButtonItem(nullptr);
    navigationItem().setRightBarButtonItem(qm_barButtonItemWithImage(
        "icon_navbar_cancel",
        ControlAction{"doInfoCancel:", bindWeak(weakFrom(this), &PXPhotoViewController::doInfoCancel)}));
  } else {
    // Leaving hides any loading view and removes and releases the panel before the info and back
    // buttons come back.
    qm_hideLoadingView(*this);
    if (infoView_) infoView_->removeFromSuperview();
    infoView_.reset();
    addInfoButton();
    navigationItem().setHidesBackButton(false);
    addBackButton(*this);
  }
  refreshNavgationTitle();
}

void PXPhotoViewController::doInfoCancel() { toggleInfoMode(false); }

void PXPhotoViewController::photoInfoViewOnClickedLocationButton() {
  auto photo = currentPhoto();
  auto wrapper = photo ? photo->moment.lock() : nullptr;
  // Only a photo still linked to a stored moment can open the place picker; otherwise the tap does
  // nothing.
  if (!wrapper || !wrapper->dbMoment) return;
  auto screens = QMAlbumScreensModule::sharedOrLog("placePickerForMoment");
  auto picker = screens ? screens->placePickerForMoment(wrapper->dbMoment) : nullptr;
  if (!picker) return;
  // The picker is presented modally inside its own navigation controller.
  presentViewController(std::make_shared<NavigationController>(picker), true);
}

// --- toolbar ---

void PXPhotoViewController::toolbarOnClickedButtonWithOperation(PXToolbar&, int operation, PXToolbarButton& sender) {
  // Operations not listed here are ignored.
  switch (operation) {
    case PXToolbarOperationShare:
      onShareBtnClicked(sender);
      break;
    case PXToolbarOperationAddToAlbum:
      onAddToAlbumBtnClicked(sender);
      break;
    case PXToolbarOperationDownload:
      onDownloadBtnClicked(sender);
      break;
    case PXToolbarOperationSaveToAlbum:
      onSaveBtnClicked(sender);
      break;
    case PXToolbarOperationPrint:
      onPrintBtnClicked(sender);
      break;
    case PXToolbarOperationDelete:
      onDeleteBtnClicked(&sender);
      break;
    case PXToolbarOperationMore:
      onMoreBtnClicked(sender);
      break;
    default:
      break;
  }
}

void PXPhotoViewController::onShareBtnClicked(PXToolbarButton&) {
  auto photo = currentPhoto();
  if (!photo) return;
  auto sharing = QMSharingModule::sharedOrLog("shareObject");
  if (!sharing) return;
  QMShareObject object;
  // When browsing files, the related file itself is shared with size 0; otherwise the photo is
  // shared at the large size.
  if (forBrowsingFiles_) {
    if (!photo->relatedQMFile) return;
    object.file = photo->relatedQMFile;
    sharing->shareObject(*this, object, kQMShareSourceFile, 0);
  } else {
    object.photos = {photo};
    sharing->shareObject(*this, object, kQMShareSourcePhotos, kSizeLarge);
  }
}

void PXPhotoViewController::onAddToAlbumBtnClicked(PXToolbarButton&) {
  if (auto photo = currentPhoto()) setAlbumPhotos(*this, {photo});
}

void PXPhotoViewController::onDownloadBtnClicked(PXToolbarButton&) {
  if (auto photo = currentPhoto()) downloadPictureInPreviewWithPXPhoto(*this, photo);
}

void PXPhotoViewController::onSaveBtnClicked(PXToolbarButton&) {
  auto photo = currentPhoto();
  // Saving needs a local copy; without `localURL` nothing happens.
  if (photo && photo->localURL) saveImageToAlbumWithCachePath(*this, *photo->localURL);
}

void PXPhotoViewController::onPrintBtnClicked(PXToolbarButton&) {
  auto photo = currentPhoto();
  if (!photo) return;
  // The print event is tracked first; the shown image, or nullptr when no page is centred, goes
  // along with the photo.
  if (auto analytics = FDAnalytics::sharedInstance()) analytics->trackEvent(kPXPrintPhotoEvent);
  auto* imageView = centerImageView();
  printPhotoInPreviewWithPXPhoto(*this, photo, imageView ? imageView->image() : nullptr);
}

void PXPhotoViewController::onDeleteBtnClicked(const View* sender) {
  auto photo = currentPhoto();
  if (!photo) return;
  auto weak = weakFrom(this);
  // Each source deletes through its own helper; moments, albums and files report back through
  // didDeletePhoto or didDeleteFile with the photo that was current at the time.
  switch (previewType_) {
    case PXPhotoPreviewMoments:
      deleteMomentPhotos(*this, {photo}, sender, bindWeak(weak, &PXPhotoViewController::didDeletePhoto, photo));
      break;
    case PXPhotoPreviewAlbum:
      if (!album_) return;
      deletePhotos(*this, {photo}, album_, sender, bindWeak(weak, &PXPhotoViewController::didDeletePhoto, photo));
      break;
    case PXPhotoPreviewFiles:
      if (!photo->relatedQMFile) return;
      deleteFilePhotos(*this, {photo->relatedQMFile}, sender,
                       bindWeak(weak, &PXPhotoViewController::didDeleteFile, photo));
      break;
    case PXPhotoPreviewDownloadTasks:
      // Download tasks are deleted by storage id, and the page moves on at once without waiting
      // for a result.
      deleteDownloadTaskWithTesselIds(*this, {photo->tesselId.value_or("")});
      scrollToNextPageWhenDeleteSuccess();
      break;
    default:
      break;
  }
}

void PXPhotoViewController::didDeleteFile(std::shared_ptr<PXPhoto> photo, bool success) {
  // The delegate hears of every file deletion, whether it succeeded or not, before the page is
  // moved.
  if (auto delegate = delegate_.lock()) delegate->photoViewController(*this, success);
  didDeletePhoto(std::move(photo), success);
}

void PXPhotoViewController::didDeletePhoto(std::shared_ptr<PXPhoto> photo, bool success) {
  // The page in view is the deleted one unless the person paged on meanwhile.
  if (!success || currentPhoto() != photo) return;
  scrollToNextPageWhenDeleteSuccess();
}

void PXPhotoViewController::scrollToNextPageWhenDeleteSuccess() {
  if (!mainPageScroll_) return;
  const std::size_t index = mainPageScroll_->centerPageIndex();
  // The centred photo is removed from the list: with 5 photos and the last one (index 4) centred,
  // 4 remain and the centre moves to index 3.
  if (index < photos_.size()) photos_.erase(photos_.begin() + static_cast<std::ptrdiff_t>(index));
  if (!photos_.empty()) {
    if (index >= photos_.size()) mainPageScroll_->setCenterPageIndex(photos_.size() - 1, false);
    mainPageScroll_->reloadData();
    refreshNavgationTitle();
    return;
  }
  // Deleting the only remaining photo leaves the viewer by popping it.
  if (auto* navigation = navigationController()) navigation->popViewControllerAnimated(true);
}

void PXPhotoViewController::onMoreBtnClicked(PXToolbarButton& sender) {
  // The sheet offers cancel, a destructive delete and set-cover.
  auto sheet = ActionSheet::create("", {}, std::string(kPXPhotoViewerCancelTitle),
                                   std::string(kPXPhotoViewerDeleteTitle), {kPXPhotoViewerSetCoverTitle});
  qm_showInView(*sheet, *view(), &sender,
                bindWeak(weakFrom(this), [](PXPhotoViewController& viewer, ActionSheet& shown, long index) {
                  // The delete is anchored on the toolbar's more button, or on nothing when the
                  // toolbar is gone.
                  if (index == shown.destructiveButtonIndex()) {
                    auto toolbar = viewer.toolbar();
                    auto more = toolbar ? toolbar->btnForOperation(PXToolbarOperationMore) : nullptr;
                    viewer.onDeleteBtnClicked(more.get());
                  } else if (index == shown.firstOtherButtonIndex()) {
                    // The first other button sets the cover.
                    viewer.setCover();
                  }
                }));
}

void PXPhotoViewController::setCover() {
  auto photo = currentPhoto();
  // Setting a cover needs an album; in other modes it does nothing.
  if (!album_ || !photo) return;
  setCoverForAlbum(*this, album_, photo, {});
}
