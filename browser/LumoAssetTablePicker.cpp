/*
 * Builds the photo grid for one asset group. The table controller turns the group's asset count
 * into rows of square tiles. It builds each row's tiles the first time the row is shown, by asking
 * the library for that row's indexes and waiting for the answer, then keeps them in one slot per
 * asset so later displays reuse them and their selection. Row cells only lay out and wire taps on
 * the tiles they are given. A tile's selection is the visibility of its cover image, and the done
 * action hands the selected tiles' assets to the weakly held parent. The QM button and cells at
 * the end set up their own subviews and forward taps to a weakly held delegate.
 */
#include "browser/LumoAssetTablePicker.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>

#include "app/Categories/QMViewControllerExtensions.h"
#include "app/View/ViewUtil.h"
#include "browser/LumoImagePickerController.h"
#include "platform/core/log.h"
#include "platform/core/weak_ptr.h"
#include "platform/image/named_images.h"
#include "platform/text/format.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/screen.h"

using namespace platform;

namespace {

constexpr LogCategory kLog{"picker"};
const Color kGridGrey = Color::rgba(248.0 / 255, 248.0 / 255, 248.0 / 255, 1);

// One enumerated asset, with the index the library reported and the thumbnail made inside the
// enumeration callback.
struct Found {
  std::shared_ptr<FolderAsset> asset;
  // Stays -1 unless the callback sets it; tilesForRow skips any index outside the slot vector.
  std::int64_t index = -1;
  ImagePtr thumbnail;
};

// The group's assets at `indexes`, newest first, with their thumbnails made
// on the library's queue; waited for at most kLumoRowEnumerationLimit
// seconds (none when the library did not end the enumeration in time).
std::optional<std::vector<Found>> assetsAt(const ALAssetsGroup& group, std::vector<std::size_t> indexes) {
  // Held through a shared_ptr captured by the callback, so a callback arriving after assetsAt has
  // timed out and returned still writes into live state.
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    std::vector<Found> found;
  };
  auto state = std::make_shared<State>();
  group.enumerateAssetsAtIndexes(std::move(indexes), NSEnumerationReverse,
                                 [state](std::shared_ptr<FolderAsset> asset, std::int64_t index, bool*) {
                                   // A non-null asset is one result; a null asset is taken as the
                                   // end of the enumeration and wakes the waiting thread.
                                   if (asset) {
                                     // The thumbnail is made before the lock is taken, so the
                                     // mutex is held only for the push.
                                     Found f{asset, index, asset->thumbnail()};
                                     std::lock_guard lock(state->mutex);
                                     state->found.push_back(std::move(f));
                                     return;
                                   }
                                   std::lock_guard lock(state->mutex);
                                   state->done = true;
                                   state->changed.notify_all();
                                 });
  std::unique_lock lock(state->mutex);
  // With a predicate, wait_for returns false only if done is still false when the limit runs out;
  // the partial results are then dropped and the caller gets nullopt.
  if (!state->changed.wait_for(lock, std::chrono::duration<double>(kLumoRowEnumerationLimit),
                               [&] { return state->done; }))
    return std::nullopt;
  // Moved out while the lock is still held, so no late callback can push into the vector during
  // the move.
  return std::move(state->found);
}

}  // namespace

// --- the tile ---

LumoAsset::LumoAsset(std::shared_ptr<ALAsset> asset, ImagePtr thumbnail)
    : View(Rect::make(0, 0, kLumoTileSize, kLumoTileSize)), asset_(std::move(asset)) {
  auto image = std::make_shared<ImageView>(Rect::make(0, 0, kLumoTileSize, kLumoTileSize));
  image->setContentMode(ContentMode::ScaleToFill);
  // The thumbnail passed in wins, so grid tiles use the one made during enumeration; the asset is
  // asked only when it is null.
  image->setImage(thumbnail ? thumbnail : (asset_ ? asset_->thumbnail() : nullptr));
  addSubview(image);
  // Only videos get the badge and duration label; for photos duration_ stays null, which
  // durationLabel returns as a null pointer.
  if (asset_ && asset_->type() == ALAssetTypeVideo) {
    auto badge = std::make_shared<ImageView>(Rect::make(0, 58, kLumoTileSize, 20));
    badge->setImage(ViewUtil::resizeableImage(imageNamed(kLumoVideoBadgeImage), EdgeInsets{2, 10, 2, 10}));
    auto icon = std::make_shared<ImageView>(imageNamed(kLumoVideoIconImage));
    Rect iconFrame = icon->frame();
    iconFrame.origin = Point{6, 7};
    icon->setFrame(iconFrame);
    badge->addSubview(icon);
    duration_ = std::make_shared<Label>(Rect::make(20, 6, 49, 11));
    duration_->setTextColor(Color::whiteColor());
    duration_->setTextAlignment(TextAlignment::Right);
    duration_->setBackgroundColor(Color::clearColor());
    duration_->setFont(Font::boldSystemFontOfSize(10));
    // A missing duration is formatted as 0 seconds, which getDurationString shows as 0:01.
    duration_->setText(getDurationString(asset_->duration().value_or(0)));
    badge->addSubview(duration_);
    addSubview(badge);
  }
  cover_ = std::make_shared<ImageView>(Rect::make(0, 0, kLumoTileSize, kLumoTileSize));
  cover_->setImage(imageNamed(kLumoSelectedCoverImage));
  cover_->setHidden(true);
  addSubview(cover_);
  // Added last and raised to the front so the selection cover lies over the thumbnail and any
  // video badge.
  bringSubviewToFront(cover_.get());
}

