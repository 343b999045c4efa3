// The shell tests' fixtures: a fresh application root (user defaults,
// keychain, folders) and the local account service, gateway with its
// push-token store and drive, update service and data-collection service on
// loopback (one set for the program), with the environment table pointed at
// them; a signed-in user record made as a sign-in leaves it; the
// application's top over a root container; a wait for a log line; and the
// fixture of the screens shown over a signed-in root container
// (`SignedInContainerTest`); the environment table's trackers entry and the
// fixture of the whole application launched as its process entry launches
// it, over the usage tracker's start fixture (`LaunchedApplicationTest`).
//
// Threads: the test's thread (the main thread); the services answer on their
// own workers. Ownership: the shared services live until every test has run; a
// fixture owns the rest. Failure: a service that cannot start fails the test
// that first asked for it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Fieldmill/QMUsageTracker.h"
#include "app/Startup/QMApplicationShell.h"
#include "app/Tundro/Tundro.h"
#include "app/Utilities/QMPrefsHelper.h"
#include "app/View/QMProgressController.h"
#include "platform/core/clock.h"
#include "platform/core/log.h"
#include "platform/core/main_loop.h"
#include "platform/db/record.h"
#include "platform/foundation/test_support.h"
#include "platform/foundation/user_defaults.h"
#include "platform/http/running_requests.h"
#include "platform/ui/application.h"
#include "platform/ui/ui_driver.h"
#include "service/Core/Env/QMEnvConfig.h"
#include "service/Core/QMDataBase/QMDBManager.h"
#include "service/Fieldmill/FDAnalytics.h"
#include "service/Fieldmill/XRSecurityBox.h"
#include "service/Models/QMConfig.h"
#include "service/Models/QMUserInfo.h"
#include "service/RPC/QMRPCClient.h"
#include "session/QMSessionService.h"
#include "session/QMTransferQueues.h"
#include "shell/AppDelegate.h"
#include "shell/QMApplicationMain.h"
#include "shell/QMRootViewController.h"
#include "testing/account_service.h"
#include "testing/drive_service.h"
#include "testing/gateway_service.h"
#include "testing/local_service.h"
#include "testing/program_services.h"
#include "testing/push_token_service.h"
#include "testing/track_service.h"
#include "testing/update_service.h"
#include "tracking/Tracker/start_test_support.h"
#include "transfer/Services/QMFileService/QMFileService.h"

namespace shell_test {

inline constexpr const char* kUser = "alice";
inline constexpr const char* kUid = "U-alice";

// The services and the table entries that point at them. The drive keeps
// its trees in `driveFolder`, else in a folder of the object's own.
class LocalServices {
  // First, so that it goes after the drive that keeps its files there.
  std::optional<platform::TemporaryFolder> ownDriveFolder_;

 public:
  explicit LocalServices(std::optional<std::string> driveFolder = std::nullopt) {
    if (!driveFolder) driveFolder = ownDriveFolder_.emplace().path();
    accounts = std::make_shared<localsvc::AccountService>("cid", "csecret");
    gateway = std::make_shared<localsvc::GatewayService>(accounts, "127.0.0.1");
    tokens = std::make_shared<localsvc::PushTokenService>(gateway);
    drive = std::make_shared<localsvc::DriveService>(gateway, *driveFolder);
    update = std::make_shared<localsvc::UpdateService>(kTundroProjectSlug, "127.0.0.1");
    track = std::make_shared<localsvc::TrackService>();
    for (const auto& s :
         std::initializer_list<std::shared_ptr<localsvc::Service>>{accounts, gateway, tokens, drive, update, track})
      service.addService(s);
  }
  bool start() {
    if (!service.start()) return false;
    accounts->addAccount(kUser, "pw");
    gateway->setUserId(kUser, kUid);
    return true;
  }
  // The table's entries (without the braces), the gateway at `gatewayURL`
  // when one is given.
  std::string tableEntries(const std::string& gatewayURL = {}) const {
    const std::string base = service.baseURL();
    return "'apple1': {'default': '" + (gatewayURL.empty() ? base + "/apple1" : gatewayURL) +
           "'}, 'tundro': {'default': '" + base + "'}, 'fdanalytics': {'default': '" + base +
           "'}, 'sorano': {'passportURL': {'default': '" + base + "'}, 'key_secret': {'default': ['cid', 'csecret']}}";
  }

