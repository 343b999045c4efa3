/*
 * Tests the application delegate's launch and life cycle end to end. Each test writes a
 * deployments table, launches the shared platform application with a fresh AppDelegate, then
 * drives the UI driver, the main loop and the local services, and checks the window, the captured
 * log and the services' requests. AppDelegateTest launches on demand and reads bootstrap steps and
 * sign-outs back from the log. AppDelegateLifeCycleTest adds a recording album module whose
 * journal shows what becoming active started, and AppDelegateRoutingTest adds URL delivery, a menu
 * double and counts of tracker events. Two free tests cover the inverted-byte decoder and the
 * bootstrap in a process of its own.
 */
#include "shell/AppDelegate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>

#include <sys/xattr.h>

#include "album/screens/PXMomentsViewController.h"
#include "platform/ui/navigation_controller.h"
#include "app/Startup/QMApplicationShell.h"
#include "app/Tundro/AppVersionHelper.h"
#include "app/Navigation/QMBaseNav.h"
#include "app/Startup/QMOpenURLResponse.h"
#include "app/ViewController/QMWebViewController.h"
#include "browser/QMFileUploadViewController.h"
#include "browser/QMFolderViewController.h"
#include "login/QMLoginStoryboard.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/device.h"
#include "platform/foundation/network_monitor.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/file_util.h"
#include "platform/foundation/paths.h"
#include "platform/text/date_format.h"
#include "transfer/Services/QMUploadManager/QMUploadManager.h"
#include "platform/text/percent_encoding.h"
#include "platform/ui/bars.h"
#include "platform/ui/durations.h"
#include "platform/ui/swipeable_table_view_cell.h"
#include "platform/ui/tab_bar_controller.h"
#include "platform/ui/web_view_screen.h"
#include "platform/ui/image_cache.h"
#include "platform/ui/network_activity_indicator_manager.h"
#include "platform/ui/refresh_control.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/ui_driver.h"
#include "platform/db/record.h"
#include "platform/outside/payment_client.h"
#include "print/PXPrintPhotoService.h"
#include "service/Core/Common/CommonUtil.h"
#include "service/Core/QMDataBase/QMDBManager.h"
#include "service/Core/Protocol/QMNotification.h"
#include "service/Fieldmill/FDAnalytics.h"
#include "service/Fieldmill/XRSecurityBox.h"
#include "service/Utils/DigestAdditions.h"
#include "session/QMSessionService.h"
#include "session/test_support.h"
#include "share/CVApiSDK/CVApiSDK.h"
#include "shell/QMAppRegistrations.h"
#include "shell/QMApplicationMain.h"
#include "shell/QMMenuViewController.h"
#include "shell/QMOpenURLHandler.h"
#include "shell/test_support.h"
#include "tracking/Tracker/QKSoftConfig.h"
#include "transfer/Services/QMFileService/QMFileService.h"
#include "tracking/Tracker/start_test_support.h"

namespace {

using namespace shell_test;

// The crash reporter's switch, noting what the tracker held when the
// bootstrap switched it on, and which bootstrap steps had been logged.
class RecordingCrashReporter : public QMCrashReporterSwitch {
 public:
  // Only a reference to the log is kept, so the log must outlive the reporter; in the fixture log_
  // is declared before reporter_, so it is built first and destroyed last.
  explicit RecordingCrashReporter(const platform::LogCapture& log) : log_(log) {}
  // Each call appends one snapshot to seen and recounts stepsBefore from the log; the bootstrap
  // test expects exactly one call, after the five steps session, print, fieldmill, appearance and
  // push, and before the tracker step.
  void enable() override {
    auto engine = QK::engine();
    // With no engine yet, or an engine without settings, the snapshot is the single word pair "no
    // engine" and the engine is never dereferenced.
    auto soft = engine ? engine->mRuntime()->mSoftConfig() : nullptr;
    // With a channel of AppStore, the tracker's crash handler off and the engine not yet running,
    // this builds "engine AppStore no crash handler not started"; a missing channel gives an empty
    // word after "engine ".
    seen.push_back(soft ? "engine " + soft->mChannel().value_or("") +
                              (soft->mIsCrashHandleEnable() ? " crash handler" : " no crash handler") +
                              (engine->mIsRunning() ? " running" : " not started")
                        : "no engine");
    // Reset to zero rather than added to, so a repeated call counts the lines logged up to that
    // call instead of summing them.
    stepsBefore = 0;
    // rfind with position 0 matches only at the start, so this counts lines that begin with
    // "bootstrap ".
    for (const auto& line : log_.lines())
      if (line.message.rfind("bootstrap ", 0) == 0) ++stepsBefore;
  }
  std::vector<std::string> seen;
  // Stays -1 until enable() runs, which tells "never switched on" apart from "switched on before
  // any step".
  int stepsBefore = -1;

