/*
 * Drives QMMenuViewController through a full signed-in launch and checks what a user would see:
 * the content screen, presented screens, analytics records, the banner and the transfer icon. Each
 * case calls `launch`, which builds a fresh root container, opens the menu and waits for the
 * banner fetch to answer. Cases then tap through the UI driver and advance its clock. The
 * fixture's `SetUp` installs local services, the shell and the transfer queues, and `TearDown`
 * waits for pending work before removing them. Analytics checks pair `forgetEvents`, which marks a
 * position in the service's taken list, with `events`, which returns only the menu's later
 * records.
 */
#include "shell/QMMenuViewController.h"

#include <gtest/gtest.h>

#include "album/model/Sync/QMMomentSyncManager.h"
#include "album/screens/PXMomentsViewController.h"
#include "app/Categories/UIKitExtensions.h"
#include "app/Message/QMMessageViewController.h"
#include "app/Startup/QMApplicationShell.h"
#include "app/ViewController/QMWebViewController.h"
#include "browser/PXFileTransferViewController.h"
#include "browser/QMFolderViewController.h"
#include "contacts/QMAddressBookViewController.h"
#include "platform/foundation/device.h"
#include "platform/foundation/test_support.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/durations.h"
#include "platform/ui/ui_driver.h"
#include "scan/QMScanViewController.h"
#include "service/Fieldmill/FDAnalytics.h"
#include "service/Fieldmill/XRSecurityBox.h"
#include "service/Models/QMUserInfo.h"
#include "shell/PXAccountViewController.h"
#include "shell/QMApplicationMain.h"
#include "shell/QMSetViewController.h"
#include "shell/QMRootViewController.h"
#include "shell/test_support.h"
#include "testing/image_service.h"
#include "transfer/Services/QMDownloadManager/QMDownloadManager.h"
#include "transfer/Services/QMFileService/QMFileService.h"
#include "transfer/Services/QMTransferService/QMTransferService.h"

namespace {

using namespace shell_test;
using platform::Value;

// The picture server for the banners, one for the program.
localsvc::LocalService& imageServer() {
  // The lambda runs once, on the first call, and the server is never deleted. A failed start is
  // reported through EXPECT_TRUE, but the server is still returned.
  static localsvc::LocalService* server = [] {
    auto* s = new localsvc::LocalService();
    s->addService(std::make_shared<localsvc::ImageService>());
    EXPECT_TRUE(s->start());
    ProgramServices::keep(*s);
    return s;
  }();
  return *server;
}

// Builds an address the local image service answers, so banner pictures load without leaving the
// machine.
std::string imageURL(const std::string& name) { return imageServer().baseURL() + localsvc::ImageService::pathFor(name); }

// Builds the fetch answer: a list of one banner whose "images" holds each (url, size) pair and
// whose "h5_url" is the given link. An empty `images` gives a banner with no picture at all.
Value bannerWith(std::vector<std::pair<std::string, std::string>> images, const std::string& link) {
  platform::List list;
  for (const auto& [url, size] : images) list.push_back(Value{{"url", url}, {"size", size}});
  return Value(platform::List{Value{{"id", 1}, {"h5_url", link}, {"name", "b"}, {"position", "menu"},
                                    {"images", Value(list)}}});
}

// The container's delegate; its menu callback does nothing.
struct MenuEvents : VelourViewControllerDelegate {
  void startShowMenuViewController(VelourViewController&, platform::ViewController*) override {}
};

class QMMenuViewControllerTest : public ::testing::Test {
 protected:
  // Defaults are reloaded and the user forgotten before the config table points at the local
  // services, so each case starts from the same signed-in user `kUid`.
  void SetUp() override {
    platform::UserDefaults::standard().reload();
    forgetUser();
    QMEnvConfig::overrideTableText("{" + services_.tableEntries() + "}");
    QMRegisterApplicationInterfaces();
    QMUserInfo::getInstance().setUserID(std::string(kUid));
    QMApplicationShell::install(shell_);
    QMTransferQueues::install(queues_);
    platform::UserDefaults::standard().setBool(kQMBackupGuideShownKey, true);
    // The tracker the application makes, sending to the local data-collection
    // service.
    analytics_ = trackerAtLocalServices(services_);
    ASSERT_TRUE(analytics_);
    analytics_->setFlushInterval(0);
    forgetEvents();
    // The default fetch answer holds no banner, so the banner stays hidden unless a case sets its
    // own.
    services_.update->setBanners(Value(platform::List{}));
    // Counts every post of the photo-row notification; `TearDown` removes this observation.
    photoRow_ = platform::NotificationCenter::defaultCenter().addObserver(
        QMMenuDidSelectedPhotoRowNotification, nullptr, nullptr, [this](const platform::Notification&) { ++photoRowPosts_; });
  }
  // Teardown order: pending work ends first, then the observers, shell and queues go, then the
  // tracker is reset and the device and user are restored.
  void TearDown() override {
    // The file browser of every launch lists the root folder: those listings
    // end first.
    if (auto files = QMFileService::sharedService())
      platform::MainLoop::shared().runUntil([&] { return files->listingsInFlight() == 0; }, 30);
    platform::MainLoop::shared().runUntilIdle();
    photoRow_.remove();
    QMApplicationShell::install(nullptr);
    QMTransferQueues::install(nullptr);
    // Dropping the root releases the container and, through it, the menu and every screen it kept.
    shell_->root = nullptr;
    analytics_->reset();
    // The empty sync returns only after the reset has run on the tracker's queue.
    analytics_->serialQueue()->sync([] {});
    // The form-sheet case switches to a tablet and an older system; these two lines put the phone
    // and 8.1 back for the next case.
    platform::Device::current().setUserInterfaceIdiom(platform::UserInterfaceIdiom::Phone);
    platform::Device::current().setSystem("PhoneOS", "8.1");
    forgetUser();
    platform::MainLoop::shared().runUntilIdle();
    QMEnvConfig::overrideTableText(std::nullopt);
    platform::UserDefaults::standard().reload();
  }

