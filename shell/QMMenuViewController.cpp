/*
 * Drives the side menu: a fixed four-row table whose rows swap the drawer's content screen, an
 * account header whose buttons present modal screens, and a banner fetched at load. Content
 * screens are built lazily and cached in members, except the settings and scan screens, which are
 * rebuilt on each request. Every observer, gesture and callback captures the menu weakly and does
 * nothing once it is gone. Modal screens are presented from the shell's drawer after the menu has
 * been hidden. Transfer notifications animate the transfer row's icon and set its badge.
 */
#include "shell/QMMenuViewController.h"

#include <cstdlib>

#include "album/screens/PXMomentsViewController.h"
#include "app/Categories/QMViewControllerExtensions.h"
#include "app/Categories/UIKitExtensions.h"
#include "app/Message/QMMessageViewController.h"
#include "app/Startup/QMApplicationShell.h"
#include "app/Utilities/UIHelper.h"
#include "app/VelourViewController/VelourViewController.h"
#include "app/ViewController/QMWebViewController.h"
#include "browser/QMFolderViewController.h"
#include "contacts/QMAddressBookViewController.h"
#include "platform/core/weak_ptr.h"
#include "platform/foundation/device.h"
#include "platform/text/format.h"
#include "platform/text/string_ops.h"
#include "platform/text/url.h"
#include "platform/ui/storyboard.h"
#include "scan/QMScanViewController.h"
#include "service/Core/Common/CommonUtil.h"
#include "service/Fieldmill/FDAnalytics.h"
#include "service/Models/QMUserInfo.h"
#include "shell/PXAccountViewController.h"
#include "shell/QMSetViewController.h"
#include "transfer/Services/QMDownloadManager/QMDownloadManager.h"
#include "transfer/Services/QMTransferService/QMTransferService.h"

using namespace platform;

namespace {

// One row of the menu. Its position in kRows is the row index that chooseRow switches on.
struct MenuRow {
  const char* title;
  const char* icon;  // nullptr: the shared transfer icon
};

// Index 2 has no icon of its own and shares transferImageView_, the single view the transfer
// notifications animate.
constexpr MenuRow kRows[kQMMenuRowCount] = {
    {"文件", "icon_menu_file"},
    {"照片", "icon_menu_photo"},
    {"传输列表", nullptr},
    {"通讯录备份", "icon_menu_contacts"},
};

// Does nothing when no analytics instance exists. With a value, the event carries it as a string
// under kQMMenuEventKey, for example 3001 for row 0.
void track(unsigned long event, std::optional<unsigned long> value = std::nullopt) {
  auto analytics = FDAnalytics::sharedInstance();
  if (!analytics) return;
  if (!value) {
    analytics->trackEvent(event);
    return;
  }
  analytics->trackEvent(event, Dict{{StringFromQMFDKey(kQMMenuEventKey), Value(StringFromQMFDValue(*value))}});
}

// Only pages of the web open in the web screen.
bool isWebLink(const std::string& link) {
  auto url = URL::parse(link);
  if (!url) return false;
  const std::string scheme = lowercaseString(url->scheme());
  return (scheme == "http" || scheme == "https") && url->host() && !url->host()->empty();
}

// strtod reads the version's leading number, so "7.1.2" gives 7.1. An unparsable version gives 0,
// which counts as below 8.
bool isPadBelow8() {
  Device& device = Device::current();
  return device.userInterfaceIdiom() == UserInterfaceIdiom::Pad &&
         std::strtod(device.systemVersion().c_str(), nullptr) < 8.0;
}

}  // namespace

QMMenuViewController::QMMenuViewController() = default;

std::shared_ptr<QMMenuViewController> QMMenuViewController::self() {
  return std::static_pointer_cast<QMMenuViewController>(shared_from_this());
}

// Prefers the drawer found above this screen. Otherwise it uses the application shell's drawer,
// and yields null when that is not a VelourViewController.
VelourViewController* QMMenuViewController::container() const {
  if (VelourViewController* velour = velourViewController(*this)) return velour;
  auto shell = QMApplicationShell::shared();
  return shell ? dynamic_cast<VelourViewController*>(shell->drawerController().get()) : nullptr;
}