 private:
  const platform::LogCapture& log_;
};

// Writes the bitwise complement of each byte as two lowercase hex digits, high half first: "a" is
// 0x61, its complement 0x9E, giving "9e", so the output is always twice the input's length.
std::string invertedHex(const std::string& text) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : text) {
    // The complement of the promoted byte is an int with high bits set; the cast keeps only the
    // low eight bits, so b stays in 0..255 and both indexes below stay in 0..15.
    const unsigned char b = static_cast<unsigned char>(~c);
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

class AppDelegateTest : public LaunchedApplicationTest {
 protected:
  // The tests launch themselves, each with its own options.
  bool launchesAtSetUp() const override { return false; }
  // Empties the device-token service's record of calls, so each test sees only the token updates
  // its own launch made.
  void prepareServices() override { services_.tokens->clear(); }
  void beforeLaunch() override { QMRegisterApplicationInterfaces(); }
  // The file browser's root listing must end before the base fixture tears the services down;
  // letListingsEnd runs first for that reason.
  void TearDown() override {
    letListingsEnd();
    LaunchedApplicationTest::TearDown();
  }

  // The main screens' file browser lists the root folder: that listing ends
  // before the test tears down or terminates the application.
  static void letListingsEnd() {
    // Without a file service, as before any launch, there is nothing to wait for; otherwise the
    // main loop is pumped until no listing is in flight, with 30 as runUntil's limit.
    if (auto files = QMFileService::sharedService()) {
      EXPECT_TRUE(platform::MainLoop::shared().runUntil([&] { return files->listingsInFlight() == 0; }, 30));
    }
  }

  // The trackers' settings of the fixture, the local services and `extra`.
  void useTable(const std::string& extra) {
    // Joins the trackers' entry, the local services' entries and extra inside one pair of braces;
    // callers pass extra beginning with ", " or as an empty string, so the table stays well formed
    // either way.
    QMEnvConfig::overrideTableText("{" + trackersTableEntry(service_.baseURL()) + ", " + services_.tableEntries() +
                                   extra + "}");
  }

  // A new delegate is made on each call, so a test that resets the application and launches again
  // gets no state from the earlier delegate; options defaults to an empty value.
  void launch(platform::Value options = {}) {
    auto& app = platform::Application::shared();
    // The fixture's recording reporter goes to the delegate, so its enable() snapshot is the one
    // the bootstrap test reads.
    delegate_ = std::make_shared<AppDelegate>(reporter_);
    app.setDelegate(delegate_);
    app.finishLaunching(std::move(options));
    // Settling lets the work queued by the launch run, so the window and its root exist before any
    // assertion reads them.
    ui_->settle();
  }
  // Needs a launched delegate, since the dump walks the delegate's window.
  std::string dump() const { return platform::UiDriver::dump(*delegate_->window()); }
  // Keeps the text after the ten-character "bootstrap " prefix, in log order: a line "bootstrap
  // tracker" becomes "tracker".
  std::vector<std::string> bootstrapSteps() const {
    std::vector<std::string> steps;
    for (const auto& line : log_.lines())
      if (line.message.rfind("bootstrap ", 0) == 0) steps.push_back(line.message.substr(10));
    return steps;
  }
  // Only lines whose whole message is "logoutCurrentUser" count, so the number is how many
  // sign-outs ran.
  int logoutCount() const {
    int n = 0;
    for (const auto& line : log_.lines()) n += line.message == "logoutCurrentUser";
    return n;
  }

  // Declared before reporter_ so the reporter's reference is bound to a log that is already built.
  platform::LogCapture log_;
  std::shared_ptr<RecordingCrashReporter> reporter_ = std::make_shared<RecordingCrashReporter>(log_);
};

TEST_F(AppDelegateTest, ASignedInLaunchShowsTheMenusContentAndTheMenuCanBePresented) {
  storeSignedInUser(*services_.gateway);
  // Every signed-in launch in this file sets this flag before launching; with it set, the menu and
  // the file browser are expected as the content.
  platform::UserDefaults::standard().setBool(kQMBackupGuideShownKey, true);
  // A non-zero badge before the launch shows that the launch itself clears it to zero.
  platform::Application::shared().setApplicationIconBadgeNumber(7);
  launch();

  ASSERT_EQ(AppDelegate::sharedInstance(), delegate_);
  auto root = delegate_->drawerController();
  ASSERT_TRUE(root);
  EXPECT_EQ(delegate_->window()->rootViewController(), root);
  EXPECT_TRUE(delegate_->window()->isKeyWindow());
  // The menu is read from the container rather than the delegate, so the check also covers what
  // the container was given.
  auto menu = std::dynamic_pointer_cast<QMMenuViewController>(root->menuViewController());
  ASSERT_TRUE(menu);
  EXPECT_EQ(root->contentViewController(), menu->defaultContentViewController());
  // The default content is a navigation stack whose top is the file browser, opened at the root
  // folder "/".
  auto* files = dynamic_cast<QMFolderViewController*>(menu->defaultContentViewController()->topViewController());
  ASSERT_TRUE(files) << "the file browser";
  EXPECT_EQ(files->currentPath(), "/");
  // The welcome scene's text must be absent when the user is signed in.
  EXPECT_EQ(dump().find("一键冲印"), std::string::npos);
  EXPECT_EQ(platform::Application::shared().applicationIconBadgeNumber(), 0);
  EXPECT_EQ(platform::Application::shared().minimumBackgroundFetchInterval(),
            platform::kApplicationBackgroundFetchIntervalMinimum);

  // 0.5 s of simulated time lets the menu's presentation finish before visible() and the dump are
  // read.
  root->presentMenuViewController();
  ui_->advance(0.5);
  EXPECT_TRUE(root->visible());
  EXPECT_NE(dump().find("传输列表"), std::string::npos) << dump();
  // The delegate is the container's delegate and the application's top.
  EXPECT_EQ(root->delegate().get(), static_cast<VelourViewControllerDelegate*>(delegate_.get()));
  ASSERT_TRUE(QMApplicationShell::shared());
  EXPECT_EQ(QMApplicationShell::shared()->drawerController(), root);
}

TEST_F(AppDelegateTest, ASignedOutLaunchShowsTheWelcomeSceneWithoutAMenu) {
  // Even signed out, the launch clears the badge, as the last assertion shows.
  platform::Application::shared().setApplicationIconBadgeNumber(3);
  launch();
  auto root = delegate_->drawerController();
  ASSERT_TRUE(root);
  EXPECT_FALSE(root->menuViewController());
  // Signed out, the container has no menu and the guide screen is its content.
  EXPECT_TRUE(std::dynamic_pointer_cast<QMGuideViewController>(root->contentViewController()));
  EXPECT_NE(dump().find("一键冲印"), std::string::npos) << dump();
  EXPECT_EQ(dump().find("菜单"), std::string::npos);
  EXPECT_EQ(platform::Application::shared().applicationIconBadgeNumber(), 0);
}

TEST_F(AppDelegateTest, TheBootstrapBringsTheServicesUpInOrder) {
  launch();
  // The order is part of the contract: the crash reporter snapshot counts the five steps before
  // "tracker", and the fresh-process test needs "session" ahead of "print".
  EXPECT_EQ(bootstrapSteps(), (std::vector<std::string>{"session", "print", "fieldmill", "appearance", "push", "tracker",
                                                        "image cache", "share clients", "status bar",
                                                        "activity indicator", "refresh token", "version check"}));
  EXPECT_TRUE(QMSessionService::sharedService());
  EXPECT_TRUE(PXPrintPhotoService::exists());

  auto analytics = FDAnalytics::sharedInstance();
  ASSERT_TRUE(analytics);
  // The analytics identity is set asynchronously, so the loop is pumped until the signed-out user
  // id "0" appears.
  ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return analytics->userId() == "0"; }));
  EXPECT_EQ(analytics->platform(), "3");
  EXPECT_EQ(analytics->channel(), "30001");

  // The tracker step: its settings made, its own crash handler off, and the
  // crash reporter switched on before the tracker starts, after five steps.
  EXPECT_EQ(reporter_->seen, (std::vector<std::string>{"engine AppStore no crash handler not started"}));
  // Five steps logged before the reporter was switched on: session, print, fieldmill, appearance
  // and push.
  EXPECT_EQ(reporter_->stepsBefore, 5);
  EXPECT_TRUE(runningEngine());

  auto cache = platform::ImageCache::sharedImageCache();
  // The shared image cache takes these limits from the bootstrap's "image cache" step.
  EXPECT_EQ(cache->maxCacheSize(), 524288000);
  EXPECT_EQ(cache->maxCacheAge(), 1209600);

  // The placeholders of the registrations (the table gives none here).
  EXPECT_EQ(platform::ShareClient::weChat().appId(), "wx0000000000000000");
  EXPECT_EQ(platform::ShareClient::weChat().appDescription(), "Plimbo");
  EXPECT_EQ(CVApiSDK::registration(), (CVApiSDK::Registration{"cv0000000000000", std::string(32, '0'), "云舟照片"}));
  ASSERT_TRUE(AppDelegate::qqOAuth());
  EXPECT_EQ(AppDelegate::qqOAuth()->appId(), "0000000000");
  // The QQ sign-in's delegate is the application delegate, compared through the QQ delegate type.
  EXPECT_EQ(AppDelegate::qqOAuth()->delegate().get(), static_cast<platform::QQOAuthDelegate*>(delegate_.get()));
  EXPECT_EQ(platform::ShareClient::weibo().appId(), "0000000000");

  EXPECT_TRUE(platform::NetworkActivityIndicatorManager::shared().isEnabled());
  // The version check is asynchronous: the loop runs until the local service has seen a request
  // for the project's updates.json.
  ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] {
    for (const auto& r : services_.service.requests())
      if (r.path == std::string("/") + kTundroProjectSlug + "/updates.json") return true;
    return false;
  }));
}

TEST_F(AppDelegateTest, TheBarsTakeTheLookOfTheBootstrap) {
  launch();
  // A bar built after the launch takes the look the "appearance" step set globally, which is why a
  // new one is made here rather than one from the window.
  platform::NavigationBar bar;
  ASSERT_TRUE(bar.backgroundImageForBarMetrics(platform::BarMetrics::Default));
  EXPECT_EQ(bar.backgroundImageForBarMetrics(platform::BarMetrics::Default)->resizingMode(),
            platform::ImageResizingMode::Stretch);
  EXPECT_EQ(bar.backgroundImageForBarMetrics(platform::BarMetrics::Default)->capInsets(),
            (platform::EdgeInsets{10, 2, 10, 2}));
  EXPECT_TRUE(bar.shadowImage());
  EXPECT_EQ(bar.backgroundColor(), platform::Color::whiteColor());
  platform::RefreshControl refresh;
  // Each channel 169 of 255 at half opacity.
  EXPECT_EQ(refresh.tintColor(), platform::Color::rgba(169 / 255.0, 169 / 255.0, 169 / 255.0, 0.5));
  platform::TabBar tabs;
  ASSERT_TRUE(tabs.backgroundImage());
  EXPECT_EQ(tabs.backgroundImage()->resizingMode(), platform::ImageResizingMode::Stretch);
  EXPECT_TRUE(tabs.shadowImage());
}

TEST_F(AppDelegateTest, TheRegistrationsComeFromTheDeploymentsTable) {
  // 18 + 15 + 32 + 8 + 32 = 105 bytes, so the block is 210 hex digits, the length the malformed
  // test's log message names; the first three fields show up below, and the last 40 bytes are not
  // checked here.
  const std::string block = invertedHex("wxabcdef0123456789" + std::string("cvKEY0123456789") +
                                        std::string(32, 's') + "TRKEY123" + std::string(32, 't'));
  // The table uses single quotes, as useTable's other entries do; security_box_env is the value
  // the life-cycle fixture later reads back from the current registrations.
  useTable(", 'app_registrations': {'inverted_block': '" + block +
           "', 'qq_app_id': '1234567890', 'weibo_app_key': '2345678901', 'security_box_env': 10001}");
  launch();
  EXPECT_EQ(platform::ShareClient::weChat().appId(), "wxabcdef0123456789");
  EXPECT_EQ(CVApiSDK::registration(), (CVApiSDK::Registration{"cvKEY0123456789", std::string(32, 's'), "云舟照片"}));
  EXPECT_EQ(AppDelegate::qqOAuth()->appId(), "1234567890");
  EXPECT_EQ(platform::ShareClient::weibo().appId(), "2345678901");
}

TEST_F(AppDelegateTest, AMalformedRegistrationIsLoggedAndThePlaceholderStandsIn) {
  // Each field is malformed in its own way: "zz" has the wrong length, "12ab" has letters, and the
  // environment is -1.
  useTable(", 'app_registrations': {'inverted_block': 'zz', 'qq_app_id': '12ab', 'security_box_env': -1}");
  launch();
  // A field that fails its check leaves the same values a table without registrations gives, as in
  // the bootstrap test.
  EXPECT_EQ(platform::ShareClient::weChat().appId(), "wx0000000000000000");
  EXPECT_EQ(AppDelegate::qqOAuth()->appId(), "0000000000");
  // Each rejected field is logged by its name, so one bad field does not hide another.
  EXPECT_TRUE(log_.contains("inverted_block is not 210 hexadecimal digits"));
  EXPECT_TRUE(log_.contains("qq_app_id is not ten decimal digits"));
  EXPECT_TRUE(log_.contains("security_box_env is not a 32-bit number"));
}

