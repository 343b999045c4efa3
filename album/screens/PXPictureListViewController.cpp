/*
 * Shows one album's photos as a square grid with three modes that share the single item list
 * photos_. In the normal mode the grid shows a leading add tile, a null item, followed by all the
 * album's photos. In select mode (editing) it shows remote photos only, keeps the ticked photos in
 * selectedPhotos_ and shows a bottom toolbar for share, print and delete. In change-cover mode it
 * shows the remote photos except the current cover and enables a confirm item once one is picked.
 * PXPictureCell and PXChangeCoverCell draw the items over PXBasePictureCell, which loads the image
 * through the asset cache. Album notifications, the menu and the mode switches all end in
 * refreshList, which rebuilds photos_ for the current mode and reloads the grid. Callbacks hold
 * the screen weakly, except the first fetch and the sheets' handlers.
 */
#include "album/screens/PXPictureListViewController.h"

#include <algorithm>
#include <cmath>

#include "album/model/Cache/UIImageViewPXPhoto.h"
#include "album/model/Client/QMAlbumManager.h"
#include "album/model/Client/QMPictureClient.h"
#include "album/model/Models/QMTV.h"
#include "album/screens/PXAlbumKitResources.h"
#include "album/screens/PXMomentsViewController.h"
#include "app/Categories/FoundationExtensions.h"
#include "app/Categories/QMViewControllerExtensions.h"
#include "app/Categories/UIKitExtensions.h"
#include "app/Fieldmill/QMFDAnalytics.h"
#include "app/Startup/QMPrintModule.h"
#include "app/Startup/QMSharingModule.h"
#include "app/Utilities/UIHelper.h"
#include "browser/PXPhotoViewController.h"
#include "platform/core/log.h"
#include "platform/outside/general_pasteboard.h"
#include "platform/text/format.h"
#include "platform/text/resources.h"
#include "platform/text/utf16.h"
#include "platform/ui/action_sheet.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/bars.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/screen.h"
#include "platform/ui/storyboard.h"
#include "platform/ui/tab_bar_controller.h"
#include "platform/ui/text_field.h"
#include "service/Fieldmill/FDAnalytics.h"

using namespace platform;

namespace {

constexpr LogCategory kLog{"album"};

constexpr unsigned long kEventAddPictures = 3060;
constexpr unsigned long kEventSelectFiles = 3047;
constexpr unsigned long kEventRename = 3062;
constexpr unsigned long kEventChangeCover = 3063;
constexpr unsigned long kEventDeleteAlbum = 3064;

// Sends the event, tagged with the album page, to the shared analytics instance; with no shared
// instance it does nothing.
void track(unsigned long event) {
  if (auto analytics = FDAnalytics::sharedInstance()) trackEvent(*analytics, event, kPXAlbumPage);
}

// The view a sheet of the grid shows in: the tab bar controller's, else the
// screen's own (a grid opened from the TV binding screens).
const View& sheetHost(ViewController& screen) {
  if (auto* tabs = screen.tabBarController()) return *tabs->view();
  return *screen.view();
}

}  // namespace

// ---------------------------------------------------------------- views

PXAddPictureView::PXAddPictureView(const Rect& frame, ImagePtr image, const std::string& title) : View(frame) {
  setBackgroundColor(Color::whiteColor());
  imageView_ = std::make_shared<ImageView>(std::move(image));
  imageView_->setContentMode(ContentMode::Center);
  addSubview(imageView_);
  label_ = std::make_shared<Label>();
  label_->setText(title);
  label_->setTextColor(QMBlueColor());
  label_->setTextAlignment(TextAlignment::Center);
  label_->setFont(Font::systemFontOfSize(12));
  addSubview(label_);
  // Lays out the image and label at once from the given frame, so they have frames before any
  // layout pass.
  layoutSubviews();
}

void PXAddPictureView::layoutSubviews() {
  View::layoutSubviews();
  const Size size = bounds().size;
  // Both views are centred on the middle row. On a 100×100 view the image spans y 28 to 53 and the
  // label spans y 57 to 72.
  imageView_->setFrame(Rect::make(0, size.height / 2 - 22, size.width, 25));
  label_->setFrame(Rect::make(0, size.height / 2 + 22 - 15, size.width, 15));
}

PXBasePictureCell::PXBasePictureCell(const Rect& frame) : CollectionViewCell(frame) {
  registerAlbumScreensResources();
  // Aspect fill with clipping crops every photo to the cell's square.
  imageView_ = std::make_shared<ImageView>(bounds());
  imageView_->setClipsToBounds(true);
  imageView_->setContentMode(ContentMode::ScaleAspectFill);
  addSubview(imageView_);
}

void PXBasePictureCell::setPhoto(const std::shared_ptr<PXPhoto>& photo) {
  photo_ = photo;
  // A null photo is stored but leaves the image view showing what it showed before.
  if (photo) setImageWithPhoto(*imageView_, *photo, PXImage("icon_picture_default"), kPXPictureCellAssetSize);
}

void PXBasePictureCell::layoutSubviews() {
  CollectionViewCell::layoutSubviews();
  imageView_->setFrame(bounds());
}

