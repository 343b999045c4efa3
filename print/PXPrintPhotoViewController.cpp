/*
 * Runs the print-queue screen: it shows the photos whose ids PXPrintPhotoService stores, lets the
 * person remove some or all of them, and starts a print order. reloadData turns the stored ids
 * into loaded photos in photos_ and writes the list back in that cleaned form; the grid's data
 * source and the selection handlers work from photos_ and from the two remove lists. Printing
 * first uploads any camera-roll photo that has no stored copy, showing a progress view on the key
 * window whose delegate callbacks continue the flow. It then creates the print widget, checks the
 * storage token, builds a public URL for each photo and presents the order screen. A notification
 * telling the app to come back dismisses the whole stack.
 */
#include "print/PXPrintPhotoViewController.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "album/model/Backup/PXLocalPhotoUpload.h"
#include "album/model/Models/PXBasePhoto.h"
#include "album/model/Models/PXPhoto.h"
#include "app/Categories/QMViewControllerExtensions.h"
#include "platform/core/dispatch.h"
#include "platform/core/log.h"
#include "platform/core/weak_ptr.h"
#include "platform/foundation/user_defaults.h"
#include "platform/image/named_images.h"
#include "platform/text/format.h"
#include "platform/ui/action_sheet.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/bars.h"
#include "platform/ui/button.h"
#include "platform/ui/collection_view_layout.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"
#include "print/GLWWidget.h"
#include "print/PXPrintClient.h"
#include "print/PXPrintPhotoService.h"
#include "print/orders/GLWImage.h"
#include "print/orders/GLWProjectBase.h"
#include "service/Core/Env/QMEnvConfig.h"
#include "service/Fieldmill/FDAnalytics.h"
#include "service/Utils/DigestAdditions.h"
#include "transfer/Services/QMUploadManager/QMUploadManager.h"
#include "transfer/Tessel/HttpTesselClient.h"
#include "transfer/Tessel/TesselExtensions.h"

using namespace platform;

namespace {

constexpr LogCategory kLog{"print"};
constexpr double kRemoveBarHeight = 50;
constexpr double kCouponTipsHeight = 70;
constexpr double kCouponTipsHideDuration = 0.3;

// Uses the service's own rule, so ids written from this screen match the ids the service stores
// and compares.
std::string idOf(const PXPhoto& photo) { return PXPrintPhotoService::printIdOf(photo); }

// Only "http" or "https" are accepted from the environment config; a missing value or any other
// value falls back to "https".
std::string imageScheme() {
  const Value v = QMEnvConfig::defaultConfig()->currentEnvValueForKey("print_kit.image_scheme");
  if (v.isText() && (v.text() == "http" || v.text() == "https")) return v.text();
  return "https";
}

// Treats nullopt and an empty string alike, since neither can serve as an id or key.
bool hasText(const std::optional<std::string>& s) { return s && !s->empty(); }

}  // namespace

PXPrintPhotoViewController::PXPrintPhotoViewController() = default;

// The photos are added to the stored list at once; the screen itself reads them back in
// viewDidLoad through reloadData.
PXPrintPhotoViewController::PXPrintPhotoViewController(const std::vector<std::shared_ptr<PXPhoto>>& photosToPrint) {
  PXPrintPhotoService::sharedInstance().addPhotosToPrint(photosToPrint);
}

PXPrintPhotoViewController::~PXPrintPhotoViewController() {
  // The progress view lives on the key window rather than in this screen's view, so it has to be
  // taken off explicitly.
  if (progress_) progress_->removeFromSuperview();
}

// shared_from_this requires that the screen is already owned by a shared_ptr; without that it
// throws instead of returning a pointer.
std::weak_ptr<PXPrintPhotoViewController> PXPrintPhotoViewController::weakSelf() {
  return std::static_pointer_cast<PXPrintPhotoViewController>(shared_from_this());
}

// ---- life cycle ----

