// The file service tests' fixture: a signed-in user with a real database
// file, and the local service (account service, gateway and drive) on
// loopback, its drive kept in a data folder that outlives restarts.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/core/clock.h"
#include "platform/core/main_loop.h"
#include "platform/core/notification_center.h"
#include "platform/db/record.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/test_support.h"
#include "platform/foundation/user_defaults.h"
#include "service/Core/Env/QMEnvConfig.h"
#include "service/Core/HTTP/ServerError.h"
#include "service/Core/QMDataBase/QMDBManager.h"
#include "service/Models/QMUserInfo.h"
#include "service/RPC/QMRPCClient.h"
#include "service/Core/Common/CommonUtil.h"
#include "testing/account_service.h"
#include "testing/drive_service.h"
#include "testing/gateway_service.h"
#include "testing/local_service.h"
#include "transfer/Services/QMFileService/QMFile.h"
#include "transfer/Services/QMFileService/QMFileService.h"

namespace file_service_test {

inline constexpr const char* kUid = "U-alice";

// What a completion received.
struct Answer {
  bool done = false;
  XRAPIResponsePtr response;
  bool success = false;
  platform::Value data;

  std::shared_ptr<QMFetchResult> result() const { return data.object<QMFetchResult>(); }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    if (auto r = result())
      for (const auto& f : r->items()) out.push_back(f->fileName);
    return out;
  }
  bool hasError(const char* domain, std::int64_t code) const {
    return response && response->error && response->error->is(domain, code);
  }
};

class DriveFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::MainLoop::shared().bindToCurrentThread();
    platform::UserDefaults::standard().reload();
    dataFolder_ = root_.path() + "/drive-data";
    startService();
    QMUserInfo& user = QMUserInfo::getInstance();
    user.reset();
    user.setUserName("alice");
    user.setUserID(kUid);
    user.setDownloadServerList({"http://dl0.example", "http://dl1.example"});
    QMDBManager::reInitializeSharedInstanceWithUserId(kUid);
    fileService_ = QMFileService::create();
    observation_ = platform::NotificationCenter::defaultCenter().addObserver(
        QMFileServiceFolderUpdatedNotification, nullptr, nullptr,
        [this](const platform::Notification& n) { notifications_.push_back(n.userInfo); });
  }

  void TearDown() override {
    observation_.remove();
    if (service_) service_->releaseStalls();
    platform::MainLoop::shared().runUntil([&] { return fileService_->listingsInFlight() == 0; }, 5);
    platform::MainLoop::shared().runUntilIdle();
    platform::Clock::useRealTime();
    QMEnvConfig::overrideTableText(std::nullopt);
    QMDBManager::releaseSharedInstance();
    platform::RecordStore::shared().close();
  }

  // (Re)starts the local service over the same data folder, and signs the
  // client in with a fresh session.
  void startService() {
    if (service_) service_->stop();
    service_ = std::make_unique<localsvc::LocalService>();
    accounts_ = std::make_shared<localsvc::AccountService>("cid", "csecret");
    gateway_ = std::make_shared<localsvc::GatewayService>(accounts_, "127.0.0.1");
    drive_ = std::make_shared<localsvc::DriveService>(gateway_, dataFolder_);
    service_->addService(accounts_);
    service_->addService(gateway_);
    service_->addService(drive_);
    ASSERT_TRUE(service_->start());
    const std::string base = service_->baseURL();
    QMEnvConfig::overrideTableText("{'apple1': {'default': '" + base + "/apple1'}, 'web_api': {'default': '" + base +
                                   "/api'}, 'share_link': {'default': '" + base + "'}}");
    sid_ = gateway_->openSession(kUid);
    auto credential = QMRPCClient::sharedClient()->rpcCredentialProvider();
    credential->setUserId(kUid);
    credential->setSessionId(sid_);
  }

  XRAPICompletion capture(Answer& a) {
    return [&a](const XRAPIResponsePtr& r, bool ok, const platform::Value& d) {
      a.done = true;
      a.response = r;
      a.success = ok;
      a.data = d;
    };
  }
  // The limit only ends a wait whose answer never comes; a loaded machine
  // (sanitizers, parallel tests) can take several seconds for a real one.
  void waitFor(const Answer& a) {
    ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return a.done; }, 30)) << "no answer";
  }
  // Waits until every listing that asked the server has applied its answer.
  void settle() {
    ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return fileService_->listingsInFlight() == 0; }));
    platform::MainLoop::shared().runUntilIdle();
  }
  Answer list(const std::string& path, QMFetchRange range = {0, 50}) {
    Answer a;
    fileService_->fetchFilesWithPath(path, range, capture(a));
    waitFor(a);
    return a;
  }
  int listingCalls() const { return gateway_->callCount("getFileListWithSorting"); }
  // The last call of an action as the gateway received it.
  platform::Value lastPara(const std::string& action) const {
    platform::Value para;
    for (const auto& c : gateway_->calls())
      if (c.action == action) para = c.para;
    return para;
  }
  static std::string b64(const std::string& s) { return CommonUtil::encBase64Str(s); }
  // The stored rows of a folder, in server order.
  static std::vector<std::string> storedNames(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& f : QMFile::instancesWhere("parentPath = ? ORDER BY serverOrder", {folder}))
      out.push_back(f->fileName);
    return out;
  }

  platform::TemporaryRoot root_;
  std::string dataFolder_;
  std::unique_ptr<localsvc::LocalService> service_;
  std::shared_ptr<localsvc::AccountService> accounts_;
  std::shared_ptr<localsvc::GatewayService> gateway_;
  std::shared_ptr<localsvc::DriveService> drive_;
  std::string sid_;
  std::shared_ptr<QMFileService> fileService_;
  platform::Observation observation_;
  std::vector<platform::Value> notifications_;
};

}  // namespace file_service_test