PXPictureCell::PXPictureCell(const Rect& frame) : PXBasePictureCell(frame) {
  checkLayerView_ = std::make_shared<ImageView>(PXImage("grid_selection_unchecked"));
  checkLayerView_->setHidden(true);
  addSubview(checkLayerView_);
  uploadingIconView_ = std::make_shared<ImageView>(PXImage("icon_photoSaving"));
  uploadingIconView_->setContentMode(ContentMode::Center);
  uploadingIconView_->setHidden(true);
  addSubview(uploadingIconView_);
  // The add tile covers the whole cell and stays hidden until a null photo, the grid's leading
  // item, is set.
  addPictureView_ = std::make_shared<PXAddPictureView>(bounds(), PXImage("icon_add_picture"), "添加照片");
  addPictureView_->setHidden(true);
  addSubview(addPictureView_);
}

void PXPictureCell::setPhoto(const std::shared_ptr<PXPhoto>& photo) {
  // A null photo is the add tile: it is raised above the image and marks and returned from, so
  // photo_ and the marks keep their previous state.
  if (!photo) {
    addPictureView_->setHidden(false);
    bringSubviewToFront(addPictureView_.get());
    return;
  }
  PXBasePictureCell::setPhoto(photo);
  auto grid = baseVC_.lock();
  // The check box shows only while the owning grid, held weakly, is editing; if the grid is gone
  // it stays hidden.
  checkLayerView_->setHidden(!(grid && grid->isEditing()));
  addPictureView_->setHidden(true);
  // The upload mark is read once here from remoteID; a later change shows only when the cell is
  // given a photo again.
  uploadingIconView_->setHidden(photo->remoteID.get().has_value());
}

void PXPictureCell::setSelected(bool selected) {
  PXBasePictureCell::setSelected(selected);
  checkLayerView_->setImage(PXImage(selected ? "grid_selection_checked" : "grid_selection_unchecked"));
}

void PXPictureCell::layoutSubviews() {
  PXBasePictureCell::layoutSubviews();
  const Size size = bounds().size;
  // The box takes its image's size, or 22×22 without an image, and sits 5 points in from the
  // bottom right. In a 100-point cell with a 22-point box its centre is (84, 84).
  const Size check = checkLayerView_->image() ? checkLayerView_->image()->size() : Size{22, 22};
  checkLayerView_->setBounds(Rect::make(0, 0, check.width, check.height));
  checkLayerView_->setCenter({size.width - 5 - check.width / 2, size.height - 5 - check.height / 2});
  // The upload mark fills the 40×40 square in the bottom-right corner, with its icon centred.
  uploadingIconView_->setFrame(Rect::make(size.width - 40, size.height - 40, 40, 40));
  addPictureView_->setFrame(bounds());
}

PXChangeCoverCell::PXChangeCoverCell(const Rect& frame) : PXBasePictureCell(frame) {
  coverLayerView_ = std::make_shared<ImageView>(PXImage("icon_file_type_select"));
  // A 60 % black layer with a centred icon; it is shown only while the cell is selected.
  coverLayerView_->setBackgroundColor(Color::blackColor().withAlpha(0.6));
  coverLayerView_->setContentMode(ContentMode::Center);
  coverLayerView_->setHidden(true);
  addSubview(coverLayerView_);
}

void PXChangeCoverCell::setSelected(bool selected) {
  PXBasePictureCell::setSelected(selected);
  coverLayerView_->setHidden(!selected);
}

void PXChangeCoverCell::layoutSubviews() {
  PXBasePictureCell::layoutSubviews();
  coverLayerView_->setFrame(bounds());
}

// ---------------------------------------------------------------- creation

std::shared_ptr<CollectionViewFlowLayout> PXPictureListViewController::defaultLayout() {
  auto layout = std::make_shared<CollectionViewFlowLayout>();
  layout->setScrollDirection(CollectionViewScrollDirection::Vertical);
  const Size screen = Screen::main().bounds().size;
  // A screen exactly 736 high gets four columns, any other three. At 320 wide each side is (320 −
  // 20) / 3 = 100, and 3 × 100 plus four 5-point gaps gives 320. At 414 wide the four-column side
  // is (414 − 25) / 4 = 97.25, floored to 97.
  const float side = screen.height == 736 ? (static_cast<float>(screen.width) - 25.0f) / 4.0f
                                          : (static_cast<float>(screen.width) - 20.0f) / 3.0f;
  const double item = std::floor(side);
  layout->setItemSize({item, item});
  layout->setMinimumLineSpacing(5);
  layout->setMinimumInteritemSpacing(5);
  // The 50-point bottom inset leaves room below the last row.
  layout->setSectionInset(EdgeInsets{5, 5, 50, 5});
  return layout;
}

PXPictureListViewController::PXPictureListViewController(std::shared_ptr<QMAlbum> album)
    : CollectionViewController(defaultLayout()), album_(std::move(album)) {
  registerAlbumScreensResources();
  setHidesBottomBarWhenPushed(true);
  // Before the view loads, the title falls back to "相册" when there is no album.
  setTitle(album_ ? album_->name : std::string("相册"));
}

// Removes the notification observers that viewDidLoad registered through qm_observe.
PXPictureListViewController::~PXPictureListViewController() { qm_removeAllObservers(); }

std::shared_ptr<PXPictureListViewController> PXPictureListViewController::initWithAlbum(std::shared_ptr<QMAlbum> album) {
  return std::make_shared<PXPictureListViewController>(std::move(album));
}