  // A signed-in launch; the banner's answer has arrived.
  std::shared_ptr<QMMenuViewController> launch() {
    shell_->root = QMRootViewController::create(true);
    shell_->root->setDelegate(menuEvents_);
    ui_.window().setRootViewController(shell_->root);
    ui_.settle();
    // Becomes nullptr if the container's menu is not a QMMenuViewController; callers then fail on
    // their first use.
    auto menu = std::dynamic_pointer_cast<QMMenuViewController>(shell_->root->menuViewController());
    shell_->root->presentMenuViewController();
    ui_.advance(0.5);
    // Waits, with a limit of 30, for the fetch's answer; `bannerAnswered` becomes true with or
    // without a banner.
    EXPECT_TRUE(platform::MainLoop::shared().runUntil([&] { return menu->bannerAnswered(); }, 30));
    ui_.settle();
    return menu;
  }
  // Choosing a row or a header button closes the menu, so cases call this before every tap.
  void openMenu() {
    shell_->root->presentMenuViewController();
    ui_.advance(0.5);
  }
  // Drops what was recorded so far; `events` answers only later records.
  void forgetEvents() {
    // The sync before the reset lets records already queued reach the tracker, so the reset drops
    // them too.
    analytics_->serialQueue()->sync([] {});
    analytics_->reset();
    analytics_->serialQueue()->sync([] {});
    // Marks how many records the service holds now; `events` skips everything before this index.
    takenSoFar_ = services_.track->events().size();
  }
  // (event, P303 value or "") of the menu's records that the data-collection
  // service took since the last call. The upload is synchronous on the
  // tracker's queue, so its end is the service's answer.
  std::vector<std::pair<std::string, std::string>> events() {
    // The flush between two syncs uploads every queued record, and the upload ends on the
    // tracker's queue.
    analytics_->serialQueue()->sync([] {});
    analytics_->flush();
    analytics_->serialQueue()->sync([] {});
    EXPECT_TRUE(analytics_->eventsQueue().empty()) << "every record was taken";
    const platform::List taken = services_.track->events();
    std::vector<std::pair<std::string, std::string>> out;
    // Only E3002 and E3082 are kept; other records the application sends are ignored.
    for (std::size_t i = takenSoFar_; i < taken.size(); ++i) {
      const std::string event = taken[i]["event"].stringValue();
      if (event != "E3002" && event != "E3082") continue;
      out.emplace_back(event, taken[i]["properties"]["P303"].stringValue());
    }
    // Moving the mark makes consecutive calls return disjoint sets of records.
    takenSoFar_ = taken.size();
    return out;
  }
  static std::int64_t badgeCount(platform::Button& button) {
    // Finds the badge by `kBadgeViewTag`; a button without a badge counts as 0.
    auto* badge = dynamic_cast<PXBadge*>(button.viewWithTag(kBadgeViewTag));
    return badge ? badge->badgeCount() : 0;
  }