void PXPrintPhotoViewController::viewDidLoad() {
  ViewController::viewDidLoad();
  photoIDsToRemove_.clear();
  photoPathsToRemove_.clear();
  // The floating print-list button stays hidden while this screen is open; doCancel shows it
  // again.
  PXPrintPhotoService::sharedInstance().hidePrintListButton();
  setTitle(kPXPrintScreenTitle);
  view()->setBackgroundColor(Color::white(245.0 / 255, 1));
  const Rect bounds = view()->bounds();

  auto layout = std::make_shared<CollectionViewFlowLayout>();
  layout->setScrollDirection(CollectionViewScrollDirection::Vertical);
  layout->setMinimumLineSpacing(5);
  layout->setMinimumInteritemSpacing(5);
  layout->setSectionInset(EdgeInsets{5, 5, 50, 5});
  // Three squares per row with four gaps of 5 points (two section insets and two between items).
  // For a 375-point screen, (375 - 20) / 3 is about 118.3 points per side.
  const double side = (Screen::main().bounds().size.width - 4 * 5) / 3;
  layout->setItemSize(Size{side, side});
  grid_ = std::make_shared<CollectionView>(bounds, layout);
  grid_->setBackgroundColor(Color::clearColor());
  grid_->registerClassForCellWithReuseIdentifier(CollectionView::cellClass<PXPhotoSquareCell>(), kPXPrintCellReuseId);
  auto self = std::static_pointer_cast<PXPrintPhotoViewController>(shared_from_this());
  // Both are handed over as weak pointers, so the grid holds no owning reference to this screen.
  grid_->setDataSource(std::weak_ptr<CollectionViewDataSource>(self));
  grid_->setDelegate(std::weak_ptr<CollectionViewDelegate>(self));
  view()->addSubview(grid_);

  removeButton_ = std::make_shared<Button>(ButtonType::Custom);
  removeButton_->setFrame(Rect{0, bounds.size.height - kRemoveBarHeight, bounds.size.width, kRemoveBarHeight});
  removeButton_->setBackgroundColor(Color::whiteColor());
  removeButton_->setImage(imageNamed("print_remove"), kControlStateNormal);
  removeButton_->setTitleColor(Color::white(159.0 / 255), kControlStateNormal);
  removeButton_->setTitleColor(Color::blackColor(), kControlStateHighlighted);
  removeButton_->titleLabel().setFont(Font::systemFontOfSize(10));
  removeButton_->titleLabel().setTextAlignment(TextAlignment::Center);
  view()->addSubview(removeButton_);

  // setSelectingMode touches grid_ and removeButton_, so it must come after both are built;
  // reloadData fills photos_ before the grid asks for its items.
  setSelectingMode(false);
  reloadData();
  grid_->reloadData();

  // The tip is shown only while the key has never been set; hideCouponTips sets it, so a closed
  // tip stays closed on later visits.
  if (UserDefaults::standard().objectForKey(kPXCouponTipsClosedKey).isNull()) {
    couponTips_ = std::make_shared<View>(Rect{0, removeButton_->frame().origin.y - kCouponTipsHeight,
                                              bounds.size.width, kCouponTipsHeight});
    couponTips_->setBackgroundColor(Color::white(1, 0.95));
    auto tip = std::make_shared<Label>();
    tip->setFrame(Rect{10, 0, bounds.size.width - 60, kCouponTipsHeight});
    tip->setText("登录冲印账号即可领取免费冲印券");
    tip->setFont(Font::systemFontOfSize(13));
    couponTips_->addSubview(tip);
    auto close = std::make_shared<Button>(ButtonType::Custom);
    close->setTag(1);
    close->setFrame(Rect{bounds.size.width - 44, (kCouponTipsHeight - 44) / 2, 44, 44});
    close->setTitle("关闭", kControlStateNormal);
    close->addTarget(ControlAction{"hideCouponTips:", bindWeak(weakSelf(), &PXPrintPhotoViewController::hideCouponTips)},
                     kControlEventTouchUpInside);
    couponTips_->addSubview(close);
    view()->addSubview(couponTips_);
  }

  // The token is kept in backToApp_; the callback holds the screen weakly, so a screen that is
  // already gone is simply skipped.
  backToApp_ = NotificationCenter::defaultCenter().addObserver(
      kGLWBackToAppNotification, nullptr, DispatchQueue::mainQueue(),
      [weak = weakSelf()](const Notification&) {
        if (auto self = weak.lock()) self->doDismissSelf();
      });
}