TEST_F(AppDelegateTest, ALaunchPushPayloadOpensItsPageOnlyWhenSignedIn) {
  const platform::Value payload =
      platform::Dict{{"m_url", "plimbo://activity?url=" + base64EncodedString(std::string_view("https://127.0.0.1:1/a"))}};
  const platform::Value options = platform::Dict{{platform::kApplicationLaunchOptionsRemoteNotificationKey, payload}};
  // The first launch is signed out: the payload opens nothing.
  launch(options);
  ui_->advance(platform::kModalTransitionDuration);
  EXPECT_FALSE(delegate_->drawerController()->presentedViewController());

  // The application is reset so the second launch runs from the start with the same options, this
  // time signed in.
  platform::Application::shared().reset();
  storeSignedInUser(*services_.gateway);
  platform::UserDefaults::standard().setBool(kQMBackupGuideShownKey, true);
  launch(options);
  // The page is presented modally; advancing by the modal transition lets it finish.
  ui_->advance(platform::kModalTransitionDuration);
  auto* nav = dynamic_cast<platform::NavigationController*>(delegate_->drawerController()->presentedViewController());
  ASSERT_TRUE(nav) << dump();
  auto* web = dynamic_cast<QMWebViewController*>(nav->topViewController());
  ASSERT_TRUE(web);
  // The web screen holds the decoded address, not the Base64 text.
  EXPECT_EQ(web->address(), "https://127.0.0.1:1/a");
}

TEST_F(AppDelegateTest, EachFailedTokenRefreshSignsOutOnce) {
  storeSignedInUser(*services_.gateway);
  platform::UserDefaults::standard().setBool(kQMBackupGuideShownKey, true);
  launch();
  ASSERT_TRUE(delegate_->drawerController()->menuViewController());
  // Each post of the refresh-token notification signs out once, even the second one after the user
  // is already signed out, so the count goes 1 then 2.
  for (int post = 1; post <= 2; ++post) {
    platform::NotificationCenter::defaultCenter().post(kNotifiRefreshToken);
    ui_->settle();
    EXPECT_EQ(logoutCount(), post);
  }
  // After the sign-out the container has no menu and the welcome scene shows again.
  EXPECT_FALSE(delegate_->drawerController()->menuViewController());
  EXPECT_NE(dump().find("一键冲印"), std::string::npos);
}

TEST_F(AppDelegateTest, TheScreensBelowReachTheContainerThroughTheSeam) {
  launch();
  // The shell is how screens below the delegate reach the container without holding the delegate.
  auto shell = QMApplicationShell::shared();
  ASSERT_TRUE(shell);
  // Set after a signed-out launch, so showMainView alone must build the menu.
  platform::UserDefaults::standard().setBool(kQMBackupGuideShownKey, true);
  shell->showMainView();
  ui_->settle();
  EXPECT_TRUE(delegate_->drawerController()->menuViewController());
  shell->logoutCurrentUser();
  ui_->settle();
  EXPECT_FALSE(delegate_->drawerController()->menuViewController());
  // The shell's sign-out goes through the same path the log counts, once.
  EXPECT_EQ(logoutCount(), 1);
}

TEST_F(AppDelegateTest, TheDeviceTokenTravelsAsLowerCaseHex) {
  storeSignedInUser(*services_.gateway);
  platform::UserDefaults::standard().setBool(kQMBackupGuideShownKey, true);
  auto& app = platform::Application::shared();
  // The registrar answers with two bytes, 0x0A and 0xFF, which travel as "0aff": two lowercase
  // digits per byte, leading zero kept.
  app.setRemoteNotificationRegistrar([] { return platform::DeviceTokenAnswer(platform::Bytes{0x0A, 0xFF}); });
  launch();
  app.registerForRemoteNotifications();
  // The token update is asynchronous; its success line in the log marks that the token service has
  // been called.
  ASSERT_TRUE(waitForLog(log_, "更新deviceToken成功"));
  ASSERT_FALSE(services_.tokens->calls().empty());
  EXPECT_EQ(services_.tokens->calls().back().token, "0aff");

  // A failing registration is logged with the error's domain and code and sends no token.
  app.setRemoteNotificationRegistrar(
      [] { return platform::DeviceTokenAnswer(platform::Error{"NSCocoaErrorDomain", 3010}); });
  app.registerForRemoteNotifications();
  ASSERT_TRUE(waitForLog(log_, "registering for remote notifications failed: NSCocoaErrorDomain 3010"));
}

// The life cycle after the launch, with a recording album module: its
// backup manager and moment sync write into one journal.
class AppDelegateLifeCycleTest : public AppDelegateTest {
 protected:
  // The album module is installed before the earlier session is ended, so the session the next
  // launch sets up uses this test's recording module.
  void SetUp() override {
    AppDelegateTest::SetUp();
    QMAlbumModule::install(album_);
    freshSession();
    // The RPC client's refresh grants go to the local account service with these client
    // credentials, so a token refresh can succeed here.
    auto sorano = QMRPCClient::sharedClient()->soranoClient();
    sorano->setAppKey("cid");
    sorano->setAppSecret("csecret");
    sorano->setOAuthURL(services_.service.baseURL() + "/oauth2/token");
    platform::UserDefaults::standard().setBool(kQMBackupGuideShownKey, true);
    // Wi-Fi on by default; upload resumption depends on it, as the uploads case table shows.
    setWiFi(true);
    // The box is built from the current registrations' environment and its app key handed to the
    // local tracking service, so the events the tracker sends are taken.
    auto box = XRSecurityBox::boxWithEnv(QMAppRegistrations::current().securityBoxEnv);
    services_.track->acceptBoxKey(*box->appKey());
  }
  void TearDown() override {
    // Uninstalled first, then the device reset undoes the idiom and system version some tests
    // change, before the base teardown.
    QMAlbumModule::install(nullptr);
    platform::Device::current().reset();
    AppDelegateTest::TearDown();
  }

  // The session of an earlier test's user is ended, so the next launch sets
  // the session up again with this test's album module.
  static void freshSession() {
    // Ends the session of an earlier test's user; with no session yet nothing is done.
    if (auto session = QMSessionService::sharedService()) session->processUserLogout();
  }
  static void setWiFi(bool on) {
    // Anything but Wi-Fi is reported as reachable over WWAN.
    platform::NetworkMonitor::shared().setStatus(on ? platform::NetworkStatus::ReachableViaWiFi
                                                    : platform::NetworkStatus::ReachableViaWWAN);
    // The change reaches CommonUtil asynchronously, so the loop runs until it agrees with the
    // requested state.
    ASSERT_TRUE(platform::MainLoop::shared().runUntil([on] { return CommonUtil::isConnectedViaWiFi() == on; }));
  }
  // A signed-in record whose tokens the local account service issued.
  void storeUserWithLiveTokens() {
    // The stored record alone has tokens the local service never issued; these issued ones replace
    // them so a refresh grant is accepted.
    storeSignedInUser(*services_.gateway);
    const auto tokens = services_.accounts->issueTokens(kUser);
    QMUserInfo::getInstance().setAccessToken(tokens.accessToken);
    QMUserInfo::getInstance().setRefreshToken(tokens.refreshToken);
    // Written out so the session set up at launch reads the issued tokens.
    QMUserInfo::getInstance().synchronize();
  }
  // Null when there is no session, as when signed out, or when the session's moment sync is not
  // the recording one.
  session_test::RecordingMomentSync* sync() const {
    auto session = QMSessionService::sharedService();
    return session ? dynamic_cast<session_test::RecordingMomentSync*>(session->momentSyncManager().get()) : nullptr;
  }
  // Background, then active again, with the journal emptied in between.
  void comeBack() {
    auto& app = platform::Application::shared();
    // Going to the background first makes the later Active a real transition that runs the
    // becoming-active steps.
    app.setApplicationState(platform::ApplicationState::Background);
    ui_->settle();
    // Cleared between the two states, so the journal holds only what becoming active started.
    journal_->clear();
    app.setApplicationState(platform::ApplicationState::Active);
    ui_->settle();
  }
  // Counts requests for in-app events: any path containing notifications.json.
  std::size_t eventFetches() const {
    std::size_t n = 0;
    for (const auto& r : services_.service.requests()) n += r.path.find("notifications.json") != std::string::npos;
    return n;
  }
  bool journalHas(const std::string& entry) const {
    return std::find(journal_->begin(), journal_->end(), entry) != journal_->end();
  }
  static void setLastRefresh(double secondsAgo) {
    // The stamp is now minus secondsAgo, so a negative value puts it in the future.
    platform::UserDefaults::standard().setDouble(kLastRefreshSessionTimeKey, platform::Clock::now() - secondsAgo);
  }

