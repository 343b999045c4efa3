// QMMenuViewController: the side menu of a signed-in user: the account header
// (PXMenuAccountView) over a table of four rows, and a promotional banner at
// its foot. A row makes its screen the side-menu container's content; the
// header's buttons and the banner present screens over everything.
//
// Loading (`viewDidLoad`), in order: the 17 frames "icon_menu_transfer_0" ...
// "_16" and the transfer icon (`transferImageView`, a NoHighlightImageView
// with the first frame, shared by every row-2 cell); the observer of
// "QMUINotifyLoginSucess" (the photo tabs become the content; nothing posts
// it); white background; the table (0, 0, `menuViewSize`), plain, rows 50
// high, clear, not scrolling, separator inset zero, separator colour
// `qm_separatorGrayColor`, an empty footer; its header a 125-point image view
// "icon_account_bg" taking touches, with the account header filling it; row 0
// selected; the banner view (10, height - 70, table width - 20, 60),
// aspect-fit, hidden, clear, tapped through `bannerButtonDidTouched`; the
// banner fetched (QMBanner): its "500x120" picture, else its first, is loaded
// through the image cache and the view shown, when its address is a valid
// URL; the observers of the transfer state and of inserted tasks.
//
// Rows: 0 "文件" (event 3002, P303 = V3001; the file browser at "/"), 1 "照片"
// (3002, P303 = V3002; the photo tabs of the storyboard "Pixory" with the
// items "时光" and "相册"; the first time they are made,
// "QMMenuDidSelectedPhotoRowNotification" is posted after the menu closes),
// 2 "传输列表" (the transfer list of "FileTransfer"; hides the dot), 3
// "通讯录备份" (the contacts backup screen). Choosing a row: the event, the
// content, the menu closed, the row's extra step, then
// `lastSelectedIndexPath`. Other rows do nothing. `switchToTab` selects the
// row in the table and chooses it as a tap does.
//
// Screens: the file browser, photo tabs, transfer list, contacts and account
// screens are made once and kept; `setNav` and `qrcodeNav` are new at every
// read. `hideSelfAndPresentViewController` closes the menu, then (on a tablet
// below system 8.0, every screen but the current `qrcodeNav` as a form sheet)
// the root container presents the screen; when the menu is not shown the
// screen is presented at once. Header answers: avatar (3002, P303 = V3000)
// the account screen; scan (V3010) a new scan screen without its top bar;
// messages (V3005) a new messages screen in a plain navigation controller,
// and once presented the unread count becomes 0 and the record is stored;
// settings (V3006) a new settings screen. The banner tap (with a banner)
// records event 3082 and presents the web screen of the banner's link in a
// plain navigation controller, only for an http or https link.
//
// Transfer: a state of 1 ("QMTransferTaskStateKey") starts the icon's
// animation (17 frames, 2.6 s), any other stops it; an inserted task shows
// the dot of row 2.
//
// Threads: main thread only. Ownership: the menu owns its screens, table,
// header and banner view; observers and the banner's answer hold it weakly;
// the container is reached through `velourViewController`, else the root
// container of the application shell. Failure: a failed banner fetch leaves
// the banner hidden.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "app/Categories/QMObservers.h"
#include "app/Navigation/QMBaseNav.h"
#include "app/Tundro/Banner/QMBanner.h"
#include "platform/core/callback.h"
#include "platform/ui/image_view.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/tab_bar_controller.h"
#include "platform/ui/table_view.h"
#include "platform/ui/view_controller.h"
#include "shell/MenuTableViewCell.h"
#include "shell/PXMenuAccountView.h"
#include "shell/QMOpenURLHandler.h"

class VelourViewController;

inline constexpr const char* kQMUINotifyLoginSucess = "QMUINotifyLoginSucess";
inline constexpr int kQMMenuRowCount = 4;
inline constexpr int kQMMenuTransferFrameCount = 17;
inline constexpr double kQMMenuTransferCycle = 2.6;
inline constexpr double kQMMenuHeaderHeight = 125;
inline constexpr double kQMMenuRowHeight = 50;
inline constexpr unsigned long kQMMenuEvent = 3002;
inline constexpr unsigned long kQMMenuBannerEvent = 3082;
inline constexpr unsigned long kQMMenuEventKey = 303;