  localsvc::LocalService service;
  std::shared_ptr<localsvc::AccountService> accounts;
  std::shared_ptr<localsvc::GatewayService> gateway;
  std::shared_ptr<localsvc::PushTokenService> tokens;
  std::shared_ptr<localsvc::DriveService> drive;
  std::shared_ptr<localsvc::UpdateService> update;
  std::shared_ptr<localsvc::TrackService> track;
};

using localsvc::ProgramServices;

// One set of services for the whole test program, started on first use and
// kept until every test has run: the shared update client keeps the address
// it was first made with, so every launch must meet the same services.
inline LocalServices& sharedLocalServices() {
  // The drive's files go with the process.
  static platform::TemporaryFolder driveFolder;
  static LocalServices* services = [] {
    auto* s = new LocalServices(driveFolder.path());
    EXPECT_TRUE(s->start());
    ProgramServices::keep(s->service);
    return s;
  }();
  return *services;
}

// The tracker the application makes, emptied and sending to the services'
// data-collection service, which takes its key. Null when none is made.
inline FDAnalytics::Ptr trackerAtLocalServices(LocalServices& services) {
  auto box = XRSecurityBox::boxWithEnv(kPlimboSecurityBoxEnv);
  auto tracker = FDAnalytics::sharedInstanceWithSecurityBox(box);
  if (!tracker) return nullptr;
  tracker->reset();
  tracker->setServerURL(services.service.baseURL());
  services.track->acceptBoxKey(*box->appKey());
  return tracker;
}

// The application's top as the delegate answers it: a sign-out shows the
// welcome screen of the container.
class ContainerShell : public QMApplicationShell {
 public:
  std::shared_ptr<platform::ViewController> drawerController() override { return root; }
  void showMainView() override { root->showMainView(); }
  void showLoginView() override { root->showLoginView(); }
  void logoutCurrentUser() override {
    ++logouts;
    root->showLoginView();
  }
  std::shared_ptr<QMRootViewController> root;
  int logouts = 0;
};

// The transfer queues as the shell's tests need them: nothing runs; the
// pauses of a sign-out are counted.
class QuietTransferQueues : public QMTransferQueues {
 public:
  void pauseQueues() override { ++pauses; }
  void setDownloadDirectoryPath(const std::string& folder) override { folder_ = folder; }
  std::string downloadDirectoryPath() const override { return folder_; }
  void ensureServices() override {}
  int pauses = 0;