// Built once at the storage root and reused on every later choice of row 0, so its navigation
// stack survives between visits.
const std::shared_ptr<QMBaseNav>& QMMenuViewController::plimboNav() {
  if (!plimboNav_) {
    auto files = QMBaseViewController::initControllerFromStoryboard<QMFolderViewController>();
    files->setCurrentFile(QMFile::rootFile());
    files->setCurrentPath("/");
    plimboNav_ = std::make_shared<QMBaseNav>(files);
  }
  return plimboNav_;
}

const std::shared_ptr<TabBarController>& QMMenuViewController::albumTab() {
  if (!albumTab_) {
    // Only the first two tabs receive items, and a storyboard with fewer tabs is tolerated.
    albumTab_ = std::dynamic_pointer_cast<TabBarController>(
        Storyboard::storyboardWithName(kPXPixoryStoryboardName)
            ->instantiateViewControllerWithIdentifier(kPXPixoryTabBarIdentifier));
    const auto& tabs = albumTab_->viewControllers();
    if (tabs.size() > 0)
      tabs[0]->tabBarItem() = itemWithTitle("时光", "icon_tabbar_moment_n", "icon_tabbar_moment_h");
    if (tabs.size() > 1) tabs[1]->tabBarItem() = itemWithTitle("相册", "icon_tabbar_album_n", "icon_tabbar_album_h");
  }
  return albumTab_;
}

const std::shared_ptr<NavigationController>& QMMenuViewController::fileTransferNav() {
  if (!fileTransferNav_) {
    fileTransferNav_ = std::dynamic_pointer_cast<NavigationController>(
        Storyboard::storyboardWithName(kQMFileTransferStoryboardName)
            ->instantiateViewControllerWithIdentifier(kQMFileTransferNavIdentifier));
  }
  return fileTransferNav_;
}

const std::shared_ptr<QMBaseNav>& QMMenuViewController::addressBookNav() {
  if (!addressBookNav_)
    addressBookNav_ =
        std::make_shared<QMBaseNav>(QMBaseViewController::initControllerFromStoryboard<QMAddressBookViewController>());
  return addressBookNav_;
}

const std::shared_ptr<QMBaseNav>& QMMenuViewController::accountNav() {
  if (!accountNav_) accountNav_ = std::make_shared<QMBaseNav>(std::make_shared<PXAccountViewController>());
  return accountNav_;
}

const std::shared_ptr<QMBaseNav>& QMMenuViewController::setNav() {
  // Unlike the lazy screens, a new settings screen is built on every call, replacing the one held
  // before.
  setNav_ = std::make_shared<QMBaseNav>(QMBaseViewController::initControllerFromStoryboard<QMSetViewController>());
  return setNav_;
}

const std::shared_ptr<QMBaseNav>& QMMenuViewController::qrcodeNav() {
  // Also rebuilt per call. The member is kept so the presenter can recognise this screen and leave
  // its presentation style alone.
  auto scan = std::make_shared<QMScanViewController>();
  scan->setBTopBarViewHiden(true);
  qrcodeNav_ = std::make_shared<QMBaseNav>(scan);
  return qrcodeNav_;
}

