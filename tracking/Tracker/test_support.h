// Helpers for the usage tracker's tests: an executor that records what it
// is asked to commit, keyed stores in memory whose committed contents
// outlive the engine (a later launch of the same process opens them again),
// and a fixture on virtual time with a fresh application root.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/clock.h"
#include "platform/core/value.h"
#include "platform/foundation/test_support.h"
#include "platform/foundation/user_defaults.h"
#include "platform/http/cookie_storage.h"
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
  void commitEvent(const QKOptionalText& page, std::int32_t eventId, const QKOptionalText& arg1,
                   const QKOptionalText& arg2, const QKOptionalText& arg3, const QKOptionalArgs& args,
                   std::int64_t timestamp) override {
    std::lock_guard hold(mu_);
    commits_.push_back({page, eventId, arg1, arg2, arg3, args, timestamp});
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

// What the stores hold on "disk": identifier -> committed dictionary.
struct StoreDisk {
  std::mutex mu;
  std::map<std::string, platform::Dict> files;
  std::vector<std::string> opened;  // identifiers, with "!" for always-sync

  platform::Dict file(const std::string& id) {
    std::lock_guard hold(mu);
    return files[id];
  }
};

class MemoryStore : public QKConfStore {
 public:
  MemoryStore(std::shared_ptr<StoreDisk> disk, std::string id) : disk_(std::move(disk)), id_(std::move(id)) {
    dict_ = disk_->file(id_);
  }
  platform::Value objectForKey(std::string_view key) const override {
    std::lock_guard hold(mu_);
    auto it = dict_.find(key);
    return it == dict_.end() ? platform::Value() : it->second;
  }
  void setObject(std::string_view key, platform::Value value) override {
    std::lock_guard hold(mu_);
    dict_[std::string(key)] = std::move(value);
  }
  bool commit() override {
    std::lock_guard hold(mu_);
    std::lock_guard disk(disk_->mu);
    disk_->files[id_] = dict_;
    return true;
  }

 private:
  std::shared_ptr<StoreDisk> disk_;
  std::string id_;
  mutable std::mutex mu_;
  platform::Dict dict_;
};

class TrackerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::Clock::useVirtualTime();
    platform::UserDefaults::standard().reload();
    platform::HTTPCookieStorage::sharedStorage().removeAll();
  }
  void TearDown() override {
    platform::HTTPCookieStorage::sharedStorage().removeAll();
    platform::Clock::useRealTime();
  }

  // Options whose executor is recorded in `exec` and whose stores live on `disk`.
  QKRuntimeOptions options() {
    QKRuntimeOptions o;
    o.makeExec = [this] {
      exec = std::make_shared<RecordingExec>();
      return exec;
    };
    o.openStore = [this](const std::string& id, bool alwaysSync) {
      {
        std::lock_guard hold(disk->mu);
        disk->opened.push_back(alwaysSync ? id + "!" : id);
      }
      return std::make_shared<MemoryStore>(disk, id);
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
  std::shared_ptr<StoreDisk> disk = std::make_shared<StoreDisk>();
  std::shared_ptr<RecordingExec> exec;
};

}  // namespace qktest
