// The camera-roll scan's fixture: the upload engine's (a signed-in user with a
// real database file, the local gateway, drive and file storage, an engine)
// with the local photo service behind the gateway, the device zone pinned to
// Asia/Shanghai, the application active and a backup manager over the engine
// as the signed-in user's. Helpers write the camera roll, store a photo at the
// service, run a scan off the main thread while the main loop runs, and
// record a runner's progress.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "album/model/Assets/test_support.h"
#include "album/model/test_support.h"
#include "album/model/Backup/QMBackupManager.h"
#include "album/model/Sync/QMMomentScanRunner.h"
#include "platform/text/date_format.h"
#include "platform/ui/application.h"
#include "service/Core/Common/CommonUtil.h"
#include "service/Models/QMConfig.h"
#include "testing/gateway_call.h"
#include "testing/photo_service.h"
#include "transfer/Services/QMUploadManager/test_support.h"

namespace scantest {

// The asset URL of a photo of the library written by assettest::writeLibrary.
inline std::string urlOf(const std::string& id, const std::string& ext = "JPG") {
  return "assets-library://asset/asset." + ext + "?id=" + id + "&ext=" + ext;
}

using albumtest::RecordingDelegate;

class ScanTest : public uploadtest::UploadEngineTest {
 protected:
  void addServices(localsvc::LocalService& service) override {
    photos_ = std::make_shared<localsvc::PhotoService>(gateway_, drive_, backend_, serviceData_.path() + "/drive-data");
    service.addService(photos_);
  }
  void SetUp() override {
    UploadEngineTest::SetUp();
    previousZone_ = platform::TimeZone::device();
    platform::TimeZone::setDevice(*platform::TimeZone::named("Asia/Shanghai"));
    platform::Application::shared().setApplicationState(platform::ApplicationState::Active);
    ASSERT_TRUE(drive_->addFolder(uploadtest::kUid, kDefaultPhotoBackupPath));
    // The gate closed: backup tasks wait in the engine where the test counts them.
    QMConfig::sharedInstance().setAutoBackupEnable(false);
    QMConfig::sharedInstance().setEnableBackupWithoutCharging(true);
    makeEngine();
    manager_ = QMBackupManager::create(engine_);
    QMBackupManager::setCurrent(manager_);
    loop().runUntilIdle();
  }
  void TearDown() override {
    QMBackupManager::setCurrent(nullptr);
    manager_.reset();
    UploadEngineTest::TearDown();
    platform::TimeZone::setDevice(previousZone_);
  }

  // Runs the scan on a thread of its own while this thread runs the main
  // loop; when it has not ended after `seconds` of real time, moves the clock
  // past the library's time limit so that it does. False in that case.
  bool runScan(QMMomentScanRunner& runner, double seconds = 60) {
    std::atomic<bool> done{false};
    std::thread thread([&] {
      runner.execute();
      done = true;
    });
    const bool ended = loop().runUntil([&] { return done.load(); }, seconds);
    while (!done) {
      platform::Clock::advance(QMMomentScanRunner::kEnumerationTimeLimit + 1);
      loop().runUntil([&] { return done.load(); }, 1);
    }
    thread.join();
    loop().runUntilIdle();
    return ended;
  }

  // Stores the bytes at the photo service as the photo `name` of the backup folder.
  void holdAtService(const platform::Bytes& bytes, const std::string& name) {
    const auto content = backend_->addContent(bytes, name, uploadtest::kAppKey);
    auto [errNo, data] = localsvc::callGateway(
        service_->port(), "addFile",
        platform::Value{{"uid", uploadtest::kUid},
                        {"sid", endpoints_.sid},
                        {"path", CommonUtil::encBase64Str(std::string(kDefaultPhotoBackupPath) + "/" + name)},
                        {"gcid", content.gcid},
                        {"fileSize", static_cast<std::int64_t>(bytes.size())},
                        {"tesselid", content.id},
                        {"uploadType", "1"},
                        {"hash", localsvc::PhotoService::fastHash(bytes)}},
        "127.0.0.1");
    ASSERT_EQ(errNo, "0") << name;
  }

  // The local paths of the backup tasks, oldest task first.
  static std::vector<std::string> backupTaskPaths() {
    std::vector<std::string> paths;
    for (const auto& t : QMUploadTask::instancesWhere("taskSource = ? ORDER BY taskId", {QMUploadTaskSourceBackup}))
      paths.push_back(t->localPath.value_or(""));
    return paths;
  }

  std::shared_ptr<localsvc::PhotoService> photos_;
  std::shared_ptr<QMBackupManager> manager_;
  platform::TimeZone previousZone_ = platform::TimeZone::utc();
};

}  // namespace scantest
