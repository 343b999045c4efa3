// The contacts tests' fixture and the rig it stands on (also used by the
// benchmark): the local account service, gateway and contact store on
// loopback (and the data-collection service), a signed-in user on the
// shared gateway client; the fixture adds
// a fresh application and device root (the address book's file), the device
// in Chinese, and a manager of the test's own whose notifications are
// recorded. Main thread only.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "contacts/QMAddressBookManager.h"
#include "platform/addressbook/address_book.h"
#include "platform/core/clock.h"
#include "platform/core/main_loop.h"
#include "platform/core/notification_center.h"
#include "platform/foundation/device.h"
#include "platform/foundation/file_util.h"
#include "platform/foundation/json.h"
#include "platform/foundation/test_support.h"
#include "platform/foundation/user_defaults.h"
#include "platform/text/locale.h"
#include "service/Core/Env/QMEnvConfig.h"
#include "service/Models/QMConfig.h"
#include "service/Models/QMUserInfo.h"
#include "service/RPC/QMRPCClient.h"
#include "testing/account_service.h"
#include "testing/contacts_service.h"
#include "testing/gateway_service.h"
#include "testing/local_service.h"
#include "testing/track_service.h"

namespace contacts_test {

inline constexpr const char* kUid = "U-alice";

// One notification of the manager as it was posted.
struct Seen {
  std::string name;
  const void* object = nullptr;
  std::int64_t percent = -1;  // progress only
};

// A field of a contact as a device sends it: Base64 of the JSON text.
inline platform::Value field(const std::string& json) {
  return platform::Value(platform::base64Encode(reinterpret_cast<const std::uint8_t*>(json.data()), json.size()));
}

inline platform::Value json(const std::string& text) {
  auto v = platform::JSONSerialization::JSONObjectWithString(text, platform::kJSONReadingFragmentsAllowed);
  EXPECT_TRUE(v) << text;
  return v.value_or(platform::Value());
}

// The local services on loopback and a signed-in user of the shared gateway
// client. The contact store's folder lives as long as the rig.
class ContactsRig {
 public:
  // (Re)starts the local service over the same contact store and points the
  // environment and the shared client at it; false when it cannot listen.
  bool startService() {
    if (service_) service_->stop();
    service_ = std::make_unique<localsvc::LocalService>();
    accounts_ = std::make_shared<localsvc::AccountService>("cid", "csecret");
    accounts_->addAccount("alice", "pw");
    gateway_ = std::make_shared<localsvc::GatewayService>(accounts_, "127.0.0.1");
    gateway_->setUserId("alice", kUid);
    store_ = std::make_shared<localsvc::ContactsService>(gateway_, storeFolder_.path());
    track_ = std::make_shared<localsvc::TrackService>();
    service_->addService(accounts_);
    service_->addService(gateway_);
    service_->addService(store_);
    service_->addService(track_);
    if (!service_->start()) return false;
    const std::string base = service_->baseURL();
    QMEnvConfig::overrideTableText("{'apple1': {'default': '" + base + "/apple1'}, 'sorano': {'passportURL': " +
                                   "{'default': '" + base + "'}, 'key_secret': {'default': ['cid', 'csecret']}}}");
    auto sorano = QMRPCClient::sharedClient()->soranoClient();
    sorano->setAppKey("cid");
    sorano->setAppSecret("csecret");
    sorano->setOAuthURL(base + "/oauth2/token");
    return true;
  }

  // A signed-in user with live tokens and a live gateway session.
  void signIn() {
    auto tokens = accounts_->issueTokens("alice");
    QMUserInfo& user = QMUserInfo::getInstance();
    user.setUserName("alice");
    user.setUserID(kUid);
    user.setAccessToken(tokens.accessToken);
    user.setRefreshToken(tokens.refreshToken);
    const std::string sid = gateway_->openSession(kUid);
    user.setSessionID(sid);
    auto provider = QMRPCClient::sharedClient()->rpcCredentialProvider();
    provider->setUserId(kUid);
    provider->setSessionId(sid);
  }

  // Signs the user out of the shared client and forgets the environment.
  static void signOut() {
    QMRPCClient::sharedClient()->logoutWithCompletion(nullptr);
    QMUserInfo& user = QMUserInfo::getInstance();
    user.reset();
    user.setAccessToken(std::nullopt);
    user.setRefreshToken(std::nullopt);
    if (QMConfig::sharedInstance().isSetUp()) QMConfig::sharedInstance().reset();
    QMEnvConfig::overrideTableText(std::nullopt);
  }

  // Replaces the device book with persons in the stored form (book_file.h).
  static bool seedDevice(const std::string& persons, std::string* why = nullptr) {
    platform::OptionalError error;
    if (platform::ABAddressBookTesting::seed(R"({"persons": )" + persons + "}", &error)) return true;
    if (why) *why = error ? error->localizedDescription() : "";
    return false;
  }

