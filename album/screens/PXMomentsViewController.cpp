/*
 * Runs the moments screen: a collection view laid out by PXMomentLayout and fed by a
 * PXMomentsDataProvider, which calls back into this controller as its delegate. Cache change
 * notices, and syncs that report a change, end in reloadTableView, which hands the provider a
 * cache and reloads the list. On load the screen asks for photo-library permission, then starts a
 * first sync behind a progress cover, a normal sync, or a cache load followed by a sync. Selection
 * mode adds an edit bar and a toolbar that act on the provider's selected photos; the picking-up
 * variant adds them to album_ instead.
 */
#include "album/screens/PXMomentsViewController.h"

#include <algorithm>
#include <cstdlib>

#include "album/model/Assets/CAAssetExtensions.h"
#include "album/screens/PXAlbumListViewController.h"
#include "album/model/Backup/QMBackupManager.h"
#include "album/model/Cache/PXMomentsCache.h"
#include "album/model/Client/QMAlbumManager.h"
#include "album/model/Sync/QMMomentSyncManager.h"
#include "album/model/Sync/QMMomentSyncOperation.h"
#include "album/screens/PXAlbumKitResources.h"
#include "album/screens/PXPixoryStoryboard.h"
#include "album/screens/PXSelectAlbumViewController.h"
#include "album/screens/PXMomentLayout.h"
#include "album/screens/PXSyncProgressView.h"
#include "app/Categories/QMViewControllerExtensions.h"
#include "app/Categories/UIKitExtensions.h"
#include "app/Fieldmill/QMFDAnalytics.h"
#include "app/Navigation/QMBaseNav.h"
#include "app/Startup/QMPrintModule.h"
#include "app/Startup/QMSharingModule.h"
#include "app/Utilities/UIHelper.h"
#include "browser/PXPhotoViewController.h"
#include "browser/UIViewController+ToobarOperation.h"
#include "platform/core/check.h"
#include "platform/core/clock.h"
#include "platform/core/dispatch.h"
#include "platform/core/log.h"
#include "platform/core/weak_ptr.h"
#include "platform/foundation/device.h"
#include "platform/image/named_images.h"
#include "platform/text/format.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/font.h"
#include "platform/ui/layout_constraint.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/screen.h"
#include "platform/ui/storyboard.h"
#include "platform/ui/tab_bar_controller.h"
#include "platform/ui/view_animation.h"
#include "platform/ui/window.h"
#include "service/Fieldmill/FDAnalytics.h"

using namespace platform;

namespace {

constexpr LogCategory kLog{"album"};

// The process's last accepted photo-library answer (main thread only).
std::optional<double>& lastPermissionAnswerAt() {
  // One timestamp for the whole process, kept in a function-local static. permissionAnswered
  // ignores any answer that arrives within kPXPermissionAnswerInterval of it, and
  // resetPermissionAnswerTime clears it so that the next answer is taken.
  static std::optional<double> at;
  return at;
}

// Event and page numbers passed to trackEvent; kAddButtonHeight is the height of the picking-up
// screen's bottom button.
constexpr unsigned long kEventPlacePicker = 3057;
constexpr unsigned long kPageTimeline = 3008;
constexpr double kAddButtonHeight = 50;
constexpr unsigned long kEventShare = 3028;
constexpr unsigned long kEventAddToAlbum = 3031;
constexpr unsigned long kEventDelete = 3032;

}  // namespace

// ---------------------------------------------------------------- the list

View* PXMomentCollectionView::headerView() const {
  // The slot is the first subview tagged kPXMomentsHeaderSlotTag, or nullptr when there is none.
  for (const auto& view : subviews())
    if (view->tag() == kPXMomentsHeaderSlotTag) return view.get();
  return nullptr;
}

// A null view removes the current slot. The view already in the slot is left as it is. Any other
// view replaces the old slot, takes the tag and is stretched to the screen width. In every case
// the decoration flag is cleared and the layout invalidated, so header sizes, which count the
// slot, are asked for again.
void PXMomentCollectionView::setHeaderView(const std::shared_ptr<View>& view) {
  View* current = headerView();
  if (!view || current != view.get()) {
    if (current) current->removeFromSuperview();
    if (view) {
      view->setTag(kPXMomentsHeaderSlotTag);
      addSubview(view);
      layoutHeaderView();
    }
  }
  if (auto* layout = dynamic_cast<PXMomentLayout*>(&collectionViewLayout())) {
    layout->setIsDecorationViewExist(false);
    layout->invalidateLayout();
  }
}