 private:
  std::string folder_;
};

// The process-wide record and settings as on a fresh install.
inline void forgetUser() {
  QMUserInfo& user = QMUserInfo::getInstance();
  user.reset();
  user.setAccessToken(std::nullopt);
  user.setRefreshToken(std::nullopt);
  if (QMConfig::sharedInstance().isSetUp()) QMConfig::sharedInstance().reset();
  if (auto provider = QMRPCClient::sharedClient()->rpcCredentialProvider()) {
    provider->setUserId(std::nullopt);
    provider->setSessionId(std::nullopt);
  }
}

// A stored, signed-in user record with a live gateway session, as a sign-in
// leaves it; the gateway client holds the session.
inline void storeSignedInUser(localsvc::GatewayService& gateway) {
  QMUserInfo& user = QMUserInfo::getInstance();
  const std::string sid = gateway.openSession(kUid);
  user.setUserName(kUser);
  user.setUserID(kUid);
  user.setSessionID(sid);
  user.setAccessToken(std::string("access"));
  user.setRefreshToken(std::string("refresh"));
  user.synchronize();
  auto provider = QMRPCClient::sharedClient()->rpcCredentialProvider();
  provider->setUserId(std::string(kUid));
  provider->setSessionId(sid);
}

// Pumps the main loop until a captured line contains `text`.
inline bool waitForLog(const platform::LogCapture& log, const std::string& text, double seconds = 10) {
  return platform::MainLoop::shared().runUntil([&] { return log.contains(text); }, seconds);
}

// Screens shown over the real root container, signed in, driven through the
// UI driver: the shared services with the table pointed at them (and
// `extraTableEntries`), a stored signed-in record, the application's tracker
// sending to the local data-collection service, the shell and quiet transfer
// queues installed, the backup guide seen, and the container launched signed
// in as the window's root. `beforeLaunch` and `afterContainerGone` add a
// fixture's own steps around the container's life. Every listing of the main
// screens' file browser ends before the tear-down goes on.
class SignedInContainerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::UserDefaults::standard().reload();
    forgetUser();
    QMRegisterApplicationInterfaces();
    QMEnvConfig::overrideTableText("{" + services_.tableEntries() + extraTableEntries() + "}");
    storeSignedInUser(*services_.gateway);
    tracker_ = trackerAtLocalServices(services_);
    ASSERT_TRUE(tracker_);
    eventsBefore_ = services_.track->events().size();
    QMApplicationShell::install(shell_);
    QMTransferQueues::install(queues_);
    beforeLaunch();
    if (HasFatalFailure()) return;
    platform::UserDefaults::standard().setBool(kQMBackupGuideShownKey, true);
    shell_->root = QMRootViewController::create(true);
    ui_.window().setRootViewController(shell_->root);
    ui_.settle();
  }
  void TearDown() override {
    QMProgressController::dismiss();
    ui_.advance(1);
    if (auto files = QMFileService::sharedService()) {
      EXPECT_TRUE(platform::MainLoop::shared().runUntil([&] { return files->listingsInFlight() == 0; }, 30));
    }
    QMApplicationShell::install(nullptr);
    QMTransferQueues::install(nullptr);
    ui_.window().setRootViewController(nullptr);
    ui_.settle();
    shell_->root = nullptr;
    afterContainerGone();
    QMPrefsHelper::sharedHelper().clearPreferences();
    forgetUser();
    QMEnvConfig::overrideTableText(std::nullopt);
    platform::UserDefaults::standard().reload();
  }

  // More entries of the environment table, each after a comma.
  virtual std::string extraTableEntries() const { return {}; }
  virtual void beforeLaunch() {}
  virtual void afterContainerGone() {}

  // The records of event `name` that the data-collection service took during
  // this test, after a flush (waits up to 5 s for the first).
  std::vector<platform::Value> taken(const std::string& name) {
    tracker_->flush();
    tracker_->serialQueue()->sync([] {});
    std::vector<platform::Value> out;
    platform::MainLoop::shared().runUntil(
        [&] {
          out.clear();
          const auto events = services_.track->events();
          for (std::size_t i = eventsBefore_; i < events.size(); ++i)
            if (events[i]["event"].stringValue() == name) out.push_back(events[i]);
          return !out.empty();
        },
        5);
    return out;
  }

  platform::TemporaryRoot root_;
  platform::UiDriver ui_;
  LocalServices& services_ = sharedLocalServices();
  FDAnalytics::Ptr tracker_;
  std::size_t eventsBefore_ = 0;
  std::shared_ptr<ContainerShell> shell_ = std::make_shared<ContainerShell>();
  std::shared_ptr<QuietTransferQueues> queues_ = std::make_shared<QuietTransferQueues>();
};