void LumoAsset::toggleSelection() { setSelected(!selected()); }
// There is no separate selection flag: selection is the cover's visibility, and setSelected and
// toggleSelection only show or hide it.
bool LumoAsset::selected() const { return !cover_->isHidden(); }
void LumoAsset::setSelected(bool selected) { cover_->setHidden(!selected); }

std::string LumoAsset::getDurationString(double seconds) {
  // The negated comparison also catches NaN. Examples: 0.4 gives 0:01, 59.9 gives whole 59 and
  // 0:59, 125.7 gives 2 minutes and 125 % 60 = 5, so 2:05; 3725 gives 62:05.
  if (!(seconds >= 1)) return "0:01";
  const auto whole = static_cast<long long>(seconds);
  if (seconds < 60) return stringWithFormat("0:%02d", static_cast<int>(whole));
  return stringWithFormat("%d:%02d", static_cast<int>(seconds / 60), static_cast<int>(whole % 60));
}

// --- the row ---

LumoAssetCell::LumoAssetCell(std::vector<std::shared_ptr<LumoAsset>> assets, std::string reuseIdentifier)
    : TableViewCell(TableViewCellStyle::Default, std::move(reuseIdentifier)), rowAssets_(std::move(assets)) {
  contentView().setBackgroundColor(kGridGrey);
}

void LumoAssetCell::setAssets(std::vector<std::shared_ptr<LumoAsset>> assets) {
  // Iterates a copy because removing a subview changes the list. The removed tiles stay alive in
  // the grid's slot vector, and layoutSubviews adds the new ones once setNeedsLayout has scheduled
  // it.
  for (const auto& subview : std::vector<std::shared_ptr<View>>(contentView().subviews())) subview->removeFromSuperview();
  rowAssets_ = std::move(assets);
  setNeedsLayout();
}

void LumoAssetCell::layoutSubviews() {
  TableViewCell::layoutSubviews();
  contentView().setFrame(bounds());
  const double width = Screen::main().bounds().size.width;
  for (std::size_t i = 0; i < rowAssets_.size(); ++i) {
    const auto& tile = rowAssets_[i];
    tile->setFrame(Rect::make(LumoAssetTablePicker::tileX(width, i), 0, kLumoTileSize, kLumoTileSize));
    // A tile keeps its recognizer when it moves to another cell on reuse, so one is added only
    // once; the weak capture keeps the recognizer from owning its tile.
    if (tile->gestureRecognizers().empty()) {
      std::weak_ptr<LumoAsset> weak = tile;
      tile->addGestureRecognizer(std::make_shared<TapGestureRecognizer>([weak](GestureRecognizer&) {
        if (auto t = weak.lock()) t->toggleSelection();
      }));
    }
    // Adds only tiles that are not already in this cell's content view.
    if (tile->superview() != &contentView()) contentView().addSubview(tile);
  }
}

// --- the grid ---

std::size_t LumoAssetTablePicker::tilesPerRow(double screenWidth) {
  // Counts the whole tiles that fit the width, and at least 1: W = 320 gives ⌊320/78⌋ = 4, and a
  // width under 78 still gives 1.
  return std::max<std::size_t>(1, static_cast<std::size_t>(std::floor(screenWidth / kLumoTileSize)));
}

double LumoAssetTablePicker::tileX(double screenWidth, std::size_t i) {
  const auto n = static_cast<double>(tilesPerRow(screenWidth));
  // Centres the row by splitting the width left over after n tiles and n − 1 gaps. For W = 375, n
  // = 4: (375 − 312 − 8.01)/2 = 27.495, and tile 1 is at 27.495 + 80.67 = 108.165.
  return (screenWidth - kLumoTileSize * n - kLumoTileGap * (n - 1)) / 2 + static_cast<double>(i) * (kLumoTileSize + kLumoTileGap);
}