  // Public, so that tables of cases can arrange them.
  platform::TemporaryFolder storeFolder_;
  std::unique_ptr<localsvc::LocalService> service_;
  std::shared_ptr<localsvc::AccountService> accounts_;
  std::shared_ptr<localsvc::GatewayService> gateway_;
  std::shared_ptr<localsvc::ContactsService> store_;
  std::shared_ptr<localsvc::TrackService> track_;  // the data-collection service
};

class ContactsFixture : public ::testing::Test, public ContactsRig {
 protected:
  void SetUp() override {
    platform::MainLoop::shared().bindToCurrentThread();
    platform::Clock::useVirtualTime();
    platform::UserDefaults::standard().reload();
    platform::ABAddressBookTesting::reset();
    platform::ABAddressBookTesting::setAuthorizationStatus(platform::kABAuthorizationStatusAuthorized);
    platform::Locale::setPreferredLanguages({"zh-Hans"});
    startService();
    signIn();
    manager_ = std::make_unique<QMAddressBookManager>();
    for (const char* name : {kQMAddressBookProgressNotification, kQMAddressBookBackupFinishNotification,
                             kQMAddressBookBackupErrorNotification, kQMAddressBookRestoreFinishNotification,
                             kQMAddressBookRestoreErrorNotification, kQMAddressBookBeginCommitingNotification}) {
      observations_.push_back(platform::NotificationCenter::defaultCenter().addObserver(
          name, nullptr, nullptr, [this](const platform::Notification& n) {
            seen_.push_back({n.name, n.object, n.userInfo[kQMAddressBookProgressPercentKey].isNull()
                                                   ? -1
                                                   : n.userInfo[kQMAddressBookProgressPercentKey].intValue()});
          }));
    }
  }

  void TearDown() override {
    observations_.clear();
    manager_.reset();
    platform::ABAddressBookTesting::reset();
    if (service_) service_->releaseStalls();
    platform::MainLoop::shared().runUntilIdle();
    signOut();
    platform::Locale::setPreferredLanguages({});
    platform::Device::current().reset();
    platform::Clock::useRealTime();
    platform::UserDefaults::standard().reload();
  }

  void startService() { ASSERT_TRUE(ContactsRig::startService()); }

  // Pumps the main loop until the manager posted `name` (or either of two).
  bool runUntilSeen(const char* name, const char* other = nullptr) {
    return platform::MainLoop::shared().runUntil([&] {
      for (const auto& s : seen_)
        if (s.name == name || (other && s.name == other)) return true;
      return false;
    });
  }
  // Runs a backup to its end; true when it finished.
  bool backup() {
    manager_->backupAddressToServer();
    if (!runUntilSeen(kQMAddressBookBackupFinishNotification, kQMAddressBookBackupErrorNotification)) return false;
    platform::MainLoop::shared().runUntilIdle();
    return count(kQMAddressBookBackupFinishNotification) == 1;
  }
  // Runs a restore to its end; true when it finished.
  bool restore() {
    manager_->restoreAddressFromServer();
    if (!runUntilSeen(kQMAddressBookRestoreFinishNotification, kQMAddressBookRestoreErrorNotification)) return false;
    platform::MainLoop::shared().runUntilIdle();
    return count(kQMAddressBookRestoreFinishNotification) == 1;
  }

  int count(const std::string& name) const {
    int n = 0;
    for (const auto& s : seen_) n += s.name == name;
    return n;
  }
  std::vector<std::int64_t> progress() const {
    std::vector<std::int64_t> out;
    for (const auto& s : seen_)
      if (s.name == kQMAddressBookProgressNotification) out.push_back(s.percent);
    return out;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& s : seen_)
      if (s.name != kQMAddressBookProgressNotification) out.push_back(s.name);
    return out;
  }

  // Replaces the device book with persons in the stored form (book_file.h).
  static void seedDevice(const std::string& persons) {
    std::string why;
    ASSERT_TRUE(ContactsRig::seedDevice(persons, &why)) << why;
  }
  // The stored persons without their ids and modification dates.
  static platform::Value devicePersons() {
    auto stored = platform::ABAddressBookTesting::stored();
    EXPECT_TRUE(stored);
    platform::List persons = stored ? (*stored)["persons"].list() : platform::List{};
    for (auto& p : persons) {
      p.mutableDict().erase("id");
      p.mutableDict().erase("modificationDate");
    }
    return platform::Value(std::move(persons));
  }

  // Public, so that tables of cases can arrange them.
 public:
  platform::TemporaryRoot root_;
  std::unique_ptr<QMAddressBookManager> manager_;
  std::vector<platform::Observation> observations_;
  std::vector<Seen> seen_;
};

}  // namespace contacts_test
