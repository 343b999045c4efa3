#include "shell/AppDelegate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>

#include "app/Startup/QMApplicationShell.h"
#include "app/Tundro/AppVersionHelper.h"
#include "browser/QMFolderViewController.h"
#include "login/QMLoginStoryboard.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/device.h"
#include "platform/foundation/network_monitor.h"
#include "platform/foundation/paths.h"
#include "platform/ui/bars.h"
#include "platform/ui/image_cache.h"
#include "platform/ui/network_activity_indicator_manager.h"
#include "platform/ui/refresh_control.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/ui_driver.h"
#include "platform/db/record.h"
#include "print/PXPrintPhotoService.h"
#include "service/Core/Common/CommonUtil.h"
#include "service/Core/QMDataBase/QMDBManager.h"
#include "service/Core/Protocol/QMNotification.h"
#include "service/Fieldmill/FDAnalytics.h"
#include "service/Fieldmill/XRSecurityBox.h"
#include "session/QMSessionService.h"
#include "session/test_support.h"
#include "share/CVApiSDK.h"
#include "shell/QMAppRegistrations.h"
#include "shell/QMApplicationMain.h"
#include "shell/QMMenuViewController.h"
#include "shell/test_support.h"
#include "tracking/Tracker/QKSoftConfig.h"
#include "tracking/Tracker/start_test_support.h"

namespace {

using namespace shell_test;

// The crash reporter's switch, noting what the tracker held when the
// bootstrap switched it on, and which bootstrap steps had been logged.
class RecordingCrashReporter : public QMCrashReporterSwitch {
 public:
  explicit RecordingCrashReporter(const platform::LogCapture& log) : log_(log) {}
  void enable() override {
    auto engine = QK::engine();
    auto soft = engine ? engine->mRuntime()->mSoftConfig() : nullptr;
    seen.push_back(soft ? "engine " + soft->mChannel().value_or("") +
                              (soft->mIsCrashHandleEnable() ? " crash handler" : " no crash handler") +
                              (engine->mIsRunning() ? " running" : " not started")
                        : "no engine");
    stepsBefore = 0;
    for (const auto& line : log_.lines())
      if (line.message.rfind("bootstrap ", 0) == 0) ++stepsBefore;
  }
  std::vector<std::string> seen;
  int stepsBefore = -1;

