/*
 * Runs the picker's navigation container and its album list. The list loads the library's groups
 * asynchronously and takes each one on the main queue as it arrives. It shows only groups that
 * have assets under the photo or video filter, and pushes a grid for a tapped group, with itself
 * as the grid's weak parent. The grid's chosen assets travel back through the list to the
 * container, which pops to its root and tells its delegate. A library failure becomes an alert,
 * and its button cancels the picker through the same container.
 */
#include "browser/LumoImagePickerController.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "app/Categories/QMViewControllerExtensions.h"
#include "app/Categories/UIKitExtensions.h"
#include "app/View/ViewUtil.h"
#include "browser/LumoAssetTablePicker.h"
#include "platform/core/check.h"
#include "platform/core/dispatch.h"
#include "platform/core/log.h"
#include "platform/core/weak_ptr.h"
#include "platform/image/named_images.h"
#include "platform/ui/font.h"
#include "platform/text/format.h"
#include "service/Core/Common/CommonUtil.h"

using namespace platform;

namespace {

constexpr LogCategory kLog{"picker"};
// The userInfo key read for the fallback line of the failure alert.
constexpr const char* kRecoverySuggestionKey = "NSLocalizedRecoverySuggestion";

// The thumbnail of the group's newest asset under its filter, waited for at
// most kLumoRowEnumerationLimit seconds (made on the library's queue).
ImagePtr newestThumbnail(const ALAssetsGroup& group) {
  // Held through a shared_ptr captured by the callback, so a callback after the timeout still
  // finds live state.
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    ImagePtr image;
  };
  auto state = std::make_shared<State>();
  group.enumerateAssetsWithOptions(NSEnumerationReverse,
                                   [state](std::shared_ptr<FolderAsset> asset, std::int64_t, bool* stop) {
                                     ImagePtr image = asset ? asset->thumbnail() : nullptr;
                                     // Reverse order makes the first asset the newest, so the
                                     // enumeration is asked to stop after it.
                                     if (asset) *stop = true;
                                     std::lock_guard lock(state->mutex);
                                     // Once done, later callbacks change nothing.
                                     if (state->done) return;
                                     if (image) state->image = image;
                                     // Done on the closing null call or on a thumbnail; an asset
                                     // without a thumbnail sets stop but leaves done false.
                                     if (!asset || image) {
                                       state->done = true;
                                       state->changed.notify_all();
                                     }
                                   });
  std::unique_lock lock(state->mutex);
  // The timeout result is ignored: the image is whatever was stored by then, null if none.
  state->changed.wait_for(lock, std::chrono::duration<double>(kLumoRowEnumerationLimit), [&] { return state->done; });
  return state->image;
}

}  // namespace

// --- the container ---

LumoImagePickerController::LumoImagePickerController(std::shared_ptr<ViewController> root)
    : NavigationController(std::move(root)) {}

void LumoImagePickerController::selectedAssets(const std::vector<std::shared_ptr<ALAsset>>& assets) {
  // Pops first, so the grid is off the stack by the time the delegate hears of the selection.
  popToRootViewControllerAnimated(false);
  if (auto d = delegate()) d->lumoImagePickerController(*this, assets);
}

void LumoImagePickerController::cancelImagePicker() {
  if (auto d = delegate()) d->lumoImagePickerControllerDidCancel(*this);
}

void LumoImagePickerController::didReceiveMemoryWarning() {
  logInfo(kLog, "Lumo Image Picker received memory warning.");
  NavigationController::didReceiveMemoryWarning();
}

// --- the album list ---

namespace {

constexpr Rect kAlbumFrameRect{{12, 5}, {68, 72}};
constexpr Rect kAlbumPictureRect{{12, 9}, {68, 69}};
constexpr double kAlbumTextGap = 15;

}  // namespace

LumoAlbumPickCell::LumoAlbumPickCell()
    : TableViewCell(TableViewCellStyle::Default, kLumoAlbumPickCellIdentifier),
      backgroundImageView_(std::make_shared<ImageView>(kAlbumFrameRect)) {
  backgroundImageView_->setImage(
      ViewUtil::resizeableImage(imageNamed(kLumoAlbumPickBackgroundImage), EdgeInsets{7, 7, 7, 7}));
  // Placed below the cell's image view so the album picture sits on the stretched frame image.
  contentView().insertSubviewBelow(backgroundImageView_, &imageView());
  textLabel().setBackgroundColor(Color::clearColor());
  textLabel().setFont(Font::systemFontOfSize(16));
  textLabel().setTextColor(Color::white(0.2, 1));
  setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
}