void PXPrintPhotoViewController::viewWillAppear(bool animated) {
  ViewController::viewWillAppear(animated);
  // The list may have changed while other screens were on top, so it is read again on each
  // appearance; an empty list closes the screen at once.
  reloadData();
  if (grid_) grid_->reloadData();
  if (photos_.empty()) dismissViewControllerAnimated(false);
  // Clears any loading tip left behind by the order flow once this screen is visible again.
  hideLoadingTip(*this);
}

void PXPrintPhotoViewController::viewDidLayoutSubviews() {
  ViewController::viewDidLayoutSubviews();
  // The views are built in viewDidLoad; before that there is nothing to lay out.
  if (!removeButton_) return;
  const Rect bounds = view()->bounds();
  grid_->setFrame(bounds);
  removeButton_->setFrame(Rect{0, bounds.size.height - kRemoveBarHeight, bounds.size.width, kRemoveBarHeight});
  const double imageWidth = removeButton_->imageView().frame().size.width;
  // The title is shifted left by the image width and pushed down, so it sits under the icon rather
  // than beside it.
  removeButton_->setTitleEdgeInsets(EdgeInsets{37, -imageWidth, 9, 0});
  // Centres the icon horizontally. For example, a 375-point bar with a 24-point image gives
  // trunc(351 / 2) = 175 points on each side.
  const double side = std::trunc((removeButton_->frame().size.width - imageWidth) / 2);
  removeButton_->setImageEdgeInsets(EdgeInsets{3, side, 15, side});
  if (couponTips_)
    couponTips_->setFrame(
        Rect{0, removeButton_->frame().origin.y - kCouponTipsHeight, bounds.size.width, kCouponTipsHeight});
}

// ---- the list ----

void PXPrintPhotoViewController::reloadData() {
  // Drops ids the loader cannot resolve and any duplicates, keeps the loader's order, and writes
  // the list back only when it changed. For example, a stored {"R-gone", "R1"} where only R1 loads
  // becomes {"R1"} on file.
  auto& service = PXPrintPhotoService::sharedInstance();
  const auto ids = service.photoIDsToPrint();
  photos_ = ids.empty() ? std::vector<std::shared_ptr<PXPhoto>>{} : PXPhoto::loadPhotosWithIDArrayPreferringRemotePhotos(ids);
  photos_.erase(std::remove(photos_.begin(), photos_.end(), nullptr), photos_.end());
  std::vector<std::string> rewritten;
  for (const auto& photo : photos_) {
    std::string id = idOf(*photo);
    if (!id.empty() && std::find(rewritten.begin(), rewritten.end(), id) == rewritten.end()) rewritten.push_back(id);
  }
  if (rewritten != ids) service.writePhotoIDsToPrint(rewritten);
}

void PXPrintPhotoViewController::removeAllPhotosFromPrintList() {
  PXPrintPhotoService::sharedInstance().removeAllPhotosFromPrintList();
  reloadData();
  if (grid_) grid_->reloadData();
}

// ---- modes ----

