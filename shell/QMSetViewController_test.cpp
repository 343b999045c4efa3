// The settings screen and the photo backup settings, presented over the real
// root container as the side menu presents them (the settings scene from the
// storyboard registry in a navigation controller of its own), driven through
// the UI driver; the events reach the data-collection service on loopback,
// the backup manager is a double that the session made at sign-in.
#include "shell/QMSetViewController.h"

#include <gtest/gtest.h>

#include "app/Navigation/QMBaseNav.h"
#include "app/Pinlock/test_support.h"
#include "app/Utilities/QMPrefsHelper.h"
#include "app/ViewController/QMSetFeedbackViewController.h"
#include "browser/QMChooseDirViewController.h"
#include "platform/core/weak_ptr.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/file_util.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/test_support.h"
#include "platform/image/image.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/application.h"
#include "platform/ui/durations.h"
#include "platform/ui/image_cache.h"
#include "platform/ui/label.h"
#include "platform/ui/screen.h"
#include "platform/ui/table_view_cell.h"
#include "platform/ui/ui_driver.h"
#include "service/Models/QMConfig.h"
#include "session/QMSessionService.h"
#include "session/test_support.h"
#include "share/TVViewController/QMTVBindedListViewController.h"
#include "shell/QMSetPhotoUploadViewController.h"
#include "shell/test_support.h"

namespace {

using namespace shell_test;
using platform::IndexPath;
using platform::Paths;
using platform::Value;

// This address is written into the environment table below; tests compare the opened URL with it
// in full and the site row with its host.
constexpr const char* kSite = "https://www.plimbo.example/home";

// The album module of these tests: its backup manager is the test's double.
class BackupAlbumModule : public session_test::RecordingAlbumModule {
 public:
  // The manager writes to the same journal as the module, so calls such as "refresh backup path"
  // can be checked in one list.
  explicit BackupAlbumModule(session_test::Journal journal)
      : RecordingAlbumModule(journal), manager(std::make_shared<session_test::RecordingBackupManager>(journal)) {}
  // Every session made during the test receives this same manager; `beforeLaunch` asserts this.
  std::shared_ptr<QMPhotoBackupManager> makeBackupManager() override { return manager; }
  std::shared_ptr<session_test::RecordingBackupManager> manager;
};

class QMSetViewControllerTest : public SignedInContainerTest {
 protected:
  // The fragment starts with a comma because it is appended to the base fixture's environment
  // table, which is where `QMProductSiteURL` reads "product_site".
  std::string extraTableEntries() const override { return std::string(", 'product_site': {'default': '") + kSite + "'}"; }
  // The session is made anew with this test's album module.
  void beforeLaunch() override {
    // The module must be installed before the login below, or the session would build its manager
    // from another module.
    QMAlbumModule::install(album_);
    // Logging out first drops any session that was built before this module was installed.
    if (auto session = QMSessionService::sharedService()) session->processUserLogout();
    QMSessionService::sharedServiceWithUserInfo(QMUserInfo::getInstance()).processUserLogin(QMUserInfo::getInstance());
    ASSERT_EQ(QMSessionService::sharedService()->backupManager(), album_->manager);
    // Pins the version so the version row reads "3.2.0".
    platform::Bundle::main().setInfo("CFBundleShortVersionString", Value("3.2.0"));
    // A fresh image cache keeps image bytes from earlier tests out of the measured sizes.
    platform::ImageCache::resetSharedImageCache();
  }
  // Logging out comes before the module is removed, while the session can still reach it.
  void afterContainerGone() override {
    if (auto session = QMSessionService::sharedService()) session->processUserLogout();
    QMAlbumModule::install(nullptr);
  }