std::shared_ptr<PXPictureListViewController> PXPictureListViewController::initForChangeCoverWithAlbum(
    std::shared_ptr<QMAlbum> album) {
  auto grid = std::make_shared<PXPictureListViewController>(std::move(album));
  grid->isChangeCoverMode_ = true;
  return grid;
}

std::weak_ptr<PXPictureListViewController> PXPictureListViewController::weakSelf() {
  // shared_from_this needs the screen to be owned by a shared_ptr, as the init functions arrange.
  // Every weak capture below depends on this.
  return std::static_pointer_cast<PXPictureListViewController>(shared_from_this());
}

bool PXPictureListViewController::isOwnAlbum(std::int64_t remoteID) const {
  // Always false when there is no album.
  return album_ && album_->remoteID == remoteID;
}

void PXPictureListViewController::viewDidLoad() {
  CollectionViewController::viewDidLoad();
  setTitle(album_ ? album_->name : std::string());
  collectionView().setBackgroundColor(colorWithHexValue(0xEFECE9));
  // Both cell classes are registered; the mode decides which one
  // collectionViewCellForItemAtIndexPath dequeues.
  collectionView().registerClassForCellWithReuseIdentifier(CollectionView::cellClass<PXPictureCell>(),
                                                           kPXPictureCellIdentifier);
  collectionView().registerClassForCellWithReuseIdentifier(CollectionView::cellClass<PXChangeCoverCell>(),
                                                           kPXChangeCoverCellIdentifier);
  // Change-cover mode gets only cancel and confirm items. The normal mode gets back, share and
  // more, the empty-album placeholder and the TV tip.
  if (isChangeCoverMode_) {
    addChangeCoverItems();
  } else {
    addBackItem();
    addRightItems();
    addPlaceholderView();
    showBindTVTipIfNeeded();
  }

  auto weak = weakSelf();
  // Added photos refresh the list only when the posted album has this album's remoteID. Deleted
  // photos refresh it whatever the album, and membership updates refresh it only for a numeric id
  // equal to this album's.
  qm_observe(kAddNewPhotosToAlbumFinishNotification, [weak](const Notification& n) {
    auto self = weak.lock();
    const auto* album = static_cast<const QMAlbum*>(n.object);
    if (self && album && self->isOwnAlbum(album->remoteID)) self->refreshList();
  });
  qm_observe(kQMDelPhotosAlbumFinishNotification, [weak](const Notification&) {
    if (auto self = weak.lock()) self->refreshList();
  });
  qm_observe(kAlbumMembershipDidUpdateNotification, [weak](const Notification& n) {
    auto self = weak.lock();
    const Value& id = n.userInfo[kAlbumMembershipDidUpdateAlbumIdKey];
    if (self && id.isNumber() && self->isOwnAlbum(id.intValue())) self->refreshList();
  });
  qm_observe(kQMCancelAlbumShareFinishedNotification, [weak](const Notification& n) {
    auto self = weak.lock();
    if (!self) return;
    // Both results show a message; a failure without its own error text falls back to the fixed
    // text.
    if (isResultOK(n)) showFinishMsg(*self, "取消分享成功");
    else showErrorMsg(*self, errorMessage(n).value_or("取消分享失败"));
  });
  qm_observe(kQMRemoveAlbumTVFinishedNotification, [weak](const Notification& n) {
    auto self = weak.lock();
    if (!self) return;
    if (isResultOK(n)) showFinishMsg(*self, "取消分享到电视成功");
    else showErrorMsg(*self, errorMessage(n).value_or("取消分享到电视失败"));
  });

  // Without an album nothing is fetched and photos_ stays empty.
  if (!album_) return;
  qm_showLoadingView(*this);
  // The first fetch keeps the screen until it has answered.
  auto self = std::static_pointer_cast<PXPictureListViewController>(shared_from_this());
  QMAlbumManager::sharedInstance().getPhotosInAlbum(album_, [self](bool success, const OptionalError&) {
    // The loading view is hidden on either outcome; only a success rebuilds the list.
    qm_hideLoadingView(*self);
    if (success) self->refreshList();
    else showErrorMsg(*self, "获取列表失败");
  });
}

void PXPictureListViewController::viewDidLayoutSubviews() {
  CollectionViewController::viewDidLayoutSubviews();
  // The grid starts below the navigation bar, so that every item can be reached.
  double top = 0;
  auto* navigation = navigationController();
  CollectionView& grid = collectionView();
  // The top inset is how far the navigation bar's bottom edge lies below the grid's visible top,
  // in grid coordinates. For example, with bounds.minY 200 and the bar bottom converting to 264,
  // top is 64. It is 0 when the bar is hidden or there is no navigation controller.
  if (navigation && !navigation->isNavigationBarHidden()) {
    const Point barBottom =
        grid.convertPointFromView({0, navigation->navigationBar().frame().maxY()}, navigation->view().get());
    top = std::max(0.0, barBottom.y - grid.bounds().minY());
  }
  EdgeInsets insets = grid.contentInset();
  // Runs on every pass, so the bar is placed again even when the inset does not change.
  placeToolbar();
  // Cells realised by this pass come in front of the other subviews: the
  // toolbar and the menu's overlay stay above them.
  if (auto bar = toolBar_.lock()) grid.bringSubviewToFront(bar.get());
  if (auto menu = navigationMenuView_.lock())
    if (View* overlay = menu->superview(); overlay && overlay->superview() == &grid) grid.bringSubviewToFront(overlay);
  // Only a changed inset is applied. The offset moves with it only when the grid sat exactly at
  // its old top: old inset 0 at offset 0 becomes inset 64 at offset −64. A grid scrolled elsewhere
  // keeps its offset.
  if (insets.top == top) return;
  const double before = insets.top;
  const bool atTop = grid.contentOffset().y == -before;
  insets.top = top;
  grid.setContentInset(insets);
  if (atTop) grid.setContentOffset({grid.contentOffset().x, -top});
}

