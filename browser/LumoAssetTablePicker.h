// The picker's grid of one album (LumoAssetTablePicker), its rows
// (LumoAssetCell) and tiles (LumoAsset), and the small cells and button kept
// for nibs (QMAssetCell, QMAssetButton, QMGroupCell, QMSelecetAlbumCell),
// which nothing in the application makes.
//
// Grid: titled "%@ (%d)" (the album's name and its count under the filter
// the album list set on the group), "上传" on the right (`doneAction`),
// the back button on the left. n = ⌊W / 78⌋ tiles a row (W the main
// screen's width), rows 80 high, tile i of a row at
// x = (W − 78n − 2.67(n − 1)) / 2 + i(78 + 2.67); content inset 2.5 above
// and below; no separators; rows are not selectable; background grey 248.
// `lumoAssets` has one slot per asset; a row's tiles are built the first
// time it is displayed (the library's assets at its indexes, enumerated in
// reverse and waited for, each tile's thumbnail made on the library's
// queue) and kept, so scrolling back reads nothing and keeps the ticks.
// After loading, a grid taller than the screen scrolls to its end, where
// the newest assets are.
//
// Tile: the thumbnail (78 × 78), for a video the badge at (0, 58) 78 × 20
// ("upload_icon_video_bg", stretched, with "upload_icon_video" at (6, 7)
// and the duration label at (20, 6), 49 × 11, white, right-aligned, bold
// 10), and the cover "qm_photo_selected_cover" on top, shown exactly while
// the tile is selected; a tap toggles it. `getDurationString`: below 1 s
// "0:01", below 60 s "0:%02d", else "%d:%02d" of whole minutes (not folded
// into hours) and seconds.
//
// `doneAction` collects the assets of the selected tiles in index order
// (possibly none) and hands them to the album list.
//
// Threads: main thread only; the enumeration answers on the library's
// queue and the grid waits for it at most kLumoRowEnumerationLimit seconds
// (a row not answered in time shows no tiles and is asked again the next
// time it is displayed). Ownership: the grid owns its tiles; a tile's and
// the grid's `parent` are weak. Failure: none beyond the above.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/weak_ptr.h"
#include "platform/photos/asset_library.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/table_view_cell.h"
#include "platform/ui/table_view_controller.h"

inline constexpr double kLumoTileSize = 78;
inline constexpr double kLumoTileGap = 2.67;
inline constexpr double kLumoRowHeight = 80;
inline constexpr double kLumoGridInset = 2.5;
inline constexpr double kLumoRowEnumerationLimit = 10;
inline constexpr const char* kLumoAssetCellIdentifier = "Cell";
inline constexpr const char* kLumoSelectedCoverImage = "qm_photo_selected_cover";
inline constexpr const char* kLumoVideoBadgeImage = "upload_icon_video_bg";
inline constexpr const char* kLumoVideoIconImage = "upload_icon_video";
inline constexpr const char* kLumoUploadTitle = "上传";
inline constexpr double kQMAssetButtonSide = 75;
inline constexpr double kQMAssetButtonGap = 4;

class LumoAlbumPickerController;
class LumoAssetTablePicker;

class LumoAsset : public platform::View {
 public:
  // `thumbnail` made beforehand (the grid makes it on the library's queue);
  // none reads it from the asset here.
  explicit LumoAsset(std::shared_ptr<platform::ALAsset> asset, platform::ImagePtr thumbnail = nullptr);

  const std::shared_ptr<platform::ALAsset>& asset() const { return asset_; }
  LumoAssetTablePicker* parent() const { return parent_.lock().get(); }
  void setParent(std::weak_ptr<LumoAssetTablePicker> parent) { parent_ = std::move(parent); }

  void toggleSelection();
  bool selected() const;
  void setSelected(bool selected);
  const platform::ImageView& coverView() const { return *cover_; }
  const platform::Label* durationLabel() const { return duration_.get(); }

  static std::string getDurationString(double seconds);

 private:
  std::shared_ptr<platform::ALAsset> asset_;
  std::weak_ptr<LumoAssetTablePicker> parent_;
  std::shared_ptr<platform::ImageView> cover_;
  std::shared_ptr<platform::Label> duration_;
};

class LumoAssetCell : public platform::TableViewCell {
 public:
  LumoAssetCell(std::vector<std::shared_ptr<LumoAsset>> assets, std::string reuseIdentifier);
  void setAssets(std::vector<std::shared_ptr<LumoAsset>> assets);
  const std::vector<std::shared_ptr<LumoAsset>>& rowAssets() const { return rowAssets_; }
  void layoutSubviews() override;

 private:
  std::vector<std::shared_ptr<LumoAsset>> rowAssets_;
};

class LumoAssetTablePicker : public platform::TableViewController {
 public:
  LumoAssetTablePicker() = default;