  // One journal, shared with the album module, so backup and moment sync entries land in one
  // order.
  session_test::Journal journal_ = std::make_shared<std::vector<std::string>>();
  std::shared_ptr<session_test::RecordingAlbumModule> album_ =
      std::make_shared<session_test::RecordingAlbumModule>(journal_);
};

TEST_F(AppDelegateLifeCycleTest, BecomingActiveSignedInRunsItsStepsInOrder) {
  storeUserWithLiveTokens();
  launch();
  ASSERT_TRUE(sync());
  // Set after the launch on the recording sync, so becoming active treats the user as having
  // synced before.
  sync()->everSynced = true;
  auto& app = platform::Application::shared();
  // A scheduled local notification and a held background task show that becoming active cancels
  // the one and ends the other.
  app.scheduleLocalNotification(platform::LocalNotification{.alertBody = "uploads finished"});
  const platform::BackgroundTaskIdentifier task = app.beginBackgroundTask("held");
  delegate_->setBgTask(task);
  // 36001 s is past the threshold at which becoming active refreshes the credential; 36000 s is
  // not, as the next test's cases show.
  setLastRefresh(36001);
  const int refreshes = services_.accounts->grantCount("refresh_token");
  const std::size_t fetches = eventFetches();

  comeBack();
  EXPECT_TRUE(app.scheduledLocalNotifications().empty());
  EXPECT_EQ(delegate_->bgTask(), platform::kBackgroundTaskInvalid);
  // Uploads resume before the sync reloads.
  EXPECT_EQ(*journal_, (std::vector<std::string>{"resume uploads", "sync reloading"}));
  EXPECT_FALSE(RZOstrelUpdater::isOstrelEnabled());
  // The refresh grant and the event fetch are asynchronous; the loop runs until the grant count
  // has risen by exactly one and an event fetch arrived.
  ASSERT_TRUE(platform::MainLoop::shared().runUntil(
      [&] { return services_.accounts->grantCount("refresh_token") == refreshes + 1 && eventFetches() > fetches; }));
  // The refresh succeeded: the user stays signed in, and the session is fresh.
  ui_->settle();
  EXPECT_EQ(logoutCount(), 0);
  // A successful refresh keeps the menu and signs nobody out.
  EXPECT_TRUE(delegate_->drawerController()->menuViewController());
}

TEST_F(AppDelegateLifeCycleTest, TheCredentialIsRefreshedOnlyForAnExpiringSessionWithTokens) {
  struct Case {
    const char* name;
    double secondsAgo;
    bool tokens;
    bool refreshed;
  } cases[] = {
      // (More than 36000 s old: BecomingActiveSignedInRunsItsStepsInOrder.
      // A refreshed credential renews the stamp once its answer is taken,
      // so a second expiring case would race with it.)
      {"in the future", -60, true, true},
      {"36000 s old", 36000, true, false},
      {"fresh", 10, true, false},
      {"expiring without a refresh token", 36001, false, false},
  };
  // All cases share one launch, so the case order matters: clearing the refresh token is last
  // because it is never restored.
  storeUserWithLiveTokens();
  launch();
  for (const Case& c : cases) {
    // Without a refresh token the record is no longer signed in, so nothing is fetched and nothing
    // refreshed.
    if (!c.tokens) QMUserInfo::getInstance().setRefreshToken(std::nullopt);
    setLastRefresh(c.secondsAgo);
    const int refreshes = services_.accounts->grantCount("refresh_token");
    const std::size_t fetches = eventFetches();
    comeBack();
    // The event fetch is sent after the refresh; once it arrived the refresh
    // has been sent too, when there is one. (Without both tokens the record
    // is not signed in: nothing is fetched.)
    ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] {
      // The event fetch follows the refresh, so once a fetch arrived a due refresh has been sent;
      // c.refreshed as a bool adds 0 or 1 to the expected grants.
      return (!c.tokens || eventFetches() > fetches) &&
             services_.accounts->grantCount("refresh_token") >= refreshes + c.refreshed;
    })) << c.name;
    // The refresh's answer is taken before the next case.
    ASSERT_TRUE(platform::MainLoop::shared().runUntil([] { return !QMRPCClient::sharedClient()->isRefreshingToken(); }));
    ui_->settle();
    // An exact count: at most one grant per becoming active, and none for the sessions that are
    // not due.
    EXPECT_EQ(services_.accounts->grantCount("refresh_token"), refreshes + (c.refreshed ? 1 : 0)) << c.name;
  }
}

TEST_F(AppDelegateLifeCycleTest, UploadsAndSyncsFollowTheirRules) {
  struct Case {
    const char* name;
    bool wifi;
    bool everSynced;
    bool unfinished;
    std::vector<std::string> journal;
  } cases[] = {
      {"on Wi-Fi, synced before", true, true, false, {"resume uploads", "sync reloading"}},
      {"off Wi-Fi", false, true, false, {"sync reloading"}},
      {"a sync still running", true, true, true, {"resume uploads"}},
      {"never synced", true, false, false, {"resume uploads"}},
  };
  // The rules these cases show: uploads resume only on Wi-Fi, and the sync reloads only when it
  // synced before and no sync is still running.
  storeUserWithLiveTokens();
  launch();
  ASSERT_TRUE(sync());
  for (const Case& c : cases) {
    // Wi-Fi is set per case and only the first case's value matches the fixture's default.
    setWiFi(c.wifi);
    sync()->everSynced = c.everSynced;
    sync()->unfinished = c.unfinished;
    const std::size_t fetches = eventFetches();
    comeBack();
    EXPECT_EQ(*journal_, c.journal) << c.name;
    // The in-app events are fetched all the same.
    EXPECT_TRUE(platform::MainLoop::shared().runUntil([&] { return eventFetches() > fetches; })) << c.name;
  }
}

TEST_F(AppDelegateLifeCycleTest, BecomingActiveSignedOutFetchesNothing) {
  // Signed out: no session, so no recording sync and no journal entries.
  launch();
  const int refreshes = services_.accounts->grantCount("refresh_token");
  const std::size_t fetches = eventFetches();
  // Even an expired stamp refreshes nothing without a signed-in user.
  setLastRefresh(36001);
  comeBack();
  EXPECT_TRUE(journal_->empty());
  EXPECT_FALSE(sync());
  EXPECT_EQ(eventFetches(), fetches);
  EXPECT_EQ(services_.accounts->grantCount("refresh_token"), refreshes);
}

TEST_F(AppDelegateLifeCycleTest, TheBackgroundFetchAnswersAsItsSyncEnds) {
  using platform::BackgroundFetchResult;
  struct Case {
    const char* name;
    bool signedIn;
    bool everSynced;
    bool succeeded;
    bool changed;
    double inBackground;
    const char* system;
    BackgroundFetchResult answer;
    double delay;
  } cases[] = {
      {"signed out", false, true, true, true, 155, "8.0", BackgroundFetchResult::NoData, 0},
      {"never synced", true, false, true, true, 155, "8.0", BackgroundFetchResult::NoData, 0},
      {"failed", true, true, false, true, 155, "8.0", BackgroundFetchResult::Failed, 0},
      {"nothing to reload", true, true, true, false, 155, "8.0", BackgroundFetchResult::NoData, 0},
      {"new data, 25 s left, system 8", true, true, true, true, 155, "8.0", BackgroundFetchResult::NewData, 5},
      {"new data, 8 s left", true, true, true, true, 172, "8.0", BackgroundFetchResult::NewData, 0},
      {"new data on system 7", true, true, true, true, 155, "7.1", BackgroundFetchResult::NewData, 0},
  };
  auto& app = platform::Application::shared();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from nothing: application reset, user forgotten, session ended, then a
    // launch signed in or not.
    app.reset();
    forgetUser();
    freshSession();
    if (c.signedIn) storeUserWithLiveTokens();
    launch();
    // Set after the launch, before the background fetch, which is when the system version is read
    // for these cases.
    platform::Device::current().setSystem("PhoneOS", c.system);
    // Signed out there is no recording sync, so the sync flags are left alone.
    if (auto* s = sync()) {
      s->everSynced = c.everSynced;
      s->succeeded = c.succeeded;
      s->changed = c.changed;
    }
    app.setApplicationState(platform::ApplicationState::Background);
    ui_->settle();
    // Time spent in the background before the fetch, which decides how much is left.
    ui_->advance(c.inBackground);
    journal_->clear();
    std::optional<BackgroundFetchResult> answer;
    // The answer arrives through the completion; an empty optional means none yet.
    app.deliverBackgroundFetch([&](BackgroundFetchResult r) { answer = r; });
    ui_->settle();
    // With a delay the answer must not arrive 0.1 s early and must arrive once the full delay has
    // passed.
    if (c.delay > 0) {
      EXPECT_FALSE(answer);
      ui_->advance(c.delay - 0.1);
      EXPECT_FALSE(answer);
      ui_->advance(0.1);
    }
    EXPECT_EQ(answer, c.answer);
    // The sync reloads whenever the user is signed in and synced before, even when it then fails
    // or finds nothing new.
    const bool synced = c.signedIn && c.everSynced;
    EXPECT_EQ(*journal_, synced ? std::vector<std::string>{"sync reloading"} : std::vector<std::string>{});
  }
}