  platform::TemporaryRoot root_;
  platform::UiDriver ui_;
  LocalServices& services_ = sharedLocalServices();
  std::shared_ptr<ContainerShell> shell_ = std::make_shared<ContainerShell>();
  std::shared_ptr<QuietTransferQueues> queues_ = std::make_shared<QuietTransferQueues>();
  FDAnalytics::Ptr analytics_;
  std::shared_ptr<MenuEvents> menuEvents_ = std::make_shared<MenuEvents>();
  platform::Observation photoRow_;
  int photoRowPosts_ = 0;
  std::size_t takenSoFar_ = 0;
};

// Checks the layout and contents that `viewDidLoad` builds, with a menu size of 325 by 667.
TEST_F(QMMenuViewControllerTest, TheMenuIsBuiltWithItsFourRowsHeaderAndHiddenBanner) {
  auto menu = launch();
  ASSERT_TRUE(menu);
  auto& table = *menu->tableView();
  EXPECT_EQ(table.frame(), platform::Rect::make(0, 0, 325, 667));
  EXPECT_EQ(table.rowHeight(), 50);
  EXPECT_FALSE(table.isScrollEnabled());
  EXPECT_EQ(table.numberOfRowsInSection(0), 4);
  ASSERT_TRUE(table.tableHeaderView());
  EXPECT_EQ(table.tableHeaderView()->frame().height(), 125);
  EXPECT_EQ(menu->menuAccountView()->superview(), table.tableHeaderView().get());
  EXPECT_EQ(menu->menuAccountView()->frame(), table.tableHeaderView()->bounds());
  EXPECT_EQ(menu->lastSelectedIndexPath(), platform::IndexPath::forRow(0, 0));
  EXPECT_TRUE(menu->isTabSelected(0));
  EXPECT_EQ(menu->transferImageFrames().size(), 17u);
  // The banner sits 10 in from each side and 70 above the foot: (10, 667 - 70 = 597, 325 - 20 =
  // 305, 60).
  EXPECT_EQ(menu->bannerImageView()->frame(), platform::Rect::make(10, 667 - 70, 325 - 20, 60));
  EXPECT_TRUE(menu->bannerImageView()->isHidden());
  const std::string dump = ui_.dump();
  for (const char* title : {"文件", "照片", "传输列表", "通讯录备份"})
    EXPECT_NE(dump.find(title), std::string::npos) << title << "\n" << dump;
  // The transfer icon is one view in every row-2 cell the table makes.
  for (int i = 0; i < 2; ++i) {
    // Two row-2 cells are made, and both carry the same icon view as `transferImageView`.
    auto cell = std::dynamic_pointer_cast<MenuTableViewCell>(
        menu->tableViewCellForRowAtIndexPath(table, platform::IndexPath::forRow(2, 0)));
    EXPECT_EQ(cell->iconImageView(), menu->transferImageView());
  }
  auto cell = std::dynamic_pointer_cast<MenuTableViewCell>(
      menu->tableViewCellForRowAtIndexPath(table, platform::IndexPath::forRow(0, 0)));
  // Row 0 has its own icon, not the shared transfer view.
  EXPECT_NE(cell->iconImageView(), menu->transferImageView());
  cell->setFrame(platform::Rect::make(0, 0, 325, 50));
  cell->layoutIfNeeded();
  EXPECT_EQ(cell->iconImageView()->center().x, 27.5);
  EXPECT_EQ(cell->iconImageView()->center().y, 25);
}

// The rows run in the order 1, 2, 3, 0, so each tap changes the content away from the one before;
// row 0 is selected at launch. Rows 2 and 3 record no event.
TEST_F(QMMenuViewControllerTest, RowsChooseTheirScreensAndRecordTheirEvents) {
  auto menu = launch();
  const struct {
    int row;
    const char* p303;  // nullptr: no event
    std::function<bool(platform::ViewController*)> isContent;
  } cases[] = {
      {1, "V3002", [](platform::ViewController* c) { return dynamic_cast<platform::TabBarController*>(c) != nullptr; }},
      {2, nullptr,
       [](platform::ViewController* c) {
         auto* nav = dynamic_cast<platform::NavigationController*>(c);
         return nav && dynamic_cast<PXFileTransferViewController*>(nav->topViewController());
       }},
      {3, nullptr,
       [](platform::ViewController* c) {
         auto* nav = dynamic_cast<platform::NavigationController*>(c);
         return nav && dynamic_cast<QMAddressBookViewController*>(nav->topViewController());
       }},
      {0, "V3001",
       [](platform::ViewController* c) {
         auto* nav = dynamic_cast<platform::NavigationController*>(c);
         return nav && dynamic_cast<QMFolderViewController*>(nav->topViewController());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    openMenu();
    forgetEvents();
    // `forgetEvents` runs just before this tap, so `events` below sees only this row's record.
    ui_.tapRow(*menu->tableView(), platform::IndexPath::forRow(c.row, 0));
    ui_.advance(1);
    EXPECT_TRUE(c.isContent(shell_->root->contentViewController().get()));
    EXPECT_FALSE(shell_->root->visible()) << "the menu closed";
    EXPECT_TRUE(menu->isTabSelected(c.row));
    const auto expected = c.p303 ? std::vector<std::pair<std::string, std::string>>{{"E3002", c.p303}}
                                 : std::vector<std::pair<std::string, std::string>>{};
    EXPECT_EQ(events(), expected);
  }
  // The same row again shows the same screen; a row beyond 3 does nothing.
  auto files = shell_->root->contentViewController();
  openMenu();
  ui_.tapRow(*menu->tableView(), platform::IndexPath::forRow(0, 0));
  ui_.advance(1);
  EXPECT_EQ(shell_->root->contentViewController(), files);
  // Row 4 is called directly, not tapped, because the table has only four rows. The content and
  // the selection stay on row 0.
  menu->tableViewDidSelectRowAtIndexPath(*menu->tableView(), platform::IndexPath::forRow(4, 0));
  EXPECT_EQ(shell_->root->contentViewController(), files);
  EXPECT_TRUE(menu->isTabSelected(0));
}

// The photo tabs are made on the first photo choice, and only that first choice posts the
// notification.
TEST_F(QMMenuViewControllerTest, OnlyTheFirstPhotosChoicePostsThePhotoRowNotification) {
  auto menu = launch();
  EXPECT_FALSE(menu->hasAlbumTab());
  // A fresh sync manager gives the timeline a sync whose end can be awaited here; it is released
  // before the alert is answered.
  auto sync = QMMomentSyncManager::reInitializeSharedInstance();
  platform::LogCapture log;
  ui_.tapRow(*menu->tableView(), platform::IndexPath::forRow(1, 0));
  ui_.advance(1);
  EXPECT_EQ(photoRowPosts_, 1);
  // The timeline asks for the photo library and starts the user's first
  // sync, which fails here (nobody is signed in to the session) and shows
  // the network alert.
  EXPECT_TRUE(platform::MainLoop::shared().runUntil(
      [&] { return sync->syncQueue()->operationCount() == 0 && log.contains("_firstSyncProgressCover:"); }, 10));
  sync->invalidate();
  QMMomentSyncManager::releaseSharedInstance();
  ui_.advance(1);
  // The alert is answered through its first button so that later taps reach the menu.
  EXPECT_EQ(ui_.alert().title(), "网络故障");
  ui_.alert().tap(0);
  auto tabs = menu->albumTab();
  ASSERT_EQ(tabs->viewControllers().size(), 2u);
  EXPECT_EQ(tabs->viewControllers()[0]->tabBarItem().title(), "时光");
  EXPECT_EQ(tabs->viewControllers()[1]->tabBarItem().title(), "相册");
  auto* nav = dynamic_cast<QMPictureNav*>(tabs->viewControllers()[0].get());
  ASSERT_TRUE(nav);
  auto* moments = dynamic_cast<PXMomentsViewController*>(nav->topViewController());
  ASSERT_TRUE(moments);

  // Choosing row 0 and then row 1 again, and then calling `switchToTab(1)`, reuses the kept tabs,
  // so the count stays 1.
  openMenu();
  ui_.tapRow(*menu->tableView(), platform::IndexPath::forRow(0, 0));
  ui_.advance(1);
  openMenu();
  ui_.tapRow(*menu->tableView(), platform::IndexPath::forRow(1, 0));
  ui_.advance(1);
  menu->switchToTab(1);
  ui_.advance(1);
  EXPECT_EQ(photoRowPosts_, 1);
  EXPECT_EQ(shell_->root->contentViewController(), tabs);

  // A new menu's first choice through switchToTab posts it once too.
  shell_->root->showMainView();
  ui_.settle();
  auto second = std::dynamic_pointer_cast<QMMenuViewController>(shell_->root->menuViewController());
  // Loads the new menu's view, so its table exists before `switchToTab` selects a row in it.
  second->view();
  second->switchToTab(1);
  ui_.advance(1);
  EXPECT_EQ(photoRowPosts_, 2);
  EXPECT_TRUE(second->isTabSelected(1));
}

// The banner view is shown only when a picture was chosen and its address is a valid URL. The
// "500x120" size wins over an earlier picture; otherwise the first picture is used.
TEST_F(QMMenuViewControllerTest, TheBannerShowsItsChosenPictureOnlyForAValidURL) {
  const struct {
    const char* name;
    Value banners;
    bool shown;
    const char* picture;  // the one asked of the picture server
  } cases[] = {
      {"500x120 picked", bannerWith({{imageURL("event.png"), "640x100"}, {imageURL("banner.jpg"), "500x120"}}, ""),
       true, "banner.jpg"},
      {"else the first", bannerWith({{imageURL("event.png"), "640x100"}, {imageURL("banner.jpg"), "300x80"}}, ""),
       true, "event.png"},
      {"no picture", bannerWith({}, ""), false, nullptr},
      {"no valid URL", bannerWith({{"not a url", "500x120"}}, ""), false, nullptr},
      {"no banner", Value(platform::List{}), false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Resetting the cache keeps a picture loaded in an earlier case from satisfying this case's
    // wait.
    platform::ImageCache::resetSharedImageCache();
    services_.update->setBanners(c.banners);
    auto menu = launch();
    EXPECT_EQ(!menu->bannerImageView()->isHidden(), c.shown);
    // The picture name only marks cases that wait for an image. Which picture was asked for is not
    // read back.
    if (c.picture) {
      EXPECT_TRUE(platform::MainLoop::shared().runUntil(
          [&] { return menu->bannerImageView()->image() != nullptr; }, 30));
    }
  }
}

// Every tap records E3082 with an empty P303, whatever the link. Only the https link presents a
// web screen; the javascript and ftp links present nothing.
TEST_F(QMMenuViewControllerTest, ABannerTapRecordsItsEventAndOpensOnlyWebLinks) {
  const struct {
    const char* link;
    bool opens;
  } cases[] = {{"https://127.0.0.1:1/activity", true}, {"javascript:alert(1)", false}, {"ftp://host/x", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    services_.update->setBanners(bannerWith({{imageURL("banner.jpg"), "500x120"}}, c.link));
    auto menu = launch();
    ASSERT_TRUE(menu->banner());
    ASSERT_FALSE(menu->bannerImageView()->isHidden());
    forgetEvents();
    ui_.tap(*menu->bannerImageView());
    ui_.advance(1);
    EXPECT_EQ(events(), (std::vector<std::pair<std::string, std::string>>{{"E3082", ""}}));
    auto* presented = dynamic_cast<platform::NavigationController*>(shell_->root->presentedViewController());
    if (c.opens) {
      ASSERT_TRUE(presented);
      auto* web = dynamic_cast<QMWebViewController*>(presented->topViewController());
      ASSERT_TRUE(web);
      // The web screen holds the banner's link unchanged, and the menu closed before it was
      // presented.
      EXPECT_EQ(web->address(), c.link);
      EXPECT_FALSE(shell_->root->visible());
      // Dismissed without animation, so the next case's launch starts with nothing presented.
      shell_->root->dismissViewControllerAnimated(false);
      ui_.settle();
    } else {
      EXPECT_FALSE(presented);
    }
  }
}

// The message badge matches the unread count plus the one shared folder: 2 + 1 = 3 at launch, 0 +
// 1 = 1 after the messages screen, and 4 + 1 = 5 at the end.
TEST_F(QMMenuViewControllerTest, TheHeaderCountsNamesAndTheMessagesScreenClearsTheUnreadEvents) {
  QMUserInfo& user = QMUserInfo::getInstance();
  user.setUserName("alice");
  user.setUnreadEventsCount(2);
  user.setShareFolderList(platform::List{Value{{"nsid", "7"}}});
  auto menu = launch();
  auto& header = *menu->menuAccountView();
  EXPECT_EQ(header.nameTextLabel()->text(), "alice");
  EXPECT_EQ(badgeCount(*header.messageButton()), 3);

  // A name change updates the header in place; the assertion below shows the menu object is
  // unchanged.
  user.setUserName("bob");
  ui_.settle();
  EXPECT_EQ(header.nameTextLabel()->text(), "bob");
  EXPECT_EQ(shell_->root->menuViewController(), menu) << "the menu was not rebuilt";
  // With no name, the label shows an empty string.
  user.setUserName(std::nullopt);
  ui_.settle();
  EXPECT_EQ(header.nameTextLabel()->text(), "");

  ui_.tap(*header.messageButton());
  // Advances 0.35, which is not long enough for the presentation to complete, so the count is
  // still 2 below.
  ui_.advance(0.35);
  auto* presented = dynamic_cast<platform::NavigationController*>(shell_->root->presentedViewController());
  ASSERT_TRUE(presented);
  auto* messages = dynamic_cast<QMMessageViewController*>(presented->topViewController());
  ASSERT_TRUE(messages);
  EXPECT_EQ(messages->selectedIndex(), 0) << "on its first segment";
  EXPECT_EQ(user.unreadEventsCount(), 2u) << "not before the presentation completed";
  // Once the modal transition's full time has passed, the completion has run and set the count to
  // 0.
  ui_.advance(platform::kModalTransitionDuration);
  EXPECT_EQ(user.unreadEventsCount(), 0u);
  ui_.settle();
  EXPECT_EQ(badgeCount(*header.messageButton()), 1);

  // From another thread the count is refreshed on the main thread.
  user.setUnreadEventsCount(4);
  ui_.settle();
  EXPECT_EQ(badgeCount(*header.messageButton()), 5);
}

// The icon animates only for state 1 and stops for any other state. An inserted task shows the
// row-2 dot, and only choosing row 2 hides it.
TEST_F(QMMenuViewControllerTest, TransferStatesDriveTheIconAndInsertedTasksTheDot) {
  auto menu = launch();
  auto& table = *menu->tableView();
  auto& icon = *menu->transferImageView();
  auto transferCell = [&] {
    // May be nullptr when the table has not made a row-2 cell.
    return dynamic_cast<MenuTableViewCell*>(table.cellForRowAtIndexPath(menu->indexPathForTab(2)));
  };
  auto dotShown = [&] {
    auto* cell = transferCell();
    // The dot counts only when the cell has a badge view and that view is not hidden.
    return cell && cell->badgeView() && !cell->badgeView()->isHidden();
  };
  ASSERT_TRUE(transferCell());
  for (const auto& frame : menu->transferImageFrames()) ASSERT_TRUE(frame);
  EXPECT_EQ(transferCell()->iconImageView().get(), &icon);
  EXPECT_FALSE(icon.isAnimating());
  EXPECT_EQ(icon.image(), menu->transferImageFrames().front());
  // The menu hears both notifications on the main queue.
  auto postState = [&](int state) {
    platform::NotificationCenter::defaultCenter().post(QMTransferTaskStateNotification, nullptr,
                                                       Value{{QMTransferTaskStateKey, Value(state)}});
    ui_.settle();
  };

  // A state changes the icon and never the dot.
  const struct {
    int state;
    bool animating;
  } states[] = {{1, true}, {2, false}, {1, true}, {3, false}};
  for (const auto& c : states) {
    SCOPED_TRACE(c.state);
    postState(c.state);
    EXPECT_EQ(icon.isAnimating(), c.animating);
    // While running, the icon holds all 17 frames over 2.6 seconds; a stop leaves no animation
    // frames.
    EXPECT_EQ(icon.animationImages().size(), c.animating ? 17u : 0u);
    if (c.animating) {
      EXPECT_EQ(icon.animationDuration(), 2.6);
    }
    EXPECT_FALSE(dotShown());
  }
  EXPECT_EQ(icon.image(), menu->transferImageFrames().front()) << "at rest the first frame again";

  // The animation runs through a highlighted row and into a newly made cell.
  postState(1);
  ui_.advance(0.5);
  // The cell's highlight does not reach the icon, so the animation keeps running while the row is
  // pressed.
  transferCell()->setHighlighted(true, false);
  EXPECT_TRUE(icon.isAnimating());
  EXPECT_FALSE(icon.isHighlighted());
  transferCell()->setHighlighted(false, false);
  // After a reload the new row-2 cell carries the same icon view, still animating.
  table.reloadData();
  ui_.settle();
  EXPECT_EQ(transferCell()->iconImageView().get(), &icon);
  EXPECT_TRUE(icon.isAnimating());
  // Stops the icon again, so the insertion check below starts from rest.
  postState(2);

  // An inserted task shows the dot; another row leaves it; the transfer row
  // hides it.
  platform::NotificationCenter::defaultCenter().post(QMTransferTaskDidInsertNotification, nullptr);
  ui_.settle();
  EXPECT_TRUE(dotShown());
  EXPECT_FALSE(icon.isAnimating()) << "an insertion does not touch the icon";
  // Rows 3 and 0 leave the dot as it is.
  for (int row : {3, 0}) {
    openMenu();
    ui_.tapRow(table, platform::IndexPath::forRow(row, 0));
    ui_.advance(1);
    EXPECT_TRUE(dotShown()) << row;
  }
  openMenu();
  ui_.tapRow(table, platform::IndexPath::forRow(2, 0));
  ui_.advance(1);
  EXPECT_FALSE(dotShown());
  EXPECT_TRUE(menu->isTabSelected(2));
}

// On a tablet below 8.0, the account, messages and settings screens are form sheets. The scan
// screen is the current `qrcodeNav`, so it stays full screen on both systems. Each button also
// records E3002 with its own P303.
TEST_F(QMMenuViewControllerTest, HeaderScreensRecordTheirEventsAndAreFormSheetsOnlyOnATabletBelow8) {
  platform::Device::current().setUserInterfaceIdiom(platform::UserInterfaceIdiom::Pad);
  using Style = platform::ModalPresentationStyle;
  const struct {
    const char* system;
    Style headerStyle;  // the account, messages and settings screens
  } systems[] = {{"7.1", Style::FormSheet}, {"8.0", Style::FullScreen}};
  // A sign-in makes a new menu, so each system meets a menu of its own.
  for (const auto& sys : systems) {
    SCOPED_TRACE(sys.system);
    // The system is set before `launch`, so the new menu meets it on its first presentation.
    platform::Device::current().setSystem("PhoneOS", sys.system);
    auto menu = launch();
    auto& header = *menu->menuAccountView();
    const struct {
      const char* name;
      std::shared_ptr<platform::Button> button;
      const char* p303;
      std::function<bool(platform::ViewController*)> isScreen;
      Style style;
    } buttons[] = {
        {"avatar", header.avatarButton(), "V3000",
         [](platform::ViewController* c) { return dynamic_cast<PXAccountViewController*>(c) != nullptr; },
         sys.headerStyle},
        {"scan", header.qrcodeButton(), "V3010",
         [](platform::ViewController* c) {
           auto* scan = dynamic_cast<QMScanViewController*>(c);
           return scan && scan->bTopBarViewHiden();
         },
         Style::FullScreen},
        {"messages", header.messageButton(), "V3005",
         [](platform::ViewController* c) { return dynamic_cast<QMMessageViewController*>(c) != nullptr; },
         sys.headerStyle},
        {"settings", header.setButton(), "V3006",
         [](platform::ViewController* c) { return dynamic_cast<QMSetViewController*>(c) != nullptr; },
         sys.headerStyle},
    };
    for (const auto& b : buttons) {
      SCOPED_TRACE(b.name);
      ASSERT_TRUE(b.button);
      openMenu();
      forgetEvents();
      ui_.tap(*b.button);
      ui_.advance(1);
      auto* presented = dynamic_cast<platform::NavigationController*>(shell_->root->presentedViewController());
      ASSERT_TRUE(presented);
      EXPECT_TRUE(b.isScreen(presented->topViewController()));
      // Reading the style from the presented navigation controller shows what
      // `hideSelfAndPresentViewController` set before handing it to the container.
      EXPECT_EQ(presented->modalPresentationStyle(), b.style);
      EXPECT_FALSE(shell_->root->visible()) << "the menu closed first";
      EXPECT_EQ(events(), (std::vector<std::pair<std::string, std::string>>{{"E3002", b.p303}}));
      shell_->root->dismissViewControllerAnimated(false);
      ui_.settle();
    }
  }
}

// Settings and scan are made again for each tap, so two taps give different objects. The account
// screen is kept, so both taps give the same one.
TEST_F(QMMenuViewControllerTest, EveryTapOfSettingsOrScanMakesANewScreenTheAccountScreenIsKept) {
  auto menu = launch();
  auto& header = *menu->menuAccountView();
  // Opens the menu, taps the button, takes the top of the presented stack and dismisses it.
  // Returns nullptr when nothing was presented.
  auto presentedTop = [&](platform::Button& button) -> std::shared_ptr<platform::ViewController> {
    openMenu();
    ui_.tap(button);
    ui_.advance(1);
    auto* nav = dynamic_cast<platform::NavigationController*>(shell_->root->presentedViewController());
    EXPECT_TRUE(nav);
    if (!nav) return nullptr;
    auto top = nav->viewControllers().back();
    shell_->root->dismissViewControllerAnimated(false);
    ui_.settle();
    return top;
  };
  const struct {
    const char* name;
    std::shared_ptr<platform::Button> button;
    bool kept;
  } cases[] = {{"settings", header.setButton(), false},
               {"scan", header.qrcodeButton(), false},
               {"account", header.avatarButton(), true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto first = presentedTop(*c.button);
    auto second = presentedTop(*c.button);
    ASSERT_TRUE(first && second);
    // Two taps of a kept screen give the same object; two taps of a new-each-time screen give
    // different ones.
    EXPECT_EQ(first == second, c.kept);
  }
}

}  // namespace
