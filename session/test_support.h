// The session tests' fixture: the local account service and gateway on
// loopback, a fresh application root (user defaults, keychain, folders),
// password sign-ins as the login screen makes them, and doubles of the album
// module, the transfer queues and the usage tracker that write what they are
// asked into one journal.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/Fieldmill/QMUsageTracker.h"
#include "platform/core/clock.h"
#include "platform/core/main_loop.h"
#include "platform/core/notification_center.h"
#include "platform/db/record.h"
#include "platform/foundation/test_support.h"
#include "platform/foundation/user_defaults.h"
#include "service/Core/Env/QMEnvConfig.h"
#include "service/Core/QMDataBase/QMDBManager.h"
#include "service/Models/LoginParser.h"
#include "service/Models/QMConfig.h"
#include "service/Models/QMUserInfo.h"
#include "service/RPC/QMRPCClient.h"
#include "session/QMAlbumModule.h"
#include "session/QMTransferQueues.h"
#include "testing/account_service.h"
#include "testing/gateway_service.h"
#include "testing/local_service.h"

namespace session_test {

using Journal = std::shared_ptr<std::vector<std::string>>;

// Pause and services calls go to the shared journal. The folder is kept, so downloadDirectoryPath
// answers the last folder set, or an empty string before any is set.
class RecordingTransferQueues : public QMTransferQueues {
 public:
  explicit RecordingTransferQueues(Journal journal) : journal_(std::move(journal)) {}
  void pauseQueues() override { journal_->push_back("pause queues"); }
  void setDownloadDirectoryPath(const std::string& folder) override {
    folder_ = folder;
    journal_->push_back("download folder");
  }
  std::string downloadDirectoryPath() const override { return folder_; }
  void ensureServices() override { journal_->push_back("transfer services"); }

 private:
  Journal journal_;
  std::string folder_;
};

// Made by RecordingAlbumModule. Refresh and resume go to the journal, removals collect in
// `removed`, and the policy questions answer the public fields, which a test sets before the
// session asks.
class RecordingBackupManager : public QMPhotoBackupManager {
 public:
  explicit RecordingBackupManager(Journal journal) : journal_(std::move(journal)) {}
  void refreshBackupServerPath() override { journal_->push_back("refresh backup path"); }
  // Removals bypass the journal, so the order of the journaled steps is the same whether or not
  // photos were removed.
  void removePhotosFromBackup(const std::vector<std::string>& assetURLs) override {
    removed.insert(removed.end(), assetURLs.begin(), assetURLs.end());
  }
  void resumeUpload() override { journal_->push_back("resume uploads"); }
  bool canStartAutoBackup() const override { return canBackUp; }
  std::int64_t getWaitingUploadPictureCount() const override { return waiting; }
  bool appNeedsBackground() const override { return needsBackground; }
  std::optional<std::string> backupServerPath() override { return path; }
  // Sets the folder as the photo service's answer does: kept and announced.
  void setBackupServerPath(std::string folder) {
    path = std::move(folder);
    // Posted after the path is stored, so an observer that reads backupServerPath() in its handler
    // sees the new folder.
    platform::NotificationCenter::defaultCenter().post(kPicBackupServerPathChangedNotification);
  }
  std::vector<std::string> removed;  // written on the deletion's queue, read after it answered
  // What the policy answers (main thread).
  bool canBackUp = false;
  std::int64_t waiting = 0;
  bool needsBackground = false;
  std::optional<std::string> path;

 private:
  Journal journal_;
};

// A moment sync that records the syncs started.
class RecordingMomentSync : public QMMomentSyncing {
 public:
  explicit RecordingMomentSync(Journal journal) : journal_(std::move(journal)) {}
  bool haveEverSynced() const override { return everSynced; }
  bool isCurrentSyncUnfinished() const override { return unfinished; }
  // The entry is built from the flags in order: force and reload true with autoRetry false give
  // "sync forced reloading", and all false give "sync". The completion, when given, runs before
  // startSync returns, with `succeeded`, `changed` and no error.
  void startSync(bool force, bool autoRetry, bool reload, SyncCompletion completion) override {
    journal_->push_back(std::string("sync") + (force ? " forced" : "") + (autoRetry ? " retrying" : "") +
                        (reload ? " reloading" : ""));
    if (completion) completion(succeeded, changed, std::nullopt);
  }
  bool everSynced = false;
  bool unfinished = false;
  // What each sync's completion answers.
  bool succeeded = true;
  bool changed = false;