TEST_F(AppDelegateLifeCycleTest, TheBackgroundAndTheEndWriteThePerUserSettings) {
  storeUserWithLiveTokens();
  launch();
  // The per-user settings must be set up by the launch before their writing can be checked.
  ASSERT_TRUE(QMConfig::sharedInstance().isSetUp());
  // Reads the preferences file on disk directly, so it shows only what has been written out, not
  // what is held in memory.
  auto stored = [] {
    platform::UserDefaults file(platform::Paths::join(platform::Paths::preferences(),
                                                      platform::Bundle::main().bundleIdentifier() + ".plist"));
    return file.objectForKey("life-cycle-probe");
  };
  auto& defaults = platform::UserDefaults::standard();
  auto& app = platform::Application::shared();
  // What the launch started may still write the settings (its late answers):
  // a probe value that was written out is set anew until one is only in
  // memory, which the background alone then writes.
  std::int64_t probe = 0;
  // Up to 20 tries: a try ends as soon as the value just set is not yet on disk, meaning no late
  // write from the launch caught it.
  for (int attempt = 0; attempt < 20; ++attempt) {
    defaults.setInteger("life-cycle-probe", ++probe);
    if (stored() != platform::Value(probe)) break;
  }
  ASSERT_NE(stored(), platform::Value(probe)) << "the settings were written at every try";
  app.setApplicationState(platform::ApplicationState::Background);
  ui_->settle();
  // Going to the background alone writes the value out.
  EXPECT_EQ(stored(), platform::Value(probe));

  defaults.setInteger("life-cycle-probe", ++probe);
  // The listing must end before termination, as in teardown.
  letListingsEnd();
  app.terminate();
  ui_->settle();
  // Termination writes a value set after the background write.
  EXPECT_EQ(stored(), platform::Value(probe));
}

TEST_F(AppDelegateLifeCycleTest, OrientationsAndTheMenusStatusBar) {
  launch();
  auto& app = platform::Application::shared();
  platform::Device::current().setUserInterfaceIdiom(platform::UserInterfaceIdiom::Phone);
  // The mask depends on the device idiom: phone and pad give different sets.
  EXPECT_EQ(delegate_->supportedInterfaceOrientationsForWindow(app, nullptr), 2u);
  platform::Device::current().setUserInterfaceIdiom(platform::UserInterfaceIdiom::Pad);
  EXPECT_EQ(delegate_->supportedInterfaceOrientationsForWindow(app, nullptr), 30u);

  // The application sets the bar itself (the Info key is off).
  auto& bar = platform::StatusBar::shared();
  // With view-controller-based appearance off, the delegate sets the status bar itself; it is
  // turned back on at the end so later tests see the default.
  bar.setViewControllerBasedAppearance(false);
  auto& root = *delegate_->drawerController();
  // Starting to show the menu hides the bar and hiding the menu shows it again, both without
  // animation.
  delegate_->startShowMenuViewController(root, nullptr);
  EXPECT_TRUE(bar.isHidden());
  EXPECT_EQ(bar.lastAnimation(), platform::StatusBarAnimation::None);
  delegate_->didHideMenuViewController(root, nullptr);
  EXPECT_FALSE(bar.isHidden());
  EXPECT_EQ(bar.lastAnimation(), platform::StatusBarAnimation::None);
  bar.setViewControllerBasedAppearance(true);
}

TEST_F(AppDelegateLifeCycleTest, SigningOutFromAWorkerThreadShowsTheWelcomeScreenBeforeItReturns) {
  storeUserWithLiveTokens();
  launch();
  auto root = delegate_->drawerController();
  ASSERT_TRUE(root->menuViewController());
  // Something presented over the container, which the sign-out is expected to dismiss.
  root->presentViewController(std::make_shared<platform::ViewController>(), false);
  ui_->settle();
  ASSERT_TRUE(root->presentedViewController());
  auto analytics = FDAnalytics::sharedInstance();
  analytics->identifyWithUserId(std::string(kUid));
  // Identifying is asynchronous, so the loop runs until the new id is in place.
  ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return analytics->userId() == std::string(kUid); }));
  // Queued under the signed-in id; the local service records it as event "E9001".
  analytics->trackEvent(9001);

  std::atomic<bool> returned{false};
  std::atomic<bool> welcomeWhenReturned{false};
  // The worker is blocked inside logoutCurrentUser while the main thread pumps the loop below, so
  // the sign-out's main-thread work can run; that the guide is already the content when the call
  // returns shows it waits for that work.
  std::thread worker([&] {
    delegate_->logoutCurrentUser();
    welcomeWhenReturned = std::dynamic_pointer_cast<QMGuideViewController>(root->contentViewController()) != nullptr;
    returned = true;
  });
  const bool done = platform::MainLoop::shared().runUntil([&] { return returned.load(); });
  // Joined only after the loop stopped, so the main thread never blocks while the worker waits on
  // it.
  worker.join();
  ASSERT_TRUE(done);
  EXPECT_TRUE(welcomeWhenReturned);
  ui_->settle();
  EXPECT_FALSE(root->presentedViewController());
  EXPECT_EQ(logoutCount(), 1);
  // The queued event went out under the old identity, then the identity went.
  ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] {
    for (const auto& record : services_.track->events())
      if (record["event"].stringValue() == "E9001") return true;
    return false;
  }));
  // Every record of the queued event carries the old id.
  for (const auto& record : services_.track->events())
    if (record["event"].stringValue() == "E9001") {
      EXPECT_EQ(record["user_id"].stringValue(), kUid);
    }
  // An empty block run synchronously on the analytics queue waits for the work queued before it,
  // so the identity and the queue are read after the sign-out's analytics work.
  analytics->serialQueue()->sync([] {});
  EXPECT_NE(analytics->userId(), std::optional<std::string>(kUid));
  EXPECT_TRUE(analytics->eventsQueue().empty());
  // Neither the record nor the session is cleared.
  EXPECT_EQ(QMUserInfo::getInstance().userID(), kUid);
}

// The screens the routing talks to, as the photo tabs will hold them: a
// moments screen with its selecting mode and a share preview that hears the
// share clients' answers.
class MomentsDouble : public platform::ViewController, public QMMomentsSelecting {
 public:
  // Reports the selecting flag the router reads before asking for the mode.
  bool isSelectingMode() const override { return selecting; }
  // entered counts the router's requests, so a second request while already selecting is visible
  // as a count above one.
  void enterSelectingModeAndReciveDataReloadEvent() override {
    selecting = true;
    ++entered;
  }
  bool selecting = false;
  int entered = 0;
};

class SharePreviewDouble : public platform::ViewController, public QMOpenURLResponsable {
 public:
  // Records each answer's code in arrival order, so a test sees both which answers reached the
  // preview and how many.
  void handleOpenURLResponse(const QMOpenURLResponse& response) override { codes.push_back(response.responseCode()); }
  std::vector<std::int32_t> codes;
};

// The side menu as the router uses it: choosing the photo row makes the
// photo tabs (moments, share preview pushed on the second tab) the content.
class MenuDouble : public platform::ViewController, public QMMenuTabSwitching {
 public:
  // Holds the container by reference; the double must not outlive it, which the fixture's launched
  // delegate ensures during a test.
  explicit MenuDouble(VelourViewController& container) : container_(container) {}
  bool isTabSelected(int tab) const override { return tab == selected; }
  // Records every switch, but only the photo tab swaps the container's content, to the photo tabs.
  void switchToTab(int tab) override {
    switches.push_back(tab);
    selected = tab;
    if (tab == kQMMenuPhotoTab) container_.setContentViewController(photoTabs);
  }
  int selected = 0;
  std::vector<int> switches;
  // Declared before photoTabs, so the initializer below finds both screens built.
  std::shared_ptr<MomentsDouble> moments = std::make_shared<MomentsDouble>();
  std::shared_ptr<SharePreviewDouble> preview = std::make_shared<SharePreviewDouble>();
  // Two tabs: the first a stack holding the moments screen, the second a stack with a plain root
  // and the share preview pushed on it, so the preview is that tab's top screen.
  std::shared_ptr<platform::TabBarController> photoTabs = [this] {
    auto tabs = std::make_shared<platform::TabBarController>();
    auto albums = std::make_shared<platform::NavigationController>(std::make_shared<platform::ViewController>());
    albums->pushViewController(preview, false);
    tabs->setViewControllers({std::make_shared<platform::NavigationController>(moments), albums});
    return tabs;
  }();

 private:
  VelourViewController& container_;
};

