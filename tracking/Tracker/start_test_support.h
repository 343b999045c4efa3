// Test fixture of the usage tracker started end to end through its public
// interface: the mini tracker's public-layer fixture (the local
// usage-tracking service, virtual time, the mini tracker as a new process
// has it) with the real uploader (its AB-test draw pinned to fetch none),
// the usage tracker's settings pointed at that service, and the tracker
// stopped and forgotten after each test.
// `startTracker` runs the start-up's calls in their order and waits until
// the engine runs; `uploadNow` moves the clock to the mini tracker's next
// upload and waits for it; `sentEventIds` reads what the service took.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/core/main_loop.h"
#include "platform/core/random.h"
#include "tracking/MiniTracker/QKMCUploader.h"
#include "tracking/MiniTracker/api_test_support.h"
#include "tracking/Tracker/QK.h"
#include "tracking/Tracker/test_support.h"

namespace qktest {

// Fields of a line the service took.
inline constexpr std::size_t kLinePage = 28, kLineEventId = 29, kLineArg1 = 30;

class StartFixture : public qkmc_api_test::ApiFixture {
 protected:
  void SetUp() override {
    ApiFixture::SetUp();
    // The real uploader takes every log: its AB-test draw is pinned to fetch none.
    noAbTest_.emplace(qkmc_test::drawsThatFetchNoAbTest());
    const std::string base = service_.baseURL();
    useSettings("'rc4_payload_key': '" + qkmc_wire_test::payloadKey() + "', 'collection_server': '" + base +
                "', 'usage_collection_host': '" + base.substr(base.find("//") + 2) + "', 'usage_app_key': '" +
                qkmc_wire_test::kAppKey + "', 'usage_app_secret': '" + qkmc_wire_test::kSecret + "',");
    QKMCUploaderProtocol::setShared(QKMCUploader::getInstance());
  }
  void TearDown() override {
    service_.clearScripts();
    service_.releaseStalls();
    QK::onCrashOccur();
    platform::waitUntilWorkersIdle();
    QKMCUploader::clearProcessCache();
    noAbTest_.reset();
    ApiFixture::TearDown();
  }

  // `QK`'s start-up calls in the application's order; true once the engine runs.
  static bool startTracker() {
    QK::preInit();
    QK::setChannel("AppStore");
    QK::setKey(qkmc_wire_test::kAppKey, qkmc_wire_test::kSecret);
    QK::turnOffCrashHandler();
    QK::init();
    return runningEngine();
  }
  static bool runningEngine() {
    return platform::MainLoop::shared().runUntil([] { return QK::engine() && QK::engine()->mIsRunning(); }, 10);
  }
  static bool dispatching() {
    return platform::MainLoop::shared().runUntil(
        [] {
          auto proxy = QK::getExecProxy();
          return proxy && proxy->mHshaQueue()->mDispatchSwitch();
        },
        10);
  }
  // Every item dispatched and the mini tracker's queued records stored.
  static void settle() {
    if (auto engine = QK::engine()) drainDispatch(*engine->mRuntime());
    ASSERT_TRUE(platform::waitUntilWorkersIdle());
  }
  // The mini tracker's cached records' event ids.
  static std::vector<std::string> cachedEventIds() {
    std::vector<std::string> out;
    for (const auto& record : cachedRecords()) out.push_back(QKMCLogFieldsSchema::fieldText(record, "EVENTID"));
    return out;
  }
  // Runs the mini tracker's next periodic upload.
  void uploadNow() {
    settle();
    advance(30);
  }
  // Every line the service took, split into its fields.
  std::vector<std::vector<std::string>> sentLines() const {
    std::vector<std::vector<std::string>> out;
    for (const auto& upload : usage_->uploads())
      for (const auto& [name, lines] : upload.streams) out.insert(out.end(), lines.begin(), lines.end());
    return out;
  }
  std::vector<std::string> sentEventIds() const {
    std::vector<std::string> out;
    for (const auto& line : sentLines()) out.push_back(line.at(kLineEventId));
    return out;
  }

 private:
  std::optional<platform::ScopedRandomScript> noAbTest_;
};

}  // namespace qktest