void PXMomentCollectionView::layoutHeaderView() {
  View* slot = headerView();
  if (!slot) return;
  // Keeps the slot at the top edge and the full screen width, with its own height. It runs after
  // setHeaderView and on each layout pass of the screen.
  slot->setFrame(Rect::make(0, 0, Screen::main().bounds().size.width, slot->frame().height()));
}

// ---------------------------------------------------------------- the screen

PXMomentsViewController::PXMomentsViewController() { setTitle("时光"); }

PXMomentsViewController::~PXMomentsViewController() {
  // Delegate and data source are cleared before the provider is unloaded and released, so the list
  // cannot call into a provider that is going away. controllerDidUnLoad makes the provider stop
  // reacting to deletion and missing-photo notices.
  if (tableView_) {
    tableView_->setDelegate(std::weak_ptr<CollectionViewDelegate>());
    tableView_->setDataSource(std::weak_ptr<CollectionViewDataSource>());
  }
  if (dataProvider_) dataProvider_->controllerDidUnLoad();
  dataProvider_.reset();
  qm_removeAllObservers();
}

void PXMomentsViewController::resetPermissionAnswerTime() { lastPermissionAnswerAt().reset(); }

void PXMomentsViewController::loadView() {
  QMBaseViewController::loadView();
  // The section insets (8 at the sides, 10 below) and the 2-point spacing are what the provider's
  // uniform section metrics report. Cells are registered as PXPhotoSquareCell under "cell".
  layout_ = std::make_shared<PXMomentLayout>();
  layout_->setSectionInset(EdgeInsets{0, 8, 10, 8});
  layout_->setMinimumLineSpacing(2);
  layout_->setMinimumInteritemSpacing(2);
  tableView_ = std::make_shared<PXMomentCollectionView>(view()->bounds(), layout_);
  tableView_->registerClassForCellWithReuseIdentifier(CollectionView::cellClass<PXPhotoSquareCell>(), "cell");
  view()->addSubview(tableView_);
}