void PXPrintPhotoViewController::applyBarsForMode() {
  // Called on every mode change: the remove bar's target is reset here before this mode's single
  // action is attached, and the bar items are replaced outright.
  auto weak = weakSelf();
  auto& item = navigationItem();
  removeButton_->removeTarget("", kControlEventTouchUpInside);
  if (isSelectingMode_) {
    item.setLeftBarButtonItems({});
    item.setRightBarButtonItems({qm_barButtonItemWithImage(
        "icon_navbar_cancel",
        ControlAction{"doCancelSelecting:", bindWeak(weak, &PXPrintPhotoViewController::doCancelSelecting)})});
    removeButton_->setTitle("从冲印队列删除", kControlStateNormal);
    removeButton_->addTarget(ControlAction{"doRemove:", bindWeak(weak, &PXPrintPhotoViewController::doRemove)},
                             kControlEventTouchUpInside);
  } else {
    item.setLeftBarButtonItem(qm_barButtonItemWithImage(
        "icon_navbar_cancel", ControlAction{"doCancel:", bindWeak(weak, &PXPrintPhotoViewController::doCancel)}));
    item.setRightBarButtonItems(
        {qm_barButtonItemWithImage(
             "icon_navbar_print",
             ControlAction{"doCheckLocalPhotosAndSubmitToGlimpera",
                           bindWeak(weak, &PXPrintPhotoViewController::doCheckLocalPhotosAndSubmitToGlimpera)}),
         qm_barButtonItemWithImage(
             "icon_navbar_select",
             ControlAction{"doSwitchToSelectingMode:",
                           bindWeak(weak, &PXPrintPhotoViewController::doSwitchToSelectingMode)})});
    removeButton_->setTitle("清空冲印队列", kControlStateNormal);
    removeButton_->addTarget(ControlAction{"doRemoveAll:", bindWeak(weak, &PXPrintPhotoViewController::doRemoveAll)},
                             kControlEventTouchUpInside);
  }
}

void PXPrintPhotoViewController::setSelectingMode(bool on) {
  isSelectingMode_ = on;
  grid_->setAllowsSelection(on);
  grid_->setAllowsMultipleSelection(on);
  // Only the cells on screen are switched here; cells made later take the mode in
  // collectionViewCellForItemAtIndexPath.
  for (auto* cell : grid_->visibleCells())
    if (auto* square = dynamic_cast<PXPhotoSquareCell*>(cell)) {
      square->switchToMultiSelectMode(on);
      square->setUserInteractionEnabled(true);
    }
  // Leaving selecting mode discards the selection, so a later removal cannot act on stale picks.
  if (!on) {
    photoIDsToRemove_.clear();
    photoPathsToRemove_.clear();
  }
  applyBarsForMode();
}

void PXPrintPhotoViewController::doSwitchToSelectingMode() { setSelectingMode(true); }

void PXPrintPhotoViewController::doCancelSelecting() { setSelectingMode(false); }

void PXPrintPhotoViewController::doCancel() {
  PXPrintPhotoService::sharedInstance().showPrintListButton();
  dismissViewControllerAnimated(true);
}

// Removes every selected id from the stored list, then updates the grid. The deletion is animated
// only when the unique selected paths all lie in section 0 within the old count and exactly
// account for the drop in count. For example, with 6 items and 2 selected, a reload giving 4 is
// animated; a reload giving 3, because another id stopped loading, redraws the grid instead.
void PXPrintPhotoViewController::doRemove() {
  auto& service = PXPrintPhotoService::sharedInstance();
  auto ids = service.photoIDsToPrint();
  for (const auto& id : photoIDsToRemove_) ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
  service.writePhotoIDsToPrint(ids);
  // The count is read before reloadData replaces photos_, because the check below compares old and
  // new sizes.
  const auto before = static_cast<std::size_t>(grid_->numberOfItemsInSection(0));
  reloadData();
  auto paths = photoPathsToRemove_;
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  const bool inRange = std::all_of(paths.begin(), paths.end(), [&](const IndexPath& p) {
    return p.section == 0 && p.row >= 0 && static_cast<std::size_t>(p.row) < before;
  });
  if (!paths.empty() && inRange && before - paths.size() == photos_.size()) {
    grid_->deleteItemsAtIndexPaths(paths);
  } else {
    // The list changed beyond the selection (or nothing was selected): the
    // grid is laid out again from the list rather than animated.
    grid_->reloadData();
  }
  setSelectingMode(false);
  // Rows have shifted after the deletion, so each visible cell is given its new index path; the
  // tap and long-press handlers rely on it.
  for (auto* cell : grid_->visibleCells())
    if (auto* square = dynamic_cast<PXPhotoSquareCell*>(cell))
      if (auto path = grid_->indexPathForCell(*square)) square->setIndexPath(*path);
}

