// Test fixture of the messages screens: the local update service of the test
// program (app/Tundro/test_support.h) and a local account service, gateway
// and drive on loopback, the user "U-bob" signed in at the gateway with a
// real per-user database, the network reachable, and the UI driver's window
// as the application's.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "app/Tundro/test_support.h"
#include "app/View/QMProgressController.h"
#include "app/View/test_support.h"
#include "platform/core/main_loop.h"
#include "platform/db/record.h"
#include "platform/foundation/network_monitor.h"
#include "platform/foundation/test_support.h"
#include "platform/foundation/user_defaults.h"
#include "platform/image/named_images.h"
#include "platform/text/resources.h"
#include "platform/ui/ui_driver.h"
#include "service/Core/Common/CommonUtil.h"
#include "service/Core/Env/QMEnvConfig.h"
#include "service/Core/QMDataBase/QMDBManager.h"
#include "service/Models/QMUserInfo.h"
#include "service/RPC/QMRPCClient.h"
#include "testing/account_service.h"
#include "testing/drive_service.h"
#include "testing/gateway_service.h"
#include "testing/local_service.h"

namespace message_test {

// The user IDs the fixture signs in with: bob is always signed in, and alice is there for tests
// that need a second user.
inline constexpr const char* kBob = "U-bob";
inline constexpr const char* kAlice = "U-alice";

class MessagesFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // The main loop is bound to the test's thread first, because the waits and UI settling below
    // run on it.
    platform::MainLoop::shared().bindToCurrentThread();
    platform::UserDefaults::standard().reload();
    platform::NetworkMonitor::shared().setStatus(platform::NetworkStatus::ReachableViaWiFi);
    ui_.settle();
    // The update service is shared across tests, so its requests, scripts and events are cleared
    // here instead of being made again.
    update_.host.clearRequests();
    update_.host.clearScripts();
    update_.update->setEventsCode(0);
    update_.update->setEvents({});
    accounts_ = std::make_shared<localsvc::AccountService>("cid", "csecret");
    // Each service is built on the one before it: the gateway uses the accounts, and the drive
    // uses the gateway and keeps its data under the temporary root.
    gateway_ = std::make_shared<localsvc::GatewayService>(accounts_, "127.0.0.1");
    drive_ = std::make_shared<localsvc::DriveService>(gateway_, root_.path() + "/drive-data");
    service_.addService(accounts_);
    service_.addService(gateway_);
    service_.addService(drive_);
    ASSERT_TRUE(service_.start());
    // The environment table can only point "tundro" and "apple1" at the local hosts once the
    // services have started and their base URLs are known.
    QMEnvConfig::overrideTableText("{'tundro': {'default': '" + update_.host.baseURL() + "'}, 'apple1': {'default': '" +
                                   service_.baseURL() + "/apple1'}}");
    QMUserInfo& user = QMUserInfo::getInstance();
    user.reset();
    user.setUserName("bob");
    // The per-user database is opened for bob before signing in, so code that runs after sign-in
    // finds it.
    ASSERT_TRUE(QMDBManager::reInitializeSharedInstanceWithUserId(kBob));
    signIn(kBob);
  }

  void TearDown() override {
    // The gateway's "acceptShareGroup" action is released before the window and the services are
    // torn down.
    gateway_->releaseAction("acceptShareGroup");
    ui_.window().setRootViewController(nullptr);
    // The root controller is removed, then pending main-loop work is drained, so nothing runs
    // against services that have stopped.
    platform::MainLoop::shared().runUntilIdle();
    service_.stop();
    platform::NetworkMonitor::shared().setStatus(platform::NetworkStatus::ReachableViaWiFi);
    QMUserInfo::getInstance().reset();
    QMEnvConfig::overrideTableText(std::nullopt);
    QMDBManager::releaseSharedInstance();
    platform::RecordStore::shared().close();
    platform::UserDefaults::standard().reload();
  }

  void signIn(const std::string& uid) {
    // The ID is set in both places the client reads it, the user info and the RPC credential, and
    // the credential also gets a session the gateway opened for that user.
    QMUserInfo::getInstance().setUserID(uid);
    auto credential = QMRPCClient::sharedClient()->rpcCredentialProvider();
    credential->setUserId(uid);
    credential->setSessionId(gateway_->openSession(uid));
  }

  // Real time, at most 30 s (a loaded machine may take seconds for an answer).
  template <typename Pred>
  bool waitUntil(Pred done) {
    // The UI is settled before every check. The method returns runUntil's answer once the
    // predicate holds or 30 seconds pass.
    return platform::MainLoop::shared().runUntil(
        [&] {
          ui_.settle();
          return done();
        },
        30);
  }

  // The message of the progress overlay's panel in the window, or "".
  std::string overlayMessage() const {
    std::string found;
    // Walks the whole view tree depth-first. If more than one panel is found, the last one visited
    // wins.
    std::function<void(platform::View&)> walk = [&](platform::View& v) {
      if (auto* panel = dynamic_cast<QMProgressView*>(&v))
        if (panel->messageLabel()) found = panel->messageLabel()->text();
      for (const auto& child : v.subviews()) walk(*child);
    };
    walk(ui_.window());
    return found;
  }

  // The order of the members matters: the driver is made after the temporary root, and the window
  // delegate needs the driver. They are destroyed in reverse order.
  platform::TemporaryRoot root_;
  platform::UiDriver ui_;
  ScopedWindowDelegate delegate_{ui_};
  tundro_test::SharedService& update_ = tundro_test::sharedService();
  localsvc::LocalService service_;
  std::shared_ptr<localsvc::AccountService> accounts_;
  std::shared_ptr<localsvc::GatewayService> gateway_;
  std::shared_ptr<localsvc::DriveService> drive_;
};

}  // namespace message_test