void PXMomentsViewController::viewDidLoad() {
  QMBaseViewController::viewDidLoad();
  registerAlbumScreensResources();
  // Observers are bound weakly, so a notice that arrives after the screen is gone does nothing.
  qm_observe(QMMomentCacheDidChangedNotification, bindWeak(weakFrom(this), [](PXMomentsViewController& self,
                                                                               const Notification&) {
               self.reloadTableView();
             }));
  qm_observe(PXShareBoxDismissNotifiction,
             bindWeak(weakFrom(this), [](PXMomentsViewController& self, const Notification&) { self.shareBoxDismissed(); }));

  view()->setBackgroundColor(qm_backgroundGrayColor());
  tableView_->setAlwaysBounceVertical(true);
  tableView_->setBackgroundColor(Color::clearColor());

  titleLabel_ = std::make_shared<Label>(Rect::make(0, 0, 320, 40));
  titleLabel_->setTextAlignment(TextAlignment::Center);
  titleLabel_->setBackgroundColor(Color::clearColor());
  titleLabel_->setFont(Font::fontWithName("Helvetica-Bold", 17));
  navigationItem().setTitleView(titleLabel_);

  // The controller must already be owned by a shared_ptr, since shared_from_this builds the
  // provider's weak delegate.
  auto self = std::static_pointer_cast<PXMomentsViewController>(shared_from_this());
  dataProvider_ = std::make_shared<PXMomentsDataProvider>(std::weak_ptr<PXMomentsDataProviderDelegate>(self));
  dataProvider_->controllerDidLoad();

  if (auto print = QMPrintModule::sharedOrLog("showPrintListButton")) print->showPrintListButtonAndRefreshBadge(true);

  // The picking-up variant ends here, with no refresh header, backup tip or permission request. It
  // turns on multiple selection directly, so isSelectingMode is true without setEditing having
  // built an edit bar, and it reloads at once.
  if (isForPickingUp_) {
    const double height = view()->bounds().height();
    // Before system version 7.0 the button sits 44 points higher.
    const bool modern = std::strtod(Device::current().systemVersion().c_str(), nullptr) >= 7.0;
    addToAlbumButton_ = std::make_shared<Button>(
        Rect::make(0, height - kAddButtonHeight - (modern ? 0 : 44), view()->bounds().width(), kAddButtonHeight));
    addToAlbumButton_->setTitle("添加到相册", kControlStateNormal);
    addToAlbumButton_->setTitleColor(QMBlueColor(), kControlStateNormal);
    addToAlbumButton_->setTitleColor(px_lightGrayColor(), kControlStateDisabled);
    addToAlbumButton_->titleLabel().setFont(Font::systemFontOfSize(17));
    addToAlbumButton_->setBackgroundColor(Color::whiteColor());
    auto line = std::make_shared<View>(Rect::make(0, 0, view()->bounds().width(), 0.5));
    line->setBackgroundColor(px_grayLineColor());
    line->setAutoresizingMask(kViewAutoresizingFlexibleWidth);
    addToAlbumButton_->addSubview(line);
    std::weak_ptr<PXMomentsViewController> weak = self;
    addToAlbumButton_->addTarget(ControlAction{"onClickedAddToAlbumButton:", [weak] {
                                   if (auto s = weak.lock()) s->onClickedAddToAlbumButton();
                                 }},
                                 kControlEventTouchUpInside);
    view()->addSubview(addToAlbumButton_);

    addLeftFixSpaceButton(*this);
    navigationItem().setRightBarButtonItem(qm_barButtonItemWithTitle("取消", ControlAction{"dismiss", [weak] {
                                                                         if (auto s = weak.lock())
                                                                           s->dismissViewControllerAnimated(true);
                                                                       }}));
    tableView_->setHeaderView(nullptr);
    tableView_->setAllowsMultipleSelection(true);
    titleLabel_->setText("请选择图片");
    reloadTableView();
    return;
  }

  // The loading view stays until reloadTableView or a finished sync hides it.
  qm_showLoadingViewWithDelay(*this, false);
  titleLabel_->setText("时光");
  addDrawerMenuButton(*this);
  addRightFixSpaceButton(*this);
  // The refresh header sits above the content at y -200 and reports pulls to the provider, which
  // is its delegate.
  refreshHeaderView_ =
      std::make_shared<TavoRefreshTableHeaderView>(Rect::make(0, -200, tableView_->bounds().width(), 200));
  refreshHeaderView_->setDelegate(std::weak_ptr<TavoRefreshTableHeaderDelegate>(dataProvider_));
  tableView_->addSubview(refreshHeaderView_);
  backupTipView_ = PXBackupTipView::create(Rect::make(0, 0, Screen::main().bounds().size.width, kPXBackupTipHeight),
                                           std::weak_ptr<PXBackupTipViewDelegate>(self));
  // Permission is asked on load and again whenever the menu selects the photo row; repeated
  // answers are throttled in permissionAnswered.
  requestPermissionAndInvokeSyncManagerAndBlockUI(true);
  qm_observe(QMMenuDidSelectedPhotoRowNotification,
             bindWeak(weakFrom(this), [](PXMomentsViewController& s, const Notification&) {
               s.requestPermissionAndInvokeSyncManagerAndBlockUI(false);
             }));
}

void PXMomentsViewController::viewDidAppear(bool animated) {
  QMBaseViewController::viewDidAppear(animated);
  if (backupTipView_) backupTipView_->toggleBackupingAnimation();
}

void PXMomentsViewController::viewDidLayoutSubviews() {
  QMBaseViewController::viewDidLayoutSubviews();
  // Fits the list between the navigation bar and the tab bar. For example, bounds of 375 by 667, a
  // navigation bar bottom at 64 and a tab bar top at 618 give a list frame at y 64 with height
  // 554. The tab bar's top is converted into this view's coordinates and trims the frame only when
  // it lies inside it.
  const Rect bounds = view()->bounds();
  // The screen's edges are not extended under the bars.
  Rect frame = bounds;
  auto* navigation = navigationController();
  if (navigation && !navigation->isNavigationBarHidden()) {
    const double top = navigation->navigationBar().frame().maxY();
    frame.origin.y = top;
    frame.size.height = std::max(0.0, frame.size.height - top);
  }
  if (auto* tabs = tabBarController(); tabs && !tabs->tabBar().isHidden()) {
    const double bottom = view()->convertPointFromView({0, tabs->tabBar().frame().minY()}, tabs->view().get()).y;
    if (bottom > frame.minY() && bottom < frame.maxY()) frame.size.height = bottom - frame.minY();
  }
  tableView_->setFrame(frame);
  // Everything placed against the list or the bars is repositioned after it: the scroll bar, add
  // button, slot, refresh header, edit bar, toolbar and permission cover.
  if (dataProvider_) dataProvider_->layoutVerticalScrollbar();
  if (addToAlbumButton_)
    addToAlbumButton_->setFrame(Rect::make(0, bounds.height() - kAddButtonHeight, bounds.width(), kAddButtonHeight));
  tableView_->layoutHeaderView();
  if (refreshHeaderView_) fixPullRefreshFrame(*tableView_, *refreshHeaderView_);
  if (auto bar = editNavigationBar_.lock(); bar && navigation) bar->setFrame(navigation->navigationBar().bounds());
  if (auto bar = toolbar_.lock())
    if (auto* tabs = tabBarController()) bar->setFrame(tabs->tabBar().bounds());
  if (View* host = coverHost())
    if (View* cover = host->viewWithTag(kPXPermissionCoverTag)) cover->setFrame(host->bounds());
}

