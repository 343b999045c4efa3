// QMTVBindedListViewController: the "绑定的电视" screen, a table of the TV
// boxes bound to the account (`QMTVCell` rows, 50 high, in the order of the
// stored records) under a header row "添加新电视" that pushes the add-a-TV
// screen (event 3071). The right bar button "icon_navbar_info" pushes the
// TV guide.
//
// Two modes:
//   - with an album (`initWithAlbum`): the album's box has a check mark; a
//     tap on it does nothing; a tap on another box while the album is shown
//     on one asks "提示" whether to move it ("取消" pops the screen; "确定"
//     takes the album off its box, "removeAlbum", and once that succeeded
//     shows it on the tapped box, "shareAlbumToTv"); a tap while it is
//     shown on none shows it on the tapped box. A share's end shows "分享到
//     相册成功" (or the result's message) and pops the top screen of the
//     stack. An album without a service id (`remoteID` 0) is refused with
//     "分享到电视失败" and nothing is sent;
//   - without an album (plain construction, the settings screen): a tap
//     opens the album picker listing the box's albums (mode 1).
//
// The rows are the stored box records, read again at every appearance, at
// "QM_NOTIFICATION_LIST_TV_FINISHED" and when the list asked of the TV box
// manager at load arrives ("获取绑定电视列表失败" when it fails). The remove
// and share results are acted on only for an operation this screen started
// and is waiting for (one at a time); results of other screens' operations
// are left alone.
//
// Threads: main thread only. Ownership: the screen holds its album and the
// box chosen in the replace dialog strongly; its observers live as long as
// it does. Failure: failures are shown as the base screen's overlay.
#pragma once

#include <memory>
#include <vector>

#include "app/Categories/QMObservers.h"
#include "app/ViewController/QMBaseViewController.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/table_view_cell.h"

class QMAlbum;
class QMTV;
class QMNotification;

inline constexpr unsigned long kQMTVEventAddTV = 3071;
inline constexpr const char* kQMTVCellIdentifier = "TVCell";

class QMTVCell : public platform::TableViewCell {
 public:
  QMTVCell(platform::TableViewCellStyle style, std::string reuseIdentifier);

  const std::shared_ptr<QMTV>& tv() const { return tv_; }
  void setTv(std::shared_ptr<QMTV> tv);
  void prepareForReuse() override;

  platform::ImageView& iconView() const { return *iconView_; }
  platform::Label& nameLabel() const { return *nameLabel_; }

 private:
  std::shared_ptr<QMTV> tv_;
  std::shared_ptr<platform::ImageView> iconView_;
  std::shared_ptr<platform::Label> nameLabel_;
};

class QMTVBindedListViewController : public QMBaseTableViewController, public platform::AlertViewDelegate {
 public:
  QMTVBindedListViewController();
  static std::shared_ptr<QMTVBindedListViewController> initWithAlbum(std::shared_ptr<QMAlbum> album);

  const std::shared_ptr<QMAlbum>& album() const { return album_; }
  const std::vector<std::shared_ptr<QMTV>>& dataList() const { return dataList_; }
  const std::shared_ptr<QMTV>& selectedTV() const { return selectedTV_; }
  const std::shared_ptr<platform::View>& tableHeaderView() const { return tableHeaderView_; }

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidLayoutSubviews() override;

  void refreshList();
  void onClickedAddTVButton();
  void onClickedInfoButton();

  std::int64_t tableViewNumberOfRowsInSection(platform::TableView& tableView, std::int64_t section) override;
  std::shared_ptr<platform::TableViewCell> tableViewCellForRowAtIndexPath(platform::TableView& tableView,
                                                                          platform::IndexPath indexPath) override;
  std::optional<double> tableViewHeightForRowAtIndexPath(platform::TableView& tableView,
                                                         platform::IndexPath indexPath) override;
  void tableViewDidSelectRowAtIndexPath(platform::TableView& tableView, platform::IndexPath indexPath) override;
  void alertViewClickedButtonAtIndex(platform::AlertView& alert, long buttonIndex) override;

 private:
  // The album operation this screen waits for.
  enum class Pending { None, Remove, Share };

  void loadComponents();
  void observeNotifications();
  void loadDatas();
  void didListTVs(const std::shared_ptr<QMNotification>& result);
  void didRemoveAlbum(const std::shared_ptr<QMNotification>& result);
  void didShareAlbum(const std::shared_ptr<QMNotification>& result);
  void showAlbumOn(const std::shared_ptr<QMTV>& tv);

  std::shared_ptr<QMAlbum> album_;
  std::vector<std::shared_ptr<QMTV>> dataList_;
  std::shared_ptr<QMTV> selectedTV_;
  std::shared_ptr<QMTV> tappedTV_;  // the box of the replace dialog on screen
  std::shared_ptr<platform::View> tableHeaderView_;
  Pending pending_ = Pending::None;
  QMObservers observers_;
};
