// The album model tests' fixtures. `AlbumModelTest`: a fresh application
// root, the device zone pinned to Asia/Shanghai, a signed-in user's database
// opened by QMDBManager (every album table made), and the sqlite3
// command-line tool as the oracle of what the file holds.
// `PhotoServiceTest` adds the virtual clock and the local gateway, drive,
// file storage and photo service over real HTTP, with the gateway client
// signed in as the database's user.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "album/model/Sync/QMRunerBase.h"
#include "platform/core/clock.h"
#include "platform/core/log.h"
#include "platform/core/main_loop.h"
#include "platform/db/record.h"
#include "platform/db/sqlite_database.h"
#include "platform/foundation/test_support.h"
#include "platform/text/date_format.h"
#include "service/Core/Common/CommonUtil.h"
#include "service/Core/Env/QMEnvConfig.h"
#include "service/Core/QMDataBase/QMDBManager.h"
#include "service/Models/QMUserInfo.h"
#include "service/RPC/QMRPCClient.h"
#include "testing/drive_service.h"
#include "testing/gateway_call.h"
#include "testing/gateway_service.h"
#include "testing/local_service.h"
#include "testing/photo_service.h"
#include "testing/storage_service.h"

namespace albumtest {

// Progress values and completions of a runner as its delegate heard them.
class RecordingDelegate : public QMRunnerDelegate {
 public:
  void qmRunnerProgressUpdated(QMRunerBase&, float progress) override {
    std::lock_guard lock(mu_);
    progress_.push_back(progress);
  }
  void qmRunnerCompleted(QMRunerBase&, const std::shared_ptr<QMRunerResult>&) override { ++completions_; }
  std::vector<float> progress() const {
    std::lock_guard lock(mu_);
    return progress_;
  }
  int completions() const { return completions_.load(); }

 private:
  mutable std::mutex mu_;
  std::vector<float> progress_;
  std::atomic<int> completions_{0};
};

class AlbumModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::MainLoop::shared().bindToCurrentThread();
    previousZone_ = platform::TimeZone::device();
    platform::TimeZone::setDevice(*platform::TimeZone::named("Asia/Shanghai"));
    root_ = std::make_unique<platform::TemporaryRoot>();
    ASSERT_TRUE(QMDBManager::reInitializeSharedInstanceWithUserId("U-album"));
  }
  void TearDown() override {
    platform::MainLoop::shared().runUntilIdle();
    QMDBManager::releaseSharedInstance();
    platform::RecordStore::shared().close();
    root_.reset();
    platform::TimeZone::setDevice(previousZone_);
  }

  // What the sqlite3 tool prints for `sql` on the open database file.
  static std::string sqlite3(const std::string& sql) {
    return platform::commandOutput("sqlite3 -batch '" + platform::RecordStore::shared().path() + "' \"" + sql +
                                   "\" 2>&1");
  }

  // The statements the database ran while `body` ran.
  template <typename Body>
  static std::vector<std::string> statementsOf(Body body) {
    platform::LogCapture capture;
    platform::RecordStore::shared().inDatabase([](platform::SQLiteDatabase* db) { db->setTraceEnabled(true); });
    body();
    platform::RecordStore::shared().inDatabase([](platform::SQLiteDatabase* db) { db->setTraceEnabled(false); });
    std::vector<std::string> out;
    for (const auto& line : capture.lines()) {
      if (line.message.starts_with("trace: ")) out.push_back(line.message.substr(7));
    }
    return out;
  }

  std::unique_ptr<platform::TemporaryRoot> root_;
  platform::TimeZone previousZone_ = platform::TimeZone::utc();
};

// The database's user.
inline constexpr const char* kAlbumUid = "U-album";

class PhotoServiceTest : public AlbumModelTest {
 protected:
  void SetUp() override {
    AlbumModelTest::SetUp();
    platform::Clock::useVirtualTime();
    QMUserInfo::getInstance().reset();
    storage_ = std::make_shared<localsvc::StorageBackend>();
    gateway_ = std::make_shared<localsvc::GatewayService>(nullptr, "127.0.0.1");
    drive_ = std::make_shared<localsvc::DriveService>(gateway_, data_.path());
    photos_ = std::make_shared<localsvc::PhotoService>(gateway_, drive_, storage_, data_.path());
    service_.addService(gateway_);
    service_.addService(drive_);
    service_.addService(photos_);
    addServices();
    ASSERT_TRUE(service_.start());
    QMEnvConfig::overrideTableText("{'apple1': {'default': '" + service_.baseURL() + "/apple1'}}");
    sid_ = gateway_->openSession(kAlbumUid);
    auto provider = QMRPCClient::sharedClient()->rpcCredentialProvider();
    provider->setUserId(kAlbumUid);
    provider->setSessionId(sid_);
  }

  void TearDown() override {
    service_.releaseStalls();
    platform::MainLoop::shared().runUntilIdle();
    QMRPCClient::sharedClient()->logoutWithCompletion(nullptr);
    service_.stop();
    QMEnvConfig::overrideTableText(std::nullopt);
    platform::Clock::useRealTime();
    AlbumModelTest::TearDown();
  }

  static std::string b64(const std::string& s) { return CommonUtil::encBase64Str(s); }

  // Adds a derived fixture's services before the service starts.
  virtual void addServices() {}

  // Stores content and commits it as a photo at `path` (of `time` when
  // given); answers its fast hash.
  std::string commitPhoto(const std::string& path, std::uint8_t seed, std::optional<std::int64_t> time = {}) {
    platform::Bytes bytes(1000 + seed);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(seed * 31 + i);
    const auto content = storage_->addContent(bytes, "photo.jpg");
    const std::string hash = localsvc::PhotoService::fastHash(bytes);
    platform::Value para{{"uid", kAlbumUid}, {"sid", sid_}, {"path", b64(path)}, {"gcid", content.gcid},
                         {"fileSize", static_cast<std::int64_t>(bytes.size())}, {"tesselid", content.id},
                         {"uploadType", "1"}, {"hash", hash}};
    if (time) para["modifyTime"] = *time;
    auto [errNo, data] = localsvc::callGateway(service_.port(), "addFile", para, "127.0.0.1");
    EXPECT_EQ(errNo, "0") << path;
    return hash;
  }

  platform::TemporaryFolder data_;
  std::shared_ptr<localsvc::StorageBackend> storage_;
  std::shared_ptr<localsvc::GatewayService> gateway_;
  std::shared_ptr<localsvc::DriveService> drive_;
  std::shared_ptr<localsvc::PhotoService> photos_;
  localsvc::LocalService service_;
  std::string sid_;
};

}  // namespace albumtest