// URL routing, the share clients' answers and the pages of push
// notifications, signed in with the file browser as the content.
class AppDelegateRoutingTest : public AppDelegateLifeCycleTest {
 protected:
  void SetUp() override {
    AppDelegateLifeCycleTest::SetUp();
    // Resets the payment service's record so returnCalls holds only this test's returns.
    platform::PaymentClient::defaultService().reset();
  }
  void launchSignedIn() {
    storeUserWithLiveTokens();
    launch();
    // ASSERT in a void helper only ends the helper; the tests call it first, before anything that
    // needs the menu.
    ASSERT_TRUE(delegate_->drawerController()->menuViewController());
  }
  // The container's menu replaced by the double.
  MenuDouble& installMenuDouble() {
    // The double stays alive through menu_, since the container may not hold the only reference.
    auto& root = *delegate_->drawerController();
    menu_ = std::make_shared<MenuDouble>(root);
    root.setMenuViewController(menu_);
    return *menu_;
  }
  // What the application answers for a URL delivered by the platform.
  std::optional<bool> deliver(const std::string& text) {
    // An unparsable text fails the expectation and gives no answer.
    auto url = platform::URL::parse(text);
    EXPECT_TRUE(url) << text;
    if (!url) return std::nullopt;
    std::optional<bool> handled;
    // Delivered as if from another application; the optional stays empty if the completion is
    // never called.
    platform::Application::shared().deliverURL(*url, "com.example.other", {}, [&](bool h) { handled = h; });
    ui_->settle();
    return handled;
  }
  platform::ViewController* presented() const { return delegate_->drawerController()->presentedViewController(); }
  // How many E<event> records the local data-collection service took, after
  // the tracker's queue has gone out (a marker event shows it has).
  std::size_t eventsSeen(const std::string& event) {
    auto analytics = FDAnalytics::sharedInstance();
    // A new marker per call, E9100 then E9101 and on, so exactly one record of it can arrive.
    const std::string marker = "E" + std::to_string(9100 + markers_);
    analytics->trackEvent(9100 + markers_++);
    // Flushed at once so the wait below is not held up by the tracker's batching.
    analytics->flush();
    auto count = [&](const std::string& name) {
      std::size_t n = 0;
      for (const auto& record : services_.track->events()) n += record["event"].stringValue() == name;
      return n;
    };
    // The marker was queued last; once the local service has it, the events queued before it have
    // gone out too, and the count is taken.
    EXPECT_TRUE(platform::MainLoop::shared().runUntil([&] { return count(marker) == 1; })) << marker;
    return count(event);
  }

  std::shared_ptr<MenuDouble> menu_;
  int markers_ = 0;
};

TEST_F(AppDelegateRoutingTest, ThePhotosRouteChoosesTheRealMenusPhotoRow) {
  launchSignedIn();
  auto& root = *delegate_->drawerController();
  auto menu = std::dynamic_pointer_cast<QMMenuViewController>(root.menuViewController());
  ASSERT_TRUE(menu);
  EXPECT_FALSE(menu->isTabSelected(kQMMenuPhotoTab));
  // The photos route is handled and, after a second of animation, selects the real menu's photo
  // row and makes its album tabs the content.
  EXPECT_EQ(deliver("plimbo://photos"), true);
  ui_->advance(1);
  EXPECT_TRUE(menu->isTabSelected(kQMMenuPhotoTab));
  ASSERT_TRUE(menu->hasAlbumTab());
  EXPECT_EQ(root.contentViewController(), menu->albumTab());

  // The selection mode's URL switches the real timeline's multiple selection
  // on, once.
  auto* nav = dynamic_cast<platform::NavigationController*>(menu->albumTab()->viewControllers()[0].get());
  ASSERT_TRUE(nav);
  auto* moments = dynamic_cast<PXMomentsViewController*>(nav->viewControllers().front().get());
  ASSERT_TRUE(moments);
  auto list = moments->momentCollectionView();
  ASSERT_TRUE(list);
  EXPECT_FALSE(list->allowsMultipleSelection());
  int switches = 0;
  // Counts each change of the multiple-selection setting, so a second switch would show.
  auto watch = list->observe("allowsMultipleSelection", [&](platform::View&) { ++switches; });
  EXPECT_EQ(deliver("plimbo://photos?mode=selection"), true);
  // Delivered twice; the second finds the screen already selecting and changes nothing, giving one
  // switch.
  EXPECT_EQ(deliver("plimbo://photos?mode=selection"), true);
  ui_->settle();
  EXPECT_TRUE(list->allowsMultipleSelection());
  EXPECT_TRUE(moments->isSelectingMode());
  EXPECT_EQ(switches, 1);
}

TEST_F(AppDelegateRoutingTest, URLsGoToTheirReceiversInOrder) {
  launchSignedIn();
  MenuDouble& menu = installMenuDouble();
  auto& root = *delegate_->drawerController();
  auto browser = root.contentViewController();

  // The print kit takes whatever contains its name, whatever the scheme.
  EXPECT_EQ(deliver("PXPrintoApp://safepay/?result=9000"), true);
  EXPECT_EQ(deliver("PXPrintoApp://platformapi/startapp?auth=1"), true);
  EXPECT_EQ(deliver("wx0000000000000000://pay?from=PXPrintoApp"), true);
  EXPECT_EQ(deliver("plimbo://photos?return=PXPrintoApp"), true);
  // The kit's controller hands the payment service's returns to its client
  // (a payment result, an authorisation result) and ignores the others.
  using Return = platform::PaymentClient::ReturnCall;
  using Kind = platform::PaymentClient::ReturnKind;
  // Of the four, only the payment service's two returns reach its client, each with its kind; the
  // WeChat-scheme and own-scheme ones are handled but go no further.
  EXPECT_EQ(platform::PaymentClient::defaultService().returnCalls(),
            (std::vector<Return>{
                {"PXPrintoApp://safepay/?result=9000", Kind::PaymentResult},
                {"PXPrintoApp://platformapi/startapp?auth=1", Kind::AuthorisationResult},
            }));
  EXPECT_TRUE(menu.switches.empty()) << "the print kit's URL went no further";

  // A trailing "/" matches no route: the URL ends at WeChat, which does not
  // take it.
  EXPECT_EQ(deliver("plimbo://photos/?mode=selection"), false);
  EXPECT_TRUE(menu.switches.empty());
  EXPECT_EQ(root.contentViewController(), browser);

  // Own routes, the file browser showing: the photo row is chosen, and the
  // moments screen enters its selecting mode once.
  EXPECT_EQ(deliver("plimbo://photos?mode=selection&other=1"), true);
  EXPECT_EQ(menu.switches, std::vector<int>{kQMMenuPhotoTab});
  EXPECT_EQ(root.contentViewController(), menu.photoTabs);
  EXPECT_TRUE(menu.moments->selecting);
  // The moments path routes as photos; the row is already selected and the screen already
  // selecting, so neither is asked again.
  EXPECT_EQ(deliver("plimbo://photos/moments?mode=selection"), true);
  EXPECT_EQ(menu.switches, std::vector<int>{kQMMenuPhotoTab}) << "the row was chosen already";
  EXPECT_EQ(menu.moments->entered, 1) << "already selecting";

  // "plimbo://photos/moments" as "plimbo://photos": the row chosen again from
  // the files; without "mode" nothing else.
  menu.selected = 0;
  menu.moments->selecting = false;
  EXPECT_EQ(deliver("plimbo://photos/moments"), true);
  EXPECT_EQ(menu.switches, (std::vector<int>{kQMMenuPhotoTab, kQMMenuPhotoTab}));
  EXPECT_FALSE(menu.moments->selecting);
  // Another tab selected: the moments screen is left alone.
  menu.photoTabs->setSelectedIndex(1);
  EXPECT_EQ(deliver("plimbo://photos?mode=selection"), true);
  EXPECT_FALSE(menu.moments->selecting);

  // The share clients' own schemes.
  EXPECT_EQ(deliver("wb0000000000://response?statusCode=0"), true);
  EXPECT_EQ(deliver("cv0000000000000://api/response?errorCode=0&type=0"), true);
  EXPECT_EQ(deliver("cv0000000000000://api/request"), true);
  // The kit takes only its api path; other paths on its scheme are not handled.
  EXPECT_EQ(deliver("cv0000000000000://response?errorCode=0"), false) << "not the kit's path";
  EXPECT_EQ(deliver("wx0000000000000000://response?errCode=0"), true);
  // The QQ scheme is offered to no handler here, so it is not handled.
  EXPECT_EQ(deliver("tencent0000000000://response?result=0"), false) << "QQ is offered no URL";
  EXPECT_EQ(deliver("https://example.com/page"), false);

  // No URL at all.
  auto& app = platform::Application::shared();
  // No URL at all is answered false.
  EXPECT_FALSE(delegate_->openURL(app, std::optional<platform::URL>(), "com.example.other", {}));
}