 private:
  Journal journal_;
};

// Each make call journals and returns a new double that writes to the same journal, so the
// manager's and the sync's steps interleave with the module's own in one ordered list.
class RecordingAlbumModule : public QMAlbumModule {
 public:
  explicit RecordingAlbumModule(Journal journal) : journal_(std::move(journal)) {}
  std::shared_ptr<QMPhotoBackupManager> makeBackupManager() override {
    journal_->push_back("new backup manager");
    return std::make_shared<RecordingBackupManager>(journal_);
  }
  std::shared_ptr<QMMomentSyncing> reInitializeMomentSync() override {
    journal_->push_back("new moment sync");
    return std::make_shared<RecordingMomentSync>(journal_);
  }
  void releaseMomentSync() override { journal_->push_back("release moment sync"); }
  void reloadFastHashAssetURLsFromDB() override { journal_->push_back("reload fast hashes"); }
  void cancelAllRemainingShareTasks() override { journal_->push_back("cancel share uploads"); }
  // Each call's ids become one entry of deleteCalls, and the answer is whatever deletionError
  // holds at that moment.
  platform::OptionalError deleteQMPicturesWithIDArray(const std::vector<std::string>& photoIds) override {
    deleteCalls.push_back(photoIds);
    return deletionError;
  }
  // Set before the deletion; read after it answered.
  platform::OptionalError deletionError;
  std::vector<std::vector<std::string>> deleteCalls;

 private:
  Journal journal_;
};

class RecordingUsageTracker : public QMUsageTracker {
 public:
  explicit RecordingUsageTracker(Journal journal) : journal_(std::move(journal)) {}
  // Called with ("alice", "U-alice"), this writes "usage account alice U-alice".
  void updateUserAccount(const std::string& userName, const std::string& userId) override {
    journal_->push_back("usage account " + userName + " " + userId);
  }