// ---------------------------------------------------------------- reload

void PXMomentsViewController::reloadTableView() {
  // Main thread only. The provider gets the new cache before reloadData, so the list is answered
  // from it.
  assertOnMain();
  if (!tableView_ || !dataProvider_) return;
  auto cache = PXMomentsCache::sharedMomentCache();
  if (isForPickingUp_) cache = cache->filterRemoteMoments();
  dataProvider_->setMomentCache(cache);
  // The empty view appears only for an empty cache whose status is 2; an empty cache in any other
  // status hides it.
  if (!cache->moments().empty())
    qm_hideEmptyView(*this);
  else if (cache->status() == 2)
    qm_showEmptyView(*this, std::string(kPXMomentsEmptyText), imageNamed("icon_picture_empty"), *tableView_);
  else
    qm_hideEmptyView(*this);
  tableView_->reloadData();
  // Also ends the loading view shown while permission and the first cache load are pending.
  qm_hideLoadingView(*this);
}

// ---------------------------------------------------------------- permission and sync

View* PXMomentsViewController::coverHost() {
  // Covers go on the tab bar controller's view, so they hide the whole tab screen; without a tab
  // bar controller, no cover is shown.
  if (auto* tabs = tabBarController()) return tabs->view().get();
  return nullptr;
}

void PXMomentsViewController::requestPermissionAndInvokeSyncManagerAndBlockUI(bool) {
  // The flag is unused. The answer is moved to the main queue and dropped if the screen is gone by
  // then.
  std::weak_ptr<PXMomentsViewController> weak = weakFrom(this);
  requestAssetLibraryPermission([weak](const Value&, const OptionalError& error) {
    DispatchQueue::main().async([weak, error] {
      if (auto self = weak.lock()) self->permissionAnswered(error);
    });
  });
}

void PXMomentsViewController::permissionAnswered(const OptionalError& error) {
  // An answer within kPXPermissionAnswerInterval of the last accepted one is ignored. The time is
  // recorded before the error is checked, so a refusal also throttles. A refusal shows the cover
  // and stops. A grant removes the cover and starts the first sync if the manager never synced, a
  // normal sync if the provider already has a cache, or else loads the cache and then syncs.
  assertOnMain();
  const double now = Clock::now();
  auto& last = lastPermissionAnswerAt();
  if (last && now - *last < kPXPermissionAnswerInterval) return;
  last = now;
  toggleRequestPermissionCover(error.has_value());
  if (error) return;
  auto sync = QMMomentSyncManager::sharedInstance();
  if (!sync) return;
  if (!sync->haveEverSynced()) {
    startFirstMomentSync();
  } else if (dataProvider_->momentCache()) {
    startNormalMomentSync();
  } else {
    qm_showLoadingView(*this);
    std::weak_ptr<PXMomentsViewController> weak = weakFrom(this);
    PXMomentsCache::sharedMomentCache()->tickReload(
        [weak] {
          // The reload and the sync run on the main queue and are skipped if the screen is gone.
          DispatchQueue::main().async([weak] {
            auto self = weak.lock();
            if (!self) return;
            self->reloadTableView();
            self->startNormalMomentSync();
          });
        },
        false);
  }
}

void PXMomentsViewController::toggleRequestPermissionCover(bool show) {
  // Hiding removes the cover if present. Showing reuses an existing cover and brings it to the
  // front, so only one cover with the tag is made.
  View* host = coverHost();
  if (!host) return;
  View* cover = host->viewWithTag(kPXPermissionCoverTag);
  if (!show) {
    if (cover) cover->removeFromSuperview();
    return;
  }
  if (cover) {
    host->bringSubviewToFront(cover);
    return;
  }
  auto guide = PXAuthorityGuideView::authorityGuideView();
  if (!guide) return;
  guide->setTag(kPXPermissionCoverTag);
  guide->setFrame(host->bounds());
  host->addSubview(guide);
}