 private:
  const platform::LogCapture& log_;
};

std::string invertedHex(const std::string& text) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : text) {
    const unsigned char b = static_cast<unsigned char>(~c);
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

class AppDelegateTest : public qktest::StartFixture {
 protected:
  void SetUp() override {
    StartFixture::SetUp();
    ui_.emplace();
    platform::Clock::useVirtualTime(qkmc_wire_test::kStart);
    forgetUser();
    services_.tokens->clear();
    useTable("");
    QMRegisterApplicationInterfaces();
    QMTransferQueues::install(queues_);
  }
  void TearDown() override {
    QMApplicationShell::install(nullptr);
    QMTransferQueues::install(nullptr);
    QMUsageTracker::setShared(nullptr);
    services_.service.releaseStalls();
    platform::MainLoop::shared().runUntilIdle();
    QMRPCClient::sharedClient()->logoutWithCompletion(nullptr);
    forgetUser();
    QMDBManager::releaseSharedInstance();
    platform::RecordStore::shared().close();
    delegate_ = nullptr;
    ui_.reset();
    StartFixture::TearDown();
  }

  // The trackers' settings of the fixture, the local services and `extra`.
  void useTable(const std::string& extra) {
    const std::string usage = service_.baseURL();
    QMEnvConfig::overrideTableText(
        "{'trackers': {'rc4_payload_key': '" + qkmc_wire_test::payloadKey() + "', 'collection_server': '" + usage +
        "', 'usage_collection_host': '" + usage.substr(usage.find("//") + 2) + "', 'usage_app_key': '" +
        qkmc_wire_test::kAppKey + "', 'usage_app_secret': '" + qkmc_wire_test::kSecret + "', 'qkdid_pack_constant': '" +
        qkdid_test::packConstant() + "', 'qkdid_check_key': '" + qkdid_test::kCheckKey + "', 'aid_token_constant': '" +
        qkdid_test::kTokenConstant + "'}, " + services_.tableEntries() + extra + "}");
  }

  void launch(platform::Value options = {}) {
    auto& app = platform::Application::shared();
    delegate_ = std::make_shared<AppDelegate>(reporter_);
    app.setDelegate(delegate_);
    app.finishLaunching(std::move(options));
    ui_->settle();
  }
  std::string dump() const { return platform::UiDriver::dump(*delegate_->window()); }
  std::vector<std::string> bootstrapSteps() const {
    std::vector<std::string> steps;
    for (const auto& line : log_.lines())
      if (line.message.rfind("bootstrap ", 0) == 0) steps.push_back(line.message.substr(10));
    return steps;
  }
  int logoutCount() const {
    int n = 0;
    for (const auto& line : log_.lines()) n += line.message == "logoutCurrentUser";
    return n;
  }

  platform::LogCapture log_;

  std::optional<platform::UiDriver> ui_;
  LocalServices& services_ = sharedLocalServices();
  std::shared_ptr<RecordingCrashReporter> reporter_ = std::make_shared<RecordingCrashReporter>(log_);
  std::shared_ptr<AppDelegate> delegate_;
  std::shared_ptr<QuietTransferQueues> queues_ = std::make_shared<QuietTransferQueues>();
};

TEST_F(AppDelegateTest, ASignedInLaunchShowsTheMenusContentAndTheMenuCanBePresented) {
  storeSignedInUser(*services_.gateway);
  platform::UserDefaults::standard().setBool(kQMBackupGuideShownKey, true);
  platform::Application::shared().setApplicationIconBadgeNumber(7);
  launch();

  ASSERT_EQ(AppDelegate::sharedInstance(), delegate_);
  auto root = delegate_->drawerController();
  ASSERT_TRUE(root);
  EXPECT_EQ(delegate_->window()->rootViewController(), root);
  EXPECT_TRUE(delegate_->window()->isKeyWindow());
  auto menu = std::dynamic_pointer_cast<QMMenuViewController>(root->menuViewController());
  ASSERT_TRUE(menu);
  EXPECT_EQ(root->contentViewController(), menu->defaultContentViewController());
  auto* files = dynamic_cast<QMFolderViewController*>(menu->defaultContentViewController()->topViewController());
  ASSERT_TRUE(files) << "the file browser";
  EXPECT_EQ(files->currentPath(), "/");
  EXPECT_EQ(dump().find("一键冲印"), std::string::npos);
  EXPECT_EQ(platform::Application::shared().applicationIconBadgeNumber(), 0);
  EXPECT_EQ(platform::Application::shared().minimumBackgroundFetchInterval(),
            platform::kApplicationBackgroundFetchIntervalMinimum);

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
  platform::Application::shared().setApplicationIconBadgeNumber(3);
  launch();
  auto root = delegate_->drawerController();
  ASSERT_TRUE(root);
  EXPECT_FALSE(root->menuViewController());
  EXPECT_TRUE(std::dynamic_pointer_cast<QMGuideViewController>(root->contentViewController()));
  EXPECT_NE(dump().find("一键冲印"), std::string::npos) << dump();
  EXPECT_EQ(dump().find("菜单"), std::string::npos);
  EXPECT_EQ(platform::Application::shared().applicationIconBadgeNumber(), 0);
}

TEST_F(AppDelegateTest, TheBootstrapBringsTheServicesUpInOrder) {
  launch();
  EXPECT_EQ(bootstrapSteps(), (std::vector<std::string>{"session", "print", "fieldmill", "appearance", "push", "tracker",
                                                        "image cache", "share clients", "status bar",
                                                        "activity indicator", "refresh token", "version check"}));
  EXPECT_TRUE(QMSessionService::sharedService());
  EXPECT_TRUE(PXPrintPhotoService::exists());

  auto analytics = FDAnalytics::sharedInstance();
  ASSERT_TRUE(analytics);
  ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return analytics->userId() == "0"; }));
  EXPECT_EQ(analytics->platform(), "3");
  EXPECT_EQ(analytics->channel(), "30001");

  // The tracker step: its settings made, its own crash handler off, and the
  // crash reporter switched on before the tracker starts, after five steps.
  EXPECT_EQ(reporter_->seen, (std::vector<std::string>{"engine AppStore no crash handler not started"}));
  EXPECT_EQ(reporter_->stepsBefore, 5);
  EXPECT_TRUE(runningEngine());

  auto cache = platform::ImageCache::sharedImageCache();
  EXPECT_EQ(cache->maxCacheSize(), 524288000);
  EXPECT_EQ(cache->maxCacheAge(), 1209600);

  // The placeholders of the registrations (the table gives none here).
  EXPECT_EQ(platform::ShareClient::weChat().appId(), "wx0000000000000000");
  EXPECT_EQ(platform::ShareClient::weChat().appDescription(), "Plimbo");
  EXPECT_EQ(CVApiSDK::registrations().back(),
            (CVApiSDK::Registration{"cv0000000000000", std::string(32, '0'), "云舟照片"}));
  ASSERT_TRUE(AppDelegate::qqOAuth());
  EXPECT_EQ(AppDelegate::qqOAuth()->appId(), "0000000000");
  EXPECT_EQ(AppDelegate::qqOAuth()->delegate().get(), static_cast<platform::QQOAuthDelegate*>(delegate_.get()));
  EXPECT_EQ(platform::ShareClient::weibo().appId(), "0000000000");

  EXPECT_TRUE(platform::NetworkActivityIndicatorManager::shared().isEnabled());
  ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] {
    for (const auto& r : services_.service.requests())
      if (r.path == std::string("/") + kTundroProjectSlug + "/updates.json") return true;
    return false;
  }));
}