void PXPrintPhotoViewController::doRemoveAll() {
  // Nothing is cleared unless the person confirms: only the destructive button clears the list and
  // closes the screen.
  auto sheet = ActionSheet::create("确定清空冲印队列?", {}, std::string("取消"), std::string("清空"));
  sheet->setClickedHandler([weak = weakSelf()](ActionSheet& s, long index) {
    auto self = weak.lock();
    if (!self || index != s.destructiveButtonIndex()) return;
    self->removeAllPhotosFromPrintList();
    self->dismissViewControllerAnimated(true);
  });
  sheet->showInView(*view());
}

// The closed flag is stored first, so it is saved even when no tip view is present. couponTips_ is
// cleared at once so layout stops placing the view, while the animation holds its own reference
// until the view is removed.
void PXPrintPhotoViewController::hideCouponTips() {
  UserDefaults::standard().setString(kPXCouponTipsClosedKey, "YES");
  auto tips = couponTips_;
  if (!tips) return;
  View::animateWithDuration(
      kCouponTipsHideDuration, [tips] { tips->setAlpha(0); },
      [tips](bool) {
        tips->setHidden(true);
        tips->removeFromSuperview();
      });
  couponTips_.reset();
}

// ---- grid ----

std::int64_t PXPrintPhotoViewController::collectionViewNumberOfItemsInSection(CollectionView&, std::int64_t) {
  return static_cast<std::int64_t>(photos_.size());
}

// Cells are reused, so every field is set on each call. Rows outside photos_ do not get a new
// photo.
std::shared_ptr<CollectionViewCell> PXPrintPhotoViewController::collectionViewCellForItemAtIndexPath(
    CollectionView& view, IndexPath indexPath) {
  auto cell = std::dynamic_pointer_cast<PXPhotoSquareCell>(
      view.dequeueReusableCellWithReuseIdentifier(kPXPrintCellReuseId, indexPath));
  if (!cell) return nullptr;
  auto self = std::static_pointer_cast<PXPrintPhotoViewController>(shared_from_this());
  cell->setDelegate(std::weak_ptr<PXPhotoSquareCellDelegate>(self));
  if (indexPath.row >= 0 && static_cast<std::size_t>(indexPath.row) < photos_.size())
    cell->setPhoto(photos_[static_cast<std::size_t>(indexPath.row)]);
  cell->setUserInteractionEnabled(true);
  cell->setIndexPath(indexPath);
  // The cell has no tap handler of its own: the screen adds one recogniser
  // per cell, the first time it meets the cell.
  const auto& recognisers = cell->gestureRecognizers();
  // A reused cell already carries the screen's recogniser; adding another would make one tap
  // toggle the selection twice.
  const bool tapped = std::any_of(recognisers.begin(), recognisers.end(), [](const auto& r) {
    return dynamic_cast<TapGestureRecognizer*>(r.get()) != nullptr;
  });
  if (!tapped) {
    std::weak_ptr<PXPhotoSquareCell> weakCell = cell;
    // Holds both the screen and the cell weakly and reacts only on Ended, so one tap gives one
    // toggle.
    auto tap = std::make_shared<TapGestureRecognizer>([weak = weakSelf(), weakCell](GestureRecognizer& r) {
      if (r.state() != GestureRecognizerState::Ended) return;
      auto self = weak.lock();
      auto c = weakCell.lock();
      if (self && c) self->photoSquareCellDidTap(*c);
    });
    cell->addGestureRecognizer(tap);
  }
  cell->switchToMultiSelectMode(isSelectingMode_);
  return cell;
}