// Counts the non-null slots, that is, the tiles of rows already displayed.
std::size_t LumoAssetTablePicker::builtTiles() const {
  std::size_t count = 0;
  for (const auto& tile : lumoAssets_)
    if (tile) ++count;
  return count;
}

void LumoAssetTablePicker::viewDidLoad() {
  TableViewController::viewDidLoad();
  // This placeholder title stands only while there is no group; reload replaces it with the
  // group's name and count.
  setTitle("相机胶卷");
  tableView().setSeparatorColor(Color::clearColor());
  tableView().setAllowsSelection(false);
  addBackButton(*this);
  // Bound weakly so the bar button does not keep the grid alive.
  std::weak_ptr<LumoAssetTablePicker> weak = std::static_pointer_cast<LumoAssetTablePicker>(shared_from_this());
  navigationItem().setRightBarButtonItem(
      qm_barButtonItemWithTitle(kLumoUploadTitle, ControlAction{"doneAction:", bindWeak(weak, &LumoAssetTablePicker::doneAction)}));
  // One null slot per asset the group counts under the filter the album list set; with no group
  // the grid has no rows.
  lumoAssets_.assign(assetGroup_ ? assetGroup_->numberOfAssets() : 0, nullptr);
  tableView().setBackgroundColor(kGridGrey);
  // 2.5 above and below the tiles; the grid starts under the navigation bar.
  double barBottom = 0;
  if (auto* navigation = navigationController(); navigation && !navigation->isNavigationBarHidden())
    barBottom = navigation->navigationBar().frame().maxY();
  tableView().setContentInset(EdgeInsets{barBottom + kLumoGridInset, 0, kLumoGridInset, 0});
  reload();
}

void LumoAssetTablePicker::reload() {
  if (assetGroup_)
    setTitle(stringWithFormat("%@ (%d)", assetGroup_->name(), static_cast<int>(assetGroup_->numberOfAssets())));
  tableView().reloadData();
  // A grid taller than the screen below the bars opens on its last, newest rows.
  const Size screen = Screen::main().bounds().size;
  // Visible height is the screen height less 20 and 44.
  const double visible = screen.height - 20 - 44;
  const double content =
      static_cast<double>(tableViewNumberOfRowsInSection(tableView(), 0)) * kLumoRowHeight;
  // Example: 100 assets on a 320 × 568 screen gives n = 4 and 25 rows, so content is 2000, which
  // is more than 504; the offset is y = 2000 + 2.5 − 568 = 1434.5.
  if (content > visible)
    tableView().setContentOffset(Point{0, content + kLumoGridInset - screen.height}, false);
}

std::int64_t LumoAssetTablePicker::tableViewNumberOfRowsInSection(TableView&, std::int64_t) {
  const std::size_t n = tilesPerRow(Screen::main().bounds().size.width);
  // Ceiling division: 10 assets with n = 4 gives (10 + 3)/4 = 3 rows; no assets gives 0.
  return static_cast<std::int64_t>((lumoAssets_.size() + n - 1) / n);
}

std::vector<std::shared_ptr<LumoAsset>> LumoAssetTablePicker::tilesForRow(std::size_t row) {
  const std::size_t n = tilesPerRow(Screen::main().bounds().size.width);
  const std::size_t first = row * n;
  const std::size_t end = std::min(first + n, lumoAssets_.size());
  std::vector<std::shared_ptr<LumoAsset>> tiles;
  // first ≥ end covers a row past the last asset; without a group no library can be asked.
  if (first >= end || !assetGroup_) return tiles;
  // A built first slot is taken to mean the whole row is built, so the row comes from the cache
  // without asking the library.
  if (lumoAssets_[first]) {
    for (std::size_t i = first; i < end; ++i)
      if (lumoAssets_[i]) tiles.push_back(lumoAssets_[i]);
    return tiles;
  }
  std::vector<std::size_t> indexes;
  for (std::size_t i = first; i < end; ++i) indexes.push_back(i);
  // Blocks the calling thread until the library ends the enumeration or the limit runs out.
  auto found = assetsAt(*assetGroup_, std::move(indexes));
  if (!found) {
    // Nothing is stored, so the next display of this row asks the library again.
    logWarning(kLog, "the photo library did not answer a row of the grid in time");
    return tiles;
  }
  std::weak_ptr<LumoAssetTablePicker> weak = std::static_pointer_cast<LumoAssetTablePicker>(shared_from_this());
  // Reverse enumeration yields descending indexes; inserting each at the front puts them back in
  // ascending order. For example, row 1 with n = 4 arrives as 7, 6, 5, 4 and is returned as 4, 5,
  // 6, 7.
  for (auto& f : *found) {  // newest first: each goes to the front
    if (f.index < 0 || static_cast<std::size_t>(f.index) >= lumoAssets_.size()) continue;
    auto tile = std::make_shared<LumoAsset>(f.asset, f.thumbnail);
    // The tile's parent is weak, so tiles do not keep the grid alive while the grid owns them.
    tile->setParent(weak);
    lumoAssets_[static_cast<std::size_t>(f.index)] = tile;
    tiles.insert(tiles.begin(), tile);
  }
  return tiles;
}