TEST_F(AppDelegateTest, TheBarsTakeTheLookOfTheBootstrap) {
  launch();
  platform::NavigationBar bar;
  ASSERT_TRUE(bar.backgroundImageForBarMetrics(platform::BarMetrics::Default));
  EXPECT_EQ(bar.backgroundImageForBarMetrics(platform::BarMetrics::Default)->resizingMode(),
            platform::ImageResizingMode::Stretch);
  EXPECT_EQ(bar.backgroundImageForBarMetrics(platform::BarMetrics::Default)->capInsets(),
            (platform::EdgeInsets{10, 2, 10, 2}));
  EXPECT_TRUE(bar.shadowImage());
  EXPECT_EQ(bar.backgroundColor(), platform::Color::whiteColor());
  platform::RefreshControl refresh;
  EXPECT_EQ(refresh.tintColor(), platform::Color::rgba(169 / 255.0, 169 / 255.0, 169 / 255.0, 0.5));
  platform::TabBar tabs;
  ASSERT_TRUE(tabs.backgroundImage());
  EXPECT_EQ(tabs.backgroundImage()->resizingMode(), platform::ImageResizingMode::Stretch);
  EXPECT_TRUE(tabs.shadowImage());
}

TEST_F(AppDelegateTest, TheRegistrationsComeFromTheDeploymentsTable) {
  const std::string block = invertedHex("wxabcdef0123456789" + std::string("cvKEY0123456789") +
                                        std::string(32, 's') + "TRKEY123" + std::string(32, 't'));
  useTable(", 'app_registrations': {'inverted_block': '" + block +
           "', 'qq_app_id': '1234567890', 'weibo_app_key': '2345678901', 'security_box_env': 10001}");
  launch();
  EXPECT_EQ(platform::ShareClient::weChat().appId(), "wxabcdef0123456789");
  EXPECT_EQ(CVApiSDK::registrations().back(), (CVApiSDK::Registration{"cvKEY0123456789", std::string(32, 's'), "云舟照片"}));
  EXPECT_EQ(AppDelegate::qqOAuth()->appId(), "1234567890");
  EXPECT_EQ(platform::ShareClient::weibo().appId(), "2345678901");
}