class QMMenuViewController : public platform::ViewController,
                             public platform::TableViewDataSource,
                             public platform::TableViewDelegate,
                             public PXMenuAccountViewDelegate,
                             public QMMenuTabSwitching,
                             public QMObservers {
 public:
  QMMenuViewController();

  const std::shared_ptr<platform::TableView>& tableView() const { return tableView_; }
  const std::shared_ptr<PXMenuAccountView>& menuAccountView() const { return menuAccountView_; }
  const std::shared_ptr<platform::ImageView>& bannerImageView() const { return bannerImageView_; }
  const std::shared_ptr<const QMBanner>& banner() const { return banner_; }
  // Whether the banner's fetch has answered (with a banner or not).
  bool bannerAnswered() const { return bannerAnswered_; }
  platform::IndexPath lastSelectedIndexPath() const { return lastSelectedIndexPath_; }
  const std::vector<platform::ImagePtr>& transferImageFrames() const { return transferImageFrames_; }
  const std::shared_ptr<NoHighlightImageView>& transferImageView() const { return transferImageView_; }

  // The screens (see above).
  const std::shared_ptr<QMBaseNav>& plimboNav();
  const std::shared_ptr<platform::TabBarController>& albumTab();
  bool hasAlbumTab() const { return albumTab_ != nullptr; }
  const std::shared_ptr<platform::NavigationController>& fileTransferNav();
  const std::shared_ptr<QMBaseNav>& addressBookNav();
  const std::shared_ptr<QMBaseNav>& accountNav();
  const std::shared_ptr<QMBaseNav>& setNav();
  const std::shared_ptr<QMBaseNav>& qrcodeNav();
  // The last made, without making one.
  const std::shared_ptr<QMBaseNav>& currentQrcodeNav() const { return qrcodeNav_; }
  std::shared_ptr<platform::NavigationController> defaultContentViewController() { return plimboNav(); }

  platform::IndexPath indexPathForTab(int tab) const { return platform::IndexPath::forRow(tab, 0); }
  bool isTabSelected(int tab) const override { return lastSelectedIndexPath_ == indexPathForTab(tab); }
  void switchToTab(int tab) override;
  void showTransferBadge(bool show);
  void transferIconStartAnimating();
  void transferIconStopAnimating();
  void hideSelfAndPresentViewController(std::shared_ptr<platform::ViewController> controller, bool animated,
                                        platform::OnceCallback<void()> completion = {});
  void bannerButtonDidTouched();
  void watchTransferState(const platform::Notification& notification);
  void watchTransferStateForTaskAdded(const platform::Notification& notification);
  // Nothing in the application calls these two.
  platform::View* albumTabBarControllerView() const;
  void resumeMenuSelectionWithCurrentIndexPath(platform::IndexPath indexPath);

  void viewDidLoad() override;
  void viewDidLayoutSubviews() override;

  std::int64_t tableViewNumberOfRowsInSection(platform::TableView& tableView, std::int64_t section) override;
  std::shared_ptr<platform::TableViewCell> tableViewCellForRowAtIndexPath(platform::TableView& tableView,
                                                                         platform::IndexPath indexPath) override;
  void tableViewDidSelectRowAtIndexPath(platform::TableView& tableView, platform::IndexPath indexPath) override;

  void menuAccountViewOnClickedAvatar(PXMenuAccountView& view, platform::Button& button) override;
  void menuAccountViewOnClickedQrcodeBtn(PXMenuAccountView& view, platform::Button& button) override;
  void menuAccountViewOnClickedMessageBtn(PXMenuAccountView& view, platform::Button& button) override;
  void menuAccountViewOnClickedSetBtn(PXMenuAccountView& view, platform::Button& button) override;

 private:
  std::shared_ptr<QMMenuViewController> self();
  VelourViewController* container() const;
  void chooseRow(platform::IndexPath indexPath);
  void showBanner(const std::shared_ptr<const QMBanner>& banner);

  std::shared_ptr<platform::TableView> tableView_;
  std::shared_ptr<PXMenuAccountView> menuAccountView_;
  std::shared_ptr<platform::ImageView> bannerImageView_;
  std::shared_ptr<const QMBanner> banner_;
  bool bannerAnswered_ = false;
  platform::IndexPath lastSelectedIndexPath_ = platform::IndexPath::forRow(0, 0);
  std::shared_ptr<QMBaseNav> plimboNav_;
  std::shared_ptr<platform::TabBarController> albumTab_;
  std::shared_ptr<platform::NavigationController> fileTransferNav_;
  std::shared_ptr<QMBaseNav> addressBookNav_;
  std::shared_ptr<QMBaseNav> accountNav_;
  std::shared_ptr<QMBaseNav> setNav_;
  std::shared_ptr<QMBaseNav> qrcodeNav_;
  std::vector<platform::ImagePtr> transferImageFrames_;
  std::shared_ptr<NoHighlightImageView> transferImageView_;
};