// A long press enters selecting mode if needed and always selects, never deselects, adding the id
// and path only when they are not already listed.
void PXPrintPhotoViewController::photoSquareCellDidLongPressed(PXPhotoSquareCell& cell) {
  if (!isSelectingMode_) setSelectingMode(true);
  auto path = cell.indexPath();
  if (!path || !cell.photo()) return;
  grid_->selectItemAtIndexPath(*path, true, CollectionViewScrollPosition::None);
  const std::string id = idOf(*cell.photo());
  if (std::find(photoIDsToRemove_.begin(), photoIDsToRemove_.end(), id) == photoIDsToRemove_.end())
    photoIDsToRemove_.push_back(id);
  if (std::find(photoPathsToRemove_.begin(), photoPathsToRemove_.end(), *path) == photoPathsToRemove_.end())
    photoPathsToRemove_.push_back(*path);
}

// Toggles the cell: a path that is already chosen is deselected and its id dropped; otherwise both
// are added.
void PXPrintPhotoViewController::photoSquareCellDidTap(PXPhotoSquareCell& cell) {
  if (!isSelectingMode_) return;  // no check marks outside selecting mode
  auto path = cell.indexPath();
  if (!path || !cell.photo()) return;
  const std::string id = idOf(*cell.photo());
  auto at = std::find(photoPathsToRemove_.begin(), photoPathsToRemove_.end(), *path);
  if (at != photoPathsToRemove_.end()) {
    grid_->deselectItemAtIndexPath(*path, true);
    photoPathsToRemove_.erase(at);
    photoIDsToRemove_.erase(std::remove(photoIDsToRemove_.begin(), photoIDsToRemove_.end(), id),
                            photoIDsToRemove_.end());
  } else {
    grid_->selectItemAtIndexPath(*path, true, CollectionViewScrollPosition::None);
    photoPathsToRemove_.push_back(*path);
    photoIDsToRemove_.push_back(id);
  }
}

// ---- the order ----

std::vector<std::shared_ptr<PXPhoto>> PXPrintPhotoViewController::photosToUpload() const {
  std::vector<std::shared_ptr<PXPhoto>> missing;
  for (const auto& photo : photos_) {
    auto remote = photo->remoteID.get();
    if (hasText(remote) || !hasText(photo->assetURL)) continue;
    if (PXLocalPhoto::findByPrimaryKey(Value(*photo->assetURL))) missing.push_back(photo);
  }
  return missing;
}

void PXPrintPhotoViewController::doCheckLocalPhotosAndSubmitToGlimpera() {
  uploadRoundDone_ = false;
  const auto missing = photosToUpload();
  // When nothing needs uploading, the order starts right away with no progress view.
  if (missing.empty()) return submitPhotosToPrint();
  QMUploadManager::TaskList tasks;
  for (const auto& photo : missing) {
    auto record = PXLocalPhoto::findByPrimaryKey(Value(*photo->assetURL));
    // The record is looked up again because it may have gone since photosToUpload ran; such
    // photos, and any for which no task is built, are left out of the batch.
    if (!record) continue;
    auto task = buildUploadTaskWithSource(*record, kPXPrintUploadSource);
    if (!task) continue;
    task->taskPriority = kPXPrintUploadPriority;
    tasks.push_back(task);
  }
  auto group = QMUploadManager::defaultManager()->enqueueUploadTaskList(tasks, nullptr);
  // A batch that could not be queued goes straight to the failure alert, and no progress view is
  // shown.
  if (!group) return showUploadFailedAlert();
  auto* window = Window::keyWindow();
  // The progress view reports back through the uploadingShareFileView callbacks below, which
  // either continue to the order or stop.
  progress_ = PXProgressLoadingView::instanceWithDelegate(
      std::weak_ptr<PXProgressLoadingViewDelegate>(
          std::static_pointer_cast<PXPrintPhotoViewController>(shared_from_this())),
      group);
  if (auto label = progress_->textLabel()) label->setText("正在上传冲印照片");
  progress_->setAlpha(0.9);
  // Without a key window the view is kept in progress_ but not shown.
  if (window) {
    progress_->setFrame(window->bounds());
    window->addSubview(progress_);
  }
}