void LumoAlbumPickCell::layoutSubviews() {
  TableViewCell::layoutSubviews();
  imageView().setFrame(kAlbumPictureRect);
  // The text follows the album's picture, whatever the picture's own size.
  Rect text = textLabel().frame();
  // Example: a content width of 320 gives right = 305 and x = 80 + 15 = 95, so the width is 210; a
  // width too small for the text clamps to 0.
  const double right = contentView().bounds().maxX() - kAlbumTextGap;
  text.origin.x = kAlbumPictureRect.maxX() + kAlbumTextGap;
  text.size.width = std::max(0.0, right - text.origin.x);
  textLabel().setFrame(text);
}

void LumoAlbumPickerController::viewDidLoad() {
  QMBaseTableViewController::viewDidLoad();
  setTitle(kLumoAlbumPickerLoadingTitle);
  tableView().setSeparatorStyle(TableViewCellSeparatorStyle::None);
  tableView().setRowHeight(kLumoAlbumPickRowHeight);
  setPageName("uploadView");
  assetGroups_.clear();
  library_ = defaultAssetsLibrary();
  // Loading waits for a later turn of the main queue and is bound weakly, so a list released
  // before then skips it.
  DispatchQueue::main().async(bindWeak(
      std::weak_ptr<LumoAlbumPickerController>(std::static_pointer_cast<LumoAlbumPickerController>(shared_from_this())),
      &LumoAlbumPickerController::loadGroups));
}

void LumoAlbumPickerController::viewDidLayoutSubviews() {
  QMBaseTableViewController::viewDidLayoutSubviews();
  // The list starts under the navigation bar, once the bar has its place.
  auto* navigation = navigationController();
  const double top =
      navigation && !navigation->isNavigationBarHidden() ? navigation->navigationBar().frame().maxY() : 0;
  auto& table = tableView();
  // Returns early when the inset already matches, so repeated layout passes do not reset the
  // scroll position.
  if (table.contentInset().top == top) return;
  // Only a list resting at its top is moved to the new top; one scrolled elsewhere keeps its
  // offset. Example: inset 0 and offset 0 become inset 64 and offset −64.
  const bool atTop = table.contentOffset().y <= -table.contentInset().top;
  table.setContentInset(EdgeInsets{top, 0, 0, 0});
  if (atTop) table.setContentOffset(Point{0, -top}, false);
}

void LumoAlbumPickerController::loadGroups() {
  auto library = library_.lock();
  // library_ is held weakly; if it has gone, a default library is fetched again.
  if (!library) library = defaultAssetsLibrary();
  std::weak_ptr<LumoAlbumPickerController> weak =
      std::static_pointer_cast<LumoAlbumPickerController>(shared_from_this());
  library->enumerateGroupsWithTypes(
      ALAssetsGroupAll,
      [weak](std::shared_ptr<ALAssetsGroup> group, bool*) {
        if (!group) return;  // the closing call
        // The library answers on its own queue: the list takes the group on the main one.
        DispatchQueue::main().async(bindWeak(weak, [group](LumoAlbumPickerController& list) {
          list.groupArrived(group);
        }));
      },
      [weak](const Error& error) {
        DispatchQueue::main().async(bindWeak(weak, [error](LumoAlbumPickerController& list) {
          list.showFailure(error);
        }));
      });
}

// Each group is appended and the whole table reloaded; the first arrival replaces the loading
// title.
void LumoAlbumPickerController::groupArrived(const std::shared_ptr<ALAssetsGroup>& group) {
  assetGroups_.push_back(group);
  tableView().reloadData();
  setTitle(isVideo_ ? kLumoAlbumPickerVideosTitle : kLumoAlbumPickerPhotosTitle);
}

void LumoAlbumPickerController::applyFilter(ALAssetsGroup& group) const {
  // Sets the filter on the shared group object itself, which also fixes the count the grid reads
  // later.
  group.setAssetsFilter(isVideo_ ? ALAssetsFilter::AllVideos : ALAssetsFilter::AllPhotos);
}