void PXMomentsViewController::startNormalMomentSync() {
  auto sync = QMMomentSyncManager::sharedInstance();
  if (!sync) return;
  // An unfinished sync already under way is left to run, and no second one starts.
  if (auto current = sync->currentSyncOperation(); current && !current->isFinished()) return;
  sync->performSync(bindWeak(weakFrom(this), &PXMomentsViewController::performSyncFinished));
}

void PXMomentsViewController::startFirstMomentSync() {
  // The tagged cover both shows progress and marks a first sync in flight: while it is present,
  // nothing new starts. It is pinned to the host's edges by constraints.
  View* host = coverHost();
  if (!host || host->viewWithTag(kPXFirstSyncCoverTag)) return;
  auto sync = QMMomentSyncManager::sharedInstance();
  if (!sync) return;
  auto cover = PXSyncProgressView::instanceFromXib();
  if (!cover) return;
  cover->setTag(kPXFirstSyncCoverTag);
  cover->setFrame(host->bounds());
  cover->setTranslatesAutoresizingMaskIntoConstraints(false);
  host->addSubview(cover);
  const std::map<std::string, std::shared_ptr<View>> views{{"firstSyncCover", cover}};
  host->addConstraints(LayoutConstraint::constraintsWithVisualFormat("H:|-0-[firstSyncCover]-0-|", 0, {}, views));
  host->addConstraints(LayoutConstraint::constraintsWithVisualFormat("V:|-0-[firstSyncCover]-0-|", 0, {}, views));
  std::weak_ptr<PXSyncProgressView> weakCover = cover;
  // Progress is posted to the main queue and reaches the cover through a weak reference, so
  // updates after the cover is removed are dropped.
  sync->syncWithForceFetchRemote(
      true, true, true,
      [weakCover](float progress) {
        DispatchQueue::main().async([weakCover, progress] {
          if (auto c = weakCover.lock()) c->setProgress(progress);
        });
      },
      bindWeak(weakFrom(this), &PXMomentsViewController::firstSyncCompleted));
}

void PXMomentsViewController::firstSyncCompleted(bool success, bool, const OptionalError& error) {
  View* host = coverHost();
  View* cover = host ? host->viewWithTag(kPXFirstSyncCoverTag) : nullptr;
  // On success the cover goes and the list reloads from the synced cache.
  if (success) {
    if (cover) cover->removeFromSuperview();
    reloadTableView();
    return;
  }
  // A missing error is logged as (null).
  logError(kLog, "_firstSyncProgressCover: " + (error ? error->localizedDescription() : std::string("(null)")));
  // The cover goes with the failure, so that the next start syncs again.
  if (cover) cover->removeFromSuperview();
  if (error) UIHelper::presentAlertViewForServerError(*error);
}

void PXMomentsViewController::performSyncFinished(bool success, bool changed, const OptionalError& error) {
  qm_hideLoadingView(*this);
  // Reloads only when the sync both succeeded and changed something; an error is shown even
  // alongside success.
  if (success && changed) reloadTableView();
  if (error) UIHelper::presentAlertViewForServerError(*error);
}

void PXMomentsViewController::pullToRefresh() {
  auto sync = QMMomentSyncManager::sharedInstance();
  if (!sync) return;
  // isRefreshing_ stays set until doneLoadingTableViewData runs, kPXRefreshEndDelay after the
  // pull's sync ends; that call also closes the refresh header.
  isRefreshing_ = true;
  sync->syncWithForceFetchRemote(true, false, true, nullptr,
                                 bindWeak(weakFrom(this), &PXMomentsViewController::pullSyncFinished));
}

void PXMomentsViewController::pullSyncFinished(bool success, bool changed, const OptionalError& error) {
  performSyncFinished(success, changed, error);
  DispatchQueue::main().after(kPXRefreshEndDelay,
                              bindWeak(weakFrom(this), &PXMomentsViewController::doneLoadingTableViewData));
}

void PXMomentsViewController::doneLoadingTableViewData() {
  isRefreshing_ = false;
  if (refreshHeaderView_) refreshHeaderView_->tavoRefreshScrollViewDataSourceDidFinishedLoading(*tableView_);
}

// ---------------------------------------------------------------- selection, tip, viewer, segue

bool PXMomentsViewController::isSelectingMode() const { return tableView_ && tableView_->allowsMultipleSelection(); }