// Detaches and releases the view, so a later round starts with a fresh one.
void PXPrintPhotoViewController::removeProgressView() {
  if (progress_) progress_->removeFromSuperview();
  progress_.reset();
}

void PXPrintPhotoViewController::showUploadFailedAlert() {
  auto alert = AlertView::create("提示", "上传文件失败", {}, std::string("知道了"));
  // Closing the alert reloads the list, so the grid shows what was or was not uploaded.
  alert->setDismissHandler([weak = weakSelf()](AlertView&, long) {
    if (auto self = weak.lock()) {
      self->reloadData();
      self->grid_->reloadData();
    }
  });
  alert->show();
}

// The list is reloaded first so that uploaded photos resolve to their stored copies before the
// check below.
void PXPrintPhotoViewController::uploadingShareFileViewDidFinishAllTasks(PXProgressLoadingView&) {
  removeProgressView();
  reloadData();
  grid_->reloadData();
  // One round only: photos still without a stored copy mean the upload did
  // not take, so the person hears of it rather than waiting on another round.
  if (!photosToUpload().empty()) return showUploadFailedAlert();
  submitPhotosToPrint();
}

void PXPrintPhotoViewController::uploadingShareFileViewDidFailTasks(PXProgressLoadingView&) {
  removeProgressView();
  showUploadFailedAlert();
}

// Cancelling starts no order; the reload shows whatever finished uploading before the cancel.
void PXPrintPhotoViewController::uploadingShareFileViewOnClickedCancelButton(PXProgressLoadingView&, Button&) {
  removeProgressView();
  reloadData();
  grid_->reloadData();
}

// An empty list does nothing. The loading tip shown here is cleared on every path that fails and,
// on success, once the order screen has been presented.
void PXPrintPhotoViewController::submitPhotosToPrint() {
  if (photos_.empty()) return;
  if (auto analytics = FDAnalytics::sharedInstance()) analytics->trackEvent(kPXPrintSubmitEvent);
  showLoadingTip(*this, "正在生成订单...");
  widget_ = PXPrintPhotoService::sharedInstance().createGlimperaWidget();
  if (!widget_) {
    logWarning(kLog, "no print kit entry: the order is not started");
    hideLoadingTip(*this);
    return;
  }
  widget_->setDelegate(std::static_pointer_cast<PXPrintPhotoViewController>(shared_from_this()));
  // The codes from the gifts query go to the widget before the project is built; promotionCodes
  // always adds its own code as well.
  widget_->grantPromotionsToGlimpera(promotionCodes(PXPrintClient::sharedInstance()->queryGlimperaGiftsByHID()));

  auto client = HttpTesselClient::sharedDownloadClient();
  if (!client) {
    hideLoadingTip(*this);
    return;
  }
  auto weak = weakSelf();
  // Both callbacks hop to the main queue before touching the screen, which is held weakly. On
  // success the token is read back from the client rather than taken from the callback argument.
  client->checkTokenWithSuccess(
      [weak, client](const std::optional<TesselToken>&) {
        const std::string token = client->tesselToken();
        DispatchQueue::main().async([weak, token] {
          if (auto self = weak.lock()) self->buildProjectWithToken(token);
        });
      },
      [weak](const Error&) {
        DispatchQueue::main().async([weak] {
          if (auto self = weak.lock()) hideLoadingTip(*self);
        });
      });
}