void PXPictureListViewController::placeToolbar() {
  // The grid's view scrolls: the bar keeps to the bottom edge of what shows.
  auto bar = toolBar_.lock();
  if (!bar || !isViewLoaded()) return;
  const Rect visible = view()->bounds();
  Rect frame = bar->frame();
  // Because bounds move with scrolling, this pins the bar. With bounds y 300 and height 568, its y
  // is 868 − kToolbarDefaultHeight.
  frame.origin.y = visible.maxY() - kToolbarDefaultHeight;
  bar->setFrame(frame);
}

// Each scroll places the bar again, so it does not ride along with the content.
void PXPictureListViewController::scrollViewDidScroll(ScrollView&) { placeToolbar(); }

void PXPictureListViewController::addBackItem() {
  auto weak = weakSelf();
  // The action captures the screen weakly, so the bar item does not keep the screen alive.
  navigationItem().setLeftBarButtonItem(qm_barButtonItemWithImage("icon_navbar_back", ControlAction{"doBack:", [weak] {
                                                                     if (auto s = weak.lock()) s->doBack();
                                                                   }}));
}

void PXPictureListViewController::addChangeCoverItems() {
  auto weak = weakSelf();
  navigationItem().setLeftBarButtonItem(qm_barButtonItemWithTitle("取消", ControlAction{"doCancelChangeCover:", [weak] {
                                                                    if (auto s = weak.lock()) s->doCancelChangeCover();
                                                                  }}));
  confirmItem_ = qm_barButtonItemWithTitle("确定", ControlAction{"onClickedConfirmChangeCoverButton", [weak] {
                                             if (auto s = weak.lock()) s->onClickedConfirmChangeCoverButton();
                                           }});
  // Confirm starts disabled; collectionViewDidSelectItemAtIndexPath enables it once an item is
  // picked.
  confirmItem_->setEnabled(false);
  navigationItem().setRightBarButtonItems({confirmItem_});
  setTitle("请选择封面");
}

void PXPictureListViewController::addPlaceholderView() {
  const Size screen = Screen::main().bounds().size;
  auto weak = weakSelf();
  // The placeholder is the screen's size less 64 points of height, and a tap on it opens the photo
  // picker. Inserted at index 0, it lies beneath the cells, and refreshList shows it only for an
  // album with no photos.
  placeholderView_ = std::make_shared<PXPlaceholderView>(Rect::make(0, 0, screen.width, screen.height - 64),
                                                         "点击来添加照片吧", [weak] {
                                                           if (auto s = weak.lock()) s->chooseAndAddPicture();
                                                         });
  placeholderView_->setHidden(true);
  collectionView().insertSubviewAtIndex(placeholderView_, 0);
}

// ---------------------------------------------------------------- the items

void PXPictureListViewController::refreshList() {
  // The list is rebuilt by mode, and change-cover mode is checked first. Its list holds the remote
  // photos minus the first one whose gcid equals the album's cover gcid; nothing is removed when
  // the album has no cover gcid.
  if (!album_) return;
  if (isChangeCoverMode_) {
    photos_ = album_->fetchAllRemotePhotos();
    auto cover = std::find_if(photos_.begin(), photos_.end(), [&](const std::shared_ptr<PXPhoto>& p) {
      return album_->coverGCID && p->gcid == album_->coverGCID;
    });
    if (cover != photos_.end()) photos_.erase(cover);
    if (isViewLoaded()) collectionView().reloadData();
    // A reload clears the pick: nothing is left to confirm.
    if (confirmItem_) confirmItem_->setEnabled(false);
    return;
  }
  // In select mode the list holds remote photos only, with no add tile. Ticked photos whose
  // remoteID no longer appears are dropped before the reload, and the count and toolbar are then
  // refreshed from what is left.
  if (isEditing()) {
    photos_ = album_->fetchAllRemotePhotos();
    // The ticks follow the items that are still there.
    if (selectedPhotos_) {
      std::erase_if(*selectedPhotos_, [&](const std::shared_ptr<PXPhoto>& p) {
        return std::none_of(photos_.begin(), photos_.end(),
                            [&](const std::shared_ptr<PXPhoto>& q) { return q->remoteID.get() == p->remoteID.get(); });
      });
    }
    if (isViewLoaded()) collectionView().reloadData();
    if (selectedPhotos_) updateSelectionState();
    return;
  }
  // In the normal mode item 0 is a null add tile, followed by every photo, local ones included.
  // Three photos therefore make four items.
  auto all = album_->fetchAllPhotos();
  photos_.clear();
  photos_.push_back(nullptr);
  photos_.insert(photos_.end(), all.begin(), all.end());
  if (placeholderView_) placeholderView_->setHidden(!all.empty());
  if (isViewLoaded()) collectionView().reloadData();
}

std::int64_t PXPictureListViewController::collectionViewNumberOfItemsInSection(CollectionView&, std::int64_t) {
  // In the normal mode the count includes the add tile.
  return static_cast<std::int64_t>(photos_.size());
}