void QMMenuViewController::viewDidLoad() {
  ViewController::viewDidLoad();
  // Captured by every callback below so that none of them keeps the menu alive.
  auto weak = std::weak_ptr<QMMenuViewController>(self());
  // 1. The transfer icon and its frames.
  transferImageFrames_.clear();
  for (int i = 0; i < kQMMenuTransferFrameCount; ++i)
    transferImageFrames_.push_back(PXImage(stringWithFormat("icon_menu_transfer_%d", i)));
  // Starts on the first frame. This same view is row 2's icon, so animating it animates that row.
  transferImageView_ = std::make_shared<NoHighlightImageView>(transferImageFrames_.front());
  // 2. Nothing posts it; the photo tabs would become the content.
  qm_observe(kQMUINotifyLoginSucess, [weak](const Notification&) {
    auto menu = weak.lock();
    if (!menu) return;
    if (VelourViewController* velour = menu->container()) velour->setContentViewController(menu->albumTab());
  });
  // 3. The table.
  view()->setBackgroundColor(Color::whiteColor());
  const MenuViewSize size = ::menuViewSize();
  tableView_ = std::make_shared<TableView>(Rect{0, 0, size.width, size.height}, TableViewStyle::Plain);
  // Delegate and data source are passed as weak pointers, so the table does not own the menu.
  tableView_->setDelegate(std::weak_ptr<TableViewDelegate>(self()));
  tableView_->setDataSource(std::weak_ptr<TableViewDataSource>(self()));
  tableView_->setRowHeight(kQMMenuRowHeight);
  tableView_->setBackgroundColor(Color::clearColor());
  tableView_->setScrollEnabled(false);
  tableView_->setSeparatorInset(EdgeInsets{});
  tableView_->setSeparatorColor(qm_separatorGrayColor());
  tableView_->setTableFooterView(std::make_shared<View>(Rect{}));
  view()->addSubview(tableView_);
  // 4. The header.
  const double width = view()->bounds().width();
  auto header = std::make_shared<ImageView>(PXImage("icon_account_bg"));
  header->setFrame(Rect{0, 0, width, kQMMenuHeaderHeight});
  header->setUserInteractionEnabled(true);
  menuAccountView_ = PXMenuAccountView::instance();
  menuAccountView_->setDelegate(std::weak_ptr<PXMenuAccountViewDelegate>(self()));
  menuAccountView_->setFrame(header->bounds());
  header->addSubview(menuAccountView_);
  tableView_->setTableHeaderView(header);
  // 5. Row 0 chosen.
  tableView_->selectRowAtIndexPath(indexPathForTab(0), false, TableViewScrollPosition::None);
  lastSelectedIndexPath_ = indexPathForTab(0);
  // 6. The banner view.
  const double height = view()->bounds().height();
  // Inset 10 pt from the sides and bottom and 60 pt high; in a 568 pt tall view its top is at 568
  // - 10 - 60 = 498.
  bannerImageView_ = std::make_shared<ImageView>(Rect{10, height - 10 - 60, tableView_->frame().width() - 20, 60});
  bannerImageView_->setContentMode(ContentMode::ScaleAspectFit);
  bannerImageView_->setUserInteractionEnabled(true);
  // Stays hidden until showBanner finds a usable image URL.
  bannerImageView_->setHidden(true);
  bannerImageView_->setBackgroundColor(Color::clearColor());
  bannerImageView_->addGestureRecognizer(std::make_shared<TapGestureRecognizer>([weak](GestureRecognizer&) {
    if (auto menu = weak.lock()) menu->bannerButtonDidTouched();
  }));
  view()->addSubview(bannerImageView_);
  // 7. The banner.
  QMBanner::fetchBannerWithCompletionHandler(
      bindWeak(weak, [](QMMenuViewController& menu, const std::shared_ptr<const QMBanner>& banner,
                        const OptionalError&) { menu.showBanner(banner); }));
  // 8. The transfer engine.
  qm_observe(QMTransferTaskStateNotification, [weak](const Notification& n) {
    if (auto menu = weak.lock()) menu->watchTransferState(n);
  });
  qm_observe(QMTransferTaskDidInsertNotification, [weak](const Notification& n) {
    if (auto menu = weak.lock()) menu->watchTransferStateForTaskAdded(n);
  });
}

void QMMenuViewController::viewDidLayoutSubviews() {
  ViewController::viewDidLayoutSubviews();
  if (tableView_) tableView_->setLayoutMargins(EdgeInsets{});
}

