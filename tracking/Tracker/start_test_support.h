// Test fixture of the usage tracker started end to end through its public
// interface: the mini tracker's public-layer fixture (the local
// usage-tracking service, virtual time, the mini tracker as a new process
// has it) with the real uploader (its AB-test draw pinned to fetch none),
// the usage tracker's settings pointed at that service, and the tracker
// stopped and forgotten after each test.
// `startTracker` runs the start-up's calls in their order and waits until
// the engine runs; `uploadNow` moves the clock to the mini tracker's next
// upload and waits for it; `sentEventIds` and `sent` read what the service
// took, `fresh` the lines taken since its previous call.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/main_loop.h"
#include "platform/core/random.h"
#include "platform/text/string_ops.h"
#include "tracking/MiniTracker/QKMCUploader.h"
#include "tracking/MiniTracker/api_test_support.h"
#include "tracking/Tracker/QK.h"
#include "tracking/Tracker/test_support.h"

namespace qktest {

// Fields of a line the service took.
inline constexpr std::size_t kLinePage = 28, kLineEventId = 29, kLineArg1 = 30, kLineArg2 = 31, kLineArg3 = 32,
                             kLineArgs = 33;

// One event line as the service took it, its args split at "," and "=".
struct SentLine {
  std::string page, eventId, arg1, arg2, arg3;
  std::map<std::string, std::string> args;
  std::string arg(const std::string& key) const {
    const auto found = args.find(key);
    return found == args.end() ? "<none>" : found->second;
  }
  static SentLine of(const std::vector<std::string>& fields) {
    SentLine line{fields.at(kLinePage), fields.at(kLineEventId), fields.at(kLineArg1), fields.at(kLineArg2),
                  fields.at(kLineArg3)};
    for (const std::string& pair : platform::componentsSeparatedByString(fields.at(kLineArgs), ",")) {
      const auto eq = pair.find('=');
      if (eq != std::string::npos) line.args[pair.substr(0, eq)] = pair.substr(eq + 1);
    }
    return line;
  }
};

inline std::vector<std::string> pagesOf(const std::vector<SentLine>& lines) {
  std::vector<std::string> pages;
  for (const SentLine& l : lines) pages.push_back(l.page);
  return pages;
}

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
  // The lines of `eventId` the service took once the mini tracker uploaded.
  std::vector<SentLine> sent(const std::string& eventId) {
    uploadNow();
    std::vector<SentLine> out;
    for (const auto& fields : sentLines())
      if (fields.at(kLineEventId) == eventId) out.push_back(SentLine::of(fields));
    return out;
  }
  // Every line the service took since the previous call, once the mini
  // tracker uploaded; only those of `eventIds` when some are given.
  std::vector<SentLine> fresh(const std::vector<std::string>& eventIds = {}) {
    uploadNow();
    const auto all = sentLines();
    std::vector<SentLine> out;
    for (std::size_t i = seen_; i < all.size(); ++i) {
      const std::string& id = all[i].at(kLineEventId);
      if (eventIds.empty() || std::find(eventIds.begin(), eventIds.end(), id) != eventIds.end())
        out.push_back(SentLine::of(all[i]));
    }
    seen_ = all.size();
    return out;
  }

 private:
  std::optional<platform::ScopedRandomScript> noAbTest_;
  std::size_t seen_ = 0;
};

}  // namespace qktest
