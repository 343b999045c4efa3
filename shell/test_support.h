// The shell tests' fixture: a fresh application root (user defaults,
// keychain, folders) and the local account service, gateway with its
// push-token store, update service and data-collection service on loopback (one set for the
// program), with the environment table pointed at them; a signed-in user
// record made as a sign-in leaves it; the application's top over a root
// container; and a wait for a log line.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/Startup/QMApplicationShell.h"
#include "app/Tundro/Tundro.h"
#include "platform/core/log.h"
#include "platform/core/main_loop.h"
#include "platform/foundation/test_support.h"
#include "platform/foundation/user_defaults.h"
#include "service/Core/Env/QMEnvConfig.h"
#include "service/Models/QMConfig.h"
#include "service/Models/QMUserInfo.h"
#include "service/RPC/QMRPCClient.h"
#include "session/QMTransferQueues.h"
#include "shell/QMRootViewController.h"
#include "testing/account_service.h"
#include "testing/gateway_service.h"
#include "testing/local_service.h"
#include "testing/push_token_service.h"
#include "testing/track_service.h"
#include "testing/update_service.h"

namespace shell_test {

inline constexpr const char* kUser = "alice";
inline constexpr const char* kUid = "U-alice";

// The services and the table entries that point at them.
class LocalServices {
 public:
  LocalServices() {
    accounts = std::make_shared<localsvc::AccountService>("cid", "csecret");
    gateway = std::make_shared<localsvc::GatewayService>(accounts, "127.0.0.1");
    tokens = std::make_shared<localsvc::PushTokenService>(gateway);
    update = std::make_shared<localsvc::UpdateService>(kTundroProjectSlug, "127.0.0.1");
    track = std::make_shared<localsvc::TrackService>();
    for (const auto& s :
         std::initializer_list<std::shared_ptr<localsvc::Service>>{accounts, gateway, tokens, update, track})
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
  std::shared_ptr<localsvc::UpdateService> update;
  std::shared_ptr<localsvc::TrackService> track;
};

// One set of services for the whole test program, started on first use and
// kept for the process: the shared update client keeps the address it was
// first made with, so every launch must meet the same services.
inline LocalServices& sharedLocalServices() {
  static LocalServices* services = [] {
    auto* s = new LocalServices();
    EXPECT_TRUE(s->start());
    return s;
  }();
  return *services;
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

}  // namespace shell_test