void PXMomentsViewController::enterSelectingModeAndReciveDataReloadEvent() { toggleSelectingMode(true); }

void PXMomentsViewController::toggleSelectingMode(bool on) { setEditing(on, false); }

void PXMomentsViewController::setEditing(bool editing, bool animated) {
  QMBaseViewController::setEditing(editing, animated);
  // Turning on when an edit bar already exists stops after the base call. Otherwise the list, its
  // bouncing, the provider and the tip are switched first. Turning off then removes both bars and
  // drops the edit item; turning on builds them.
  if (!tableView_) return;
  if (editing && editNavigationBar_.lock()) return;  // in the mode already
  tableView_->setAllowsMultipleSelection(editing);
  tableView_->setBounces(!editing);
  if (dataProvider_) dataProvider_->switchSelectMode(editing);
  if (backupTipView_) backupTipView_->setEnabled(!editing);

  if (!editing) {
    if (auto bar = editNavigationBar_.lock()) bar->removeFromSuperview();
    if (auto bar = toolbar_.lock()) bar->removeFromSuperview();
    editNavigationBar_.reset();
    toolbar_.reset();
    editNavigationItem_.reset();
    return;
  }
  // The bars are held weakly because the navigation bar and tab bar own them as subviews. Without
  // a navigation or tab bar controller, that bar is not made.
  std::weak_ptr<PXMomentsViewController> weak = weakFrom(this);
  editNavigationItem_ = std::make_shared<NavigationItem>("请选择图片");
  editNavigationItem_->setRightBarButtonItem(std::make_shared<BarButtonItem>(
      "取消", BarButtonItemStyle::Plain, ControlAction{"onClickedCancelEditItem:", [weak] {
        if (auto s = weak.lock()) s->onClickedCancelEditItem();
      }}));
  if (auto* navigation = navigationController()) {
    auto bar = std::make_shared<NavigationBar>();
    bar->setFrame(navigation->navigationBar().bounds());
    bar->setItems({editNavigationItem_}, false);
    navigation->navigationBar().addSubview(bar);
    editNavigationBar_ = bar;
  }
  if (auto* tabs = tabBarController()) {
    auto bar = PXToolbar::instanceWithType(1, std::weak_ptr<PXToobarDelegate>(weakFrom(this)));
    bar->setFrame(tabs->tabBar().bounds());
    tabs->tabBar().addSubview(bar);
    toolbar_ = bar;
  }
  // With nothing selected yet, the toolbar starts disabled.
  refreshToolbarButtons();
}

void PXMomentsViewController::onClickedCancelEditItem() { toggleSelectingMode(false); }

void PXMomentsViewController::momentsDataProviderSelectedPhotosChanged(PXMomentsDataProvider& provider) {
  if (isSelectingMode()) {
    // Zero selected shows the prompt title; any other count is formatted into the title. The
    // picking-up screen has no edit item, so its title label shows the same text.
    const std::size_t count = provider.selectedPhotosCount();
    const std::string title =
        count == 0 ? std::string("请选择图片") : stringWithFormat("已选中%i张图片", static_cast<int>(count));
    if (editNavigationItem_) editNavigationItem_->setTitle(title);
    if (isForPickingUp_ && titleLabel_) titleLabel_->setText(title);
  }
  refreshToolbarButtons();
}

void PXMomentsViewController::refreshToolbarButtons() {
  // Enabled exactly when the provider has a selected photo.
  if (auto bar = toolbar_.lock()) bar->setEnabled(dataProvider_ && dataProvider_->haveSelectedPhoto());
}

void PXMomentsViewController::toolbarOnClickedButtonWithOperation(PXToolbar&, int operation, PXToolbarButton& sender) {
  if (!dataProvider_) return;
  auto analytics = FDAnalytics::sharedInstance();
  // Share, add-to-album and delete are tracked before acting; print is not. Print leaves selection
  // mode before presenting and returns early without a controller. Delete leaves selection mode
  // only after a successful deletion.
  switch (operation) {
    case PXToolbarOperationShare:
      if (analytics) trackEvent(*analytics, kEventShare, kPageTimeline);
      toolbarShareButtonClicked();
      break;
    case PXToolbarOperationAddToAlbum:
      if (analytics) trackEvent(*analytics, kEventAddToAlbum, kPageTimeline);
      addPhotosToAlbum(dataProvider_->selectedPhotos());
      break;
    case PXToolbarOperationPrint: {
      const auto photos = dataProvider_->selectedPhotos();
      auto print = QMPrintModule::sharedOrLog("printControllerWithPhotos");
      auto screen = print ? print->printControllerWithPhotos(photos) : nullptr;
      if (!screen) return;
      auto navigation = std::make_shared<NavigationController>(screen);
      toggleSelectingMode(false);
      presentViewController(navigation, true);
      break;
    }
    case PXToolbarOperationDelete: {
      if (analytics) trackEvent(*analytics, kEventDelete, kPageTimeline);
      std::weak_ptr<PXMomentsViewController> weak = weakFrom(this);
      deleteMomentPhotos(*this, dataProvider_->selectedPhotos(), &sender, [weak](bool success) {
        if (!success) return;
        if (auto self = weak.lock()) self->toggleSelectingMode(false);
      });
      break;
    }
    default:
      break;
  }
}