  // The settings as the side menu presents them; waits for the cache size.
  std::shared_ptr<QMSetViewController> present() {
    auto screen = QMBaseViewController::initControllerFromStoryboard<QMSetViewController>();
    EXPECT_TRUE(screen);
    nav_ = std::make_shared<QMBaseNav>(screen);
    // The model lays a screen's view out under the navigation bar, which
    // would cover the first rows; the bar is not what these tests look at.
    nav_->setNavigationBarHidden(true, false);
    // Presenting from the real root matches what the side menu does; advancing by the modal
    // duration lets the transition finish.
    shell_->root->presentViewController(nav_, true);
    ui_.advance(platform::kModalTransitionDuration);
    waitForCacheSize(*screen);
    return screen;
  }
  // Pumps the main loop until the cache row shows a size.
  void waitForCacheSize(QMSetViewController& screen) {
    // Any text other than the placeholder counts as measured; `waitForCacheDetail` returns false
    // if 10 (the limit given to `runUntil`) passes first.
    EXPECT_TRUE(waitForCacheDetail(screen, [](const std::string& shown) { return shown != kQMCacheSizeCalculating; }));
  }
  // Pumps the main loop (laying the table out, which builds a reloaded row's
  // cell and starts its measurement) until the cache row's detail passes `done`.
  template <typename Pred>
  static bool waitForCacheDetail(QMSetViewController& screen, Pred done) {
    return platform::MainLoop::shared().runUntil(
        [&] {
          // Laying out builds the cell of a row that was just reloaded, which starts its
          // measurement.
          screen.tableView()->layoutIfNeeded();
          auto* c = screen.tableView()->cellForRowAtIndexPath(IndexPath{1, 2});
          return c && done(c->detailTextLabel()->text());
        },
        10);
  }
  static platform::TableViewCell& cell(QMSetViewController& screen, IndexPath indexPath) {
    auto* cell = screen.tableView()->cellForRowAtIndexPath(indexPath);
    // Throwing, instead of returning null, fails the test at the first row that has no cell.
    if (!cell) throw std::runtime_error("no cell");
    return *cell;
  }
  static std::string detail(QMSetViewController& screen, IndexPath indexPath) {
    return cell(screen, indexPath).detailTextLabel()->text();
  }
  platform::ViewController* top() { return nav_->topViewController(); }
  // Selects a row and lets the push (or alert) finish.
  void select(QMSetViewController& screen, IndexPath indexPath) {
    ui_.tapRow(*screen.tableView(), indexPath);
    ui_.advance(platform::kPushTransitionDuration);
  }
  void back() {
    nav_->popViewControllerAnimated(true);
    ui_.advance(platform::kPushTransitionDuration);
  }
  void answerAlert(const std::string& button) {
    ui_.alert().tap(button);
    ui_.advance(platform::kAlertAnimationDuration);
  }
  static void writeBytes(const std::string& path, std::int64_t size) {
    // The parent folder is made first, so nested paths such as "deep/er/b.bin" work; the file
    // holds exactly `size` bytes.
    ASSERT_TRUE(platform::fileSystem().makeFolder(path.substr(0, path.rfind('/'))));
    ASSERT_TRUE(platform::writeFileAtomically(path, std::string(static_cast<std::size_t>(size), 'x')));
  }