std::shared_ptr<CollectionViewCell> PXPictureListViewController::collectionViewCellForItemAtIndexPath(
    CollectionView& view, IndexPath indexPath) {
  const auto item = static_cast<std::size_t>(indexPath.item());
  // An index past the list yields null, which a PXPictureCell draws as the add tile.
  const auto photo = item < photos_.size() ? photos_[item] : nullptr;
  if (isChangeCoverMode_) {
    auto cell = std::static_pointer_cast<PXChangeCoverCell>(
        view.dequeueReusableCellWithReuseIdentifier(kPXChangeCoverCellIdentifier, indexPath));
    cell->setPhoto(photo);
    return cell;
  }
  auto cell = std::static_pointer_cast<PXPictureCell>(
      view.dequeueReusableCellWithReuseIdentifier(kPXPictureCellIdentifier, indexPath));
  // The cell gets the grid weakly so it can read the editing state when its photo is set.
  cell->setBaseVC(weakSelf());
  cell->setPhoto(photo);
  // The tick is restored on reuse by matching pointers, not remote ids. The collection view is
  // also told of the selection, so a later tap on the item arrives as a deselect.
  if (photo && selectedPhotos_) {
    const bool ticked = std::any_of(selectedPhotos_->begin(), selectedPhotos_->end(),
                                    [&](const std::shared_ptr<PXPhoto>& p) { return p == photo; });
    if (ticked) view.selectItemAtIndexPath(indexPath, false, CollectionViewScrollPosition::None);
    cell->setSelected(ticked);
  }
  return cell;
}

void PXPictureListViewController::collectionViewDidSelectItemAtIndexPath(CollectionView& view, IndexPath indexPath) {
  const auto item = static_cast<std::size_t>(indexPath.item());
  if (item >= photos_.size()) return;
  // Any pick enables confirm; which photo was picked is read only when confirm is pressed.
  if (isChangeCoverMode_) {
    if (confirmItem_) confirmItem_->setEnabled(true);
    return;
  }
  const auto photo = photos_[item];
  // The null item is the add tile, and a tap on it opens the picker.
  if (!photo) {
    chooseAndAddPicture();
    return;
  }
  if (isEditing()) {
    toggleSelection(item);
    return;
  }
  // A photo with no remote id opens nothing. Any other photo is deselected and opened in the
  // viewer, paged over the album's remote photos only.
  if (!photo->remoteID.get()) return;
  view.deselectItemAtIndexPath(indexPath, false);
  auto viewer = PXPhotoViewController::controllerWithPhoto(photo, album_->fetchAllRemotePhotos());
  if (!viewer) return;
  viewer->setAlbum(album_);
  if (auto* navigation = navigationController()) navigation->pushViewController(viewer, true);
}

void PXPictureListViewController::collectionViewDidDeselectItemAtIndexPath(CollectionView&, IndexPath indexPath) {
  // With multiple selection a tap on a ticked photo arrives here.
  const auto item = static_cast<std::size_t>(indexPath.item());
  // Only real photos in select mode toggle here; change-cover deselections are ignored.
  if (isEditing() && !isChangeCoverMode_ && item < photos_.size() && photos_[item]) toggleSelection(item);
}

void PXPictureListViewController::toggleSelection(std::size_t item) {
  // Does nothing outside select mode, when no selection list exists.
  if (!selectedPhotos_) return;
  const auto photo = photos_[item];
  // Matching is by pointer, like the tick in collectionViewCellForItemAtIndexPath.
  auto found = std::find(selectedPhotos_->begin(), selectedPhotos_->end(), photo);
  const IndexPath path = IndexPath::forItem(static_cast<std::int64_t>(item), 0);
  if (found == selectedPhotos_->end()) {
    selectedPhotos_->push_back(photo);
  } else {
    selectedPhotos_->erase(found);
    // Removing also deselects the item and its visible cell, so the tick clears with the list
    // entry.
    collectionView().deselectItemAtIndexPath(path, false);
    if (auto* cell = collectionView().cellForItemAtIndexPath(path)) cell->setSelected(false);
  }
  updateSelectionState();
}

void PXPictureListViewController::updateSelectionState() {
  // The toolbar is enabled only with at least one photo ticked. The title shows the count, so 3
  // ticks give "已选择3张图片".
  const std::size_t count = selectedPhotos_ ? selectedPhotos_->size() : 0;
  if (auto bar = toolBar_.lock()) bar->setEnabled(count > 0);
  setTitle(count > 0 ? stringWithFormat("已选择%d张图片", static_cast<int>(count)) : std::string("请选择图片"));
}

// ---------------------------------------------------------------- select mode

void PXPictureListViewController::setEditing(bool editing, bool animated) {
  CollectionViewController::setEditing(editing, animated);
  // Multiple selection follows editing, and the list is rebuilt so the add tile and the
  // remote-only filter fit the new mode.
  collectionView().setAllowsMultipleSelection(editing);
  refreshList();
}

