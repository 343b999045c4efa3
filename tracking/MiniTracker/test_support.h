// Test fixture of the mini tracker's log path: the device-id fixture (fresh
// application root, settings of the tests' own) with a payload key, virtual
// time, doubles of the life-cycle hook and of the uploader that record what
// they are asked, and globals and log cache put back as a new process has
// them.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/clock.h"
#include "platform/core/dispatch.h"
#include "platform/core/guarded.h"
#include "platform/core/random.h"
#include "tracking/DeviceId/test_support.h"
#include "tracking/MiniTracker/QKMCGlobalVariables.h"
#include "tracking/MiniTracker/QKMCLifeCycle.h"
#include "tracking/MiniTracker/QKMCLogCacheManager.h"
#include "tracking/MiniTracker/QKMCUploaderProtocol.h"

namespace qkmc_test {

// Numbers for the random source of a test that reaches the uploader's
// 1-in-100 AB-test draw without meaning to take it: none is 1 modulo 100, and
// they are distinct, so the log keys and ids drawn beside them stay distinct.
inline std::vector<std::uint32_t> drawsThatFetchNoAbTest() {
  std::vector<std::uint32_t> out;
  for (std::uint32_t n = 1000; out.size() < 1024; ++n)
    if (n % 100 != 1) out.push_back(n);
  return out;
}

// 256 letters and digits: the payload key of the tests.
inline std::string payloadKey() {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string key;
  for (std::size_t i = 0; i < 256; ++i) key += alphabet[(i * 37 + 11) % alphabet.size()];
  return key;
}

// Keeps what attaches, as the system hook would; tests call the steps.
class HookDouble : public QKMCLifeCycleHook {
 public:
  void attach(std::shared_ptr<QKMCLifeCycleProtocol> observer) override { attached.push_back(std::move(observer)); }
  std::vector<std::shared_ptr<QKMCLifeCycleProtocol>> attached;
};

// Records every call, with whether it ran on the globals' upload queue.
class UploaderDouble : public QKMCUploaderProtocol {
 public:
  void upload() override {
    uploads++;
    onUploadQueue.lock()->push_back(QKMCGlobalVariables::getInstance().upLoadDispatchSerialQueue()->isCurrent());
    uploadTimes.lock()->push_back(platform::Clock::now());
  }
  void emergencyUpload() override { emergencyUploads++; }
  void abtest() override { abtests++; }
  void removeDelayLogFileKeys(const std::vector<std::string>& keys) override { removed.set(keys); }
  void clearDelayLogFileKeys() override { delayListClears++; }
  bool isUploading() const override { return busy; }

  std::atomic<int> uploads{0}, emergencyUploads{0}, abtests{0}, delayListClears{0};
  std::atomic<bool> busy{false};
  platform::Guarded<std::vector<bool>> onUploadQueue;
  platform::Guarded<std::vector<double>> uploadTimes;
  platform::Guarded<std::vector<std::string>> removed;
};

inline constexpr double kStart = 1'765'000'000;

class MiniTrackerFixture : public qkdid_test::DeviceIdFixture {
 protected:
  void SetUp() override {
    DeviceIdFixture::SetUp();
    useSettings("'rc4_payload_key': '" + payloadKey() + "',");
    platform::Clock::useVirtualTime(kStart);
    QKMCLifeCycleHook::setShared(hook_);
    QKMCUploaderProtocol::setShared(uploader_);
    resetGlobals();
    QKMCLogCacheManager::clearProcessCache();
  }
  void TearDown() override {
    platform::waitUntilWorkersIdle();
    QKMCLogCacheManager::clearProcessCache();
    resetGlobals();
    QKMCUploaderProtocol::setShared(nullptr);
    QKMCLifeCycleHook::setShared(nullptr);
    DeviceIdFixture::TearDown();
  }
  static void resetGlobals() {
    QKMCGlobalVariables& g = QKMCGlobalVariables::getInstance();
    for (auto* text : {&g.mAppKey, &g.mChannel, &g.mSDKVersion, &g.mNick, &g.mLongNick, &g.mUserId, &g.mLongUserId}) {
      text->set(std::nullopt);
    }
    g.mIsOldDevice = false;
    g.mIsRealTimeDebug = false;
    g.mEventStreamStrategy.set(nullptr);
  }
  // Moves virtual time once the workers are done.
  static void advance(double seconds) {
    ASSERT_TRUE(platform::waitUntilWorkersIdle());
    platform::Clock::advance(seconds);
    ASSERT_TRUE(platform::waitUntilWorkersIdle());
  }

  std::shared_ptr<HookDouble> hook_ = std::make_shared<HookDouble>();
  std::shared_ptr<UploaderDouble> uploader_ = std::make_shared<UploaderDouble>();
};

}  // namespace qkmc_test