void PXMomentsViewController::toolbarShareButtonClicked() {
  if (!dataProvider_) return;
  auto sharing = QMSharingModule::sharedOrLog("shareObject");
  if (!sharing) return;
  QMShareObject object;
  object.photos = dataProvider_->selectedPhotos();
  sharing->shareObject(*this, object, kQMShareSourcePhotos, 0);
}

void PXMomentsViewController::addPhotosToAlbum(const std::vector<std::shared_ptr<PXPhoto>>& photos) {
  // The first photo without a remote ID, or a null entry, stops the whole action. With auto backup
  // on, a plain notice appears; with it off, the notice's other button opens the upload settings.
  // Only when every photo has a remote ID is the album picker shown, as a form sheet on iPad.
  for (const auto& photo : photos) {
    if (photo && photo->remoteID.get()) continue;
    auto manager = QMBackupManager::current();
    if (manager && manager->autoBackupEnabled()) {
      AlertView::create("", kPXBackupOnNotStoredText, {}, "好的")->show();
      return;
    }
    auto alert = AlertView::create("", kPXBackupOffNotStoredText, {}, "好的", {"开启备份"});
    std::weak_ptr<PXMomentsViewController> weak = weakFrom(this);
    showWithCompletion(alert, [weak](AlertView& a, long index) {
      // Any button other than the first other button closes the alert without action.
      if (index != a.firstOtherButtonIndex()) return;
      auto self = weak.lock();
      auto* navigation = self ? self->navigationController() : nullptr;
      if (!navigation) return;
      auto settings = Storyboard::storyboardWithName(kQMSetPhotoUploadStoryboard)
                          ->instantiateViewControllerWithIdentifier(kQMSetPhotoUploadScene);
      if (settings) navigation->pushViewController(settings, true);
    });
    return;
  }
  auto picker = PXSelectAlbumViewController::initForAddPhotos(photos);
  auto navigation = std::make_shared<NavigationController>(picker);
  if (Device::current().userInterfaceIdiom() == UserInterfaceIdiom::Pad)
    navigation->setModalPresentationStyle(ModalPresentationStyle::FormSheet);
  presentViewController(navigation, true);
}

void PXMomentsViewController::onClickedAddToAlbumButton() {
  // With nothing selected, or no provider, an alert appears and nothing is added.
  if (!dataProvider_ || !dataProvider_->haveSelectedPhoto()) {
    AlertView::create("", "请选择照片", {}, "OK")->show();
    return;
  }
  std::weak_ptr<PXMomentsViewController> weak = weakFrom(this);
  // album_ is copied so that the callback and the post after dismissal use the album in place at
  // the tap.
  auto album = album_;
  QMAlbumManager::sharedInstance().addPhotos(
      dataProvider_->selectedPhotos(), album, kQMAddPhotosAlbumFinishNotification,
      [weak, album](bool success, const OptionalError&) {
        auto self = weak.lock();
        if (!self) return;
        if (success) self->showFinishMsg("添加成功");
        else self->showErrorMsg("添加失败");
        // The finish notice is posted only after the dismissal completes, and only on success.
        self->dismissViewControllerAnimated(true, [album, success] {
          if (success) NotificationCenter::defaultCenter().post(kAddNewPhotosToAlbumFinishNotification, album.get());
        });
      });
}

void PXMomentsViewController::shareBoxDismissed() {
  // A dismissed share box ends selection mode and removes any leftover view tagged
  // kPXShareBoxLeftoverTag from the key window.
  toggleSelectingMode(false);
  if (Window* window = Window::keyWindow())
    if (View* leftover = window->viewWithTag(kPXShareBoxLeftoverTag)) leftover->removeFromSuperview();
}

