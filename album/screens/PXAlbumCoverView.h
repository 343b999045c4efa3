// The two ways an album is drawn in lists, made from the interface files
// that `PXRegisterAlbumViewNibs` registers (the album screens' registering
// call runs it):
//
// PXAlbumCoverView ("PXAlbumCoverView", `albumCoverView`): a large cover
// card; its `textLabel` holds the name in 0x666666 followed by the picture
// count as "  %d" in 0x999999, in one attributed text.
// PXAlbumListView ("PXAlbumListView", `albumListView`): a compact row;
// `textLabel` holds the name, `detailTextLabel` the count as "%d".
//
// Both (`IAlbumCellContentView`, so that a cell hands its album to either):
//   - `initialize` (run by the factories on the file's last view): the frame
//     images "icon_album_bg_decoration" and "icon_album_image_decoration",
//     resizable with caps of 20 points, stretched; the name label shrinks
//     its font to fit;
//   - `setAlbum`: the texts; the cover: with a cover gcid or storage id the
//     image view turns aspect-fill and loads the album's cover photo at size
//     code 2 (large) through the asset cache, the placeholder
//     ("icon_album_cover_default" / "icon_album_list_default") shown until it
//     comes; without one it shows the placeholder centred and loads nothing
//     (an earlier load of the reused view is cancelled); the badges: shared
//     by link and bound to a box show "icon_album_cover_link" then
//     "icon_album_cover_tv", one of them alone shows in the first place with
//     the second emptied, neither hides the badge background.
//
// Threads: main thread only. Ownership: the views own their subviews; the
// outlets are the views' own references; a view holds its album.
// Failure: an interface file without a view gives nothing (a failed check).
#pragma once

#include <memory>

#include "album/model/Models/QMAlbum.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/view.h"

inline constexpr const char* kPXAlbumCoverViewNibName = "PXAlbumCoverView";
inline constexpr const char* kPXAlbumListViewNibName = "PXAlbumListView";

void PXRegisterAlbumViewNibs();

class IAlbumCellContentView {
 public:
  virtual ~IAlbumCellContentView() = default;
  virtual const std::shared_ptr<QMAlbum>& album() const = 0;
  virtual void setAlbum(std::shared_ptr<QMAlbum> album) = 0;
};

// What both views share: the outlets and the filling.
class PXAlbumContentView : public platform::View, public IAlbumCellContentView {
 public:
  using platform::View::View;

  std::shared_ptr<platform::View> containerView;
  std::shared_ptr<platform::ImageView> centerImageView;
  std::shared_ptr<platform::Label> textLabel;
  std::shared_ptr<platform::View> tipBgView;
  std::shared_ptr<platform::ImageView> firstTip;
  std::shared_ptr<platform::ImageView> secondTip;
  std::shared_ptr<platform::ImageView> bgDecorationView;
  std::shared_ptr<platform::ImageView> imageDecorationView;

  void initialize();
  const std::shared_ptr<QMAlbum>& album() const override { return album_; }
  void setAlbum(std::shared_ptr<QMAlbum> album) override;

 protected:
  virtual void fillTexts(QMAlbum& album) = 0;
  virtual const char* placeholderName() const = 0;

 private:
  std::shared_ptr<QMAlbum> album_;
  platform::ImagePtr placeholder_;
};

class PXAlbumCoverView : public PXAlbumContentView {
 public:
  using PXAlbumContentView::PXAlbumContentView;
  static std::shared_ptr<PXAlbumCoverView> albumCoverView();

 protected:
  void fillTexts(QMAlbum& album) override;
  const char* placeholderName() const override { return "icon_album_cover_default"; }
};

class PXAlbumListView : public PXAlbumContentView {
 public:
  using PXAlbumContentView::PXAlbumContentView;
  static std::shared_ptr<PXAlbumListView> albumListView();

  std::shared_ptr<platform::Label> detailTextLabel;

 protected:
  void fillTexts(QMAlbum& album) override;
  const char* placeholderName() const override { return "icon_album_list_default"; }
};