// Records the answer even when it is empty. It then picks the "500x120" image if there is one,
// else the first. A URL that does not parse or has no scheme leaves the banner hidden.
void QMMenuViewController::showBanner(const std::shared_ptr<const QMBanner>& banner) {
  banner_ = banner;
  bannerAnswered_ = true;
  if (!banner || banner->images.empty()) return;
  const QMBannerImage* chosen = &banner->images.front();
  for (const auto& image : banner->images) {
    if (image.size == "500x120") {
      chosen = &image;
      break;
    }
  }
  auto url = URL::parse(chosen->url);
  if (!url || url->scheme().empty()) return;
  bannerImageView_->setImageWithURL(chosen->url);
  bannerImageView_->setHidden(false);
}

std::int64_t QMMenuViewController::tableViewNumberOfRowsInSection(TableView&, std::int64_t) { return kQMMenuRowCount; }

std::shared_ptr<TableViewCell> QMMenuViewController::tableViewCellForRowAtIndexPath(TableView&, IndexPath indexPath) {
  auto cell = std::make_shared<MenuTableViewCell>(TableViewCellStyle::Value1, "");
  // An out-of-range row still gets a blank cell instead of indexing past kRows.
  if (indexPath.row < 0 || indexPath.row >= kQMMenuRowCount) return cell;
  const MenuRow& row = kRows[indexPath.row];
  if (row.icon) {
    cell->setIconImageView(std::make_shared<ImageView>(PXImage(row.icon)));
  } else {
    cell->setIconImageView(transferImageView_);
  }
  cell->textLabel().setText(std::string(row.title));
  return cell;
}

void QMMenuViewController::tableViewDidSelectRowAtIndexPath(TableView&, IndexPath indexPath) { chooseRow(indexPath); }

void QMMenuViewController::switchToTab(int tab) {
  const IndexPath indexPath = indexPathForTab(tab);
  if (tableView_) tableView_->selectRowAtIndexPath(indexPath, true, TableViewScrollPosition::None);
  chooseRow(indexPath);
}

void QMMenuViewController::chooseRow(IndexPath indexPath) {
  // Only rows 0 to 3 of section 0 are acted on.
  if (indexPath.section != 0 || indexPath.row < 0 || indexPath.row >= kQMMenuRowCount) return;
  VelourViewController* velour = container();
  // Read before albumTab() can build the tabs, so the notification below is posted only on the
  // first visit to row 1.
  const bool albumTabExisted = albumTab_ != nullptr;
  std::shared_ptr<ViewController> content;
  switch (indexPath.row) {
    case 0:
      track(kQMMenuEvent, 3001);
      content = plimboNav();
      break;
    case 1:
      track(kQMMenuEvent, 3002);
      content = albumTab();
      break;
    case 2:
      content = fileTransferNav();
      break;
    // After the range check above, only row 3 reaches the default case.
    default:
      content = addressBookNav();
      break;
  }
  // Without a drawer the content is still built and the row recorded, but nothing is shown.
  if (velour) {
    velour->setContentViewController(content);
    velour->hideMenuViewController();
  }
  if (indexPath.row == 1 && !albumTabExisted)
    NotificationCenter::defaultCenter().post(QMMenuDidSelectedPhotoRowNotification, nullptr);
  // Opening the transfer list clears the badge that a newly inserted transfer task set.
  if (indexPath.row == 2) showTransferBadge(false);
  lastSelectedIndexPath_ = indexPath;
}

void QMMenuViewController::showTransferBadge(bool show) {
  if (!tableView_) return;
  // Does nothing when the table has no cell for row 2 or that cell is not a MenuTableViewCell.
  if (auto* cell = dynamic_cast<MenuTableViewCell*>(tableView_->cellForRowAtIndexPath(indexPathForTab(2))))
    cell->showMenuBadge(show);
}

void QMMenuViewController::transferIconStartAnimating() {
  // Frames are set on each start and cleared on stop.
  transferImageView_->setAnimationImages(transferImageFrames_);
  transferImageView_->setAnimationDuration(kQMMenuTransferCycle);
  transferImageView_->startAnimating();
}

void QMMenuViewController::transferIconStopAnimating() {
  transferImageView_->stopAnimating();
  transferImageView_->setAnimationImages({});
}