void PXPictureListViewController::onClickedSelectFileButton() {
  // Select mode can only be entered from the normal mode.
  if (isEditing() || isChangeCoverMode_) return;
  auto me = std::static_pointer_cast<PXPictureListViewController>(shared_from_this());
  // A type-2 toolbar with this screen as its delegate is pinned to the bottom of the view and
  // starts disabled until something is ticked.
  auto bar = PXToolbar::instanceWithType(2, std::weak_ptr<PXToobarDelegate>(me));
  const double width = Screen::main().bounds().size.width;
  bar->setFrame(Rect::make(0, view()->bounds().size.height - kToolbarDefaultHeight, width, kToolbarDefaultHeight));
  view()->addSubview(bar);
  toolBar_ = bar;
  placeToolbar();
  bar->setEnabled(false);
  auto weak = weakSelf();
  navigationItem().setRightBarButtonItems(
      {qm_barButtonItemWithImage("icon_navbar_cancel", ControlAction{"doCancelEdit:", [weak] {
                                   if (auto s = weak.lock()) s->doCancelEdit(true);
                                 }})});
  // The empty selection list must exist before setEditing, because the refreshList and cell passes
  // it triggers read selectedPhotos_.
  selectedPhotos_.emplace();
  toolBar_ = bar;
  setEditing(true, false);
  setTitle("请选择图片");
}

void PXPictureListViewController::doCancelEdit(bool animated) {
  if (!isEditing()) return;
  // The selection is dropped before editing ends, so the rebuilt normal list carries no ticks. The
  // toolbar is dismissed and the share and more items return.
  selectedPhotos_.reset();
  setEditing(false, false);
  if (auto bar = toolBar_.lock()) bar->dismiss();
  toolBar_.reset();
  addRightItems();
  setTitle(album_ ? album_->name : std::string());
}

void PXPictureListViewController::toolbarOnClickedButtonWithOperation(PXToolbar&, int operation, PXToolbarButton&) {
  // Every operation needs the selection list, which exists only in select mode.
  if (!selectedPhotos_) return;
  switch (operation) {
    case PXToolbarOperationShare: {
      auto sharing = QMSharingModule::sharedOrLog("shareObject");
      if (!sharing) return;
      QMShareObject object;
      object.photos = *selectedPhotos_;
      sharing->shareObject(*this, object, kQMShareSourcePhotos, 0);
      break;
    }
    case PXToolbarOperationPrint: {
      auto print = QMPrintModule::sharedOrLog("printControllerWithPhotos");
      auto screen = print ? print->printControllerWithPhotos(*selectedPhotos_) : nullptr;
      // Select mode is left after print even when no print screen could be made; share leaves the
      // mode as it is.
      if (screen) presentViewController(std::make_shared<NavigationController>(screen), true);
      doCancelEdit(false);
      break;
    }
    case PXToolbarOperationDelete:
      confirmRemovePhotos();
      break;
    default:
      break;
  }
}

void PXPictureListViewController::confirmRemovePhotos() {
  auto sheet = ActionSheet::create(localizedString("delete_album_picture_alert"), {}, "取消", "确定");
  auto weak = weakSelf();
  qm_showInView(*sheet, sheetHost(*this), nullptr, [weak](ActionSheet& s, long index) {
    auto self = weak.lock();
    // Only the destructive button acts, and only while the selection still exists, since select
    // mode may have been left while the sheet was up.
    if (!self || index != s.destructiveButtonIndex() || !self->selectedPhotos_) return;
    showLoadingTip(*self, "正在删除");
    // Removal is done under the delete notification's name, which the observer in viewDidLoad
    // answers with a refresh. Select mode is left on either outcome before the message.
    QMAlbumManager::sharedInstance().removePhotos(
        *self->selectedPhotos_, self->album_, kQMDelPhotosAlbumFinishNotification,
        [weak](bool success, const OptionalError&) {
          auto self = weak.lock();
          if (!self) return;
          self->doCancelEdit(false);
          if (success) showFinishMsg(*self, "删除成功");
          else showErrorMsg(*self, "删除失败");
        });
  });
}

// ---------------------------------------------------------------- change cover

void PXPictureListViewController::onClickedChangeCoverButton() {
  // Not allowed while editing. refreshList then loads the remote photos without the current cover.
  if (isEditing()) return;
  isChangeCoverMode_ = true;
  addChangeCoverItems();
  refreshList();
}

std::shared_ptr<PXPhoto> PXPictureListViewController::pickedCoverPhoto() {
  const auto selected = collectionView().indexPathsForSelectedItems();
  if (selected.empty()) return nullptr;
  // The last selected index path counts. An index past the list gives null.
  const auto item = static_cast<std::size_t>(selected.back().item());
  return item < photos_.size() ? photos_[item] : nullptr;
}

void PXPictureListViewController::onClickedConfirmChangeCoverButton() {
  // The pick is read again: a reload may have cleared it since "确定" was enabled.
  auto photo = isChangeCoverMode_ ? pickedCoverPhoto() : nullptr;
  // A pick with no remote id cannot become the cover, so confirm is disabled again and nothing is
  // sent.
  if (!photo || !photo->remoteID.get()) {
    if (confirmItem_) confirmItem_->setEnabled(false);
    return;
  }
  showLoadingTip(*this, "正在更换封面");
  auto weak = weakSelf();
  QMAlbumManager::sharedInstance().setCoverForAlbum(album_, photo, std::nullopt,
                                                    [weak](bool success, const OptionalError&) {
                                                      auto self = weak.lock();
                                                      if (!self) return;
                                                      // On failure the screen stays in change-cover mode
                                                      // with the same pick, so confirm can be pressed
                                                      // again.
                                                      if (!success) {
                                                        showErrorMsg(*self, "更换封面失败");
                                                        return;
                                                      }
                                                      showFinishMsg(*self, "更换封面成功");
                                                      self->doCancelChangeCover();
                                                    });
}