TEST_F(AppDelegateTest, AMalformedRegistrationIsLoggedAndThePlaceholderStandsIn) {
  useTable(", 'app_registrations': {'inverted_block': 'zz', 'qq_app_id': '12ab', 'security_box_env': -1}");
  launch();
  EXPECT_EQ(platform::ShareClient::weChat().appId(), "wx0000000000000000");
  EXPECT_EQ(AppDelegate::qqOAuth()->appId(), "0000000000");
  EXPECT_TRUE(log_.contains("inverted_block is not 210 hexadecimal digits"));
  EXPECT_TRUE(log_.contains("qq_app_id is not ten decimal digits"));
  EXPECT_TRUE(log_.contains("security_box_env is not a 32-bit number"));
}

TEST_F(AppDelegateTest, ALaunchPushPayloadIsHandedOnOnlyWhenSignedIn) {
  const platform::Value payload = platform::Dict{{"m_url", "plimbo://activity?url=aGVsbG8="}};
  const platform::Value options = platform::Dict{{platform::kApplicationLaunchOptionsRemoteNotificationKey, payload}};
  launch(options);
  EXPECT_TRUE(delegate_->handledRemoteNotifications().empty());

  platform::Application::shared().reset();
  storeSignedInUser(*services_.gateway);
  launch(options);
  EXPECT_EQ(delegate_->handledRemoteNotifications(), (std::vector<platform::Value>{payload}));
}

TEST_F(AppDelegateTest, EachFailedTokenRefreshSignsOutOnce) {
  storeSignedInUser(*services_.gateway);
  platform::UserDefaults::standard().setBool(kQMBackupGuideShownKey, true);
  launch();
  ASSERT_TRUE(delegate_->drawerController()->menuViewController());
  for (int post = 1; post <= 2; ++post) {
    platform::NotificationCenter::defaultCenter().post(kNotifiRefreshToken);
    ui_->settle();
    EXPECT_EQ(logoutCount(), post);
  }
  EXPECT_FALSE(delegate_->drawerController()->menuViewController());
  EXPECT_NE(dump().find("一键冲印"), std::string::npos);
}

TEST_F(AppDelegateTest, TheScreensBelowReachTheContainerThroughTheSeam) {
  launch();
  auto shell = QMApplicationShell::shared();
  ASSERT_TRUE(shell);
  platform::UserDefaults::standard().setBool(kQMBackupGuideShownKey, true);
  shell->showMainView();
  ui_->settle();
  EXPECT_TRUE(delegate_->drawerController()->menuViewController());
  shell->logoutCurrentUser();
  ui_->settle();
  EXPECT_FALSE(delegate_->drawerController()->menuViewController());
  EXPECT_EQ(logoutCount(), 1);
}

TEST_F(AppDelegateTest, TheDeviceTokenTravelsAsLowerCaseHex) {
  storeSignedInUser(*services_.gateway);
  platform::UserDefaults::standard().setBool(kQMBackupGuideShownKey, true);
  auto& app = platform::Application::shared();
  app.setRemoteNotificationRegistrar([] { return platform::DeviceTokenAnswer(platform::Bytes{0x0A, 0xFF}); });
  launch();
  app.registerForRemoteNotifications();
  ASSERT_TRUE(waitForLog(log_, "更新deviceToken成功"));
  ASSERT_FALSE(services_.tokens->calls().empty());
  EXPECT_EQ(services_.tokens->calls().back().token, "0aff");

  app.setRemoteNotificationRegistrar(
      [] { return platform::DeviceTokenAnswer(platform::Error{"NSCocoaErrorDomain", 3010}); });
  app.registerForRemoteNotifications();
  ASSERT_TRUE(waitForLog(log_, "registering for remote notifications failed: NSCocoaErrorDomain 3010"));
}