  session_test::Journal journal_ = std::make_shared<std::vector<std::string>>();
  std::shared_ptr<BackupAlbumModule> album_ = std::make_shared<BackupAlbumModule>(journal_);
  std::shared_ptr<QMBaseNav> nav_;
};

TEST_F(QMSetViewControllerTest, TheScreenShowsItsSectionsRowsAndDetails) {
  auto screen = present();
  EXPECT_EQ(screen->title(), "设置");
  EXPECT_EQ(screen->pageName(), "settingView");
  auto cancel = screen->navigationItem().leftBarButtonItem();
  ASSERT_TRUE(cancel);
  EXPECT_EQ(cancel->imageName(), "icon_navbar_cancel");
  // The default screen profile is not 480 points tall, so no footer is expected.
  EXPECT_FALSE(screen->tableView()->tableFooterView()) << "only a 480-point screen has the footer";

  auto& table = *screen->tableView();
  ASSERT_EQ(table.numberOfSections(), 3);
  struct Row {
    IndexPath at;
    const char* title;
    std::string detail;
    bool arrow;
  };
  // On a fresh state: no stored TV box (0), no passcode, an empty cache ("0 KB"), and feedback
  // with no detail.
  const Row rows[] = {{{0, 0}, "照片自动备份", "关闭", true},          {{1, 0}, "绑定的电视", "0", true},
                      {{1, 1}, "密码锁", "关闭", true},                {{1, 2}, "缓存管理", "0 KB", false},
                      {{2, 0}, "版本号", "3.2.0", false},              {{2, 1}, "官方网站", "www.plimbo.example", false},
                      {{2, 2}, "建议反馈", "", true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.title);
    auto& c = cell(*screen, row.at);
    EXPECT_EQ(c.reuseIdentifier(), kQMSettingCellIdentifier);
    EXPECT_EQ(c.textLabel().text(), row.title);
    EXPECT_EQ(c.detailTextLabel()->text(), row.detail);
    EXPECT_EQ(c.accessoryType(), row.arrow ? platform::TableViewCellAccessoryType::DisclosureIndicator
                                           : platform::TableViewCellAccessoryType::None);
    EXPECT_EQ(table.rectForRowAtIndexPath(row.at).size.height, kQMSettingRowHeight);
    EXPECT_FALSE(screen->tableViewShouldHighlightRowAtIndexPath(table, row.at));
  }
  const char* headers[] = {"备份设置", "偏好设置", "关于"};
  for (std::int64_t section = 0; section < 3; ++section) {
    auto header = screen->tableViewViewForHeaderInSection(table, section);
    ASSERT_TRUE(header);
    // The header's label is its first subview; the cast throws if that view is not a label.
    auto& label = dynamic_cast<platform::Label&>(*header->subviews().at(0));
    EXPECT_EQ(label.text(), headers[section]);
    EXPECT_EQ(label.textColor(), platform::Color::rgba(0.4, 0.4, 0.4, 1));
    EXPECT_EQ(label.font(), platform::Font::systemFontOfSize(14));
    EXPECT_FALSE(label.shadowColor());
  }
  const std::string dump = ui_.dump();
  for (const char* text : {"照片自动备份", "关闭", "3.2.0", "www.plimbo.example", "备份设置", "关于"})
    EXPECT_NE(dump.find(text), std::string::npos) << text << "\n" << dump;

  // Automatic backup on reads "打开" on the next appearance.
  QMConfig::sharedInstance().setAutoBackupEnable(true);
  // Pushing and popping the feedback form makes the settings appear again, which reloads the table
  // and shows the stored "打开".
  select(*screen, {2, 2});
  back();
  EXPECT_EQ(detail(*screen, {0, 0}), "打开");

  // The cancel item dismisses the whole navigation controller, leaving the root with nothing
  // presented.
  cancel->sendAction();
  ui_.advance(platform::kModalTransitionDuration);
  EXPECT_FALSE(shell_->root->presentedViewController());
}

TEST(QMSetViewControllerSmallScreenTest, A480PointScreenEndsTheTableWithAClearFooter) {
  // This test has no fixture: a temporary root, a 320×480 profile and the registered storyboard
  // are enough to load the view.
  platform::TemporaryRoot root;
  platform::UiDriver ui(platform::ScreenProfile::phone320x480);
  QMRegisterSettingStoryboard();
  auto screen = QMBaseViewController::initControllerFromStoryboard<QMSetViewController>();
  ASSERT_TRUE(screen);
  // Asking for the view loads it, which runs `viewDidLoad` and so adds the footer.
  ASSERT_TRUE(screen->view());
  auto footer = screen->tableView()->tableFooterView();
  ASSERT_TRUE(footer);
  EXPECT_EQ(footer->frame().size.height, kQMSettingSmallScreenFooterHeight);
  EXPECT_EQ(footer->backgroundColor(), platform::Color::clearColor());
}

TEST_F(QMSetViewControllerTest, TheCacheSizeInDecimalUnits) {
  struct Case {
    std::int64_t bytes;
    const char* shown;
  };
  // The cases sit on each side of every threshold, including the rounding that makes 999,999 show
  // "1000.0 KB".
  const Case formatting[] = {{0, "0 KB"},           {999, "0 KB"},         {1000, "1.0 KB"},
                             {999'999, "1000.0 KB"}, {1'000'000, "1.0 MB"}, {1'536'000, "1.5 MB"},
                             {999'999'999, "1000.0 MB"}, {1'000'000'000, "1.0 GB"}, {1'500'000'000, "1.5 GB"}};
  for (const Case& c : formatting) EXPECT_EQ(QMFormattedCacheSize(c.bytes), c.shown) << c.bytes;

  // Measured: the files under the caches folder at any depth.
  const std::string caches = Paths::caches();
  const Case measured[] = {{999, "0 KB"}, {1000, "1.0 KB"}, {999'999, "1000.0 KB"}, {1'000'000, "1.0 MB"}};
  for (const Case& c : measured) {
    SCOPED_TRACE(c.bytes);
    platform::removeItem(caches);
    // Each case starts with the folder removed, so only that one file is counted.
    writeBytes(Paths::join(caches, "file.bin"), c.bytes);
    EXPECT_EQ(QMSetViewController::caculateCachePathSize(), c.shown);
  }
  platform::removeItem(caches);
  writeBytes(Paths::join(caches, "a.bin"), 1'000'000);
  writeBytes(Paths::join(caches, "deep/er/b.bin"), 536'000);
  // 1,000,000 + 536,000 = 1,536,000 bytes, shown as "1.5 MB"; the file two folders deep is counted
  // too.
  EXPECT_EQ(QMSetViewController::caculateCachePathSize(), "1.5 MB");

  // The image cache's files count once, by its own size.
  auto images = platform::ImageCache::sharedImageCache();
  images->storeImage(platform::Image::withColor(platform::Color::redColor(), {40, 40}), "k", true);
  const std::int64_t imageBytes = images->diskSize();
  // An image must reach the disk store for the check below to tell counting once from counting
  // twice.
  ASSERT_GT(imageBytes, 0);
  // The walk skips the image cache's folder and adds its reported size once, so the result is the
  // files plus `imageBytes`.
  EXPECT_EQ(QMSetViewController::caculateCachePathSize(), QMFormattedCacheSize(1'536'000 + imageBytes));

  // Without the caches folder nothing is counted, whatever the image cache holds.
  platform::removeItem(caches);
  // The image cache still reports bytes here, so the "0 KB" below comes from the missing folder
  // alone.
  EXPECT_GT(images->diskSize(), 0);
  EXPECT_EQ(QMSetViewController::caculateCachePathSize(), "0 KB");
}

TEST_F(QMSetViewControllerTest, ConfirmingEmptiesTheCachesAndMeasuresAgainCancelDoesNothing) {
  const std::string caches = Paths::caches();
  writeBytes(Paths::join(caches, "downloads/movie.mp4"), 1'536'000);
  auto images = platform::ImageCache::sharedImageCache();
  images->storeImage(platform::Image::withColor(platform::Color::redColor(), {4, 4}), "k", true);
  auto screen = present();
  // Before clearing, the row shows the file and the image store added together.
  EXPECT_EQ(detail(*screen, {1, 2}), QMFormattedCacheSize(1'536'000 + images->diskSize()));

  select(*screen, {1, 2});
  auto alert = ui_.alert();
  EXPECT_EQ(alert.title(), "云舟");
  EXPECT_EQ(alert.message(), "此操作将清除下载到本地的所有文件。");
  EXPECT_EQ(alert.buttons(), (std::vector<std::string>{"取消", "确认"}));
  answerAlert("取消");
  // Cancel leaves the file in place and keeps the settings on top.
  EXPECT_TRUE(platform::fileSystem().info(Paths::join(caches, "downloads/movie.mp4")));
  EXPECT_EQ(top(), screen.get());

  select(*screen, {1, 2});
  answerAlert("确认");
  // The reload after clearing measures again, so the test waits until the row reads "0 KB".
  ASSERT_TRUE(waitForCacheDetail(*screen, [](const std::string& shown) { return shown == "0 KB"; }));
  // The downloads folder itself is gone, not only its file, and both the disk and memory copies of
  // the image are cleared.
  EXPECT_FALSE(platform::fileSystem().info(Paths::join(caches, "downloads")));
  EXPECT_EQ(images->diskSize(), 0);
  EXPECT_FALSE(images->imageFromMemoryCacheForKey("k"));
  // Exactly one event record for confirming; cancelling recorded none.
  EXPECT_EQ(taken("E3075").size(), 1u);
}

TEST_F(QMSetViewControllerTest, YesOpensTheWebSiteOutsideNoDoesNothing) {
  auto screen = present();
  select(*screen, {2, 1});
  auto alert = ui_.alert();
  EXPECT_EQ(alert.title(), "访问云舟网站");
  EXPECT_EQ(alert.message(), "将使用Safari浏览器访问云舟网站，是否继续？");
  EXPECT_EQ(alert.buttons(), (std::vector<std::string>{"否", "是"}));
  answerAlert("否");
  // "否" opens nothing.
  EXPECT_TRUE(platform::Application::shared().openedURLs().empty());

  select(*screen, {2, 1});
  answerAlert("是");
  const auto opened = platform::Application::shared().openedURLs();
  ASSERT_EQ(opened.size(), 1u);
  // The whole address is opened, not the host that the row shows.
  EXPECT_EQ(opened[0].absoluteString(), kSite);
  EXPECT_EQ(taken("E3076").size(), 1u);
  // Selecting the version does nothing.
  select(*screen, {2, 0});
  EXPECT_EQ(top(), screen.get());
  // Key 20 has no case in the selection switch: no push and no alert.
  EXPECT_TRUE(platform::AlertView::visibleAlerts().empty());
}

TEST_F(QMSetViewControllerTest, ThePasscodeAndBackupScreensAreKeptTheFeedbackFormIsNew) {
  auto screen = present();
  select(*screen, {0, 0});
  auto* backup = dynamic_cast<QMSetPhotoUploadViewController*>(top());
  ASSERT_TRUE(backup);
  // The pushed screen is the one the settings keep, and a second selection pushes it again.
  EXPECT_EQ(backup, screen->setPhotoUploadVC().get());
  back();
  select(*screen, {0, 0});
  EXPECT_EQ(top(), backup);
  back();

  select(*screen, {1, 1});
  auto* passcode = dynamic_cast<QMSetPasswordViewController*>(top());
  ASSERT_TRUE(passcode);
  back();
  select(*screen, {1, 1});
  // The passcode screen is also kept across selections.
  EXPECT_EQ(top(), passcode);
  back();

  select(*screen, {2, 2});
  auto* feedback = dynamic_cast<QMSetFeedbackViewController*>(top());
  ASSERT_TRUE(feedback);
  // Held, so that the new form cannot take the first one's address.
  const std::shared_ptr<QMSetFeedbackViewController> first = platform::weakFrom(feedback).lock();
  back();
  select(*screen, {2, 2});
  EXPECT_TRUE(dynamic_cast<QMSetFeedbackViewController*>(top()));
  // The feedback form, by contrast, is a new instance each time.
  EXPECT_NE(top(), feedback);
  back();

  select(*screen, {1, 0});
  // The TV row pushes the list screen.
  EXPECT_TRUE(dynamic_cast<QMTVBindedListViewController*>(top()));
}

TEST_F(QMSetViewControllerTest, ThePasscodeRowShowsTheStateSetInThePasscodeSettings) {
  auto screen = present();
  EXPECT_EQ(detail(*screen, {1, 1}), "关闭");
  select(*screen, {1, 1});
  auto* passcode = screen->setPwdVC().get();
  ASSERT_EQ(top(), passcode);
  auto* cell = passcode->tableView()->cellForRowAtIndexPath(IndexPath{0, 0});
  ASSERT_TRUE(cell);
  // Tapping the first row's accessory starts setting a passcode; typing the same code twice sets
  // it.
  ui_.tap(*cell->accessoryView());
  ui_.advance(platform::kModalTransitionDuration);
  ASSERT_TRUE(passcode->passcodeVC());
  pinlock_test::typePasscode(ui_, *passcode->passcodeVC(), "2468");
  pinlock_test::typePasscode(ui_, *passcode->passcodeVC(), "2468");
  ui_.advance(platform::kModalTransitionDuration);
  back();
  // Going back reloads the settings, so the row reads "打开".
  EXPECT_EQ(detail(*screen, {1, 1}), "打开");

  // Turning it off (its block reloads the settings' table) reads "关闭" too.
  ASSERT_TRUE(passcode->togglePasscodeBlock());
  select(*screen, {1, 1});
  ui_.tap(*passcode->tableView()->cellForRowAtIndexPath(IndexPath{0, 0})->accessoryView());
  ui_.advance(platform::kModalTransitionDuration);
  // Typing the code once turns the passcode off.
  pinlock_test::typePasscode(ui_, *passcode->passcodeVC(), "2468");
  ui_.advance(platform::kModalTransitionDuration);
  EXPECT_FALSE(QMPrefsHelper::sharedHelper().enterKeyExists());
  back();
  // The row reads "关闭" again after the reload.
  EXPECT_EQ(detail(*screen, {1, 1}), "关闭");
}

// The photo backup settings, pushed from the settings.
class QMSetPhotoUploadViewControllerTest : public QMSetViewControllerTest {
 protected:
  QMSetPhotoUploadViewController& open() {
    settings_ = present();
    // The backup row at {0, 0} pushes the backup settings.
    select(*settings_, {0, 0});
    auto* screen = dynamic_cast<QMSetPhotoUploadViewController*>(top());
    if (!screen) throw std::runtime_error("no backup settings");
    return *screen;
  }
  platform::Switch& switchOf(QMSetPhotoUploadViewController& screen, std::int64_t section) {
    // Each section has one row, whose accessory view is the switch.
    auto* cell = screen.tableView()->cellForRowAtIndexPath(IndexPath{section, 0});
    if (!cell) throw std::runtime_error("no cell");
    return dynamic_cast<platform::Switch&>(*cell->accessoryView());
  }
  static std::string folderDetail(QMSetPhotoUploadViewController& screen) {
    return screen.tableView()->cellForRowAtIndexPath(IndexPath{2, 0})->detailTextLabel()->text();
  }
  std::shared_ptr<QMSetViewController> settings_;
};

TEST_F(QMSetPhotoUploadViewControllerTest, TheAutomaticBackupSwitchShowsOrHidesTheOtherSections) {
  auto& screen = open();
  EXPECT_EQ(screen.title(), "照片自动备份");
  EXPECT_EQ(screen.pageName(), "setbackupView");
  EXPECT_TRUE(screen.navigationItem().leftBarButtonItem());
  // Loading the view asked the manager to refresh its backup folder.
  EXPECT_NE(std::find(journal_->begin(), journal_->end(), "refresh backup path"), journal_->end());
  auto& table = *screen.tableView();
  // With backup off, only the switch's section is shown.
  ASSERT_EQ(table.numberOfSections(), 1);
  EXPECT_EQ(table.cellForRowAtIndexPath(IndexPath{0, 0})->textLabel().text(), "自动备份");
  EXPECT_EQ(switchOf(screen, 0).tag(), kQMAutoBackupSwitchTag);
  EXPECT_FALSE(switchOf(screen, 0).isOn());

  ui_.tap(switchOf(screen, 0));
  // The tap writes the setting at once; `settle` then lets the reload add the two other sections.
  EXPECT_TRUE(QMConfig::sharedInstance().autoBackupEnable());
  ui_.settle();
  ASSERT_EQ(table.numberOfSections(), 3);
  EXPECT_EQ(screen.tableViewTitleForHeaderInSection(table, 1), "备份条件");
  EXPECT_EQ(screen.tableViewTitleForHeaderInSection(table, 2), "备份目录");
  EXPECT_EQ(table.cellForRowAtIndexPath(IndexPath{1, 0})->textLabel().text(), "未连接电源时备份");
  EXPECT_EQ(switchOf(screen, 1).tag(), kQMBackupWithoutChargingSwitchTag);
  EXPECT_EQ(table.cellForRowAtIndexPath(IndexPath{2, 0})->textLabel().text(), "存放照片的云舟目录");
  EXPECT_EQ(table.rectForRowAtIndexPath(IndexPath{2, 0}).size.height, 42);

  ui_.tap(switchOf(screen, 0));
  ui_.settle();
  EXPECT_FALSE(QMConfig::sharedInstance().autoBackupEnable());
  EXPECT_EQ(table.numberOfSections(), 1);
  // Each of the two taps recorded one event.
  EXPECT_EQ(taken("E3052").size(), 2u);
  back();
  // The settings reload on reappearance and show the backup as off.
  EXPECT_EQ(detail(*settings_, {0, 0}), "关闭");
}

TEST_F(QMSetPhotoUploadViewControllerTest, TheFooterFollowsBackupWithoutChargingWhateverIsStoredFor3G) {
  QMConfig& config = QMConfig::sharedInstance();
  config.setAutoBackupEnable(true);
  config.setEnableBackupVia3G(true);  // stored by an earlier version; the settings answer NO
  config.setEnableBackupWithoutCharging(false);
  auto& screen = open();
  auto& table = *screen.tableView();
  struct Case {
    bool withoutCharging;
    const char* footer;
  };
  const Case cases[] = {{true, "在WiFi网络下，开启云舟将自动备份您的照片。"},
                        {false, "在WiFi网络下、连接电源时，开启云舟将自动备份您的照片。"}};
  // Starting from false, the first tap turns backup without charging on and the second turns it
  // off, so the footer text is checked in both states.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.withoutCharging);
    ui_.tap(switchOf(screen, 1));
    ui_.settle();
    EXPECT_EQ(config.enableBackupWithoutCharging(), c.withoutCharging);
    EXPECT_EQ(switchOf(screen, 1).isOn(), c.withoutCharging);
    EXPECT_EQ(screen.tableViewTitleForFooterInSection(table, 1), c.footer);
  }
  // Only the conditions' section has a footer.
  EXPECT_EQ(screen.tableViewTitleForFooterInSection(table, 0), std::nullopt);
  EXPECT_EQ(screen.tableViewTitleForFooterInSection(table, 2), std::nullopt);
  // One event per tap.
  EXPECT_EQ(taken("E3054").size(), 2u);
  // The texts that name 3G, for a 3G switch that the settings never report on.
  EXPECT_EQ(QMBackupConditionsFooter(true, true), "在WiFi及3G网络下，开启云舟将自动备份您的照片。");
  EXPECT_EQ(QMBackupConditionsFooter(true, false), "在WiFi及3G网络下、连接电源时，开启云舟将自动备份您的照片。");
}

TEST_F(QMSetPhotoUploadViewControllerTest, TheFolderRowWaitsForTheManagersFolderThenOpensTheChooser) {
  QMConfig::sharedInstance().setAutoBackupEnable(true);
  auto& screen = open();
  auto& manager = *album_->manager;
  // No folder known yet gives an empty detail, and tapping the row presents nothing.
  EXPECT_EQ(folderDetail(screen), "");
  ui_.tapRow(*screen.tableView(), IndexPath{2, 0});
  ui_.advance(platform::kModalTransitionDuration);
  EXPECT_FALSE(screen.presentedViewController()) << "no folder known yet";

  // Setting the folder on the double makes the screen reload; "/" shows as "我的云舟".
  manager.setBackupServerPath("/");
  ui_.settle();
  EXPECT_EQ(folderDetail(screen), "我的云舟");
  ui_.tapRow(*screen.tableView(), IndexPath{2, 0});
  ui_.advance(platform::kModalTransitionDuration);
  auto* chooserNav = dynamic_cast<platform::NavigationController*>(screen.presentedViewController());
  ASSERT_TRUE(chooserNav);
  auto* chooser = dynamic_cast<QMChooseDirViewController*>(chooserNav->topViewController());
  ASSERT_TRUE(chooser);
  // The chooser opens in the backup-folder mode, and no row is left selected behind it.
  EXPECT_EQ(chooser->mode(), kQMChooseDirModePhotoBackup);
  EXPECT_FALSE(screen.tableView()->indexPathForSelectedRow());
  chooserNav->dismissViewControllerAnimated(true);
  ui_.advance(platform::kModalTransitionDuration);

  manager.setBackupServerPath("/照片/备份");
  ui_.settle();
  // Any other folder is shown as its path.
  EXPECT_EQ(folderDetail(screen), "/照片/备份");
}

}  // namespace

namespace {

// The top of the first row in the window, and the bottom of the bar above it.
std::pair<double, double> firstRowAndBar(platform::ViewController& screen, platform::TableView& table) {
  auto* cell = table.cellForRowAtIndexPath(IndexPath{0, 0});
  // Throws when the row has no cell or the screen is not in a navigation controller, so the test
  // fails instead of comparing against nothing.
  if (!cell || !screen.navigationController()) throw std::runtime_error("no first row or no navigation");
  return {cell->convertRectToView(cell->bounds(), nullptr).minY(),
          screen.navigationController()->navigationBar().convertRectToView(
              screen.navigationController()->navigationBar().bounds(), nullptr).maxY()};
}

}  // namespace

// Unlike `present()`, this test keeps the navigation bar visible, since the bar's position is
// exactly what is being checked.
TEST_F(QMSetPhotoUploadViewControllerTest, TheFirstRowsShowBelowTheNavigationBarNotUnderIt) {
  // Presented as the side menu presents them, with the navigation bar shown.
  settings_ = QMBaseViewController::initControllerFromStoryboard<QMSetViewController>();
  ASSERT_TRUE(settings_);
  nav_ = std::make_shared<QMBaseNav>(settings_);
  shell_->root->presentViewController(nav_, true);
  ui_.advance(platform::kModalTransitionDuration);
  waitForCacheSize(*settings_);
  const auto [settingsRow, settingsBar] = firstRowAndBar(*settings_, *settings_->tableView());
  // A bar bottom above 0 shows that the bar was laid out, so the comparison below is meaningful.
  EXPECT_GT(settingsBar, 0);
  EXPECT_GE(settingsRow, settingsBar) << "the row of the photo backup settings lies under the bar\n" << ui_.dump();

  select(*settings_, {0, 0});
  auto* screen = dynamic_cast<QMSetPhotoUploadViewController*>(top());
  ASSERT_TRUE(screen);
  // Lets the push and the layout settle before the positions are measured.
  ui_.settle();
  const auto [row, bar] = firstRowAndBar(*screen, *screen->tableView());
  EXPECT_GE(row, bar) << "the automatic backup switch lies under the bar\n" << ui_.dump();
  // A person reaches the switch and turns backup on.
  ui_.tap(switchOf(*screen, 0));
  EXPECT_TRUE(QMConfig::sharedInstance().autoBackupEnable());
}