void PXPictureListViewController::doCancelChangeCover() {
  auto* navigation = navigationController();
  // When the grid is the root of a presented navigation controller, cancel and success dismiss it.
  // Otherwise the grid returns to the normal mode with its add tile and bar items.
  if (navigation && navigation->viewControllers().size() == 1 && navigation->presentingViewController()) {
    dismissViewControllerAnimated(true);
    return;
  }
  isChangeCoverMode_ = false;
  confirmItem_.reset();
  refreshList();
  addBackItem();
  addRightItems();
  setTitle(album_ ? album_->name : std::string());
}

void PXPictureListViewController::doBack() {
  auto* navigation = navigationController();
  // A grid that is alone in, or outside, a navigation controller is dismissed instead of popped.
  if (!navigation || navigation->viewControllers().size() < 2) {
    dismissViewControllerAnimated(true);
    return;
  }
  // With the bind-TV tip flag set, back pops to the root rather than one level.
  if (shouldShowBindTVTip_) navigation->popToRootViewControllerAnimated(true);
  else navigation->popViewControllerAnimated(true);
}

// ---------------------------------------------------------------- the bar and the menu

void PXPictureListViewController::addRightItems() {
  auto weak = weakSelf();
  auto share = qm_barButtonItemWithImage("icon_navbar_share", ControlAction{"doShareAlbum:", [weak] {
                                           if (auto s = weak.lock()) s->doShareAlbum();
                                         }});
  auto more = qm_barButtonItemWithImage("icon_navbar_more", ControlAction{"doMore:", [weak] {
                                          if (auto s = weak.lock()) s->doMore();
                                        }});
  navigationItem().setRightBarButtonItems({share, more});
}

void PXPictureListViewController::doShareAlbum() {
  // While the menu is up, either bar button only dismisses it; the menu is held weakly and is used
  // here to tell whether it is up.
  if (auto menu = navigationMenuView_.lock()) {
    menu->dismiss();
    return;
  }
  auto sharing = QMSharingModule::sharedOrLog("shareObject");
  if (!sharing) return;
  QMShareObject object;
  object.album = album_;
  sharing->shareObject(*this, object, kQMShareSourceAlbum, 2);
}

void PXPictureListViewController::doMore() {
  if (auto menu = navigationMenuView_.lock()) {
    menu->dismiss();
    return;
  }
  createAndShowNavgationMenu();
}

void PXPictureListViewController::createAndShowNavgationMenu() {
  auto weak = weakSelf();
  // Each menu pick dismisses the menu before it acts.
  auto menu = PXNavigationBarMenuView::instanceForAlbum(album_, [weak](std::int64_t type) {
    auto self = weak.lock();
    if (!self) return;
    if (auto menu = self->navigationMenuView_.lock()) menu->dismiss();
    self->onMenuItem(type);
  });
  menu->showInController(*this);
  navigationMenuView_ = menu;
}

void PXPictureListViewController::onMenuItem(std::int64_t type) {
  // Types 0 to 5 are the menu's fixed rows. Each one except print is tracked before it acts; the
  // link and TV tags are not tracked.
  switch (type) {
    case 0:
      track(kEventAddPictures);
      chooseAndAddPicture();
      break;
    case 1:
      track(kEventSelectFiles);
      onClickedSelectFileButton();
      break;
    case 2:
      track(kEventRename);
      onClickedRenameAlbumButton();
      break;
    case 3:
      track(kEventChangeCover);
      onClickedChangeCoverButton();
      break;
    case 4:
      onClickedPrintButton();
      break;
    case 5:
      track(kEventDeleteAlbum);
      onClickedDeleteAlbumButton();
      break;
    case kPXAlbumMenuLinkTag:
      onClickedLinkButton();
      break;
    case kPXAlbumMenuTVTag:
      onClickedTVButton();
      break;
    default:
      break;
  }
}

void PXPictureListViewController::chooseAndAddPicture() {
  // Photos are added through the timeline scene, put into picking mode for this album and
  // presented in its own navigation controller. A missing scene is only logged.
  auto storyboard = Storyboard::storyboardWithName(kPXPixoryStoryboardName);
  auto scene = storyboard ? storyboard->instantiateViewControllerWithIdentifier(kPXMomentsViewControllerIdentifier)
                          : nullptr;
  auto timeline = std::dynamic_pointer_cast<PXMomentsViewController>(scene);
  if (!timeline) {
    logError(kLog, "no timeline scene to pick photos from");
    return;
  }
  timeline->setIsForPickingUp(true);
  timeline->setAlbum(album_);
  presentViewController(std::make_shared<NavigationController>(timeline), true);
}

