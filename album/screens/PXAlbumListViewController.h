// PXAlbumListViewController: the album list, root of the second tab ("相册")
// of the album module's tab bar. A grouped table with one section (one row)
// per stored album, newest change first ("lastModifyTime desc"), each row a
// PXAlbumListCell; 5-point gray headers and footers set the albums apart.
// The title view is the "封面"/"列表" switch: cover style (rows of 220
// points, 500 on a pad) or list style (82); every list starts in cover
// style.
//
// Loading: the stored albums show at every appearance; the service's list
// is fetched when the view loads (under the delayed loading view, hidden
// when it answers), on a pull of the refresh header and on
// "AlbumMembershipDidUpdate"; a failed fetch shows the server-error alert
// and keeps what is stored; the pull ends 1 s after the answer, failed or
// not. With no album the placeholder "点击添加相册" shows over the table.
//
// Operations: the add button and the placeholder create an album ("新建相簿":
// "存储" is enabled while the name with its spaces removed is non-empty; the
// space-free name is sent; the new album's grid is pushed only while the
// list is the top screen of the selected tab). A row opens the album's grid.
// The swipe's share starts the share flow (album, size 2) through
// QMSharingModule; its more sheet offers delete (event 3064, the section
// goes at once), rename (3062; a non-empty space-free name other than the
// current one), and, for an album with pictures, print (3063, then the
// photos are fetched, 3085 recorded and the print screen presented through
// QMPrintModule; a failed fetch shows "获取相册照片列表失败") and change
// cover (3063, the grid presented in change-cover mode). Events are recorded
// in page 3011 except 3085.
//
// Threads: main thread only; the album manager's completions arrive on the
// main queue. Ownership: the screen owns its views and the albums shown;
// completions, timers and observers hold it weakly (a screen gone ignores
// them). Failure: every refusal of the service is shown to the person (the
// server-error alert, or the print fetch's failure text); nothing throws.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "album/model/Models/QMAlbum.h"
#include "album/screens/PXAlbumListCell.h"
#include "album/screens/PXPlaceholderView.h"
#include "app/Categories/QMObservers.h"
#include "browser/TavoRefreshTableHeaderView.h"
#include "platform/ui/segmented_control.h"
#include "platform/ui/table_view.h"
#include "platform/ui/view_controller.h"

inline constexpr double kPXAlbumCoverRowHeight = 220;
inline constexpr double kPXAlbumCoverRowHeightPad = 500;
inline constexpr double kPXAlbumListRowHeight = 82;
inline constexpr double kPXAlbumListPullEndDelay = 1.0;
inline constexpr unsigned long kPXAlbumListPage = 3011;

class PXAlbumListViewController : public platform::ViewController,
                                  public platform::TableViewDataSource,
                                  public platform::TableViewDelegate,
                                  public platform::SwipeableTableViewCellDelegate,
                                  public PXAlbumCellDelegate,
                                  public TavoRefreshTableHeaderDelegate,
                                  public QMObservers {
 public:
  PXAlbumListViewController();
  ~PXAlbumListViewController() override;

  const std::shared_ptr<platform::TableView>& tableView() const { return tableView_; }
  const std::shared_ptr<platform::SegmentedControl>& segmentedControl() const { return segmentedControl_; }
  const std::vector<std::shared_ptr<QMAlbum>>& albums() const { return albums_; }
  const std::shared_ptr<PXPlaceholderView>& placeholderView() const { return placeholderView_; }
  const std::shared_ptr<TavoRefreshTableHeaderView>& refreshHeaderView() const { return refreshHeaderView_; }
  bool reloading() const { return reloading_; }
  // The row height of the current style.
  double rowHeight() const;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidLayoutSubviews() override;

  void loadComponents();
  void loadDatas();
  void refreshList();
  void doChangeSegment();
  void onClickedAddAlbumBtn();
  void onActionDelAlbumForCell(PXAlbumListCell& cell);
  void onActionRenameForCell(PXAlbumListCell& cell);
  void onActionPrintForCell(PXAlbumListCell& cell);
  void onActionChangeCoverForCell(PXAlbumListCell& cell);
  void reloadTableViewDataSource();
  void doneLoadingTableViewData();

  // The table.
  std::int64_t numberOfSectionsInTableView(platform::TableView& tableView) override;
  std::int64_t tableViewNumberOfRowsInSection(platform::TableView& tableView, std::int64_t section) override;
  std::shared_ptr<platform::TableViewCell> tableViewCellForRowAtIndexPath(platform::TableView& tableView,
                                                                          platform::IndexPath indexPath) override;
  std::optional<double> tableViewHeightForHeaderInSection(platform::TableView& tableView,
                                                          std::int64_t section) override;
  std::optional<double> tableViewHeightForFooterInSection(platform::TableView& tableView,
                                                          std::int64_t section) override;
  std::shared_ptr<platform::View> tableViewViewForHeaderInSection(platform::TableView& tableView,
                                                                  std::int64_t section) override;
  std::shared_ptr<platform::View> tableViewViewForFooterInSection(platform::TableView& tableView,
                                                                  std::int64_t section) override;
  void tableViewDidSelectRowAtIndexPath(platform::TableView& tableView, platform::IndexPath indexPath) override;
  void scrollViewWillBeginDragging(platform::ScrollView& scrollView) override;
  void scrollViewDidScroll(platform::ScrollView& scrollView) override;
  void scrollViewDidEndDragging(platform::ScrollView& scrollView, bool willDecelerate) override;

  // The cells.
  bool shouldHideUtilityButtonsOnSwipe(platform::SwipeableTableViewCell& cell) override { return true; }
  void onClickedShareButton(PXAlbumListCell& cell, platform::Button& sender) override;
  void onClickedMoreButton(PXAlbumListCell& cell, platform::Button& sender) override;

  // The pull header.
  void tavoRefreshTableHeaderDidTriggerRefresh(TavoRefreshTableHeaderView& view) override;
  bool tavoRefreshTableHeaderDataSourceIsLoading(TavoRefreshTableHeaderView& view) override { return reloading_; }

 private:
  std::weak_ptr<PXAlbumListViewController> weakSelf();
  std::shared_ptr<platform::View> grayGap() const;
  std::optional<std::int64_t> sectionOf(const QMAlbum& album) const;

  std::shared_ptr<platform::TableView> tableView_;
  std::shared_ptr<platform::SegmentedControl> segmentedControl_;
  std::vector<std::shared_ptr<QMAlbum>> albums_;
  std::shared_ptr<PXPlaceholderView> placeholderView_;
  std::shared_ptr<TavoRefreshTableHeaderView> refreshHeaderView_;
  bool reloading_ = false;
};