 private:
  Journal journal_;
};

class SessionFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // Bound first, so the runUntil calls in passwordSignIn and runUntilIdle in TearDown run the
    // main loop on the test's thread.
    platform::MainLoop::shared().bindToCurrentThread();
    platform::UserDefaults::standard().reload();
    // Cleared before the services start, so a user record or token left by an earlier test in the
    // same process does not reach this one.
    forgetUser();
    accounts_ = std::make_shared<localsvc::AccountService>("cid", "csecret");
    gateway_ = std::make_shared<localsvc::GatewayService>(accounts_, "127.0.0.1");
    service_.addService(accounts_);
    service_.addService(gateway_);
    // A fatal failure here skips the rest of SetUp and the test body; gtest still runs TearDown.
    ASSERT_TRUE(service_.start());
    const std::string base = service_.baseURL();
    // The file-storage hosts are never reached here; they only keep clients on loopback.
    const std::string host = "127.0.0.1:" + std::to_string(service_.port());
    // Every endpoint the clients read from the table points at the local service. key_secret is
    // the same "cid"/"csecret" pair the account service was made with.
    QMEnvConfig::overrideTableText("{'apple1': {'default': '" + base + "/apple1'}, 'web_api': {'default': '" + base +
                                   "/api'}, 'tundro': {'default': '" + base + "'}, 'tessel_api_up_down': {'default': ['" + host +
                                   "', '" + host + "', '" + host + "']}, 'sorano': {'passportURL': " +
                                   "{'default': '" + base + "'}, 'key_secret': {'default': ['cid', 'csecret']}}}");
    // The shared client keeps the account service's address it was made with.
    auto sorano = QMRPCClient::sharedClient()->soranoClient();
    // Set on the existing client in every SetUp, with the table's pair, so its password grant goes
    // to this test's token URL.
    sorano->setAppKey("cid");
    sorano->setAppSecret("csecret");
    sorano->setOAuthURL(base + "/oauth2/token");
    // Both accounts take the password "pw" that passwordSignIn always sends; the gateway answers
    // "U-alice" and "U-bob" as their user ids.
    for (const char* name : {"alice", "bob"}) {
      accounts_->addAccount(name, "pw");
      gateway_->setUserId(name, std::string("U-") + name);
    }
    // The doubles go in last. TearDown installs nullptr for each, so later tests get the
    // application's own implementations back.
    QMTransferQueues::install(queues_);
    QMAlbumModule::install(album_);
    QMUsageTracker::setShared(usage_);
  }

  void TearDown() override {
    // The doubles are uninstalled first, so the logout and the clearing below no longer reach this
    // test's doubles.
    QMTransferQueues::install(nullptr);
    QMAlbumModule::install(nullptr);
    QMUsageTracker::setShared(nullptr);
    service_.releaseStalls();
    // Queued main-loop work runs here, before the client logs out and the database and record
    // store are released.
    platform::MainLoop::shared().runUntilIdle();
    QMRPCClient::sharedClient()->logoutWithCompletion(nullptr);
    forgetUser();
    QMDBManager::releaseSharedInstance();
    platform::RecordStore::shared().close();
    platform::Clock::useRealTime();
    QMEnvConfig::overrideTableText(std::nullopt);
    platform::UserDefaults::standard().reload();
  }

  // The process-wide record and settings as on a fresh install.
  static void forgetUser() {
    // Tokens are cleared along with the record. QMConfig is reset only when it was set up.
    QMUserInfo& user = QMUserInfo::getInstance();
    user.reset();
    user.setAccessToken(std::nullopt);
    user.setRefreshToken(std::nullopt);
    if (QMConfig::sharedInstance().isSetUp()) QMConfig::sharedInstance().reset();
  }

  // The account service's password grant and the gateway sign-in, then the
  // user record filled as the login screen fills it. Answers false when the
  // sign-in failed.
  bool passwordSignIn(const std::string& name) {
    bool done = false;
    XRAPIResponsePtr response;
    bool success = false;
    auto rpc = QMRPCClient::sharedClient();
    rpc->loginWithUsername(name, std::string("pw"), std::nullopt,
                           [&](const XRAPIResponsePtr& r, bool ok, const platform::Value&) {
                             done = true;
                             response = r;
                             success = ok;
                           });
    // Returns false when the loop stops waiting, when the grant reports failure or when no
    // response came. An answer that does not decode as the login answer is also a failure.
    if (!platform::MainLoop::shared().runUntil([&] { return done; }) || !success || !response) return false;
    LoginParser parser;
    auto answer = std::dynamic_pointer_cast<LoginDataEntityOutput>(parser.innerDecode(response->json(), nullptr));
    if (!answer) return false;
    QMUserInfo& user = QMUserInfo::getInstance();
    auto tokens = rpc->soranoClient()->soranoCredentialProvider();
    user.setUserName(name);
    user.setAccessToken(tokens->accessToken());
    user.setRefreshToken(tokens->refreshToken());
    user.setUserInfo(*answer);
    user.synchronize();
    return true;
  }

  // Every notification of `name` posted from now on.
  platform::Observation count(const char* name, int& counter) {
    // The counter is captured by reference, so it must outlive the observation the caller holds.
    return platform::NotificationCenter::defaultCenter().addObserver(
        name, nullptr, nullptr, [&counter](const platform::Notification&) { ++counter; });
  }

  // Declared first, so it is made before the services and settings that use the root, and
  // destroyed after them.
  platform::TemporaryRoot root_;
  localsvc::LocalService service_;
  std::shared_ptr<localsvc::AccountService> accounts_;
  std::shared_ptr<localsvc::GatewayService> gateway_;
  // Declared before the three doubles, whose initializers copy it, so they all share this one
  // vector.
  Journal journal_ = std::make_shared<std::vector<std::string>>();
  std::shared_ptr<RecordingTransferQueues> queues_ = std::make_shared<RecordingTransferQueues>(journal_);
  std::shared_ptr<RecordingAlbumModule> album_ = std::make_shared<RecordingAlbumModule>(journal_);
  std::shared_ptr<RecordingUsageTracker> usage_ = std::make_shared<RecordingUsageTracker>(journal_);
};

}  // namespace session_test