// The life cycle after the launch, with a recording album module: its
// backup manager and moment sync write into one journal.
class AppDelegateLifeCycleTest : public AppDelegateTest {
 protected:
  void SetUp() override {
    AppDelegateTest::SetUp();
    QMAlbumModule::install(album_);
    freshSession();
    auto sorano = QMRPCClient::sharedClient()->soranoClient();
    sorano->setAppKey("cid");
    sorano->setAppSecret("csecret");
    sorano->setOAuthURL(services_.service.baseURL() + "/oauth2/token");
    platform::UserDefaults::standard().setBool(kQMBackupGuideShownKey, true);
    setWiFi(true);
    auto box = XRSecurityBox::boxWithEnv(QMAppRegistrations::current().securityBoxEnv);
    services_.track->acceptBoxKey(*box->appKey());
  }
  void TearDown() override {
    QMAlbumModule::install(nullptr);
    platform::Device::current().reset();
    AppDelegateTest::TearDown();
  }

  // The session of an earlier test's user is ended, so the next launch sets
  // the session up again with this test's album module.
  static void freshSession() {
    if (auto session = QMSessionService::sharedService()) session->processUserLogout();
  }
  static void setWiFi(bool on) {
    platform::NetworkMonitor::shared().setStatus(on ? platform::NetworkStatus::ReachableViaWiFi
                                                    : platform::NetworkStatus::ReachableViaWWAN);
    ASSERT_TRUE(platform::MainLoop::shared().runUntil([on] { return CommonUtil::isConnectedViaWiFi() == on; }));
  }
  // A signed-in record whose tokens the local account service issued.
  void storeUserWithLiveTokens() {
    storeSignedInUser(*services_.gateway);
    const auto tokens = services_.accounts->issueTokens(kUser);
    QMUserInfo::getInstance().setAccessToken(tokens.accessToken);
    QMUserInfo::getInstance().setRefreshToken(tokens.refreshToken);
    QMUserInfo::getInstance().synchronize();
  }
  session_test::RecordingMomentSync* sync() const {
    auto session = QMSessionService::sharedService();
    return session ? dynamic_cast<session_test::RecordingMomentSync*>(session->momentSyncManager().get()) : nullptr;
  }
  // Background, then active again, with the journal emptied in between.
  void comeBack() {
    auto& app = platform::Application::shared();
    app.setApplicationState(platform::ApplicationState::Background);
    ui_->settle();
    journal_->clear();
    app.setApplicationState(platform::ApplicationState::Active);
    ui_->settle();
  }
  std::size_t eventFetches() const {
    std::size_t n = 0;
    for (const auto& r : services_.service.requests()) n += r.path.find("notifications.json") != std::string::npos;
    return n;
  }
  bool journalHas(const std::string& entry) const {
    return std::find(journal_->begin(), journal_->end(), entry) != journal_->end();
  }
  static void setLastRefresh(double secondsAgo) {
    platform::UserDefaults::standard().setDouble(kLastRefreshSessionTimeKey, platform::Clock::now() - secondsAgo);
  }

  session_test::Journal journal_ = std::make_shared<std::vector<std::string>>();
  std::shared_ptr<session_test::RecordingAlbumModule> album_ =
      std::make_shared<session_test::RecordingAlbumModule>(journal_);
};

