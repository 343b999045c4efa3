// PXAlbumListCell: a row of the album list. It shows one album through the
// cover card ("AlbumCoverCell") or the compact row ("AlbumListCell"), chosen
// once by its reuse identifier, and a leftward swipe reveals a 100-point
// strip (`rightUtilityButtonsWidth`) holding share (tag 10000) and more
// (tag 10001) on the background gray:
//   - cover style: stacked, each (container height - 60) / 2 high from y 30
//     (a 220-point row: share 30 to 110, more 110 to 190);
//   - list style: side by side, each (100 - 10) / 2 = 45 wide from x 5.
// The strip is one clear utility button of the swipeable cell with the
// container laid over it inside the cell's scroll view, so it slides in
// with the swipe. A tap on share or more reaches the tap delegate with the
// cell and the button. Deselecting the cell hides its buttons, animated.
//
// Threads: main thread only. Ownership: the cell holds its album and views;
// the tap delegate is held weakly. Failure: an unknown reuse identifier
// gives the compact row.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "album/model/Models/QMAlbum.h"
#include "album/screens/PXAlbumCoverView.h"
#include "platform/ui/button.h"
#include "platform/ui/swipeable_table_view_cell.h"

inline constexpr const char* kPXAlbumCoverCellIdentifier = "AlbumCoverCell";
inline constexpr const char* kPXAlbumListCellIdentifier = "AlbumListCell";
inline constexpr std::int64_t kPXAlbumCellShareTag = 10000;
inline constexpr std::int64_t kPXAlbumCellMoreTag = 10001;

class PXAlbumListCell;

class PXAlbumCellDelegate {
 public:
  virtual ~PXAlbumCellDelegate() = default;
  virtual void onClickedShareButton(PXAlbumListCell& cell, platform::Button& sender) {}
  virtual void onClickedMoreButton(PXAlbumListCell& cell, platform::Button& sender) {}
};

class PXAlbumListCell : public platform::SwipeableTableViewCell {
 public:
  static std::shared_ptr<PXAlbumListCell> cellWithReuseId(const std::string& reuseIdentifier);
  explicit PXAlbumListCell(platform::TableViewCellStyle style = platform::TableViewCellStyle::Default,
                           std::string reuseIdentifier = {});

  static constexpr double rightUtilityButtonsWidth() { return 100; }

  const std::shared_ptr<QMAlbum>& album() const { return album_; }
  void setAlbum(std::shared_ptr<QMAlbum> album);
  std::shared_ptr<PXAlbumCellDelegate> tapDelegate() const { return tapDelegate_.lock(); }
  void setTapDelegate(std::weak_ptr<PXAlbumCellDelegate> delegate) { tapDelegate_ = std::move(delegate); }
  const std::shared_ptr<PXAlbumContentView>& albumView() const { return albumView_; }
  const std::shared_ptr<platform::View>& rightButtonsView() const { return rightButtonsView_; }
  platform::Button* shareButton() const;
  platform::Button* moreButton() const;

  void setSelected(bool selected, bool animated) override;
  void layoutSubviews() override;

  void doTapShareButton(platform::Button& sender);
  void doTapMoreButton(platform::Button& sender);

 private:
  void initialize();
  void setupRightButtons();
  std::shared_ptr<platform::Button> buttonWithImage(const std::string& image, std::int64_t tag);
  bool isCoverStyle() const;

  std::shared_ptr<QMAlbum> album_;
  std::weak_ptr<PXAlbumCellDelegate> tapDelegate_;
  std::shared_ptr<PXAlbumContentView> albumView_;
  std::shared_ptr<platform::View> rightButtonsView_;
};
