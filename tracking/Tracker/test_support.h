// Helpers for the usage tracker's tests: an executor that records what it
// is asked to commit, a look at what a keyed store holds on disk, and a
// fixture on virtual time with a fresh application root (stores and user
// defaults), an application that is launching, no cookies and the device-id
// library's settings, with the collection host on a local stand-in that
// answers every configuration fetch with nothing new (no entries; a trace
// configuration "gc_304" with none cached, which changes nothing), so a
// started engine's event dispatch stays closed until a test opens it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/clock.h"
#include "platform/core/dispatch.h"
#include "platform/core/value.h"
#include "platform/foundation/test_support.h"
#include "platform/foundation/user_defaults.h"
#include "platform/http/cookie_storage.h"
#include "platform/ui/application.h"
#include "service/Core/Env/QMEnvConfig.h"
#include "testing/local_service.h"
#include "tracking/DeviceId/test_support.h"
#include "tracking/Store/QKPersistentConf.h"
#include "tracking/Tracker/QKDataSyncHelper.h"
#include "tracking/Tracker/QKEngine.h"
#include "tracking/Tracker/QKExecProxy.h"
#include "tracking/Tracker/QKHardConfig.h"
#include "tracking/Tracker/QKSoftConfig.h"

namespace qktest {

struct Commit {
  QKOptionalText page;
  std::int32_t eventId = 0;
  QKOptionalText arg1, arg2, arg3;
  QKOptionalArgs args;
  std::int64_t timestamp = 0;
};

class RecordingExec : public QKExec {
 public:
  using QKExec::commitEvent;
  bool commitEvent(const QKOptionalText& page, std::int32_t eventId, const QKOptionalText& arg1,
                   const QKOptionalText& arg2, const QKOptionalText& arg3, const QKOptionalArgs& args,
                   std::int64_t timestamp) override {
    std::lock_guard hold(mu_);
    commits_.push_back({page, eventId, arg1, arg2, arg3, args, timestamp});
    return true;
  }
  std::vector<Commit> commits() const {
    std::lock_guard hold(mu_);
    return commits_;
  }
  std::vector<std::int32_t> eventIds() const {
    std::vector<std::int32_t> ids;
    for (const Commit& c : commits()) ids.push_back(c.eventId);
    return ids;
  }

 private:
  mutable std::mutex mu_;
  std::vector<Commit> commits_;
};

// Waits until every item the exec proxy has posted has reached the executor,
// and the markers those items queued in turn (a forced upload's).
inline void drainDispatch(const QKRuntime& runtime) {
  auto proxy = runtime.mExecProxy();
  auto queue = proxy ? proxy->mHshaQueue() : nullptr;
  auto serial = queue ? queue->mDispatchQueue() : nullptr;
  if (!serial) return;
  serial->sync([] {});
  serial->sync([] {});
}

// What the store `identifier` holds on disk (opened afresh, as the next
// launch would), under `key`.
inline std::optional<platform::Value> storedValue(const std::string& identifier, std::string_view key) {
  auto store = QKPersistentConf::initWithIdentifier(identifier, QKPersistentFile::trackerFile());
  return store ? store->objectForKey(key) : std::nullopt;
}

class TrackerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::Clock::useVirtualTime();
    platform::UserDefaults::standard().reload();
    platform::Application::shared().reset();
    platform::HTTPCookieStorage::sharedStorage().removeAll();
    collection.script("POST", "/rest/gc", {.body = R"({"success":"success","data":{}})"});
    collection.script("POST", "/rest/tgc",
                      {.body = R"({"success":"success","data":{"B01N10":{"content":"gc_304","t":0}}})"});
    ASSERT_TRUE(collection.start());
    qkdid_test::useSettings("'usage_collection_host': '127.0.0.1:" + std::to_string(collection.port()) + "',");
    QKDIDQuillo::clearProcessCache();
    QKDIDMain::clearProcessCache();
    QKDataSyncHelper::forgetSyncedResult();
  }
  void TearDown() override {
    platform::waitUntilWorkersIdle();
    collection.stop();
    platform::HTTPCookieStorage::sharedStorage().removeAll();
    QMEnvConfig::overrideTableText(std::nullopt);
    QKDIDQuillo::clearProcessCache();
    QKDIDMain::clearProcessCache();
    QKDataSyncHelper::forgetSyncedResult();
    platform::Clock::useRealTime();
  }

  // Options whose executor is recorded in `exec`.
  QKRuntimeOptions options() {
    QKRuntimeOptions o;
    o.makeExec = [this] {
      exec = std::make_shared<RecordingExec>();
      return exec;
    };
    return o;
  }

  // A pre-started engine with the app key "key".
  std::unique_ptr<QKEngine> makeEngine(std::optional<std::string> appKey = "key") {
    auto engine = std::make_unique<QKEngine>(options());
    engine->preStart();
    engine->mRuntime()->mSoftConfig()->setMAppKey(std::move(appKey));
    return engine;
  }

  platform::TemporaryRoot root;
  localsvc::LocalService collection;
  std::shared_ptr<RecordingExec> exec;
};

}  // namespace qktest