TEST_F(AppDelegateRoutingTest, AFileIsOfferedForUploadOnlyWhileSignedIn) {
  launchSignedIn();
  auto& root = *delegate_->drawerController();
  auto earlier = std::make_shared<platform::ViewController>();
  // Presented before the file arrives; the upload screen must replace it.
  root.presentViewController(earlier, false);
  ui_->settle();
  ASSERT_EQ(presented(), earlier.get());

  const std::string file = platform::Paths::join(platform::Paths::documents(), "Inbox/trip notes.txt");
  // A file URL in the documents' Inbox opens the upload screen for that file, signed in.
  EXPECT_EQ(deliver(platform::URL::fileURL(file)->absoluteString()), true);
  ui_->advance(platform::kModalTransitionDuration);
  auto nav = dynamic_cast<platform::NavigationController*>(presented());
  ASSERT_TRUE(nav) << dump();
  auto* upload = dynamic_cast<QMFileUploadViewController*>(nav->topViewController());
  ASSERT_TRUE(upload);
  ASSERT_TRUE(upload->fileURL());
  EXPECT_EQ(upload->fileURL()->path(), file);
  EXPECT_FALSE(earlier->presentingViewController()) << "the earlier screen was dismissed";
  EXPECT_NE(dump().find("trip notes.txt"), std::string::npos) << dump();

  // Nothing presented before: at once.
  root.dismissViewControllerAnimated(false);
  ui_->settle();
  EXPECT_EQ(deliver(platform::URL::fileURL(file)->absoluteString()), true);
  ui_->advance(platform::kModalTransitionDuration);
  EXPECT_TRUE(dynamic_cast<platform::NavigationController*>(presented()));

  // Signed out, the file URL ends at WeChat: nothing presented.
  root.dismissViewControllerAnimated(false);
  ui_->settle();
  // Signed out, then the record forgotten, so the file URL is not offered for upload.
  delegate_->logoutCurrentUser();
  forgetUser();
  ui_->settle();
  EXPECT_EQ(deliver(platform::URL::fileURL(file)->absoluteString()), false);
  ui_->advance(platform::kModalTransitionDuration);
  EXPECT_FALSE(presented());
}

TEST_F(AppDelegateRoutingTest, AnOpenedFileIsQueuedIntoTheRootUnderItsDatedName) {
  launchSignedIn();
  // The task is only queued: no storage service here to take it.
  auto engine = QMUploadManager::defaultManager();
  // Kept so it can be restored at the end; raising the lowest allowed priority to 1000 leaves the
  // new task only queued.
  const auto gate = engine->lowestPriorityAllowed();
  engine->setLowestPriorityAllowed(1000);
  const auto zone = platform::TimeZone::device();
  // The uploaded name carries the creation stamp in the device's zone, so the zone is pinned to
  // keep the expected name fixed.
  platform::TimeZone::setDevice(*platform::TimeZone::named("Asia/Shanghai"));
  const std::string folder = platform::Paths::join(platform::Paths::documents(), "Inbox");
  platform::fileSystem().makeFolder(folder);
  const std::string file = folder + "/report.pdf";
  ASSERT_TRUE(platform::writeFileAtomically(file, std::string("%PDF-1.4 report")));
  // Created 2015-03-01 08:09:10 in Shanghai.
  const std::string stamp = "1425168550";
  const std::string key = std::string("user.") + platform::kCreationDateAttribute;
  // Where user extended attributes cannot be set, the stamp is written to a side record next to
  // the file instead.
  if (::setxattr(file.c_str(), key.c_str(), stamp.data(), stamp.size(), 0) != 0) {
    ASSERT_TRUE(platform::writeFileAtomically(file + platform::kCreationDateSideRecordSuffix, stamp));
  }

  EXPECT_EQ(deliver(platform::URL::fileURL(file)->absoluteString()), true);
  ui_->advance(platform::kModalTransitionDuration);
  // The upload screen shows the file's kind label for a PDF.
  EXPECT_NE(dump().find("PDF 文件"), std::string::npos) << dump();
  bool tapped = false;
  // The upload button is found by its text and tapped through its item's action, as a user tap
  // would.
  for (auto* view : ui_->find<platform::BarButtonItemView>())
    if (view->displayedText() == "上传" && view->item()) {
      view->item()->sendAction();
      tapped = true;
      break;
    }
  ASSERT_TRUE(tapped) << dump();
  ui_->advance(platform::kModalTransitionDuration);
  EXPECT_FALSE(presented()) << "the screen went";
  std::vector<std::string> queued;
  // Every queued task goes to the root directory "/", and only one is expected.
  for (const auto& task : QMUploadManager::defaultManager()->tasksOfStoreType(QMUploadTaskStoreTransferList)) {
    queued.push_back(task->fileName.value_or(""));
    EXPECT_EQ(task->serverDirectoryPath, "/");
  }
  // The name keeps its extension and gains an underscore-joined date and time suffix taken from
  // the creation stamp.
  EXPECT_EQ(queued, std::vector<std::string>{"report_20150301_080910.pdf"});
  platform::TimeZone::setDevice(zone);
  engine->setLowestPriorityAllowed(gate);
}

TEST_F(AppDelegateRoutingTest, AShareAnswerReachesTheTopScreenOfThePhotoTabsOnly) {
  launchSignedIn();
  MenuDouble& menu = installMenuDouble();
  auto& root = *delegate_->drawerController();
  auto browser = root.contentViewController();
  struct Case {
    const char* url;
    std::vector<std::int32_t> codes;
    // handled defaults to true, so only the unreadable answers need to say otherwise.
    bool handled = true;
  } cases[] = {
      {"wx0000000000000000://response?errCode=0", {0}},
      {"wx0000000000000000://response?errCode=-2", {1}},
      {"wx0000000000000000://request?scene=0", {}},
      {"wb0000000000://response?statusCode=0", {0}},
      {"wb0000000000://response?statusCode=-1", {1}},
      {"wb0000000000://request?type=text", {}},
      {"cv0000000000000://api/response?errorCode=0&type=0", {0}},
      {"cv0000000000000://api/response?errorCode=-2&type=0", {1}},
      {"cv0000000000000://api/request?type=0", {}},
      // Answers that cannot be read are not handled and change nothing.
      {"cv0000000000000://api/response", {}, false},
      {"cv0000000000000://api/response?errorCode=0&errorDescription=%E5", {}, false},
  };
  // The photo tabs on their second tab, whose top screen is the share preview.
  menu.switchToTab(kQMMenuPhotoTab);
  menu.photoTabs->setSelectedIndex(1);
  ui_->settle();
  for (const Case& c : cases) {
    menu.preview->codes.clear();
    EXPECT_EQ(deliver(c.url), c.handled) << c.url;
    EXPECT_EQ(menu.preview->codes, c.codes) << c.url;
  }
  // A Weibo request is logged rather than answered.
  EXPECT_TRUE(log_.contains("Weibo asks for content to share"));

  // The same answers while the file browser is the content are dropped.
  root.setContentViewController(browser);
  ui_->settle();
  menu.preview->codes.clear();
  // Still handled with the file browser as content, but no answer reaches the preview.
  for (const Case& c : cases) EXPECT_EQ(deliver(c.url), c.handled) << c.url;
  EXPECT_TRUE(menu.preview->codes.empty());

  // A QQ answer never reaches a screen, even with the photo tabs showing.
  root.setContentViewController(menu.photoTabs);
  ui_->settle();
  // QQ's handler takes the answer and only logs its result, even with the photo tabs showing.
  EXPECT_TRUE(platform::ShareClient::qq().handleOpenURL(*platform::URL::parse("tencent0000000000://response?result=0"),
                                                        delegate_.get()));
  EXPECT_TRUE(menu.preview->codes.empty());
  EXPECT_TRUE(log_.contains("QQ response 0"));
  // Its sign-in callbacks are only logged.
  auto qq = AppDelegate::qqOAuth();
  // Each sign-in outcome writes its own log line and changes nothing else.
  qq->finishLogin(platform::QQOAuth::LoginResult::SignedIn, "token");
  qq->finishLogin(platform::QQOAuth::LoginResult::Cancelled);
  qq->finishLogin(platform::QQOAuth::LoginResult::NoNetwork);
  EXPECT_TRUE(log_.contains("QQ did login"));
  EXPECT_TRUE(log_.contains("QQ not login"));
  EXPECT_TRUE(log_.contains("QQ did not network"));
}

