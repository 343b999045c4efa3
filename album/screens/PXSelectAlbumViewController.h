// PXSelectAlbumViewController: the album picker, one screen for three jobs
// fixed at creation:
//   0 (`initForBindOtherAlbumWihtTV`): the albums bound to no TV box, a
//     multiple selection that the "select" bar button binds to the box
//     ("正在绑定", `QMPictureClient::shareAlbums`, "绑定成功" and back to the
//     root of the stack, or "绑定失败"); the title "请选择相册" or "选择%d个";
//   1 (`initForListBindedAlbumsWithTV`): the box's albums, titled with the
//     box's name; a tap selects nothing; the "more" bar button's sheet
//     unbinds the box ("取消绑定", confirmed; "正在解除绑定", "解绑成功" and
//     one screen back, or "解绑失败") or renames it ("修改电视名称": a name
//     of 1 to 12 counted characters once its blanks are removed;
//     "正在重命名", "重命名成功" with the new title, or "重命名失败"). The box
//     calls go to the sharing subsystem (app/Startup/QMSharingModule.h);
//   2 (`initForAddPhotos`): every album, most recently changed first; a tap
//     adds the photos to that album (`QMAlbumManager::addPhotos` with
//     "QM_NOTIFICATION_ADD_PHOTOS_ALBUM_FINISH"; "添加成功", then
//     "PXShareBoxDismissNotifiction", then the screen dismisses itself; or
//     "添加失败" and it stays); the placeholder "点击添加相册" shows while
//     there is no album.
// Modes 0 and 2 create albums: the alert "新建相册" whose "确定" is enabled
// while the name without blanks is not empty; "正在创建", then "创建成功"
// and the list again, or "创建失败".
// On load the screen shows its loading view and asks the album manager for a
// fresh list (merged into the stored albums); a failure shows the server
// error's alert and leaves the list empty.
//
// `PXSelectAlbumCell`: background 0xF2EFEC, selected background 0xD9E7ED,
// an album row view (PXAlbumCoverView.h) filling its content view.
//
// `PXRegisterAlbumPicker` registers the row views; the album screens'
// registering call runs it and installs the picker behind
// app/Startup/QMAlbumScreensModule.h (`albumPickerForAddPhotos`).
//
// Threads: main thread only; every completion arrives on the main queue.
// Ownership: the screen owns its table, rows and placeholder and holds its
// box and photos; completions hold the screen weakly (a gone screen shows
// nothing), except the binding's, which keeps it until it ran.
// Failure: shown to the person as above; nothing stored is written here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "album/model/Models/PXPhoto.h"
#include "album/model/Models/QMAlbum.h"
#include "album/model/Models/QMTV.h"
#include "album/screens/PXAlbumCoverView.h"
#include "album/screens/PXPlaceholderView.h"
#include "app/ViewController/QMBaseViewController.h"
#include "platform/ui/table_view.h"
#include "platform/ui/table_view_cell.h"

inline constexpr unsigned kModeBindOtherAlbums = 0;
inline constexpr unsigned kModeListBindedAlbums = 1;
inline constexpr unsigned kModeAddPhotos = 2;
inline constexpr const char* kPXSelectAlbumCellIdentifier = "SelectAlbumCell";
inline constexpr double kPXSelectAlbumRowHeight = 90;
inline constexpr std::size_t kPXTVNameMaxCharacters = 12;

void PXRegisterAlbumPicker();

class PXSelectAlbumCell : public platform::TableViewCell {
 public:
  PXSelectAlbumCell(platform::TableViewCellStyle style, std::string reuseIdentifier);
  void setupAlbum(const std::shared_ptr<QMAlbum>& album);
  void layoutSubviews() override;
  const std::shared_ptr<PXAlbumListView>& listView() const { return listView_; }

 private:
  std::shared_ptr<PXAlbumListView> listView_;
};

class PXSelectAlbumViewController : public QMBaseViewController,
                                    public platform::TableViewDataSource,
                                    public platform::TableViewDelegate {
 public:
  static std::shared_ptr<PXSelectAlbumViewController> initForBindOtherAlbumWihtTV(std::shared_ptr<QMTV> tv);
  static std::shared_ptr<PXSelectAlbumViewController> initForListBindedAlbumsWithTV(std::shared_ptr<QMTV> tv);
  static std::shared_ptr<PXSelectAlbumViewController> initForAddPhotos(std::vector<std::shared_ptr<PXPhoto>> photos);

  unsigned mode() const { return mode_; }
  const std::shared_ptr<QMTV>& tv() const { return tv_; }
  const std::vector<std::shared_ptr<QMAlbum>>& albums() const { return albums_; }
  const std::vector<std::shared_ptr<QMAlbum>>& selectedAlbums() const { return selectedAlbums_; }
  const std::shared_ptr<platform::TableView>& talbleView() const { return talbleView_; }
  const std::shared_ptr<PXPlaceholderView>& placeholderView() const { return placeholderView_; }

  void viewDidLoad() override;
  void viewDidLayoutSubviews() override;
  void refreshList() override;
  void refreshComponentStatus();
  void selectItemClicked();
  void addAlbumItemClicked();
  void moreOperationItemClicked();
  void addPhotosToAlbum(const std::shared_ptr<QMAlbum>& album);
  void shareAlbumToTVFinish();

  // Table
  std::int64_t tableViewNumberOfRowsInSection(platform::TableView& tableView, std::int64_t section) override;
  std::shared_ptr<platform::TableViewCell> tableViewCellForRowAtIndexPath(platform::TableView& tableView,
                                                                          platform::IndexPath indexPath) override;
  void tableViewDidSelectRowAtIndexPath(platform::TableView& tableView, platform::IndexPath indexPath) override;
  void tableViewDidDeselectRowAtIndexPath(platform::TableView& tableView, platform::IndexPath indexPath) override;

 private:
  std::weak_ptr<PXSelectAlbumViewController> weakSelf();
  void loadComponents();
  void confirmUnbind();
  void askNewName();

  unsigned mode_ = kModeAddPhotos;
  std::shared_ptr<QMTV> tv_;
  std::vector<std::shared_ptr<PXPhoto>> photos_;
  std::shared_ptr<platform::TableView> talbleView_;
  std::vector<std::shared_ptr<QMAlbum>> albums_;
  std::vector<std::shared_ptr<QMAlbum>> selectedAlbums_;
  std::shared_ptr<PXPlaceholderView> placeholderView_;
  std::shared_ptr<platform::BarButtonItem> selectItem_;
  std::shared_ptr<platform::BarButtonItem> moreItem_;
};