// Reapplies the filter to every group on each call, so row count, cells and selection all see the
// current filter.
std::vector<std::shared_ptr<ALAssetsGroup>> LumoAlbumPickerController::shownGroups() const {
  std::vector<std::shared_ptr<ALAssetsGroup>> shown;
  for (const auto& group : assetGroups_) {
    applyFilter(*group);
    if (group->numberOfAssets() > 0) shown.push_back(group);
  }
  return shown;
}

std::int64_t LumoAlbumPickerController::tableViewNumberOfRowsInSection(TableView&, std::int64_t) {
  return static_cast<std::int64_t>(shownGroups().size());
}

std::shared_ptr<TableViewCell> LumoAlbumPickerController::tableViewCellForRowAtIndexPath(TableView& table,
                                                                                          IndexPath indexPath) {
  auto cell = table.dequeueReusableCellWithIdentifier(kLumoAlbumPickCellIdentifier);
  if (!cell) cell = std::make_shared<LumoAlbumPickCell>();
  const auto shown = shownGroups();
  const auto row = static_cast<std::size_t>(indexPath.row);
  // A row past the shown groups returns the cell unfilled.
  if (row >= shown.size()) return cell;
  const auto& group = shown[row];
  cell->textLabel().setText(
      stringWithFormat("%@ (%d)", group->name(), static_cast<int>(group->numberOfAssets())));
  // Videos use the newest asset's thumbnail, which can block up to the limit per cell; photos use
  // the group's poster image.
  cell->imageView().setImage(isVideo_ ? newestThumbnail(*group) : group->posterImage());
  return cell;
}

void LumoAlbumPickerController::tableViewDidSelectRowAtIndexPath(TableView& table, IndexPath indexPath) {
  table.deselectRowAtIndexPath(indexPath, true);
  const auto shown = shownGroups();
  const auto row = static_cast<std::size_t>(indexPath.row);
  // Also guards against a group that emptied since the list was drawn.
  if (row >= shown.size() || shown[row]->numberOfAssets() == 0) return;
  auto grid = std::make_shared<LumoAssetTablePicker>();
  grid->setParent(std::static_pointer_cast<LumoAlbumPickerController>(shared_from_this()));
  grid->setAssetGroup(shown[row]);
  if (auto* navigation = navigationController()) navigation->pushViewController(grid, true);
}

void LumoAlbumPickerController::selectedAssets(const std::vector<std::shared_ptr<ALAsset>>& assets) {
  if (auto* container = parent()) container->selectedAssets(assets);
}

std::string LumoAlbumPickerController::accessFailureText(const Error& error) {
  // Global denial, or any error whenever CommonUtil::isIOS5 is true, gives the global text before
  // the code is looked at further.
  if (error.code == ALAssetsLibraryAccessGloballyDeniedError || CommonUtil::isIOS5())
    return kLumoAccessDeniedGloballyText;
  if (error.code == ALAssetsLibraryAccessUserDeniedError) return kLumoAccessDeniedByUserText;
  // Falls back to the error's recovery suggestion when it is text, else to an empty string.
  if (const Value* suggestion = error.userInfo.find(kRecoverySuggestionKey); suggestion && suggestion->isText())
    return suggestion->text();
  return "";
}

void LumoAlbumPickerController::showFailure(const Error& error) {
  logWarning(kLog, "the photo library refused its groups: " + error.localizedDescription());
  // The message is the description and the access text joined by " - "; the list is the alert's
  // delegate, held weakly.
  auto alert = AlertView::create(
      "出错", stringWithFormat("%@ - %@", error.localizedDescription(), accessFailureText(error)),
      std::weak_ptr<AlertViewDelegate>(std::static_pointer_cast<LumoAlbumPickerController>(shared_from_this())),
      std::string("我知道了"));
  alert->setTag(kLumoAlbumPickerAlertTag);
  alert->show();
}

void LumoAlbumPickerController::alertViewClickedButtonAtIndex(AlertView& alert, long) {
  // Other alerts are ignored; this one cancels the whole picker.
  if (alert.tag() != kLumoAlbumPickerAlertTag) return;
  if (auto* container = parent()) container->cancelImagePicker();
}