std::shared_ptr<TableViewCell> LumoAssetTablePicker::tableViewCellForRowAtIndexPath(TableView& table,
                                                                                     IndexPath indexPath) {
  // A negative row is clamped to 0.
  auto tiles = tilesForRow(static_cast<std::size_t>(std::max<std::int64_t>(0, indexPath.row)));
  // A reused cell of any other type casts to null, and a new cell is made instead.
  auto reused = std::dynamic_pointer_cast<LumoAssetCell>(table.dequeueReusableCellWithIdentifier(kLumoAssetCellIdentifier));
  if (reused) {
    reused->setAssets(std::move(tiles));
    return reused;
  }
  return std::make_shared<LumoAssetCell>(std::move(tiles), kLumoAssetCellIdentifier);
}

void LumoAssetTablePicker::doneAction() {
  std::vector<std::shared_ptr<ALAsset>> chosen;
  // Scans the slots in index order; slots of rows never displayed are null, so only displayed
  // tiles can be chosen.
  for (const auto& tile : lumoAssets_)
    if (tile && tile->selected()) chosen.push_back(tile->asset());
  // If the album list is gone, the selection goes nowhere.
  if (auto list = parent_.lock()) list->selectedAssets(chosen);
}

// --- kept for nibs ---

void QMAssetButton::setUploadTag(bool uploaded) {
  uploadTag_ = uploaded;
  setTitle(uploaded ? std::optional<std::string>("已上传") : std::optional<std::string>(""), kControlStateNormal);
  // An uploaded button ignores touches, so it cannot be chosen again.
  setUserInteractionEnabled(!uploaded);
}

void QMAssetButton::setDefaultImage(ImagePtr image) {
  defaultImage_ = image;
  setBackgroundImage(std::move(image), kControlStateNormal);
}

QMAssetCell::QMAssetCell(std::string reuseIdentifier)
    : TableViewCell(TableViewCellStyle::Default, std::move(reuseIdentifier)) {
  using Action = void (QMAssetCell::*)(Button&);
  // Pairs each button member with its action, so one loop builds all three.
  const std::pair<std::shared_ptr<QMAssetButton>*, Action> buttons[] = {
      {&btn1_, &QMAssetCell::btn1}, {&btn2_, &QMAssetCell::btn2}, {&btn3_, &QMAssetCell::btn3}};
  double x = kQMAssetButtonGap;
  int number = 1;
  for (const auto& entry : buttons) {
    auto button =
        std::make_shared<QMAssetButton>(Rect::make(x, kQMAssetButtonGap / 2, kQMAssetButtonSide, kQMAssetButtonSide));
    const Action action = entry.second;
    // The action binds weakly to the cell, so the raw sender is used only while the cell, and with
    // it the button, exists.
    Button* sender = button.get();  // the cell owns its buttons
    // Action names run "btn1:", "btn2:", "btn3:" because number is read before it is incremented.
    button->addTarget(ControlAction{"btn" + std::to_string(number++) + ":",
                                    bindWeak(weakFactory_.weakPtr(), [action, sender](QMAssetCell& cell) {
                                      (cell.*action)(*sender);
                                    })},
                      kControlEventTouchUpInside);
    contentView().addSubview(button);
    *entry.first = std::move(button);
    // Buttons start at x = 4, 83 and 162.
    x += kQMAssetButtonSide + kQMAssetButtonGap;
  }
}

void QMAssetCell::btn1(Button&) {
  // A tap is dropped when the delegate is gone.
  if (auto d = delegate()) d->btn1Clicked(*this);
}
void QMAssetCell::btn2(Button&) {
  if (auto d = delegate()) d->btn2Clicked(*this);
}
void QMAssetCell::btn3(Button&) {
  if (auto d = delegate()) d->btn3Clicked(*this);
}

QMGroupCell::QMGroupCell()
    : TableViewCell(TableViewCellStyle::Default, "QMGroupCell"),
      groupImage_(std::make_shared<ImageView>(Rect::make(0, 0, 44, 44))),
      groupInfo_(std::make_shared<Label>(Rect::make(52, 0, 200, 44))) {
  // The 44-point image sits at the left, and the label starts 8 points to its right at x = 52.
  contentView().addSubview(groupImage_);
  contentView().addSubview(groupInfo_);
}