TEST_F(AppDelegateRoutingTest, APushPageOpensOverEverythingOnlyForAWebAddressTappedOutsideTheApplication) {
  launchSignedIn();
  // A fresh session: becoming active again between the cases refreshes nothing.
  setLastRefresh(10);
  auto& app = platform::Application::shared();
  auto& root = *delegate_->drawerController();
  // A plain screen as the content: the file browser would list its folder again
  // at every appearance between the cases.
  letListingsEnd();
  root.setContentViewController(
      std::make_shared<platform::NavigationController>(std::make_shared<platform::ViewController>()));
  const std::string page = services_.service.baseURL() + "/activity/spring.html";
  // Base64 may contain "+", "/" and "=", which the query value escapes, along with "&", so the
  // decoded address comes back whole.
  auto activity = [](const std::string& address) {
    // "+", "/" and "=" of the Base64 text escaped, as a query value must be.
    return "plimbo://activity?url=" +
           platform::percentEscape(base64EncodedString(address), platform::PercentEscapeSet::queryValue().removing("+/=&"));
  };
  struct Case {
    const char* name;
    platform::ApplicationState state;
    platform::Value payload;
    bool tracked;
    bool opened;
  } cases[] = {
      {"tapped in the background", platform::ApplicationState::Inactive, platform::Dict{{"m_url", activity(page)}},
       true, true},
      {"received in the background", platform::ApplicationState::Background,
       platform::Dict{{"m_url", activity(page)}}, true, true},
      {"while active", platform::ApplicationState::Active, platform::Dict{{"m_url", activity(page)}}, false, false},
      {"no m_url", platform::ApplicationState::Inactive, platform::Dict{{"aps", platform::Dict{}}}, true, false},
      {"m_url not text", platform::ApplicationState::Inactive, platform::Dict{{"m_url", std::int64_t{7}}}, true,
       false},
      {"another host", platform::ApplicationState::Inactive,
       platform::Dict{{"m_url", "plimbo://news?url=" + base64EncodedString(page)}}, true, false},
      {"no url", platform::ApplicationState::Inactive, platform::Dict{{"m_url", "plimbo://activity?id=3"}}, true,
       false},
      {"bad Base64", platform::ApplicationState::Inactive, platform::Dict{{"m_url", "plimbo://activity?url=!!!!"}},
       true, false},
      {"a javascript: address", platform::ApplicationState::Inactive,
       platform::Dict{{"m_url", activity("javascript:alert(document.cookie)")}}, true, false},
      {"a file: address", platform::ApplicationState::Inactive,
       platform::Dict{{"m_url", activity("file:///etc/passwd")}}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A page opened by the previous case is dismissed, so each case starts with only its own
    // earlier screen.
    if (presented()) root.dismissViewControllerAnimated(false);
    ui_->settle();
    auto earlier = std::make_shared<platform::ViewController>();
    root.presentViewController(earlier, false);
    ui_->settle();
    ASSERT_EQ(presented(), earlier.get());
    // Baseline of tracked E3081 events before the delivery.
    const std::size_t tracked = eventsSeen("E3081");
    const std::size_t fetches = eventFetches();

    // The state at delivery decides the handling: Inactive stands for a tap from outside,
    // Background for a delivery while in the background.
    app.setApplicationState(c.state);
    ui_->settle();
    app.deliverRemoteNotification(c.payload);
    ui_->settle();
    // Lets an opened page finish its modal presentation before the checks.
    ui_->advance(platform::kModalTransitionDuration);

    EXPECT_EQ(eventsSeen("E3081"), tracked + (c.tracked ? 1 : 0));
    if (!c.opened) {
      EXPECT_EQ(presented(), earlier.get());
    } else {
      auto nav = dynamic_cast<platform::NavigationController*>(presented());
      ASSERT_TRUE(nav) << dump();
      // The page sits alone in a new stack, presented in place of the earlier screen.
      ASSERT_EQ(nav->viewControllers().size(), 1u);
      auto* web = dynamic_cast<QMWebViewController*>(nav->topViewController());
      ASSERT_TRUE(web);
      EXPECT_EQ(web->address(), page);
      EXPECT_FALSE(earlier->presentingViewController());
      // The page's load (answered by the local service) ends before the dump.
      ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return web->progress() == 1; }));
      ui_->settle();
      EXPECT_NE(dump().find("/activity/spring.html"), std::string::npos) << dump();
    }
    if (c.state == platform::ApplicationState::Active) {
      // In the active case the in-app events fetch is awaited before the next case.
      EXPECT_TRUE(platform::MainLoop::shared().runUntil([&] { return eventFetches() > fetches; }));
    }
    // Every case ends active, so the next case's state change is a real transition.
    app.setApplicationState(platform::ApplicationState::Active);
    ui_->settle();
  }
}

TEST_F(AppDelegateRoutingTest, ShowingTheMenuClosesTheSwipedCellsOfTheContentsFirstScreen) {
  launchSignedIn();
  auto& root = *delegate_->drawerController();
  class Rows : public platform::TableViewDataSource {
   public:
    // One section with one row, whatever section is asked.
    std::int64_t tableViewNumberOfRowsInSection(platform::TableView&, std::int64_t) override { return 1; }
    std::shared_ptr<platform::TableViewCell> tableViewCellForRowAtIndexPath(platform::TableView&,
                                                                           platform::IndexPath) override {
      // A swipeable cell with one red right-hand button, so it has a right position to open to.
      auto cell = std::make_shared<platform::SwipeableTableViewCell>(platform::TableViewCellStyle::Default, "swipe");
      cell->setRightUtilityButtons(
          platform::SwipeableTableViewCell::utilityButtons({{"删除", platform::Color::redColor()}}));
      return cell;
    }
  };
  auto rows = std::make_shared<Rows>();
  auto screen = std::make_shared<platform::ViewController>();
  auto nav = std::make_shared<QMBaseNav>(screen);
  // A plain stack as content, so the swiped cell sits in the content's first screen.
  root.setContentViewController(nav);
  ui_->settle();
  // The table is added only after settling, so the screen's view already has its final bounds.
  auto table = std::make_shared<platform::TableView>(screen->view()->bounds());
  table->setDataSource(rows);
  screen->view()->addSubview(table);
  ui_->settle();
  auto& cell =
      dynamic_cast<platform::SwipeableTableViewCell&>(*table->cellForRowAtIndexPath(platform::IndexPath::forRow(0, 0)));
  // Opened without animation and settled, so the cell is already in the right position before the
  // menu appears.
  cell.showRightUtilityButtonsAnimated(false);
  ui_->settle();
  ASSERT_EQ(cell.cellState(), platform::SwipeableCellState::Right);

  // The application sets the bar itself (the Info key is off).
  auto& bar = platform::StatusBar::shared();
  // As in the orientation test, the delegate sets the bar itself, and view-controller-based
  // appearance is restored at the end.
  bar.setViewControllerBasedAppearance(false);
  root.presentMenuViewController();
  ui_->advance(0.5);
  ASSERT_TRUE(root.visible()) << dump();
  // Showing the menu moved the cell back to the centre position.
  EXPECT_EQ(cell.cellState(), platform::SwipeableCellState::Center);
  EXPECT_TRUE(bar.isHidden());
  root.hideMenuViewController();
  // The bar reappears only once the container's hide animation has run its full duration.
  ui_->advance(root.animationDuration());
  EXPECT_FALSE(bar.isHidden());
  bar.setViewControllerBasedAppearance(true);
}

// Rebuilding the stored values.
TEST(GenerateStringFromInvertDataTest, ComplementsEachByteAndReadsUTF8) {
  const std::uint8_t abc[] = {0x9E, 0x9D, 0x9C};
  EXPECT_EQ(GenerateStringFromInvertData(abc, 3), "abc");
  // A length of zero, or a negative one, gives an empty string without reading the bytes.
  EXPECT_EQ(GenerateStringFromInvertData(abc, 0), "");
  EXPECT_EQ(GenerateStringFromInvertData(abc, -1), "");
  const std::uint8_t notUTF8[] = {0x3F};  // 0xC0 alone
  // A complemented byte sequence that is not valid UTF-8 gives no string rather than a partial
  // one.
  EXPECT_EQ(GenerateStringFromInvertData(notUTF8, 1), std::nullopt);
  const std::uint8_t han[] = {0x1B, 0x45, 0x6E};  // U+4E91 "云" is E4 BA 91
  EXPECT_EQ(GenerateStringFromInvertData(han, 3), "云");
}

// In a process of its own: nothing has made the session service before the
// bootstrap, and the bootstrap's first step makes it before the print service.
TEST(AppDelegateFreshProcessTest, TheBootstrapMakesTheSessionServiceFirst) {
  // The threadsafe style runs the block in a re-executed process, so no service made by earlier
  // tests exists there.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child binds the main loop, works under a temporary root and reports through its exit code,
  // 0 only if neither service existed before and both exist after bootstrapBeforeUI; std::_Exit
  // leaves without running destructors or exit handlers.
  EXPECT_EXIT(
      {
        platform::MainLoop::shared().bindToCurrentThread();
        platform::TemporaryRoot root;
        // Nothing to reach: the version check and the trackers fail at once.
        QMEnvConfig::overrideTableText("{'tundro': {'default': 'http://127.0.0.1:1'}}");
        const bool noneBefore = QMSessionService::sharedService() == nullptr && !PXPrintPhotoService::exists();
        platform::LogCapture log;
        auto delegate = std::make_shared<AppDelegate>(std::make_shared<RecordingCrashReporter>(log));
        delegate->bootstrapBeforeUI();
        std::_Exit(noneBefore && QMSessionService::sharedService() && PXPrintPhotoService::exists() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
