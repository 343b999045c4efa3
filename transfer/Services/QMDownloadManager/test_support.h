// Test fixture of the download queue: the file-storage fixture (a local
// file-storage service, a client pointed at it, virtual time, a temporary
// root), a signed-in user's database file, the download folder, and a
// download manager over the fixture's client, with the transfer states it
// posted.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/notification_center.h"
#include "platform/db/record.h"
#include "platform/foundation/file_util.h"
#include "service/Core/QMDataBase/QMDBManager.h"
#include "transfer/Services/QMDownloadManager/QMDownloadManager.h"
#include "transfer/Tessel/test_support.h"

namespace downloadtest {

inline constexpr const char* kUid = "U-dl";
inline constexpr const char* kFilePath = "/rest/1.0/file";

// Opens the user's database under the current root and points downloads at
// <root>/Downloads.
inline void openUser(const std::string& uid = kUid) {
  ASSERT_TRUE(QMDBManager::reInitializeSharedInstanceWithUserId(uid));
  QMDownloadTask::setDownloadDirectoryPath(platform::Paths::root() + "/Downloads");
}

inline void closeUser() {
  QMDBManager::releaseSharedInstance();
  platform::RecordStore::shared().close();
  QMDownloadTask::setDownloadDirectoryPath(std::nullopt);
}

inline platform::Bytes fileBytes(const std::string& path) {
  return platform::readFile(path).value_or(platform::Bytes{});
}

class DownloadFixture : public tesseltest::TesselTransferTest {
 protected:
  void SetUp() override {
    TesselTransferTest::SetUp();
    openUser();
    manager_ = QMDownloadManager::create(client_);
    stateObservation_ = platform::NotificationCenter::defaultCenter().addObserver(
        QMTransferTaskStateNotification, platform::classObject<QMDownloadTask>(), nullptr,
        [this](const platform::Notification& n) {
          states_.push_back(n.userInfo.find(QMTransferTaskStateKey)->intValue());
        });
  }
  void TearDown() override {
    stateObservation_.remove();
    manager_.reset();
    TesselTransferTest::TearDown();
    closeUser();
  }

  // Pumps the main loop until `done` holds.
  template <typename Pred>
  void waitFor(Pred done, const char* what = "the condition") {
    ASSERT_TRUE(loop().runUntil(done, 60)) << "waited in vain for " << what;
  }
  void waitForState(const QMDownloadTaskPtr& task, std::uint64_t state) {
    waitFor([&] { return task->state == state; }, "the task's state");
  }
  // Whether `state` was posted since the last `clearStates`.
  bool posted(std::int64_t state) const {
    return std::find(states_.begin(), states_.end(), state) != states_.end();
  }
  QMDownloadTaskPtr download(const std::string& id, const std::string& remote = "/docs/a.bin",
                             std::uint64_t options = QMDownloadTaskOptionPersist) {
    return manager_->downloadWithTesselId(id, std::nullopt, remote, remote.substr(remote.rfind('/') + 1), options);
  }
  static std::string downloads() { return platform::Paths::root() + "/Downloads"; }

  std::shared_ptr<QMDownloadManager> manager_;
  platform::Observation stateObservation_;
  std::vector<std::int64_t> states_;
};

}  // namespace downloadtest