void PXPictureListViewController::onClickedRenameAlbumButton() {
  auto alert = AlertView::create("修改相册名", "请输入新的相册名称", {}, "取消", {"确定"});
  alert->setAlertViewStyle(AlertViewStyle::PlainTextInput);
  const std::string current = album_ ? album_->name : std::string();
  // A name must be non-empty once its blanks are removed, as at creation.
  auto rule = [current](AlertView& a) {
    const std::string name = textFieldSafeText(a);
    // The new name must also differ from the current one; equal text is refused.
    return !name.empty() && name != current;
  };
  auto weak = weakSelf();
  auto delegate = std::make_shared<QMRuledAlertDelegate>(rule, [weak, rule](AlertView& a, long index) {
    // The handler checks the rule again, so only the confirm button with a valid name renames the
    // album.
    if (index != a.firstOtherButtonIndex() || !rule(a)) return;
    auto self = weak.lock();
    if (!self) return;
    const std::string name = textFieldSafeText(a);
    showLoadingTip(*self, "正在重命名");
    QMAlbumManager::sharedInstance().renameAlbum(self->album_, name, [weak, name](bool success, const OptionalError&) {
      auto self = weak.lock();
      if (!self) return;
      if (!success) {
        showErrorMsg(*self, "重命名失败");
        return;
      }
      showFinishMsg(*self, "重命名成功");
      // The title changes only after the server accepts the name.
      self->setTitle(name);
    });
  });
  // The alert carries the delegate under this key, along with setting it as delegate.
  alert->setAssociatedObject("ruledAlertDelegate", delegate);
  alert->setDelegate(delegate);
  alert->show();
  if (auto* field = alert->textFieldAtIndex(0)) {
    field->setText(current);
    // The field is prefilled with the current name, fully selected. The length is counted in
    // UTF-16 units, so a three-character Chinese name gives 3.
    field->setSelectedRange(Range{0, utf16Length(current)});
  }
}

void PXPictureListViewController::onClickedPrintButton() {
  auto print = QMPrintModule::sharedOrLog("printControllerWithPhotos");
  if (!print || !album_) return;
  // Prints every photo of the album, local ones included.
  auto screen = print->printControllerWithPhotos(album_->fetchAllPhotos());
  if (screen) presentViewController(std::make_shared<NavigationController>(screen), true);
}

void PXPictureListViewController::onClickedDeleteAlbumButton() {
  // The album is deleted without a confirmation step; on success the grid is popped.
  showLoadingTip(*this, "正在删除");
  auto weak = weakSelf();
  QMAlbumManager::sharedInstance().delAlbum(album_, [weak](bool success, const OptionalError&) {
    auto self = weak.lock();
    if (!self) return;
    if (!success) {
      showErrorMsg(*self, "删除失败");
      return;
    }
    showFinishMsg(*self, "删除成功");
    if (auto* navigation = self->navigationController()) navigation->popViewControllerAnimated(true);
  });
}

void PXPictureListViewController::onClickedLinkButton() {
  auto sheet = ActionSheet::create("", {}, "取消", "取消分享", {"复制分享链接"});
  // The sheet's handler keeps the screen until it ran.
  auto self = std::static_pointer_cast<PXPictureListViewController>(shared_from_this());
  qm_showInView(*sheet, sheetHost(*this), nullptr, [self](ActionSheet& s, long index) {
    // Cancelling the share reports back through the notification observed in viewDidLoad. Copying
    // uses the album's share key, or an empty key when it has none.
    if (index == s.destructiveButtonIndex()) {
      QMPictureClient::sharedClient()->cancelSharingOfAlbum(self->album_);
    } else if (index == s.firstOtherButtonIndex()) {
      auto sharing = QMSharingModule::sharedOrLog("photoShareURLForKey");
      if (!sharing) return;
      GeneralPasteboard::setString(sharing->photoShareURLForKey(self->album_->shareKey.value_or("")));
      showFinishMsg(*self, "复制到剪贴板成功");
    }
  });
}

void PXPictureListViewController::onClickedTVButton() {
  auto sheet = ActionSheet::create("", {}, "取消", "取消分享到电视", {"分享到其他电视"});
  auto self = std::static_pointer_cast<PXPictureListViewController>(shared_from_this());
  qm_showInView(*sheet, sheetHost(*this), nullptr, [self](ActionSheet& s, long index) {
    // Removing the album from its bound TV reports back through a notification. The other button
    // pushes the bound TV list when both the list and a navigation controller exist.
    if (index == s.destructiveButtonIndex()) {
      QMPictureClient::sharedClient()->removeAlbum(self->album_, self->album_->bindedTV());
    } else if (index == s.firstOtherButtonIndex()) {
      auto sharing = QMSharingModule::sharedOrLog("tvBindedListForAlbum");
      auto list = sharing ? sharing->tvBindedListForAlbum(self->album_) : nullptr;
      auto* navigation = self->navigationController();
      if (list && navigation) navigation->pushViewController(list, true);
    }
  });
}

void PXPictureListViewController::showBindTVTipIfNeeded() {
  // The tip shows only when the flag is set and there is an album. A missing TV or device name
  // gives an empty name, and cancel does nothing while the other button opens the picker.
  if (!shouldShowBindTVTip_ || !album_) return;
  auto tv = album_->bindedTV();
  const std::string name = tv ? tv->deviceName.value_or("") : std::string();
  auto alert = AlertView::create(
      "提示",
      stringWithFormat("已经绑定了电视\"%@\", 并为它建立了一个相册。在这个相册添加照片即可立即在电视上看到。", name),
      {}, "等会再说", {"添加照片"});
  auto weak = weakSelf();
  showWithCompletion(alert, [weak](AlertView& a, long index) {
    if (index == a.cancelButtonIndex()) return;
    if (auto self = weak.lock()) self->chooseAndAddPicture();
  });
}