TEST_F(AppDelegateLifeCycleTest, BecomingActiveSignedInRunsItsStepsInOrder) {
  storeUserWithLiveTokens();
  launch();
  ASSERT_TRUE(sync());
  sync()->everSynced = true;
  auto& app = platform::Application::shared();
  app.scheduleLocalNotification(platform::LocalNotification{.alertBody = "uploads finished"});
  const platform::BackgroundTaskIdentifier task = app.beginBackgroundTask("held");
  delegate_->setBgTask(task);
  setLastRefresh(36001);
  const int refreshes = services_.accounts->grantCount("refresh_token");
  const std::size_t fetches = eventFetches();

  comeBack();
  EXPECT_TRUE(app.scheduledLocalNotifications().empty());
  EXPECT_EQ(delegate_->bgTask(), platform::kBackgroundTaskInvalid);
  EXPECT_EQ(*journal_, (std::vector<std::string>{"resume uploads", "sync reloading"}));
  EXPECT_FALSE(RZOstrelUpdater::isOstrelEnabled());
  ASSERT_TRUE(platform::MainLoop::shared().runUntil(
      [&] { return services_.accounts->grantCount("refresh_token") == refreshes + 1 && eventFetches() > fetches; }));
  // The refresh succeeded: the user stays signed in, and the session is fresh.
  ui_->settle();
  EXPECT_EQ(logoutCount(), 0);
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
  storeUserWithLiveTokens();
  launch();
  for (const Case& c : cases) {
    if (!c.tokens) QMUserInfo::getInstance().setRefreshToken(std::nullopt);
    setLastRefresh(c.secondsAgo);
    const int refreshes = services_.accounts->grantCount("refresh_token");
    const std::size_t fetches = eventFetches();
    comeBack();
    // The event fetch is sent after the refresh; once it arrived the refresh
    // has been sent too, when there is one. (Without both tokens the record
    // is not signed in: nothing is fetched.)
    ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] {
      return (!c.tokens || eventFetches() > fetches) &&
             services_.accounts->grantCount("refresh_token") >= refreshes + c.refreshed;
    })) << c.name;
    // The refresh's answer is taken before the next case.
    ASSERT_TRUE(platform::MainLoop::shared().runUntil([] { return !QMRPCClient::sharedClient()->isRefreshingToken(); }));
    ui_->settle();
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
  storeUserWithLiveTokens();
  launch();
  ASSERT_TRUE(sync());
  for (const Case& c : cases) {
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
  launch();
  const int refreshes = services_.accounts->grantCount("refresh_token");
  const std::size_t fetches = eventFetches();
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
    app.reset();
    forgetUser();
    freshSession();
    if (c.signedIn) storeUserWithLiveTokens();
    launch();
    platform::Device::current().setSystem("PhoneOS", c.system);
    if (auto* s = sync()) {
      s->everSynced = c.everSynced;
      s->succeeded = c.succeeded;
      s->changed = c.changed;
    }
    app.setApplicationState(platform::ApplicationState::Background);
    ui_->settle();
    ui_->advance(c.inBackground);
    journal_->clear();
    std::optional<BackgroundFetchResult> answer;
    app.deliverBackgroundFetch([&](BackgroundFetchResult r) { answer = r; });
    ui_->settle();
    if (c.delay > 0) {
      EXPECT_FALSE(answer);
      ui_->advance(c.delay - 0.1);
      EXPECT_FALSE(answer);
      ui_->advance(0.1);
    }
    EXPECT_EQ(answer, c.answer);
    const bool synced = c.signedIn && c.everSynced;
    EXPECT_EQ(*journal_, synced ? std::vector<std::string>{"sync reloading"} : std::vector<std::string>{});
  }
}

TEST_F(AppDelegateLifeCycleTest, ARemoteNotificationWhileActiveOnlyFetchesTheEvents) {
  storeUserWithLiveTokens();
  launch();
  auto& app = platform::Application::shared();
  const platform::Value payload = platform::Dict{{"m_url", "plimbo://activity?url=aGVsbG8="}};
  const std::size_t fetches = eventFetches();
  app.deliverRemoteNotification(payload);
  ui_->settle();
  EXPECT_TRUE(delegate_->handledRemoteNotifications().empty());
  EXPECT_TRUE(platform::MainLoop::shared().runUntil([&] { return eventFetches() > fetches; }));

  app.setApplicationState(platform::ApplicationState::Background);
  app.deliverRemoteNotification(payload);
  ui_->settle();
  EXPECT_EQ(delegate_->handledRemoteNotifications(), (std::vector<platform::Value>{payload}));
}