void QMMenuViewController::watchTransferState(const Notification& notification) {
  if (!transferImageView_) return;
  // State 1 starts the animation; any other state value stops it.
  if (notification.userInfo[QMTransferTaskStateKey].intValue() == 1) {
    transferIconStartAnimating();
  } else {
    transferIconStopAnimating();
  }
}

void QMMenuViewController::watchTransferStateForTaskAdded(const Notification&) { showTransferBadge(true); }

void QMMenuViewController::hideSelfAndPresentViewController(std::shared_ptr<ViewController> controller, bool animated,
                                                            OnceCallback<void()> completion) {
  // The presenting step captures the menu weakly and is either handed to the drawer's hide handler
  // or run at once. It presents from the shell's drawer rather than from the menu.
  auto present = [weak = std::weak_ptr<QMMenuViewController>(self()), controller, animated,
                  completion = std::move(completion)]() mutable {
    auto menu = weak.lock();
    if (!menu) return;
    // On iPads below version 8, every screen except the scan screen is shown as a form sheet.
    if (isPadBelow8() && controller != menu->qrcodeNav_)
      controller->setModalPresentationStyle(ModalPresentationStyle::FormSheet);
    auto shell = QMApplicationShell::shared();
    auto drawer = shell ? shell->drawerController() : nullptr;
    // Without a drawer nothing is presented and the completion never runs.
    if (drawer) drawer->presentViewController(controller, animated, std::move(completion));
  };
  VelourViewController* velour = container();
  // A hidden menu calls no handler: the screen is presented at once then.
  if (velour && velour->visible()) {
    velour->hideMenuViewControllerWithCompletionHandler(std::move(present));
  } else {
    present();
  }
}

void QMMenuViewController::menuAccountViewOnClickedAvatar(PXMenuAccountView&, Button&) {
  track(kQMMenuEvent, 3000);
  hideSelfAndPresentViewController(accountNav(), true);
}

void QMMenuViewController::menuAccountViewOnClickedQrcodeBtn(PXMenuAccountView&, Button&) {
  track(kQMMenuEvent, 3010);
  hideSelfAndPresentViewController(qrcodeNav(), true);
}

void QMMenuViewController::menuAccountViewOnClickedMessageBtn(PXMenuAccountView&, Button&) {
  track(kQMMenuEvent, 3005);
  auto messages = std::make_shared<QMMessageViewController>();
  messages->setSelectedIndex(0);
  auto nav = std::make_shared<NavigationController>(messages);
  // The unread events count is reset and saved only after the messages screen has been presented.
  hideSelfAndPresentViewController(nav, true, [] {
    QMUserInfo& user = QMUserInfo::getInstance();
    user.setUnreadEventsCount(0);
    user.synchronize();
  });
}

void QMMenuViewController::menuAccountViewOnClickedSetBtn(PXMenuAccountView&, Button&) {
  track(kQMMenuEvent, 3006);
  hideSelfAndPresentViewController(setNav(), true);
}

void QMMenuViewController::bannerButtonDidTouched() {
  // The tap is counted before the link check, so a banner with a link that is not a web page is
  // tracked but opens nothing.
  if (!banner_) return;
  track(kQMMenuBannerEvent);
  if (!isWebLink(banner_->link)) return;
  auto nav = std::make_shared<NavigationController>(std::make_shared<QMWebViewController>(banner_->link));
  hideSelfAndPresentViewController(nav, true);
}

View* QMMenuViewController::albumTabBarControllerView() const {
  VelourViewController* velour = container();
  if (!velour) return nullptr;
  // Null when there is no drawer or when its content is not a tab controller.
  auto* tabs = dynamic_cast<TabBarController*>(velour->contentViewController().get());
  return tabs ? tabs->view().get() : nullptr;
}

// Deselects indexPath and restores the highlight of the last chosen row.
void QMMenuViewController::resumeMenuSelectionWithCurrentIndexPath(IndexPath indexPath) {
  if (indexPath.section != 2 || !tableView_) return;
  tableView_->deselectRowAtIndexPath(indexPath, false);
  tableView_->selectRowAtIndexPath(lastSelectedIndexPath_, false, TableViewScrollPosition::None);
}