void PXMomentsViewController::backupTipViewActionButtonClicked(PXBackupTipView&, Control&) {
  auto* navigation = navigationController();
  if (!navigation) return;
  auto settings = Storyboard::storyboardWithName(kQMSetPhotoUploadStoryboard)
                      ->instantiateViewControllerWithIdentifier(kQMSetPhotoUploadScene);
  if (settings) navigation->pushViewController(settings, true);
}

void PXMomentsViewController::backupTipViewShowTipViewWithAnimated(PXBackupTipView& view, bool animated) {
  // A tip is shown only when the slot is empty, so it never replaces another slot view.
  if (!tableView_ || tableView_->headerView()) return;
  auto tip = std::static_pointer_cast<View>(view.shared_from_this());
  std::weak_ptr<PXMomentCollectionView> list = tableView_;
  // The list is captured weakly, so an animation that runs after the screen is gone does nothing.
  auto show = [list, tip] {
    if (auto l = list.lock()) l->setHeaderView(tip);
  };
  if (animated)
    View::animateWithDuration(0.3, show);
  else
    show();
}

void PXMomentsViewController::backupTipViewHideTipViewWithAnimated(PXBackupTipView&, bool, double) {
  // The animation and delay arguments are ignored; the slot is cleared at once.
  if (tableView_) tableView_->setHeaderView(nullptr);
}

void PXMomentsViewController::momentsDataProviderDidSelectPhotoCell(PXMomentsDataProvider& provider,
                                                                    PXPhotoSquareCell& cell) {
  // The viewer gets the tapped photo and the cache's full photo list. Nothing opens without a
  // cache or a photo in the cell.
  auto cache = provider.momentCache();
  if (!cache || !cell.photo()) return;
  auto viewer = PXPhotoViewController::controllerWithPhoto(cell.photo(), cache->allPhotos());
  if (auto* navigation = navigationController()) navigation->pushViewController(viewer, true);
}

void PXMomentsViewController::prepareForSegue(StoryboardSegue& segue, const Value& sender) {
  // Only the venue segue is handled; the sender's PXMomentWrapper goes to the venue screen at the
  // root of the presented navigation controller.
  if (segue.identifier() != kPXMomentToVenueSegue) return;
  if (auto analytics = FDAnalytics::sharedInstance()) trackEvent(*analytics, kEventPlacePicker, kPageTimeline);
  auto* navigation = dynamic_cast<NavigationController*>(&segue.destinationViewController());
  if (!navigation || navigation->viewControllers().empty()) return;
  if (auto* venue = dynamic_cast<PXVenueViewController*>(navigation->viewControllers().front().get()))
    venue->setMoment(sender.object<PXMomentWrapper>());
}

// ---------------------------------------------------------------- the storyboard

void QMRegisterAlbumScreensInterface() {
  // Resources, cover nibs and the album picker are registered before the scenes. The initial scene
  // is a tab bar holding the moments screen and the album list, each in a QMPictureNav. The
  // moments scene presents the venue navigation through kPXMomentToVenueSegue, and venue scenes
  // are added before the definition is registered.
  registerAlbumScreensResources();
  QMRegisterAlbumCoverNibs();
  PXRegisterAlbumPicker();
  Storyboard::Definition definition;
  definition.initialScene = kPXPixoryTabBarIdentifier;
  definition.scenes[kPXPixoryTabBarIdentifier] = Storyboard::Scene{
      [] {
        auto moments = Storyboard::storyboardWithName(kPXPixoryStoryboardName)
                           ->instantiateViewControllerWithIdentifier(kPXMomentsViewControllerIdentifier);
        auto albums = std::make_shared<PXAlbumListViewController>();
        auto tabs = std::make_shared<TabBarController>();
        tabs->setViewControllers({std::make_shared<QMPictureNav>(moments), std::make_shared<QMPictureNav>(albums)});
        return tabs;
      },
      {}};
  definition.scenes[kPXMomentsViewControllerIdentifier] = Storyboard::Scene{
      [] { return std::make_shared<PXMomentsViewController>(); },
      {{kPXMomentToVenueSegue, Storyboard::Segue{kPXVenueNavigationIdentifier, Storyboard::segueOf<PresentSegue>()}}}};
  definition.scenes[kPXVenueNavigationIdentifier] = Storyboard::Scene{
      [] { return std::make_shared<NavigationController>(std::make_shared<PXVenueViewController>()); }, {}};
  PXRegisterVenueScreens(definition);
  PXRegisterPixoryStoryboard(std::move(definition));
}