TEST_F(AppDelegateLifeCycleTest, TheBackgroundAndTheEndWriteThePerUserSettings) {
  storeUserWithLiveTokens();
  launch();
  ASSERT_TRUE(QMConfig::sharedInstance().isSetUp());
  auto stored = [] {
    platform::UserDefaults file(platform::Paths::join(platform::Paths::preferences(),
                                                      platform::Bundle::main().bundleIdentifier() + ".plist"));
    return file.objectForKey("life-cycle-probe");
  };
  auto& defaults = platform::UserDefaults::standard();
  auto& app = platform::Application::shared();
  defaults.setInteger("life-cycle-probe", 1);
  EXPECT_TRUE(stored().isNull());
  app.setApplicationState(platform::ApplicationState::Background);
  ui_->settle();
  EXPECT_EQ(stored(), platform::Value(std::int64_t{1}));

  defaults.setInteger("life-cycle-probe", 2);
  app.terminate();
  ui_->settle();
  EXPECT_EQ(stored(), platform::Value(std::int64_t{2}));
}

TEST_F(AppDelegateLifeCycleTest, OrientationsAndTheMenusStatusBar) {
  launch();
  auto& app = platform::Application::shared();
  platform::Device::current().setUserInterfaceIdiom(platform::UserInterfaceIdiom::Phone);
  EXPECT_EQ(delegate_->supportedInterfaceOrientationsForWindow(app, nullptr), 2u);
  platform::Device::current().setUserInterfaceIdiom(platform::UserInterfaceIdiom::Pad);
  EXPECT_EQ(delegate_->supportedInterfaceOrientationsForWindow(app, nullptr), 30u);

  // The application sets the bar itself (the Info key is off).
  auto& bar = platform::StatusBar::shared();
  bar.setViewControllerBasedAppearance(false);
  auto& root = *delegate_->drawerController();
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
  root->presentViewController(std::make_shared<platform::ViewController>(), false);
  ui_->settle();
  ASSERT_TRUE(root->presentedViewController());
  auto analytics = FDAnalytics::sharedInstance();
  analytics->identifyWithUserId(std::string(kUid));
  ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return analytics->userId() == std::string(kUid); }));
  analytics->trackEvent(9001);

  std::atomic<bool> returned{false};
  std::atomic<bool> welcomeWhenReturned{false};
  std::thread worker([&] {
    delegate_->logoutCurrentUser();
    welcomeWhenReturned = std::dynamic_pointer_cast<QMGuideViewController>(root->contentViewController()) != nullptr;
    returned = true;
  });
  const bool done = platform::MainLoop::shared().runUntil([&] { return returned.load(); });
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
  for (const auto& record : services_.track->events())
    if (record["event"].stringValue() == "E9001") {
      EXPECT_EQ(record["user_id"].stringValue(), kUid);
    }
  analytics->serialQueue()->sync([] {});
  EXPECT_NE(analytics->userId(), std::optional<std::string>(kUid));
  EXPECT_TRUE(analytics->eventsQueue().empty());
  // Neither the record nor the session is cleared.
  EXPECT_EQ(QMUserInfo::getInstance().userID(), kUid);
}

// Rebuilding the stored values.
TEST(GenerateStringFromInvertDataTest, ComplementsEachByteAndReadsUTF8) {
  const std::uint8_t abc[] = {0x9E, 0x9D, 0x9C};
  EXPECT_EQ(GenerateStringFromInvertData(abc, 3), "abc");
  EXPECT_EQ(GenerateStringFromInvertData(abc, 0), "");
  EXPECT_EQ(GenerateStringFromInvertData(abc, -1), "");
  const std::uint8_t notUTF8[] = {0x3F};  // 0xC0 alone
  EXPECT_EQ(GenerateStringFromInvertData(notUTF8, 1), std::nullopt);
  const std::uint8_t han[] = {0x1B, 0x45, 0x6E};  // U+4E91 "云" is E4 BA 91
  EXPECT_EQ(GenerateStringFromInvertData(han, 3), "云");
}

// In a process of its own: nothing has made the session service before the
// bootstrap, and the bootstrap's first step makes it before the print service.
TEST(AppDelegateFreshProcessTest, TheBootstrapMakesTheSessionServiceFirst) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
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