// The environment table's "trackers" entry (without braces or comma): the
// usage tracker's and the device id's settings of the wire tests, sending to
// the usage-tracking service at `usageURL`.
inline std::string trackersTableEntry(const std::string& usageURL) {
  return "'trackers': {'rc4_payload_key': '" + qkmc_wire_test::payloadKey() + "', 'collection_server': '" + usageURL +
         "', 'usage_collection_host': '" + usageURL.substr(usageURL.find("//") + 2) + "', 'usage_app_key': '" +
         qkmc_wire_test::kAppKey + "', 'usage_app_secret': '" + qkmc_wire_test::kSecret +
         "', 'qkdid_pack_constant': '" + qkdid_test::packConstant() + "', 'qkdid_check_key': '" +
         qkdid_test::kCheckKey + "', 'aid_token_constant': '" + qkdid_test::kTokenConstant + "'}";
}

// The whole application launched as its process entry launches it
// (QMLaunchApplication), over the usage tracker's start fixture: a UI
// driver, virtual time from the wire tests' start, a fresh user record, the
// environment table's trackers entry at the fixture's usage-tracking
// service with the shared services' entries (and `extraTableEntries`), and
// quiet transfer queues installed. The launch settles and has a window.
//
// Hooks, in their order: `prepareServices` (the test's own services, before
// the table points at them), `beforeLaunch` (what the test stores or
// installs before the launch); a fixture whose tests launch themselves
// answers false from `launchesAtSetUp`. A fatal failure in a hook stops the
// set-up there. The tear-down uninstalls the shell, the transfer queues and
// the usage tracker, releases the shared services' stalls (then
// `releaseOwnServices`), lets the loop run idle (then `afterLoopIdle`),
// signs out of the gateway client and the session, forgets the user,
// releases the database, closes the record store and clears the
// application's delegate. A fixture with steps of its own before all that
// overrides TearDown and calls this one last.
//
// Threads: the test's thread (the main thread). Ownership: the fixture owns
// the driver, the delegate and the queues; the services are the program's.
class LaunchedApplicationTest : public qktest::StartFixture {
 protected:
  void SetUp() override {
    StartFixture::SetUp();
    ui_.emplace();
    platform::Clock::useVirtualTime(qkmc_wire_test::kStart);
    forgetUser();
    prepareServices();
    if (HasFatalFailure()) return;
    QMEnvConfig::overrideTableText("{" + trackersTableEntry(service_.baseURL()) + ", " +
                                   services_.tableEntries() + extraTableEntries() + "}");
    QMTransferQueues::install(queues_);
    beforeLaunch();
    if (HasFatalFailure() || !launchesAtSetUp()) return;
    delegate_ = QMLaunchApplication();
    ui_->settle();
    ASSERT_TRUE(delegate_->window());
  }
  void TearDown() override {
    QMApplicationShell::install(nullptr);
    QMTransferQueues::install(nullptr);
    QMUsageTracker::setShared(nullptr);
    services_.service.releaseStalls();
    releaseOwnServices();
    platform::MainLoop::shared().runUntilIdle();
    afterLoopIdle();
    QMRPCClient::sharedClient()->logoutWithCompletion(nullptr);
    if (auto session = QMSessionService::sharedService()) session->processUserLogout();
    forgetUser();
    QMDBManager::releaseSharedInstance();
    platform::RecordStore::shared().close();
    platform::Application::shared().setDelegate(nullptr);
    delegate_ = nullptr;
    ui_.reset();
    StartFixture::TearDown();
  }

  // More entries of the environment table, each after a comma.
  virtual std::string extraTableEntries() const { return {}; }
  virtual void prepareServices() {}
  virtual void beforeLaunch() {}
  virtual bool launchesAtSetUp() const { return true; }
  virtual void releaseOwnServices() {}
  virtual void afterLoopIdle() {}

  std::optional<platform::UiDriver> ui_;
  LocalServices& services_ = sharedLocalServices();
  std::shared_ptr<AppDelegate> delegate_;
  std::shared_ptr<QuietTransferQueues> queues_ = std::make_shared<QuietTransferQueues>();
};

}  // namespace shell_test