void PXPrintPhotoViewController::buildProjectWithToken(const std::string& token) {
  std::vector<std::shared_ptr<GLWImage>> pictures;
  // Photos for which no URL can be built are left out of the project rather than failing the
  // order.
  for (const auto& photo : photos_)
    if (auto url = publicURLForPhoto(*photo, token)) pictures.push_back(GLWImage::imageFromURL(*url));
  auto project = std::make_shared<GLWProjectPrints>();
  project->setProductType(1);
  std::shared_ptr<NavigationController> order;
  // Errors thrown by the print kit are caught and logged; order stays null and the tip is cleared
  // below.
  try {
    project->setPhotoList(pictures);
    project->setIsAutoRotationAllowed(true);
    widget_->setProject(project);
    order = widget_->orderViewController();
  } catch (const std::exception& e) {
    logWarning(kLog, std::string("the print kit refused the project: ") + e.what());
  }
  if (!order) {
    hideLoadingTip(*this);
    return;
  }
  // The tip is hidden only after the presentation completes, so it stays up until the order screen
  // is visible.
  presentViewController(order, true, [weak = weakSelf()] {
    if (auto self = weak.lock()) hideLoadingTip(*self);
  });
}

// Collects every non-empty "code" from the gift list and always appends "sdk_launch" last. For
// example, gifts [{code: "A"}, {code: ""}] give {"A", "sdk_launch"}, and no gifts give
// {"sdk_launch"}.
std::vector<std::string> PXPrintPhotoViewController::promotionCodes(const std::optional<Value>& gifts) {
  std::vector<std::string> codes;
  if (gifts)
    for (const auto& gift : gifts->list()) {
      const std::string code = gift["code"].stringValue();
      if (!code.empty()) codes.push_back(code);
    }
  codes.push_back("sdk_launch");
  return codes;
}

std::optional<URL> PXPrintPhotoViewController::publicURLForPhoto(const PXPhoto& photo, const std::string& token) {
  // The storage id is preferred; gcid is used only when there is no storage id, and with neither
  // there is no URL.
  const bool byStorageId = hasText(photo.tesselId);
  if (!byStorageId && !hasText(photo.gcid)) return std::nullopt;
  const std::string key = byStorageId ? *photo.tesselId : *photo.gcid;
  const unsigned long long t = tessel_unixTimestamp();
  // The acl is the MD5 of the key, the timestamp and the app secret joined by the format,
  // lowercased; the same timestamp goes into the query so the two agree.
  std::string acl =
      md5HashString(stringWithFormat("%@%llu%@%@%@", key, t, "", "", QMEnvConfig::defaultConfig()->tesselAppSecret()));
  std::transform(acl.begin(), acl.end(), acl.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  auto config = HttpTesselClient::currentTesselConfig();
  if (!config) {
    HttpTesselClient::sharedDownloadClient();  // makes the application's clients and their configuration
    config = HttpTesselClient::currentTesselConfig();
  }
  // Without a download host no URL can be formed, so the photo is skipped.
  const std::string host = config ? config->downloadServerHost : std::string();
  if (host.empty()) return std::nullopt;
  // The two forms differ only in the source=plimbo parameter, which is added for the gcid form.
  const std::string query =
      byStorageId ? stringWithFormat("token=%@&fileIds=%@&timestamp=%llu&uID=&acl=%@&zoom=%@", token, key, t, acl,
                                     "original")
                  : stringWithFormat("token=%@&fileIds=%@&source=plimbo&timestamp=%llu&uID=&acl=%@&zoom=%@", token, key,
                                     t, acl, "original");
  return URL::parse(imageScheme() + "://" + host + "/rest/1.0/image?" + query);
}

// The presenting controller does the dismissing, so this screen goes together with anything it
// presented, such as the order screen.
void PXPrintPhotoViewController::doDismissSelf() {
  auto* presenting = presentingViewController();
  if (presenting) presenting->dismissViewControllerAnimated(true);
}

// Forwards to PXPrintClient's bindGlimpera and narrows its result to int.
int PXPrintPhotoViewController::bindUserIdWithPlimbo(const std::string& userIdMD5) {
  return static_cast<int>(PXPrintClient::sharedInstance()->bindGlimpera(userIdMD5));
}