  LumoAlbumPickerController* parent() const { return parent_.lock().get(); }
  void setParent(std::weak_ptr<LumoAlbumPickerController> parent) { parent_ = std::move(parent); }
  const std::shared_ptr<platform::ALAssetsGroup>& assetGroup() const { return assetGroup_; }
  void setAssetGroup(std::shared_ptr<platform::ALAssetsGroup> group) { assetGroup_ = std::move(group); }
  // One slot per asset; null until its row was displayed.
  const std::vector<std::shared_ptr<LumoAsset>>& lumoAssets() const { return lumoAssets_; }
  // Tiles built so far.
  std::size_t builtTiles() const;

  static std::size_t tilesPerRow(double screenWidth);
  static double tileX(double screenWidth, std::size_t i);

  void doneAction();
  void reload();

  void viewDidLoad() override;
  std::int64_t tableViewNumberOfRowsInSection(platform::TableView& tableView, std::int64_t section) override;
  std::shared_ptr<platform::TableViewCell> tableViewCellForRowAtIndexPath(platform::TableView& tableView,
                                                                         platform::IndexPath indexPath) override;
  std::optional<double> tableViewHeightForRowAtIndexPath(platform::TableView& tableView,
                                                         platform::IndexPath indexPath) override {
    return kLumoRowHeight;
  }

 private:
  std::vector<std::shared_ptr<LumoAsset>> tilesForRow(std::size_t row);

  std::weak_ptr<LumoAlbumPickerController> parent_;
  std::shared_ptr<platform::ALAssetsGroup> assetGroup_;
  std::vector<std::shared_ptr<LumoAsset>> lumoAssets_;
};

// --- kept for nibs ---

class QMAssetButton : public platform::Button {
 public:
  using Button::Button;
  bool selectTag = false;
  bool uploadTag() const { return uploadTag_; }
  // True: the title "已上传" and no touches; false: no title, touches.
  void setUploadTag(bool uploaded);
  const platform::ImagePtr& defaultImage() const { return defaultImage_; }
  void setDefaultImage(platform::ImagePtr image);

 private:
  bool uploadTag_ = false;
  platform::ImagePtr defaultImage_;
};

class QMAssetCell;

// Told of a tap on one of a QMAssetCell's buttons, with the cell.
class QMAssetCellDelegate {
 public:
  virtual ~QMAssetCellDelegate() = default;
  virtual void btn1Clicked(QMAssetCell& cell) {}
  virtual void btn2Clicked(QMAssetCell& cell) {}
  virtual void btn3Clicked(QMAssetCell& cell) {}
};

// A row of three asset buttons (kQMAssetButtonSide squares,
// kQMAssetButtonGap apart from the left edge); the buttons' actions `btn1`,
// `btn2` and `btn3` tell the delegate (held weakly) `btn1Clicked` ...
// with the cell, whose `indexPath` says which row it shows.
class QMAssetCell : public platform::TableViewCell {
 public:
  explicit QMAssetCell(std::string reuseIdentifier = "QMAssetCell");

  const std::shared_ptr<QMAssetButton>& btn1() const { return btn1_; }
  const std::shared_ptr<QMAssetButton>& btn2() const { return btn2_; }
  const std::shared_ptr<QMAssetButton>& btn3() const { return btn3_; }
  const std::optional<platform::IndexPath>& indexPath() const { return indexPath_; }
  void setIndexPath(std::optional<platform::IndexPath> indexPath) { indexPath_ = indexPath; }
  std::shared_ptr<QMAssetCellDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<QMAssetCellDelegate> delegate) { delegate_ = std::move(delegate); }

  // The buttons' actions (the sender is not read).
  void btn1(platform::Button& sender);
  void btn2(platform::Button& sender);
  void btn3(platform::Button& sender);

 private:
  std::shared_ptr<QMAssetButton> btn1_;
  std::shared_ptr<QMAssetButton> btn2_;
  std::shared_ptr<QMAssetButton> btn3_;
  std::optional<platform::IndexPath> indexPath_;
  std::weak_ptr<QMAssetCellDelegate> delegate_;
  platform::WeakPtrFactory<QMAssetCell> weakFactory_{this};
};

class QMGroupCell : public platform::TableViewCell {
 public:
  QMGroupCell();
  const std::shared_ptr<platform::ImageView>& groupImage() const { return groupImage_; }
  const std::shared_ptr<platform::Label>& groupInfo() const { return groupInfo_; }

 private:
  std::shared_ptr<platform::ImageView> groupImage_;
  std::shared_ptr<platform::Label> groupInfo_;
};

class QMSelecetAlbumCell : public platform::TableViewCell {
 public:
  using TableViewCell::TableViewCell;
  std::weak_ptr<platform::ImageView> albumCoverImageView;
  std::weak_ptr<platform::Label> albumNameLabel;
  std::weak_ptr<platform::Label> albumPictureCountLabel;
};
